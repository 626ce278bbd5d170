// The support report the settings drawer copies (called here as the drawer
// calls it): what lands on the clipboard, and the toast either way.

import type { Page } from '@playwright/test';
import { openFixtures, setRecord } from '../support/fixture-page';
import { expect, test } from '../support/fixtures';

type W = { prvFixture: { ops: { copySupportReport(): Promise<void> } } };

const toast = (page: Page, title: string) => page.locator('[data-sonner-toast]').filter({ hasText: title });

function copyReport(page: Page): Promise<void> {
  return page.evaluate(() => (window as unknown as W).prvFixture.ops.copySupportReport());
}

test('the report of the current state is copied, with no problem recorded yet', async ({ page, context, fixtures, fake }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await openFixtures(page, fixtures.url);
  await setRecord(page, { appState: 'done' });
  // As the drawer's "Copy support report" runs it.
  await page.getByTestId('settings-button').click();
  await page.getByTestId('copy-diagnostics-btn').click();
  await expect(toast(page, 'Support report copied')).toBeVisible();
  const text = await page.evaluate(() => navigator.clipboard.readText());
  const screen = await page.evaluate(() => `${window.screen.width}x${window.screen.height}`);
  const platform = await page.evaluate(() => navigator.platform || 'unknown');
  expect(text.split('\n')).toEqual([
    'Pravolin support report',
    'App version: 1.0.15',
    'App state: done',
    `Platform: ${platform}`,
    // Chromium is neither of the engines the report names.
    'Browser engine: unknown',
    `Screen: ${screen}`,
    'Diagnostics consent: off',
    'Last problem: None recorded this session',
    '',
    'This report contains no photos, no file paths and no e-mail address.',
  ]);
  await expect(toast(page, 'Support report copied')).toContainText('Paste it into your support message if you need help.');
  expect(fake.callsOf('plugin:app|version').length).toBeGreaterThan(0);
});

test('an unreadable version reads "unknown", and a refused clipboard says so', async ({ page, fixtures, fake }) => {
  fake.reject('plugin:app|version', 'not available');
  await openFixtures(page, fixtures.url);
  const written: string[] = [];
  await page.exposeFunction('__keepReport', (text: string) => written.push(text));
  await page.evaluate(() => {
    const keep = (window as unknown as { __keepReport(text: string): Promise<void> }).__keepReport;
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: async (text: string) => keep(text) },
    });
  });
  await copyReport(page);
  expect(written[0].split('\n')[1]).toBe('App version: unknown');

  await page.evaluate(() => {
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError')) },
    });
  });
  await copyReport(page);
  await expect(toast(page, 'Couldn’t copy the support report')).toContainText(
    'Please try again, or contact support with your app version.',
  );
});
