// A result card saving its own copy: into the preset's subfolder of the
// dated save folder under the default folder, or under the folder of a file
// picked in the save dialog. A folder that cannot be written gives way to a
// recommended location, a refused permission to the Downloads folder, and
// any other failure is tried once more after 300 ms; every failure left
// ends in a toast that names the next step.

import { invoke } from '../platform/bridge';
import type { SaveLocation, SaveResult } from '../platform/records';
import { saveDialog } from '../platform/services';
import type { ResultCardHandle } from '../results/cardHandle';
import { shownExtensionOf } from '../results/fileName';
import { dismissToast, showToast } from '../ui/toast';
import { classifySaveFailure, type SaveFailureKind } from './failures';
import { datedFolderFor, leafOf, parentOf, pathInFolder, presetSubfolder, saveFolderFor } from './folders';
import { fallbackLocation, openFolderOnce } from './exportRules';
import { captureDiagnosticMessage, reportDiagnosticError } from '../settings/diagnostics';
import { renameCause, savedAsDescription } from './rules';
import { pauseBeforeRetry, stemOf } from './saveRules';

export interface SingleSaveOps {
  /** The card's "Save image"; with a folder when a failure toast picked one. */
  saveSingleResult(card: ResultCardHandle, folder?: string): Promise<void>;
  /** The card's "Open folder" and its success toasts. */
  openResultFolder(card: ResultCardHandle, path: string): Promise<void>;
}

const errorToastId = (card: ResultCardHandle) => `toast-result-save-error-${card.props.result.compressedPath}`;

function presetLabelOf(card: ResultCardHandle): string {
  return card.props.activePresetLabel || card.props.activePresetId || 'Custom';
}

/** The file the copy is saved as: the shown name and the copy's own extension. */
function fileNameOf(card: ResultCardHandle): string {
  return `${card.shownName}.${shownExtensionOf(card.props.result.compressedPath)}`;
}

/** The preset's folder for a picked folder, reusing the folder this card's batch chose before. */
function resolvedPresetFolder(card: ResultCardHandle, folder: string): string {
  return saveFolderFor(presetSubfolder(datedFolderFor(folder), presetLabelOf(card)), card.props.individualSaveDestination);
}

function capture(message: string, reason: string): void {
  void captureDiagnosticMessage(message, 'error', { surface: 'result_card_save_error', reason });
}

const freePath = (basePath: string) => invoke<string>('deduplicate_path', { basePath });

export function singleSaveOperations(): SingleSaveOps {
  const pickSaveFolder = async (card: ResultCardHandle): Promise<string | null> => {
    if (card.pickerOpen) return null;
    card.pickerOpen = true;
    try {
      return await invoke<string | null>('select_vault_folder', {});
    } finally {
      card.pickerOpen = false;
    }
  };

  const pickFolderAndSave = async (card: ResultCardHandle): Promise<void> => {
    let folder: string | null;
    try {
      folder = await pickSaveFolder(card);
    } catch {
      showToast({
        kind: 'error',
        id: `toast-result-folder-picker-error-${card.props.result.compressedPath}`,
        title: 'Couldn’t open the folder picker — try again',
        duration: null,
        action: { label: 'Choose a folder again', onClick: () => void pickFolderAndSave(card) },
      });
      return;
    }
    if (folder) await saveSingleResult(card, folder);
  };

  /** Picks a folder and saves there; a picker that fails to open offers to try again. */
  const pickAndSave = async (card: ResultCardHandle): Promise<void> => {
    let folder: string | null;
    try {
      folder = await pickSaveFolder(card);
    } catch {
      await pickFolderAndSave(card);
      return;
    }
    if (folder) await saveSingleResult(card, folder);
  };

  const writeSingleResult = async (card: ResultCardHandle, destinationPath: string, keepPickedName = false): Promise<SaveResult> => {
    const { result, renameMap } = card.props;
    const saved = await invoke<SaveResult>('save_single_compressed_image', {
      compressedPath: result.compressedPath,
      destinationPath,
      renameMap: keepPickedName ? {} : Object.fromEntries(renameMap ?? []),
    });
    if (saved.verificationWarning) {
      void reportDiagnosticError('save_verification', 'Saved copy could not be verified', { level: 'warning', itemCount: 1 });
      showToast({
        kind: 'warning',
        title: 'Copy saved, but verification was unavailable',
        description: 'Open the saved folder and check the photo before removing any other copies.',
        duration: 9000,
        action: { label: 'Open saved folder', onClick: () => void openResultFolder(card, parentOf(saved.finalPath)) },
      });
    }
    const finalName = leafOf(saved.finalPath ?? '');
    const finalStem = finalName === '' ? '' : stemOf(finalName);
    if (finalStem !== '' && finalStem !== card.shownName) {
      card.adoptSavedName(finalStem);
      if (saved.renamed) {
        showToast({
          kind: 'info',
          title: `Saved as ${finalName}`,
          description: savedAsDescription(renameCause(saved)),
          duration: 5000,
        });
      }
    }
    return saved;
  };

  const openResultFolder = async (card: ResultCardHandle, path: string): Promise<void> => {
    if (path === '') return;
    try {
      await openFolderOnce(path);
    } catch (error) {
      void reportDiagnosticError('saved_folder_open', error, { level: 'warning' });
      const id = errorToastId(card);
      showToast({
        kind: 'error',
        id,
        title: 'Couldn’t open that folder — it may have been moved or deleted.',
        description: 'Try opening it again, or save a new copy to a different folder.',
        duration: 8000,
        action: { label: 'Try opening again', onClick: () => void openResultFolder(card, path) },
        cancel: {
          label: 'Save a new copy',
          onClick: () => {
            dismissToast(id);
            void saveNewCopy(card);
          },
        },
      });
    }
  };

  const succeeded = (card: ResultCardHandle, saved: SaveResult, destination: string) => {
    card.setSaveState('saved');
    card.props.onSaved(parentOf(saved.finalPath), destination);
    card.props.onSaveSuccess();
  };

  /** A saved card writes another copy elsewhere when its folder is gone. */
  const saveNewCopy = async (card: ResultCardHandle): Promise<void> => {
    const path = card.props.result.compressedPath;
    let folder: string | null;
    try {
      folder = await pickSaveFolder(card);
    } catch (error) {
      void reportDiagnosticError('folder_picker', error, { level: 'warning' });
      showToast({
        kind: 'error',
        id: `toast-result-relocate-picker-error-${path}`,
        title: 'Couldn’t open the folder picker',
        description: 'Your saved copy is still safe. Choose a folder again when you’re ready.',
        duration: null,
        action: { label: 'Choose a folder again', onClick: () => void saveNewCopy(card) },
      });
      return;
    }
    if (!folder) return;
    try {
      const target = presetSubfolder(datedFolderFor(folder), presetLabelOf(card));
      const destination = await freePath(`${target}/${fileNameOf(card)}`);
      const saved = await writeSingleResult(card, destination);
      succeeded(card, saved, datedFolderFor(folder));
    } catch (error) {
      void reportDiagnosticError('single_export_relocate', error, { reason: classifySaveFailure(error), itemCount: 1 });
      showToast({
        kind: 'error',
        id: `toast-result-relocate-save-error-${path}`,
        title: 'Couldn’t save a new copy there',
        description: 'Choose another folder and try again.',
        duration: 8000,
        action: { label: 'Choose another folder', onClick: () => void saveNewCopy(card) },
      });
    }
  };

  /** The toast of a failed single save, by its kind. */
  const showFailure = (card: ResultCardHandle, kind: SaveFailureKind, error: unknown) => {
    const id = errorToastId(card);
    const chooseFolder = { label: 'Choose a folder', onClick: () => void pickAndSave(card) };
    switch (kind) {
      case 'permission':
        capture('Save failed — protected folder', 'permission_denied');
        showToast({
          kind: 'error',
          id,
          title: 'That folder is protected — try choosing a different one.',
          description: 'Pick a different folder, such as Downloads or Desktop.',
          duration: null,
          cancel: chooseFolder,
        });
        return;
      case 'disk-full':
        capture('Save failed — disk full', 'disk_full');
        showToast({
          kind: 'error',
          id,
          title: 'Not enough space to save',
          description: 'Free up space or choose another folder, like a USB stick.',
          duration: null,
          cancel: { label: 'Choose a different folder', onClick: () => void pickAndSave(card) },
        });
        return;
      case 'path-too-long':
        capture('Save failed — path too long', 'path_too_long');
        showToast({
          kind: 'error',
          id,
          title: 'That folder path is too long',
          description: 'Choose a shorter location, such as Desktop or Downloads.',
          duration: null,
          action: chooseFolder,
        });
        return;
      case 'folder-missing':
        capture('Save failed — folder missing', 'folder_missing');
        showToast({
          kind: 'error',
          id,
          title: 'I couldn’t create that folder',
          description: 'Pick a different location. Your Desktop or Downloads folder usually works.',
          duration: null,
          action: chooseFolder,
        });
        return;
      case 'source-missing':
      case 'recompress-required':
        if (kind === 'source-missing') capture('Save failed — source file missing', 'source_missing');
        else capture('Save failed — recompress required', 'recompress_required');
        dismissToast(id);
        showToast({
          kind: 'error',
          id: `${id}-source-missing`,
          title: 'This compressed copy needs to be recreated',
          description: 'Your original photo is safe. Recompress it to create a fresh copy, then save again.',
          duration: null,
          action: { label: 'Recompress', onClick: () => card.props.onRecompress() },
        });
        return;
      case 'unsafe-source':
        capture('Save failed — unsafe source', 'unsafe_source');
        showToast({
          kind: 'error',
          id,
          title: 'Couldn’t read that photo',
          description: 'Copy it to Desktop or Downloads, then add that copy.',
          duration: null,
          action: { label: 'Choose another photo', onClick: () => card.props.onChoosePhotos() },
        });
        return;
      default:
        void reportDiagnosticError('single_export', error, { reason: kind, itemCount: 1 });
        showToast({
          kind: 'error',
          id,
          title: 'That photo couldn’t be saved',
          description: 'Choose another folder. Your original photo was not changed.',
          duration: null,
          cancel: chooseFolder,
        });
    }
  };

  const saveSingleResult = async (card: ResultCardHandle, folderArg?: string): Promise<void> => {
    const start = card.props;
    if (start.batchSaving || card.saveUnderWay || card.saveState !== 'idle' || start.isSaved) return;
    card.saveUnderWay = true;

    const folder = folderArg ?? start.outputFolder ?? '';
    const subfolder = start.result.sourceRelativePath ?? '';
    const fileName = fileNameOf(card);
    let chosen = '';
    let pickedName = '';
    let keepPickedName = false;
    let fallback: SaveLocation | null = null;
    let destination: string | null = null;
    let done = false;

    const finish = (saved: SaveResult, destinationFolder: string) => {
      succeeded(card, saved, destinationFolder);
      done = true;
    };
    const cancelled = () => {
      card.setSaveState('idle');
      card.saveUnderWay = false;
    };

    try {
      if (folder.trim() !== '') {
        card.setSaveState('saving');
        let target = resolvedPresetFolder(card, folder);
        fallback = await fallbackLocation(target, () => {
          const native = card.props.nativeSourcePath;
          return native ? [native] : [];
        });
        if (fallback) target = resolvedPresetFolder(card, fallback.path);
        const confirmed = await card.props.onConfirmSaveFolder(target, true);
        if (confirmed === null) {
          cancelled();
          return;
        }
        chosen = confirmed;
        destination = await freePath(pathInFolder(confirmed, fileName, subfolder));
      } else {
        const individual = card.props.individualSaveDestination;
        const picked = await saveDialog({
          defaultPath: individual ? `${individual}/${fileName}` : fileName,
          filters: [{ name: 'Images', extensions: [shownExtensionOf(start.result.compressedPath)] }],
        });
        if (!picked) {
          cancelled();
          showToast({
            kind: 'info',
            id: 'toast-result-save-cancelled',
            title: 'Save cancelled',
            description: 'This image wasn’t saved. Choose Save image again to pick where it goes.',
            duration: 4000,
          });
          return;
        }
        card.setSaveState('saving');
        const confirmed = await card.props.onConfirmSaveFolder(resolvedPresetFolder(card, parentOf(picked)), true);
        if (confirmed === null) {
          cancelled();
          return;
        }
        pickedName = leafOf(picked);
        keepPickedName = true;
        chosen = confirmed;
        destination = await freePath(`${confirmed}/${pickedName}`);
      }

      const saved = await writeSingleResult(card, destination, keepPickedName);
      finish(saved, chosen);
      if (fallback) {
        const savedFolder = parentOf(saved.finalPath);
        showToast({
          kind: 'success',
          title: `Saved to ${fallback.label}`,
          description: 'The chosen save folder was unavailable, so this copy was saved somewhere Pravolin could use.',
          duration: 8000,
          action: { label: 'Open saved folder', onClick: () => void openResultFolder(card, savedFolder) },
        });
      }
    } catch (error) {
      card.setSaveState('idle');
      const kind = classifySaveFailure(error);
      card.props.onSaveFailed(kind);
      const props = card.props;

      if (kind === 'permission' && !props.shouldSkipRetry(folder)) {
        try {
          const downloads = await invoke<string>('get_downloads_folder');
          if (typeof downloads === 'string' && downloads.trim() !== '') {
            props.onSaveFailure(folder);
            const name = keepPickedName ? pickedName : fileName;
            const target = await card.props.onConfirmSaveFolder(datedFolderFor(downloads), true);
            if (target === null) {
              cancelled();
              return;
            }
            const path = await freePath(pathInFolder(target, name, subfolder));
            const saved = await writeSingleResult(card, path, keepPickedName);
            finish(saved, datedFolderFor(downloads));
            const savedFolder = parentOf(saved.finalPath);
            showToast({
              kind: 'success',
              id: 'toast-result-save-complete',
              title: 'Saved to Downloads instead',
              description: 'The chosen folder could not be used. Your original photo was not changed.',
              duration: 8000,
              action: { label: 'Open Downloads', onClick: () => void openResultFolder(card, savedFolder) },
            });
            return;
          }
        } catch {
          // The protected-folder message follows.
        }
      }
      if (kind === 'generic' && !props.shouldSkipRetry(folder)) {
        props.onSaveFailure(folder);
        await pauseBeforeRetry();
        try {
          if (destination === null) throw error;
          const saved = await writeSingleResult(card, destination, keepPickedName);
          finish(saved, chosen);
          return;
        } catch {
          // The first failure's message follows.
        }
      }
      showFailure(card, kind, error);
    } finally {
      if (!done) card.saveUnderWay = false;
    }
  };

  return { saveSingleResult, openResultFolder };
}
