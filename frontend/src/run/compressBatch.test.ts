import { beforeEach, describe, expect, test, vi } from 'vitest';
import type { PhotoEntry } from '../intake/photoEntry';
import type { Preset } from '../platform/records';
import { testPreset } from '../platform/testRecords';
import { TOO_LARGE_MESSAGE } from '../intake/review';

const invoke = vi.fn();
vi.mock('../platform/bridge', () => ({ invoke: (...args: unknown[]) => invoke(...args), isInApp: () => true }));
const toasts: unknown[] = [];
vi.mock('../ui/toast', () => ({ showToast: (t: unknown) => toasts.push(t) }));

const {
  baseNameOf,
  compressBatch,
  describeLines,
  detectImageSubtype,
  imageDataOf,
  isBadFileRejection,
  preflightToasts,
  runCompressOptions,
  subtypeFromName,
  unsendableResult,
} = await import('./compressBatch');

const preset = testPreset;

/** A photo whose size stands for a real one's: its bytes are never read. */
function sized(name: string, size: number, path?: string): PhotoEntry {
  const file = photo(name, JPEG, path);
  Object.defineProperty(file, 'size', { value: size });
  Object.defineProperty(file, 'arrayBuffer', { value: () => Promise.reject(new Error('read')) });
  return file;
}

function photo(name: string, bytes: number[] | string = [], path?: string): PhotoEntry {
  const file = new File([typeof bytes === 'string' ? bytes : new Uint8Array(bytes)], name);
  if (path !== undefined) Object.defineProperty(file, 'path', { value: path });
  return file as PhotoEntry;
}

const JPEG = [0xff, 0xd8, 0xff, 0xe0, 0, 16];
const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0];

describe('the options of a run', () => {
  test.each<[string, Preset, Record<string, unknown>]>([
    [
      'shopify sends neither padding, enlargement nor quality preservation',
      preset('shopify', { format: 'webp', quality: 82, maxWidth: 2048, maxHeight: 2048 }),
      { quality: 82, maxWidth: 2048, maxHeight: 2048, format: 'webp', cropToFill: false, sizingMode: 'fit', formatExplicitlyRequested: false, emitMachineMode: true },
    ],
    [
      'pod sends 300 dpi',
      preset('pod', { quality: 95 }),
      { quality: 95, maxWidth: 2000, maxHeight: 2000, format: 'jpeg', cropToFill: false, sizingMode: 'fit', formatExplicitlyRequested: false, dpi: 300, emitMachineMode: true },
    ],
    [
      'custom sends its own choices and asks for its format',
      preset('custom', { sizingMode: 'pad', paddingColor: '#ABCDEF', allowEnlarge: true, preserveQuality: false }),
      { quality: 82, maxWidth: 2000, maxHeight: 2000, format: 'jpeg', cropToFill: false, sizingMode: 'pad', paddingColor: '#abcdef', allowEnlarge: true, preserveQuality: false, formatExplicitlyRequested: true, emitMachineMode: true },
    ],
    [
      'custom without its own quality choice leaves it to the core',
      preset('custom', { sizingMode: 'fit' }),
      { quality: 82, maxWidth: 2000, maxHeight: 2000, format: 'jpeg', cropToFill: false, sizingMode: 'fit', allowEnlarge: false, formatExplicitlyRequested: true, emitMachineMode: true },
    ],
  ])('%s', (_name, p, expected) => {
    expect(runCompressOptions(p)).toEqual(expected);
  });
});

describe('names and types', () => {
  test.each<[string, string]>([
    ['C:\\Shop\\a.jpg', 'a.jpg'],
    ['/home/ann/b.png', 'b.png'],
    ['/home/ann/', '/home/ann/'],
    ['plain', 'plain'],
  ])('baseNameOf(%j) is %j', (path, expected) => {
    expect(baseNameOf(path)).toBe(expected);
  });

  test.each<[string, string]>([
    ['photo.JPG', 'jpg'],
    ['JPEG', 'jpeg'],
    ['Scan', 'scan'],
    ['photo.', 'jpeg'],
  ])('the name %j suggests %j', (name, expected) => {
    expect(subtypeFromName(name)).toBe(expected);
  });

  test.each<[string, number[], string | null]>([
    ['jpeg', JPEG, 'jpeg'],
    ['png', PNG, 'png'],
    ['webp', [...'RIFF'].map((c) => c.charCodeAt(0)).concat([0, 0, 0, 0], [...'WEBP'].map((c) => c.charCodeAt(0))), 'webp'],
    ['tiff (little-endian)', [0x49, 0x49, 0x2a, 0], 'tiff'],
    ['bmp', [0x42, 0x4d, 0, 0], 'bmp'],
    ['unknown', [1, 2, 3], null],
  ])('bytes of %s', (_name, bytes, expected) => {
    expect(detectImageSubtype(new Uint8Array(bytes))).toBe(expected);
  });

  test.each<[string, PhotoEntry, { data: string; filename: string; path: string }]>([
    ['a photo on disk goes by its path', photo('a.jpg', [], '/shop/a.jpg'), { data: '', filename: 'a.jpg', path: '/shop/a.jpg' }],
    ['a relative path is sent as data', photo('b.jpg', JPEG, 'shop/b.jpg'), { data: 'data:image/jpeg;base64,/9j/4AAQ', filename: 'b.jpg', path: '' }],
    ['the type comes from the bytes, not the name', photo('mislabelled.jpg', PNG), { data: 'data:image/png;base64,iVBORw0KGgoAAA==', filename: 'mislabelled.jpg', path: '' }],
    ['unknown bytes: the whole name without a dot, lower-cased', photo('SCAN', [1, 2, 3]), { data: 'data:image/scan;base64,AQID', filename: 'SCAN', path: '' }],
  ])('%s', async (_name, p, expected) => {
    expect(await imageDataOf(p)).toEqual(expected);
  });
});

describe('rejections and preflight texts', () => {
  test.each<[unknown, boolean]>([
    ['Invalid base64 image format', true],
    [new Error('No images were processed. Check input files exist and format is supported. Method: lossy'), true],
    ['WebP compression failed: out of memory', false],
    [{ message: 'Decode error' }, true],
    [42, false],
  ])('%j names a bad file: %j', (error, expected) => {
    expect(isBadFileRejection(error)).toBe(expected);
  });

  test('a description shows three lines and how many more', () => {
    expect(describeLines(['a', 'b', 'c', 'd', 'e'])).toBe('a\nb\nc\n+ 2 more');
    expect(describeLines(['a'])).toBe('a');
  });

  test.each<[string, Parameters<typeof preflightToasts>[0], string[]]>([
    [
      'refusals and warnings',
      [
        { path: '/a', fileName: 'a.jpg', issues: [{ severity: 'cannot_process', message: 'Too small.' }, { severity: 'warning', message: 'Transparent.' }] },
        { path: '/b', fileName: 'b.jpg', issues: [{ severity: 'cannot_process', message: 'Too small.' }] },
      ],
      ["error|2 photos can't be processed with these settings|a.jpg: Too small.\nb.jpg: Too small.", 'warning|1 photo needs attention|a.jpg: Transparent.'],
    ],
    [
      'only below the recommended minimum',
      [{ path: '/a', fileName: 'a.jpg', issues: [{ severity: 'warning', message: 'This photo is below the recommended minimum of 1000 x 1000. It will not be enlarged.' }] }],
      ['warning|1 amazon photo is below the recommended minimum|They will be processed without enlargement.'],
    ],
  ])('%s', (_name, items, expected) => {
    const shown = preflightToasts(items, preset('amazon')).map((t) => `${t.kind}|${t.title}|${t.description}`);
    expect(shown).toEqual(expected);
  });
});

describe('compressBatch', () => {
  beforeEach(() => {
    invoke.mockReset();
    toasts.length = 0;
  });

  const answerFor = (path: string, runId: number) => [{ originalPath: path, compressedPath: `${path}.webp`, runId, error: null, reductionPercent: 10 }];

  test('one call per photo, in order; only the first asks for the machine mode', async () => {
    invoke.mockImplementation(async (command: string, args: { images: { filename: string }[] }) =>
      command === 'handle_images' ? answerFor(args.images[0].filename, 1) : [],
    );
    const events: string[] = [];
    const results = await compressBatch(
      [photo('a.jpg', JPEG), photo('b.jpg', JPEG), photo('c.jpg', JPEG)],
      preset('etsy'),
      (i, n) => events.push(`start ${i}/${n}`),
      (i, name, r) => events.push(`done ${i} ${name} ${r?.compressedPath}`),
      undefined,
      undefined,
      true,
    );
    const calls = invoke.mock.calls.filter(([c]) => c === 'handle_images');
    expect(calls.map(([, a]) => a.options.emitMachineMode)).toEqual([true, false, false]);
    expect(events).toEqual(['start 0/3', 'done 0 a.jpg a.jpg.webp', 'start 1/3', 'done 1 b.jpg b.jpg.webp', 'start 2/3', 'done 2 c.jpg c.jpg.webp']);
    expect(results.map((r) => r.sourceRelativePath)).toEqual(['', '', '']);
  });

  test('a rejected photo ends the call: it is reported as a bad file, later photos are not sent', async () => {
    invoke.mockImplementation(async (_command: string, args: { images: { filename: string }[] }) => {
      if (args.images[0].filename === 'b.jpg') throw 'Invalid base64 image format';
      return answerFor(args.images[0].filename, 1);
    });
    const bad: string[] = [];
    await expect(
      compressBatch([photo('a.jpg', JPEG), photo('b.jpg', JPEG), photo('c.jpg', JPEG)], preset('etsy'), () => {}, undefined, undefined, (n) => bad.push(n), true),
    ).rejects.toBe('Invalid base64 image format');
    expect(invoke.mock.calls.map(([, a]) => a.images[0].filename)).toEqual(['a.jpg', 'b.jpg']);
    expect(bad).toEqual(['b.jpg']);
  });

  test('once no longer current, the answer is dropped and nothing more is sent', async () => {
    let current = true;
    invoke.mockImplementation(async (_c: string, args: { images: { filename: string }[] }) => {
      current = false;
      return answerFor(args.images[0].filename, 1);
    });
    const results = await compressBatch([photo('a.jpg', JPEG), photo('b.jpg', JPEG)], preset('etsy'), () => {}, undefined, () => current, undefined, true);
    expect(results).toEqual([]);
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  test.each<[string, PhotoEntry, boolean]>([
    ['an in-memory photo at the limit is sent', sized('at-limit.jpg', 104_857_600), true],
    ['an in-memory photo over the limit is not', sized('huge.jpg', 104_857_601), false],
    ['a photo on disk goes by its path whatever its size', sized('huge.jpg', 300_000_000, '/s/huge.jpg'), true],
  ])('%s', (_case, p, sent) => {
    const failed = unsendableResult(p);
    expect(failed === null).toBe(sent);
    if (failed) expect(failed).toMatchObject({ originalPath: 'huge.jpg', compressedPath: '', error: TOO_LARGE_MESSAGE, originalSize: 104_857_601 });
  });

  test('a photo too large to send becomes its own failed result, unread; the others run, the first sent asks for the machine mode', async () => {
    invoke.mockImplementation(async (_c: string, args: { images: { filename: string }[] }) => answerFor(args.images[0].filename, 1));
    const events: string[] = [];
    const results = await compressBatch(
      [sized('huge.jpg', 262_000_000), photo('a.jpg', JPEG), photo('b.jpg', JPEG)],
      preset('etsy'),
      (i) => events.push(`start ${i}`),
      (i, name, r) => events.push(`done ${i} ${name} ${r?.error ?? 'ok'}`),
      undefined,
      undefined,
      true,
    );
    const calls = invoke.mock.calls.filter(([c]) => c === 'handle_images');
    expect(calls.map(([, a]) => [a.images[0].filename, a.options.emitMachineMode])).toEqual([
      ['a.jpg', true],
      ['b.jpg', false],
    ]);
    expect(events).toEqual([`start 0`, `done 0 huge.jpg ${TOO_LARGE_MESSAGE}`, 'start 1', 'done 1 a.jpg ok', 'start 2', 'done 2 b.jpg ok']);
    expect(results.map((r) => [r.originalPath, r.error])).toEqual([
      ['huge.jpg', TOO_LARGE_MESSAGE],
      ['a.jpg', null],
      ['b.jpg', null],
    ]);
  });

  test('the preflight runs for photos on disk only, and its toasts never stop the run', async () => {
    invoke.mockImplementation(async (command: string) => {
      if (command === 'preflight_images') return [{ path: '/s/a.jpg', fileName: 'a.jpg', issues: [{ severity: 'cannot_process', message: 'No.' }] }];
      return [];
    });
    await compressBatch([photo('a.jpg', [], '/s/a.jpg')], preset('etsy'), () => {});
    expect(invoke.mock.calls.map(([c]) => c)).toEqual(['preflight_images', 'handle_images']);
    expect(invoke.mock.calls[0][1]).toMatchObject({ paths: ['/s/a.jpg'], presetId: 'etsy' });
    expect(toasts).toHaveLength(1);

    invoke.mockClear();
    await compressBatch([photo('b.jpg', JPEG)], preset('etsy'), () => {});
    expect(invoke.mock.calls.map(([c]) => c)).toEqual(['handle_images']);
  });
});
