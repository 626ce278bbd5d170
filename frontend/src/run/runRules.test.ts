import { describe, expect, test } from 'vitest';
import type { PhotoEntry } from '../intake/photoEntry';
import type { CompressionResult } from '../platform/records';
import { testResult } from '../platform/testRecords';
import {
  countNewNames,
  defaultRenames,
  mergeDuplicates,
  mergeNames,
  mergeRunResults,
  runPhotoName,
  splitPhotosInBatch,
} from './runRules';

function photo(name: string, path?: string): PhotoEntry {
  const file = new File([path ? '' : `bytes of ${name}`], name);
  if (path) Object.defineProperty(file, 'path', { value: path });
  return file as PhotoEntry;
}

function result(working: string, sha: string, fields: Partial<CompressionResult> = {}): CompressionResult {
  return testResult(working, { originalPath: `/w/in/${working}`, compressedPath: `/w/out/${working}.${sha}.webp`, originalSha256: sha, ...fields });
}

describe('name lists', () => {
  test.each<[string, string[][], string[]]>([
    ['trimmed, one per name ignoring case, first form kept', [[' a.jpg', 'B.png'], ['A.JPG ', 'c.gif', '']], ['a.jpg', 'B.png', 'c.gif']],
    ['blank names dropped', [['  ', ''], ['x']], ['x']],
  ])('%s', (_name, lists, expected) => {
    expect(mergeNames(...lists)).toEqual(expected);
  });

  test('new names are counted against the previous list, trimmed and ignoring case', () => {
    expect(countNewNames(['a.pdf', 'B.doc'], [' A.PDF', 'c.txt', 'b.doc'])).toBe(1);
  });

  test('duplicate entries: one per copy, the later winning', () => {
    expect(mergeDuplicates([{ name: 'a', compressedPath: '/1' }], [{ name: 'b', compressedPath: '/2' }, { name: 'c', compressedPath: '/1' }])).toEqual([
      { name: 'c', compressedPath: '/1' },
      { name: 'b', compressedPath: '/2' },
    ]);
  });

  test.each<[string, PhotoEntry, string]>([
    ['its name', photo('a.jpg'), 'a.jpg'],
    ['else its path', photo('', '/p/b.jpg'), 'b.jpg'],
    ['else "Photo"', photo(''), 'Photo'],
  ])('a run names a photo by %s', (_name, p, expected) => {
    expect(runPhotoName(p)).toBe(expected);
  });
});

describe('mergeRunResults', () => {
  const previousPhoto = photo('a.jpg', '/shop/a.jpg');
  const previous = result('a.jpg', 's1');

  test('two photos with the same name and different bytes both stay', () => {
    const p1 = photo('a.jpg', '/shop/red/a.jpg');
    const p2 = photo('a.jpg', '/shop/blue/a.jpg');
    const r1 = result('a.jpg', 'red', { runId: 2 });
    const r2 = result('a.jpg', 'blue', { runId: 3 });
    const merged = mergeRunResults([], [], [
      { photo: p1, results: [r1] },
      { photo: p2, results: [r2] },
    ]);
    expect(merged.results).toEqual([r1, r2]);
    expect(merged.files).toEqual([p1, p2]);
    expect(merged.duplicates).toEqual([]);
  });

  test('a photo the batch already holds becomes a duplicate entry and leaves the batch again', () => {
    const again = photo('a.jpg', '/shop/copy-of-a.jpg');
    const merged = mergeRunResults([previous], [previousPhoto], [{ photo: again, results: [result('a.jpg', 's1', { runId: 5, compressedPath: '/w/out/other.webp' })] }]);
    expect(merged.results).toEqual([previous]);
    expect(merged.files).toEqual([previousPhoto]);
    expect(merged.duplicates).toEqual([{ name: 'a.jpg', compressedPath: previous.compressedPath }]);
  });

  test('the same photo twice in one run is kept once', () => {
    const p1 = photo('b.jpg', '/shop/b.jpg');
    const p2 = photo('b.jpg', '/shop/b.jpg');
    const merged = mergeRunResults([], [], [
      { photo: p1, results: [result('b.jpg', 's2', { runId: 2 })] },
      { photo: p2, results: [result('b.jpg', 's2', { runId: 3, compressedPath: '/w/out/b (1).webp' })] },
    ]);
    expect(merged.results).toHaveLength(1);
    expect(merged.files).toEqual([p1]);
  });

  test('refusals without a digest are never taken for the same photo', () => {
    const refusal = result('a.gif', '', { error: 'GIF images aren’t supported', compressedPath: '' });
    const p1 = photo('a.gif');
    const p2 = photo('a.gif');
    const merged = mergeRunResults([], [], [
      { photo: p1, results: [refusal] },
      { photo: p2, results: [{ ...refusal }] },
    ]);
    expect(merged.results).toHaveLength(2);
    expect(merged.files).toEqual([p1, p2]);
  });

  test('a photo answered with nothing stays in the batch', () => {
    const p = photo('c.jpg', '/shop/c.jpg');
    expect(mergeRunResults([], [], [{ photo: p, results: [] }]).files).toEqual([p]);
  });
});

describe('defaultRenames', () => {
  const ok = result('a.jpg', 's1', { compressedPath: '/w/out/a_compressed.webp' });
  const failed = result('b.jpg', 's2', { compressedPath: '/w/in/b.jpg', error: 'broken' });
  const named = result('c.jpg', 's3', { compressedPath: '/w/out/c_compressed.webp' });
  test.each<[string, string | undefined, [string, string][]]>([
    ['the suffix names new successes only, typed names stay', 'product', [['/w/out/c_compressed.webp', 'mine'], ['/w/out/a_compressed.webp', 'a_product']]],
    ['a blank suffix names nothing', ' ', [['/w/out/c_compressed.webp', 'mine']]],
  ])('%s', (_name, suffix, expected) => {
    const before = new Map([['/w/out/c_compressed.webp', 'mine']]);
    expect([...defaultRenames(before, [ok, failed, named], suffix)]).toEqual(expected);
  });
});

describe('photos already in a finished batch', () => {
  const onDisk = photo('a.jpg', '/shop/a.jpg');
  const existing = result('a.jpg', 'aaa');
  const inMemory = result('drop.png', 'digest-of-drop');
  const photoOf = (r: CompressionResult) => (r === existing ? onDisk : undefined);

  test.each<[string, PhotoEntry, string | null, boolean]>([
    ['the same path', photo('a.jpg', '/shop/a.jpg'), null, true],
    ['a path differing in case is another file here', photo('A.jpg', '/shop/A.jpg'), null, false],
    ['another folder, same name', photo('a.jpg', '/other/a.jpg'), null, false],
    ['a dropped photo with the same name and bytes', photo('DROP.png'), 'digest-of-drop', true],
    ['a dropped photo with the same name and other bytes', photo('drop.png'), 'something else', false],
    ['a dropped photo whose bytes cannot be read', photo('drop.png'), null, false],
    ['a dropped photo with another name', photo('new.png'), 'digest-of-drop', false],
  ])('%s', async (_name, incoming, digest, duplicate) => {
    const split = await splitPhotosInBatch([incoming], [onDisk], [existing, inMemory], photoOf, async () => digest);
    expect(split.fresh).toEqual(duplicate ? [] : [incoming]);
    expect(split.duplicates.length > 0).toBe(duplicate);
  });

  test('a duplicate points at the result of its own photo', async () => {
    const split = await splitPhotosInBatch([photo('a.jpg', '/shop/a.jpg')], [onDisk], [existing], photoOf);
    expect(split.duplicates).toEqual([{ name: 'a.jpg', compressedPath: existing.compressedPath }]);
  });
});
