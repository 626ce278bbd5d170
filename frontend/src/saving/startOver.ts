// Start over, and the guard on closing the window: compressed copies live
// only in the working folder until the next start, so neither may lose
// unsaved copies without asking first.

import { useEffect } from 'react';
import type { ViewContext } from '../app/context';
import { DISCARDED_DESTINATION, type MainViewRecord } from '../app/record';
import { useOps } from '../app/view';
import { closeWindow, onCloseRequested, type CloseRequest } from '../platform/bridge';
import { showToast } from '../ui/toast';
import { unsavedResults } from './saveRules';

export interface StartOverOps {
  /** The results view's "Start over": asks first when unsaved copies would be lost. */
  startOver(): void;
  confirmStartOver(): void;
  cancelStartOver(): void;
  /** "Start fresh" of the compression error toasts. */
  startOverFromToast(): void;
  /** Clears the batch and returns to "idle" with the default preset. */
  resetBatch(): void;
  /** The done view's way back to adjusting the Custom preset. */
  adjustAndRecompress(): void;
  /** Judges one close request of the main window. */
  closeGuard(event: CloseRequest): void;
  /** The unsaved-images question's Cancel, its backdrop and Escape: the window stays. */
  cancelCloseQuestion(): void;
  /** "Discard": close without saving. */
  discardAndClose(): void;
  /** "Save": save the batch, then close when everything was written. */
  saveAndClose(): Promise<void>;
}

const hasUnsaved = (r: MainViewRecord) => unsavedResults(r).length > 0;

export function startOverOperations(ctx: ViewContext): StartOverOps {
  const { store } = ctx;
  const ops = () => ctx.ops();
  // Set while the unsaved-images question is open: further close requests are refused quietly.
  let pendingClose = false;

  const closeQuestion = () => {
    pendingClose = false;
    store.set({ closeGuardQuestionOpen: false });
  };

  const closeKeptWindow = () => {
    closeWindow().catch(() => undefined);
  };

  const resetBatch = () => {
    store.set({
      results: [],
      reviewedProblemIds: new Set(),
      workingResults: [],
      files: [],
    });
    ops().clearSavedState();
    store.set({
      hasSaveFailed: false,
      renameMap: new Map(),
      showAllResults: false,
      appState: 'idle',
      batchCorruptCount: 0,
      batchWrongFileCount: 0,
      batchHeicCount: 0,
      heicFileNames: [],
      skippedFileNames: [],
      wrongFileNames: [],
      corruptFileNames: [],
      batchProblemsDismissed: false,
    });
    ops().resetSaveFailures();
    store.set({ confettiFired: false, snapshot: null, resultsPreset: null, confirmedFolders: new Set() });
    ops().resetPresetSelection();
  };

  const openStartOver = () => store.set({ startOverConfirmOpen: true });

  return {
    startOver() {
      const r = store.current;
      if (r.appState === 'compressing' || r.isSavingBatch) return;
      if (r.appState === 'done' && hasUnsaved(r) && r.savedDestinationShown === null) {
        openStartOver();
        return;
      }
      resetBatch();
    },
    confirmStartOver() {
      store.set({ startOverConfirmOpen: false });
      resetBatch();
    },
    cancelStartOver() {
      store.set({ startOverConfirmOpen: false });
    },
    startOverFromToast() {
      if (hasUnsaved(store.current)) openStartOver();
      else resetBatch();
    },
    resetBatch,
    adjustAndRecompress() {
      const r = store.current;
      if (r.appState === 'compressing' || r.isSavingBatch) return;
      if (hasUnsaved(r)) {
        openStartOver();
        return;
      }
      store.set({ appState: 'idle' });
    },

    closeGuard(event) {
      const r = store.current;
      if (pendingClose) {
        event.preventDefault();
        return;
      }
      if (r.isSavingBatch) {
        event.preventDefault();
        showToast({
          kind: 'info',
          id: 'close-blocked-saving-toast',
          title: 'Your photos are still saving',
          description: 'Wait for saving to finish, then close Pravolin again.',
          duration: 4000,
        });
        return;
      }
      if (r.appState === 'compressing') {
        event.preventDefault();
        showToast({
          kind: 'info',
          id: 'close-blocked-compressing-toast',
          title: 'Compression is still running',
          description: 'Wait for it to finish, then close Pravolin again. Your originals are safe.',
          duration: 4000,
        });
        return;
      }
      // Unsaved copies ask first, in "done" and in an idle view that still
      // holds its batch (after choosing Custom) alike.
      if (r.results.length > 0 && hasUnsaved(r) && r.savedDestinationRemembered !== DISCARDED_DESTINATION) {
        event.preventDefault();
        pendingClose = true;
        store.set({
          settingsDrawerOpen: false,
          noticesOpen: false,
          helpRequest: null,
          startOverConfirmOpen: false,
          failedFilesOpen: false,
          closeGuardQuestionOpen: true,
        });
      }
    },
    cancelCloseQuestion: closeQuestion,
    discardAndClose() {
      ops().clearSavedState();
      store.set({ savedDestinationRemembered: DISCARDED_DESTINATION });
      closeQuestion();
      closeKeptWindow();
    },
    async saveAndClose() {
      if (!(await ops().batchSave())) return;
      closeQuestion();
      closeKeptWindow();
    },
  };
}

/** Registers the close guard for the life of the main view. */
export function useCloseGuard(): void {
  const ops = useOps();
  useEffect(() => {
    let stop: (() => Promise<void>) | null = null;
    let gone = false;
    onCloseRequested((event) => ops.closeGuard(event))
      .then((unlisten) => {
        if (gone) void unlisten().catch(() => undefined);
        else stop = unlisten;
      })
      .catch(() => undefined);
    return () => {
      gone = true;
      void stop?.().catch(() => undefined);
    };
  }, [ops]);
}
