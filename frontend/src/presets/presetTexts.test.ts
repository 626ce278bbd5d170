import { describe, expect, test } from 'vitest';
import {
  MAIN_ROW_IDS,
  TRAY_GROUPS,
  presetDescription,
  presetGlow,
  presetTagline,
  shownName,
  sizingHelp,
  sizingLabel,
  sizingSummary,
  trayGroupTestId,
  enlargeHelp,
  type SizingMode,
} from './presetTexts';

const ALL_IDS = [
  'shopify', 'etsy', 'instagram', 'pod', 'custom', 'amazon', 'woocommerce', 'ebay', 'google_shopping',
  'facebook_meta', 'shopee', 'tiktok', 'lazada', 'mercado_libre', 'pinterest', 'walmart',
];

describe('shownName', () => {
  test.each([
    ['For Shopify', 'Shopify'],
    ['For Facebook / Meta', 'Facebook / Meta'],
    ['Print on Demand', 'Print on Demand'],
    ['Custom', 'Custom'],
    ['Format', 'Format'],
    ['for Etsy', 'for Etsy'],
    [' For Etsy', ' For Etsy'],
    ['For ', ''],
  ])('%j shows as %j', (label, expected) => {
    expect(shownName(label)).toBe(expected);
  });
});

describe('grouping', () => {
  test('the main row and the tray hold every preset once, in the order of the picker', () => {
    const order = [...MAIN_ROW_IDS, ...TRAY_GROUPS.flatMap((g) => g.ids)];
    expect(order).toEqual([
      'shopify', 'etsy', 'instagram', 'pod', 'custom', 'amazon', 'woocommerce', 'ebay', 'google_shopping',
      'facebook_meta', 'shopee', 'tiktok', 'lazada', 'mercado_libre', 'pinterest', 'walmart',
    ]);
  });

  test.each([
    ['Marketplaces', 'tray-group-marketplaces', ['amazon', 'woocommerce', 'ebay']],
    ['Social & Search', 'tray-group-social-search', ['google_shopping', 'facebook_meta']],
    ['Asian Marketplaces', 'tray-group-asian-marketplaces', ['shopee', 'tiktok', 'lazada']],
    ['Latin America', 'tray-group-latin-america', ['mercado_libre']],
    ['More Channels', 'tray-group-more-channels', ['pinterest', 'walmart']],
  ])('tray group %s: test id %s', (label, testId, ids) => {
    const group = TRAY_GROUPS.find((g) => g.label === label);
    expect(group?.ids).toEqual(ids);
    expect(trayGroupTestId(label)).toBe(testId);
  });

  test.each([
    ['  --Edge -- Case!! ', 'tray-group-edge-case'],
    ['ÀB', 'tray-group-b'],
  ])('test id of %j is %j', (label, expected) => {
    expect(trayGroupTestId(label)).toBe(expected);
  });
});

describe('preset words', () => {
  test.each(ALL_IDS)('%s has a description, a tagline (not Custom) and the preset glow', (id) => {
    expect(presetDescription(id)).toMatch(/\.$/);
    if (id === 'custom') expect(presetTagline(id)).toBeNull();
    else expect(presetTagline(id)).toMatch(/\S/);
    expect(presetGlow(id)).toEqual(['rgba(0,168,114,0.80)', 'rgba(0,229,160,0.58)', 'rgba(0,125,88,0.48)']);
  });

  test.each([
    ['shopify', 'Fits images within 2048 x 2048 px and exports WebP files for Shopify product images.', 'Right size for Shopify product pages'],
    ['amazon', "Fits within 2000 x 2000 px and exports JPEG. Amazon main images need a white background. We don't check it for you.", 'Sized for Amazon product images'],
    ['pinterest', 'Fits images within 1000 x 1500 px and exports JPEG files for Pinterest uploads.', 'Tall photos for Pinterest pins'],
    ['custom', 'Choose the dimensions, how photos fit, output format, and quality.', null],
  ])('%s reads as written', (id, description, tagline) => {
    expect(presetDescription(id)).toBe(description);
    expect(presetTagline(id)).toBe(tagline);
  });

  test.each(['unknown', 'toString', '__proto__', ''])('unknown id %j: no words, the accent glow', (id) => {
    expect(presetDescription(id)).toBe('');
    expect(presetTagline(id)).toBeNull();
    expect(presetGlow(id)).toEqual(['var(--accent)', 'var(--accent)', 'var(--accent)']);
  });
});

describe('sizing modes', () => {
  test.each<[SizingMode, boolean, string]>([
    ['fit', true, 'Keeps the whole image within these limits. Output may be smaller. Smaller images may be enlarged to fit these limits.'],
    ['fit', false, 'Keeps the whole image within these limits. Output may be smaller. Smaller images keep their original dimensions.'],
    ['crop', true, 'Fills the exact size and crops edges only where needed. Smaller images may be enlarged before cropping.'],
    ['crop', false, 'Fills the exact size and crops edges only where needed. Images too small for this crop are reported instead of enlarged.'],
    ['pad', true, 'Keeps the whole image and adds background only where needed. Smaller images may be enlarged to fill more of the canvas.'],
    ['pad', false, 'Keeps the whole image and adds background only where needed. Smaller images keep their original size and are centred.'],
  ])('help of %s with enlarging %s', (mode, enlarge, expected) => {
    expect(sizingHelp(mode, enlarge)).toBe(expected);
  });

  test.each<[SizingMode, string, string]>([
    ['fit', 'Fit within — keep proportions', 'Off keeps smaller photos at their original dimensions. Turn it on to enlarge them within your limits.'],
    ['crop', 'Exact size — crop edges', 'Off reports photos that are too small to reach the exact size. Turn it on to enlarge them before cropping.'],
    ['pad', 'Exact size — keep whole image', 'Off centres smaller photos at their original size. Turn it on to enlarge them within the canvas.'],
  ])('%s: label and enlarge help', (mode, label, help) => {
    expect(sizingLabel(mode)).toBe(label);
    expect(enlargeHelp(mode)).toBe(help);
  });

  test.each<[string, number, number, string | null]>([
    ['fit', 1200, 800, 'Up to 1200 × 800 • whole image kept'],
    ['crop', 1, 8192, 'Exactly 1 × 8192 • crop if needed'],
    ['pad', 2048, 2048, 'Exactly 2048 × 2048 • background if needed'],
    ['stretch', 10, 10, null],
    ['', 10, 10, null],
  ])('summary of %j %i x %i', (mode, width, height, expected) => {
    expect(sizingSummary(mode, width, height)).toBe(expected);
  });
});
