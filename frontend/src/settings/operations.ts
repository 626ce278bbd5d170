// The main view's operations for settings, consent, tips, updates and the support report.
// Each takes what it needs from the view context: ctx.store for the record
// (read store.current again after every await) and ctx.ops() for the other
// areas' operations.

import type { ViewContext } from '../app/operations';

export interface SettingsOps {
  /** Whether the tip with this key was dismissed before; never rejects. */
  hasSeenHint(key: string): Promise<boolean>;
}

// Stand-ins for the settings area's own operations, replaced when they land.
export function settingsOperations(_ctx: ViewContext): SettingsOps {
  return {
    async hasSeenHint() {
      return true;
    },
  };
}
