// A compression run end to end through the browser host and the real core:
// photos of every input format chosen in the photo picker, the core's review,
// the progress panel, and the done view with a card for each photo, the
// summary bar and the copies in the working folder.

import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test } from '../support/fixtures';
import { buildDir } from '../support/paths';
import { everyFormat } from '../support/photos';

// The picker's answer is fixed when the host starts; the photos are written
// there once the page can make them. One folder per worker process.
const folder = join(tmpdir(), `prv-e2e-run-${process.pid}`);
const NAMES = ['turned.jpg', 'logo.png', 'shot.webp', 'scan.bmp', 'deep.tif'];

test.use({ hostOptions: { dialogAnswers: [NAMES.map((name) => join(folder, name))] } });
test.afterEach(() => rmSync(folder, { recursive: true, force: true }));

test('photos of every input format run through the core to the done view', async ({ page, host }) => {
  test.setTimeout(60_000);
  await page.goto(host.url);
  const photos = await everyFormat(page);
  expect(photos.map((p) => p.name)).toEqual(NAMES);
  mkdirSync(folder, { recursive: true });
  for (const photo of photos) writeFileSync(join(folder, photo.name), photo.bytes);

  const view = page.getByTestId('main-view');
  await expect(view).toHaveAttribute('data-app-state', 'idle');
  await expect(page.getByTestId('preset-shopify')).toHaveAttribute('aria-pressed', 'true');
  await page.getByTestId('drop-zone-main').getByRole('button', { name: 'Choose files' }).click();

  // The core's review of the five finds nothing to fix; Continue runs them.
  await expect(page.getByTestId('preflight-review-counts')).toContainText('5 items checked', { timeout: 15_000 });
  await page.getByTestId('preflight-review-continue').click();

  await expect(page.locator('.compression-loading-stage')).toBeVisible();
  await expect(view).toHaveAttribute('data-app-state', 'done', { timeout: 30_000 });
  await expect(page.locator('.compression-loading-stage')).toHaveCount(0);
  await expect(view).toHaveAttribute('data-confetti-fired', 'true');
  await expect(page.getByTestId('results-panel')).toHaveAttribute('data-completed-count', '5');

  const cards = page.getByTestId('result-card');
  await expect(cards).toHaveCount(5);
  await expect(cards.getByTestId('result-card-name')).toHaveText(NAMES.map((name) => `${name.replace(/\..*$/, '')}_product.webp`));
  // Sizes as the core made them: the JPEG stands upright by its orientation;
  // every photo left its format (or its turn) behind, so each reads "Resized".
  await expect(cards.getByTestId('result-status')).toHaveText([
    /^300 × 400 • Resized • \d+% smaller$/,
    /^300 × 200 • Resized • \d+% smaller$/,
    /^320 × 240 • \d+% smaller$/,
    /^260 × 180 • Resized • \d+% smaller$/,
    /^240 × 160 • Resized • \d+% smaller$/,
  ]);
  await expect(page.getByTestId('summary-line')).toHaveText(/^5 photos · \d+\.\d MB saved · 4 resized$/);
  await expect(page.getByTestId('save-all-button')).toHaveText('Save all for Shopify');
  await expect(page.getByTestId('attention-button')).toHaveCount(0);

  // The copies wait in the working output folder; the originals are untouched.
  const output = join(host.dataHome, 'com.pravolin.app', 'images', 'output');
  expect(readdirSync(output).filter((name) => name.endsWith('.webp'))).toHaveLength(5);
  for (const photo of photos) expect(readFileSync(join(folder, photo.name)).equals(photo.bytes)).toBe(true);

  // Kept beside the other screenshots, for a person to look at, once the
  // confetti has settled.
  await expect(page.locator('body > canvas')).toHaveCount(0, { timeout: 10_000 });
  await page.screenshot({ path: join(buildDir, 'artifacts', 'browser-host-done.png') });
});
