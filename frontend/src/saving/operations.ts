// The main view's operations for single and batch saves, the folder question, start over and closing.
// Each takes what it needs from the view context: ctx.store for the record
// (read store.current again after every await) and ctx.ops() for the other
// areas' operations.

import type { ViewContext } from '../app/operations';

export interface SavingOps {}

export function savingOperations(_ctx: ViewContext): SavingOps {
  return {};
}
