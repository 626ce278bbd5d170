// Helpers for the photo intake tests: the core's verdicts as the fake native
// side answers them, a spy on the add step, and synthetic drops.

import type { Page } from '@playwright/test';
import type { InspectResult } from '../../../frontend/src/platform/records';
import type { FakeNative } from './fake-native';
import type { FixtureWindow } from './fixture-page';

/** The core's verdict on one file, as `inspect_image_file` and a folder scan give it. */
export type Verdict = InspectResult;

const REASONS: Record<Verdict['status'], [string, string]> = {
  ready: ['ready', 'Ready to optimize.'],
  unsupported: ['unsupported_format', 'GIF images aren’t supported for import yet. Please convert this image to JPEG, PNG, or WebP and try again.'],
  corrupt: ['decode_failed', 'This photo could not be opened.'],
  unreadable: ['unavailable', 'This photo could not be read.'],
};

/** The core's verdict on one path. */
export function verdict(path: string, status: Verdict['status'] = 'ready', format = 'jpeg', scanned = false): Verdict {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const [category, reason] = status === 'ready' && scanned ? ['candidate', 'Ready for full validation.'] : REASONS[status];
  return {
    path,
    originalFilename: name,
    status,
    detectedSupportedFormat: status === 'ready' ? format : null,
    canonicalExtension: status === 'ready' ? format : null,
    correctedWorkingFilename: name,
    extensionMismatch: false,
    width: status === 'ready' ? 1600 : null,
    height: status === 'ready' ? 1200 : null,
    category,
    reason,
  };
}

export function folderScan(files: Verdict[], extra: Record<string, unknown> = {}) {
  return {
    files,
    truncated: false,
    entriesVisited: files.length,
    filesVisited: files.length,
    category: 'complete',
    reason: 'Folder scan complete.',
    skippedPriorExports: 0,
    ...extra,
  };
}

/** Answers the status query and the inspection of paths from a table: folders are the keys given in `folders`. */
export function answerPaths(fake: FakeNative, verdicts: Verdict[], folders: string[] = []): void {
  fake.on('plugin:fs|stat', (args) => {
    const path = String(args.path);
    if (folders.includes(path)) return { isFile: false, isDirectory: true };
    if (verdicts.some((v) => v.path === path)) return { isFile: true, isDirectory: false };
    throw new Error('No such file or directory (os error 2)');
  });
  fake.on('inspect_image_file', (args) => {
    const found = verdicts.find((v) => v.path === args.path);
    if (!found) throw new Error(`no verdict for ${String(args.path)}`);
    return found;
  });
}

export interface AddCall {
  files: { name: string; size: number; type: string; path?: string; inspectionReady?: boolean; sourceRelativePath?: string }[];
  args: unknown[];
}

/**
 * Records every call of the add step. A call that asks for the review goes
 * on to the real add step (which builds and shows the review); a call that
 * skips it (the review's Continue) is only recorded, so nothing runs.
 */
export async function spyOnAddPhotos(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as FixtureWindow & { addCalls: unknown[] };
    w.addCalls = [];
    const real = w.prvFixture.ops.addPhotos;
    w.prvFixture.ops.addPhotos = (...args: unknown[]) => {
      const files = (args[0] as (File & Record<string, unknown>)[]).map((f) => ({
        name: f.name,
        size: f.size,
        type: f.type,
        path: f.path,
        inspectionReady: f.inspectionReady,
        sourceRelativePath: f.sourceRelativePath,
      }));
      w.addCalls.push({ files, args: args.slice(1) });
      return args[5] === true ? Promise.resolve() : real(...args);
    };
  });
}

export function addCalls(page: Page): Promise<AddCall[]> {
  return page.evaluate(() => (window as unknown as { addCalls: AddCall[] }).addCalls);
}

export interface DropFile {
  name: string;
  type?: string;
  /** The file's bytes as text (a few bytes will do for anything never decoded). */
  text?: string;
}

/** A tree of dropped entries: a text is a file's contents, an object a folder, null a file that cannot be opened. */
export interface DropTree {
  [name: string]: DropTree | string | null;
}

/**
 * Drags files over the page and drops them on `selector` (the document
 * outside the zones when null): dragenter, dragover, then drop, each with the
 * same data transfer. With `entries`, the drop's items offer file-system
 * entries made from that tree (as a dropped folder would).
 */
export async function dropOn(page: Page, selector: string | null, files: DropFile[], entries?: DropTree): Promise<void> {
  await page.evaluate(
    ({ selector, files, entries }) => {
      type Tree = { [name: string]: Tree | string | null };
      const transfer = new DataTransfer();
      for (const f of files) transfer.items.add(new File([f.text ?? 'x'], f.name, { type: f.type ?? '' }));
      const makeEntry = (name: string, value: Tree | string | null, parent: string): unknown => {
        const fullPath = `${parent}/${name}`;
        if (value === null || typeof value === 'string') {
          return {
            name,
            fullPath,
            isFile: true,
            isDirectory: false,
            file: (ok: (f: File) => void, fail: (e: unknown) => void) =>
              value === null ? fail(new DOMException('A requested file could not be found', 'NotFoundError')) : ok(new File([value], name)),
          };
        }
        return {
          name,
          fullPath,
          isFile: false,
          isDirectory: true,
          createReader: () => {
            let done = false;
            return {
              readEntries: (ok: (e: unknown[]) => void) => {
                const batch = done ? [] : Object.entries(value).map(([n, v]) => makeEntry(n, v, fullPath));
                done = true;
                setTimeout(() => ok(batch), 0);
              },
            };
          },
        };
      };
      if (entries) {
        // Each top-level item of the drop offers its entry (found by the item's file name).
        const byName = new Map(Object.entries(entries).map(([n, v]) => [n, makeEntry(n, v, '')]));
        for (const n of byName.keys()) transfer.items.add(new File(['x'], n));
        const proto = DataTransferItem.prototype as { webkitGetAsEntry(): unknown };
        const original = proto.webkitGetAsEntry;
        proto.webkitGetAsEntry = function (this: DataTransferItem) {
          return byName.get(this.getAsFile()?.name ?? '') ?? original.call(this);
        };
        setTimeout(() => (proto.webkitGetAsEntry = original), 0);
      }
      const target = selector ? (document.querySelector(selector) as Element) : document.body;
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
      }
    },
    { selector, files, entries },
  );
}
