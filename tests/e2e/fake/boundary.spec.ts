// The error boundary, on the fixture page (whose controls can fail to render).

import { expect, test } from '../support/fixtures';

// React reports the caught errors on the console.
test.use({ allowConsoleErrors: ['fixture crash', 'fixture render failure', 'The above error occurred'] });

test('a render error shows the fallback; Try again renders a fresh view', async ({ page, fixtures, fake }) => {
  await page.goto(`${fixtures.url}/ui.html`);
  await page.evaluate(() =>
    (window as unknown as { prvFixture: { ops: { openHelpTopic(t: string): void } } }).prvFixture.ops.openHelpTopic('DISK_FULL'),
  );
  await expect(page.getByRole('dialog')).toBeVisible();
  await page.getByTestId('help-modal-close-btn').click();
  await page.getByTestId('crash').click();
  const fallback = page.getByTestId('error-fallback');
  await expect(fallback).toHaveClass(/startup-shell/);
  await expect(fallback.getByRole('heading')).toHaveText('Something went wrong');
  await expect(fallback).toContainText('Please restart Pravolin.');
  await expect(page.getByTestId('main-view')).toHaveCount(0);
  await fallback.getByRole('button', { name: 'Try again' }).click();
  await expect(page.getByTestId('main-view')).toHaveAttribute('data-app-state', 'idle');
  await expect(page.getByTestId('crash')).toBeVisible();
});

test('a failing first render still announces the window, and Restart app restarts', async ({ page, fixtures, fake }) => {
  await page.goto(`${fixtures.url}/ui.html?crash=render`);
  await expect(page.getByTestId('error-fallback')).toBeVisible();
  await fake.waitForCall('frontend_ready');
  await page.getByRole('button', { name: 'Restart app' }).click();
  await fake.waitForCall('plugin:process|restart');
});

test('when the restart fails, the page reloads instead', async ({ page, fixtures, fake }) => {
  fake.reject('plugin:process|restart', 'not available');
  await page.goto(`${fixtures.url}/ui.html?crash=render`);
  await expect(page.getByTestId('error-fallback')).toBeVisible();
  const reloaded = page.waitForEvent('load');
  await page.getByRole('button', { name: 'Restart app' }).click();
  await reloaded;
  // The reloaded page fails to render again (its address asks for that).
  await expect(page.getByTestId('error-fallback')).toBeVisible();
  expect(fake.callsOf('plugin:process|restart')).toHaveLength(1);
});

