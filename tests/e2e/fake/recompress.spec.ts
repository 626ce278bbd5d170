// Recompress: a finished batch run again with another preset, or one photo of
// it run again, with the names the user typed kept and the view restored
// when the run fails.

import type { Page } from '@playwright/test';
import { expect, test } from '../support/fixtures';
import { Rejection } from '../support/fake-native';
import { callOp, openFixtures, readRecord, setBatchPhotos } from '../support/fixture-page';
import { presetRecord } from '../support/presets';
import { showDone } from '../support/results';
import { answerRuns, resultFor } from '../support/run';

const NAMES = ['red.jpg', 'mug.jpg', 'cap.jpg'];
const first = NAMES.map((name) => resultFor(name, 1));

/** A done batch of three photos: red and cap carry the preset's default names, mug a typed one; red is saved. */
async function doneBatch(page: Page): Promise<void> {
  await setBatchPhotos(page, first.map((r) => r.originalPath));
  await showDone(page, {
    results: first,
    renameMap: [
      [first[0].compressedPath, 'red_product'],
      [first[1].compressedPath, 'My mug'],
      [first[2].compressedPath, 'cap_product'],
    ],
    savedPaths: [first[0].compressedPath],
    savedFolders: [[first[0].compressedPath, '/home/ann/Shop']],
    resultsPreset: presetRecord('shopify'),
  });
}

/** The saved copies' paths, as a list. */
const savedList = (page: Page) =>
  page.evaluate(() => [
    ...(window as unknown as { prvFixture: { store: { current: { savedPaths: Set<string> } } } }).prvFixture.store.current.savedPaths,
  ]);

const again = (name: string) => ({ compressedPath: `/work/output/${name.replace(/\..*$/, '')}_compressed (1).jpg` });

async function open(page: Page, fixturesUrl: string): Promise<void> {
  await openFixtures(page, fixturesUrl, { bare: true });
  await expect(page.getByTestId('preset-shopify')).toHaveAttribute('aria-pressed', 'true');
}

test('another preset for a done batch runs every photo again: default names follow it, typed names stay, saves start afresh', async ({
  page,
  fixtures,
  fake,
}) => {
  answerRuns(fake, again);
  fake.answer('preflight_images', []);
  await open(page, fixtures.url);
  await doneBatch(page);

  await page.getByTestId('preset-etsy').click();
  await expect(page.getByTestId('main-view')).toHaveAttribute('data-app-state', 'done');
  await expect.poll(() => fake.callsOf('handle_images').length).toBe(3);
  await expect(page.getByTestId('result-card-name')).toHaveText(['red_listing.jpg', 'My mug.jpg', 'cap_listing.jpg']);
  expect(await savedList(page)).toEqual([]);
  const r = await readRecord(page, ['resultsPreset', 'snapshot']);
  expect((r.resultsPreset as { id: string }).id).toBe('etsy');
  expect(r.snapshot).toBeNull();
});

test('one photo run again takes its old place; the others keep their names and saved state', async ({ page, fixtures, fake }) => {
  answerRuns(fake, again);
  fake.answer('preflight_images', []);
  await open(page, fixtures.url);
  await doneBatch(page);

  await callOp(page, 'recompress', [first[2]]);
  await expect.poll(() => fake.callsOf('handle_images').length).toBe(1);
  await expect(page.getByTestId('result-card-name')).toHaveText(['red_product.webp', 'My mug.webp', 'cap_product.jpg']);
  const r = await page.evaluate(() => {
    const c = (window as unknown as { prvFixture: { store: { current: { results: { compressedPath: string }[]; savedPaths: Set<string> } } } })
      .prvFixture.store.current;
    return { paths: c.results.map((x) => x.compressedPath), saved: [...c.savedPaths] };
  });
  expect(r.paths).toEqual([first[0].compressedPath, first[1].compressedPath, '/work/output/cap_compressed (1).jpg']);
  expect(r.saved).toEqual([first[0].compressedPath]);
});

test('a failed run gives the view back as it was', async ({ page, fixtures, fake }) => {
  fake.reject('handle_images', new Rejection('The compression engine stopped'));
  fake.answer('preflight_images', []);
  await open(page, fixtures.url);
  await doneBatch(page);

  await page.getByTestId('preset-etsy').click();
  await expect.poll(() => fake.callsOf('handle_images').length).toBeGreaterThan(0);
  await expect(page.getByTestId('main-view')).toHaveAttribute('data-app-state', 'done');
  await expect(page.getByTestId('result-card-name')).toHaveText(['red_product.webp', 'My mug.webp', 'cap_product.webp']);
  expect(await savedList(page)).toEqual([first[0].compressedPath]);
  const r = await readRecord(page, ['activePresetId', 'isCompressing']);
  expect(r.activePresetId).toBe('shopify');
  expect(r.isCompressing).toBe(false);
});

test('a photo no longer in the batch cannot be recreated: the toast asks for it, nothing runs', async ({ page, fixtures, fake }) => {
  await open(page, fixtures.url);
  await doneBatch(page);
  await callOp(page, 'recompress', [resultFor('gone.jpg', 1)]);
  await expect(page.locator('[data-sonner-toast]').filter({ hasText: 'Couldn’t find the original photo' })).toContainText(
    'Choose the original photo again so Pravolin can recreate the missing copy.',
  );
  expect(fake.callsOf('handle_images')).toHaveLength(0);
});

// Two photos whose copies share a stem: a name typed on one card stays on
// that photo when the batch runs again with another preset.
const SAME_STEM = [
  { photos: ['/home/ann/Shop/mug.jpg', '/home/ann/Shop/mug.png'], working: ['mug.jpg', 'mug.png'], stem: 'mug' },
  { photos: ['/home/ann/a/IMG_0001.jpg', '/home/ann/b/IMG_0001.jpg'], working: ['IMG_0001.jpg', 'IMG_0001.jpg'], stem: 'IMG_0001' },
];

for (const { photos, working, stem } of SAME_STEM) {
  for (const renamed of [0, 1]) {
    test(`${photos.join(' and ')}: the name typed on card ${renamed + 1} stays on its own photo after another preset`, async ({
      page,
      fixtures,
      fake,
    }) => {
      // Each photo keeps its working file and digest; its copy gets a new number every run.
      const resultOf = (i: number, copy: string) =>
        resultFor(working[i], 1, { originalPath: `/work/input/${working[i]}`, originalSha256: `sha-${i}`, compressedPath: `/work/output/${stem}_compressed${copy}.jpg` });
      const before = [resultOf(0, ''), resultOf(1, ' (1)')];
      fake.on('handle_images', (args) => {
        const i = photos.indexOf((args.images as { path: string }[])[0].path);
        return [resultOf(i, ` (${i + 2})`)];
      });
      fake.answer('preflight_images', []);
      await open(page, fixtures.url);
      await setBatchPhotos(page, photos);
      await showDone(page, {
        results: before,
        renameMap: before.map((r) => [r.compressedPath, `${stem}_product`]),
        resultsPreset: presetRecord('shopify'),
      });

      await page.getByTestId('result-card-name').nth(renamed).click();
      await page.getByTestId('filename-input').fill('blue-mug');
      await page.getByTestId('filename-input').press('Enter');
      await page.getByTestId('preset-etsy').click();
      await expect.poll(() => fake.callsOf('handle_images').length).toBe(2);
      const names = [`${stem}_listing.jpg`, `${stem}_listing.jpg`];
      names[renamed] = 'blue-mug.jpg';
      await expect(page.getByTestId('result-card-name')).toHaveText(names);
    });
  }
}
