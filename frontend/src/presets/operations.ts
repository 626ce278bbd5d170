// The main view's operations for the preset list, the picker and the destinations.
// Each takes what it needs from the view context: ctx.store for the record
// (read store.current again after every await) and ctx.ops() for the other
// areas' operations.

import type { ViewContext } from '../app/operations';

export interface PresetsOps {}

export function presetsOperations(_ctx: ViewContext): PresetsOps {
  return {};
}
