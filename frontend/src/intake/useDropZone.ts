// The drop zones' helper: drags over a zone stop at the zone (the document's
// listeners never see them), dropped files are sorted by the zone's accept
// map, and the focused zone opens the web view's own file chooser on Enter
// or Space. A disabled zone handles nothing, so its drags and drops reach
// the document like anywhere else on the window.

import { useCallback, useEffect, useRef, useState, type ChangeEvent, type DragEvent, type KeyboardEvent } from 'react';
import { dropEntriesOf, type DropEntry } from './dropWalk';
import { carriesFiles } from './dragState';
import { matchesZoneAccept, ZONE_ACCEPT_ATTRIBUTE } from './photoEntry';

export interface DropZoneOptions {
  disabled: boolean;
  /** The files sorted by the accept map, and the drop's file-system entries (none from the chooser). */
  onDrop(accepted: File[], refused: File[], entries: DropEntry[]): void;
}

function sortFiles(files: readonly File[]): { accepted: File[]; refused: File[] } {
  const accepted: File[] = [];
  const refused: File[] = [];
  for (const file of files) (matchesZoneAccept(file) ? accepted : refused).push(file);
  return { accepted, refused };
}

/** The dropped files that are files: a dropped folder is left to the walk of its entry. */
function droppedFiles(transfer: DataTransfer): File[] {
  const files: File[] = [];
  for (const item of [...transfer.items]) {
    if (item.kind !== 'file') continue;
    const entry = typeof item.webkitGetAsEntry === 'function' ? item.webkitGetAsEntry() : null;
    if (entry?.isDirectory) continue;
    const file = item.getAsFile();
    if (file) files.push(file);
  }
  return files;
}

export function useDropZone({ disabled, onDrop }: DropZoneOptions) {
  const [isDragActive, setDragActive] = useState(false);
  const depth = useRef(0);
  const input = useRef<HTMLInputElement | null>(null);
  const onDropRef = useRef(onDrop);
  onDropRef.current = onDrop;

  useEffect(() => {
    if (!disabled) return;
    depth.current = 0;
    setDragActive(false);
  }, [disabled]);

  const stop = (event: DragEvent) => {
    event.preventDefault();
    event.stopPropagation();
  };

  const onDragEnter = useCallback(
    (event: DragEvent<HTMLElement>) => {
      if (disabled) return;
      stop(event);
      depth.current += 1;
      if (carriesFiles(event.dataTransfer)) setDragActive(true);
    },
    [disabled],
  );

  const onDragOver = useCallback(
    (event: DragEvent<HTMLElement>) => {
      if (disabled) return;
      stop(event);
      if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
    },
    [disabled],
  );

  const onDragLeave = useCallback(
    (event: DragEvent<HTMLElement>) => {
      if (disabled) return;
      stop(event);
      depth.current = Math.max(0, depth.current - 1);
      if (depth.current === 0) setDragActive(false);
    },
    [disabled],
  );

  const onDropEvent = useCallback(
    (event: DragEvent<HTMLElement>) => {
      if (disabled) return;
      stop(event);
      depth.current = 0;
      setDragActive(false);
      const transfer = event.dataTransfer;
      if (!transfer || !carriesFiles(transfer)) return;
      // Entries exist only while the drop event is being handled.
      const entries = dropEntriesOf(transfer);
      const { accepted, refused } = sortFiles(droppedFiles(transfer));
      onDropRef.current(accepted, refused, entries);
    },
    [disabled],
  );

  const open = useCallback(() => {
    if (!disabled) input.current?.click();
  }, [disabled]);

  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLElement>) => {
      if (event.target !== event.currentTarget) return;
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      open();
    },
    [open],
  );

  const onInputChange = useCallback((event: ChangeEvent<HTMLInputElement>) => {
    const files = [...(event.target.files ?? [])];
    event.target.value = '';
    if (files.length === 0) return;
    const { accepted, refused } = sortFiles(files);
    onDropRef.current(accepted, refused, []);
  }, []);

  return {
    isDragActive: isDragActive && !disabled,
    rootProps: {
      tabIndex: 0,
      'aria-disabled': disabled || undefined,
      onDragEnter,
      onDragOver,
      onDragLeave,
      onDrop: onDropEvent,
      onKeyDown,
    },
    inputProps: {
      ref: input,
      type: 'file' as const,
      multiple: true,
      accept: ZONE_ACCEPT_ATTRIBUTE,
      tabIndex: -1,
      'aria-hidden': true,
      className: 'drop-zone-input',
      onChange: onInputChange,
      onClick: (event: { stopPropagation(): void }) => event.stopPropagation(),
    },
  };
}
