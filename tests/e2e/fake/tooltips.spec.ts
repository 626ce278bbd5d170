// Tooltips and help popovers: delays, exclusivity, placement, Escape, pinning.

import type { Page } from '@playwright/test';
import { expect, test } from '../support/fixtures';
import { openFixtures } from '../support/fixture-page';

// The page's time stands still unless a test moves it.
async function openStill(page: Page, url: string) {
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await openFixtures(page, url);
}

const tip = (page: Page) => page.getByTestId('tooltip-popup');
const away = (page: Page) => page.mouse.move(5, 640);

test('a tooltip opens after 400 ms of rest, above its control, and closes 100 ms after the pointer leaves', async ({ page, fixtures, fake }) => {
  await openStill(page, fixtures.url);
  const control = page.getByTestId('tip-centre');
  await control.hover();
  await page.clock.runFor(399);
  await expect(tip(page)).toHaveCount(0);
  await page.clock.runFor(1);
  await expect(tip(page)).toHaveText('Centre tooltip');
  await expect(tip(page)).toHaveAttribute('data-side', 'top');
  // Measured once the entry animation has settled, as below.
  await expect
    .poll(async () => {
      await page.clock.runFor(50);
      const [a, t] = [await control.boundingBox(), await tip(page).boundingBox()];
      return Math.max(Math.abs(t!.y + t!.height - (a!.y - 8)), Math.abs(t!.x + t!.width / 2 - (a!.x + a!.width / 2)));
    })
    .toBeLessThan(1);
  await expect(control).toHaveAttribute('aria-describedby', (await tip(page).getAttribute('id'))!);
  await away(page);
  await page.clock.runFor(99);
  await expect(tip(page)).toHaveCount(1);
  await page.clock.runFor(1);
  await expect(tip(page)).toHaveCount(0);
  await expect(control).not.toHaveAttribute('aria-describedby');
});

test('leaving before the delay shows nothing; a second tooltip closes the first at once', async ({ page, fixtures, fake }) => {
  await openStill(page, fixtures.url);
  await page.getByTestId('tip-centre').hover();
  await page.clock.runFor(300);
  await away(page);
  await page.clock.runFor(1000);
  await expect(tip(page)).toHaveCount(0);

  await page.getByTestId('tip-centre').hover();
  await page.clock.runFor(400);
  await expect(tip(page)).toHaveText('Centre tooltip');
  await page.getByTestId('tip-second').focus();
  await page.clock.runFor(300);
  await expect(tip(page)).toHaveCount(1);
  await expect(tip(page)).toHaveText('Second tooltip');
  await expect(tip(page)).toHaveAttribute('data-side', 'bottom');
});

test('near the top edge the tooltip goes below; Escape closes it', async ({ page, fixtures, fake }) => {
  await openStill(page, fixtures.url);
  const control = page.getByTestId('tip-top-edge');
  await control.hover();
  await page.clock.runFor(400);
  await expect(tip(page)).toHaveAttribute('data-side', 'bottom');
  // Measured once the entry animation has settled: a loaded machine can
  // still be painting its last frames after the first advance.
  await expect
    .poll(async () => {
      await page.clock.runFor(50);
      const [a, t] = [await control.boundingBox(), await tip(page).boundingBox()];
      return Math.abs(t!.y - (a!.y + a!.height + 8));
    })
    .toBeLessThan(1);
  await page.keyboard.press('Escape');
  await expect(tip(page)).toHaveCount(0);
});

test('long texts wrap inside 212 px (tooltip) and 250 px (popover); an empty text shows only the control', async ({ page, fixtures, fake }) => {
  await openStill(page, fixtures.url);
  await page.getByTestId('tip-long').hover();
  await page.clock.runFor(400);
  const t = await tip(page).boundingBox();
  expect(t!.width).toBeLessThanOrEqual(212);
  expect(t!.height).toBeGreaterThan(60);
  await page.keyboard.press('Escape');

  await page.getByRole('button', { name: 'About the long setting' }).click();
  const popover = await page.getByTestId('help-icon-popover').boundingBox();
  expect(popover!.width).toBeLessThanOrEqual(250);
  expect(popover!.height).toBeGreaterThan(60);
  await page.keyboard.press('Escape');

  const empty = page.getByTestId('tip-empty');
  expect(await empty.evaluate((el) => el.parentElement?.classList.contains('tooltip-anchor'))).toBe(false);
  await empty.hover();
  await page.clock.runFor(1000);
  await expect(tip(page)).toHaveCount(0);
});

test('a help popover opens on hover, pins on click, and closes on a press outside, a second click or Escape', async ({ page, fixtures, fake }) => {
  await openStill(page, fixtures.url);
  const button = page.getByRole('button', { name: 'About this setting' });
  const popover = page.getByTestId('help-icon-popover');

  await button.hover();
  await page.clock.runFor(299);
  await expect(popover).toHaveCount(0);
  await page.clock.runFor(1);
  await expect(popover).toHaveText('What this setting does.');
  await expect(button).toHaveAttribute('aria-expanded', 'true');
  await away(page);
  await page.clock.runFor(150);
  await expect(popover).toHaveCount(0);

  // Pinned by a click: the pointer may leave.
  await button.click();
  await expect(popover).toHaveAttribute('data-pinned', 'true');
  await away(page);
  await page.clock.runFor(1000);
  await expect(popover).toBeVisible();
  // A press anywhere else closes it.
  await page.mouse.click(5, 640);
  await expect(popover).toHaveCount(0);

  // A second click on the button closes it.
  await button.click();
  await page.clock.runFor(10);
  await expect(popover).toBeVisible();
  await button.click();
  await expect(popover).toHaveCount(0);

  // Enter pins it from the keyboard; Escape closes it and keeps focus on the button.
  await button.focus();
  await page.keyboard.press('Enter');
  await expect(popover).toHaveAttribute('data-pinned', 'true');
  await page.keyboard.press('Escape');
  await expect(popover).toHaveCount(0);
  await expect(button).toBeFocused();
});
