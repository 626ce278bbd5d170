// The sixteen built-in presets as get_presets answers them: the fake native
// side's default answer, and the records the preset tests compare with.

import type { Preset } from '../../../frontend/src/platform/records';

type Row = [string, string, number, number, string, number, number, string, string];

const ROWS: Row[] = [
  ['shopify', 'For Shopify', 2048, 2048, 'webp', 82, 200, 'product', 'fit'],
  ['etsy', 'For Etsy', 2000, 2000, 'jpeg', 90, 900, 'listing', 'fit'],
  ['instagram', 'For Instagram', 1080, 1080, 'jpeg', 85, 800, 'post', 'pad'],
  ['pod', 'Print on Demand', 4500, 4500, 'jpeg', 95, 99999, 'pod', 'fit'],
  ['custom', 'Custom', 4096, 4096, 'jpeg', 82, 99999, '', 'pad'],
  ['amazon', 'For Amazon', 2000, 2000, 'jpeg', 85, 500, 'amazon', 'fit'],
  ['woocommerce', 'For WooCommerce', 1200, 1200, 'webp', 82, 300, 'woo', 'fit'],
  ['ebay', 'For eBay', 1600, 1600, 'jpeg', 80, 500, 'ebay', 'fit'],
  ['google_shopping', 'For Google Shopping', 2000, 2000, 'jpeg', 80, 500, 'gshopping', 'fit'],
  ['facebook_meta', 'For Facebook / Meta', 1200, 1200, 'jpeg', 85, 300, 'meta', 'fit'],
  ['shopee', 'For Shopee', 1200, 1200, 'jpeg', 85, 300, 'shopee', 'fit'],
  ['tiktok', 'For TikTok', 1500, 1500, 'jpeg', 85, 300, 'tiktok', 'fit'],
  ['lazada', 'For Lazada', 1200, 1200, 'jpeg', 85, 250, 'lazada', 'fit'],
  ['mercado_libre', 'For Mercado Libre', 1200, 1200, 'jpeg', 85, 300, 'mercadolibre', 'fit'],
  ['pinterest', 'For Pinterest', 1000, 1500, 'jpeg', 80, 200, 'pinterest', 'fit'],
  ['walmart', 'For Walmart', 2200, 2200, 'jpeg', 85, 500, 'walmart', 'fit'],
];

export const PRESETS: Preset[] = ROWS.map(
  ([id, label, maxWidth, maxHeight, format, quality, targetKb, renameSuffix, sizingMode]) => ({
    id,
    label,
    maxWidth,
    maxHeight,
    format,
    quality,
    targetKb,
    renameSuffix,
    sizingMode,
    recommendedMinWidth: id === 'amazon' ? 1000 : 0,
    recommendedMinHeight: id === 'amazon' ? 1000 : 0,
    allowedFormats: id === 'etsy' ? ['jpeg', 'png'] : [],
    notes:
      id === 'shopify'
        ? ['Shopify does not require compression; this preset is for consistent sizing and smaller files.']
        : id === 'etsy'
          ? ['Etsy accepts JPG, GIF, PNG, SVG and HEIC only.']
          : id === 'amazon'
            ? ['Amazon MAIN images require a pure white background. Pravolin does not verify the product or background itself.']
            : [],
  }),
);

/** The record of one id (a copy). */
export function presetRecord(id: string): Preset {
  const found = PRESETS.find((p) => p.id === id);
  if (!found) throw new Error(`no preset ${id}`);
  return structuredClone(found);
}
