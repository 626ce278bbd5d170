// The workflow record's pure rules: snapshots of a finished batch, the saved
// bookkeeping, the repeated-failure counter, and how the core's progress
// events change the record. Each answers the patch to apply to the record as
// it is now; the operations in workflowOperations.ts apply them.

import type { CompressionProgressEvent, CompressionResult } from '../platform/records';
import { DISCARDED_DESTINATION, type BatchSnapshot, type FileStatusFlags, type MainViewRecord } from './record';

type Patch = Partial<MainViewRecord>;

/** After this many failed saves in a row into one folder, the retry is skipped. */
export const SAVE_FAILURE_THRESHOLD = 3;

export function isSuccessfulResult(result: CompressionResult): boolean {
  return !result.error;
}

/** The finished batch as it is now, every value copied; null without results. */
export function takeSnapshot(r: MainViewRecord): BatchSnapshot | null {
  if (r.results.length === 0) return null;
  return {
    results: [...r.results],
    files: [...r.files],
    savedPaths: new Set(r.savedPaths),
    savedFolders: new Map(r.savedFolders),
    savedDestination: r.savedDestinationRemembered,
    individualSaveDestination: r.individualSaveDestination,
    preset: r.resultsPreset ?? r.activePreset,
    showAllResults: r.showAllResults,
    batchWrongFileCount: r.batchWrongFileCount,
    batchCorruptCount: r.batchCorruptCount,
    batchHeicCount: r.batchHeicCount,
    heicFileNames: [...r.heicFileNames],
    skippedFileNames: [...r.skippedFileNames],
    wrongFileNames: [...r.wrongFileNames],
    corruptFileNames: [...r.corruptFileNames],
    duplicateResults: r.duplicateResults.map((d) => ({ ...d })),
    batchProblemsDismissed: r.batchProblemsDismissed,
    hasSaveFailed: r.hasSaveFailed,
  };
}

/** Back to the finished batch a snapshot holds, in "done". */
export function restoreSnapshotPatch(s: BatchSnapshot): Patch {
  const patch: Patch = {
    results: [...s.results],
    workingResults: [],
    duplicateResults: s.duplicateResults.map((d) => ({ ...d })),
    files: [...s.files],
    savedPaths: new Set(s.savedPaths),
    savedFolders: new Map(s.savedFolders),
    savedDestinationShown: s.savedDestination,
    savedDestinationRemembered: s.savedDestination,
    individualSaveDestination: s.individualSaveDestination,
    showAllResults: s.showAllResults,
    batchWrongFileCount: s.batchWrongFileCount,
    batchCorruptCount: s.batchCorruptCount,
    batchHeicCount: s.batchHeicCount,
    heicFileNames: [...s.heicFileNames],
    skippedFileNames: [...s.skippedFileNames],
    wrongFileNames: [...s.wrongFileNames],
    corruptFileNames: [...s.corruptFileNames],
    batchProblemsDismissed: s.batchProblemsDismissed,
    hasSaveFailed: s.hasSaveFailed,
    appState: 'done',
  };
  if (s.preset) {
    patch.activePreset = s.preset;
    patch.resultsPreset = s.preset;
    patch.activePresetId = s.preset.id;
  }
  return patch;
}

/** Forgets every save of the batch, and the multi-destination save's progress. */
export function clearSavedStatePatch(): Patch {
  return {
    savedDestinationShown: null,
    savedDestinationRemembered: null,
    savedPaths: new Set(),
    savedFolders: new Map(),
    individualSaveDestination: null,
    saveFailureKind: null,
    multiSaveFinishedKeys: new Set(),
    multiSaveSignature: null,
  };
}

/**
 * The one folder every successful result was saved into: undefined when some
 * success is unsaved (or there is none), null when they went to different
 * folders.
 */
function commonSavedFolder(
  results: readonly CompressionResult[],
  savedPaths: ReadonlySet<string>,
  savedFolders: ReadonlyMap<string, string>,
): string | null | undefined {
  const successes = results.filter(isSuccessfulResult);
  if (successes.length === 0 || !successes.every((r) => savedPaths.has(r.compressedPath))) return undefined;
  const folders = new Set(successes.map((r) => savedFolders.get(r.compressedPath)));
  if (folders.size !== 1) return null;
  return [...folders][0] ?? null;
}

export function markResultSavedPatch(r: MainViewRecord, compressedPath: string, folder: string): Patch {
  const savedPaths = new Set(r.savedPaths).add(compressedPath);
  const savedFolders = new Map(r.savedFolders).set(compressedPath, folder);
  const common = commonSavedFolder(r.results, savedPaths, savedFolders) ?? null;
  return { savedPaths, savedFolders, savedDestinationShown: common, savedDestinationRemembered: common };
}

/** Trims the saved bookkeeping to `results` (after an append, a failure or a partial recompress). */
export function reconcileSavedStatePatch(r: MainViewRecord, results: readonly CompressionResult[]): Patch {
  const keep = new Set(results.filter(isSuccessfulResult).map((x) => x.compressedPath));
  const savedPaths = new Set([...r.savedPaths].filter((p) => keep.has(p)));
  const savedFolders = new Map([...r.savedFolders].filter(([p]) => keep.has(p)));
  const common = commonSavedFolder(results, savedPaths, savedFolders);
  if (common !== undefined) {
    return { savedPaths, savedFolders, savedDestinationShown: common, savedDestinationRemembered: common };
  }
  const previous = r.savedDestinationRemembered;
  const remembered =
    previous && previous !== DISCARDED_DESTINATION ? previous : ([...savedFolders.values()][0] ?? null);
  return { savedPaths, savedFolders, savedDestinationShown: null, savedDestinationRemembered: remembered };
}

export function saveFailurePatch(r: MainViewRecord, folder: string): Patch {
  if (r.lastFailedSaveFolder === folder) return { failedSaveCount: r.failedSaveCount + 1 };
  return { lastFailedSaveFolder: folder, failedSaveCount: 1 };
}

export function shouldSkipRetry(r: MainViewRecord, folder: string): boolean {
  return r.lastFailedSaveFolder === folder && r.failedSaveCount >= SAVE_FAILURE_THRESHOLD;
}

export function fileCompletePatch(
  r: MainViewRecord,
  key: string,
  reductionPercent: number,
  flags?: FileStatusFlags,
): Patch {
  const patch: Patch = { fileReductions: new Map(r.fileReductions).set(key, reductionPercent) };
  if (flags) patch.fileStatuses = new Map(r.fileStatuses).set(key, { ...flags });
  return patch;
}

/** The outcome flags the progress list shows for a result; a failure is marked as one. */
export function outcomeFlagsOf(result: CompressionResult): FileStatusFlags {
  const flags: FileStatusFlags = {
    alreadyOptimised: result.alreadyOptimised === true,
    geometryChanged: result.geometryChanged === true,
    formatChanged: result.formatChanged === true,
    preservedOriginal: result.preservedOriginal === true,
  };
  if (result.error) flags.failed = true;
  return flags;
}

/**
 * What "compression_progress" makes of the progress: the record's patch and
 * the bar's width. The core counts inside its call of one photo; the list
 * counts the run, so a run's counts start at the photo being compressed
 * (`photoIndex`).
 */
export function progressEventPatch(
  r: MainViewRecord,
  event: CompressionProgressEvent,
  photoIndex = 0,
): { patch: Patch; percent: number; finished: boolean } {
  const total = r.batchTotal !== 0 ? r.batchTotal : event.total;
  const offset = r.batchTotal !== 0 ? photoIndex : 0;
  const finished = event.current === event.total;
  const done = finished ? Math.min(r.batchCompleted + 1, total) : r.batchCompleted;
  const percent = total === 0 ? 0 : Math.min(100, Math.max(0, (done / total) * 100));
  const patch: Patch = {
    compressionProgress: {
      completed: Math.min(total, offset + event.current),
      started: Math.min(total, offset + (event.started ?? 0)),
      total,
    },
  };
  if (finished) patch.cyclingStatusMessage = '';
  return { patch, percent, finished };
}

/**
 * Merges one photo's "image_done" result into the results gathered so far:
 * it replaces the entry it answers again (same run, same copy or same
 * working file), except that a success is never replaced by a failure, and
 * is appended otherwise. The working file's path alone does not tell two
 * photos apart: every call stages its photo under its own name in the same
 * folder, so photos of other calls may share it.
 */
export function mergeImageDone(
  working: readonly CompressionResult[],
  result: CompressionResult,
): CompressionResult[] {
  const index = working.findIndex(
    (w) =>
      w.runId === result.runId &&
      ((result.compressedPath !== '' && w.compressedPath === result.compressedPath) ||
        w.originalPath === result.originalPath),
  );
  if (index < 0) return [...working, result];
  if (isSuccessfulResult(working[index]) && result.error) return [...working];
  const next = [...working];
  next[index] = result;
  return next;
}

/** A result's progress key from "image_done": its copy, else its working file. */
export function completedKeyOf(result: CompressionResult): string {
  return result.compressedPath || result.originalPath;
}
