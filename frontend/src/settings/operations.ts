// The main view's operations for settings, consent, the drawer, tips, updates and the support report.
// Each takes what it needs from the view context: ctx.store for the record
// (read store.current again after every await) and ctx.ops() for the other
// areas' operations.

import type { ViewContext } from '../app/context';
import { externalLinkOperations, type ExternalLinkOps } from './externalLinks';
import { settingsFileOperations, type SettingsFileOps } from './settingsFile';
import { supportOperations, type SupportOps } from './supportOperations';
import { tipsOperations, type TipsOps } from './tips';

export { compatibilityUrl, privacyPolicyUrl } from './externalLinks';

export interface SettingsOps extends SettingsFileOps, TipsOps, ExternalLinkOps, SupportOps {}

declare module '../app/context' {
  interface MainViewOps extends SettingsOps {}
}

export function settingsOperations(ctx: ViewContext): SettingsOps {
  return {
    ...settingsFileOperations(ctx),
    ...tipsOperations(ctx),
    ...externalLinkOperations(ctx),
    ...supportOperations(ctx),
  };
}
