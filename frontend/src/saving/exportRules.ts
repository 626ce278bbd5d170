// The batch export call, the way round a save folder that cannot be
// written, and the bookkeeping of a save to several destinations: which
// (destination, photo) pairs are written, and when that record belongs to
// another save and must start again.

import { invoke } from '../platform/bridge';
import type { CompressionResult, ExportReport, SaveLocation, WriteProbeResult } from '../platform/records';
import { saveError } from './failures';
import { resultIdentity } from './rules';

/**
 * Where a save into `folder` goes instead: null when the folder can be
 * written, else a recommended writable location elsewhere, found from the
 * photos' own folders (asked for only then). Rejects with a save error
 * (missing folder or refused permission) when there is no such location.
 */
export async function fallbackLocation(folder: string, sourcePaths: () => string[]): Promise<SaveLocation | null> {
  const probe = await invoke<WriteProbeResult>('probe_writable_folder', { path: folder });
  if (probe?.writable) return null;
  const locations = await invoke<SaveLocation[]>('discover_save_locations', { sourcePaths: sourcePaths() });
  const fallback = (Array.isArray(locations) ? locations : []).find((l) => l.recommended && l.writable && l.path !== folder);
  if (!fallback) {
    throw saveError(probe?.category === 'create_failed' ? 'folder_missing' : 'permission_denied', 'The selected folder is not writable.');
  }
  return fallback;
}

/** The key of one photo written for one destination preset. */
export function destinationPhotoKey(destinationId: string, identity: string): string {
  return `${destinationId}::${identity}`;
}

/** The photos not written for this destination yet, in their order. */
export function pendingForDestination(
  destinationId: string,
  identities: readonly string[],
  finished: ReadonlySet<string>,
): string[] {
  return identities.filter((identity) => !finished.has(destinationPhotoKey(destinationId, identity)));
}

/**
 * The names the user gave the active preset's copies, for the same photos
 * in another preset's results: a map from the other results' copies to the
 * stems (a later active result of the same photo wins).
 */
export function carryRenames(
  activeResults: readonly CompressionResult[],
  otherResults: readonly CompressionResult[],
  renameMap: ReadonlyMap<string, string>,
): Map<string, string> {
  const byIdentity = new Map<string, string>();
  for (const result of activeResults) {
    const stem = renameMap.get(result.compressedPath);
    if (stem !== undefined) byIdentity.set(resultIdentity(result), stem);
  }
  const carried = new Map<string, string>();
  for (const result of otherResults) {
    const stem = byIdentity.get(resultIdentity(result));
    if (stem !== undefined) carried.set(result.compressedPath, stem);
  }
  return carried;
}

export interface SaveSignatureInput {
  resultIdentities: readonly string[];
  destinationIds: readonly string[];
  outputFolder?: string | null;
  renameMap: ReadonlyMap<string, string>;
  folderOverride?: string | null;
}

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/**
 * A text that changes whenever a save to several destinations would have to
 * start again: other photos, destinations, default folder, renames or
 * folder. The order the lists come in does not count.
 */
export function saveSignature(input: SaveSignatureInput): string {
  return JSON.stringify({
    results: [...input.resultIdentities].sort(byCodeUnits),
    destinations: [...input.destinationIds].sort(byCodeUnits),
    outputFolder: input.outputFolder ?? '',
    renames: [...input.renameMap.entries()]
      .sort(([a], [b]) => byCodeUnits(a, b))
      .map(([key, value]) => `${key}=${value}`)
      .join('|'),
    folderOverride: input.folderOverride ?? '',
  });
}

/**
 * Writes the results into `folder` with one call of the core's export, each
 * photo from a folder import below its own subfolder. The settings decide
 * whether location data was stripped (the core records it in the batch
 * manifest). Rejects as the command rejects.
 */
export function exportResults(
  results: readonly CompressionResult[],
  folder: string,
  renameMap?: ReadonlyMap<string, string> | null,
): Promise<ExportReport> {
  const relativePathMap: Record<string, string> = {};
  for (const result of results) {
    if (result.sourceRelativePath) relativePathMap[result.compressedPath] = result.sourceRelativePath;
  }
  return invoke<ExportReport>('export_compressed_images', {
    destination: folder,
    results,
    renameMap: Object.fromEntries(renameMap ?? []),
    relativePathMap,
  });
}

// The folders being handed to the file manager right now.
const openingFolders = new Set<string>();

/**
 * Opens a folder in the file manager; a second request for a folder being
 * opened is dropped. Rejects as `open_folder` rejects.
 */
export async function openFolderOnce(path: string): Promise<void> {
  const key = path.trim();
  if (key === '' || openingFolders.has(key)) return;
  openingFolders.add(key);
  try {
    await invoke('open_folder', { path });
  } finally {
    openingFolders.delete(key);
  }
}
