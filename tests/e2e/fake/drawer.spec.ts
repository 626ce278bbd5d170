// The top bar and the settings drawer: opening and closing, focus, the
// switches from the keyboard, the links, the buttons and the look.

import type { Page } from '@playwright/test';
import { expect, test } from '../support/fixtures';
import { openFixtures, setRecord } from '../support/fixture-page';
import { opCalls, recordOp } from '../support/results';

const drawer = (page: Page) => page.getByTestId('settings-drawer');
const gear = (page: Page) => page.getByTestId('settings-button');

async function openDrawer(page: Page): Promise<void> {
  await gear(page).click();
  await expect(drawer(page)).toBeVisible();
}

test('the gear opens the drawer with focus on its close button; close, backdrop and Escape close it and focus returns', async ({
  page,
  app,
  fake,
}) => {
  await page.goto(app.url);
  await expect(gear(page)).toHaveAttribute('title', 'App settings — save folder, privacy, and help.');
  await expect(gear(page)).toHaveAccessibleName('App settings');
  await expect(page.getByTestId('topbar')).toContainText('Pravolin');

  await openDrawer(page);
  await expect(page.getByRole('dialog', { name: 'Settings' })).toBeVisible();
  const close = page.getByTestId('settings-close-btn');
  await expect(close).toBeFocused();
  await expect(close).toHaveAccessibleName('Close settings');
  // The shared tooltip names it (no native title besides); shown for the
  // focus it got as the panel slid in, it stands next to the button.
  await expect(close).not.toHaveAttribute('title');
  const tip = page.getByTestId('tooltip-popup');
  await expect(tip).toHaveText('Close settings');
  await expect(tip).toHaveCSS('opacity', '1');
  const [button, popup] = [await close.boundingBox(), await tip.boundingBox()];
  expect(popup!.y).toBeGreaterThanOrEqual(button!.y + button!.height);
  expect(popup!.y).toBeLessThan(button!.y + button!.height + 16);
  expect(popup!.x).toBeLessThan(button!.x + button!.width);
  expect(popup!.x + popup!.width).toBeGreaterThan(button!.x);
  await expect(page.getByTestId('app-version')).toHaveText('Version 1.0.15');
  await close.click();
  await expect(drawer(page)).toHaveCount(0);
  await expect(gear(page)).toBeFocused();

  await openDrawer(page);
  // A click inside the panel stays there; one on the backdrop closes.
  await drawer(page).getByText('Your photos never leave your computer. Ever.').click();
  await expect(drawer(page)).toBeVisible();
  await page.getByTestId('settings-drawer-backdrop').click({ position: { x: 40, y: 300 } });
  await expect(drawer(page)).toHaveCount(0);

  await openDrawer(page);
  await page.keyboard.press('Escape');
  await expect(drawer(page)).toHaveCount(0);
  await expect(gear(page)).toBeFocused();
  expect(fake.callsOf('plugin:app|version')).toHaveLength(1);
});

test('the gear pressed before the settings have loaded: the drawer slides in once they are there', async ({ page, app, fake }) => {
  const held = fake.hold('repair_settings');
  await page.goto(app.url);
  await held.called;
  await gear(page).click();
  await page.waitForTimeout(300);
  await expect(drawer(page)).toHaveCount(0);
  held.resolve({ status: 'valid', backup_filename: null });
  await expect(drawer(page)).toBeVisible();
  await expect(page.getByTestId('save-folder-path')).toHaveText('Ask where to save');
});

test('the drawer lists its sections in order with their texts', async ({ page, app, fake }) => {
  void fake;
  await page.goto(app.url);
  await openDrawer(page);
  await expect(drawer(page).locator('.settings-section-title')).toHaveText([
    'Save images to',
    'Privacy',
    'About',
    'Help & support',
  ]);
  await expect(drawer(page).locator('.settings-section-title').first()).toHaveCSS('text-transform', 'uppercase');
  await expect(page.getByTestId('choose-folder-btn')).toHaveText('Choose a folder');
  const strip = page.getByTestId('strip-exif-toggle');
  await expect(strip).toHaveAccessibleName('Hide location info from photos');
  await expect(strip).toHaveAccessibleDescription("Your photos won't reveal where they were taken");
  await expect(page.locator('#strip-exif-toggle-hint')).toBeVisible();
  const diagnostics = page.getByTestId('send-diagnostics-toggle');
  await expect(diagnostics).toHaveAccessibleName('Help fix problems');
  await expect(diagnostics).toHaveAccessibleDescription(/error reports.*photos.*e-mail address.*turn this off at any time/);
  await expect(page.getByTestId('diagnostics-privacy-policy-link')).toHaveText('Privacy Policy');
  await expect(drawer(page)).toContainText(
    'The app checks for update information when it starts. It will ask before downloading or installing anything.',
  );
  await expect(page.getByTestId('check-updates-btn')).toHaveText('Check for updates');
  await expect(page.getByTestId('copy-diagnostics-btn')).toHaveText('Copy support report');
  await expect(page.getByTestId('show-tips-again-btn')).toHaveText('Show tips again');
  await expect(page.getByTestId('open-licenses-btn')).toHaveText('Open source licences');
});

test('Tab cycles inside the panel; Space on a switch flips it without scrolling the panel', async ({ page, fixtures, fake }) => {
  void fake;
  await page.setViewportSize({ width: 900, height: 560 });
  await openFixtures(page, fixtures.url, { bare: true });
  await openDrawer(page);
  const close = page.getByTestId('settings-close-btn');
  const licences = page.getByTestId('open-licenses-btn');
  await licences.focus();
  await page.keyboard.press('Tab');
  await expect(close).toBeFocused();
  await page.keyboard.press('Shift+Tab');
  await expect(licences).toBeFocused();
  // Forward from the close button: the folder button, then the two switches.
  await close.focus();
  await page.keyboard.press('Tab');
  await expect(page.getByTestId('choose-folder-btn')).toBeFocused();
  await page.keyboard.press('Tab');
  const strip = page.getByTestId('strip-exif-toggle');
  await expect(strip).toBeFocused();

  const body = drawer(page).locator('.settings-drawer-body');
  await body.evaluate((el) => el.scrollTo({ top: 0 }));
  const before = await body.evaluate((el) => el.scrollTop);
  await page.keyboard.press('Space');
  await expect(strip).toHaveAttribute('aria-checked', 'false');
  expect(await body.evaluate((el) => el.scrollTop)).toBe(before);
  await page.keyboard.press('Enter');
  await expect(strip).toHaveAttribute('aria-checked', 'true');
  const saved = fake.callsOf('save_settings').map((c) => (c.args.settings as { strip_exif: boolean }).strip_exif);
  expect(saved).toEqual([false, true]);
});

test('the notices opened from the drawer: Escape closes both and focus returns to the gear', async ({ page, app, fake }) => {
  void fake;
  await page.goto(app.url);
  await openDrawer(page);
  await page.getByTestId('open-licenses-btn').click();
  await expect(page.getByTestId('licenses-modal')).toBeVisible();
  await expect(drawer(page)).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('licenses-modal')).toHaveCount(0);
  await expect(drawer(page)).toHaveCount(0);
  // Focus ends where the drawer was opened from, not on the page.
  await expect(gear(page)).toBeFocused();
});

test('the privacy policy opens in the browser; a link that fails twice shows one toast with "Try again"', async ({ page, app, fake }) => {
  await page.goto(app.url);
  await openDrawer(page);
  const link = page.getByTestId('diagnostics-privacy-policy-link');
  await link.click();
  await expect.poll(() => fake.callsOf('plugin:opener|open_url').map((c) => c.args)).toEqual([{ url: 'https://pravolin.com/privacy' }]);

  fake.reject('plugin:opener|open_url', 'Not allowed to open this address');
  await link.click();
  await link.click();
  await expect.poll(() => fake.callsOf('plugin:opener|open_url').length).toBe(3);
  const toast = page.locator('[data-sonner-toast]', { hasText: "Couldn't open that page" });
  await expect(toast).toHaveCount(1);
  await expect(toast).toContainText('Your browser may have blocked the link, or the page may be temporarily unavailable.');
  fake.answer('plugin:opener|open_url', null);
  await toast.getByRole('button', { name: 'Try again' }).click();
  await expect.poll(() => fake.callsOf('plugin:opener|open_url').length).toBe(4);
});

test('the support buttons run their operations; a running check reads "Checking…" and cannot be pressed', async ({
  page,
  fixtures,
  fake,
}) => {
  void fake;
  await openFixtures(page, fixtures.url, { bare: true });
  await recordOp(page, 'copySupportReport');
  await recordOp(page, 'checkForUpdatesManually');
  await recordOp(page, 'openNotices');
  await openDrawer(page);
  await page.getByTestId('copy-diagnostics-btn').click();
  await page.getByTestId('check-updates-btn').click();
  await page.getByTestId('open-licenses-btn').click();
  expect(await opCalls(page, 'copySupportReport')).toHaveLength(1);
  expect(await opCalls(page, 'checkForUpdatesManually')).toHaveLength(1);
  expect(await opCalls(page, 'openNotices')).toHaveLength(1);

  await setRecord(page, { isCheckingUpdates: true });
  const check = page.getByTestId('check-updates-btn');
  await expect(check).toHaveText('Checking…');
  await expect(check).toBeDisabled();
  await expect(check).toHaveCSS('cursor', 'wait');
  await expect(check).toHaveCSS('opacity', '0.7');
  await setRecord(page, { isCheckingUpdates: false });
  await expect(check).toHaveText('Check for updates');
  await expect(check).toBeEnabled();
});

test('a version that cannot be read hides the version line', async ({ page, app, fake }) => {
  fake.reject('plugin:app|version', 'unavailable');
  await page.goto(app.url);
  await openDrawer(page);
  await expect(page.getByTestId('check-updates-btn')).toBeVisible();
  await expect(page.getByTestId('app-version')).toHaveCount(0);
});

test('the look: the bar over the top edge, the panel at the right edge above its backdrop', async ({ page, app, fake }) => {
  void fake;
  await page.setViewportSize({ width: 1240, height: 900 });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(app.url);
  await page.getByTestId('main-view').waitFor();
  const frame = await page.evaluate(() => {
    const root = getComputedStyle(document.querySelector('[data-testid="main-view"]') as Element);
    const bar = getComputedStyle(document.querySelector('.topbar') as Element);
    const content = getComputedStyle(document.querySelector('.app-main-content') as Element);
    const name = getComputedStyle(document.querySelector('.topbar-logo-text') as Element);
    return {
      root: [root.height, root.overflow, root.paddingTop, root.paddingLeft, root.paddingBottom],
      bar: [bar.position, bar.top, bar.zIndex, bar.width],
      content: [content.paddingTop, content.paddingBottom],
      name: [name.color, name.fontWeight],
    };
  });
  expect(frame).toEqual({
    root: ['900px', 'hidden', '13.5px', '24px', '16px'],
    bar: ['absolute', '0px', '10', '1240px'],
    content: ['56px', '32px'],
    name: ['rgb(30, 41, 59)', '700'],
  });
  const logo = await page.locator('.topbar-logo-icon').boundingBox();
  expect(logo!.width).toBe(28);
  // The name and logo sit in the middle, the gear at the right end.
  const brand = await page.locator('.topbar-brand').boundingBox();
  expect(Math.abs(brand!.x + brand!.width / 2 - 620)).toBeLessThan(1);
  const gearBox = await gear(page).boundingBox();
  expect(gearBox!.x + gearBox!.width).toBe(1240 - 24);

  await openDrawer(page);
  // In place at the right edge (the slide settles at once under reduced motion).
  await expect.poll(() => drawer(page).evaluate((el) => Math.round(el.getBoundingClientRect().right))).toBe(1240);
  const look = await page.evaluate(() => {
    const panel = document.querySelector('[data-testid="settings-drawer"]') as HTMLElement;
    const backdrop = getComputedStyle(document.querySelector('[data-testid="settings-drawer-backdrop"]') as Element);
    const p = getComputedStyle(panel);
    const box = panel.getBoundingClientRect();
    return {
      panel: [p.zIndex, Math.round(box.width), Math.round(box.right), Math.round(box.height)],
      backdrop: [backdrop.zIndex, backdrop.backgroundColor, backdrop.backdropFilter],
    };
  });
  expect(look).toEqual({
    panel: ['9999', 360, 1240, 900],
    backdrop: ['9998', 'rgba(15, 23, 42, 0.3)', 'blur(4px)'],
  });
});

test('the drawer is narrower in a small window, never wider than the window less 32 px', async ({ page, app, fake }) => {
  void fake;
  await page.setViewportSize({ width: 320, height: 560 });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(app.url);
  await openDrawer(page);
  await expect.poll(() => drawer(page).evaluate((el) => Math.round(el.getBoundingClientRect().right))).toBe(320);
  const width = await drawer(page).evaluate((el) => el.getBoundingClientRect().width);
  expect(width).toBe(288);
});
