// The main view's operations for the result cards, the summary bar and the results view.
// Each takes what it needs from the view context: ctx.store for the record
// (read store.current again after every await) and ctx.ops() for the other
// areas' operations.

import type { ViewContext } from '../app/context';
import type { MainViewRecord } from '../app/record';
import { burstConfetti } from './confetti';
import { isReadyResult } from './outcome';
import { unsafeFailureOutdated } from './summary';

export interface ResultsOps {
  /** Plays the confetti burst of a finished batch (the workflow decides when). */
  showConfettiBurst(): void;
  /** Shows the list of result cards, or the drop zone for more photos in its place. */
  setShowAllResults(show: boolean): void;
  /** A card's single save failed: the summary bar offers the kind's help. */
  singleSaveFailed(kind: string | null): void;
  /** A card's single save succeeded: the failure state is cleared. */
  singleSaveSucceeded(): void;
}

declare module '../app/context' {
  interface MainViewOps extends ResultsOps {}
}

/**
 * A save that failed because a source photo cannot be read safely asks for
 * replacement photos. Once a replacement has joined the batch, that failure
 * belongs to the old photos: it is cleared, so the main button saves again.
 * The ready copies at the time of the failure are remembered to tell them.
 */
function watchUnsafeSourceFailures({ store }: ViewContext): void {
  let pathsAtFailure: Set<string> | null = null;
  let lastResults: MainViewRecord['results'] | null = null;
  store.subscribe(() => {
    const r = store.current;
    const unsafe = r.hasSaveFailed && r.saveFailureKind === 'unsafe-source';
    if (!unsafe) {
      pathsAtFailure = null;
      return;
    }
    if (pathsAtFailure === null) {
      pathsAtFailure = new Set(r.results.filter(isReadyResult).map((x) => x.compressedPath));
      lastResults = r.results;
      return;
    }
    if (r.results === lastResults || r.appState !== 'done') return;
    lastResults = r.results;
    if (unsafeFailureOutdated(pathsAtFailure, r.results)) {
      pathsAtFailure = null;
      store.set({ hasSaveFailed: false, saveFailureKind: null });
    }
  });
}

export function resultsOperations(ctx: ViewContext): ResultsOps {
  watchUnsafeSourceFailures(ctx);
  return {
    showConfettiBurst: burstConfetti,
    setShowAllResults(show) {
      ctx.store.set({ showAllResults: show });
    },
    singleSaveFailed(kind) {
      ctx.store.set({ hasSaveFailed: true, saveFailureKind: kind ?? 'generic' });
    },
    singleSaveSucceeded() {
      ctx.ops().resetSaveFailures();
      ctx.store.set({ hasSaveFailed: false, saveFailureKind: null });
    },
  };
}
