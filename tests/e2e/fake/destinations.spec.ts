// The destinations picker: choosing several presets to save for, a single
// one, the refusals, how it closes, its focus, and the locked state.

import { expect, test } from '../support/fixtures';
import { openFixtures, readRecord, setRecord } from '../support/fixture-page';

const CHOOSABLE = [
  'Shopify', 'Etsy', 'Instagram', 'Print on Demand', 'Amazon', 'WooCommerce', 'eBay', 'Google Shopping',
  'Facebook / Meta', 'Shopee', 'TikTok', 'Lazada', 'Mercado Libre', 'Pinterest', 'Walmart',
];

test.beforeEach(async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url);
  await expect(page.getByTestId('preset-shopify')).toHaveAttribute('aria-pressed', 'true');
});

test('choosing three destinations keeps the selected preset', async ({ page }) => {
  const toggle = page.getByTestId('multi-destination-toggle');
  await expect(toggle).toHaveText('Destinations (1)');
  await expect(toggle).toHaveAttribute('title', 'Change where to save');
  await toggle.click();

  const dialog = page.getByTestId('destination-selector-dialog');
  await expect(dialog).toHaveAccessibleName('Choose destinations');
  await expect(dialog.getByRole('button', { name: 'Apply' })).toBeFocused();
  const tiles = page.getByTestId('multi-destination-picker').locator('label');
  await expect(tiles).toHaveText(CHOOSABLE);
  await expect(dialog.getByRole('checkbox', { checked: true })).toHaveCount(1);
  await expect(dialog.getByRole('checkbox', { name: 'Shopify' })).toBeChecked();
  expect((await readRecord(page, ['destinationsPickerOpen'])).destinationsPickerOpen).toBe(true);

  await dialog.getByRole('checkbox', { name: 'Etsy' }).check();
  await dialog.getByRole('checkbox', { name: 'Amazon' }).check();
  await expect(page.getByTestId('destination-tile-amazon')).toHaveClass(/is-ticked/);
  await dialog.getByRole('button', { name: 'Apply' }).click();

  await expect(dialog).toHaveCount(0);
  await expect(toggle).toHaveText('Destinations (3)');
  await expect(toggle).toBeFocused();
  expect(await readRecord(page, ['selectedDestinations', 'activePresetId', 'destinationsPickerOpen'])).toEqual({
    selectedDestinations: ['shopify', 'etsy', 'amazon'],
    activePresetId: 'shopify',
    destinationsPickerOpen: false,
  });

  // Reopened, the order is kept; unticking one and ticking it again puts it last.
  await toggle.click();
  await dialog.getByRole('checkbox', { name: 'Shopify' }).uncheck();
  await dialog.getByRole('checkbox', { name: 'Shopify' }).check();
  await dialog.getByRole('button', { name: 'Apply' }).click();
  expect((await readRecord(page, ['selectedDestinations'])).selectedDestinations).toEqual(['etsy', 'amazon', 'shopify']);
});

test('one destination is the same as choosing that preset', async ({ page, fixtures }) => {
  // The view alone: its results header holds the one picker of a finished batch.
  await openFixtures(page, fixtures.url, { bare: true });
  await page.evaluate(() => {
    const w = window as unknown as { prvFixture: { ops: Record<string, unknown> }; recompressed: number };
    w.recompressed = 0;
    w.prvFixture.ops.recompress = async () => {
      w.recompressed += 1;
    };
  });
  await setRecord(page, { files: [{ name: 'a.jpg' }], results: [{ compressedPath: '/tmp/a.webp' }], appState: 'done' });
  await page.getByTestId('multi-destination-toggle').click();
  const dialog = page.getByTestId('destination-selector-dialog');
  await dialog.getByRole('checkbox', { name: 'Shopify' }).uncheck();
  await dialog.getByRole('checkbox', { name: 'Amazon' }).check();
  await dialog.getByRole('button', { name: 'Apply' }).click();
  expect(await readRecord(page, ['selectedDestinations', 'activePresetId'])).toEqual({
    selectedDestinations: ['amazon'],
    activePresetId: 'amazon',
  });
  await expect(page.getByTestId('platform-tray-trigger')).toHaveText('Amazon');
  expect(await page.evaluate(() => (window as unknown as { recompressed: number }).recompressed)).toBe(1);
});

test('an empty choice is refused; Cancel, Escape and the backdrop keep the old list', async ({ page }) => {
  const toggle = page.getByTestId('multi-destination-toggle');
  const dialog = page.getByTestId('destination-selector-dialog');
  const apply = dialog.getByRole('button', { name: 'Apply' });

  await toggle.click();
  await dialog.getByRole('checkbox', { name: 'Shopify' }).uncheck();
  await expect(dialog.getByText('Choose at least one destination.')).toBeVisible();
  await expect(apply).toBeDisabled();
  await expect(apply).toHaveCSS('opacity', '0.55');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(dialog).toHaveCount(0);
  expect((await readRecord(page, ['selectedDestinations'])).selectedDestinations).toEqual(['shopify']);

  await toggle.click();
  await dialog.getByRole('checkbox', { name: 'eBay' }).check();
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await expect(toggle).toBeFocused();

  await toggle.click();
  await dialog.getByRole('checkbox', { name: 'eBay' }).check();
  // A press inside the card keeps it; one on the backdrop closes it.
  await dialog.getByText('Choose destinations').click();
  await expect(dialog).toBeVisible();
  await page.mouse.click(8, 8);
  await expect(dialog).toHaveCount(0);
  await expect(toggle).toHaveText('Destinations (1)');
  expect((await readRecord(page, ['selectedDestinations', 'destinationsPickerOpen'])).selectedDestinations).toEqual(['shopify']);
});

test('Tab stays inside the dialog, which disables the preset picker behind it', async ({ page }) => {
  await page.getByTestId('multi-destination-toggle').click();
  const dialog = page.getByTestId('destination-selector-dialog');
  const apply = dialog.getByRole('button', { name: 'Apply' });
  await expect(apply).toBeFocused();
  await expect(page.getByTestId('preset-etsy')).toBeDisabled();
  await page.keyboard.press('Tab');
  await expect(dialog.getByRole('checkbox', { name: 'Shopify' })).toBeFocused();
  await page.keyboard.press('Shift+Tab');
  await expect(apply).toBeFocused();
  await page.keyboard.press('Shift+Tab');
  await expect(dialog.getByRole('button', { name: 'Cancel' })).toBeFocused();
});

test('disabled while saving or compressing; locked once every result is saved in one folder', async ({ page }) => {
  const toggle = page.getByTestId('multi-destination-toggle');
  await setRecord(page, { isSavingBatch: true });
  await expect(toggle).toBeDisabled();
  await setRecord(page, { isSavingBatch: false, isCompressing: true });
  await expect(toggle).toBeDisabled();
  await setRecord(page, { isCompressing: false, savedDestinationShown: '/home/ann/Pictures/Pravolin Compressed' });
  await expect(page.getByTestId('destinations-saved')).toHaveText('Destinations saved');
  await expect(toggle).toHaveCount(0);
});
