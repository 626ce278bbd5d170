// The pure rules of a compression run: name lists, photos already in the
// batch, and how the answers of a run join the batch.

import { baseNameOf, nameKey } from '../intake/paths';
import { nativePathOf, type PhotoEntry } from '../intake/photoEntry';
import type { CompressionResult } from '../platform/records';
import { defaultSaveStem, resultIdentity } from '../saving/rules';
import type { DuplicateResult, FolderImportWarning } from '../app/record';

/** The status line's texts of a run of one photo, in their order. */
export const ONE_PHOTO_STATUSES = ['Analysing photo…', 'Compressing…', 'Optimising quality…'] as const;
export const CHECKING_MESSAGE = 'Checking your photos...';
export const PREPARING_MESSAGE = 'Preparing your photos...';
export const LOW_MEMORY_MESSAGE = 'Taking a moment to keep your computer running smoothly...';
export const CONSERVATIVE_MESSAGE = 'Running quietly in the background — safe to minimise and get on with your store';

/**
 * Names merged into a list: trimmed, empty ones dropped, one entry per name
 * ignoring case, in the order of first appearance.
 */
export function mergeNames(...lists: readonly (readonly string[])[]): string[] {
  const seen = new Set<string>();
  const merged: string[] = [];
  for (const list of lists) {
    for (const raw of list) {
      const name = raw.trim();
      if (name === '' || seen.has(name.toLowerCase())) continue;
      seen.add(name.toLowerCase());
      merged.push(name);
    }
  }
  return merged;
}

/** How many of `names` are not yet in `previous` (trimmed, ignoring case). */
export function countNewNames(previous: readonly string[], names: readonly string[]): number {
  const known = new Set(previous.map(nameKey));
  return names.filter((n) => !known.has(nameKey(n))).length;
}

export function mergeWarnings(
  previous: readonly FolderImportWarning[],
  added: readonly FolderImportWarning[],
): FolderImportWarning[] {
  const merged = [...previous];
  for (const w of added) if (!merged.includes(w)) merged.push(w);
  return merged;
}

/** Duplicate entries merged: one per `compressedPath`, the later winning (at the earlier's place). */
export function mergeDuplicates(
  previous: readonly DuplicateResult[],
  added: readonly DuplicateResult[],
): DuplicateResult[] {
  const byPath = new Map<string, DuplicateResult>();
  for (const entry of [...previous, ...added]) byPath.set(entry.compressedPath, { ...entry });
  return [...byPath.values()];
}

/** The name the progress list shows for a photo of a run. */
export function runPhotoName(photo: PhotoEntry): string {
  if (photo.name) return photo.name;
  const path = typeof photo.path === 'string' ? photo.path : '';
  return (path && baseNameOf(path)) || 'Photo';
}

/** Two results are the same photo compressed twice: same working file and the same bytes received. */
export function sameSourcePhoto(a: CompressionResult, b: CompressionResult): boolean {
  return Boolean(a.originalSha256) && resultIdentity(a) === resultIdentity(b);
}

/** What a finished (or failed) run's answered photos add to the batch. */
export interface BatchMerge {
  results: CompressionResult[];
  files: PhotoEntry[];
  duplicates: DuplicateResult[];
  /** The new results kept, in photo order. */
  kept: CompressionResult[];
}

/**
 * Joins the answered photos of a run to the batch. A result that repeats a
 * photo the batch already holds (or one earlier in this run) is left out,
 * and a photo whose every result was such a repeat leaves the batch again;
 * a repeat of a previous result is listed as a duplicate. A photo the core
 * answered nothing for stays.
 */
export function mergeRunResults(
  previousResults: readonly CompressionResult[],
  previousFiles: readonly PhotoEntry[],
  answered: readonly { photo: PhotoEntry; results: readonly CompressionResult[] }[],
): BatchMerge {
  const kept: CompressionResult[] = [];
  const files: PhotoEntry[] = [...previousFiles];
  const duplicates: DuplicateResult[] = [];
  for (const { photo, results } of answered) {
    let keptOne = false;
    for (const result of results) {
      const earlier = previousResults.find((p) => sameSourcePhoto(p, result));
      if (earlier) {
        duplicates.push({
          name: photo.name || baseNameOf(earlier.compressedPath),
          compressedPath: earlier.compressedPath,
        });
        continue;
      }
      if (kept.some((k) => sameSourcePhoto(k, result))) continue;
      kept.push(result);
      keptOne = true;
    }
    if (keptOne || results.length === 0) files.push(photo);
  }
  return { results: [...previousResults, ...kept], files, duplicates, kept };
}

/** The rename entries a run's new successes get from the preset's suffix. */
export function defaultRenames(
  renameMap: ReadonlyMap<string, string>,
  kept: readonly CompressionResult[],
  renameSuffix: string | undefined,
): Map<string, string> {
  const next = new Map(renameMap);
  const suffix = renameSuffix ?? '';
  if (suffix.trim() === '') return next;
  for (const result of kept) {
    if (result.error || next.has(result.compressedPath)) continue;
    next.set(result.compressedPath, defaultSaveStem(result.compressedPath, suffix));
  }
  return next;
}

/** Whether a photo's bytes were seen before, by the digest the core reports; null when it cannot tell. */
export async function sha256Hex(photo: Blob): Promise<string | null> {
  const subtle = globalThis.crypto?.subtle;
  if (!subtle) return null;
  try {
    const digest = await subtle.digest('SHA-256', await photo.arrayBuffer());
    return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
  } catch {
    return null;
  }
}

export interface InBatchSplit {
  fresh: PhotoEntry[];
  duplicates: DuplicateResult[];
}

/**
 * Leaves out the photos a finished batch already holds: a photo on disk by
 * its path (paths are case-sensitive here), an in-memory photo when a result
 * of the same name was made from the very same bytes.
 */
export async function splitPhotosInBatch(
  photos: readonly PhotoEntry[],
  files: readonly PhotoEntry[],
  results: readonly CompressionResult[],
  resultPhoto: (result: CompressionResult) => PhotoEntry | undefined,
  digestOf: (photo: PhotoEntry) => Promise<string | null> = sha256Hex,
): Promise<InBatchSplit> {
  const batchPaths = new Set(files.map(nativePathOf).filter((p) => p !== ''));
  const fresh: PhotoEntry[] = [];
  const duplicates: DuplicateResult[] = [];
  for (const photo of photos) {
    const path = nativePathOf(photo);
    let matches: CompressionResult[] = [];
    if (path !== '') {
      if (batchPaths.has(path)) {
        matches = results.filter((r) => {
          const source = resultPhoto(r);
          return source !== undefined && nativePathOf(source) === path;
        });
        if (matches.length === 0) matches = results.filter((r) => nameKey(baseNameOf(r.originalPath)) === nameKey(photo.name));
        // Without a result to point at it is still in the batch.
        for (const m of matches) duplicates.push({ name: photo.name, compressedPath: m.compressedPath });
        continue;
      }
    } else {
      const named = results.filter((r) => nameKey(baseNameOf(r.originalPath)) === nameKey(photo.name));
      if (named.length > 0) {
        const digest = await digestOf(photo);
        matches = digest ? named.filter((r) => r.originalSha256 === digest) : [];
      }
      if (matches.length > 0) {
        for (const m of matches) duplicates.push({ name: photo.name, compressedPath: m.compressedPath });
        continue;
      }
    }
    fresh.push(photo);
  }
  return { fresh, duplicates };
}
