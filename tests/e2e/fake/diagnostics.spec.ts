// The front end's own error reports: nothing without consent, nothing from a
// build without an endpoint, and what does leave carries no path, photo name
// or e-mail address. The fixture pages are built with a loopback endpoint
// that the fake native side takes (fake.reportBodies).

import type { Page } from '@playwright/test';
import { DEFAULT_SETTINGS } from '../support/fake-native';
import { openFixtures } from '../support/fixture-page';
import { expect, test } from '../support/fixtures';

type Diagnostics = {
  setDiagnosticsConsent(enabled: boolean): Promise<void>;
  isDiagnosticsEnabled(): boolean;
  reportDiagnosticError(operation: string, error: unknown, options?: object): Promise<void>;
  captureDiagnosticMessage(message: string, level: string, extra: object): Promise<void>;
};
type W = { prvFixture: { diagnostics: Diagnostics } };

const PRIVATE_TEXTS = ['holiday-2024', 'ann@example.com', '/home/', 'Users', 'Pictures', 'ann.lee', 'sk_live'];

function setConsent(page: Page, enabled: boolean): Promise<void> {
  return page.evaluate((on) => (window as unknown as W).prvFixture.diagnostics.setDiagnosticsConsent(on), enabled);
}

/** Requests for the error-reporting client's script. */
function watchClientLoads(page: Page): string[] {
  const loads: string[] = [];
  page.on('request', (request) => {
    if (/\/assets\/reporterClient-[^/]*\.js$/.test(request.url())) loads.push(request.url());
  });
  return loads;
}

test.describe('with consent', () => {
  test.use({ allowConsoleErrors: ['uncaught while reporting is off', 'uncaught while reporting is on'] });

  test('a handled failure leaves with its tags, and without a path, photo name or e-mail address', async ({ page, fixtures, fake }) => {
    fake.answer('load_settings', { ...DEFAULT_SETTINGS, send_diagnostics: true });
    await openFixtures(page, fixtures.url);
    await setConsent(page, true);

    // Breadcrumbs: a click on a control named after a photo, a console line with a path.
    await page.evaluate(() => {
      const button = document.createElement('button');
      button.type = 'button';
      button.setAttribute('aria-label', 'Save holiday-2024.jpg');
      button.title = 'holiday-2024.jpg';
      button.dataset.testid = 'named-after-a-photo';
      button.textContent = 'Save';
      document.body.append(button);
      console.log('Writing', '/home/ann.lee/Pictures/holiday-2024.jpg');
    });
    await page.getByTestId('named-after-a-photo').click();

    await page.evaluate(() =>
      (window as unknown as W).prvFixture.diagnostics.reportDiagnosticError(
        'batch_export',
        'Could not write C:\\Users\\ann.lee\\Pictures\\holiday-2024.jpg for ann@example.com (key sk_live0123456789abcdefghij)',
        { reason: 'permission', itemCount: 2, level: 'warning' },
      ),
    );
    await expect.poll(() => fake.reportEvents().length).toBe(1);
    const [event] = fake.reportEvents();
    expect(event).toMatchObject({
      level: 'warning',
      release: 'pravolin@1.0.15',
      environment: 'production',
      tags: { operation: 'batch_export', reason: 'permission' },
      fingerprint: ['pravolin', 'batch_export', 'permission'],
      extra: { surface: 'batch_export', itemCount: 2 },
    });
    const exception = (event.exception as { values: { value: string }[] }).values[0];
    expect(exception.value).toBe('Could not write <redacted-path> for <redacted-email> (key <redacted-key>)');
    const crumbs = event.breadcrumbs as { category: string; message?: string }[];
    expect(crumbs.find((c) => c.category === 'ui.click')?.message).toMatch(/button\[aria-label\]\[type\]\[title\]$/);
    expect(crumbs.find((c) => c.category === 'console')?.message).toBe('Writing <redacted-path>');

    // Nothing private anywhere in what was sent, sessions included.
    const sent = fake.reportBodies.join('\n');
    for (const text of PRIVATE_TEXTS) expect(sent, `the reports hold "${text}"`).not.toContain(text);
    expect(sent).not.toContain('"ip_address"');
  });

  test('an uncaught error is sent while consent is on, and never after it is withdrawn', async ({ page, fixtures, fake }) => {
    fake.answer('load_settings', { ...DEFAULT_SETTINGS, send_diagnostics: true });
    await openFixtures(page, fixtures.url);
    await setConsent(page, true);
    await page.evaluate(() => setTimeout(() => {
      throw new Error('uncaught while reporting is on, at /media/card/holiday-2024.jpg');
    }));
    await expect.poll(() => fake.reportEvents().length).toBe(1);
    const value = (fake.reportEvents()[0].exception as { values: { value: string }[] }).values[0].value;
    expect(value).toBe('uncaught while reporting is on, at <redacted-path>');

    await setConsent(page, false);
    await page.evaluate(() => setTimeout(() => {
      throw new Error('uncaught while reporting is off');
    }));
    await page.evaluate(() => (window as unknown as W).prvFixture.diagnostics.reportDiagnosticError('settings_save', new Error('handled while off')));
    await page.evaluate(() =>
      (window as unknown as W).prvFixture.diagnostics.captureDiagnosticMessage('captured while off', 'warning', { surface: 'x' }),
    );
    // Consent again: the next report is the only other one that leaves.
    await setConsent(page, true);
    await page.evaluate(() => (window as unknown as W).prvFixture.diagnostics.reportDiagnosticError('settings_save', new Error('handled again')));
    await expect.poll(() => fake.reportEvents().length).toBe(2);
    const sent = fake.reportBodies.join('\n');
    for (const text of ['reporting is off', 'handled while off', 'captured while off']) expect(sent).not.toContain(text);
    expect(sent).toContain('handled again');
  });
});

test.describe('the error boundary', () => {
  test.use({ allowConsoleErrors: ['fixture crash', 'The above error occurred'] });

  test('a render error is sent with the boundary as its surface and the component stack', async ({ page, fixtures, fake }) => {
    fake.answer('load_settings', { ...DEFAULT_SETTINGS, send_diagnostics: true });
    await openFixtures(page, fixtures.url);
    await setConsent(page, true);
    await page.getByTestId('crash').click();
    await expect(page.getByTestId('error-fallback')).toBeVisible();
    await expect.poll(() => fake.reportEvents().length).toBe(1);
    const [event] = fake.reportEvents();
    expect(event).toMatchObject({ level: 'error', extra: { surface: 'error_boundary' } });
    expect((event.exception as { values: { value: string }[] }).values[0].value).toBe('fixture crash on demand');
    const stack = (event.extra as { errorInfo: { componentStack: string } }).errorInfo.componentStack;
    // The built page's names are minified; the frames name its script.
    expect(stack).toMatch(/at \S+ \(http:\/\/127\.0\.0\.1:\d+\/assets\/ui-[^)]+\)/);
  });
});

test('without consent a report loads no client and sends nothing', async ({ page, fixtures, fake }) => {
  const loads = watchClientLoads(page);
  await openFixtures(page, fixtures.url);
  expect(await page.evaluate(() => (window as unknown as W).prvFixture.diagnostics.isDiagnosticsEnabled())).toBe(false);
  await page.evaluate(() => (window as unknown as W).prvFixture.diagnostics.reportDiagnosticError('settings_save', new Error('x')));
  await page.evaluate(() =>
    (window as unknown as W).prvFixture.diagnostics.captureDiagnosticMessage('nothing', 'warning', { surface: 'x' }),
  );
  // The consent turned on afterwards loads the client: the check above was not too early.
  await setConsent(page, true);
  await expect.poll(() => loads.length).toBe(1);
  expect(fake.reportBodies).toEqual([]);
});

test.describe('the shipped pages', () => {
  test.use({ allowConsoleErrors: ['uncaught in a build without an endpoint'] });

  test('with stored consent but no endpoint built in, the client is never loaded and nothing leaves', async ({ page, app, fake }) => {
    fake.answer('load_settings', { ...DEFAULT_SETTINGS, send_diagnostics: true });
    const loads = watchClientLoads(page);
    const outside: string[] = [];
    page.on('request', (request) => {
      if (!request.url().startsWith(app.url)) outside.push(request.url());
    });
    await page.goto(app.url);
    await expect(page.getByTestId('main-view')).toBeVisible();
    await page.evaluate(() => setTimeout(() => {
      throw new Error('uncaught in a build without an endpoint');
    }));
    await fake.waitForCall('frontend_ready');
    expect(loads).toEqual([]);
    expect(outside).toEqual([]);
    expect(fake.reportBodies).toEqual([]);
  });
});

test.describe("the drawer's switch", () => {
  const openDrawer = async (page: Page) => {
    await page.getByTestId('settings-button').click();
    await expect(page.getByTestId('settings-drawer')).toBeVisible();
  };
  const report = (page: Page, text: string) =>
    page.evaluate((t) => (window as unknown as W).prvFixture.diagnostics.reportDiagnosticError('settings_save', new Error(t)), text);

  test('turning it on starts reporting in both halves; turning it off stops it at once', async ({ page, fixtures, fake }) => {
    const loads = watchClientLoads(page);
    await openFixtures(page, fixtures.url);
    await fake.waitForCall('set_diagnostics_enabled');
    await openDrawer(page);
    const toggle = page.getByTestId('send-diagnostics-toggle');
    await expect(toggle).toHaveAttribute('aria-checked', 'false');
    expect(loads).toEqual([]);

    await toggle.click();
    await expect(toggle).toHaveAttribute('aria-checked', 'true');
    expect((await fake.waitForCall('save_settings')).args).toMatchObject({ settings: { send_diagnostics: true } });
    expect((await fake.waitForCall('set_diagnostics_enabled', 2)).args).toEqual({ enabled: true });
    expect(loads).toHaveLength(1);
    await report(page, 'sent while the switch is on');
    await expect.poll(() => fake.reportEvents().length).toBe(1);

    await toggle.click();
    expect((await fake.waitForCall('set_diagnostics_enabled', 3)).args).toEqual({ enabled: false });
    await fake.waitForCall('save_settings', 2);
    await report(page, 'kept while the switch is off');
    // A report made after consent is back is the next to arrive.
    await toggle.click();
    await fake.waitForCall('save_settings', 3);
    await report(page, 'sent again');
    await expect.poll(() => fake.reportEvents().length).toBe(2);
    const sent = fake.reportBodies.join('\n');
    expect(sent).toContain('sent again');
    expect(sent).not.toContain('kept while the switch is off');
  });

  test('switched off while the save fails, reporting stays off for the session', async ({ page, fixtures, fake }) => {
    fake.answer('load_settings', { ...DEFAULT_SETTINGS, send_diagnostics: true });
    await openFixtures(page, fixtures.url);
    await expect.poll(() => fake.callsOf('set_diagnostics_enabled').map((c) => c.args.enabled)).toEqual([true]);
    fake.reject('save_settings', 'disk full');
    await openDrawer(page);
    await page.getByTestId('send-diagnostics-toggle').click();
    await fake.waitForCall('save_settings');
    expect(fake.callsOf('set_diagnostics_enabled').map((c) => c.args.enabled)).toEqual([true, false]);
    expect(await page.evaluate(() => (window as unknown as W).prvFixture.diagnostics.isDiagnosticsEnabled())).toBe(false);
    await report(page, 'never sent');
    await page.waitForTimeout(300);
    // The failed save was not reported either (only the client's session
    // start, from when consent was on, went out).
    expect(fake.reportEvents()).toEqual([]);
  });
});
