// The look: keyboard focus, reduced motion, the low-window rules and the toaster.

import { expect, test } from '../support/fixtures';
import { openFixtures, toast } from '../support/fixture-page';

test('keyboard focus draws the accent outline; a mouse click draws none', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  const outline = (testId: string) =>
    page.getByTestId(testId).evaluate((el) => {
      const s = getComputedStyle(el);
      return `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor} ${s.outlineOffset}`;
    });
  await page.getByTestId('tip-centre').click();
  expect(await outline('tip-centre')).toMatch(/^none /);
  await page.keyboard.press('Tab');
  await expect(page.getByTestId('tip-second')).toBeFocused();
  expect(await outline('tip-second')).toBe('solid 2px rgb(0, 168, 114) 2px');
});

test('under reduced motion every animation settles at once and runs once', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  const pulse = () =>
    page.getByTestId('pulse').evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.animationName, s.animationDuration, s.animationIterationCount];
    });
  expect(await pulse()).toEqual(['greenPulse', '1.2s', 'infinite']);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  expect(await pulse()).toEqual(['greenPulse', '1e-05s', '1']);
});

test('at the smallest window every low-window row applies', async ({ page, fixtures, fake }) => {
  await page.setViewportSize({ width: 900, height: 560 });
  await openFixtures(page, fixtures.url);
  const look = await page.evaluate(() => {
    const content = getComputedStyle(document.querySelector('.app-main-content') as Element);
    const shell = getComputedStyle(document.querySelector('.idle-dropzone-shell') as Element);
    return {
      topbar: (document.querySelector('.topbar') as HTMLElement).getBoundingClientRect().height,
      padding: [content.paddingTop, content.paddingBottom],
      shell: [shell.marginTop, shell.marginBottom],
      buttonPadding: getComputedStyle(document.documentElement).getPropertyValue('--btn-padding-md').trim(),
    };
  });
  expect(look).toEqual({ topbar: 44, padding: ['36px', '6px'], shell: ['8px', '4px'], buttonPadding: '7px 18px' });
});

test('toasts: five newest shown, centred 104 px above the bottom, 420 px wide; an id replaces', async ({ page, fixtures, fake }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await openFixtures(page, fixtures.url);
  for (let i = 1; i <= 7; i++) await toast(page, { kind: 'info', title: `Notice ${i}`, duration: null });
  const shown = page.locator('[data-sonner-toast][data-visible="true"] [data-title]');
  await expect(shown).toHaveText(['Notice 7', 'Notice 6', 'Notice 5', 'Notice 4', 'Notice 3']);
  const newest = await page.locator('[data-sonner-toast][data-index="0"]').boundingBox();
  expect(Math.round(newest!.y + newest!.height)).toBe(660 - 104);
  expect(newest!.width).toBe(420);
  expect(Math.round(newest!.x + newest!.width / 2)).toBe(620);
  await toast(page, { kind: 'error', title: 'Older of one id', id: 'same' });
  await toast(page, { kind: 'error', title: 'Newer of one id', id: 'same' });
  const titles = page.locator('[data-sonner-toast] [data-title]');
  await expect(titles.filter({ hasText: 'Newer of one id' })).toHaveCount(1);
  await expect(titles.filter({ hasText: 'Older of one id' })).toHaveCount(0);
});

test('in a narrow window a toast shrinks and its two buttons stack at full width', async ({ page, fixtures, fake }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.setViewportSize({ width: 400, height: 560 });
  await openFixtures(page, fixtures.url);
  await toast(page, {
    kind: 'warning',
    title: 'Some photos were skipped',
    description: 'Add them again after converting them.',
    duration: null,
    action: 'Show them',
    cancel: 'Not now',
  });
  const item = page.locator('[data-sonner-toast]');
  await expect(item).toBeVisible();
  const box = await item.boundingBox();
  expect(box!.width).toBe(400 - 32);
  const content = await item.locator('[data-content]').boundingBox();
  for (const name of ['Show them', 'Not now']) {
    const b = await item.getByRole('button', { name }).boundingBox();
    expect(b!.y).toBeGreaterThan(content!.y + content!.height);
    expect(Math.round(b!.width)).toBe(Math.round(box!.width - 14 - 40 - 2));
  }
  expect(await item.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgb(255, 251, 235)');
  await item.getByRole('button', { name: 'Show them' }).click();
  expect(await page.evaluate(() => (window as unknown as { toastClicks: string[] }).toastClicks)).toEqual(['Show them']);
});
