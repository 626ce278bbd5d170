// The tips store ("hints.json") and the save tip's place in the main view:
// a dismissed tip stays away across launches until "Show tips again".

import type { ViewContext } from '../app/context';
import { hintsStore } from '../platform/services';
import { showToast } from '../ui/toast';
import { SAVE_TIP_KEY } from './saveTip';

/** True when the tip was dismissed before. A damaged entry is removed and counts as not dismissed. */
export async function hasSeenHint(key: string): Promise<boolean> {
  try {
    return Boolean(await hintsStore.get(key));
  } catch {
    try {
      await hintsStore.delete(key);
      await hintsStore.save();
    } catch {
      // The tip shows again; nothing else depends on the file.
    }
    return false;
  }
}

/** Remembers a dismissal; a failed write lets the tip come back at the next launch. */
export async function markHintSeen(key: string): Promise<void> {
  try {
    await hintsStore.set(key, true);
    await hintsStore.save();
  } catch {
    // Store failures never reach the user.
  }
}

/** Forgets the dismissal of the save tip. */
export async function resetHints(): Promise<void> {
  try {
    await hintsStore.delete(SAVE_TIP_KEY);
    await hintsStore.save();
  } catch {
    // Store failures never reach the user.
  }
}

export const RESET_HINTS_TOAST_ID = 'reset-hints-toast';

export interface TipsOps {
  /** Whether the tip with this key was dismissed before; never rejects. */
  hasSeenHint(key: string): Promise<boolean>;
  /** The tip banner's close button. */
  dismissSaveTip(): Promise<void>;
  /** The drawer's "Show tips again". */
  showTipsAgain(): Promise<void>;
}

export function tipsOperations({ store }: ViewContext): TipsOps {
  return {
    hasSeenHint,

    async dismissSaveTip() {
      store.set({ showSaveTip: false });
      await markHintSeen(SAVE_TIP_KEY);
    },

    async showTipsAgain() {
      await resetHints();
      store.set((r) => ({ showSaveTip: r.appState === 'done' && r.results.length > 0 }));
      showToast({
        kind: 'success',
        id: RESET_HINTS_TOAST_ID,
        title: "Tips reset — they'll show again as you use the app",
        duration: 5000,
      });
    },
  };
}
