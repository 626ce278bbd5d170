// The main view's operations for the compression run: adding photos, the
// readability check, the run frame it shares with recompress, cancelling,
// the core's run events, and the failure toasts' next steps.
//
// Every wait is followed by a fresh read of store.current; stale work is
// stopped by the generation counters (the review generation for the review,
// the run generation for the check and the run), never by locks.

import type { ViewContext } from '../app/context';
import type { DuplicateResult, FolderImportWarning, MainViewRecord } from '../app/record';
import { completedKeyOf, mergeImageDone, outcomeFlagsOf, progressEventPatch } from '../app/workflow';
import { nativePathOf, type PhotoEntry } from '../intake/photoEntry';
import { inMemoryPhotoProblem } from '../intake/readability';
import { invoke } from '../platform/bridge';
import type { CompressionProgressEvent, CompressionResult, Preset } from '../platform/records';
import { reportDiagnosticError } from '../settings/diagnostics';
import { showToast } from '../ui/toast';
import { claimEvent, currentCallTag } from './callLedger';
import { baseNameOf, compressBatch, photoOfResult, type RunResult } from './compressBatch';
import { classifyRunFailure, showCompressionErrorToast, showUnprocessableFileToast } from './errorToasts';
import {
  CHECKING_MESSAGE,
  CONSERVATIVE_MESSAGE,
  countNewNames,
  defaultRenames,
  LOW_MEMORY_MESSAGE,
  mergeDuplicates,
  mergeNames,
  mergeRunResults,
  mergeWarnings,
  ONE_PHOTO_STATUSES,
  PREPARING_MESSAGE,
  runPhotoName,
  splitPhotosInBatch,
} from './runRules';

export const CANCEL_SETTLE_MS = 2000;
export const ONE_PHOTO_MIN_MS = 600;
export const STATUS_CYCLE_MS = 2500;
const CANCEL_TOAST_MS = 3400;

/** What the progress panel lets the run change between renders. */
export interface ProgressPanelHandle {
  setFillPercent(percent: number): void;
  showStatus(text: string): void;
}

/** The photos of one run and what its caller does as it starts. */
export interface RunFrameRequest {
  photos: PhotoEntry[];
  /** Fields the caller sets as the run starts (its batch before the run). */
  startPatch?: (record: MainViewRecord) => Partial<MainViewRecord>;
  /** The compressor's own preflight (recompress runs it; a reviewed batch does not). */
  runPreflight?: boolean;
}

export interface AnsweredPhoto {
  photo: PhotoEntry;
  results: RunResult[];
}

export type RunFrameOutcome =
  | { status: 'done'; generation: number; preset: Preset; results: RunResult[]; answered: AnsweredPhoto[] }
  | { status: 'failed'; generation: number; preset: Preset | null; error: unknown; answered: AnsweredPhoto[] }
  /** The run was cancelled or replaced: change nothing. */
  | { status: 'stale' }
  /** The batch was cleared while it ran; `isCompressing` is already cleared. */
  | { status: 'cleared' };

export interface RunOps {
  /** The one entry through which photos join the batch (and run). */
  addPhotos(
    files: PhotoEntry[],
    wrongFileCount?: number,
    corruptFileCount?: number,
    skippedFileNames?: string[],
    folderImportWarnings?: FolderImportWarning[],
    skipReview?: boolean,
    skipReadabilityCheck?: boolean,
    wrongFileNames?: string[],
    corruptFileNames?: string[],
    skippedPriorExports?: number,
  ): Promise<void>;
  /** Stops the run in flight and returns to the batch as it was before it. */
  cancelRun(): Promise<void>;
  /** Runs photos through the compressor while the progress panel shows them (recompress uses it too). */
  runFrame(request: RunFrameRequest): Promise<RunFrameOutcome>;
  /** Classifies a failed run and shows its toast; `tryAgain` reruns the same work. */
  announceRunFailure(error: unknown, photoCount: number, tryAgain: () => void): void;
  /** The progress panel hands over its bar and status line while it is shown. */
  registerProgressPanel(handle: ProgressPanelHandle | null): void;

  // The core's run events.
  onCompressionProgress(payload: unknown): void;
  onLowMemoryPause(): void;
  onMachineMode(payload: unknown): void;
  onImageDone(payload: unknown): void;
  onFileConversionFailed(payload: unknown): void;
}

declare module '../app/context' {
  interface MainViewOps extends RunOps {}
}

const wait = (ms: number) => new Promise<void>((resolve) => window.setTimeout(resolve, ms));

/** One animation frame; a hidden window (no frames) goes on after a short wait. */
function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    let settled = false;
    const done = () => {
      if (settled) return;
      settled = true;
      resolve();
    };
    requestAnimationFrame(done);
    if (document.visibilityState !== 'visible') window.setTimeout(done, 50);
  });
}

/** Starts an action on the next turn, after the toast's own click has finished. */
const later = (action: () => void) => () => window.setTimeout(action, 0);

function progressCleared(): Partial<MainViewRecord> {
  return {
    compressionProgress: null,
    batchTotal: 0,
    batchCompleted: 0,
    batchFileNames: [],
    fileReductions: new Map(),
    fileStatuses: new Map(),
    cyclingStatusMessage: '',
  };
}

function isCompressionResult(value: unknown): value is CompressionResult {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as CompressionResult).originalPath === 'string' &&
    typeof (value as CompressionResult).compressedPath === 'string'
  );
}

export function runOperations(ctx: ViewContext): RunOps {
  const { store } = ctx;
  let panel: ProgressPanelHandle | null = null;
  let statusTimer: number | undefined;
  let runStartedAt = 0;
  /** The photo of the run being compressed now (for the core's per-call progress). */
  let currentPhotoIndex = 0;
  let cancelUnderWay = false;
  let cancelSettleTimer: number | undefined;

  const stopStatusCycle = () => {
    if (statusTimer !== undefined) window.clearInterval(statusTimer);
    statusTimer = undefined;
  };

  const startOneStatusCycle = () => {
    stopStatusCycle();
    let next = 1;
    statusTimer = window.setInterval(() => {
      panel?.showStatus(ONE_PHOTO_STATUSES[next]);
      next = (next + 1) % ONE_PHOTO_STATUSES.length;
    }, STATUS_CYCLE_MS);
  };

  /** A new run settles any cancel still being acknowledged. */
  const settleCancel = () => {
    if (cancelSettleTimer !== undefined) window.clearTimeout(cancelSettleTimer);
    cancelSettleTimer = undefined;
    cancelUnderWay = false;
  };

  const isRunCurrent = (generation: number) => {
    const r = store.current;
    return r.runGeneration === generation && !r.isCancelling;
  };

  const ops = (): ReturnType<ViewContext['ops']> => ctx.ops();

  const announceRunFailure: RunOps['announceRunFailure'] = (error, photoCount, tryAgain) => {
    const choosePhotos = later(() => void ops().choosePhotos());
    switch (classifyRunFailure(error)) {
      case 'corrupt':
        store.set((r) => ({ batchCorruptCount: r.batchCorruptCount + 1, batchProblemsDismissed: false }));
        showCompressionErrorToast('corrupt', choosePhotos, undefined, undefined, { failedCount: 1, totalCount: photoCount }, () =>
          ops().openHelpTopic('CORRUPT_PHOTO'),
        );
        return;
      case 'unprocessable':
        store.set((r) => ({ batchWrongFileCount: r.batchWrongFileCount + 1 }));
        showUnprocessableFileToast(choosePhotos, () => ops().openHelpTopic('UNPROCESSABLE_FILE'));
        return;
      default:
        showCompressionErrorToast('failed', tryAgain, () => ops().startOverFromToast(), error);
    }
  };

  const runFrame: RunOps['runFrame'] = async ({ photos, startPatch, runPreflight = false }) => {
    const n = photos.length;
    // Steps 1-2 and the caller's own start, in one change.
    stopStatusCycle();
    settleCancel();
    runStartedAt = Date.now();
    currentPhotoIndex = 0;
    let generation = 0;
    store.set((r) => {
      generation = r.runGeneration + 1;
      const patch: Partial<MainViewRecord> = {
        runGeneration: generation,
        ...progressCleared(),
        completedKeys: new Set(),
        batchTotal: n,
        batchCompleted: 0,
        batchFileNames: photos.map(runPhotoName),
        compressionProgress: { completed: 0, started: 0, total: n },
        cyclingStatusMessage: PREPARING_MESSAGE,
        appState: 'compressing',
        isCompressing: true,
        cancelledAt: 0,
        isCancelling: false,
        isCancelled: false,
      };
      return { ...patch, ...(startPatch ? startPatch({ ...r, ...patch }) : {}) };
    });
    panel?.setFillPercent(0);

    if (n === 1) {
      store.set({ cyclingStatusMessage: ONE_PHOTO_STATUSES[0] });
      startOneStatusCycle();
    }

    const answered: AnsweredPhoto[] = [];
    const preset = store.current.activePreset;
    let results: RunResult[];
    try {
      if (!preset) throw new Error('No preset selected');
      results = await compressBatch(
        photos,
        preset,
        (index, total) => {
          if (!isRunCurrent(generation)) return;
          currentPhotoIndex = index;
          store.set({ cyclingStatusMessage: PREPARING_MESSAGE, compressionProgress: { completed: index, started: index, total } });
        },
        (index, _name, result) => {
          if (!isRunCurrent(generation)) return;
          if (result && Number.isFinite(result.reductionPercent)) {
            ops().onFileComplete(`__index_${index}`, result.reductionPercent, outcomeFlagsOf(result));
          }
          store.set((r) => ({ batchCompleted: r.batchCompleted + 1 }));
        },
        () => isRunCurrent(generation),
        (name) => store.set((r) => ({ skippedFileNames: [...r.skippedFileNames, name] })),
        !runPreflight,
        {
          runTag: generation,
          onAnswer: (index, own) => answered.push({ photo: photos[index], results: own }),
        },
      );
    } catch (error) {
      stopStatusCycle();
      if (store.current.runGeneration !== generation) return { status: 'stale' };
      return { status: 'failed', generation, preset, error, answered };
    }
    if (store.current.runGeneration !== generation) {
      stopStatusCycle();
      return { status: 'stale' };
    }
    const elapsed = Date.now() - runStartedAt;
    if (n === 1 && elapsed < ONE_PHOTO_MIN_MS) {
      stopStatusCycle();
      store.set({ cyclingStatusMessage: '' });
      await wait(ONE_PHOTO_MIN_MS - elapsed);
    }
    stopStatusCycle();
    if (store.current.runGeneration !== generation) return { status: 'stale' };
    if (store.current.appState !== 'compressing') {
      store.set({ isCompressing: false });
      return { status: 'cleared' };
    }
    return { status: 'done', generation, preset: preset as Preset, results, answered };
  };

  /** The readability check of new photos: the readable ones, or null when the add step stops. */
  const checkReadable = async (photos: PhotoEntry[], skip: boolean): Promise<PhotoEntry[] | null> => {
    const total = photos.length;
    store.set({
      batchTotal: total,
      batchCompleted: 0,
      batchFileNames: photos.map((p) => p.name || 'Photo'),
      compressionProgress: { completed: 0, started: 0, total },
      cyclingStatusMessage: CHECKING_MESSAGE,
      appState: 'compressing',
      isCompressing: true,
    });
    if (skip) return [...photos];

    const generation = store.current.runGeneration;
    const stopped = () => {
      const r = store.current;
      return r.isCancelling || r.appState !== 'compressing' || r.runGeneration !== generation;
    };
    const readable: PhotoEntry[] = [];
    const unreadable: string[] = [];
    for (let i = 0; i < total; i += 1) {
      if (stopped()) {
        store.set({ isCompressing: false });
        return null;
      }
      const photo = photos[i];
      let ok = false;
      try {
        const path = nativePathOf(photo);
        if (photo.inspectionReady === true) ok = true;
        else if (path !== '') {
          const answer = await invoke<{ status?: unknown }>('inspect_image_file', { path });
          ok = answer?.status === 'ready';
        } else ok = (await inMemoryPhotoProblem(photo)) === null;
      } catch {
        ok = false;
      }
      if (ok) readable.push(photo);
      else unreadable.push(photo.name || 'Unreadable photo');
      const checked = i + 1;
      if (stopped()) {
        store.set({ isCompressing: false });
        return null;
      }
      store.set({ batchCompleted: checked, compressionProgress: { completed: checked, started: checked, total } });
      if (checked % 8 === 0 && document.visibilityState === 'visible') await nextFrame();
    }
    if (stopped()) {
      store.set({ isCompressing: false });
      return null;
    }

    if (unreadable.length > 0) {
      store.set((r) => ({
        skippedFileNames: [...r.skippedFileNames, ...unreadable],
        corruptFileNames: mergeNames(r.corruptFileNames, unreadable),
      }));
    }
    if (readable.length === 0) {
      showCompressionErrorToast(
        'corrupt',
        later(() => void ops().choosePhotos()),
        undefined,
        undefined,
        { failedCount: unreadable.length, totalCount: total },
        () => ops().openHelpTopic('CORRUPT_PHOTO'),
      );
      const snapshot = store.current.snapshot;
      if (snapshot) {
        store.set({ snapshot: null });
        ops().restoreSnapshot(snapshot);
      } else store.set({ appState: 'idle' });
      store.set({ ...progressCleared(), isCompressing: false });
      return null;
    }
    if (unreadable.length > 0) {
      store.set((r) => ({ batchCorruptCount: r.batchCorruptCount + unreadable.length, batchProblemsDismissed: false }));
    }
    return readable;
  };

  const addPhotos: RunOps['addPhotos'] = async (
    files,
    wrongFileCount = 0,
    corruptFileCount = 0,
    skippedFileNames = [],
    folderImportWarnings = [],
    skipReview = false,
    skipReadabilityCheck = false,
    wrongFileNames = [],
    corruptFileNames = [],
    skippedPriorExports = 0,
  ) => {
    // 1. One flow at a time; a second is let in only while a cancel is being acknowledged.
    let r = store.current;
    if (files.length === 0 || (r.isCompressing && !r.isCancelling)) return;

    // 2.
    if (!r.activePreset) {
      showToast({
        kind: 'error',
        id: 'preset-not-ready',
        title: 'Platform settings are not ready yet',
        description: 'Try loading them again, then add your photos.',
        action: { label: 'Try again', onClick: () => void ops().retryPresets() },
      });
      return;
    }

    // 3-4. An append leaves out the photos the batch already holds.
    const append = r.appState === 'done' && r.results.length > 0;
    if (!append) store.set({ reviewedProblemIds: new Set() });
    let fresh = [...files];
    let duplicates: DuplicateResult[] = [];
    if (append) {
      const reviewGeneration = r.reviewGeneration;
      const split = await splitPhotosInBatch(files, r.files, r.results, photoOfResult);
      r = store.current;
      if (r.reviewGeneration !== reviewGeneration || (r.isCompressing && !r.isCancelling)) return;
      fresh = split.fresh;
      duplicates = split.duplicates;
    }

    // 5. The review of the new photos.
    if (!skipReview && fresh.length > 0) {
      const reviewGeneration = store.current.reviewGeneration + 1;
      store.set({ reviewGeneration, reviewCancelled: false, isCheckingImages: true });
      let review: unknown = null;
      try {
        await nextFrame();
        const preset = store.current.activePreset;
        if (preset && store.current.reviewGeneration === reviewGeneration && !store.current.reviewCancelled) {
          review = await ops().buildPreflightReview(
            fresh,
            preset,
            skippedFileNames,
            wrongFileCount,
            corruptFileCount,
            wrongFileNames,
            corruptFileNames,
          );
        }
      } catch {
        review = null;
      }
      r = store.current;
      if (r.reviewGeneration !== reviewGeneration || r.reviewCancelled) return;
      if (review) {
        store.set({
          pendingReview: {
            review,
            files: fresh,
            initialWrongFileCount: wrongFileCount,
            initialCorruptFileCount: corruptFileCount,
            initialSkippedFileNames: [...skippedFileNames],
            initialWrongFileNames: [...wrongFileNames],
            initialCorruptFileNames: [...corruptFileNames],
            initialFolderImportWarnings: [...folderImportWarnings],
            initialSkippedPriorExports: skippedPriorExports,
            duplicateResults: duplicates,
          },
          isCheckingImages: false,
          isReadingFolder: false,
        });
        return;
      }
      store.set({ isCheckingImages: false, isReadingFolder: false });
      // The state may have moved while the check ran.
      r = store.current;
      if (r.isCompressing && !r.isCancelling) return;
    }

    // 6.
    if (duplicates.length > 0) store.set((x) => ({ duplicateResults: mergeDuplicates(x.duplicateResults, duplicates) }));

    // 7. Nothing new: show what the batch holds.
    if (fresh.length === 0) {
      store.set((x) => ({
        isReadingFolder: false,
        skippedPriorExports: x.skippedPriorExports + skippedPriorExports,
        showAllResults: true,
      }));
      return;
    }

    // 8-9. The batch opens for the run.
    const stillAppend = append && store.current.appState === 'done' && store.current.results.length > 0;
    const snapshot = stillAppend ? ops().takeSnapshot() : null;
    settleCancel();
    store.set((x) => {
      const patch: Partial<MainViewRecord> = {
        isCancelling: false,
        isCancelled: false,
        isCompressing: true,
        isReadingFolder: false,
        snapshot,
        machineMode: null,
        batchProblemsDismissed: false,
      };
      if (stillAppend) {
        Object.assign(patch, {
          folderImportWarnings: mergeWarnings(x.folderImportWarnings, folderImportWarnings),
          skippedPriorExports: x.skippedPriorExports + skippedPriorExports,
          skippedFileNames: [...x.skippedFileNames, ...skippedFileNames],
          batchWrongFileCount: x.batchWrongFileCount + countNewNames(x.skippedFileNames, skippedFileNames),
          batchCorruptCount: x.batchCorruptCount + corruptFileCount,
          wrongFileNames: mergeNames(x.wrongFileNames, wrongFileNames),
          corruptFileNames: mergeNames(x.corruptFileNames, corruptFileNames),
        });
      } else {
        Object.assign(patch, {
          batchHeicCount: 0,
          heicFileNames: [],
          hasSaveFailed: false,
          duplicateResults: [],
          folderImportWarnings: [...folderImportWarnings],
          skippedPriorExports,
          skippedFileNames: [...skippedFileNames],
          batchWrongFileCount: wrongFileCount,
          batchCorruptCount: corruptFileCount,
          wrongFileNames: mergeNames(wrongFileNames),
          corruptFileNames: mergeNames(corruptFileNames),
        });
      }
      return patch;
    });

    // 10.
    const readable = await checkReadable(fresh, skipReadabilityCheck);
    if (!readable) return;

    // 11. The run, on top of the batch as it was before it.
    const previousResults = snapshot ? snapshot.results : [];
    const previousFiles = snapshot ? snapshot.files : [];
    const outcome = await runFrame({
      photos: readable,
      startPatch: () => ({ results: [], workingResults: [...previousResults], files: [...previousFiles, ...readable] }),
    });

    if (outcome.status === 'done') {
      const merged = mergeRunResults(previousResults, previousFiles, outcome.answered);
      store.set((x) => ({
        files: merged.files,
        duplicateResults: merged.duplicates.length > 0 ? mergeDuplicates(x.duplicateResults, merged.duplicates) : x.duplicateResults,
        results: merged.results,
        workingResults: [],
        renameMap: defaultRenames(x.renameMap, merged.kept, outcome.preset.renameSuffix),
        showAllResults: merged.results.length > 0,
      }));
      ops().reconcileSavedState(merged.results);
      store.set({ resultsPreset: outcome.preset, snapshot: null, appState: 'done' });
      void ops()
        .hasSeenHint('hint_saveall')
        .then((seen) => {
          if (!seen) store.set({ showSaveTip: true });
        })
        .catch(() => undefined);
      if (merged.kept.some((k) => !k.error && !k.alreadyOptimised) && !store.current.confettiFired) ops().fireConfetti();
      store.set({ isCompressing: false, badgePulseCount: 0 });
      return;
    }

    if (outcome.status === 'failed') {
      // The photos from the refused one on have no result: "Try again" runs them.
      const answeredPhotos = new Set(outcome.answered.map((a) => a.photo));
      const unanswered = readable.filter((p) => !answeredPhotos.has(p));
      announceRunFailure(outcome.error, readable.length, () => void ops().addPhotos(unanswered));
      const merged = mergeRunResults(previousResults, previousFiles, outcome.answered);
      if (merged.results.length > 0) {
        store.set((x) => ({
          files: merged.files,
          results: merged.results,
          workingResults: [],
          duplicateResults: merged.duplicates.length > 0 ? mergeDuplicates(x.duplicateResults, merged.duplicates) : x.duplicateResults,
          renameMap: defaultRenames(x.renameMap, merged.kept, outcome.preset?.renameSuffix),
          showAllResults: true,
          appState: 'done',
        }));
        ops().reconcileSavedState(merged.results);
        if (merged.kept.length > 0 && outcome.preset) store.set({ resultsPreset: outcome.preset });
      } else {
        store.set({ files: merged.files, results: [], workingResults: [], appState: 'idle' });
      }
      stopStatusCycle();
      store.set({ isCompressing: false, snapshot: null });
    }
  };

  const cancelRun: RunOps['cancelRun'] = async () => {
    if (cancelUnderWay) return;
    cancelUnderWay = true;
    try {
      await invoke('cancel_compression');
    } catch (error) {
      showToast({
        kind: 'error',
        id: 'toast-cancellation-failed',
        title: 'Cancellation is taking longer than expected',
        description: 'Wait a moment, then try cancelling again. Your originals are safe.',
        duration: null,
        action: { label: 'Try cancelling again', onClick: () => void ops().cancelRun() },
      });
      void reportDiagnosticError('compression_cancel', error, { level: 'warning' });
      cancelUnderWay = false;
      return;
    }
    store.set((r) => ({
      isCancelling: true,
      runGeneration: r.runGeneration + 1,
      cancelledAt: Date.now(),
      isCancelled: true,
    }));
    const snapshot = store.current.snapshot;
    if (snapshot) {
      store.set({ snapshot: null });
      ops().restoreSnapshot(snapshot);
    } else {
      store.set({ results: [], workingResults: [], files: [], appState: 'idle' });
    }
    stopStatusCycle();
    store.set({ ...progressCleared(), isCompressing: false });
    showToast({ kind: 'info', id: 'cancel-toast', title: 'Cancelling — your originals are safe', duration: CANCEL_TOAST_MS });
    cancelSettleTimer = window.setTimeout(() => {
      cancelSettleTimer = undefined;
      cancelUnderWay = false;
      store.set({ isCancelling: false, isCancelled: false });
    }, CANCEL_SETTLE_MS);
  };

  /** A run event is this run's when a call of the current run is the one in flight. */
  const eventForCurrentRun = (tag: number | null | undefined) => {
    const r = store.current;
    return (
      tag !== undefined &&
      tag !== null &&
      tag === r.runGeneration &&
      r.appState === 'compressing' &&
      !r.isCancelling &&
      r.cancelledAt === 0
    );
  };

  return {
    addPhotos,
    cancelRun,
    runFrame,
    announceRunFailure,
    registerProgressPanel(handle) {
      panel = handle;
    },

    onCompressionProgress(payload) {
      const event = payload as CompressionProgressEvent | null;
      if (!event || typeof event.current !== 'number' || typeof event.total !== 'number') return;
      if (!eventForCurrentRun(currentCallTag())) return;
      const { patch, percent, finished } = progressEventPatch(store.current, event, currentPhotoIndex);
      panel?.setFillPercent(percent);
      if (finished) stopStatusCycle();
      store.set(patch);
    },

    onLowMemoryPause() {
      store.set({ cyclingStatusMessage: LOW_MEMORY_MESSAGE });
    },

    onMachineMode(payload) {
      const mode = typeof payload === 'string' ? payload : null;
      store.set(mode === 'conservative' ? { machineMode: mode, cyclingStatusMessage: CONSERVATIVE_MESSAGE } : { machineMode: mode });
    },

    onImageDone(payload) {
      if (!isCompressionResult(payload)) return;
      if (!eventForCurrentRun(claimEvent(payload.runId))) return;
      const result = payload;
      store.set((r) => ({
        completedKeys: new Set(r.completedKeys).add(completedKeyOf(result)),
        workingResults: mergeImageDone(r.workingResults, result),
      }));
      ops().onFileComplete(baseNameOf(result.originalPath), result.reductionPercent, outcomeFlagsOf(result));
    },

    onFileConversionFailed(payload) {
      const name = typeof payload === 'string' && payload !== '' ? payload : 'that file';
      store.set((r) => ({ batchHeicCount: r.batchHeicCount + 1, heicFileNames: [...r.heicFileNames, name] }));
    },
  };
}
