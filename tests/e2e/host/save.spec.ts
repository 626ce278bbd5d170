// Saving end to end through the browser host and the real core: photos
// chosen in the picker are compressed, then "Save all" writes them into the
// dated save folder of a picked folder, checked on disk with the batch
// manifest and the export journal; closing the window with unsaved copies
// asks first, and "Save" there writes them and lets the window close.

import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from '../support/fixtures';
import type { BrowserHost } from '../support/browser-host';
import { gradientPng } from '../support/photos';
import { datedName } from '../support/saving';

// The dialogs' answers are fixed when the host starts: first the photo
// picker, then the folder picker of the save. One folder per worker process.
const root = join(tmpdir(), `prv-e2e-save-${process.pid}`);
const photos = join(root, 'photos');
const shop = join(root, 'Shop');
const NAMES = ['red.png', 'green.png', 'blue.png'];

test.use({
  hostOptions: { dialogAnswers: [NAMES.map((name) => join(photos, name)), shop], args: ['--test-hooks'] },
});
test.beforeEach(() => {
  mkdirSync(photos, { recursive: true });
  NAMES.forEach((name, i) => writeFileSync(join(photos, name), gradientPng(96 + i * 16, 64, i * 90)));
});
test.afterEach(() => rmSync(root, { recursive: true, force: true }));

const appData = (host: BrowserHost) => join(host.dataHome, 'com.pravolin.app');

/** Chooses the three photos and runs them to the done view. */
async function compressThree(page: Page, host: BrowserHost): Promise<void> {
  await page.goto(host.url);
  const view = page.getByTestId('main-view');
  await expect(view).toHaveAttribute('data-app-state', 'idle');
  await page.getByTestId('drop-zone-main').getByRole('button', { name: 'Choose files' }).click();
  await expect(page.getByTestId('preflight-review-counts')).toContainText('3 items checked', { timeout: 15_000 });
  await page.getByTestId('preflight-review-continue').click();
  await expect(view).toHaveAttribute('data-app-state', 'done', { timeout: 30_000 });
  await expect(page.getByTestId('result-card')).toHaveCount(3);
}

/** The host's record of its windows and dialogs (a test hook). */
function hostRecord(page: Page): Promise<{ mainWindow: string; dialogs: unknown[] }> {
  return page.evaluate(async () => (await fetch('/__test/record')).json());
}

/** Raises the main window's close request as its close button would. */
function requestClose(page: Page): Promise<unknown> {
  return page.evaluate(async () => (await fetch('/__test/close-request', { method: 'POST' })).json());
}

/** The saved copies are the working copies' bytes, under the names the cards show, with the manifest and journal. */
function expectSavedOnDisk(host: BrowserHost, folder: string): void {
  const stems = NAMES.map((name) => name.replace(/\.png$/, '_product'));
  expect(readdirSync(folder).sort()).toEqual(stems.map((s) => `${s}.webp`).sort());
  const output = join(appData(host), 'images', 'output');
  const working = readdirSync(output).filter((name) => name.endsWith('.webp'));
  expect(working).toHaveLength(3);
  for (const stem of stems) {
    const copy = working.find((name) => name.startsWith(stem.replace('_product', '_compressed')));
    expect(copy, stem).toBeDefined();
    expect(readFileSync(join(folder, `${stem}.webp`)).equals(readFileSync(join(output, copy!)))).toBe(true);
  }
  // The originals are untouched.
  NAMES.forEach((name, i) => expect(readFileSync(join(photos, name)).equals(gradientPng(96 + i * 16, 64, i * 90))).toBe(true));

  const manifest = JSON.parse(readFileSync(join(appData(host), 'manifests', 'pravolin_manifest.json'), 'utf8'));
  expect(manifest.files.map((f: { status: string }) => f.status)).toEqual(['success', 'success', 'success']);
  const journal = JSON.parse(readFileSync(join(appData(host), 'exported_paths.json'), 'utf8'));
  expect([...journal.paths].sort()).toEqual(stems.map((s) => join(folder, `${s}.webp`)).sort());
}

test('Save all writes the copies into the dated folder of the picked folder; closing then asks nothing', async ({ page, host }) => {
  test.setTimeout(60_000);
  await compressThree(page, host);
  const folder = join(shop, datedName(new Date()), 'Shopify');

  await page.getByTestId('save-all-button').click();
  await expect(page.locator('[data-sonner-toast]').filter({ hasText: '3 images saved' })).toBeVisible({ timeout: 15_000 });
  expectSavedOnDisk(host, folder);
  await expect(page.getByTestId('save-all-button')).toHaveText('Open folder');

  // Everything is saved: the window closes without a question.
  await requestClose(page);
  await expect.poll(async () => (await hostRecord(page)).mainWindow).toBe('destroyed');
  await expect(page.getByTestId('close-intercept-modal')).toHaveCount(0);
});

test('closing with unsaved copies asks; Cancel keeps the window, Save writes them and closes', async ({ page, host }) => {
  test.setTimeout(60_000);
  await compressThree(page, host);

  await requestClose(page);
  const question = page.getByRole('dialog', { name: 'Unsaved images' });
  await expect(question).toBeVisible();
  await page.getByTestId('intercept-cancel').click();
  await expect(question).toBeHidden();
  expect((await hostRecord(page)).mainWindow).toBe('open');

  await requestClose(page);
  await expect(question).toBeVisible();
  await page.getByTestId('intercept-save').click();
  await expect.poll(async () => (await hostRecord(page)).mainWindow, { timeout: 15_000 }).toBe('destroyed');
  expectSavedOnDisk(host, join(shop, datedName(new Date()), 'Shopify'));
});
