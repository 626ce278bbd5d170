// The main view's operations for settings, consent, the drawer, tips, updates and the support report.
// Each takes what it needs from the view context: ctx.store for the record
// (read store.current again after every await) and ctx.ops() for the other
// areas' operations.

import type { ViewContext } from '../app/operations';

export interface SettingsOps {}

export function settingsOperations(_ctx: ViewContext): SettingsOps {
  return {};
}
