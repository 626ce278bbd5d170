// The save tip: shown after the first finished run with unsaved photos,
// remembered in hints.json once dismissed (across a reload), brought back by
// "Show tips again", and hidden while the drawer is open.

import type { Page } from '@playwright/test';
import { Rejection, type FakeNative } from '../support/fake-native';
import { expect, test } from '../support/fixtures';
import { openFixtures, readRecord, setRecord, type FixtureWindow } from '../support/fixture-page';
import { addPhotosOnDisk, answerRuns } from '../support/run';

const banner = (page: Page) => page.getByTestId('hint-banner');
const TWO = ['/home/ann/Shop/mug.jpg', '/home/ann/Shop/shoe.jpg'];

async function runToDone(page: Page, paths = TWO): Promise<void> {
  await addPhotosOnDisk(page, paths);
  await expect(page.getByTestId('main-view')).toHaveAttribute('data-app-state', 'done');
}

function hintsCalls(fake: FakeNative): string[] {
  return fake.calls
    .filter((c) => c.command.startsWith('plugin:store|'))
    .map((c) => `${c.command.slice('plugin:store|'.length)} ${String(c.args.path)}${c.args.key ? ` ${String(c.args.key)}` : ''}`);
}

test('the tip shows once after the first run; dismissed, it stays away after a reload', async ({ page, fixtures, fake }) => {
  answerRuns(fake);
  await openFixtures(page, fixtures.url, { bare: true });
  await runToDone(page);
  await expect(banner(page)).toHaveText('Your 2 photos are ready. Save all for Shopify to continue.');
  await expect(banner(page)).toHaveAttribute('data-hint-key', 'hint_saveall');
  // The file is loaded before its first read.
  expect(hintsCalls(fake)).toEqual(['load hints.json', 'get hints.json hint_saveall']);

  const dismiss = page.getByTestId('hint-dismiss-btn');
  await expect(dismiss).toHaveAccessibleName('Dismiss tip');
  await expect(dismiss).toHaveAttribute('title', 'Dismiss tip');
  await dismiss.click();
  await expect(banner(page)).toHaveCount(0);
  await expect.poll(() => fake.savedStores.get('hints.json')).toEqual({ hint_saveall: true });

  await page.reload();
  await page.getByTestId('main-view').waitFor();
  await runToDone(page);
  await expect.poll(() => hintsCalls(fake).filter((c) => c.startsWith('get')).length).toBe(2);
  await page.waitForTimeout(300);
  await expect(banner(page)).toHaveCount(0);
});

test('"Show tips again" with unsaved results brings the tip back at once with its toast; with none, after the next run', async ({
  page,
  fixtures,
  fake,
}) => {
  answerRuns(fake);
  fake.setStore('hints.json', { hint_saveall: true });
  await openFixtures(page, fixtures.url, { bare: true });
  await runToDone(page);
  await page.waitForTimeout(300);
  await expect(banner(page)).toHaveCount(0);

  await page.getByTestId('settings-button').click();
  await page.getByTestId('show-tips-again-btn').click();
  const toast = page.locator('[data-sonner-toast]', { hasText: "Tips reset — they'll show again as you use the app" });
  await expect(toast).toHaveAttribute('data-type', 'success');
  expect(fake.savedStores.get('hints.json')).toEqual({});
  // The open drawer hides the banner; closing it shows it.
  await expect(banner(page)).toHaveCount(0);
  await page.keyboard.press('Escape');
  await expect(banner(page)).toBeVisible();

  // Back to idle: the reset makes the tip wait for the next finished run.
  await page.getByTestId('hint-dismiss-btn').click();
  await setRecord(page, { appState: 'idle', results: [] });
  await page.getByTestId('settings-button').click();
  await page.getByTestId('show-tips-again-btn').click();
  expect((await readRecord(page, ['showSaveTip'])).showSaveTip).toBe(false);
  await page.keyboard.press('Escape');
  await runToDone(page, ['/home/ann/Shop/hat.jpg']);
  await expect(banner(page)).toHaveText('Your photo is ready. Save for Shopify to continue.');
});

test('the tip names the Save action as it reads: Custom, several destinations, some saved', async ({ page, fixtures, fake }) => {
  answerRuns(fake);
  await openFixtures(page, fixtures.url, { bare: true });
  await runToDone(page, ['/home/ann/Shop/hat.jpg']);
  await setRecord(page, { activePresetId: 'custom' });
  await expect(banner(page)).toHaveText('Your photo is ready. Save image to continue.');
  await setRecord(page, { activePresetId: 'shopify', selectedDestinations: ['shopify', 'etsy', 'amazon'] });
  await expect(banner(page)).toHaveText('Your photo is ready. Save for 3 destinations to continue.');

  await setRecord(page, { selectedDestinations: ['shopify'] });
  await runToDone(page, ['/home/ann/Shop/cap.jpg', '/home/ann/Shop/bag.jpg']);
  // The first photo of the batch was saved on its own.
  await page.evaluate(() => {
    const { store } = (window as unknown as FixtureWindow).prvFixture;
    const results = store.current.results as { compressedPath: string }[];
    store.set({ savedPaths: new Set([results[0].compressedPath]) });
  });
  await expect(banner(page)).toHaveText('Your 2 photos are ready. Save 2 remaining to continue.');
  // Saved to one folder: no tip.
  await setRecord(page, { savedDestinationShown: '/home/ann/Out' });
  await expect(banner(page)).toHaveCount(0);
});

test('a damaged tips entry shows the tip and is removed', async ({ page, fixtures, fake }) => {
  answerRuns(fake);
  fake.setStore('hints.json', { hint_saveall: true });
  fake.queue('plugin:store|get', new Rejection('expected value at line 1 column 1'));
  await openFixtures(page, fixtures.url, { bare: true });
  await runToDone(page);
  await expect(banner(page)).toBeVisible();
  await expect.poll(() => fake.savedStores.get('hints.json')).toEqual({});
});

test('a store that cannot be opened never reaches the user: the tip shows, a dismissal is tried again later', async ({
  page,
  fixtures,
  fake,
}) => {
  answerRuns(fake);
  fake.reject('plugin:store|load', 'Permission denied (os error 13)');
  await openFixtures(page, fixtures.url, { bare: true });
  await runToDone(page);
  await expect(banner(page)).toBeVisible();
  await page.getByTestId('hint-dismiss-btn').click();
  await expect(banner(page)).toHaveCount(0);
  // Each call tries to open the file again, since the first open failed.
  await expect.poll(() => hintsCalls(fake).filter((c) => c.startsWith('load')).length).toBeGreaterThanOrEqual(3);
  expect(fake.savedStores.has('hints.json')).toBe(false);
});

test('the banner look: green, first in the save area, right over the summary bar', async ({ page, fixtures, fake }) => {
  answerRuns(fake);
  await page.setViewportSize({ width: 1240, height: 900 });
  // The save area's spacing settles at once.
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await openFixtures(page, fixtures.url, { bare: true });
  await runToDone(page);
  await expect(banner(page)).toBeVisible();
  // The save area makes room for the banner (a transition, settled at once here).
  await expect
    .poll(() => page.getByTestId('save-area').evaluate((el) => [getComputedStyle(el).marginTop, getComputedStyle(el).paddingTop]))
    .toEqual(['8px', '8px']);
  const look = await banner(page).evaluate((el) => {
    const s = getComputedStyle(el);
    const text = getComputedStyle(el.querySelector('p') as Element);
    const area = getComputedStyle(el.parentElement as Element);
    const next = el.nextElementSibling as HTMLElement;
    return {
      banner: [s.backgroundColor, s.borderTopColor, s.paddingTop, s.paddingLeft, s.marginBottom, s.columnGap],
      text: [text.fontSize, text.fontWeight, text.lineHeight, text.textAlign],
      area: [area.marginTop, area.paddingTop],
      first: el === el.parentElement?.firstElementChild,
      nextIsBar: next?.classList.contains('summary-bar'),
    };
  });
  expect(look).toEqual({
    banner: ['rgba(0, 168, 114, 0.08)', 'rgba(0, 168, 114, 0.25)', '8px', '20px', '8px', '8px'],
    text: ['15px', '400', '22.5px', 'center'],
    area: ['8px', '8px'],
    first: true,
    nextIsBar: true,
  });
});
