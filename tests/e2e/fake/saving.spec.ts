// Saving: the batch save into dated folders with its questions, fallbacks,
// partial saves and stop; a card's own save; start over; and the guard on
// closing the window.

import type { Page } from '@playwright/test';
import { expect, test } from '../support/fixtures';
import { Rejection, type FakeNative } from '../support/fake-native';
import { callOp, openFixtures, readRecord, setBatchPhotos, setRecord } from '../support/fixture-page';
import { result, showDone, type ResultRecord } from '../support/results';
import { DOWNLOADS, FakeDisk, fixSaveDay, TODAY } from '../support/saving';

const SHOP = '/home/ann/Shop';
const SHOP_TODAY = `${SHOP}/${TODAY}`;

/** A batch of photos named after `stems`, each with the Shopify suffix already in the rename map. */
function batch(...stems: string[]): { results: ResultRecord[]; renameMap: [string, string][] } {
  const results = stems.map((s) => result(s));
  return { results, renameMap: results.map((r, i) => [r.compressedPath, `${stems[i]}_shopify`]) };
}

async function open(page: Page, fixturesUrl: string, fake: FakeNative): Promise<FakeDisk> {
  const disk = new FakeDisk(fake);
  await fixSaveDay(page);
  await openFixtures(page, fixturesUrl, { bare: true });
  await expect(page.getByTestId('preset-shopify')).toHaveAttribute('aria-pressed', 'true');
  return disk;
}

async function saved(page: Page): Promise<{ paths: string[]; folders: [string, string][]; shown: unknown; remembered: unknown }> {
  return page.evaluate(() => {
    const r = (window as unknown as { prvFixture: { store: { current: Record<string, unknown> } } }).prvFixture.store.current;
    return {
      paths: [...(r.savedPaths as Set<string>)].sort(),
      folders: [...(r.savedFolders as Map<string, string>).entries()].sort(),
      shown: r.savedDestinationShown,
      remembered: r.savedDestinationRemembered,
    };
  });
}

const confirmedCount = (page: Page) =>
  page.evaluate(
    () => ((window as unknown as { prvFixture: { store: { current: { confirmedFolders: Set<string> } } } }).prvFixture.store.current.confirmedFolders.size),
  );

/** Waits until the batch save the last click started has ended. */
async function saveEnded(page: Page): Promise<void> {
  await expect.poll(async () => (await readRecord(page, ['isSavingBatch'])).isSavingBatch).toBe(false);
}

const toast = (page: Page, title: string) => page.locator('[data-sonner-toast]').filter({ hasText: title });

test('Save all into a fresh folder: today’s folder, the preset subfolder, every copy counted', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  fake.queue('select_vault_folder', SHOP);
  const b = batch('red-shoe', 'white-mug', 'poster');
  await showDone(page, b);

  const button = page.getByTestId('save-all-button');
  await button.click();
  await expect(toast(page, '3 images saved')).toBeVisible();
  const folder = `${SHOP_TODAY}/Shopify`;
  expect(disk.listing(folder)).toEqual(['poster_shopify.webp', 'red-shoe_shopify.webp', 'white-mug_shopify.webp']);
  expect(disk.exports()).toHaveLength(1);
  expect(disk.exports()[0].destination).toBe(folder);
  // The folder was empty: nothing to ask.
  await expect(page.getByTestId('existing-folder-backdrop')).toHaveCount(0);
  await expect(page.getByTestId('saving-progress-overlay')).toHaveCount(0);

  const state = await saved(page);
  expect(state.paths).toEqual(b.results.map((r) => r.compressedPath).sort());
  expect(state.shown).toBe(folder);
  expect(state.remembered).toBe(folder);
  await expect(button).toHaveAttribute('data-save-state', 'open-folder');
  await button.click();
  await expect.poll(() => disk.opened).toEqual([folder]);

  // Nothing left to save: Save answers at once without asking for a folder.
  await callOp(page, 'batchSave');
  expect(fake.callsOf('select_vault_folder')).toHaveLength(1);
  expect(disk.exports()).toHaveLength(1);
});

test('a folder with images asks first: add to it, a new numbered folder, or cancel', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  await setRecord(page, { currentSettings: { output_folder: SHOP } });
  const folder = `${SHOP_TODAY}/Shopify`;
  disk.add(`${folder}/red-shoe_shopify.webp`, `${folder} (2)/old.webp`);
  await showDone(page, batch('red-shoe', 'white-mug'));

  // Escape: nothing saved, the cancel notice.
  await page.getByTestId('save-all-button').click();
  const prompt = page.getByRole('dialog', { name: 'Folder already has images' });
  await expect(prompt).toContainText('"Shopify" already has images from an earlier save today. Add to it, or save into a new folder?');
  await expect(page.getByTestId('existing-folder-add-btn')).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(prompt).toBeHidden();
  await expect(toast(page, 'Save cancelled')).toBeVisible();
  expect(disk.exports()).toHaveLength(0);

  // A new folder: the first free number.
  await page.getByTestId('save-all-button').click();
  await page.getByTestId('existing-folder-new-btn').click();
  await expect(toast(page, '2 images saved')).toBeVisible();
  expect(disk.listing(`${folder} (3)`)).toEqual(['red-shoe_shopify.webp', 'white-mug_shopify.webp']);
  expect((await saved(page)).remembered).toBe(`${folder} (3)`);

  // Photos added later go into the folder chosen, without asking.
  const more = result('blue-cap');
  await page.evaluate((r) => {
    const store = (window as unknown as { prvFixture: { store: { current: { results: unknown[]; renameMap: Map<string, string> }; set(p: unknown): void } } }).prvFixture.store;
    store.set({
      results: [...store.current.results, r],
      renameMap: new Map(store.current.renameMap).set(r.compressedPath, 'blue-cap_shopify'),
      savedDestinationShown: null,
    });
  }, more);
  await page.getByTestId('save-all-button').click();
  await expect(toast(page, '1 image saved')).toBeVisible();
  expect(disk.listing(`${folder} (3)`)).toContain('blue-cap_shopify.webp');
  expect(disk.listing(folder)).toEqual(['red-shoe_shopify.webp']);
});

test('"Add to it" keeps both copies and remembers the folder until start over', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  await setRecord(page, { currentSettings: { output_folder: SHOP } });
  const folder = `${SHOP_TODAY}/Shopify`;
  disk.add(`${folder}/red-shoe_shopify.webp`);
  await showDone(page, batch('red-shoe', 'white-mug'));

  await page.getByTestId('save-all-button').click();
  await page.getByTestId('existing-folder-add-btn').click();
  await expect(toast(page, 'One image was safely renamed')).toBeVisible();
  expect(disk.listing(folder)).toEqual(['red-shoe_shopify (1).webp', 'red-shoe_shopify.webp', 'white-mug_shopify.webp']);
  // The rename map follows the name the file really got.
  expect(await page.evaluate(() => [...(window as unknown as { prvFixture: { store: { current: { renameMap: Map<string, string> } } } }).prvFixture.store.current.renameMap.values()])).toEqual([
    'red-shoe_shopify (1)',
    'white-mug_shopify',
  ]);

  // Saved again into a fresh batch: no question for a folder answered "Add to it".
  await showDone(page, batch('green-hat', 'pink-sock'));
  await page.getByTestId('save-all-button').click();
  await expect(toast(page, '2 images saved')).toBeVisible();
  await expect(page.getByTestId('existing-folder-backdrop')).toHaveCount(0);

  // Start over forgets it.
  expect(await confirmedCount(page)).toBe(1);
  await callOp(page, 'resetBatch');
  expect(await confirmedCount(page)).toBe(0);
  await expect(page.locator('.done-results-stack')).toHaveCount(0);
  await showDone(page, batch('grey-bag', 'tan-belt'));
  await page.getByTestId('save-all-button').click();
  await expect(page.getByTestId('existing-folder-backdrop')).toBeVisible();
  await page.getByTestId('existing-folder-backdrop').click({ position: { x: 5, y: 5 } });
  await expect(toast(page, 'Save cancelled')).toBeVisible();
});

// The cards show the names the files really got, and the toast says why they differ.
const LONG_STEM = `${'long-description-of-the-blue-mug-'.repeat(7)}shopify`;
const SHORTEN_OVER = 160;
// What the fake disk keeps of the long name in the Shopify folder.
const SHORT_STEM = `${LONG_STEM.slice(0, SHORTEN_OVER - `${SHOP_TODAY}/Shopify/`.length - '~0badcafe.webp'.length)}~0badcafe`;
for (const c of [
  {
    case: 'a name taken in the folder is numbered',
    taken: 'red-shoe_shopify.webp',
    long: false,
    shown: ['red-shoe_shopify (1).webp', 'white-mug_shopify.webp'],
    description: 'Files with the requested names already existed in that folder.',
  },
  {
    case: 'a name too long for the folder is shortened',
    taken: null,
    long: true,
    shown: ['red-shoe_shopify.webp', `${SHORT_STEM}.webp`],
    description: 'The requested name was too long for that folder, so it was shortened to fit.',
  },
]) {
  test(`Save all: ${c.case}; the card shows the saved file's name and the toast names the cause`, async ({ page, fixtures, fake }) => {
    const disk = await open(page, fixtures.url, fake);
    disk.shortenPathsOver = SHORTEN_OVER;
    await setRecord(page, { currentSettings: { output_folder: SHOP } });
    const folder = `${SHOP_TODAY}/Shopify`;
    if (c.taken) disk.add(`${folder}/${c.taken}`);
    const b = batch('red-shoe', 'white-mug');
    if (c.long) b.renameMap[1][1] = LONG_STEM;
    await showDone(page, b);

    await page.getByTestId('save-all-button').click();
    if (c.taken) await page.getByTestId('existing-folder-add-btn').click();
    await expect(toast(page, 'One image was safely renamed')).toContainText(c.description);
    await expect(page.getByTestId('result-card-name')).toHaveText(c.shown);
    expect(disk.listing(folder)).toEqual(expect.arrayContaining(c.shown));
  });
}

test('some copies refused for lack of space: the partial toast, the kind, and Save retries only those', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  await setRecord(page, { currentSettings: { output_folder: SHOP } });
  const b = batch('a', 'b', 'c', 'd', 'e');
  disk.failingCopies.set(b.results[1].compressedPath, 'disk_full');
  disk.failingCopies.set(b.results[3].compressedPath, 'disk_full');
  await showDone(page, b);

  await page.getByTestId('save-all-button').click();
  const partial = toast(page, '3 photos saved, 2 photos couldn’t be saved');
  await expect(partial).toBeVisible();
  await expect(partial).toContainText('The saved photos are safe. You can continue with the remaining photos.');
  await expect(partial.getByRole('button', { name: 'Choose another folder' })).toBeVisible();
  const r = await readRecord(page, ['saveFailureKind', 'hasSaveFailed']);
  expect(r).toEqual({ saveFailureKind: 'disk-full', hasSaveFailed: true });
  expect((await saved(page)).shown).toBeNull();

  disk.failingCopies.clear();
  await page.getByTestId('save-all-button').click();
  await expect(toast(page, '2 images saved')).toBeVisible();
  expect(disk.exports()[1].results.map((x) => x.compressedPath)).toEqual([b.results[1].compressedPath, b.results[3].compressedPath]);
  expect((await saved(page)).shown).toBe(`${SHOP_TODAY}/Shopify`);
  expect(await readRecord(page, ['saveFailureKind', 'hasSaveFailed'])).toEqual({ saveFailureKind: null, hasSaveFailed: false });
});

test('a failure without a clearer cause is tried once more 300 ms later', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  await setRecord(page, { currentSettings: { output_folder: SHOP } });
  await showDone(page, batch('a', 'b'));
  disk.rejectNextExport = { kind: 'unknown', message: 'Save worker failed: boom' };
  await page.getByTestId('save-all-button').click();
  await expect(toast(page, '2 images saved')).toBeVisible();
  const [first, second] = disk.exportTimes;
  // Timed where the calls reach the test, so a late first arrival can
  // shorten the gap a little; an immediate retry would be far below this.
  expect(second - first).toBeGreaterThanOrEqual(250);
  expect(disk.listing(`${SHOP_TODAY}/Shopify`)).toHaveLength(2);
});

test('a protected folder: Downloads instead, until three failures there in a row', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  await setRecord(page, { currentSettings: { output_folder: SHOP } });
  disk.refusing.set(SHOP, 'permission_denied');
  await showDone(page, batch('a', 'b'));

  await page.getByTestId('save-all-button').click();
  await expect(toast(page, 'Saved to Downloads instead — Shopify wasn’t accessible')).toBeVisible();
  expect(disk.listing(`${DOWNLOADS}/${TODAY}`)).toEqual(['a_shopify.webp', 'b_shopify.webp']);
  expect((await saved(page)).remembered).toBe(`${DOWNLOADS}/${TODAY}`);

  // Downloads refusing too: three tries each go there, then the message at once.
  disk.refusing.set(DOWNLOADS, 'permission_denied');
  for (let attempt = 1; attempt <= 4; attempt += 1) {
    await showDone(page, { ...batch(`x${attempt}`, `y${attempt}`), savedDestinationShown: null, savedDestinationRemembered: null });
    await page.getByTestId('save-all-button').click();
    // The Downloads folder holds the first save's copies: asked once.
    if (attempt === 1) await page.getByTestId('existing-folder-add-btn').click();
    await saveEnded(page);
    await expect(toast(page, 'That folder is protected — try choosing a different one.')).toBeVisible();
  }
  const downloadTries = disk.exports().filter((e) => e.destination.startsWith(DOWNLOADS));
  // The first success above, then three more tries before the counter skips.
  expect(downloadTries).toHaveLength(4);
  expect(await readRecord(page, ['saveFailureKind', 'failedSaveCount'])).toEqual({ saveFailureKind: 'permission', failedSaveCount: 3 });
});

test('a folder that cannot be written: the recommended location, kept as the new default', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  await setRecord(page, { currentSettings: { output_folder: SHOP, strip_exif: true } });
  disk.unwritable.set(`${SHOP_TODAY}/Shopify`, 'write_failed');
  disk.locations = [
    { label: 'Saved output folder', path: SHOP, writable: false, recommended: false },
    { label: 'Pictures', path: '/home/ann/Pictures', writable: true, recommended: true },
  ];
  await showDone(page, batch('a', 'b'));
  await page.getByTestId('save-all-button').click();
  const done = toast(page, '2 images saved to Pictures');
  await expect(done).toBeVisible();
  await expect(done).toContainText('Future saves will use this new location until you change it in Settings.');
  expect(disk.listing(`/home/ann/Pictures/${TODAY}`)).toEqual(['a_shopify.webp', 'b_shopify.webp']);
  const saveSettings = await fake.waitForCall('save_settings');
  expect(saveSettings.args.settings).toMatchObject({ output_folder: '/home/ann/Pictures', strip_exif: true });
});

test('copies gone from the working folder: the toast offers to recompress them', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  await setRecord(page, { currentSettings: { output_folder: SHOP } });
  const b = batch('a', 'b');
  disk.failingCopies.set(b.results[0].compressedPath, 'source_missing');
  disk.failingCopies.set(b.results[1].compressedPath, 'integrity_failed');
  await showDone(page, b);
  await page.getByTestId('save-all-button').click();
  const missing = toast(page, '2 compressed copies are missing');
  await expect(missing).toContainText('Recompress the originals to create fresh copies. Any photos already saved are safe.');
  await expect(missing.getByRole('button', { name: 'Recompress' })).toBeVisible();
  expect(await readRecord(page, ['saveFailureKind'])).toEqual({ saveFailureKind: 'source-missing' });
  // No second try for a copy that is gone.
  expect(disk.exports()).toHaveLength(1);
});

test('ten copies or more: the saving overlay, and a stop after the copy being written', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  await setRecord(page, { currentSettings: { output_folder: SHOP } });
  const stems = Array.from({ length: 12 }, (_, i) => `photo-${i + 1}`);
  await showDone(page, batch(...stems));
  const held = disk.holdNextExport();
  await page.getByTestId('save-all-button').click();
  await held.started;
  const overlay = page.getByTestId('saving-progress-overlay');
  await expect(overlay).toContainText('Saving your photos');
  await expect(overlay).toContainText('Saving for Shopify...');
  await expect(overlay).toContainText('Keep Pravolin open until saving finishes.');
  await expect(page.getByTestId('save-all-button')).toHaveText('Saving…');

  await page.getByTestId('cancel-saving-button').click();
  await expect(toast(page, 'Stopping after the current copy')).toBeVisible();
  await expect(overlay).toBeVisible();
  held.release();
  await expect(toast(page, 'Save stopped')).toBeVisible();
  await expect(overlay).toHaveCount(0);
  // What the export wrote stays counted.
  expect((await saved(page)).paths).toHaveLength(12);
  expect(await readRecord(page, ['hasSaveFailed', 'isSaving', 'isSavingBatch'])).toEqual({
    hasSaveFailed: true,
    isSaving: false,
    isSavingBatch: false,
  });
});

test('nine copies save without the overlay', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  await setRecord(page, { currentSettings: { output_folder: SHOP } });
  await showDone(page, batch(...Array.from({ length: 9 }, (_, i) => `p${i}`)));
  const held = disk.holdNextExport();
  await page.getByTestId('save-all-button').click();
  await held.started;
  await expect(page.getByTestId('save-all-button')).toHaveText('Saving…');
  await expect(page.getByTestId('saving-progress-overlay')).toHaveCount(0);
  held.release();
  await expect(toast(page, '9 images saved')).toBeVisible();
});

test('a card saves its own copy; a name already taken is numbered and the card shows it', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  await setRecord(page, { currentSettings: { output_folder: SHOP } });
  const folder = `${SHOP_TODAY}/Shopify`;
  const b = batch('red-shoe', 'white-mug');
  b.results[0] = { ...b.results[0], sourceRelativePath: 'Shoes' };
  disk.add(`${folder}/Shoes/red-shoe_shopify.webp`);
  await showDone(page, b);

  await page.getByTestId('save-image-button').first().click();
  await page.getByTestId('existing-folder-add-btn').click();
  await expect(toast(page, 'Saved as red-shoe_shopify (1).webp')).toBeVisible();
  expect(disk.listing(folder)).toEqual(['Shoes/red-shoe_shopify (1).webp', 'Shoes/red-shoe_shopify.webp']);
  const call = (await fake.waitForCall('save_single_compressed_image')).args;
  expect(call.destinationPath).toBe(`${folder}/Shoes/red-shoe_shopify (1).webp`);
  await expect(page.getByTestId('result-card-name').first()).toHaveText('red-shoe_shopify (1).webp');
  const r = await readRecord(page, ['individualSaveDestination']);
  expect(r.individualSaveDestination).toBe(folder);
  expect((await saved(page)).folders).toEqual([[b.results[0].compressedPath, `${folder}/Shoes`]]);
  await expect(page.getByTestId('save-image-button').first()).toHaveText('Open folder');
});

test('a card without a default folder asks where to save; a cancelled dialog saves nothing', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  await showDone(page, batch('red-shoe', 'white-mug'));
  await page.getByTestId('save-image-button').first().click();
  await expect(toast(page, 'Save cancelled')).toContainText('This image wasn’t saved. Choose Save image again to pick where it goes.');
  await expect(page.getByTestId('save-image-button').first()).toHaveText('Save image');

  fake.queueDialog('/home/ann/Desktop/my mug.webp');
  await page.getByTestId('save-image-button').nth(1).click();
  await expect(page.getByTestId('save-image-button').nth(1)).toHaveText('Open folder');
  const dialog = fake.callsOf('plugin:dialog|save')[1].args;
  expect(dialog).toMatchObject({ defaultPath: 'white-mug_shopify.webp', filters: [{ name: 'Images', extensions: ['webp'] }] });
  // The picked name stays as picked, in the preset folder beside it.
  expect(disk.listing(`/home/ann/Desktop/${TODAY}/Shopify`)).toEqual(['my mug.webp']);
});

test('a card in a protected folder saves to Downloads instead', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  await setRecord(page, { currentSettings: { output_folder: SHOP } });
  disk.refusing.set(SHOP, 'permission_denied');
  await showDone(page, batch('red-shoe', 'white-mug'));
  await page.getByTestId('save-image-button').first().click();
  const done = toast(page, 'Saved to Downloads instead');
  await expect(done).toContainText('The chosen folder could not be used. Your original photo was not changed.');
  expect(disk.listing(`${DOWNLOADS}/${TODAY}`)).toEqual(['red-shoe_shopify.webp']);
  await done.getByRole('button', { name: 'Open Downloads' }).click();
  await expect.poll(() => disk.opened).toEqual([`${DOWNLOADS}/${TODAY}`]);
});

/** Puts the batch's photos (files on disk) into the view, one per result. */
async function withPhotos(page: Page, results: ResultRecord[]): Promise<void> {
  await setBatchPhotos(page, results.map((r) => r.originalPath));
}

/** Answers each photo's compression for another preset: the same photo, a copy of its own. */
function answerOtherPresets(fake: FakeNative): void {
  fake.on('handle_images', (args) => {
    const { filename } = (args.images as { filename: string }[])[0];
    const stem = filename.replace(/\.[^.]*$/, '');
    const format = String((args.options as { format?: string }).format ?? 'jpeg');
    return [result(stem, { compressedPath: `/home/ann/.local/share/com.pravolin.app/images/output/${stem}_compressed_${format}.jpg` })];
  });
}

test('three destinations: one folder per preset, the overlay counting them, and "Already saved" the second time', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  answerOtherPresets(fake);
  await setRecord(page, { currentSettings: { output_folder: SHOP }, selectedDestinations: ['shopify', 'etsy', 'instagram'] });
  const b = batch('red-shoe', 'white-mug', 'poster', 'blue-cap');
  await showDone(page, b);
  await withPhotos(page, b.results);

  // 4 photos x 3 destinations: the overlay names each destination in turn.
  const held = disk.holdNextExport();
  await page.getByTestId('save-all-button').click();
  await held.started;
  const overlay = page.getByTestId('saving-progress-overlay');
  await expect(overlay).toContainText('Destination 1 of 3: Shopify');
  held.release();
  await expect(toast(page, '3 destination folders created')).toContainText('12 photos saved, grouped by destination.');
  await expect(overlay).toHaveCount(0);

  const names = (ext: string) => b.results.map((_r, i) => `${['red-shoe', 'white-mug', 'poster', 'blue-cap'][i]}_shopify.${ext}`).sort();
  expect(disk.listing(`${SHOP_TODAY}/Shopify`)).toEqual(names('webp'));
  // The other presets' copies keep the names given in the active preset.
  expect(disk.listing(`${SHOP_TODAY}/Etsy`)).toEqual(names('jpg'));
  expect(disk.listing(`${SHOP_TODAY}/Instagram`)).toEqual(names('jpg'));
  expect(fake.callsOf('handle_images')).toHaveLength(8);
  const state = await saved(page);
  expect(state.paths).toEqual(b.results.map((r) => r.compressedPath).sort());
  expect(state.remembered).toBe(`${SHOP_TODAY}/Shopify`);

  // Every pair is finished: nothing is compressed or written again.
  await callOp(page, 'batchSave');
  await expect(toast(page, 'Already saved')).toContainText('All destinations already have these photos from an earlier save.');
  expect(fake.callsOf('handle_images')).toHaveLength(8);
  expect(disk.exports()).toHaveLength(3);
});

test('two destinations stopped while the second compresses: nothing counts as saved, and Save goes on where it stopped', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  await setRecord(page, { currentSettings: { output_folder: SHOP }, selectedDestinations: ['shopify', 'etsy'] });
  const b = batch('a', 'b');
  await showDone(page, b);
  await withPhotos(page, b.results);

  const compressing = fake.hold('handle_images');
  await page.getByTestId('save-all-button').click();
  await compressing.called;
  expect(disk.listing(`${SHOP_TODAY}/Shopify`)).toEqual(['a_shopify.webp', 'b_shopify.webp']);
  await callOp(page, 'stopSaving');
  compressing.resolve([result('a', { compressedPath: '/home/ann/.local/share/com.pravolin.app/images/output/a_compressed_jpeg.jpg' })]);
  await expect(toast(page, 'Save stopped')).toBeVisible();
  await saveEnded(page);
  expect((await saved(page)).paths).toEqual([]);
  expect(disk.listing(`${SHOP_TODAY}/Etsy`)).toEqual([]);

  // The same selection again: no question for the folder, Shopify skipped.
  answerOtherPresets(fake);
  await page.getByTestId('save-all-button').click();
  await expect(toast(page, '2 destination folders created')).toContainText('2 photos saved, grouped by destination.');
  await expect(page.getByTestId('existing-folder-backdrop')).toHaveCount(0);
  expect(disk.exports().map((e) => e.destination)).toEqual([`${SHOP_TODAY}/Shopify`, `${SHOP_TODAY}/Etsy`]);
  expect(disk.listing(`${SHOP_TODAY}/Etsy`)).toEqual(['a_shopify.jpg', 'b_shopify.jpg']);
  expect((await saved(page)).paths).toHaveLength(2);
});

test('two destinations, the second failing to compress: the first is saved, and Save writes the second into its own folder only', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  await setRecord(page, { currentSettings: { output_folder: SHOP }, selectedDestinations: ['shopify', 'etsy'] });
  const b = batch('a', 'b');
  await showDone(page, b);
  await withPhotos(page, b.results);

  // Etsy's copies cannot be made, neither at first nor 300 ms later.
  fake.queue('handle_images', new Rejection('out of memory'), new Rejection('out of memory'));
  await page.getByTestId('save-all-button').click();
  await expect(toast(page, '2 images saved, 2 couldn’t be saved')).toContainText('You can try Save again for the remaining files.');
  await saveEnded(page);
  expect(fake.callsOf('handle_images')).toHaveLength(2);
  expect(disk.exports().map((e) => e.destination)).toEqual([`${SHOP_TODAY}/Shopify`]);
  expect(disk.listing(SHOP)).toEqual([`${TODAY}/Shopify/a_shopify.webp`, `${TODAY}/Shopify/b_shopify.webp`]);
  const failedOnce = await saved(page);
  expect(failedOnce.paths).toEqual([]);
  expect(failedOnce.remembered).toBeNull();

  // Save again: Shopify is not written twice, Etsy's copies go into Etsy's
  // own folder, never into the dated folder or the picked folder itself.
  answerOtherPresets(fake);
  await page.getByTestId('save-all-button').click();
  await expect(toast(page, '2 destination folders created')).toContainText('2 photos saved, grouped by destination.');
  await saveEnded(page);
  expect(disk.exports().map((e) => e.destination)).toEqual([`${SHOP_TODAY}/Shopify`, `${SHOP_TODAY}/Etsy`]);
  expect(disk.listing(SHOP)).toEqual([
    `${TODAY}/Etsy/a_shopify.jpg`,
    `${TODAY}/Etsy/b_shopify.jpg`,
    `${TODAY}/Shopify/a_shopify.webp`,
    `${TODAY}/Shopify/b_shopify.webp`,
  ]);
  expect((await saved(page)).paths).toHaveLength(2);
});

test('a saved batch saved again in another folder: a cancelled question keeps the earlier saves, a finished one counts the new folder', async ({ page, fixtures, fake }) => {
  const disk = await open(page, fixtures.url, fake);
  const first = `${SHOP_TODAY}/Shopify`;
  const b = batch('a', 'b');
  disk.add(`${first}/a_shopify.webp`, `${first}/b_shopify.webp`);
  await showDone(page, {
    ...b,
    savedPaths: b.results.map((r) => r.compressedPath),
    savedFolders: b.results.map((r) => [r.compressedPath, first] as [string, string]),
    savedDestinationShown: first,
    savedDestinationRemembered: first,
  });
  const other = '/home/ann/Backup';
  disk.add(`${other}/${TODAY}/Shopify/older.webp`);

  // The other folder already holds images and the user backs out.
  fake.queue('select_vault_folder', other);
  await callOp(page, 'saveToAnotherFolder');
  await page.getByTestId('existing-folder-backdrop').click({ position: { x: 5, y: 5 } });
  await expect(toast(page, 'Save cancelled')).toBeVisible();
  await saveEnded(page);
  await expect.poll(async () => (await saved(page)).paths).toEqual(b.results.map((r) => r.compressedPath).sort());
  expect((await saved(page)).remembered).toBe(first);

  // Saved again with "Add to it": the new folder is the saved one.
  fake.queue('select_vault_folder', other);
  await callOp(page, 'saveToAnotherFolder');
  await page.getByTestId('existing-folder-add-btn').click();
  await expect(toast(page, '2 images saved')).toBeVisible();
  await saveEnded(page);
  const state = await saved(page);
  expect(state.folders.map(([, f]) => f)).toEqual([`${other}/${TODAY}/Shopify`, `${other}/${TODAY}/Shopify`]);
  expect(state.remembered).toBe(`${other}/${TODAY}/Shopify`);
  expect(disk.listing(`${other}/${TODAY}/Shopify`)).toEqual(['a_shopify.webp', 'b_shopify.webp', 'older.webp']);
});

test('opening a saved folder that is gone offers to try again or choose another folder', async ({ page, fixtures, fake }) => {
  await open(page, fixtures.url, fake);
  const gone = `${SHOP_TODAY}/Shopify`;
  const b = batch('a');
  await showDone(page, { ...b, savedPaths: [b.results[0].compressedPath], savedDestinationShown: gone, savedDestinationRemembered: gone });
  await page.getByTestId('save-all-button').click();
  const failed = toast(page, 'Couldn’t open that folder — it may have been moved or deleted.');
  await expect(failed).toContainText('Try opening it again, or save your photos to a different folder.');
  await expect(failed.getByRole('button', { name: 'Try opening again' })).toBeVisible();
  await expect(failed.getByRole('button', { name: 'Choose a different folder' })).toBeVisible();
});

test('start over asks while copies are unsaved; "Go back and save" keeps everything', async ({ page, fixtures, fake }) => {
  await open(page, fixtures.url, fake);
  await showDone(page, batch('a', 'b'));
  await page.getByTestId('start-over-button').click();
  const dialog = page.getByRole('dialog', { name: 'Start over?' });
  await expect(dialog).toContainText("Some compressed images haven't been saved. If you start over, the unsaved images will be removed.");
  await expect(page.getByTestId('go-back-save-btn')).toBeFocused();
  await page.getByTestId('go-back-save-btn').click();
  await expect(dialog).toBeHidden();
  expect((await readRecord(page, ['appState'])).appState).toBe('done');

  await page.getByTestId('start-over-button').click();
  await page.getByTestId('confirm-reset-button').click();
  await expect(page.getByTestId('main-view')).toHaveAttribute('data-app-state', 'idle');
  const r = await readRecord(page, ['results', 'files', 'activePresetId', 'selectedDestinations']);
  expect(r).toEqual({ results: [], files: [], activePresetId: 'shopify', selectedDestinations: ['shopify'] });
});

test('start over after everything was saved clears at once', async ({ page, fixtures, fake }) => {
  await open(page, fixtures.url, fake);
  const b = batch('a', 'b');
  await showDone(page, {
    ...b,
    savedPaths: b.results.map((r) => r.compressedPath),
    savedDestinationShown: `${SHOP_TODAY}/Shopify`,
    savedDestinationRemembered: `${SHOP_TODAY}/Shopify`,
  });
  await page.getByTestId('start-over-button').click();
  await expect(page.getByTestId('main-view')).toHaveAttribute('data-app-state', 'idle');
  await expect(page.getByTestId('reset-modal-backdrop')).toHaveCount(0);
});

test.describe('closing the window', () => {
  test('with unsaved copies it asks; Cancel keeps it, a second request meanwhile does nothing, Discard closes', async ({
    page,
    fixtures,
    fake,
  }) => {
    await open(page, fixtures.url, fake);
    await showDone(page, batch('a', 'b'));
    await setRecord(page, { settingsDrawerOpen: true, helpRequest: { topic: 'DISK_FULL', platform: 'saved' } });
    await fake.requestClose();
    const question = page.getByRole('dialog', { name: 'Unsaved images' });
    await expect(question).toContainText(
      "You have compressed images that haven't been saved yet. Save them before closing, or discard and close.",
    );
    expect(await readRecord(page, ['settingsDrawerOpen', 'helpRequest'])).toEqual({ settingsDrawerOpen: false, helpRequest: null });
    await expect(page.getByTestId('intercept-cancel')).toBeFocused();
    await fake.requestClose();
    expect(fake.destroyed).toBe(false);

    await page.getByTestId('intercept-cancel').click();
    await expect(question).toBeHidden();
    expect(fake.destroyed).toBe(false);

    await fake.requestClose();
    await expect(question).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(question).toBeHidden();

    await fake.requestClose();
    await page.getByTestId('intercept-discard').click();
    await expect.poll(() => fake.destroyed).toBe(true);
    expect(fake.callsOf('export_compressed_images')).toHaveLength(0);
  });

  test('Save writes the copies and closes; a cancelled folder choice keeps the question', async ({ page, fixtures, fake }) => {
    const disk = await open(page, fixtures.url, fake);
    await showDone(page, batch('a', 'b'));
    await fake.requestClose();
    await page.getByTestId('intercept-save').click();
    await expect(toast(page, 'Save cancelled')).toBeVisible();
    await expect(page.getByRole('dialog', { name: 'Unsaved images' })).toBeVisible();
    expect(fake.destroyed).toBe(false);

    fake.queue('select_vault_folder', SHOP);
    await page.getByTestId('intercept-save').click();
    await expect.poll(() => fake.destroyed).toBe(true);
    expect(disk.listing(`${SHOP_TODAY}/Shopify`)).toEqual(['a_shopify.webp', 'b_shopify.webp']);
  });

  test('while compressing or saving it stays open; with everything saved it closes', async ({ page, fixtures, fake }) => {
    const disk = await open(page, fixtures.url, fake);
    await setRecord(page, { appState: 'compressing', isCompressing: true });
    await fake.requestClose();
    await expect(toast(page, 'Compression is still running')).toContainText(
      'Wait for it to finish, then close Pravolin again. Your originals are safe.',
    );
    expect(fake.destroyed).toBe(false);

    await setRecord(page, { currentSettings: { output_folder: SHOP }, isCompressing: false });
    await showDone(page, batch('a', 'b'));
    const held = disk.holdNextExport();
    await page.getByTestId('save-all-button').click();
    await held.started;
    await fake.requestClose();
    await expect(toast(page, 'Your photos are still saving')).toBeVisible();
    expect(fake.destroyed).toBe(false);
    held.release();
    await expect(toast(page, '2 images saved')).toBeVisible();

    await fake.requestClose();
    await expect.poll(() => fake.destroyed).toBe(true);
  });

  test('an idle view still holding unsaved copies (after choosing Custom) asks too', async ({ page, fixtures, fake }) => {
    await open(page, fixtures.url, fake);
    await showDone(page, batch('a', 'b'));
    await setRecord(page, { appState: 'idle' });
    await fake.requestClose();
    await expect(page.getByRole('dialog', { name: 'Unsaved images' })).toBeVisible();
    expect(fake.destroyed).toBe(false);
  });
});
