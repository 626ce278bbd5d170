// The preset picker fed by the real core: the sixteen built-in presets, in
// the main row and in the tray's groups.

import { expect, test } from '../support/fixtures';

test('the picker shows the core’s sixteen presets in their row and tray groups', async ({ page, host }) => {
  await page.goto(host.url);
  await expect(page.locator('.platform-pill--main')).toHaveText(['Shopify', 'Etsy', 'Instagram', 'Print on Demand', 'Custom']);
  await expect(page.getByTestId('preset-shopify')).toHaveAttribute('aria-pressed', 'true');
  await expect(page.getByTestId('preset-tagline')).toHaveText('Right size for Shopify product pages');

  await page.getByTestId('platform-tray-trigger').click();
  const panel = page.getByTestId('platform-tray-panel');
  await expect(panel.getByRole('menuitemradio')).toHaveText([
    'Amazon', 'WooCommerce', 'eBay', 'Google Shopping', 'Facebook / Meta', 'Shopee', 'TikTok', 'Lazada',
    'Mercado Libre', 'Pinterest', 'Walmart',
  ]);
  await panel.getByTestId('tray-platform-pinterest').click();
  await expect(page.getByTestId('platform-tray-trigger')).toHaveText('Pinterest');
  await expect(page.getByTestId('preset-tagline')).toHaveText('Tall photos for Pinterest pins');

  await page.getByTestId('preset-custom').click();
  await expect(page.getByTestId('preset-sizing-summary')).toHaveText('Exactly 2048 × 2048 • background if needed');
});
