// Adding a folder of real photos through the browser host and the real core:
// the folder picker answered by the host's dialog script, the core's scan and
// preflight, the "Check your images" review, the run that Continue starts, and
// the files that need attention afterwards.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from '../support/fixtures';
import { bmp24, gradientPng } from '../support/photos';

// A one-pixel GIF: a real image, of a type the core does not take.
const GIF = Buffer.from('R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==', 'base64');

/** A folder of the shop's photos: two in a subfolder, one GIF, one file that only looks like a JPEG. */
function makeShopFolder(): string {
  const root = mkdtempSync(join(tmpdir(), 'prv-e2e-intake-'));
  const folder = join(root, 'Shop');
  mkdirSync(join(folder, 'mugs'), { recursive: true });
  writeFileSync(join(folder, 'poster.png'), gradientPng(1200, 900, 40));
  writeFileSync(join(folder, 'mugs', 'blue mug.png'), gradientPng(1100, 1100, 200));
  writeFileSync(join(folder, 'mugs', 'scan.bmp'), bmp24(320, 240, (x, y) => [x % 256, y % 256, 90]));
  writeFileSync(join(folder, 'animated.gif'), GIF);
  // A JPEG start marker and then nothing a decoder can use.
  writeFileSync(join(folder, 'broken.jpg'), Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.alloc(600, 0x5a)]));
  return folder;
}

async function answerDialogs(page: Page, answers: unknown[]): Promise<void> {
  const status = await page.evaluate(
    async (body) => (await fetch('/__test/dialog-answers', { method: 'POST', body })).status,
    JSON.stringify(answers),
  );
  expect(status).toBe(200);
}

test.use({ hostOptions: { args: ['--test-hooks'] } });

test('a picked folder of real photos, a GIF and a damaged file: the review names them, Continue runs the photos, and the refused files need attention', async ({ page, host }) => {
  const folder = makeShopFolder();
  try {
    await page.goto(host.url);
    await expect(page.getByTestId('preset-shopify')).toHaveAttribute('aria-pressed', 'true');
    await answerDialogs(page, [folder]);
    await page.getByTestId('drop-zone-main').getByRole('button', { name: 'folders' }).click();

    const review = page.getByTestId('preflight-review');
    await expect(review).toBeVisible({ timeout: 15_000 });
    await expect(review.getByRole('heading', { name: 'Check your images' })).toBeVisible();
    // Five items: three photos the core takes, the GIF and the damaged file.
    await expect(review).toContainText('5 items checked');
    await expect(review).toContainText('· 3 ready');

    const toggles = review.locator('.preflight-group-toggle');
    await expect(toggles).toHaveCount(2);
    const unsupported = toggles.filter({ hasText: 'Unsupported format: choose a supported photo format' });
    const unreadable = toggles.filter({ hasText: "Can't read photo: choose another copy" });
    await expect(unsupported).toContainText('1');
    await expect(unreadable).toContainText('1');
    await unsupported.click();
    await expect(unsupported).toHaveAttribute('aria-expanded', 'true');
    await expect(review).toContainText('animated.gif');
    await unreadable.click();
    await expect(review).toContainText('broken.jpg');
    await page.screenshot({ path: test.info().outputPath('review.png') });

    await review.getByRole('button', { name: 'Continue' }).click();
    await expect(review).toHaveCount(0);
    await expect(page.getByTestId('main-view')).toHaveAttribute('data-app-state', 'done', { timeout: 20_000 });
    await expect(page.getByTestId('result-card')).toHaveCount(3);

    // The two refused files are the batch's files that need attention.
    await expect(page.getByTestId('refused-files')).toContainText('2 files need attention');
    await page.getByTestId('refused-files').getByRole('button', { name: 'Review & fix' }).click();
    const attention = page.getByRole('dialog', { name: 'Files that need attention' });
    await expect(attention).toBeVisible();
    await expect(page.getByTestId('failed-files-count')).toHaveText('2 of 2 guidance steps remaining');
    await expect(attention.locator('.failed-file-name')).toHaveText(['animated.gif', 'broken.jpg']);
    await expect(attention.locator('.failed-file-reason')).toHaveText([
      'This image format is not supported.',
      'This photo appears damaged or could not be read.',
    ]);
    await page.screenshot({ path: test.info().outputPath('attention.png') });
  } finally {
    rmSync(join(folder, '..'), { recursive: true, force: true });
  }
});
