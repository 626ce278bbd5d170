// Help topics, the notices, the Escape key's walk through the layers, and
// the focus trap of the modal dialogs.

import { expect, test } from '../support/fixtures';
import { callOp, openFixtures, readRecord, setRecord } from '../support/fixture-page';

test('every help topic opens with its own title and advice; Got it and the backdrop close it', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  const topics: [string, string][] = [
    ['CORRUPT_PHOTO', "I couldn't process this photo"],
    ['DISK_FULL', 'Not Enough Space'],
    ['PHOTO_DIDNT_SAVE', 'Save Failed'],
    ['COMPRESSED_COPY_MISSING', 'Compressed Copy Missing'],
    ['UNSAFE_SOURCE_PHOTO', 'Source Photo Needs Replacing'],
    ['UNSUPPORTED_FORMAT', 'This File Needs Converting'],
    ['SKIPPED_FILES', 'How to fix skipped files'],
    ['UNPROCESSABLE_FILE', 'Choose a readable photo'],
    ['NON_PHOTO_FILE', 'This is not a photo'],
    ['CUSTOM_CROP', 'This photo is too small to crop'],
  ];
  const dialog = page.getByRole('dialog');
  for (const [key, title] of topics) {
    await callOp(page, 'openHelpTopic', key, 'For Etsy');
    await expect(dialog).toHaveAccessibleName(title);
    await expect(dialog.locator('.help-modal-oneliner')).not.toBeEmpty();
    await expect(page.getByTestId('help-modal-close-btn')).toBeFocused();
    await page.getByTestId('help-modal-close-btn').click();
    await expect(dialog).toHaveCount(0);
  }
  // A click inside the panel keeps it; one on the backdrop closes it.
  await callOp(page, 'openHelpTopic', 'DISK_FULL');
  await dialog.locator('.help-modal-oneliner').click();
  await expect(dialog).toBeVisible();
  await page.mouse.click(10, 10);
  await expect(dialog).toHaveCount(0);
  // A key outside the table opens nothing.
  await callOp(page, 'openHelpTopic', 'NOT_A_TOPIC');
  expect((await readRecord(page, ['helpRequest'])).helpRequest).toBeNull();
});

test('the notices list every component with its licence text, line breaks kept', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  await setRecord(page, { settingsDrawerOpen: true });
  await callOp(page, 'openNotices');
  const panel = page.getByTestId('licenses-modal');
  await expect(panel).toBeFocused();
  await expect(panel).toHaveAccessibleName('Open source licences');
  await expect(page.getByTestId('licenses-modal-intro')).toHaveText(
    'Licence notices for third-party software included with Pravolin.',
  );
  const names = await page.getByTestId('licenses-modal-entry').locator('h3').allTextContents();
  expect(names.slice(0, 4)).toEqual([
    'Lucide Icons',
    'libjpeg-turbo / Independent JPEG Group JPEG software',
    'libwebp WebP encoder/decoder',
    'libwebp Additional IP Rights Grant (Patents)',
  ]);
  expect(names.some((n) => n.startsWith('Geist and Geist Mono fonts'))).toBe(true);
  expect(names.some((n) => n.startsWith('react '))).toBe(true);
  const firstText = await page.getByTestId('licenses-modal-body').first().textContent();
  expect(firstText?.split('\n').length).toBeGreaterThan(5);
  // Escape closes the notices and the drawer beneath them together.
  await page.keyboard.press('Escape');
  await expect(panel).toHaveCount(0);
  expect(await readRecord(page, ['noticesOpen', 'settingsDrawerOpen'])).toEqual({
    noticesOpen: false,
    settingsDrawerOpen: false,
  });
});

test('Escape closes the topmost layer only, and cancels nothing else', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  await setRecord(page, { settingsDrawerOpen: true, failedFilesOpen: true });
  await callOp(page, 'openHelpTopic', 'SKIPPED_FILES');
  await expect(page.getByTestId('help-modal')).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('help-modal')).toHaveCount(0);
  await expect(page.getByRole('dialog', { name: 'Files that need attention' })).toBeVisible();
  expect(await readRecord(page, ['failedFilesOpen', 'settingsDrawerOpen'])).toEqual({
    failedFilesOpen: true,
    settingsDrawerOpen: true,
  });
  await page.keyboard.press('Escape');
  expect(await readRecord(page, ['failedFilesOpen', 'settingsDrawerOpen'])).toEqual({
    failedFilesOpen: false,
    settingsDrawerOpen: true,
  });
  await page.keyboard.press('Escape');
  expect((await readRecord(page, ['settingsDrawerOpen'])).settingsDrawerOpen).toBe(false);
});

test('Escape leaves "Check your images" open, and the drawer beneath it too; its Cancel closes it', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  const review = { total: 1, ready: 1, groups: [] };
  await setRecord(page, { settingsDrawerOpen: true, pendingReview: { review, files: [], duplicateResults: [] } });
  await expect(page.getByTestId('preflight-review')).toBeVisible();
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('preflight-review')).toBeVisible();
  expect((await readRecord(page, ['settingsDrawerOpen'])).settingsDrawerOpen).toBe(true);
  await page.getByTestId('preflight-review-cancel').click();
  await expect(page.getByTestId('preflight-review')).toHaveCount(0);
  await page.keyboard.press('Escape');
  expect((await readRecord(page, ['settingsDrawerOpen'])).settingsDrawerOpen).toBe(false);
});

test('a dialog keeps focus inside and gives it back to its opener', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  const opener = page.getByTestId('tip-centre');
  await opener.focus();
  await callOp(page, 'openHelpTopic', 'DISK_FULL');
  const gotIt = page.getByTestId('help-modal-close-btn');
  await expect(gotIt).toBeFocused();
  // One control: Tab and Shift+Tab stay on it.
  await page.keyboard.press('Tab');
  await expect(gotIt).toBeFocused();
  await page.keyboard.press('Shift+Tab');
  await expect(gotIt).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(opener).toBeFocused();

  // From the panel itself (the notices focus their panel), Shift+Tab stays inside too.
  await callOp(page, 'openNotices');
  await expect(page.getByTestId('licenses-modal')).toBeFocused();
  await page.keyboard.press('Shift+Tab');
  await expect(page.getByTestId('licenses-modal-close-btn')).toBeFocused();
  await page.keyboard.press('Tab');
  await expect(page.getByTestId('licenses-modal')).not.toBeFocused();
  expect(await page.evaluate(() => !!document.activeElement?.closest('[data-testid="licenses-modal"]'))).toBe(true);
});

test('a dialog whose controls are all disabled keeps focus on itself', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  await page.getByTestId('open-disabled-dialog').click();
  const dialog = page.getByTestId('disabled-dialog');
  await expect(dialog).toBeFocused();
  await page.keyboard.press('Tab');
  await expect(dialog).toBeFocused();
  await page.keyboard.press('Shift+Tab');
  await expect(dialog).toBeFocused();
});

test('closing a dialog whose opener is gone leaves focus where it is', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  await page.getByTestId('open-vanishing').click();
  await expect(page.getByTestId('remove-opener-and-close')).toBeFocused();
  await page.getByTestId('remove-opener-and-close').click();
  await expect(page.getByTestId('vanishing-dialog')).toHaveCount(0);
  await expect(page.getByTestId('open-vanishing')).toHaveCount(0);
  expect(await page.evaluate(() => document.activeElement === document.body)).toBe(true);
});

test('at the smallest window the help modal tightens', async ({ page, fixtures, fake }) => {
  await page.setViewportSize({ width: 900, height: 560 });
  await openFixtures(page, fixtures.url);
  await callOp(page, 'openHelpTopic', 'DISK_FULL');
  const look = await page.locator('.help-modal').evaluate((panel) => {
    const s = getComputedStyle(panel);
    const b = getComputedStyle(panel.parentElement as HTMLElement);
    return { backdrop: b.padding, width: s.width, gap: s.rowGap, padding: s.padding, maxHeight: s.maxHeight };
  });
  expect(look).toEqual({ backdrop: '16px', width: '480px', gap: '14px', padding: '20px 20px 18px', maxHeight: '536px' });
});
