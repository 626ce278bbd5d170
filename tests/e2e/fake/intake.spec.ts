// Adding photos: the pickers, a picked folder, the shell hand-over, drops on
// the window and on the zones, the "Check your images" review with Continue
// and Cancel, and the intake's toasts.

import type { Page } from '@playwright/test';
import { Rejection } from '../support/fake-native';
import { expect, test } from '../support/fixtures';
import { openFixtures, readRecord, setRecord } from '../support/fixture-page';
import { addCalls, answerPaths, dropOn, folderScan, spyOnAddPhotos, verdict } from '../support/intake';

const toastTitle = (page: Page, title: string) => page.locator('[data-sonner-toast] [data-title]', { hasText: title });
const review = (page: Page) => page.getByTestId('preflight-review');
const SMALL = 'This photo is below the recommended minimum of 1000 x 1000. It will not be enlarged.';

async function openGroup(page: Page, id: string): Promise<string[]> {
  const group = page.getByTestId(`preflight-group-${id}`);
  await group.getByRole('button').click();
  return group.locator('li').allTextContents();
}

test('picked photos: the core inspects each path, the review groups what it found, Continue hands the batch on', async ({ page, fixtures, fake }) => {
  const dir = '/home/ann/Pictures';
  answerPaths(fake, [verdict(`${dir}/mug.jpg`), verdict(`${dir}/cup.png`, 'ready', 'png'), verdict(`${dir}/anim.gif`, 'unsupported'), verdict(`${dir}/torn.jpg`, 'corrupt')]);
  fake.answer('preflight_images', [{ path: `${dir}/cup.png`, fileName: 'cup.png', issues: [{ severity: 'warning', message: SMALL }] }]);
  fake.queueDialog([`${dir}/mug.jpg`, `${dir}/cup.png`, `${dir}/anim.gif`, `${dir}/torn.jpg`]);
  await openFixtures(page, fixtures.url);
  await spyOnAddPhotos(page);

  await page.getByTestId('drop-zone-main').getByRole('button', { name: 'Choose files' }).click();
  await expect(review(page)).toBeVisible();
  const [dialog] = fake.callsOf('plugin:dialog|open');
  expect(dialog.args).toEqual({
    multiple: true,
    filters: [{ name: 'Images', extensions: ['jpg', 'jpeg', 'jfif', 'jpe', 'png', 'webp', 'bmp', 'tiff', 'tif'] }],
  });
  expect(fake.callsOf('inspect_image_file').map((c) => c.args.path)).toEqual([`${dir}/mug.jpg`, `${dir}/cup.png`, `${dir}/anim.gif`, `${dir}/torn.jpg`]);
  const [preflight] = fake.callsOf('preflight_images');
  expect(preflight.args).toEqual({
    paths: [`${dir}/mug.jpg`, `${dir}/cup.png`],
    options: { quality: 82, maxWidth: 2048, maxHeight: 2048, format: 'webp', cropToFill: false, sizingMode: 'fit' },
    presetId: 'shopify',
  });

  await expect(page.getByRole('dialog', { name: 'Check your images' })).toBeVisible();
  await expect(page.getByTestId('preflight-review-counts')).toHaveText('4 items checked· 1 ready');
  await expect(review(page).locator('.preflight-group-label')).toHaveText([
    'Below recommended size: it will not be enlarged',
    'Unsupported format: choose a supported photo format',
    "Can't read photo: choose another copy",
  ]);
  await expect(review(page).locator('.preflight-group-count')).toHaveText(['1', '1', '1']);
  expect(await openGroup(page, 'unsupported-format')).toEqual(['anim.gif']);
  await expect(page.getByTestId('preflight-group-unsupported-format').getByRole('button')).toHaveAttribute('aria-expanded', 'true');
  expect(await readRecord(page, ['photoPickerOpen'])).toEqual({ photoPickerOpen: false });

  // Modal: Tab and Shift+Tab never leave the review, and the preset picker
  // behind it is disabled.
  const focusInside = () => review(page).evaluate((card) => card.contains(document.activeElement));
  expect(await focusInside()).toBe(true);
  for (const key of ['Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    expect(await focusInside(), key).toBe(true);
  }
  await expect(page.getByTestId('preset-shopify')).toBeDisabled();

  await page.getByTestId('preflight-review-continue').click();
  await expect(review(page)).toHaveCount(0);
  const calls = await addCalls(page);
  expect(calls).toHaveLength(2);
  expect(calls[0].files).toEqual([
    { name: 'mug.jpg', size: 0, type: 'image/jpeg', path: `${dir}/mug.jpg`, inspectionReady: true, sourceRelativePath: '' },
    { name: 'cup.png', size: 0, type: 'image/png', path: `${dir}/cup.png`, inspectionReady: true, sourceRelativePath: '' },
  ]);
  expect(calls[0].args).toEqual([1, 1, ['anim.gif', 'torn.jpg'], [], false, false, ['anim.gif'], ['torn.jpg'], 0]);
  // Continue: the same photos and tallies, review and readability check skipped.
  expect(calls[1].files).toEqual(calls[0].files);
  expect(calls[1].args).toEqual([1, 1, ['anim.gif', 'torn.jpg'], [], true, true, ['anim.gif'], ['torn.jpg'], 0]);
});

test('a picked folder: the checking overlay while it is read, subfolders, and Cancel adds nothing', async ({ page, fixtures, fake }) => {
  const root = '/home/ann/Shop';
  const held = fake.hold('scan_image_folder');
  fake.answer('preflight_images', []);
  fake.queueDialog(root);
  await openFixtures(page, fixtures.url);
  await spyOnAddPhotos(page);
  const before = await readRecord(page, ['skippedFileNames', 'batchWrongFileCount', 'files', 'appState']);

  await page.getByTestId('drop-zone-main').getByRole('button', { name: 'folders' }).click();
  const call = await held.called;
  expect(call.args).toEqual({ path: root });
  expect(fake.callsOf('plugin:dialog|open')[0].args).toEqual({ directory: true });
  // The overlay shows at once while the folder is read.
  await expect(page.getByTestId('checking-overlay')).toBeVisible();
  await expect(page.getByTestId('checking-overlay')).toContainText('Checking your images...');
  held.resolve(
    folderScan([
      verdict(`${root}/a.jpg`, 'ready', 'jpeg', true),
      verdict(`${root}/Mugs/red/b.webp`, 'ready', 'webp', true),
      verdict(`${root}/Mugs/anim.gif`, 'unsupported'),
    ]),
  );
  await expect(review(page)).toBeVisible();
  await expect(page.getByTestId('checking-overlay')).toHaveCount(0);
  await expect(page.getByTestId('preflight-review-counts')).toHaveText('3 items checked· 2 ready');
  await expect(page.getByTestId('preflight-groups')).not.toContainText('No image issues');
  const [first] = await addCalls(page);
  expect(first.files.map((f) => [f.name, f.sourceRelativePath, f.inspectionReady])).toEqual([
    ['a.jpg', '', false],
    ['b.webp', 'Mugs/red', false],
  ]);

  await page.getByTestId('preflight-review-cancel').click();
  await expect(review(page)).toHaveCount(0);
  expect(await addCalls(page)).toHaveLength(1);
  expect(await readRecord(page, ['skippedFileNames', 'batchWrongFileCount', 'files', 'appState'])).toEqual(before);
});

test('cancelling the check while a folder is read drops its answer without a toast', async ({ page, fixtures, fake }) => {
  const held = fake.hold('scan_image_folder');
  fake.queueDialog('/home/ann/Big');
  await openFixtures(page, fixtures.url);
  await spyOnAddPhotos(page);
  await page.getByTestId('drop-zone-main').getByRole('button', { name: 'folders' }).click();
  await held.called;
  await page.getByTestId('checking-overlay-cancel').click();
  await expect(page.getByTestId('checking-overlay')).toHaveCount(0);
  held.resolve(folderScan([], { truncated: true }));
  await page.waitForTimeout(200);
  expect(await addCalls(page)).toEqual([]);
  await expect(page.locator('[data-sonner-toast]')).toHaveCount(0);
  expect(await readRecord(page, ['isReadingFolder', 'reviewCancelled'])).toEqual({ isReadingFolder: false, reviewCancelled: true });
});

test('a folder of copies saved before: no photo and two toasts', async ({ page, fixtures, fake }) => {
  fake.answer('scan_image_folder', folderScan([], { skippedPriorExports: 3 }));
  fake.queueDialog('/home/ann/Exports');
  await openFixtures(page, fixtures.url);
  await spyOnAddPhotos(page);
  await page.getByTestId('drop-zone-main').getByRole('button', { name: 'folders' }).click();
  await expect(toastTitle(page, 'No photos found in that folder')).toBeVisible();
  await expect(toastTitle(page, 'Only previously saved copies were found')).toBeVisible();
  expect(await addCalls(page)).toEqual([]);
  expect(await readRecord(page, ['skippedPriorExports', 'isReadingFolder'])).toEqual({ skippedPriorExports: 3, isReadingFolder: false });
});

test('refused picks only: the skipped toast and the tallies; a failing picker offers to open it again', async ({ page, fixtures, fake }) => {
  answerPaths(fake, [verdict('/p/a.gif', 'unsupported'), verdict('/p/b.gif', 'unsupported')]);
  fake.queueDialog(['/p/a.gif', '/p/b.gif']);
  await openFixtures(page, fixtures.url);
  await spyOnAddPhotos(page);
  await page.getByTestId('drop-zone-main').click();
  await expect(toastTitle(page, '2 files were skipped')).toBeVisible();
  await expect(page.locator('[data-sonner-toast]')).toContainText('None of those files could be opened. Choose other photos to try again.');
  await expect(page.locator('[data-sonner-toast]').getByRole('button', { name: 'See supported formats' })).toBeVisible();
  expect(await readRecord(page, ['batchWrongFileCount', 'wrongFileNames', 'skippedFileNames'])).toEqual({
    batchWrongFileCount: 2,
    wrongFileNames: ['a.gif', 'b.gif'],
    skippedFileNames: ['a.gif', 'b.gif'],
  });
  expect(await addCalls(page)).toEqual([]);

  fake.queue('plugin:dialog|open', new Rejection('the portal is not running'));
  await page.getByTestId('drop-zone-main').click();
  await expect(toastTitle(page, "Couldn't open your photo picker — try again")).toBeVisible();
  fake.queueDialog(null);
  await page.getByRole('button', { name: 'Open photo picker again' }).click();
  await fake.waitForCall('plugin:dialog|open', 3);
});

test('without presets the pickers say so and offer to load them again', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  // Once the list is in, take the active preset away again.
  await expect(page.getByTestId('preset-shopify')).toHaveAttribute('aria-pressed', 'true');
  await setRecord(page, { activePreset: null });
  await page.getByTestId('drop-zone-main').getByRole('button', { name: 'folders' }).click();
  await expect(toastTitle(page, 'Platform settings are not ready yet')).toBeVisible();
  await expect(page.locator('[data-sonner-toast]')).toContainText('Load the platform settings again before choosing a folder.');
  await page.getByRole('button', { name: 'Load settings again' }).click();
  await fake.waitForCall('get_presets', 2);
  expect(fake.callsOf('plugin:dialog|open')).toEqual([]);
});

test('the shell hand-over: start-up paths and their announcement are taken once; a folder is scanned', async ({ page, app, fake }) => {
  answerPaths(fake, [verdict('/home/ann/a.jpg')], ['/home/ann/Shop']);
  fake.answer('scan_image_folder', folderScan([verdict('/home/ann/Shop/b.jpg', 'ready', 'jpeg', true)]));
  fake.answer('preflight_images', []);
  const pending = fake.hold('take_pending_open_paths');
  await page.goto(app.url);
  await pending.called;
  expect(fake.listens('file-association-open')).toBe(true);
  await fake.emit('file-association-open', ['/home/ann/a.jpg']);
  await expect(review(page)).toBeVisible();
  await page.getByTestId('preflight-review-cancel').click();
  await expect(review(page)).toHaveCount(0);
  pending.resolve(['/home/ann/a.jpg', '/home/ann/Shop']);
  await expect(review(page)).toBeVisible();
  await expect(page.getByTestId('preflight-review-counts')).toHaveText('1 items checked· 1 ready');
  await page.getByTestId('preflight-review-cancel').click();
  expect(fake.callsOf('inspect_image_file').map((c) => c.args.path)).toEqual(['/home/ann/a.jpg']);
  expect(fake.callsOf('scan_image_folder').map((c) => c.args.path)).toEqual(['/home/ann/Shop']);
  expect(fake.callsOf('preflight_images').map((c) => c.args.paths)).toEqual([['/home/ann/a.jpg'], ['/home/ann/Shop/b.jpg']]);
});

test('a folder the status query cannot see is inspected as a file and counts as one unreadable file', async ({ page, app, fake }) => {
  fake.answer('inspect_image_file', { ...verdict('/home/ann/Shop', 'unreadable'), category: 'not_file', reason: 'This item is not a photo file.' });
  fake.answer('take_pending_open_paths', ['/home/ann/Shop']);
  await page.goto(app.url);
  await expect(toastTitle(page, 'One file was skipped')).toBeVisible();
  await expect(page.locator('[data-sonner-toast]').getByRole('button', { name: 'Choose other photos' })).toBeVisible();
  expect(fake.callsOf('inspect_image_file')).toHaveLength(1);
});

test('photos dropped on the window: accepted by type or extension, refused names recorded, the review built from their bytes', async ({ page, fixtures, fake }) => {
  fake.on('preflight_image_data', (args) => {
    const [image] = args.images as { data: string; filename: string; sourceKey: string }[];
    return image.filename === 'jpg' ? [{ path: image.sourceKey, fileName: image.filename, issues: [{ severity: 'cannot_process', message: 'This photo could not be opened.' }] }] : [];
  });
  await openFixtures(page, fixtures.url);
  await spyOnAddPhotos(page);
  await dropOn(page, null, [
    { name: 'a.jpg', type: 'image/jpeg', text: 'AAA' },
    { name: 'jpg' },
    { name: 'notes.pdf', type: 'application/pdf' },
  ]);
  await expect(review(page)).toBeVisible();
  const [call] = await addCalls(page);
  expect(call.files.map((f) => [f.name, f.size, f.path])).toEqual([
    ['a.jpg', 3, undefined],
    ['jpg', 1, undefined],
  ]);
  expect(call.args).toEqual([1, 0, ['notes.pdf'], [], false, false, ['notes.pdf'], [], 0]);
  const sent = fake.callsOf('preflight_image_data').map((c) => c.args.images);
  expect(sent).toEqual([
    [{ data: 'data:image/jpeg;base64,QUFB', filename: 'a.jpg', sourceKey: 'browser-file-0' }],
    [{ data: 'data:application/octet-stream;base64,eA==', filename: 'jpg', sourceKey: 'browser-file-1' }],
  ]);
  await expect(page.getByTestId('preflight-review-counts')).toHaveText('3 items checked· 1 ready');
  expect(await openGroup(page, 'unreadable')).toEqual(['jpg']);
  expect(await openGroup(page, 'unsupported-format')).toEqual(['notes.pdf']);
  // Only its two buttons close the review: Escape keeps the photos waiting.
  await page.keyboard.press('Escape');
  await expect(review(page)).toBeVisible();
  await page.getByTestId('preflight-review-cancel').click();
  await expect(review(page)).toHaveCount(0);
  expect(await addCalls(page)).toHaveLength(1);
});

test('an in-memory photo over the run’s size limit is flagged unread; one at the limit is checked; Continue hands both on', async ({ page, fixtures, fake }) => {
  fake.answer('preflight_image_data', []);
  await openFixtures(page, fixtures.url);
  await spyOnAddPhotos(page);
  await page.waitForFunction(
    () => (window as unknown as { prvFixture?: { store: { current: { activePreset: unknown } } } }).prvFixture?.store.current.activePreset,
  );
  await page.evaluate(() => {
    // The byte counts stand for the real sizes: the photos themselves are tiny.
    const sized = (name: string, size: number) => {
      const file = new File(['AAA'], name, { type: 'image/jpeg' });
      Object.defineProperty(file, 'size', { value: size });
      return file;
    };
    const w = window as unknown as { prvFixture: { ops: { addPhotos(...args: unknown[]): Promise<void> } } };
    void w.prvFixture.ops.addPhotos([sized('at-limit.jpg', 104_857_600), sized('huge.jpg', 104_857_601)]);
  });
  await expect(review(page)).toBeVisible();
  expect(fake.callsOf('preflight_image_data').map((c) => (c.args.images as { filename: string }[])[0].filename)).toEqual(['at-limit.jpg']);
  await expect(page.getByTestId('preflight-review-counts')).toHaveText('2 items checked· 1 ready');
  expect(await openGroup(page, 'too-large')).toEqual(['huge.jpg']);
  await page.getByTestId('preflight-review-continue').click();
  await expect(review(page)).toHaveCount(0);
  const calls = await addCalls(page);
  // The second call is Continue's, with the review skipped.
  expect(calls.map((c) => [c.files.map((f) => [f.name, f.size]), c.args[4] === true])).toEqual([
    [[['at-limit.jpg', 104_857_600], ['huge.jpg', 104_857_601]], false],
    [[['at-limit.jpg', 104_857_600], ['huge.jpg', 104_857_601]], true],
  ]);
});

test('a dropped folder is walked in the page: subfolders, refused files and read failures under their kind', async ({ page, fixtures, fake }) => {
  fake.answer('preflight_image_data', []);
  await openFixtures(page, fixtures.url);
  await spyOnAddPhotos(page);
  await dropOn(page, null, [], {
    Shop: { 'a.jpg': 'x', red: { 'b.png': 'y', 'notes.pdf': 'z', 'gone.jpg': null } },
  });
  await expect(review(page)).toBeVisible();
  const [call] = await addCalls(page);
  expect(call.files.map((f) => [f.name, f.sourceRelativePath])).toEqual([
    ['a.jpg', ''],
    ['b.png', 'red'],
  ]);
  expect(call.args).toEqual([1, 1, ['notes.pdf', 'gone.jpg'], [], false, false, ['notes.pdf'], ['gone.jpg'], 0]);
  expect(fake.callsOf('preflight_image_data').map((c) => (c.args.images as { filename: string }[])[0].filename)).toEqual(['a.jpg', 'red/b.png']);
});

test('a drop with nothing usable: the skipped toast and the tallies, never the add step', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  await spyOnAddPhotos(page);
  await dropOn(page, null, [], { Docs: { 'a.pdf': 'x', 'b.txt': 'y' } });
  await expect(toastTitle(page, '2 files were skipped')).toBeVisible();
  await expect(page.locator('[data-sonner-toast]')).toContainText('Those files are not supported photos. Choose other photos to continue.');
  expect(await readRecord(page, ['batchWrongFileCount', 'wrongFileNames'])).toEqual({ batchWrongFileCount: 2, wrongFileNames: ['a.pdf', 'b.txt'] });
  expect(await addCalls(page)).toEqual([]);
});

test('a drop on the zone refused by type: the tallies, the toast with its link, and the badges pulse', async ({ page, fixtures, fake }) => {
  await page.clock.install({ time: 0 });
  await openFixtures(page, fixtures.url);
  await spyOnAddPhotos(page);
  await dropOn(page, '[data-testid="drop-zone-main"]', [{ name: 'IMG_1.HEIC', type: 'image/heic' }]);
  await expect(toastTitle(page, "This file type isn't supported yet.")).toBeVisible();
  const link = page.locator('[data-sonner-toast]').getByRole('button', { name: 'see how to fix it →' });
  await expect(page.locator('[data-sonner-toast] [data-description]')).toHaveText('For iPhone HEIC photos or other tricky formats, see how to fix it →');
  expect(await readRecord(page, ['wrongFileNames', 'batchWrongFileCount', 'badgePulseCount'])).toEqual({
    wrongFileNames: ['IMG_1.HEIC'],
    batchWrongFileCount: 1,
    badgePulseCount: 1,
  });
  const badges = page.getByTestId('drop-zone-main').locator('.format-badge');
  await expect(badges).toHaveText(['JPEG', 'PNG', 'WebP', 'BMP', 'TIFF']);
  expect(await badges.nth(2).evaluate((el) => getComputedStyle(el).animationDelay)).toBe('0.2s, 1.1s, 2s');
  expect(await addCalls(page)).toEqual([]);
  await link.click();
  await fake.waitForCall('plugin:opener|open_url');
  expect(fake.callsOf('plugin:opener|open_url')[0].args).toEqual({ url: 'https://pravolin.com/compatibility' });
  // The pulse stops 3.5 s after the refusal.
  await page.clock.runFor(3500);
  expect(await readRecord(page, ['badgePulseCount'])).toEqual({ badgePulseCount: 0 });
  await expect(badges.first()).not.toHaveAttribute('data-pulsing');
});

test('a drop on the zone with photos and refused files: the photos go on, the refusal is named once', async ({ page, fixtures, fake }) => {
  fake.answer('preflight_image_data', []);
  await openFixtures(page, fixtures.url);
  await spyOnAddPhotos(page);
  await dropOn(page, '[data-testid="drop-zone-main"]', [
    { name: 'a.jpg', type: 'image/jpeg' },
    { name: 'clip.mov', type: 'video/quicktime' },
  ]);
  await expect(review(page)).toBeVisible();
  const [call] = await addCalls(page);
  expect(call.files.map((f) => f.name)).toEqual(['a.jpg']);
  expect(call.args).toEqual([1, 0, ['clip.mov'], [], false, false, ['clip.mov'], [], 0]);
  expect(await readRecord(page, ['badgePulseCount'])).toEqual({ badgePulseCount: 1 });
});

test('drops are ignored while compressing and under a modal layer', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  await spyOnAddPhotos(page);
  await setRecord(page, { appState: 'compressing', isCompressing: true });
  await dropOn(page, null, [{ name: 'a.jpg', type: 'image/jpeg' }]);
  await setRecord(page, { appState: 'idle', isCompressing: false, settingsDrawerOpen: true });
  await dropOn(page, null, [{ name: 'a.jpg', type: 'image/jpeg' }]);
  await page.waitForTimeout(100);
  expect(await addCalls(page)).toEqual([]);
  await expect(page.locator('[data-sonner-toast]')).toHaveCount(0);
});

test('a focused zone opens its own file chooser on Enter or Space: the chosen photos go on, the refused one is named and pulses the badges', async ({ page, fixtures, fake }) => {
  fake.answer('preflight_image_data', []);
  await openFixtures(page, fixtures.url);
  await spyOnAddPhotos(page);
  const zone = page.getByTestId('drop-zone-main');
  // The zone takes nothing until the preset list has loaded.
  await expect(zone).not.toHaveAttribute('aria-disabled');
  const input = zone.locator('input[type="file"]');
  await input.evaluate((el) => {
    const w = window as unknown as { chooserOpened: number };
    w.chooserOpened = 0;
    el.addEventListener('click', () => (w.chooserOpened += 1), true);
  });
  const opened = () => page.evaluate(() => (window as unknown as { chooserOpened: number }).chooserOpened);
  await zone.focus();
  await page.keyboard.press('Enter');
  await page.keyboard.press(' ');
  expect(await opened()).toBe(2);
  await expect(input).toHaveAttribute('accept', /image\/jpeg,.*\.jpg/);

  // What the chooser gives takes the zone's drop handling, without a walk.
  await input.setInputFiles([
    { name: 'a.jpg', mimeType: 'image/jpeg', buffer: Buffer.from('AAA') },
    { name: 'IMG_2.HEIC', mimeType: 'image/heic', buffer: Buffer.from('BBB') },
  ]);
  await expect(review(page)).toBeVisible();
  const [call] = await addCalls(page);
  expect(call.files.map((f) => [f.name, f.size])).toEqual([['a.jpg', 3]]);
  expect(call.args).toEqual([1, 0, ['IMG_2.HEIC'], [], false, false, ['IMG_2.HEIC'], [], 0]);
  expect(await readRecord(page, ['badgePulseCount'])).toEqual({ badgePulseCount: 1 });
});

test('a second refused drop restarts the pulse; the pulse stops 3.5 s after the first refusal', async ({ page, fixtures, fake }) => {
  await page.clock.install({ time: 0 });
  await openFixtures(page, fixtures.url);
  await expect(page.getByTestId('drop-zone-main')).not.toHaveAttribute('aria-disabled');
  const badges = page.getByTestId('drop-zone-main').locator('.format-badge');
  await dropOn(page, '[data-testid="drop-zone-main"]', [{ name: 'a.gif', type: 'image/gif' }]);
  await expect(badges.first()).toHaveAttribute('data-pulsing', 'true');
  const first = await badges.first().elementHandle();
  await page.clock.runFor(2000);
  await dropOn(page, '[data-testid="drop-zone-main"]', [{ name: 'b.gif', type: 'image/gif' }]);
  expect(await readRecord(page, ['badgePulseCount'])).toEqual({ badgePulseCount: 2 });
  // The badges are new elements, so their animation starts from the first badge again.
  expect(await first?.evaluate((el) => el.isConnected)).toBe(false);
  await page.clock.runFor(1500);
  expect(await readRecord(page, ['badgePulseCount'])).toEqual({ badgePulseCount: 0 });
  await expect(badges.first()).not.toHaveAttribute('data-pulsing');
});

test('a drop on the zone while the presets load reaches the window, and the add step says the settings are not ready', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  await spyOnAddPhotos(page);
  await setRecord(page, { presetsLoading: true, activePreset: null });
  await expect(page.getByTestId('drop-zone-main')).toHaveAttribute('aria-disabled', 'true');
  await dropOn(page, '[data-testid="drop-zone-main"]', [{ name: 'a.jpg', type: 'image/jpeg' }]);
  await expect(toastTitle(page, 'Platform settings are not ready yet')).toBeVisible();
  const calls = await addCalls(page);
  expect(calls.map((c) => c.files.map((f) => f.name))).toEqual([['a.jpg']]);
  expect(await readRecord(page, ['files', 'pendingReview'])).toEqual({ files: [], pendingReview: null });
});
