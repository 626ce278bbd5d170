// The drawer's "About" and "Help & support" actions as main view operations:
// the update checks, which share one guard so only one runs at a time, and
// the support report.

import type { ViewContext } from '../app/context';
import { copySupportReport } from './supportReport';
import { canInstallUpdate, checkForUpdates, SILENT_UPDATE_CHECK_DELAY_MS } from './updates';

export interface SupportOps {
  /** The drawer's "Check for updates": nothing while any check runs. */
  checkForUpdatesManually(): Promise<void>;
  /** The quiet check after the view mounts; answers the function that cancels it. */
  scheduleSilentUpdateCheck(): () => void;
  /** The drawer's "Copy support report"; never rejects. */
  copySupportReport(): Promise<void>;
}

export function supportOperations({ store }: ViewContext): SupportOps {
  // Shared by the silent and the manual check.
  let updateCheckRunning = false;
  const mayInstall = () => canInstallUpdate(store.current);

  return {
    async checkForUpdatesManually() {
      if (updateCheckRunning) return;
      updateCheckRunning = true;
      store.set({ isCheckingUpdates: true });
      try {
        await checkForUpdates(true, mayInstall);
      } finally {
        updateCheckRunning = false;
        store.set({ isCheckingUpdates: false });
      }
    },
    scheduleSilentUpdateCheck() {
      const timer = window.setTimeout(() => {
        if (updateCheckRunning) return;
        updateCheckRunning = true;
        void checkForUpdates(false, mayInstall).finally(() => {
          updateCheckRunning = false;
        });
      }, SILENT_UPDATE_CHECK_DELAY_MS);
      return () => window.clearTimeout(timer);
    },
    copySupportReport: () => copySupportReport(() => store.current.appState),
  };
}
