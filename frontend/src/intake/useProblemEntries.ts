// The batch's list of files that need attention, built again only when its
// inputs change, and the reviewed marks kept in step with it.

import { useEffect, useMemo } from 'react';
import { useMainView, useMainViewStore } from '../app/view';
import { collectProblems, keepPresentIds, type ProblemEntry } from './problems';

export function useProblemEntries(): ProblemEntry[] {
  const results = useMainView((r) => r.results);
  const heic = useMainView((r) => r.heicFileNames);
  const skipped = useMainView((r) => r.skippedFileNames);
  const wrong = useMainView((r) => r.wrongFileNames);
  const corrupt = useMainView((r) => r.corruptFileNames);
  return useMemo(
    () => collectProblems(results.filter((result) => !!result.error), heic, skipped, wrong, corrupt),
    [results, heic, skipped, wrong, corrupt],
  );
}

/** Drops the reviewed marks of entries that left the list, whenever the ids change. */
export function useKeepReviewedMarks(entries: readonly ProblemEntry[]): void {
  const store = useMainViewStore();
  const signature = entries.map((e) => e.id).join('\n');
  useEffect(() => {
    store.set((r) => {
      const kept = keepPresentIds(r.reviewedProblemIds, entries);
      return kept.size === r.reviewedProblemIds.size ? {} : { reviewedProblemIds: kept };
    });
    // The id sequence is what matters, not the list object.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store, signature]);
}
