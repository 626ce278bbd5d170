import { beforeEach, describe, expect, test, vi } from 'vitest';
import { invoke } from '../platform/bridge';
import type { CompressionResult } from '../platform/records';
import { destinationPhotoKey, exportResults, openFolderOnce, pendingForDestination, saveSignature } from './exportRules';

vi.mock('../platform/bridge', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

beforeEach(() => {
  invokeMock.mockReset();
});

test('pendingForDestination keeps the order and leaves out finished pairs', () => {
  const finished = new Set([destinationPhotoKey('etsy', '/w/b.png#2'), destinationPhotoKey('ebay', '/w/a.png#1')]);
  expect(pendingForDestination('etsy', ['/w/c.png', '/w/b.png#2', '/w/a.png#1'], finished)).toEqual(['/w/c.png', '/w/a.png#1']);
  expect(pendingForDestination('ebay', ['/w/a.png#1'], finished)).toEqual([]);
  expect(destinationPhotoKey('etsy', '/w/a.png#1')).toBe('etsy::/w/a.png#1');
});

describe('saveSignature', () => {
  const base = {
    resultIdentities: ['/w/b.png#2', '/w/a.png#1'],
    destinationIds: ['shopify', 'etsy'],
    outputFolder: '/home/ann/Shop',
    renameMap: new Map([
      ['/o/b_compressed.webp', 'b_shopify'],
      ['/o/a_compressed.webp', 'mug'],
    ]),
    folderOverride: null,
  };

  test('the exact text', () => {
    expect(saveSignature(base)).toBe(
      '{"results":["/w/a.png#1","/w/b.png#2"],"destinations":["etsy","shopify"],"outputFolder":"/home/ann/Shop",' +
        '"renames":"/o/a_compressed.webp=mug|/o/b_compressed.webp=b_shopify","folderOverride":""}',
    );
    expect(saveSignature({ ...base, outputFolder: undefined, renameMap: new Map() })).toContain('"outputFolder":"","renames":""');
  });

  test('the order of the lists does not count', () => {
    expect(
      saveSignature({
        ...base,
        resultIdentities: [...base.resultIdentities].reverse(),
        destinationIds: [...base.destinationIds].reverse(),
        renameMap: new Map([...base.renameMap].reverse()),
      }),
    ).toBe(saveSignature(base));
  });

  test.each([
    ['a rename', { renameMap: new Map([...base.renameMap, ['/o/a_compressed.webp', 'cup']]) }],
    ['the default folder', { outputFolder: '/home/ann/Other' }],
    ['the folder override', { folderOverride: '/media/usb' }],
    ['a destination', { destinationIds: ['shopify'] }],
    ['a photo', { resultIdentities: ['/w/a.png#1'] }],
  ])('changes with %s', (_name, change) => {
    expect(saveSignature({ ...base, ...change })).not.toBe(saveSignature(base));
  });
});

test('exportResults sends the results as they are, the renames and the subfolders', async () => {
  const report = { outcomes: [], cleanupWarning: false };
  invokeMock.mockResolvedValueOnce(report);
  const results = [
    { compressedPath: '/o/a_compressed.webp', sourceRelativePath: 'Shoes/Red' },
    { compressedPath: '/o/b_compressed.webp', sourceRelativePath: '' },
    { compressedPath: '/o/c_compressed.webp' },
  ] as CompressionResult[];
  await expect(exportResults(results, '/s/Etsy', new Map([['/o/a_compressed.webp', 'mug']]))).resolves.toBe(report);
  expect(invokeMock).toHaveBeenCalledWith('export_compressed_images', {
    destination: '/s/Etsy',
    results,
    renameMap: { '/o/a_compressed.webp': 'mug' },
    relativePathMap: { '/o/a_compressed.webp': 'Shoes/Red' },
  });

  invokeMock.mockRejectedValueOnce({ kind: 'path_too_long', message: 'Path is too long' });
  await expect(exportResults(results, '/s/Etsy')).rejects.toEqual({ kind: 'path_too_long', message: 'Path is too long' });
  expect(invokeMock.mock.calls[1][1]).toMatchObject({ renameMap: {} });
});

describe('openFolderOnce', () => {
  test('a second request for a folder being opened is dropped, blanks around do not count', async () => {
    let release: () => void = () => {};
    invokeMock.mockImplementationOnce(() => new Promise((resolve) => (release = () => resolve(null))));
    const first = openFolderOnce('/s/Etsy');
    await openFolderOnce('  /s/Etsy ');
    expect(invokeMock).toHaveBeenCalledTimes(1);
    expect(invokeMock).toHaveBeenCalledWith('open_folder', { path: '/s/Etsy' });
    release();
    await first;
    invokeMock.mockResolvedValueOnce(null);
    await openFolderOnce('/s/Etsy');
    expect(invokeMock).toHaveBeenCalledTimes(2);
  });

  test('folders that differ in letter case are two folders', async () => {
    invokeMock.mockImplementation(() => new Promise(() => {}));
    void openFolderOnce('/s/etsy-case');
    void openFolderOnce('/s/Etsy-case');
    expect(invokeMock).toHaveBeenCalledTimes(2);
  });

  test('a failure is passed on and frees the folder', async () => {
    invokeMock.mockRejectedValueOnce('That saved folder no longer exists or is unavailable');
    await expect(openFolderOnce('/gone')).rejects.toBe('That saved folder no longer exists or is unavailable');
    invokeMock.mockResolvedValueOnce(null);
    await openFolderOnce('/gone');
    expect(invokeMock).toHaveBeenCalledTimes(2);
  });

  test('an empty path does nothing', async () => {
    await openFolderOnce('   ');
    expect(invokeMock).not.toHaveBeenCalled();
  });
});
