// The main view's workflow operations that every area shares: snapshots of
// a finished batch, the saved bookkeeping, the repeated-failure counter, the
// progress of finished photos and the confetti of a finished batch.

import type { CompressionResult } from '../platform/records';
import type { ViewContext } from './context';
import type { BatchSnapshot, FileStatusFlags } from './record';
import {
  clearSavedStatePatch,
  fileCompletePatch,
  markResultSavedPatch,
  reconcileSavedStatePatch,
  restoreSnapshotPatch,
  saveFailurePatch,
  shouldSkipRetry,
  takeSnapshot,
} from './workflow';

export interface WorkflowOps {
  /** The finished batch, every value copied; null when there are no results. */
  takeSnapshot(): BatchSnapshot | null;
  /** Back to a snapshot's batch, in "done". */
  restoreSnapshot(snapshot: BatchSnapshot): void;
  clearSavedState(): void;
  /** One result was saved into `folder`. */
  markResultSaved(compressedPath: string, folder: string): void;
  /** Keeps the saved bookkeeping of `results` only. */
  reconcileSavedState(results: readonly CompressionResult[]): void;
  /** A single save succeeded: the card's folder and the destination the user chose. */
  onResultSaved(compressedPath: string, folder: string, destination: string): void;
  onSaveFailure(folder: string): void;
  shouldSkipRetry(folder: string): boolean;
  resetSaveFailures(): void;
  /** Records one finished photo's savings for the progress list. */
  onFileComplete(key: string, reductionPercent: number, flags?: FileStatusFlags): void;
  /** The confetti of a finished batch, once until the next start over or recompress. */
  fireConfetti(): void;
}

declare module './context' {
  interface MainViewOps extends WorkflowOps {}
}

export function workflowOperations(ctx: ViewContext): WorkflowOps {
  const { store } = ctx;
  return {
    takeSnapshot: () => takeSnapshot(store.current),
    restoreSnapshot(snapshot) {
      store.set(restoreSnapshotPatch(snapshot));
    },
    clearSavedState() {
      store.set(clearSavedStatePatch());
    },
    markResultSaved(compressedPath, folder) {
      store.set((r) => markResultSavedPatch(r, compressedPath, folder));
    },
    reconcileSavedState(results) {
      store.set((r) => reconcileSavedStatePatch(r, results));
    },
    onResultSaved(compressedPath, folder, destination) {
      store.set({ individualSaveDestination: destination });
      store.set((r) => markResultSavedPatch(r, compressedPath, folder));
    },
    onSaveFailure(folder) {
      store.set((r) => saveFailurePatch(r, folder));
    },
    shouldSkipRetry: (folder) => shouldSkipRetry(store.current, folder),
    resetSaveFailures() {
      store.set({ lastFailedSaveFolder: null, failedSaveCount: 0 });
    },
    onFileComplete(key, reductionPercent, flags) {
      store.set((r) => fileCompletePatch(r, key, reductionPercent, flags));
    },
    fireConfetti() {
      // Marked at once, so a second finish within the two frames fires nothing more.
      store.set({ confettiFired: true });
      // The burst itself holds back under reduced motion.
      requestAnimationFrame(() => requestAnimationFrame(() => ctx.ops().showConfettiBurst()));
    },
  };
}
