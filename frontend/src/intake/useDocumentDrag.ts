// File drags over the whole window, outside the drop zones: the web view
// never opens a dropped file as a page, a drag over a finished batch shows
// the ghost drop zone in place of the results, and a drop adds the photos.

import { useEffect, useRef } from 'react';
import { overlayOpen } from '../app/overlays';
import { useMainView, useMainViewStore, useOps, useOverlayOpen } from '../app/view';
import { dropEntriesOf } from './dropWalk';
import { carriesFiles, dragOverReducer, type DragAction, type DragOverState } from './dragState';

/** A leave that empties the counter waits this long for an enter or over before it counts. */
export const DRAG_LEAVE_MS = 80;

export function useDocumentDrag(): void {
  const store = useMainViewStore();
  const ops = useOps();
  const appState = useMainView((r) => r.appState);
  const overlay = useOverlayOpen();
  const pickerOpen = useMainView((r) => r.photoPickerOpen);
  const drawerOpen = useMainView((r) => r.settingsDrawerOpen);
  const drag = useRef<DragOverState>({ counter: 0, isDragOver: false });
  /** showAllResults when the drag began over a finished batch. */
  const remembered = useRef<boolean | null>(null);

  // A modal layer interrupts the drag: nothing stays highlighted.
  useEffect(() => {
    if (!overlay) return;
    drag.current = { counter: 0, isDragOver: false };
    store.set({ isDragOver: false });
  }, [overlay, store]);

  useEffect(() => {
    let leaveTimer: number | undefined;
    const cancelTimer = () => {
      if (leaveTimer !== undefined) window.clearTimeout(leaveTimer);
      leaveTimer = undefined;
    };
    const apply = (action: DragAction) => {
      drag.current = dragOverReducer(drag.current, action);
      store.set({ isDragOver: drag.current.isDragOver });
    };
    const restore = () => {
      const value = remembered.current;
      remembered.current = null;
      if (value !== null && store.current.appState === 'done') store.set({ showAllResults: value });
    };

    const onEnter = (event: DragEvent) => {
      if (!carriesFiles(event.dataTransfer)) return;
      event.preventDefault();
      const r = store.current;
      if (overlayOpen(r)) return;
      cancelTimer();
      apply('enter');
      if (drag.current.counter === 1 && r.appState === 'done') {
        // A leave and enter in quick succession is the same drag: it keeps
        // the value its start remembered.
        if (remembered.current === null) remembered.current = r.showAllResults;
        store.set({ showAllResults: false });
      }
    };
    const onOver = (event: DragEvent) => {
      if (!carriesFiles(event.dataTransfer)) return;
      event.preventDefault();
      if (overlayOpen(store.current)) return;
      cancelTimer();
      drag.current = { ...drag.current, isDragOver: true };
      store.set({ isDragOver: true });
    };
    const onLeave = (event: DragEvent) => {
      if (!carriesFiles(event.dataTransfer)) return;
      event.preventDefault();
      apply('leave');
      if (drag.current.counter !== 0) return;
      cancelTimer();
      leaveTimer = window.setTimeout(() => {
        leaveTimer = undefined;
        if (drag.current.counter !== 0) return;
        drag.current = { ...drag.current, isDragOver: false };
        store.set({ isDragOver: false });
        restore();
      }, DRAG_LEAVE_MS);
    };
    const onDrop = (event: DragEvent) => {
      event.preventDefault();
      cancelTimer();
      apply('drop');
      restore();
      // Text and links dropped on the window are only kept from opening.
      if (!carriesFiles(event.dataTransfer)) return;
      const transfer = event.dataTransfer as DataTransfer;
      const entries = dropEntriesOf(transfer);
      const files = [...transfer.files];
      void ops.handleWindowDrop(entries, files);
    };
    const onEnd = () => {
      cancelTimer();
      apply('cancel');
      restore();
    };
    const onBlur = () => {
      if (store.current.isCompressing) return;
      if (drag.current.counter > 0 || drag.current.isDragOver) onEnd();
    };

    const listeners: [string, (event: DragEvent) => void][] = [
      ['dragenter', onEnter],
      ['dragover', onOver],
      ['dragleave', onLeave],
      ['drop', onDrop],
      ['dragend', onEnd],
    ];
    for (const [name, listener] of listeners) document.addEventListener(name, listener as EventListener);
    window.addEventListener('blur', onBlur);
    return () => {
      cancelTimer();
      for (const [name, listener] of listeners) document.removeEventListener(name, listener as EventListener);
      window.removeEventListener('blur', onBlur);
    };
  }, [store, ops, appState, overlay, pickerOpen, drawerOpen]);
}
