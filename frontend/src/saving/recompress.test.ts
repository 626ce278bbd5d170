import { describe, expect, test, vi } from 'vitest';
import type { PhotoEntry } from '../intake/photoEntry';
import { testResult } from '../platform/testRecords';

// The run's modules reach the bridge and the toaster when loaded; these
// rules need neither.
vi.mock('../platform/bridge', () => ({ invoke: vi.fn(), listen: vi.fn(), isInApp: () => false }));
vi.mock('../ui/toast', () => ({ showToast: vi.fn(), dismissToast: vi.fn() }));

const { cleanStem, claimPhotos, recompressRenames } = await import('./recompress');

function photo(name: string, path: string): PhotoEntry {
  const file = new File([], name);
  Object.defineProperty(file, 'path', { value: path });
  return file as PhotoEntry;
}

describe('cleanStem', () => {
  test.each([
    ['the working mark and its copy number go', '/out/IMG_7_compressed (2).webp', 'IMG_7'],
    ['the working mark alone', '/out/red_compressed.webp', 'red'],
    ['any letter case', '/out/Red_COMPRESSED.jpg', 'Red'],
    ['dots inside the name stay', '/out/a.b_compressed.jpg', 'a.b'],
    ['a name without the mark', '/out/plain.png', 'plain'],
    ['the mark not before the extension stays', '/out/x_compressed_y.png', 'x_compressed_y'],
  ])('%s', (_case, path, stem) => {
    expect(cleanStem(path)).toBe(stem);
  });
});

describe('claimPhotos', () => {
  const first = photo('shoe.jpg', '/shop/a/shoe.jpg');
  const second = photo('shoe.jpg', '/shop/b/shoe.jpg');
  const mug = photo('Mug.JPG', '/shop/Mug.JPG');
  test.each<[string, string[], PhotoEntry[], (PhotoEntry | undefined)[]]>([
    ['each result claims the first unclaimed photo of its name', ['/x/shoe.jpg', '/y/shoe.jpg'], [first, second], [first, second]],
    ['names compare without letter case', ['/x/mug.jpg'], [mug], [mug]],
    ['a result without a photo claims nothing', ['/x/gone.jpg', '/x/shoe.jpg'], [first], [undefined, first]],
    ['a third result of one name finds none left', ['/1/shoe.jpg', '/2/shoe.jpg', '/3/shoe.jpg'], [first, second], [first, second, undefined]],
  ])('%s', (_case, originals, files, claimed) => {
    const results = originals.map((originalPath) => testResult('x.jpg', { originalPath }));
    expect(claimPhotos(results, files)).toEqual(claimed);
  });
});

describe('recompressRenames', () => {
  const fresh = (stem: string, fields = {}) => testResult(`${stem}.jpg`, { compressedPath: `/out/${stem}_compressed (1).jpg`, ...fields });
  test.each<[string, [string, string][], string | null, string, ReturnType<typeof fresh>[], [string, string][]]>([
    [
      "a name that was only the old preset's suffix follows the new one",
      [['red', 'red_product']],
      'product',
      'listing',
      [fresh('red')],
      [['/out/red_compressed (1).jpg', 'red_listing']],
    ],
    ['a name the user typed is kept', [['mug', 'My mug']], 'product', 'listing', [fresh('mug')], [['/out/mug_compressed (1).jpg', 'My mug']]],
    ['a blank new suffix drops the old default', [['red', 'red_product']], 'product', '  ', [fresh('red')], []],
    ['a failed result gets no default name', [], 'product', 'listing', [fresh('bad', { error: 'broken' })], []],
    ['without the old preset every carried name is kept', [['red', 'red_product']], null, 'listing', [fresh('red')], [['/out/red_compressed (1).jpg', 'red_product']]],
  ])('%s', (_case, carried, oldSuffix, newSuffix, results, expected) => {
    const next = recompressRenames(new Map(), new Map(carried), results, oldSuffix === null ? null : { renameSuffix: oldSuffix }, newSuffix);
    expect([...next]).toEqual(expected);
  });

  test('entries of results not run again are kept', () => {
    const kept = new Map([['/out/other_compressed.jpg', 'other_product']]);
    const next = recompressRenames(kept, new Map(), [fresh('red')], { renameSuffix: 'product' }, 'product');
    expect([...next]).toEqual([
      ['/out/other_compressed.jpg', 'other_product'],
      ['/out/red_compressed (1).jpg', 'red_product'],
    ]);
  });
});
