// STUB (owner: the saving area). Stand-ins for the
// operations the results view calls that their areas have not landed yet.
// They are spread first, so an area's own operation of the same name
// replaces its stand-in; delete an entry when its owner lands.

import type { ViewContext } from '../app/operations';
import type { ResultCardHandle } from './cardHandle';

export interface PendingOps {
  // Saving.
  batchSave(folder?: string): Promise<boolean>;
  stopSaving(): void;
  renameResult(compressedPath: string, stem: string): void;
  startOver(): void;
  adjustAndRecompress(): void;
  openSavedFolder(): void;
  confirmSaveFolder(folder: string, askWhenNotEmpty: boolean): Promise<string | null>;
  saveSingleResult(card: ResultCardHandle, folder?: string): Promise<void>;
  openResultFolder(card: ResultCardHandle, path: string): Promise<void>;
}

export function pendingOperations({ store }: ViewContext): PendingOps {
  return {
    batchSave: async () => false,
    stopSaving() {},
    renameResult(compressedPath, stem) {
      store.set((r) => ({ renameMap: new Map(r.renameMap).set(compressedPath, stem) }));
    },
    startOver() {},
    adjustAndRecompress() {},
    openSavedFolder() {},
    confirmSaveFolder: async (folder) => folder,
    async saveSingleResult() {},
    async openResultFolder() {},
  };
}
