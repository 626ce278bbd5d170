// Walking what was dropped on the window: files and folders of the web
// view's file-system entries, down to 10 levels below a dropped folder.
// Entries must be taken from the drop event while it is being handled; the
// walk itself may then take its time.

import { reportDiagnosticError } from '../settings/diagnostics';
import { relativeSubfolder } from './paths';
import { droppedPhoto, isAcceptedPhotoFile, type PhotoEntry } from './photoEntry';
import type { DroppedWalkState } from './tallies';

export const MAX_DROP_DEPTH = 10;

/** The parts of a web view's file-system entry the walk uses. */
export interface DropEntry {
  readonly name: string;
  readonly fullPath: string;
  readonly isFile: boolean;
  readonly isDirectory: boolean;
  file?(success: (file: File) => void, failure?: (error: unknown) => void): void;
  createReader?(): { readEntries(success: (entries: DropEntry[]) => void, failure?: (error: unknown) => void): void };
}

function openFile(entry: DropEntry): Promise<File> {
  return new Promise((resolve, reject) => {
    if (!entry.file) throw new Error('This entry is not a file');
    entry.file(resolve, reject);
  });
}

function readBatch(reader: ReturnType<NonNullable<DropEntry['createReader']>>): Promise<DropEntry[]> {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}

function errorText(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === 'object' && error && 'name' in error ? String((error as { name: unknown }).name) : String(error);
  return text.replace(/[\r\n]+/g, ' ');
}

function refuse(state: DroppedWalkState, name: string): void {
  state.readFailures += 1;
  state.skippedNames.push(name);
  state.readFailureNames.push(name);
}

/** The accepted photos below a dropped entry, in listing order, depth first. */
export async function walkDroppedEntry(
  entry: DropEntry | null | undefined,
  depth: number,
  rootPath: string | undefined,
  state: DroppedWalkState,
): Promise<PhotoEntry[]> {
  if (!entry) return [];
  const root = rootPath ?? (depth === 0 ? entry.fullPath : '');
  if (depth > MAX_DROP_DEPTH) {
    state.skippedNames.push(entry.name || 'Nested folder item');
    return [];
  }
  if (entry.isFile) {
    let file: File;
    try {
      file = await openFile(entry);
    } catch {
      refuse(state, entry.name || 'Unreadable file');
      return [];
    }
    if (!isAcceptedPhotoFile(file)) {
      state.skippedNames.push(file.name);
      return [];
    }
    return [droppedPhoto(file, relativeSubfolder(entry.fullPath, root))];
  }
  if (!entry.isDirectory) return [];
  try {
    if (!entry.createReader) throw new Error('This entry cannot be listed');
    const reader = entry.createReader();
    const photos: PhotoEntry[] = [];
    for (;;) {
      const batch = await readBatch(reader);
      if (batch.length === 0) break;
      for (const child of batch) photos.push(...(await walkDroppedEntry(child, depth + 1, root, state)));
    }
    return photos;
  } catch (error) {
    refuse(state, entry.name || 'Unreadable folder item');
    console.warn(`Failed to read dropped entry ${entry.fullPath || entry.name}: ${errorText(error)}`);
    // The entry's name stays out of the report: tags and grouping are sent
    // as they are, and a folder or photo name is the user's own.
    void reportDiagnosticError('folder_import_read_error', error, { level: 'warning', reason: 'unreadable_entry' });
    return [];
  }
}

/** The file-system entries of a drop's file items; take them before the first await. */
export function dropEntriesOf(transfer: DataTransfer | null): DropEntry[] {
  if (!transfer) return [];
  const entries: DropEntry[] = [];
  for (const item of [...transfer.items]) {
    if (item.kind !== 'file') continue;
    const entry = typeof item.webkitGetAsEntry === 'function' ? item.webkitGetAsEntry() : null;
    if (entry) entries.push(entry as unknown as DropEntry);
  }
  return entries;
}
