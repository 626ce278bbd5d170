// The workflow's transitions, driven through the real operations with the
// core's commands answered by the test.
import { afterAll, beforeEach, describe, expect, test, vi } from 'vitest';
import type { PhotoEntry } from '../intake/photoEntry';
import type { CompressionResult, Preset } from '../platform/records';
import { testResult } from '../platform/testRecords';

type Handler = (args: Record<string, unknown>) => unknown;
let handlers: Record<string, Handler> = {};
const calls: { command: string; args: Record<string, unknown> }[] = [];
vi.mock('../platform/bridge', () => ({
  isInApp: () => false,
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    calls.push({ command, args });
    const handler = handlers[command];
    if (!handler) throw new Error(`no answer for ${command}`);
    return handler(args);
  },
}));
const toasts: { id?: string; title: string; action?: { label: string; onClick: () => void } }[] = [];
vi.mock('../ui/toast', () => ({ showToast: (t: (typeof toasts)[number]) => toasts.push(t), dismissToast: () => {} }));

const g = globalThis as Record<string, unknown>;
g.window = globalThis;
g.document = { visibilityState: 'visible', querySelector: () => null };
g.requestAnimationFrame = (cb: (t: number) => void) => setTimeout(() => cb(Date.now()), 0);
g.matchMedia = () => ({ matches: true });
afterAll(async () => {
  // A finished run schedules its confetti two frames on; let those frames pass
  // before the page globals go, or they fire into a torn-down environment.
  await new Promise((resolve) => setTimeout(resolve, 20));
  delete g.window;
  delete g.document;
});

const { createOperations } = await import('../app/operations');
const { ViewStore } = await import('../app/store');
const { initialMainViewRecord } = await import('../app/record');
const { resetCallLedger } = await import('./callLedger');
type Record_ = ReturnType<typeof initialMainViewRecord>;

const PRESET = { id: 'shopify', label: 'For Shopify', renameSuffix: 'product', format: 'webp', quality: 82, maxWidth: 2048, maxHeight: 2048, sizingMode: 'fit' } as Preset;

function photo(path: string): PhotoEntry {
  const file = new File([], path.slice(path.lastIndexOf('/') + 1));
  Object.defineProperty(file, 'path', { value: path });
  Object.defineProperty(file, 'inspectionReady', { value: true });
  return file as PhotoEntry;
}

let runId = 0;
function answerFor(args: Record<string, unknown>): CompressionResult[] {
  const image = (args.images as { path: string; filename: string }[])[0];
  runId += 1;
  return [
    testResult(image.filename, {
      originalPath: `/work/in/${image.filename}`,
      compressedPath: `/work/out/${image.filename}-${runId}.webp`,
      runId,
      originalSha256: `sha:${image.path}`,
    }),
  ];
}

function setup(fields: Partial<Record_> = {}) {
  const store = new ViewStore<Record_>({ ...initialMainViewRecord(), activePreset: PRESET, ...fields });
  const ops = createOperations(store);
  return { store, ops };
}

const settle = () => new Promise((r) => setTimeout(r, 5));

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  calls.length = 0;
  toasts.length = 0;
  runId = 0;
  resetCallLedger();
  handlers = {
    handle_images: answerFor,
    inspect_image_file: () => ({ status: 'ready' }),
    cancel_compression: () => null,
    // The tips store, asked after each finished run: no tip dismissed yet.
    'plugin:store|load': () => null,
    'plugin:store|get': () => ({ exists: false }),
  };
});

async function doneBatch(paths: string[]) {
  const view = setup();
  await view.ops.addPhotos(paths.map(photo), 0, 0, [], [], true, true);
  expect(view.store.current.appState).toBe('done');
  return view;
}

describe('transitions of the workflow state', () => {
  test('a new batch runs to "done" with its results, files and default names', async () => {
    const { store, ops } = setup();
    const photos = [photo('/shop/a.jpg'), photo('/shop/b.jpg')];
    await ops.addPhotos(photos, 1, 0, ['notes.pdf'], [], true, true, ['notes.pdf']);
    const r = store.current;
    expect(r.appState).toBe('done');
    expect(r.isCompressing).toBe(false);
    expect(r.results.map((x) => x.originalPath)).toEqual(['/work/in/a.jpg', '/work/in/b.jpg']);
    expect(r.files).toEqual(photos);
    expect(r.resultsPreset).toBe(PRESET);
    expect([...r.renameMap.values()]).toEqual(['a.jpg-1_product', 'b.jpg-2_product']);
    expect(r.batchWrongFileCount).toBe(1);
    expect(r.wrongFileNames).toEqual(['notes.pdf']);
    expect(r.showAllResults).toBe(true);
    expect(r.confettiFired).toBe(true);
    expect(calls.filter((c) => c.command === 'handle_images')).toHaveLength(2);
  });

  test('an append keeps the batch and adds only photos it does not hold', async () => {
    const { store, ops } = await doneBatch(['/shop/a.jpg']);
    await ops.addPhotos([photo('/shop/a.jpg'), photo('/shop/c.jpg')], 0, 0, [], [], true, true);
    const r = store.current;
    expect(r.appState).toBe('done');
    expect(r.results.map((x) => x.originalPath)).toEqual(['/work/in/a.jpg', '/work/in/c.jpg']);
    expect(r.duplicateResults).toEqual([{ name: 'a.jpg', compressedPath: '/work/out/a.jpg-1.webp' }]);
    expect(r.snapshot).toBeNull();
  });

  test('photos all in the batch already run nothing and show the list', async () => {
    const { store, ops } = await doneBatch(['/shop/a.jpg']);
    store.set({ showAllResults: false });
    calls.length = 0;
    await ops.addPhotos([photo('/shop/a.jpg')], 0, 0, [], [], true, true);
    expect(calls).toEqual([]);
    expect(store.current.showAllResults).toBe(true);
    expect(store.current.duplicateResults).toHaveLength(1);
  });

  test('a new batch whose first photo fails ends "idle"', async () => {
    handlers.handle_images = () => {
      throw 'WebP compression failed: out of memory';
    };
    const { store, ops } = setup();
    await ops.addPhotos([photo('/shop/a.jpg'), photo('/shop/b.jpg')], 0, 0, [], [], true, true);
    expect(store.current.appState).toBe('idle');
    expect(store.current.isCompressing).toBe(false);
    expect(toasts.map((t) => t.title)).toEqual(["Some photos couldn't be processed"]);
  });

  test('a refusal of photo 3 of 5 keeps the first two, and "Try again" runs the photos without a result', async () => {
    handlers.handle_images = (args) => {
      const image = (args.images as { filename: string }[])[0];
      if (image.filename === 'c.jpg') throw 'WebP compression failed: boom';
      return answerFor(args);
    };
    const { store, ops } = setup();
    const photos = ['a', 'b', 'c', 'd', 'e'].map((n) => photo(`/shop/${n}.jpg`));
    await ops.addPhotos(photos, 0, 0, [], [], true, true);
    expect(calls.filter((c) => c.command === 'handle_images').map((c) => (c.args.images as { filename: string }[])[0].filename)).toEqual([
      'a.jpg',
      'b.jpg',
      'c.jpg',
    ]);
    expect(store.current.appState).toBe('done');
    expect(store.current.results).toHaveLength(2);
    expect(store.current.files).toEqual(photos.slice(0, 2));

    handlers.handle_images = answerFor;
    calls.length = 0;
    toasts[0].action!.onClick();
    await vi.waitFor(() => expect(store.current.results).toHaveLength(5));
    expect(calls.filter((c) => c.command === 'handle_images').map((c) => (c.args.images as { filename: string }[])[0].filename)).toEqual([
      'c.jpg',
      'd.jpg',
      'e.jpg',
    ]);
    expect(store.current.files).toEqual([...photos.slice(0, 2), ...photos.slice(2)]);
  });

  test('an append whose photos are all unreadable returns to the batch as it was', async () => {
    const { store, ops } = await doneBatch(['/shop/a.jpg']);
    store.set({ skippedFileNames: ['x.pdf'], batchWrongFileCount: 1 });
    const before = store.current;
    handlers.inspect_image_file = () => ({ status: 'corrupt' });
    const unchecked = new File([], 'bad.jpg') as PhotoEntry;
    Object.defineProperty(unchecked, 'path', { value: '/shop/bad.jpg' });
    await ops.addPhotos([unchecked], 0, 0, [], [], true, false);
    const r = store.current;
    expect(r.appState).toBe('done');
    expect(r.results).toEqual(before.results);
    expect(r.skippedFileNames).toEqual(['x.pdf']);
    expect(r.batchCorruptCount).toBe(before.batchCorruptCount);
    expect(toasts.map((t) => t.title)).toEqual(["This photo couldn't be opened"]);
  });

  test.each<[string, boolean]>([
    ['a new batch', false],
    ['an append', true],
  ])('cancelling %s returns to where it was; a late answer changes nothing', async (_name, append) => {
    const view = append ? await doneBatch(['/shop/a.jpg']) : setup();
    const before = view.store.current;
    let release!: () => void;
    handlers.handle_images = (args) =>
      new Promise((resolve) => {
        release = () => resolve(answerFor(args));
      });
    const running = view.ops.addPhotos([photo('/shop/x.jpg'), photo('/shop/y.jpg')], 0, 0, [], [], true, true);
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    expect(view.store.current.appState).toBe('compressing');
    await view.ops.cancelRun();
    expect(view.store.current.isCancelling).toBe(true);
    release();
    await running;
    await settle();
    const r = view.store.current;
    expect(r.appState).toBe(append ? 'done' : 'idle');
    expect(r.results).toEqual(before.results);
    expect(r.files).toEqual(before.files);
    expect(r.isCompressing).toBe(false);
    expect(calls.filter((c) => c.command === 'handle_images')).toHaveLength(append ? 2 : 1);
    expect(toasts.at(-1)?.title).toBe('Cancelling — your originals are safe');
  });

  test('a second add during a run is ignored; during an acknowledged cancel it runs', async () => {
    const { store, ops } = setup();
    let release!: () => void;
    handlers.handle_images = (args) =>
      new Promise((resolve) => {
        release = () => resolve(answerFor(args));
      });
    const first = ops.addPhotos([photo('/shop/a.jpg')], 0, 0, [], [], true, true);
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    await ops.addPhotos([photo('/shop/b.jpg')], 0, 0, [], [], true, true);
    expect(calls.filter((c) => c.command === 'handle_images')).toHaveLength(1);

    await ops.cancelRun();
    handlers.handle_images = answerFor;
    await ops.addPhotos([photo('/shop/b.jpg')], 0, 0, [], [], true, true);
    release();
    await first;
    await settle();
    expect(store.current.appState).toBe('done');
    expect(store.current.results.map((x) => x.originalPath)).toEqual(['/work/in/b.jpg']);
  });

  test('without a preset nothing runs', async () => {
    const { store, ops } = setup({ activePreset: null });
    await ops.addPhotos([photo('/shop/a.jpg')]);
    expect(store.current.appState).toBe('idle');
    expect(toasts.map((t) => t.id)).toEqual(['preset-not-ready']);
    expect(calls).toEqual([]);
  });
});
