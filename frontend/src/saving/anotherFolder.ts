// Saving the batch again in another folder, and opening the saved folder.
// A second save never makes the interface forget a copy that is still on
// the disk: a cancelled, stopped or failed second save keeps the earlier
// saves counted.

import type { ViewContext } from '../app/context';
import { stat } from '../platform/bridge';
import { showToast } from '../ui/toast';
import { openFolderOnce } from './exportRules';
import { readyResults, rememberedFolder } from './saveRules';

export interface AnotherFolderOps {
  /** Picks a folder and saves the batch there. */
  saveToAnotherFolder(): Promise<void>;
  /** Saves the batch in `folder`; a fully saved batch is saved there a second time. */
  saveAgainIn(folder: string): Promise<void>;
  /** Opens the folder of the last batch save in the file manager. */
  openSavedFolder(): Promise<void>;
}

/** Whether a file is at the path; a question that cannot be answered counts as no. */
async function isFile(path: string): Promise<boolean> {
  try {
    return (await stat(path)).isFile === true;
  } catch {
    return false;
  }
}

/** The copy's extension: the text after the last dot of its path. */
function extensionOf(compressedPath: string): string {
  return compressedPath.slice(compressedPath.lastIndexOf('.') + 1);
}

export function anotherFolderOperations(ctx: ViewContext): AnotherFolderOps {
  const { store } = ctx;
  const ops = () => ctx.ops();

  const saveAgainIn = async (folder: string) => {
    const r = store.current;
    if (r.isSavingBatch) return;
    const ready = readyResults(r);
    if (ready.length === 0 || !ready.every((x) => r.savedPaths.has(x.compressedPath))) {
      await ops().batchSave(folder);
      return;
    }

    // A finished batch saved a second time: every copy counts as unsaved for
    // the new save, and copies it does not write stay counted where they are.
    const keptPaths = r.savedPaths;
    const keptFolders = r.savedFolders;
    const keptRenames = r.renameMap;
    store.set({ savedPaths: new Set(), savedFolders: new Map() });
    try {
      await ops().batchSave(folder);
    } finally {
      const after = store.current;
      const savedAnything = after.savedPaths.size > 0;
      const savedPaths = new Set(after.savedPaths);
      const savedFolders = new Map(after.savedFolders);
      for (const result of readyResults(after)) {
        const path = result.compressedPath;
        if (!keptPaths.has(path) || savedPaths.has(path)) continue;
        const earlierFolder = keptFolders.get(path);
        const earlierStem = keptRenames.get(path);
        if (!earlierFolder || !earlierStem) continue;
        if (await isFile(`${earlierFolder}/${earlierStem}.${extensionOf(path)}`)) {
          savedPaths.add(path);
          savedFolders.set(path, earlierFolder);
        }
      }
      store.set({ savedPaths, savedFolders });
      if (!savedAnything) {
        const now = store.current;
        const list = readyResults(now);
        const folders = new Set(list.map((x) => now.savedFolders.get(x.compressedPath)));
        const common =
          list.length > 0 && list.every((x) => now.savedPaths.has(x.compressedPath)) && folders.size === 1
            ? ([...folders][0] ?? null)
            : null;
        store.set({ savedDestinationShown: common, savedDestinationRemembered: common });
      }
    }
  };

  const saveToAnotherFolder = async () => {
    try {
      const folder = await ops().pickFolder();
      if (!folder) return;
      await saveAgainIn(folder);
    } catch {
      showToast({
        kind: 'error',
        id: 'folder-picker-toast',
        title: 'Couldn’t open the folder picker — try again',
        duration: 4000,
        action: { label: 'Try again', onClick: () => void saveToAnotherFolder() },
      });
    }
  };

  const openSavedFolder = async () => {
    const folder = rememberedFolder(store.current);
    if (!folder) return;
    try {
      await openFolderOnce(folder);
    } catch {
      showToast({
        kind: 'error',
        id: 'toast-open-saved-destination-error',
        title: 'Couldn’t open that folder — it may have been moved or deleted.',
        description: 'Try opening it again, or save your photos to a different folder.',
        duration: 8000,
        action: { label: 'Try opening again', onClick: () => void openSavedFolder() },
        cancel: { label: 'Choose a different folder', onClick: () => void saveToAnotherFolder() },
      });
    }
  };

  return { saveToAnotherFolder, saveAgainIn, openSavedFolder };
}
