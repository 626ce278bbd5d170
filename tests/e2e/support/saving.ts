// A small disk for the saving tests: the fake native side's saving commands
// answer from it as the core would (folders made on write, numbered free
// names, no overwrite), and a test can make a folder refuse writes, fill
// up, or lose copies.

import type { Page } from '@playwright/test';
import type { FakeNative } from './fake-native';
import { Rejection } from './fake-native';

export const DOWNLOADS = '/home/ann/Downloads';

/** The dated folder name the page builds for a day. */
export function datedName(date: Date): string {
  const months = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
  const day = date.getDate();
  const teen = day % 100 >= 11 && day % 100 <= 13;
  const suffix = teen ? 'th' : ({ 1: 'st', 2: 'nd', 3: 'rd' } as Record<number, string>)[day % 10] ?? 'th';
  return `Pravolin Compressed ${day}${suffix} ${months[date.getMonth()]} ${date.getFullYear()}`;
}

/** The day the saving tests run on (the page's clock is fixed to it). */
export const SAVE_DAY = new Date(2026, 2, 3, 10, 0, 0);
export const TODAY = datedName(SAVE_DAY);

/** Fixes the page's date to the saving day; timers keep running. */
export async function fixSaveDay(page: Page): Promise<void> {
  await page.clock.setFixedTime(SAVE_DAY);
}

const parentOf = (path: string) => path.slice(0, path.lastIndexOf('/'));
const leafOf = (path: string) => path.slice(path.lastIndexOf('/') + 1);

export interface ExportCall {
  destination: string;
  results: { compressedPath: string }[];
  renameMap: Record<string, string>;
  relativePathMap: Record<string, string>;
}

export class FakeDisk {
  /** Every file written, by path. */
  readonly files = new Set<string>();
  /** Folders that refuse writes, with the error kind they give. */
  readonly refusing = new Map<string, string>();
  /** Copies whose export fails, with the error kind. */
  readonly failingCopies = new Map<string, string>();
  /** Folders the write probe finds unwritable, with its category. */
  readonly unwritable = new Map<string, string>();
  locations: { label: string; path: string; writable: boolean; recommended: boolean }[] = [];
  readonly opened: string[] = [];
  /** When each export call arrived, by the test's clock (the page's is fixed). */
  readonly exportTimes: number[] = [];
  /** The whole export call rejects with this once. */
  rejectNextExport: unknown = null;
  /** A longer path gets a shortened name, as the core's writer gives one ("~" and eight hex digits). */
  shortenPathsOver: number | null = null;
  private gate: Promise<void> | null = null;
  private exportStarted: (() => void) | null = null;

  constructor(private readonly fake: FakeNative) {
    fake.on('folder_has_files', ({ path }) => this.hasEntries(String(path)));
    fake.on('probe_writable_folder', ({ path }) => {
      const category = this.unwritable.get(String(path));
      return category ? { writable: false, category } : { writable: true, category: 'writable' };
    });
    fake.on('discover_save_locations', () => this.locations);
    fake.answer('get_downloads_folder', DOWNLOADS);
    // The folder picker is cancelled unless a test queues a folder.
    fake.answer('select_vault_folder', null);
    fake.on('deduplicate_path', ({ basePath }) => this.freeName(String(basePath)));
    fake.on('export_compressed_images', (args) => this.exportCall(args as unknown as ExportCall));
    fake.on('save_single_compressed_image', ({ compressedPath, destinationPath, renameMap }) =>
      this.saveOne(String(compressedPath), String(destinationPath), renameMap as Record<string, string>),
    );
    fake.on('open_folder', ({ path }) => {
      if (!this.hasEntries(String(path))) throw new Rejection('That saved folder no longer exists or is unavailable');
      this.opened.push(String(path));
      return null;
    });
    fake.on('plugin:fs|stat', ({ path }) => {
      if (this.files.has(String(path))) return { isFile: true, isDirectory: false };
      if (this.hasEntries(String(path))) return { isFile: false, isDirectory: true };
      throw new Rejection('No such file or directory (os error 2)');
    });
  }

  /** Puts files on the disk. */
  add(...paths: string[]): this {
    for (const p of paths) this.files.add(p);
    return this;
  }

  hasEntries(folder: string): boolean {
    const prefix = `${folder.replace(/\/+$/, '')}/`;
    return [...this.files].some((f) => f.startsWith(prefix));
  }

  /** The files below a folder, as paths relative to it, sorted. */
  listing(folder: string): string[] {
    const prefix = `${folder}/`;
    return [...this.files].filter((f) => f.startsWith(prefix)).map((f) => f.slice(prefix.length)).sort();
  }

  /**
   * The next export waits until `release` is called; `started` resolves once
   * the page has made the call.
   */
  holdNextExport(): { started: Promise<void>; release: () => void } {
    let release!: () => void;
    this.gate = new Promise<void>((r) => (release = r));
    const started = new Promise<void>((r) => (this.exportStarted = r));
    return { started, release };
  }

  exports(): ExportCall[] {
    return this.fake.callsOf('export_compressed_images').map((c) => c.args as unknown as ExportCall);
  }

  private freeName(path: string): string {
    if (!this.files.has(path)) return path;
    const folder = parentOf(path);
    const name = leafOf(path);
    const dot = name.lastIndexOf('.');
    const stem = dot > 0 ? name.slice(0, dot) : name;
    const ext = dot > 0 ? name.slice(dot) : '';
    for (let n = 1; ; n += 1) {
      const candidate = `${folder}/${stem} (${n})${ext}`;
      if (!this.files.has(candidate)) return candidate;
    }
  }

  private refusal(folder: string): string | null {
    for (const [refused, kind] of this.refusing) {
      if (folder === refused || folder.startsWith(`${refused}/`)) return kind;
    }
    return null;
  }

  private shortened(path: string): string {
    if (this.shortenPathsOver === null || path.length <= this.shortenPathsOver) return path;
    const dot = path.lastIndexOf('.');
    const keep = this.shortenPathsOver - (path.length - dot) - 9 - parentOf(path).length - 1;
    return `${parentOf(path)}/${leafOf(path).slice(0, keep)}~0badcafe${path.slice(dot)}`;
  }

  private write(requested: string) {
    const finalPath = this.freeName(this.shortened(requested));
    this.files.add(finalPath);
    return { requestedPath: requested, finalPath, renamed: finalPath !== requested };
  }

  private async exportCall(args: ExportCall) {
    this.exportTimes.push(Date.now());
    if (this.gate) {
      const gate = this.gate;
      this.gate = null;
      this.exportStarted?.();
      await gate;
    }
    if (this.rejectNextExport !== null) {
      const error = this.rejectNextExport;
      this.rejectNextExport = null;
      throw new Rejection(error);
    }
    const outcomes = args.results.map(({ compressedPath }) => {
      const failing = this.failingCopies.get(compressedPath) ?? this.refusal(args.destination);
      if (failing) return { compressedPath, saveError: { kind: failing, message: `${failing} at ${args.destination}` } };
      const sub = args.relativePathMap[compressedPath];
      const own = leafOf(compressedPath);
      const ext = own.slice(own.lastIndexOf('.'));
      const stem = args.renameMap[compressedPath] ?? own.slice(0, own.lastIndexOf('.'));
      const folder = sub ? `${args.destination}/${sub}` : args.destination;
      return { compressedPath, saveResult: this.write(`${folder}/${stem}${ext}`) };
    });
    return { outcomes, cleanupWarning: false };
  }

  private saveOne(compressedPath: string, destinationPath: string, renameMap: Record<string, string>) {
    const failing = this.failingCopies.get(compressedPath) ?? this.refusal(parentOf(destinationPath));
    if (failing) throw new Rejection({ kind: failing, message: `${failing} at ${destinationPath}` });
    const stem = renameMap[compressedPath];
    const target = stem ? `${parentOf(destinationPath)}/${stem}${destinationPath.slice(destinationPath.lastIndexOf('.'))}` : destinationPath;
    return this.write(target);
  }
}
