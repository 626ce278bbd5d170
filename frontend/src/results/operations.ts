// The main view's operations for the result cards, the summary bar and the results view.
// Each takes what it needs from the view context: ctx.store for the record
// (read store.current again after every await) and ctx.ops() for the other
// areas' operations.

import type { ViewContext } from '../app/operations';

export interface ResultsOps {}

export function resultsOperations(_ctx: ViewContext): ResultsOps {
  return {};
}
