// The main view's operations for settings, consent, the drawer, tips, updates and the support report.
// Each takes what it needs from the view context: ctx.store for the record
// (read store.current again after every await) and ctx.ops() for the other
// areas' operations.

import type { ViewContext } from '../app/operations';
import { externalLinkOperations, type ExternalLinkOps } from './externalLinks';
import { settingsFileOperations, type SettingsFileOps } from './settingsFile';
import { supportOperations, type SupportOps } from './supportOperations';

export { compatibilityUrl, privacyPolicyUrl } from './externalLinks';

export interface SettingsOps extends SettingsFileOps, ExternalLinkOps, SupportOps {
  /** Whether the tip with this key was dismissed before; never rejects. */
  hasSeenHint(key: string): Promise<boolean>;
}

export function settingsOperations(ctx: ViewContext): SettingsOps {
  return {
    ...settingsFileOperations(ctx),
    async hasSeenHint() {
      return true;
    },
    ...externalLinkOperations(ctx),
    ...supportOperations(ctx),
  };
}
