import { describe, expect, test } from 'vitest';
import { defaultSaveStem, renameCause, renamedDescription, resultIdentity, savedAsDescription, type RenameCause } from './rules';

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

describe('renameCause', () => {
  const long = 'a'.repeat(200);
  test.each<[string, string, string, RenameCause]>([
    ['a number on a clash', '/s/Etsy/batch_1_product.webp', '/s/Etsy/batch_1_product (1).webp', 'clash'],
    ['a later number', '/s/mug.jpg', '/s/mug (12).jpg', 'clash'],
    ['a name that ends in a number of its own', '/s/mug (2).jpg', '/s/mug (2) (1).jpg', 'clash'],
    ['a long name shortened', `/s/${long}.webp`, `/s/${long.slice(0, 120)}~1a2b3c4d.webp`, 'shortened'],
    ['shortened and then numbered', `/s/${long}.webp`, `/s/${long.slice(0, 120)}~1a2b3c4d (1).webp`, 'shortened'],
    ['no requested name to compare', '', '/s/mug (1).jpg', 'clash'],
  ])('%s', (_case, requestedPath, finalPath, cause) => {
    expect(renameCause({ requestedPath, finalPath })).toBe(cause);
  });
});

describe('the renamed toasts name the cause', () => {
  test.each<[string, RenameCause[], string]>([
    ['one clash', ['clash'], 'Files with the requested names already existed in that folder.'],
    ['clashes', ['clash', 'clash'], 'Files with the requested names already existed in that folder.'],
    ['one shortened', ['shortened'], 'The requested name was too long for that folder, so it was shortened to fit.'],
    ['several shortened', ['shortened', 'shortened'], 'The requested names were too long for that folder, so they were shortened to fit.'],
    [
      'both causes',
      ['clash', 'shortened'],
      'Some files with the requested names already existed in that folder, and some names were too long, so they were shortened to fit.',
    ],
  ])('batch save, %s', (_case, causes, text) => {
    expect(renamedDescription(causes)).toBe(text);
  });

  test.each<[RenameCause, string]>([
    ['clash', 'A file with that name already existed, so the new copy was safely renamed.'],
    ['shortened', 'That name was too long for the folder, so the new copy was saved under a shorter name.'],
  ])('single save, %s', (cause, text) => {
    expect(savedAsDescription(cause)).toBe(text);
  });
});
