// The window-wide Escape key: the topmost layer closes, nothing else.

import { useEffect } from 'react';
import { escapeCase } from './overlays';
import { useMainViewStore, useOps } from './view';

export function useEscapeKey(): void {
  const store = useMainViewStore();
  const ops = useOps();
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      const record = store.current;
      switch (escapeCase(record)) {
        case 'notices':
          ops.closeNotices();
          break;
        case 'help':
          ops.closeHelp();
          break;
        case 'failedFiles':
          store.set({ failedFilesOpen: false });
          break;
        // The areas that own these layers answer them through their own
        // operations once they are built (the close guard's pending mark,
        // the folder question's "cancel", the review's Cancel, cancelRun).
        case 'closeGuard':
          store.set({ closeGuardQuestionOpen: false });
          break;
        case 'existingFolder':
          store.set({ existingFolderPrompt: null });
          break;
        case 'startOver':
          store.set({ startOverConfirmOpen: false });
          break;
        case 'destinations':
          store.set({ destinationsPickerOpen: false });
          break;
        case 'review':
          store.set({ pendingReview: null });
          break;
        case 'attention':
          store.set({ attentionDialogOpen: false });
          break;
        case 'settingsDrawer':
          store.set({ settingsDrawerOpen: false });
          break;
        case 'cancelRun':
        case null:
          break;
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [store, ops]);
}
