// The question before photos go into a save folder that holds files
// already: add to it, or save into a new numbered folder beside it. Saves
// that need it wait their turn, so one question is open at a time.

import type { ViewContext } from '../app/context';
import { invoke } from '../platform/bridge';
import { showToast } from '../ui/toast';
import { folderKey, leafOf, numberedFolder, withoutTrailingSeparators } from './folders';

export type ExistingFolderAnswer = 'add' | 'new' | 'cancel';

export const SAVE_CANCELLED_TOAST = 'toast-save-cancelled';
const LAST_COPY_NUMBER = 999;

/** The "Save cancelled" notice of a save whose folder was not chosen. */
export function showSaveCancelled(): void {
  showToast({
    kind: 'info',
    id: SAVE_CANCELLED_TOAST,
    title: 'Save cancelled',
    description: 'No save folder was chosen — your images are still here. Choose Save again to pick a folder when you’re ready.',
    duration: 4000,
  });
}

/** Whether the folder exists and holds anything; a failing check counts as empty. */
export async function folderHasEntries(folder: string): Promise<boolean> {
  try {
    return (await invoke<boolean>('folder_has_files', { path: folder })) === true;
  } catch {
    return false;
  }
}

/** The folder itself when it is empty, else the first of "stem (2)" ... "stem (999)" that is; the folder when all are taken. */
export async function nextFreeFolder(folder: string): Promise<string> {
  const w = withoutTrailingSeparators(folder);
  if (!(await folderHasEntries(w))) return w;
  for (let n = 2; n <= LAST_COPY_NUMBER; n += 1) {
    const candidate = numberedFolder(w, n);
    if (!(await folderHasEntries(candidate))) return candidate;
  }
  return w;
}

export interface ExistingFolderOps {
  /**
   * The folder to save into, or null when the user cancelled (the "Save
   * cancelled" notice is shown then). Asks only when `ask` is set, the
   * folder holds files and the user has not chosen "Add to it" for it.
   */
  confirmSaveFolder(folder: string, ask: boolean): Promise<string | null>;
  /** The question's buttons, its backdrop and Escape. */
  answerExistingFolder(answer: ExistingFolderAnswer): void;
}

export function existingFolderOperations({ store }: ViewContext): ExistingFolderOps {
  // Every confirmation runs after the one before has settled.
  let queue: Promise<unknown> = Promise.resolve();
  let waiting: ((answer: ExistingFolderAnswer) => void) | null = null;

  const askExistingFolder = (folder: string) =>
    new Promise<ExistingFolderAnswer>((resolve) => {
      waiting = resolve;
      store.set({ existingFolderPrompt: { folder, leaf: leafOf(withoutTrailingSeparators(folder)) } });
    });

  const confirm = async (folder: string, ask: boolean): Promise<string | null> => {
    const key = folderKey(folder);
    if (!ask || store.current.confirmedFolders.has(key) || !(await folderHasEntries(folder))) return folder;
    switch (await askExistingFolder(folder)) {
      case 'cancel':
        showSaveCancelled();
        return null;
      case 'add':
        store.set((r) => ({ confirmedFolders: new Set(r.confirmedFolders).add(key) }));
        return folder;
      case 'new':
        return nextFreeFolder(folder);
    }
  };

  return {
    confirmSaveFolder(folder, ask) {
      const settled = queue.then(() => confirm(folder, ask));
      queue = settled.catch(() => undefined);
      return settled;
    },
    answerExistingFolder(answer) {
      const resolve = waiting;
      waiting = null;
      store.set({ existingFolderPrompt: null });
      resolve?.(answer);
    },
  };
}
