// Boot against the fake native side: consent first, the ready call's
// timing, the start-up shell replaced with the real fonts and tokens, no
// context menu, and the error boundary.

import { expect, test } from '../support/fixtures';

test('frontend_ready goes out once, 2,400 ms after the view mounts, even with the fonts ready at once', async ({ page, app, fake }) => {
  // The page's time stands still from the start; the interface mounts at 1,000.
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  const mountedAt = 1000;
  const settings = fake.hold('load_settings');
  await page.goto(app.url);
  await settings.called;
  settings.resolve({ send_diagnostics: false });
  await expect(page.getByTestId('main-view')).toBeVisible();
  await page.clock.runFor(2399);
  expect(fake.callsOf('frontend_ready')).toHaveLength(0);
  await page.clock.runFor(1);
  const ready = await fake.waitForCall('frontend_ready');
  expect(ready.at - mountedAt).toBe(2400);
  await page.clock.runFor(5000);
  expect(fake.callsOf('frontend_ready')).toHaveLength(1);
});

test('a consent read that never answers gives up after 2,000 ms and the interface renders', async ({ page, app, fake }) => {
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  const settings = fake.hold('load_settings');
  await page.goto(app.url);
  await settings.called;
  await expect(page.locator('.startup-shell')).toBeVisible();
  await page.clock.runFor(1999);
  await expect(page.locator('.startup-shell')).toBeVisible();
  await page.clock.runFor(1);
  await expect(page.getByTestId('main-view')).toBeVisible();
  await expect(page.locator('.startup-shell')).toHaveCount(0);
});

test('the main view replaces the start-up shell, with the real fonts and tokens', async ({ page, app, fake }) => {
  await page.goto(app.url);
  await expect(page.getByTestId('main-view')).toHaveAttribute('data-app-state', 'idle');
  await expect(page.locator('.startup-shell')).toHaveCount(0);
  await fake.waitForCall('frontend_ready');
  const look = await page.evaluate(async () => {
    await document.fonts.ready;
    const root = getComputedStyle(document.documentElement);
    const body = getComputedStyle(document.body);
    const preloads = [...document.querySelectorAll<HTMLLinkElement>('link[rel="preload"][as="font"]')].map((l) => l.href);
    return {
      accent: root.getPropertyValue('--accent').trim(),
      topbar: root.getPropertyValue('--topbar-height').trim(),
      bodyFont: body.fontFamily,
      bodyBackground: body.backgroundColor,
      sans: document.fonts.check('16px Geist'),
      // Nothing shows figures yet: load the mono face from its preloaded file.
      mono: (await document.fonts.load('16px "Geist Mono"')).length === 1,
      preloads,
      fetched: performance.getEntriesByType('resource').map((e) => e.name).filter((n) => n.endsWith('.woff2')),
    };
  });
  expect(look.accent).toBe('#00a872');
  expect(look.topbar).toBe('48px'); // the 660-pixel-high main window is a low one
  expect(look.bodyFont.startsWith('Geist,')).toBe(true);
  expect(look.bodyBackground).toBe('rgb(245, 247, 252)');
  expect(look.sans && look.mono).toBe(true);
  expect(look.preloads).toHaveLength(2);
  expect(look.preloads.every((href) => /\/fonts\/Geist(Mono)?-Variable-[\w-]+\.woff2$/.test(href))).toBe(true);
  expect([...new Set(look.fetched)].sort()).toEqual([...look.preloads].sort());
  await expect(page.getByTestId('topbar')).toContainText('Pravolin');
});

test('right-clicking anywhere, text fields included, opens no context menu', async ({ page, app, fake }) => {
  await page.goto(app.url);
  await expect(page.getByTestId('main-view')).toBeVisible();
  const prevented = await page.evaluate(() =>
    ['body', 'input'].map((what) => {
      const target = what === 'input' ? document.body.appendChild(document.createElement('input')) : document.body;
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    }),
  );
  expect(prevented).toEqual([true, true]);
});

test.describe('outside the application', () => {
  // The ready call has no host to go to.
  test.use({ allowConsoleErrors: ['404'] });

  test('the page renders without asking for the consent', async ({ page, app }) => {
    // No fake native side: a plain browser tab.
    const calls: string[] = [];
    page.on('request', (r) => calls.push(new URL(r.url()).pathname));
    await page.goto(app.url);
    await expect(page.getByTestId('main-view')).toBeVisible();
    expect(calls).not.toContain('/ipc/load_settings');
  });
});

test('the start-up shell shows until the interface renders in its place', async ({ page, app, fake }) => {
  const settings = fake.hold('load_settings');
  await page.goto(app.url);
  await settings.called;
  const shell = page.getByLabel('Pravolin is starting');
  await expect(shell).toBeVisible();
  await expect(shell).toContainText('Pravolin');
  expect(await page.locator('.startup-logo').evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);
  settings.resolve({ send_diagnostics: false });
  await expect(page.getByTestId('main-view')).toBeVisible();
  await expect(shell).toHaveCount(0);
});
