// The compression run against the fake native side: photos added through the
// view's addPhotos (as intake does), the core's answers and events scripted.

import type { Page } from '@playwright/test';
import { Rejection } from '../support/fake-native';
import { expect, test } from '../support/fixtures';
import { openFixtures, readRecord } from '../support/fixture-page';
import { addPhotosOnDisk, answerRuns, photoOf, resultFor } from '../support/run';

const FIVE = ['a', 'b', 'c', 'd', 'e'].map((n) => `/home/ann/Shop/${n}.jpg`);

const appState = (page: Page) => page.getByTestId('main-view');
const panel = (page: Page) => page.getByTestId('compression-progress');

async function resultPaths(page: Page): Promise<string[]> {
  const { results } = await readRecord(page, ['results']);
  return (results as { originalPath: string }[]).map((r) => r.originalPath);
}

test('five photos run one call each, with live progress and savings, to "done"', async ({ page, fixtures, fake }) => {
  answerRuns(fake, (name) => (name === 'b.jpg' ? { reductionPercent: 72.96 } : {}));
  const held = fake.hold('handle_images');
  await openFixtures(page, fixtures.url);
  await addPhotosOnDisk(page, FIVE);

  const call = await held.called;
  expect(photoOf(call.args)).toBe('a.jpg');
  expect((call.args.options as { emitMachineMode: boolean }).emitMachineMode).toBe(true);
  await expect(appState(page)).toHaveAttribute('data-app-state', 'compressing');
  await expect(panel(page).getByRole('dialog', { name: 'Processing your photos' })).toBeVisible();
  await expect(page.getByTestId('compression-counter')).toHaveText('0 of 5 photos done');
  await expect(page.getByTestId('progress-cancel-button')).toBeFocused();

  await page.getByTestId('progress-details-toggle').click();
  await expect(page.getByTestId('progress-details-toggle')).toHaveText('Hide savings');
  // Nothing has started: three placeholder rows, each with a bar of 40 % and one of 20 % of the row.
  const placeholders = page.locator('.progress-details-placeholder');
  await expect(placeholders).toHaveCount(3);
  const [name, value] = await placeholders.first().evaluate((row) => [...row.children].map((bar) => bar.getBoundingClientRect().width));
  expect(value / name).toBeCloseTo(0.5, 2);
  await fake.emit('compression_progress', { current: 0, started: 1, total: 1 });
  await expect(page.getByTestId('progress-details-row')).toHaveCount(1);
  await expect(page.getByTestId('progress-details-row').first()).toHaveAttribute('data-status', 'active');
  await expect(page.getByTestId('progress-details-savings').first()).toHaveText('Compressing...');
  held.resolve([resultFor('a.jpg', 100)]);

  await expect(appState(page)).toHaveAttribute('data-app-state', 'done');
  expect(await resultPaths(page)).toEqual(FIVE.map((p) => `/work/input/${p.slice(p.lastIndexOf('/') + 1)}`));
  const calls = fake.callsOf('handle_images');
  expect(calls.map((c) => photoOf(c.args))).toEqual(['a.jpg', 'b.jpg', 'c.jpg', 'd.jpg', 'e.jpg']);
  expect(calls.map((c) => (c.args.options as { emitMachineMode: boolean }).emitMachineMode)).toEqual([true, false, false, false, false]);
  expect(calls.every((c) => (c.args.images as { data: string; path: string }[])[0].data === '')).toBe(true);
  const record = await readRecord(page, ['isCompressing', 'completedKeys', 'confettiFired', 'renameMap']);
  expect(record.isCompressing).toBe(false);
  await expect(appState(page)).toHaveAttribute('data-confetti-fired', 'true');
  await expect(panel(page)).toHaveCount(0);
});

test('the savings list counts up what finishes while it is open, not what finished while closed; a failure is shown as failed', async ({ page, fixtures, fake }) => {
  answerRuns(fake);
  const first = fake.hold('handle_images');
  const second = fake.hold('handle_images');
  fake.queue('handle_images', [resultFor('c.jpg', 3, { error: 'This photo could not be opened.', reductionPercent: 0 })]);
  const third = fake.hold('handle_images');
  await openFixtures(page, fixtures.url);
  await addPhotosOnDisk(page, FIVE.slice(0, 4));
  await first.called;
  await page.getByTestId('progress-details-toggle').click();
  first.resolve([resultFor('a.jpg', 1)]);
  const savings = page.getByTestId('progress-details-savings');
  await expect(savings.first()).toHaveText('60% smaller');

  await second.called;
  await page.getByTestId('progress-details-toggle').click();
  await expect(page.getByTestId('progress-details-list')).toHaveCount(0);
  second.resolve([resultFor('b.jpg', 2, { reductionPercent: 72.96 })]);
  await third.called;
  await page.getByTestId('progress-details-toggle').click();
  expect(await savings.nth(1).textContent()).toBe('73% smaller');
  await expect(page.getByTestId('progress-details-row').nth(2)).toHaveAttribute('data-status', 'failed');
  await expect(savings.nth(2)).toHaveText('Failed');
  third.resolve([resultFor('d.jpg', 4)]);
  await expect(appState(page)).toHaveAttribute('data-app-state', 'done');
});

test('a refusal of photo 3 stops the run; "Try again" runs the photos that have no result', async ({ page, fixtures, fake }) => {
  answerRuns(fake);
  fake.queue('handle_images', [resultFor('a.jpg', 1)], [resultFor('b.jpg', 2)], new Rejection('WebP compression failed: encoder ran out of memory'));
  // "Try again" adds the photos again, review included.
  fake.answer('preflight_images', []);
  await openFixtures(page, fixtures.url);
  await addPhotosOnDisk(page, FIVE);

  const toast = page.locator('[data-sonner-toast]').filter({ hasText: "Some photos couldn't be processed" });
  await expect(toast).toBeVisible();
  await expect(toast).toContainText('Your original photos are safe. Try again, or start fresh.');
  await expect(appState(page)).toHaveAttribute('data-app-state', 'done');
  expect(fake.callsOf('handle_images').map((c) => photoOf(c.args))).toEqual(['a.jpg', 'b.jpg', 'c.jpg']);
  expect(await resultPaths(page)).toEqual(['/work/input/a.jpg', '/work/input/b.jpg']);

  await toast.getByRole('button', { name: 'Try again' }).click();
  await page.getByTestId('preflight-review').getByRole('button', { name: 'Continue' }).click();
  await expect.poll(() => resultPaths(page)).toEqual(['a', 'b', 'c', 'd', 'e'].map((n) => `/work/input/${n}.jpg`));
  expect(fake.callsOf('handle_images').map((c) => photoOf(c.args))).toEqual(['a.jpg', 'b.jpg', 'c.jpg', 'c.jpg', 'd.jpg', 'e.jpg']);
  const { files } = await readRecord(page, ['files']);
  expect(files).toHaveLength(5);
});

test('a damaged photo rejected by the core offers another photo and how to fix it', async ({ page, fixtures, fake }) => {
  fake.reject('handle_images', 'Invalid base64 image format');
  await openFixtures(page, fixtures.url);
  await addPhotosOnDisk(page, FIVE.slice(0, 2));
  const toast = page.locator('[data-sonner-toast]').filter({ hasText: "This photo couldn't be opened" });
  await expect(toast).toBeVisible();
  await expect(appState(page)).toHaveAttribute('data-app-state', 'idle');
  const record = await readRecord(page, ['batchCorruptCount', 'skippedFileNames']);
  expect(record).toEqual({ batchCorruptCount: 1, skippedFileNames: ['a.jpg'] });
  await toast.getByRole('button', { name: 'How to fix' }).click();
  await expect(page.getByRole('dialog', { name: "I couldn't process this photo" })).toBeVisible();
});

test('a cancel mid-run returns to idle, and a new run right after it takes none of the cancelled run\u2019s photos', async ({ page, fixtures, fake }) => {
  const first = fake.hold('handle_images');
  await openFixtures(page, fixtures.url);
  await addPhotosOnDisk(page, FIVE.slice(0, 2));
  await first.called;
  await fake.emit('image_done', resultFor('a.jpg', 7));

  await page.getByTestId('progress-cancel-button').click();
  await expect(page.getByTestId('progress-cancel-button')).toHaveCount(0);
  await expect(appState(page)).toHaveAttribute('data-app-state', 'idle');
  await expect(page.locator('[data-sonner-toast]').filter({ hasText: 'Cancelling — your originals are safe' })).toBeVisible();
  expect(fake.callsOf('cancel_compression')).toHaveLength(1);

  // The new run's call waits in the core behind the cancelled one.
  const second = fake.hold('handle_images');
  await addPhotosOnDisk(page, ['/home/ann/Shop/x.jpg']);
  await second.called;
  await expect(appState(page)).toHaveAttribute('data-app-state', 'compressing');
  // The cancelled call's late event and answer.
  const working = async () =>
    ((await readRecord(page, ['workingResults'])).workingResults as { originalPath: string }[]).map((r) => r.originalPath);
  await fake.emit('image_done', resultFor('b.jpg', 7));
  expect(await working()).toEqual([]);
  first.resolve([resultFor('a.jpg', 7)]);
  // Once the cancelled call has answered, the new call's event counts (sent
  // again until the answer has reached the page; the same event merges once).
  await expect
    .poll(async () => {
      await fake.emit('image_done', resultFor('x.jpg', 8));
      return working();
    })
    .toEqual(['/work/input/x.jpg']);
  await fake.emit('image_done', resultFor('b.jpg', 7));
  expect(await working()).toEqual(['/work/input/x.jpg']);
  second.resolve([resultFor('x.jpg', 8)]);
  await expect(appState(page)).toHaveAttribute('data-app-state', 'done');
  expect(await resultPaths(page)).toEqual(['/work/input/x.jpg']);
  expect(fake.callsOf('handle_images').map((c) => photoOf(c.args))).toEqual(['a.jpg', 'x.jpg']);
});

test('Escape cancels a run; a second press while the cancel is pending does nothing', async ({ page, fixtures, fake }) => {
  const held = fake.hold('handle_images');
  const cancel = fake.hold('cancel_compression');
  await openFixtures(page, fixtures.url);
  await addPhotosOnDisk(page, FIVE.slice(0, 2));
  await held.called;
  await page.keyboard.press('Escape');
  await cancel.called;
  await page.keyboard.press('Escape');
  await page.getByTestId('progress-cancel-button').click();
  cancel.resolve(null);
  await expect(appState(page)).toHaveAttribute('data-app-state', 'idle');
  expect(fake.callsOf('cancel_compression')).toHaveLength(1);
  held.resolve([]);
});

test('a failed cancel leaves the run going and offers to try again', async ({ page, fixtures, fake }) => {
  const held = fake.hold('handle_images');
  fake.queue('cancel_compression', new Rejection('busy'));
  await openFixtures(page, fixtures.url);
  await addPhotosOnDisk(page, FIVE.slice(0, 2));
  await held.called;
  await page.getByTestId('progress-cancel-button').click();
  const toast = page.locator('[data-sonner-toast]').filter({ hasText: 'Cancellation is taking longer than expected' });
  await expect(toast).toBeVisible();
  await expect(appState(page)).toHaveAttribute('data-app-state', 'compressing');
  await toast.getByRole('button', { name: 'Try cancelling again' }).click();
  await expect(appState(page)).toHaveAttribute('data-app-state', 'idle');
  held.resolve([]);
});

test('photos added to a done batch append to it; photos it holds become duplicates; a cancelled append returns to it', async ({ page, fixtures, fake }) => {
  answerRuns(fake);
  await openFixtures(page, fixtures.url);
  await addPhotosOnDisk(page, FIVE.slice(0, 2));
  await expect(appState(page)).toHaveAttribute('data-app-state', 'done');

  await addPhotosOnDisk(page, [FIVE[0], FIVE[2]]);
  await expect.poll(() => resultPaths(page)).toEqual(['a', 'b', 'c'].map((n) => `/work/input/${n}.jpg`));
  expect(fake.callsOf('handle_images').map((c) => photoOf(c.args))).toEqual(['a.jpg', 'b.jpg', 'c.jpg']);
  const { duplicateResults } = await readRecord(page, ['duplicateResults']);
  expect(duplicateResults).toEqual([{ name: 'a.jpg', compressedPath: '/work/output/a_compressed.webp' }]);

  const held = fake.hold('handle_images');
  await addPhotosOnDisk(page, [FIVE[3]]);
  await held.called;
  await page.getByTestId('progress-cancel-button').click();
  await expect(appState(page)).toHaveAttribute('data-app-state', 'done');
  expect(await resultPaths(page)).toEqual(['a', 'b', 'c'].map((n) => `/work/input/${n}.jpg`));
  held.resolve([]);
});

test('machine mode and low memory change the status texts; the notice shows for 4 s with the list open', async ({ page, fixtures, fake }) => {
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  const held = fake.hold('handle_images');
  await openFixtures(page, fixtures.url);
  await addPhotosOnDisk(page, FIVE.slice(0, 2));
  await held.called;
  await expect(page.getByTestId('compression-status')).toHaveText('Processing your photos...');
  await fake.emit('machine_mode', 'conservative');
  await expect(page.getByTestId('compression-status')).toHaveText('Running quietly in the background');
  const { cyclingStatusMessage } = await readRecord(page, ['cyclingStatusMessage']);
  expect(cyclingStatusMessage).toBe('Running quietly in the background — safe to minimise and get on with your store');

  await fake.emit('low_memory_pause');
  await expect(page.getByTestId('low-memory-notice')).toHaveCount(0);
  await page.getByTestId('progress-details-toggle').click();
  await expect(page.getByTestId('low-memory-notice')).toHaveText('Taking a moment — keeping your computer happy');
  await page.clock.runFor(3500);
  await expect(page.getByTestId('compression-status')).toHaveText("Safe to minimise — I'll keep going");
  await expect(page.getByTestId('low-memory-notice')).toBeVisible();
  await page.clock.runFor(600);
  await expect(page.getByTestId('low-memory-notice')).toHaveCount(0);
  // The next change fades out at 6 s and shows its message 300 ms later.
  await page.clock.runFor(2300);
  await expect(page.getByTestId('compression-status')).toHaveText('Your originals are never touched');
  held.resolve([]);
});

test('one photo keeps the panel up at least 600 ms and cycles its status every 2.5 s', async ({ page, fixtures, fake }) => {
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  const held = fake.hold('handle_images');
  await openFixtures(page, fixtures.url);
  await addPhotosOnDisk(page, [FIVE[0]]);
  await held.called;
  await page.clock.runFor(2600);
  await expect(page.getByTestId('compression-status')).toHaveText('Compressing…');
  held.resolve([resultFor('a.jpg', 1)]);
  await expect(appState(page)).toHaveAttribute('data-app-state', 'done');

  const quick = fake.hold('handle_images');
  await addPhotosOnDisk(page, [FIVE[1]]);
  await quick.called;
  quick.resolve([resultFor('b.jpg', 2)]);
  await page.clock.runFor(300);
  await expect(appState(page)).toHaveAttribute('data-app-state', 'compressing');
  await page.clock.runFor(400);
  await expect(appState(page)).toHaveAttribute('data-app-state', 'done');
});

test('photos on disk that were only listed by a folder scan are inspected before they run', async ({ page, fixtures, fake }) => {
  answerRuns(fake);
  fake.on('inspect_image_file', (args) => ({ status: String(args.path).endsWith('b.jpg') ? 'corrupt' : 'ready' }));
  await openFixtures(page, fixtures.url);
  await addPhotosOnDisk(page, FIVE.slice(0, 3), { listedByScan: true });
  await expect(appState(page)).toHaveAttribute('data-app-state', 'done');
  expect(fake.callsOf('inspect_image_file').map((c) => c.args.path)).toEqual(FIVE.slice(0, 3));
  expect(fake.callsOf('handle_images').map((c) => photoOf(c.args))).toEqual(['a.jpg', 'c.jpg']);
  const record = await readRecord(page, ['corruptFileNames', 'skippedFileNames', 'batchCorruptCount']);
  expect(record).toEqual({ corruptFileNames: ['b.jpg'], skippedFileNames: ['b.jpg'], batchCorruptCount: 1 });
});

test('a dropped photo too large to send fails on its own, never read or sent; the photo beside it runs', async ({ page, fixtures, fake }) => {
  answerRuns(fake);
  fake.answer('preflight_image_data', []);
  await openFixtures(page, fixtures.url);
  await page.waitForFunction(
    () => (window as unknown as { prvFixture?: { store: { current: { activePreset: unknown } } } }).prvFixture?.store.current.activePreset,
  );
  await page.evaluate(() => {
    // The byte count stands for a 262 MB photo; reading it fails the run, and so the test.
    const huge = new File(['AAA'], 'huge.jpg', { type: 'image/jpeg' });
    Object.defineProperty(huge, 'size', { value: 262_000_000 });
    Object.defineProperty(huge, 'arrayBuffer', { value: () => Promise.reject(new Error('the too-large photo was read')) });
    const small = new File([new Uint8Array([0xff, 0xd8, 0xff, 0xe0])], 'small.jpg', { type: 'image/jpeg' });
    const w = window as unknown as { prvFixture: { ops: { addPhotos(files: File[]): Promise<void> } } };
    void w.prvFixture.ops.addPhotos([huge, small]);
  });
  await expect(page.getByTestId('preflight-group-too-large')).toContainText('Photo is too large: choose a smaller copy');
  await page.getByTestId('preflight-review-continue').click();

  await expect(appState(page)).toHaveAttribute('data-app-state', 'done');
  expect(fake.callsOf('handle_images').map((c) => photoOf(c.args))).toEqual(['small.jpg']);
  const { results } = await readRecord(page, ['results']);
  expect((results as { originalPath: string; error: string | null }[]).map((r) => [r.originalPath, r.error])).toEqual([
    ['huge.jpg', 'This photo is too large to open safely.'],
    ['/work/input/small.jpg', null],
  ]);
  await expect(page.getByTestId('result-card')).toHaveCount(1);
  await expect(page.locator('[data-sonner-toast]').filter({ hasText: 'couldn’t be processed' })).toHaveCount(0);
});
