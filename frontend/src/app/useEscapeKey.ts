// The window-wide Escape key: the topmost layer closes, nothing else.

import { useEffect } from 'react';
import type { MainViewOps } from './context';
import { escapeCase, type EscapeCase } from './overlays';
import type { MainViewRecord } from './record';
import type { ViewStore } from './store';
import { useMainViewStore, useOps } from './view';

type Act = (store: ViewStore<MainViewRecord>, ops: MainViewOps) => void;

const close =
  (patch: Partial<MainViewRecord>): Act =>
  (store) =>
    store.set(patch);

// The areas that own the question layers answer them through their own
// operations (the folder question's "cancel"). "Check your images" closes
// only by its two buttons: Escape stops at it and does nothing, so the
// photos it holds are not dropped by a stray key.
const ACTIONS: Record<EscapeCase, Act> = {
  notices: (_store, ops) => ops.closeNotices(),
  help: (_store, ops) => ops.closeHelp(),
  failedFiles: (_store, ops) => ops.closeFailedFiles(),
  closeGuard: (_store, ops) => ops.cancelCloseQuestion(),
  existingFolder: (_store, ops) => ops.answerExistingFolder('cancel'),
  startOver: (_store, ops) => ops.cancelStartOver(),
  destinations: close({ destinationsPickerOpen: false }),
  review: () => undefined,
  settingsDrawer: close({ settingsDrawerOpen: false }),
  cancelRun: (_store, ops) => void ops.cancelRun(),
};

export function useEscapeKey(): void {
  const store = useMainViewStore();
  const ops = useOps();
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      const which = escapeCase(store.current);
      if (which) ACTIONS[which](store, ops);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [store, ops]);
}
