// The main view's operations for the compression run, recompress, progress and cancelling.
// Each takes what it needs from the view context: ctx.store for the record
// (read store.current again after every await) and ctx.ops() for the other
// areas' operations.

import type { ViewContext } from '../app/operations';

export interface RunOps {}

export function runOperations(_ctx: ViewContext): RunOps {
  return {};
}
