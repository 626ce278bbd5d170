// The batch save: every ready result not saved yet goes into the active
// preset's subfolder of a dated save folder, with one export call per
// folder. Around the export: a folder that cannot be written (a recommended
// location instead, remembered as the new default), a refused permission
// (the Downloads folder instead), a failure without a clearer cause (one
// more try after 300 ms), partial success and a stop request.
//
// Every field is read from store.current again after each wait.

import type { ViewContext } from '../app/context';
import { nativePathOf } from '../intake/photoEntry';
import { invoke } from '../platform/bridge';
import type { CompressionResult, ExportOutcome, SaveLocation } from '../platform/records';
import { showToast } from '../ui/toast';
import { showSaveCancelled } from './existingFolder';
import { classifySaveFailure, type SaveFailureKind } from './failures';
import {
  activePresetLabel,
  count,
  destinationPresets,
  handlingKind,
  PARTIAL_DESCRIPTION,
  partialAction,
  pauseBeforeRetry,
  progressLabel,
  readyResults,
  rememberedFolder,
  stemOf,
  unsavedResults,
} from './saveRules';
import { datedFolderFor, leafOf, parentOf, presetSubfolder, saveFolderFor } from './folders';
import { exportResults, fallbackLocation, openFolderOnce } from './exportRules';
import { renameCause, renamedDescription } from './rules';
import { severalDestinationsSave } from './multiSave';
import { captureDiagnosticMessage, reportDiagnosticError } from '../settings/diagnostics';
import { setLastProblem } from '../settings/errorDetail';

export const SAVE_COMPLETE_TOAST = 'toast-save-complete';
const PHOTO_DIDNT_SAVE_TOAST = 'toast-photo-didnt-save';

/** On the next turn of the event loop: the toast's own click is over before a picker opens. */
const later = (action: () => void) => () => window.setTimeout(action, 0);

interface Recorded {
  /** How many copies were written. */
  saved: number;
  /** Some copies were written and some were not (the partial toast is shown). */
  partial: boolean;
}

export interface BatchSaveOps {
  /**
   * Saves every ready result not saved yet; true when every copy it set out
   * to write was written (or nothing was left), false when it was
   * cancelled, stopped or failed in part or whole.
   */
  batchSave(folder?: string): Promise<boolean>;
  /** The saving overlay's stop: the save stops after the copy being written. */
  stopSaving(): void;
  /** A card's new name for its saved copy. */
  renameResult(compressedPath: string, stem: string): void;
}

export function batchSaveOperations(ctx: ViewContext): BatchSaveOps {
  const { store } = ctx;
  const ops = () => ctx.ops();
  let stopRequested = false;
  // The kinds of the copies of one whole failed export, in outcome order.
  let failedExportKinds: SaveFailureKind[] = [];

  const stopped = () => store.current.isCancelling || stopRequested;
  const saveToSeveral = severalDestinationsSave(ctx, stopped, () => showSaveStopped());

  const showSaveStopped = () => {
    store.set({ hasSaveFailed: true });
    showToast({
      kind: 'info',
      title: 'Save stopped',
      description: 'Photos saved so far are safe. Choose Save to finish the rest.',
      duration: 6000,
    });
  };

  const showVerificationWarning = (n: number, folder: string) => {
    void reportDiagnosticError('save_verification', 'Saved copies could not be verified', { level: 'warning', itemCount: n });
    const openFailed = (target: string) =>
      showToast({
        kind: 'error',
        title: 'Couldn’t open the saved folder',
        description: 'Your saved copies are still safe. Try opening the folder again.',
        duration: null,
        action: { label: 'Try opening again', onClick: () => void openFolderOnce(target).catch(() => undefined) },
      });
    showToast({
      kind: 'warning',
      title: n === 1 ? 'One copy was saved but could not be verified' : `${n} copies were saved but could not be verified`,
      description: 'Open the saved folder and check those photos before removing any other copies.',
      duration: null,
      action: {
        label: 'Open saved folder',
        onClick: () => {
          const target = rememberedFolder(store.current) ?? folder;
          openFolderOnce(target).catch(() => openFailed(target));
        },
      },
    });
  };

  /**
   * Writes `list` into `folder` and records what was written. A failure of
   * every copy rejects with the first copy's error (the kinds of all are
   * kept for the failure handling); a partial success shows its toast.
   */
  const exportAndRecord = async (list: CompressionResult[], folder: string, ready: CompressionResult[]): Promise<Recorded> => {
    const report = await exportResults(list, folder, store.current.renameMap);
    const outcomes: ExportOutcome[] = Array.isArray(report?.outcomes) ? report.outcomes : [];
    const successes = outcomes.filter((o) => o.saveResult);
    const failures = outcomes.filter((o) => !o.saveResult && o.saveError);

    if (successes.length > 0) {
      store.set((r) => {
        const savedPaths = new Set(r.savedPaths);
        const savedFolders = new Map(r.savedFolders);
        const renameMap = new Map(r.renameMap);
        for (const o of successes) {
          const finalPath = o.saveResult!.finalPath ?? '';
          savedPaths.add(o.compressedPath);
          savedFolders.set(o.compressedPath, parentOf(finalPath) || folder);
          const name = leafOf(finalPath);
          // The card follows the name the file really got.
          if (name !== '') renameMap.set(o.compressedPath, stemOf(name));
        }
        const all = ready.every((x) => savedPaths.has(x.compressedPath));
        return {
          savedPaths,
          savedFolders,
          renameMap,
          savedDestinationShown: all ? folder : null,
          savedDestinationRemembered: all ? folder : null,
        };
      });
    }

    const renamed = successes.filter((o) => o.saveResult!.renamed).map((o) => renameCause(o.saveResult!));
    if (renamed.length > 0) {
      showToast({
        kind: 'info',
        title: renamed.length === 1 ? 'One image was safely renamed' : `${renamed.length} images were safely renamed`,
        description: renamedDescription(renamed),
        duration: 5000,
      });
    }
    const unverified = successes.filter((o) => o.saveResult!.verificationWarning).length;
    if (unverified > 0) showVerificationWarning(unverified, folder);

    if (failures.length === 0) return { saved: successes.length, partial: false };

    const kinds = failures.map((o) => classifySaveFailure(o.saveError));
    if (successes.length === 0) {
      failedExportKinds = kinds;
      store.set({ saveFailureKind: kinds[0] });
      throw failures[0].saveError;
    }

    // Some written, some not.
    store.set({ hasSaveFailed: true });
    const distinct = [...new Set(kinds)];
    for (const kind of distinct) {
      const ofKind = failures.filter((_o, i) => kinds[i] === kind);
      const serious = kind === 'generic' || kind === 'source-missing' || kind === 'recompress-required';
      void reportDiagnosticError('batch_export_partial', ofKind[0].saveError, {
        reason: kind,
        itemCount: ofKind.length,
        level: serious ? 'error' : 'warning',
      });
    }
    store.set({ saveFailureKind: distinct.length === 1 ? distinct[0] : 'generic' });
    const action = partialAction(kinds);
    const failedPaths = new Set(failures.map((o) => o.compressedPath));
    const button = {
      recompress: { label: 'Recompress', onClick: () => void ops().recompress(ready.filter((x) => failedPaths.has(x.compressedPath))) },
      choosePhotos: { label: 'Choose other photos', onClick: later(() => void ops().choosePhotos()) },
      chooseFolder: { label: 'Choose another folder', onClick: () => void ops().saveToAnotherFolder() },
      tryAgain: { label: 'Try again', onClick: () => void ops().batchSave(folder) },
    }[action];
    showToast({
      kind: 'warning',
      id: 'toast-save-partial',
      title: `${count(successes.length, 'photo')} saved, ${count(failures.length, 'photo')} couldn’t be saved`,
      description: PARTIAL_DESCRIPTION[action],
      duration: null,
      action: button,
    });
    return { saved: successes.length, partial: true };
  };

  const noReadyResultSaved = () => {
    const r = store.current;
    return readyResults(r).every((x) => !r.savedPaths.has(x.compressedPath));
  };

  const savedEverywhere = (folder: string) => {
    store.set({ savedDestinationShown: folder, savedDestinationRemembered: folder });
    ops().resetSaveFailures();
  };

  /** The failure handling of a save to one destination: fallbacks first, then the kind's message. */
  const handleFailure = async (
    error: unknown,
    folder: string,
    unsaved: CompressionResult[],
    ready: CompressionResult[],
  ): Promise<boolean> => {
    const first = classifySaveFailure(error);
    const kind = handlingKind(first, failedExportKinds.length > 0 ? failedExportKinds : [first]);
    const n = unsaved.length;

    switch (kind) {
      case 'permission': {
        if (!ops().shouldSkipRetry(folder)) {
          try {
            const downloads = await invoke<string>('get_downloads_folder');
            if (typeof downloads === 'string' && downloads.trim() !== '') {
              ops().onSaveFailure(folder);
              const target = await ops().confirmSaveFolder(saveFolderFor(datedFolderFor(downloads)), noReadyResultSaved());
              if (target === null) return false;
              const done = await exportAndRecord(unsaved, target, ready);
              if (done.partial) return false;
              void captureDiagnosticMessage('Save fallback — original folder inaccessible, saved to Downloads', 'warning', {
                surface: 'export_permission_fallback',
              });
              setLastProblem('The chosen save folder was unavailable — images were saved to Downloads instead.');
              savedEverywhere(target);
              showToast({
                kind: 'success',
                id: SAVE_COMPLETE_TOAST,
                title: `Saved to Downloads instead — ${leafOf(folder)} wasn’t accessible`,
                duration: 5000,
              });
              return true;
            }
          } catch {
            // The protected-folder message follows.
          }
        }
        store.set({ hasSaveFailed: true, saveFailureKind: 'permission' });
        setLastProblem('That folder is protected — choose a different folder.');
        void captureDiagnosticMessage('Save failed — protected folder', 'error', {
          surface: 'batch_export_save_error',
          reason: 'permission_denied',
        });
        showToast({
          kind: 'error',
          id: 'toast-windows-blocked',
          title: 'That folder is protected — try choosing a different one.',
          description: 'Pick a different folder, such as Downloads or Desktop.',
          duration: null,
          cancel: { label: 'Choose a different folder', onClick: () => void ops().saveToAnotherFolder() },
        });
        return false;
      }
      case 'disk-full':
        store.set({ hasSaveFailed: true, saveFailureKind: 'disk-full' });
        setLastProblem('Not enough space to save. Choose a different folder.');
        void captureDiagnosticMessage('Save failed — disk full', 'error', { surface: 'batch_export_save_error', reason: 'disk_full' });
        showToast({
          kind: 'error',
          id: 'toast-disk-full',
          title: 'Not enough space to save',
          description: 'Free up space or choose another folder, like a USB stick.',
          duration: null,
          cancel: { label: 'Choose a different folder', onClick: () => void ops().saveToAnotherFolder() },
        });
        return false;
      case 'source-missing':
      case 'recompress-required':
        void reportDiagnosticError('batch_export', error, { reason: kind, itemCount: n });
        store.set({ hasSaveFailed: true, saveFailureKind: kind });
        setLastProblem('The compressed copy needs to be recreated before it can be saved.');
        showToast({
          kind: 'error',
          id: PHOTO_DIDNT_SAVE_TOAST,
          title: n === 1 ? 'That compressed copy is missing' : `${n} compressed copies are missing`,
          description:
            n === 1
              ? 'Recompress the original to create a fresh copy. Any photos already saved are safe.'
              : 'Recompress the originals to create fresh copies. Any photos already saved are safe.',
          duration: null,
          action: { label: 'Recompress', onClick: () => void ops().recompress(unsaved) },
        });
        return false;
      case 'unsafe-source':
        store.set({ hasSaveFailed: true, saveFailureKind: 'unsafe-source' });
        setLastProblem('Couldn’t read that photo.');
        showToast({
          kind: 'error',
          id: PHOTO_DIDNT_SAVE_TOAST,
          title: n === 1 ? 'Couldn’t read that photo' : `Couldn’t read ${n} photos`,
          description:
            n === 1
              ? 'Copy it to Desktop or Downloads, then add that copy. Your original photos are safe.'
              : 'Copy them to Desktop or Downloads, then add those copies. Your original photos are safe.',
          duration: null,
          action: { label: 'Choose other photos', onClick: later(() => void ops().choosePhotos()) },
        });
        return false;
      default: {
        if (!ops().shouldSkipRetry(folder)) {
          ops().onSaveFailure(folder);
          await pauseBeforeRetry();
          try {
            const done = await exportAndRecord(unsaved, folder, ready);
            if (done.partial) return false;
            savedEverywhere(folder);
            showToast({ kind: 'success', id: SAVE_COMPLETE_TOAST, title: `${count(n, 'image')} saved`, duration: 3600 });
            return true;
          } catch {
            // The second failure is not reported apart: the first one's message follows.
          }
        }
        store.set({ hasSaveFailed: true, saveFailureKind: kind });
        void reportDiagnosticError('batch_export', error, { reason: kind, itemCount: n });
        setLastProblem(
          n === 1
            ? 'That photo couldn’t be saved — choose a different folder or try again.'
            : `${n} photos couldn’t be saved — choose a different folder or try again.`,
        );
        showToast({
          kind: 'error',
          id: PHOTO_DIDNT_SAVE_TOAST,
          title: n === 1 ? 'That photo couldn’t be saved' : `${n} photos couldn’t be saved`,
          description: 'Choose a different folder. Your original photos were not changed.',
          duration: null,
          cancel: { label: 'Choose a different folder', onClick: () => void ops().saveToAnotherFolder() },
        });
        return false;
      }
    }
  };

  /** Saves into the active preset's folder. */
  const saveToOneDestination = async (
    base: string,
    previous: string | null,
    ready: CompressionResult[],
    unsaved: CompressionResult[],
  ): Promise<boolean> => {
    const label = activePresetLabel(store.current);
    if (unsaved.length > 0) store.set({ isSaving: true, savingCopyCount: unsaved.length, savingProgress: null });

    const asked = saveFolderFor(presetSubfolder(datedFolderFor(base), label), previous);
    const confirmed = await ops().confirmSaveFolder(asked, noReadyResultSaved());
    if (confirmed === null) return false;
    let folder = confirmed;

    let fallback: SaveLocation | null = null;
    try {
      fallback = await fallbackLocation(folder, () => store.current.files.map(nativePathOf).filter((p) => p !== ''));
      if (fallback) folder = saveFolderFor(datedFolderFor(fallback.path));

      if (unsaved.length === 0) {
        if (rememberedFolder(store.current) === null) store.set({ savedDestinationShown: folder, savedDestinationRemembered: folder });
        return true;
      }

      store.set({ savingProgress: { current: 1, total: 1, label: progressLabel(label) } });
      if (stopped()) {
        store.set({ hasSaveFailed: true });
        return false;
      }
      const done = await exportAndRecord(unsaved, folder, ready);
      if (stopped()) {
        showSaveStopped();
        return false;
      }
      if (done.partial) return false;

      store.set({ hasSaveFailed: false, saveFailureKind: null });
      savedEverywhere(folder);
      const settings = store.current.currentSettings;
      if (fallback && settings) await ops().saveSettings({ ...settings, output_folder: fallback.path });
      showToast({
        kind: 'success',
        id: SAVE_COMPLETE_TOAST,
        title: fallback ? `${count(done.saved, 'image')} saved to ${fallback.label}` : `${count(done.saved, 'image')} saved`,
        description: fallback
          ? 'The chosen save folder was unavailable. Future saves will use this new location until you change it in Settings.'
          : undefined,
        duration: 3600,
      });
      return true;
    } catch (error) {
      return handleFailure(error, folder, unsaved, ready);
    }
  };

  const run = async (override: string | undefined): Promise<boolean> => {
    let r = store.current;
    const ready = readyResults(r);
    const unsaved = unsavedResults(r);
    if (ready.length === 0) return false;

    const outputFolder = r.currentSettings?.output_folder?.trim() ? r.currentSettings.output_folder : null;
    let target: string | null = override ?? rememberedFolder(r) ?? outputFolder;
    if (!target) {
      try {
        target = await ops().pickFolder();
      } catch {
        showToast({
          kind: 'error',
          id: 'toast-export-folder-picker-error',
          title: 'Couldn’t open the folder picker',
          description: 'Your images are still here. Choose Save to try again.',
          duration: 7000,
          action: { label: 'Try again', onClick: () => void ops().batchSave() },
        });
        return false;
      }
    }
    if (!target) {
      showSaveCancelled();
      return false;
    }

    r = store.current;
    const remembered = rememberedFolder(r);
    const base = override ?? (r.currentSettings?.output_folder?.trim() ? r.currentSettings.output_folder! : null) ?? (remembered ? parentOf(remembered) : null) ?? target;
    // Later saves of a batch follow the folder the user really chose for it
    // ("Save into a new folder" included), never the one declined.
    const previous = override === undefined ? remembered : null;
    const destinations = destinationPresets(r);
    if (destinations.length > 1) {
      return saveToSeveral({ base, override: override ?? null, previous, destinations, ready });
    }
    return saveToOneDestination(base, previous, ready, unsaved);
  };

  return {
    async batchSave(folder) {
      if (store.current.isSavingBatch) return false;
      stopRequested = false;
      failedExportKinds = [];
      store.set({ isSavingBatch: true });
      try {
        return await run(folder);
      } finally {
        store.set({ isSavingBatch: false, isSaving: false, savingCopyCount: 0, savingProgress: null });
      }
    },
    stopSaving() {
      stopRequested = true;
      showToast({ kind: 'info', id: 'toast-export-cancel', title: 'Stopping after the current copy' });
    },
    renameResult(compressedPath, stem) {
      store.set((r) => ({ renameMap: new Map(r.renameMap).set(compressedPath, stem) }));
    },
  };
}
