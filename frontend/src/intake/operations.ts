// The main view's operations for adding photos, drop zones, the review and the attention dialog.
// Each takes what it needs from the view context: ctx.store for the record
// (read store.current again after every await) and ctx.ops() for the other
// areas' operations.

import type { ViewContext } from '../app/operations';
import type { Preset } from '../platform/records';
import type { PhotoEntry } from './photoEntry';

export interface IntakeOps {
  /** Adds the paths handed over by the shell. */
  handleShellPaths(paths: unknown): Promise<void>;
  /** The "Check your images" review of new photos, or null when the check failed. */
  buildPreflightReview(
    photos: PhotoEntry[],
    preset: Preset,
    skippedNames: string[],
    wrongCount: number,
    corruptCount: number,
    wrongNames?: string[],
    corruptNames?: string[],
  ): Promise<unknown | null>;
}

// STUB (owner: the intake area): stand-ins so the run can call them; replace
// with the real shell hand-over and review builder.
export function intakeOperations(_ctx: ViewContext): IntakeOps {
  return {
    async handleShellPaths() {},
    async buildPreflightReview() {
      return null;
    },
  };
}
