import { describe, expect, test } from 'vitest';
import { defaultSaveStem, resultIdentity } from './rules';

describe('resultIdentity', () => {
  test.each<[string, { originalPath: string; originalSha256: string }, string]>([
    ['with a digest', { originalPath: '/w/in/a.jpg', originalSha256: 'ab12' }, '/w/in/a.jpg#ab12'],
    ['an empty digest', { originalPath: '/w/in/a.jpg', originalSha256: '' }, '/w/in/a.jpg'],
    ['a missing digest', { originalPath: 'a.gif', originalSha256: undefined as unknown as string }, 'a.gif'],
  ])('%s', (_name, result, expected) => {
    expect(resultIdentity(result)).toBe(expected);
  });
});

describe('defaultSaveStem', () => {
  test.each<[string, string, string]>([
    ['/w/out/IMG_7_compressed (2).webp', 'shopify', 'IMG_7_shopify'],
    ['/w/out/IMG_7_compressed (2).webp', '', 'IMG_7'],
    ['/w/out/IMG_7_compressed (2).webp', '  ', 'IMG_7'],
    ['/w/out/Mug_Shopify_compressed.webp', 'shopify', 'Mug_Shopify'],
    ['C:\\w\\out\\Mug_COMPRESSED.jpg', 'etsy', 'Mug_etsy'],
    ['/w/out/a_compressed_compressed.jpg', 'etsy', 'a_compressed_etsy'],
    ['/w/out/my_compressed_photo_compressed.jpg', 'pod', 'my_compressed_photo_pod'],
    ['/w/out/v1.2_compressed.png', ' woo ', 'v1.2_woo'],
    ['/w/out/noext', 'ebay', 'noext_ebay'],
    ['/w/out/', 'ebay', '/w/out/_ebay'],
  ])('%s with "%s"', (path, suffix, expected) => {
    expect(defaultSaveStem(path, suffix)).toBe(expected);
  });
});
