// The finished screen: result cards with their outcomes, renaming a copy,
// the summary bar's lines and main button, the attention controls, the
// header's toggle, and the low-window layout.

import { join } from 'node:path';
import { expect, test } from '../support/fixtures';
import { openFixtures, readRecord, setRecord } from '../support/fixture-page';
import { buildDir } from '../support/paths';
import { failedResult, MIXED_BATCH, opCalls, recordOp, renameEntries, result, showDone } from '../support/results';
import { addPhotosOnDisk, answerRuns } from '../support/run';

test.beforeEach(async ({ page, fixtures, fake }) => {
  void fake;
  await openFixtures(page, fixtures.url, { bare: true });
  await expect(page.getByTestId('preset-shopify')).toHaveAttribute('aria-pressed', 'true');
});

test('a mixed batch: each card says what happened, the bar sums it up', async ({ page }) => {
  await recordOp(page, 'batchSave', true);
  await recordOp(page, 'openFailedFiles');
  await showDone(page, { results: MIXED_BATCH });

  const cards = page.getByTestId('result-card');
  await expect(cards).toHaveCount(3);
  await expect(cards.getByTestId('result-card-name')).toHaveText(['red-shoe.webp', 'white-mug.webp', 'poster.webp']);
  const status = cards.getByTestId('result-status');
  await expect(status).toHaveText([
    '1600 × 1200 • 75% smaller',
    '1600 × 1200 • Original unchanged — already efficient',
    '1600 × 1200 • Converted as required — larger than original',
  ]);
  expect(await status.evaluateAll((els) => els.map((e) => e.getAttribute('data-status')))).toEqual([
    'compressed',
    'kept-original',
    'converted-larger',
  ]);
  await expect(status.nth(2)).toHaveClass(/is-warning/);
  await expect(status.nth(0)).toHaveClass(/is-success/);
  await expect(cards.nth(0)).toHaveAttribute('data-original-sha256', 'sha-red-shoe');
  await expect(cards.getByTestId('save-image-button')).toHaveText(['Save image', 'Save image', 'Save image']);

  const bar = page.getByTestId('summary-bar');
  await expect(bar.getByTestId('summary-line')).toHaveText('3 photos ready');
  await expect(bar.getByTestId('outcome-breakdown')).toHaveText(
    '1 reduced · 1 original unchanged (already efficient) · 1 converted as required but larger than original · 1 failed',
  );
  const save = bar.getByTestId('save-all-button');
  await expect(save).toHaveText('Save all for Shopify');
  await expect(save).toHaveAttribute('data-save-state', 'save');
  await expect(save).toHaveAttribute('title', 'Click to save all images');
  await save.click();
  expect(await opCalls(page, 'batchSave')).toEqual([[]]);

  await bar.getByTestId('attention-button').click();
  await expect(bar.getByTestId('attention-button')).toHaveText('1 file needs attention · Review & fix');
  expect(await opCalls(page, 'openFailedFiles')).toHaveLength(1);

  // The toggle swaps the list for the drop zone and back.
  const toggle = page.getByTestId('show-all-results-toggle');
  await expect(toggle).toHaveText('Hide results');
  await toggle.click();
  await expect(toggle).toHaveText('Show results (3)');
  await expect(page.getByTestId('results-panel')).toBeHidden();
  await expect(page.getByTestId('ghost-dropzone')).toBeVisible();
  await toggle.click();
  await expect(page.getByTestId('results-panel')).toBeVisible();
  await expect(page.getByRole('button', { name: '+ Drop more images' })).toBeVisible();
  await page.getByRole('button', { name: '+ Drop more images' }).click();
  await expect(page.getByTestId('ghost-dropzone')).toBeVisible();
  expect((await readRecord(page, ['showAllResults'])).showAllResults).toBe(false);
});

test('one photo: the figure springs to its value, the card has no save button until saved', async ({ page }) => {
  await showDone(page, { results: [result('red-shoe')] });
  const bar = page.getByTestId('summary-bar');
  await expect(bar.getByTestId('summary-line')).toHaveText('1 photo · 75% smaller · 1.4 MB saved');
  await expect(bar.getByTestId('save-all-button')).toHaveText('Save for Shopify');
  await expect(page.getByTestId('save-image-button')).toHaveCount(0);

  await setRecord(page, { activePresetId: 'custom' });
  await expect(bar.getByTestId('save-all-button')).toHaveText('Save image');
  await expect(page.getByTestId('adjust-recompress-button')).toBeVisible();

  await page.evaluate(() => {
    const w = window as unknown as { prvFixture: { store: { set(p: Record<string, unknown>): void } } };
    w.prvFixture.store.set({ savedPaths: new Set([document.querySelector('[data-compressed-path]')?.getAttribute('data-compressed-path')]) });
  });
  await expect(page.getByTestId('save-image-button')).toHaveText('Saved');
  await expect(page.getByTestId('result-card-name')).not.toHaveAttribute('role', 'button');
  await expect(page.getByTestId('result-card-name')).toHaveAttribute('title', 'Saved — rename locked');
  await expect(bar.getByTestId('all-images-saved')).toHaveText('All images saved');
});

test('saved cards of a longer list open their folder; the bar counts what is left', async ({ page }) => {
  await recordOp(page, 'openResultFolder');
  const results = [result('a'), result('b'), result('c'), result('d'), result('e')];
  await showDone(page, {
    results,
    savedPaths: [results[0].compressedPath, results[1].compressedPath],
    savedFolders: [
      [results[0].compressedPath, '/home/ann/Shop/one'],
      [results[1].compressedPath, '/home/ann/Shop/two'],
    ],
  });
  const buttons = page.getByTestId('save-image-button');
  await expect(buttons).toHaveText(['Open folder', 'Open folder', 'Save image', 'Save image', 'Save image']);
  await buttons.nth(1).click();
  const calls = await opCalls(page, 'openResultFolder');
  expect(calls.map((c) => c[1])).toEqual(['/home/ann/Shop/two']);
  const save = page.getByTestId('save-all-button');
  await expect(save).toHaveText('Save 3 remaining photos');
  await expect(save.locator('svg')).toHaveCount(0);

  await setRecord(page, { savedDestinationShown: '/home/ann/Shop/one' });
  await expect(save).toHaveText('Open folder');
  await expect(save).toHaveAttribute('data-save-state', 'open-folder');
  await setRecord(page, { isSavingBatch: true, isSaving: true });
  await expect(save).toHaveText('Saving…');
  await expect(save).toBeDisabled();
  await expect(page.getByTestId('start-over-button')).toBeDisabled();
});

test('each card saves with its own photo on disk; a name two photos share gives none', async ({ page }) => {
  await recordOp(page, 'saveSingleResult');
  await showDone(page, {
    results: [result('front'), result('back'), result('side')],
    files: [
      { name: 'front.jpg', path: '/home/ann/Shop/front.jpg' },
      { name: 'back.jpg', path: '/home/ann/Shop/back.jpg' },
      { name: 'side.jpg', path: '/home/ann/Shop/a/side.jpg' },
      { name: 'SIDE.jpg', path: '/home/ann/Shop/b/SIDE.jpg' },
    ],
    currentSettings: { output_folder: '/home/ann/Exports' },
  });
  const buttons = page.getByTestId('save-image-button');
  for (const i of [0, 1, 2]) await buttons.nth(i).click();
  const cards = (await opCalls(page, 'saveSingleResult')).map((c) => c[0] as { props: Record<string, unknown>; shownName: string });
  expect(cards.map((c) => [c.shownName, c.props.nativeSourcePath, c.props.outputFolder, c.props.totalCount])).toEqual([
    ['front', '/home/ann/Shop/front.jpg', '/home/ann/Exports', 3],
    ['back', '/home/ann/Shop/back.jpg', '/home/ann/Exports', 3],
    ['side', null, '/home/ann/Exports', 3],
  ]);
});

test('"+ Drop more images" shows the drop zone and brings it into view', async ({ page }) => {
  await page.setViewportSize({ width: 900, height: 560 });
  await showDone(page, { results: Array.from({ length: 6 }, (_, i) => result(`p${i}`)) });
  await page.getByRole('button', { name: '+ Drop more images' }).click();
  await expect(page.getByTestId('ghost-dropzone')).toBeInViewport();
  await expect(page.getByTestId('results-panel')).toBeHidden();
  await expect(page.getByTestId('show-all-results-toggle')).toHaveText('Show results (6)');
});

test('renaming a card: accepted, refused, blank', async ({ page }) => {
  const results = [result('red-shoe'), result('mug')];
  await showDone(page, { results });
  const card = page.getByTestId('result-card').first();
  const name = card.getByTestId('result-card-name');
  await expect(name).toHaveAttribute('title', 'Click to rename before saving');
  await expect(name).toHaveAccessibleName('Click to rename file');

  await name.click();
  const input = card.getByTestId('filename-input');
  await expect(input).toBeFocused();
  await expect(input).toHaveValue('red-shoe');
  await input.fill('Red Shoe Front.JPG');
  await input.press('Enter');
  await expect(name).toHaveText('Red Shoe Front.webp');
  expect(await renameEntries(page)).toEqual([[results[0].compressedPath, 'Red Shoe Front']]);

  // A refused name goes back to the last one, with the reason as a toast.
  await name.click();
  await input.fill('a<b>?');
  await input.press('Enter');
  await expect(page.getByText("Those characters can't be used in photo names: ? < >. Please choose a different name.")).toBeVisible();
  await expect(name).toHaveText('Red Shoe Front.webp');
  await name.press(' ');
  await input.fill('con.final');
  await input.press('Tab');
  await expect(page.getByText("That name isn't allowed — please choose a different one.")).toBeVisible();
  await expect(page.getByText('Those characters')).toHaveCount(0);
  await expect(name).toHaveText('Red Shoe Front.webp');

  // Blank with Enter keeps the editor open; leaving it restores the name.
  await name.click();
  await input.fill('   ');
  await input.press('Enter');
  await expect(card.getByTestId('filename-empty-error')).toHaveText("Filename can't be empty.");
  await expect(input).toBeVisible();
  await input.fill('x');
  await expect(card.getByTestId('filename-empty-error')).toHaveCount(0);
  await input.fill('');
  await input.press('Enter');
  await input.blur();
  await expect(name).toHaveText('Red Shoe Front.webp');
  await expect(card.getByTestId('filename-empty-error')).toHaveCount(0);
  expect(await renameEntries(page)).toEqual([[results[0].compressedPath, 'Red Shoe Front']]);

  // A kept rename is what a card made again starts from.
  await setRecord(page, { showAllResults: false });
  await setRecord(page, { showAllResults: true });
  await expect(name).toHaveText('Red Shoe Front.webp');
});

test('every photo failed: one attention control with its help', async ({ page }) => {
  await recordOp(page, 'openFailedFiles');
  await showDone(page, {
    results: [failedResult('one'), failedResult('two')],
    batchHeicCount: 2,
    heicFileNames: ['a.heic', 'b.heic'],
  });
  await expect(page.getByTestId('show-all-results-toggle')).toHaveCount(0);
  await expect(page.getByTestId('results-panel')).toHaveCount(0);
  await expect(page.getByTestId('start-over-button')).toBeVisible();
  const attention = page.getByTestId('attention-button');
  await expect(attention).toHaveText('4 files need attention · Review & fix');
  await expect(page.getByTestId('save-all-button')).toHaveCount(0);
  await attention.focus();
  await page.keyboard.press('Enter');
  await page.keyboard.press('Space');
  expect(await opCalls(page, 'openFailedFiles')).toHaveLength(2);

  await attention.getByRole('button', { name: 'Get help with this' }).click();
  expect(await readRecord(page, ['helpRequest'])).toEqual({ helpRequest: { topic: 'UNSUPPORTED_FORMAT', platform: 'saved' } });
  expect(await opCalls(page, 'openFailedFiles')).toHaveLength(2);
});

test('refused files, duplicates, folder warnings and saved copies are listed under the line', async ({ page }) => {
  await recordOp(page, 'openFailedFiles');
  await recordOp(page, 'choosePhotoFolder');
  await showDone(page, {
    results: [result('a'), result('b')],
    batchWrongFileCount: 1,
    wrongFileNames: ['notes.pdf'],
    duplicateResults: [{ name: 'a.jpg', compressedPath: result('a').compressedPath }],
    folderImportWarnings: ['unreadable', 'truncated'],
    skippedPriorExports: 1,
  });
  const bar = page.getByTestId('summary-bar');
  await expect(bar.getByTestId('refused-files')).toHaveText('1 file needs attentionReview & fix');
  await bar.getByTestId('refused-files').getByRole('button', { name: 'Review & fix' }).click();
  expect(await opCalls(page, 'openFailedFiles')).toHaveLength(1);
  await expect(bar.getByTestId('duplicate-files-disclosure')).toHaveText(
    'You already added this photo. It was not compressed again.No action needed.',
  );
  await expect(bar.getByTestId('prior-exports-disclosure')).toHaveText(
    'One previously saved copy was left out. Only the originals were checked.No action needed.',
  );
  await bar.getByRole('button', { name: 'Choose a smaller folder' }).click();
  await bar.getByRole('button', { name: 'Choose another folder' }).click();
  expect(await opCalls(page, 'choosePhotoFolder')).toHaveLength(2);
});

test('after a failed save the button does what the failure asks, and saves again once replacements arrive', async ({ page }) => {
  await recordOp(page, 'recompress');
  await recordOp(page, 'choosePhotos');
  const results = [result('a'), result('b'), result('c')];
  await showDone(page, { results, savedPaths: [results[0].compressedPath], hasSaveFailed: true, saveFailureKind: 'source-missing' });
  const save = page.getByTestId('save-all-button');
  await expect(save).toHaveText('Recompress 2 remaining photos');
  await save.click();
  expect((await opCalls(page, 'recompress'))[0][0]).toEqual([results[1], results[2]]);
  await page.getByRole('button', { name: 'Get help with saving this photo' }).click();
  expect((await readRecord(page, ['helpRequest'])).helpRequest).toEqual({ topic: 'COMPRESSED_COPY_MISSING', platform: 'saved' });
  await page.getByRole('button', { name: 'Got it' }).click();

  await setRecord(page, { saveFailureKind: 'unsafe-source' });
  await expect(save).toHaveText('Choose replacement photos');
  await save.click();
  await expect.poll(() => opCalls(page, 'choosePhotos')).toHaveLength(1);

  // The replacement joins the batch: the main button saves again.
  await setRecord(page, { results: [...results, result('a-copy')] });
  await expect(save).toHaveText('Save 3 remaining photos');
  expect(await readRecord(page, ['hasSaveFailed', 'saveFailureKind'])).toEqual({ hasSaveFailed: false, saveFailureKind: null });
});

test('two destinations selected: the button prepares for both', async ({ page }) => {
  await showDone(page, { results: [result('a'), result('b')], selectedDestinations: ['shopify', 'etsy'] });
  await expect(page.getByTestId('save-all-button')).toHaveText('Prepare for 2 destinations');
  await expect(page.getByTestId('done-results-stack').getByTestId('multi-destination-toggle')).toHaveText('Destinations (2)');
});

test('the confetti burst draws on a canvas of its own, and not under reduced motion', async ({ page }) => {
  await page.evaluate(() => (window as unknown as { prvFixture: { ops: { showConfettiBurst(): void } } }).prvFixture.ops.showConfettiBurst());
  await expect(page.locator('body > canvas')).toHaveCount(1);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.evaluate(() => document.querySelector('body > canvas')?.remove());
  await page.evaluate(() => (window as unknown as { prvFixture: { ops: { showConfettiBurst(): void } } }).prvFixture.ops.showConfettiBurst());
  await expect(page.locator('body > canvas')).toHaveCount(0);
});

test.describe('the low window', () => {
  test.use({ viewport: { width: 900, height: 560 } });

  test('at 900 x 560 the list scrolls and the save area stays in view', async ({ page }) => {
    const results = Array.from({ length: 12 }, (_, i) => result(`product-photo-${i + 1}`));
    await showDone(page, { results: [...results, failedResult('broken')] });
    const bar = page.getByTestId('summary-bar');
    await expect(bar).toBeInViewport({ ratio: 1 });
    await expect(page.getByTestId('save-all-button')).toBeInViewport({ ratio: 1 });
    // The done view's own row wins over the every-view row of the lowest windows.
    await expect(bar).toHaveCSS('padding', '8px 18px');
    const panel = page.getByTestId('results-panel');
    await expect(panel).toBeVisible();
    const box = await panel.boundingBox();
    expect(box?.height ?? 0).toBeGreaterThan(100);
    expect(await panel.evaluate((e) => e.scrollHeight > e.clientHeight)).toBe(true);
    // No scrolling of the content itself: everything fits the window.
    expect(await page.getByTestId('main-content').evaluate((e) => e.scrollHeight <= e.clientHeight)).toBe(true);
    await expect(page.getByTestId('start-over-button')).toBeInViewport();
    await page.getByTestId('result-card').first().getByTestId('result-status').waitFor();
    await page.waitForTimeout(400);
    await page.screenshot({ path: join(buildDir, 'artifacts', 'browser-done-900x560.png') });
  });
});

test('the done view at the default window size', async ({ page }) => {
  await page.setViewportSize({ width: 1240, height: 660 });
  await showDone(page, { results: MIXED_BATCH, renameMap: [[MIXED_BATCH[0].compressedPath, 'red-shoe_product']] });
  await expect(page.getByTestId('result-card').first().getByTestId('result-card-name')).toHaveText('red-shoe_product.webp');
  await expect(page.getByTestId('saved-megabytes')).toHaveCount(0);
  await page.waitForTimeout(500);
  await page.screenshot({ path: join(buildDir, 'artifacts', 'browser-done.png') });
});

test('leaving "done" fades the stack out where it stood, and the idle view takes its place', async ({ page }) => {
  await showDone(page, { results: [result('a'), result('b')] });
  const stack = page.getByTestId('done-results-stack');
  await expect(stack).toBeVisible();
  await setRecord(page, { appState: 'idle', results: [] });
  await expect(stack).toHaveCSS('position', 'absolute');
  await expect(stack).toHaveCount(0);
  await expect(page.getByTestId('main-view')).toHaveAttribute('data-app-state', 'idle');
});

test('a run of four photos ends here: a card for each photo that compressed, named for the preset', async ({ page, fake }) => {
  answerRuns(fake, (name) =>
    name === 'mug.jpg'
      ? {
          compressedPath: '/work/output/mug_compressed.jpg',
          compressedSize: 100_000,
          reductionPercent: 0,
          deliveredSource: 'unchanged',
          formatChanged: false,
        }
      : name === 'poster.jpg'
        ? { compressedSize: 130_000, reductionPercent: 0, formatChanged: true, largerThanSource: true }
        : name === 'broken.jpg'
          ? { error: 'This photo could not be opened.', compressedSize: 0 }
          : {},
  );
  await addPhotosOnDisk(page, ['shoe', 'mug', 'poster', 'broken'].map((n) => `/home/ann/Shop/${n}.jpg`));
  await expect(page.getByTestId('main-view')).toHaveAttribute('data-app-state', 'done');
  await expect(page.getByTestId('main-view')).toHaveAttribute('data-confetti-fired', 'true');
  await expect(page.getByTestId('results-panel')).toHaveAttribute('data-completed-count', '4');
  // The idle drop zone's shell folds away: the done stack has the free height.
  expect(await page.getByTestId('idle-dropzone-shell').evaluate((e) => e.getBoundingClientRect().height)).toBe(0);
  const cards = page.getByTestId('result-card');
  await expect(cards.getByTestId('result-card-name')).toHaveText(['shoe_product.webp', 'mug_product.jpg', 'poster_product.webp']);
  await expect(cards.getByTestId('result-status')).toHaveText([
    '800 × 600 • Resized • 60% smaller',
    '800 × 600 • Original unchanged — already efficient',
    '800 × 600 • Converted as required — larger than original',
  ]);
  await expect(page.getByTestId('summary-line')).toHaveText('3 photos ready');
  await expect(page.getByTestId('attention-button')).toHaveText('1 file needs attention · Review & fix');
  await expect(page.getByTestId('save-all-button')).toHaveText('Save all for Shopify');
});
