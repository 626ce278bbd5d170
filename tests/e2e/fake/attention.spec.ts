// "Files that need attention": the entries of the batch, the reviewed marks
// and how the dialog closes; the document-level drag handling over a
// finished batch.

import type { Page } from '@playwright/test';
import { expect, test } from '../support/fixtures';
import { callOp, openFixtures, readRecord, setRecord } from '../support/fixture-page';

function result(originalPath: string, error: string | null) {
  return {
    originalPath,
    compressedPath: `/work/out/${originalPath.slice(originalPath.lastIndexOf('/') + 1)}.webp`,
    originalSize: 2_000_000,
    compressedSize: error ? 0 : 500_000,
    reductionPercent: error ? 0 : 75,
    compressedWidth: 100,
    compressedHeight: 100,
    alreadyOptimised: false,
    runId: 1,
    error,
    originalSha256: originalPath,
    geometryChanged: false,
    formatChanged: false,
    preservedOriginal: false,
    largerThanSource: false,
    deliveredSource: 'encoded',
  };
}

const BATCH = {
  appState: 'done',
  results: [result('/p/good.jpg', null), result('/p/torn.jpg', 'JPEG compression failed: broken data')],
  skippedFileNames: ['notes.pdf', 'clip.mov'],
  wrongFileNames: ['notes.pdf', 'clip.mov'],
};

const dialog = (page: Page) => page.getByRole('dialog', { name: 'Files that need attention' });

test('the entries with their reasons; marking them off; the count follows; reopening keeps the marks', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  await setRecord(page, BATCH);
  const opener = page.getByTestId('tip-centre');
  await opener.focus();
  await callOp(page, 'openFailedFiles');
  await expect(dialog(page)).toBeVisible();
  await expect(page.getByTestId('failed-files-modal')).toBeVisible();
  await expect(dialog(page).getByRole('button', { name: 'Got it' })).toBeFocused();
  await expect(page.getByTestId('failed-files-count')).toHaveText('3 of 3 guidance steps remaining');
  await expect(dialog(page)).toContainText('Each file below has its own reason and next step.');
  const boxes = page.getByTestId('failed-file');
  await expect(boxes.locator('.failed-file-name')).toHaveText(['torn.jpg', 'notes.pdf', 'clip.mov']);
  await expect(boxes.locator('.failed-file-reason')).toHaveText([
    'This photo appears damaged or could not be read.',
    'This is a document, not a photo.',
    'This is a video, not a photo.',
  ]);
  await expect(boxes.nth(1).locator('.failed-file-step')).toHaveText('Choose the actual photo file instead. Do not convert the document.');
  // This platform's programs, named as the help topic of the entry names them.
  await expect(boxes.nth(0).locator('.failed-file-step')).toHaveText(
    'Open it in your image viewer or GIMP and use Save as or Export to make a JPEG or PNG. If it will not open, replace it with another copy.',
  );
  await callOp(page, 'openHelpTopic', 'CORRUPT_PHOTO');
  await expect(page.getByTestId('help-modal').locator('.help-modal-oneliner')).toContainText('If it opens in your image viewer or GIMP, use Save as');
  await page.getByTestId('help-modal-close-btn').click();
  await expect(page.getByTestId('help-modal')).toHaveCount(0);

  await page.getByRole('button', { name: 'Mark guidance as reviewed for notes.pdf' }).click();
  await expect(page.getByTestId('failed-files-count')).toHaveText('2 of 3 guidance steps remaining');
  await expect(boxes).toHaveCount(2);
  // Tab stays inside the dialog.
  for (let i = 0; i < 4; i += 1) await page.keyboard.press('Tab');
  expect(await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'))).toBe(true);

  await page.getByRole('button', { name: 'Mark guidance as reviewed for torn.jpg' }).click();
  await page.getByRole('button', { name: 'Mark guidance as reviewed for clip.mov' }).click();
  await expect(page.getByTestId('failed-files-count')).toHaveText('0 of 3 guidance steps remaining');
  await expect(page.getByTestId('failed-files-list')).toHaveText(
    'All guidance reviewed. These files still need to be replaced or removed before the rest can be processed.',
  );
  await dialog(page).getByRole('button', { name: 'Got it' }).click();
  await expect(dialog(page)).toHaveCount(0);
  await expect(opener).toBeFocused();

  await callOp(page, 'openFailedFiles');
  await expect(page.getByTestId('failed-files-count')).toHaveText('0 of 3 guidance steps remaining');
  // Escape closes it; so does a click on the backdrop outside the card.
  await page.keyboard.press('Escape');
  await expect(dialog(page)).toHaveCount(0);
  await callOp(page, 'openFailedFiles');
  await page.getByTestId('failed-files-modal').click({ position: { x: 5, y: 5 } });
  await expect(dialog(page)).toHaveCount(0);
  expect(await readRecord(page, ['failedFilesOpen'])).toEqual({ failedFilesOpen: false });
});

test('a mark leaves with its entry and does not come back with it', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  await setRecord(page, BATCH);
  await callOp(page, 'openFailedFiles');
  await page.getByRole('button', { name: 'Mark guidance as reviewed for clip.mov' }).click();
  await expect(page.getByTestId('failed-files-count')).toHaveText('2 of 3 guidance steps remaining');
  // The entry leaves the list: its mark goes with it.
  await setRecord(page, { skippedFileNames: ['notes.pdf'], wrongFileNames: ['notes.pdf'] });
  await expect(page.getByTestId('failed-files-count')).toHaveText('2 of 2 guidance steps remaining');
  expect(await page.evaluate(() => [...(window as unknown as { prvFixture: { store: { current: { reviewedProblemIds: Set<string> } } } }).prvFixture.store.current.reviewedProblemIds])).toEqual([]);
  await setRecord(page, BATCH);
  await expect(page.getByTestId('failed-files-count')).toHaveText('3 of 3 guidance steps remaining');
});

test('a file drag over a finished batch shows the ghost drop zone and gives the results back when it leaves', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  await setRecord(page, { ...BATCH, showAllResults: true });
  const drag = (type: string) =>
    page.evaluate((t) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(['x'], 'a.jpg', { type: 'image/jpeg' }));
      document.body.dispatchEvent(new DragEvent(t, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }, type);
  await drag('dragenter');
  expect(await readRecord(page, ['showAllResults', 'isDragOver'])).toEqual({ showAllResults: false, isDragOver: true });
  // A leave followed at once by an enter (moving between elements) changes nothing.
  await drag('dragleave');
  await drag('dragenter');
  await page.waitForTimeout(150);
  expect(await readRecord(page, ['showAllResults', 'isDragOver'])).toEqual({ showAllResults: false, isDragOver: true });
  // Leaving the window: the results come back after 80 ms.
  await drag('dragleave');
  await expect.poll(() => readRecord(page, ['showAllResults', 'isDragOver'])).toEqual({ showAllResults: true, isDragOver: false });

  // An overlay opening during a drag clears the highlight.
  await drag('dragenter');
  await setRecord(page, { settingsDrawerOpen: true });
  await expect.poll(() => readRecord(page, ['isDragOver'])).toEqual({ isDragOver: false });
  await setRecord(page, { settingsDrawerOpen: false });
  await drag('dragend');
  expect(await readRecord(page, ['showAllResults'])).toEqual({ showAllResults: true });
});

// The dialog keeps its own spacing in every window, where the help modal it
// is built on tightens in low ones.
for (const [width, height] of [
  [1240, 660],
  [900, 560],
  [1440, 900],
]) {
  test(`at ${width} × ${height} the card keeps 28 px of padding (24 at the bottom) and 20 px between its parts`, async ({ page, fixtures, fake }) => {
    await page.setViewportSize({ width, height });
    await openFixtures(page, fixtures.url);
    await setRecord(page, BATCH);
    await callOp(page, 'openFailedFiles');
    await expect(dialog(page)).toBeVisible();
    const look = await dialog(page).evaluate((card) => {
      const s = getComputedStyle(card);
      return { padding: [s.paddingTop, s.paddingRight, s.paddingBottom, s.paddingLeft], gap: s.rowGap, backdrop: getComputedStyle(card.parentElement!).paddingTop };
    });
    expect(look).toEqual({ padding: ['28px', '28px', '24px', '28px'], gap: '20px', backdrop: '24px' });
  });
}
