// The main view's operations for settings, consent, the drawer, tips, updates and the support report.
// Each takes what it needs from the view context: ctx.store for the record
// (read store.current again after every await) and ctx.ops() for the other
// areas' operations.

import type { ViewContext } from '../app/operations';
import { invoke } from '../platform/bridge';
import type { AppSettings } from '../platform/records';
import { openUrl } from '../platform/services';
import { supportOperations, type SupportOps } from './supportOperations';

/** The maker's page on supported photo formats (inside the opener's allow-list). */
export const compatibilityUrl = 'https://pravolin.com/compatibility';

export interface SettingsOps extends SupportOps {
  /** Whether the tip with this key was dismissed before; never rejects. */
  hasSeenHint(key: string): Promise<boolean>;
  /** Opens a page in the user's browser; a failure offers to try again. */
  openExternalLink(url: string): Promise<void>;
  /** Saves the whole settings record; settles when done, never rejects. */
  saveSettings(record: AppSettings): Promise<void>;
  /** The native folder picker, one at a time: the folder, or null when cancelled. */
  pickFolder(): Promise<string | null>;
}

// Stand-ins for the settings area's own operations, replaced when they land.
export function settingsOperations(ctx: ViewContext): SettingsOps {
  const { store } = ctx;
  return {
    ...supportOperations(ctx),
    async hasSeenHint() {
      return true;
    },
    // STUB (owner: the settings area): opens the page without the failure
    // toast and report; replace with the real openExternalLink.
    async openExternalLink(url) {
      try {
        await openUrl(url);
      } catch {
        // The real one shows "Couldn't open that page".
      }
    },
    // STUB (owner: the settings area): the batch save remembers a fallback
    // location through these two; replace with the real save queue and picker.
    async saveSettings(record) {
      try {
        await invoke('save_settings', { settings: record });
        store.set({ currentSettings: record });
      } catch {
        // The real queue reports and offers a retry.
      }
    },
    pickFolder: () => invoke<string | null>('select_vault_folder', {}),
  };
}
