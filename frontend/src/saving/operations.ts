// The main view's operations for single and batch saves, the folder question, start over and closing.
// Each takes what it needs from the view context: ctx.store for the record
// (read store.current again after every await) and ctx.ops() for the other
// areas' operations.

import type { ViewContext } from '../app/operations';
import type { CompressionResult } from '../platform/records';

export interface SavingOps {
  /**
   * Compresses the batch's photos again with the active preset: all of them,
   * or the photos behind the given results.
   */
  recompress(subset?: CompressionResult[]): Promise<void>;
  /** "Start fresh" of the compression error toasts: asks first when a success is unsaved. */
  startOverFromToast(): void;
}

export function savingOperations(_ctx: ViewContext): SavingOps {
  return {
    // STUB (owner: the saving area): a stand-in so the preset selection can
    // call it; replace with the real recompress.
    async recompress() {},
    // STUB (owner: the saving area): replace with the real start over.
    startOverFromToast() {},
  };
}
