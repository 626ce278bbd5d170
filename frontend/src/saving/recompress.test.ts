import { describe, expect, test, vi } from 'vitest';
import type { PhotoEntry } from '../intake/photoEntry';
import type { CompressionResult } from '../platform/records';
import { testResult } from '../platform/testRecords';

// The run's modules reach the bridge and the toaster when loaded; these
// rules need neither.
vi.mock('../platform/bridge', () => ({ invoke: vi.fn(), listen: vi.fn(), isInApp: () => false }));
vi.mock('../ui/toast', () => ({ showToast: vi.fn(), dismissToast: vi.fn() }));

const { claimPhotos, recompressRenames } = await import('./recompress');

function photo(name: string, path: string): PhotoEntry {
  const file = new File([], name);
  Object.defineProperty(file, 'path', { value: path });
  return file as PhotoEntry;
}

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
  // The old result of a photo and its new one share the working file and the digest.
  const old = (name: string, compressedPath: string, fields = {}) => testResult(name, { compressedPath, ...fields });
  const fresh = (name: string, compressedPath: string, fields = {}) => testResult(name, { compressedPath, ...fields });
  const red = old('red.jpg', '/out/red_compressed.jpg');
  const redAgain = fresh('red.jpg', '/out/red_compressed (1).jpg');
  test.each<[string, [string, string][], string | null, string, [string, string][]]>([
    ["a name that was only the old preset's suffix follows the new one", [[red.compressedPath, 'red_product']], 'product', 'listing', [
      [redAgain.compressedPath, 'red_listing'],
    ]],
    ['a name the user typed is kept', [[red.compressedPath, 'My red']], 'product', 'listing', [[redAgain.compressedPath, 'My red']]],
    ['a blank new suffix drops the old default', [[red.compressedPath, 'red_product']], 'product', '  ', []],
    ['without the old preset every carried name is kept', [[red.compressedPath, 'red_product']], null, 'listing', [
      [redAgain.compressedPath, 'red_product'],
    ]],
    ['a name kept for a copy no result holds is not carried', [['/out/gone_compressed.jpg', 'Gone']], 'product', 'listing', [
      [redAgain.compressedPath, 'red_listing'],
    ]],
  ])('%s', (_case, before, oldSuffix, newSuffix, expected) => {
    const oldPreset = oldSuffix === null ? null : { renameSuffix: oldSuffix };
    const next = recompressRenames(new Map(), [red], new Map(before), [redAgain], oldPreset, newSuffix);
    expect([...next]).toEqual(expected);
  });

  test('a failed result gets no default name', () => {
    const failed = fresh('bad.jpg', '/out/bad_compressed.jpg', { error: 'broken' });
    expect([...recompressRenames(new Map(), [], new Map(), [failed], { renameSuffix: 'product' }, 'listing')]).toEqual([]);
  });

  // Photos whose copies share a stem: the typed name stays on its own photo.
  const mugJpg = old('mug.jpg', '/out/mug_compressed.jpg');
  const mugPng = old('mug.png', '/out/mug_compressed.png');
  const mugJpgAgain = fresh('mug.jpg', '/out/mug_compressed (1).jpg');
  const mugPngAgain = fresh('mug.png', '/out/mug_compressed (2).jpg');
  // Two IMG_0001.jpg from two folders: one working file name, two digests.
  const imgA = old('IMG_0001.jpg', '/out/IMG_0001_compressed.jpg', { originalSha256: 'aaa' });
  const imgB = old('IMG_0001.jpg', '/out/IMG_0001_compressed (1).jpg', { originalSha256: 'bbb' });
  const imgAAgain = fresh('IMG_0001.jpg', '/out/IMG_0001_compressed (2).jpg', { originalSha256: 'aaa' });
  const imgBAgain = fresh('IMG_0001.jpg', '/out/IMG_0001_compressed (3).jpg', { originalSha256: 'bbb' });
  // Each case: the old results, the stems kept for them, the new results, the stems they get.
  test.each<[string, CompressionResult[], string[], CompressionResult[], string[]]>([
    ['the second of mug.jpg and mug.png renamed', [mugJpg, mugPng], ['mug_product', 'blue-mug'], [mugJpgAgain, mugPngAgain], ['mug_listing', 'blue-mug']],
    ['the first of mug.jpg and mug.png renamed', [mugJpg, mugPng], ['blue-mug', 'mug_product'], [mugJpgAgain, mugPngAgain], ['blue-mug', 'mug_listing']],
    ['the second IMG_0001.jpg renamed', [imgA, imgB], ['IMG_0001_product', 'blue-mug'], [imgAAgain, imgBAgain], ['IMG_0001_listing', 'blue-mug']],
    ['the first IMG_0001.jpg renamed', [imgA, imgB], ['blue-mug', 'IMG_0001_product'], [imgAAgain, imgBAgain], ['blue-mug', 'IMG_0001_listing']],
  ])('%s: each name stays on its own photo', (_case, previous, stems, again, names) => {
    const before = new Map(previous.map((r, i) => [r.compressedPath, stems[i]]));
    const next = recompressRenames(new Map(), previous, before, again, { renameSuffix: 'product' }, 'listing');
    expect(again.map((r) => next.get(r.compressedPath))).toEqual(names);
  });

  test('entries of results not run again are kept', () => {
    const kept = new Map([['/out/other_compressed.jpg', 'other_product']]);
    const next = recompressRenames(kept, [red], new Map(), [redAgain], { renameSuffix: 'product' }, 'product');
    expect([...next]).toEqual([
      ['/out/other_compressed.jpg', 'other_product'],
      [redAgain.compressedPath, 'red_product'],
    ]);
  });
});
