// The main view's operations for adding photos, drop zones, the review and the attention dialog.
// Each takes what it needs from the view context: ctx.store for the record
// (read store.current again after every await) and ctx.ops() for the other
// areas' operations.

import type { ViewContext } from '../app/operations';

export interface IntakeOps {}

export function intakeOperations(_ctx: ViewContext): IntakeOps {
  return {};
}
