// The main view's operations for adding photos, drop zones, the review and the attention dialog.
// Each takes what it needs from the view context: ctx.store for the record
// (read store.current again after every await) and ctx.ops() for the other
// areas' operations.

import type { ViewContext } from '../app/context';
import { overlayOpen } from '../app/overlays';
import type { MainViewRecord } from '../app/record';
import { invoke, stat } from '../platform/bridge';
import type { FolderScanResult, InspectResult, Preset, PreflightItem } from '../platform/records';
import { openDialog } from '../platform/services';
import { presetCompressOptions } from '../presets/presetOptions';
import { mergeDuplicates } from '../run/runRules';
import { reportDiagnosticError } from '../settings/diagnostics';
import { compatibilityUrl } from '../settings/operations';
import { walkDroppedEntry, type DropEntry } from './dropWalk';
import {
  dropEmptyToast,
  dropSkippedToast,
  pathIntakeToast,
  pickerFailedToast,
  presetNotReadyToast,
  rejectedFilesToast,
} from './intakeToasts';
import { nativePathOf, isAcceptedPhotoFile, sourceSubfolderOf, type PhotoEntry } from './photoEntry';
import { groupPreflightReview, MAX_IN_MEMORY_PHOTO_BYTES, TOO_LARGE_MESSAGE, type PreflightReview } from './review';
import { pathList } from './shellHandover';
import {
  dropTallies,
  intakeProblemsPatch,
  newWalkState,
  pathIntakeToasts,
  tallyPathOutcomes,
  unreadableRecord,
  withoutNames,
  type IntakeResult,
  type PathIntake,
  type PathOutcome,
} from './tallies';

/** The photo file picker's filter. */
export const PHOTO_FILTER = { name: 'Images', extensions: ['jpg', 'jpeg', 'jfif', 'jpe', 'png', 'webp', 'bmp', 'tiff', 'tif'] };

/** How long the format badges pulse after a refused drop. */
export const BADGE_PULSE_MS = 3500;

export interface IntakeOps {
  /** Opens the photo picker and adds what it gives. */
  choosePhotos(): Promise<void>;
  /** Opens the folder picker and adds the photos the core finds in the folder. */
  choosePhotoFolder(): Promise<void>;
  /** Asks the core about each path (a folder is scanned) and turns the verdicts into photos and tallies. */
  pathsToFiles(paths: readonly string[], folderMode?: boolean): Promise<PathIntake>;
  /** Adds the paths handed over by the shell. */
  handleShellPaths(paths: unknown): Promise<void>;
  /** Records refused files of an intake that brought no photo. */
  recordIntakeProblems(result: Omit<IntakeResult, 'files'>): void;
  /** A drop on the window outside the zones: its entries (taken during the drop event) and plain files. */
  handleWindowDrop(entries: DropEntry[], files: File[]): Promise<void>;
  /** A drop (or the zone's own file chooser) on a drop zone, sorted by the zone's accept map. */
  handleZoneDrop(accepted: File[], refused: File[], entries: DropEntry[]): Promise<void>;
  /** Clears the window's drag-over flag. */
  clearDragOver(): void;
  /** Pulses the drop zones' format badges after a refusal. */
  pulseBadges(): void;

  /** The "Check your images" review of new photos, or null when the check failed. */
  buildPreflightReview(
    photos: PhotoEntry[],
    preset: Preset,
    skippedNames: string[],
    wrongCount: number,
    corruptCount: number,
    wrongNames?: string[],
    corruptNames?: string[],
  ): Promise<PreflightReview | null>;
  /** The review's Continue: the whole batch goes on, review and check skipped. */
  continueReview(): void;
  /** The review's Cancel (and Escape): nothing is added. */
  cancelReview(): void;
  /** The checking overlay's Cancel: drops the check (and a folder being read). */
  cancelImageCheck(): void;

  openFailedFiles(): void;
  closeFailedFiles(): void;
  /** Marks one entry of the attention dialog as reviewed. */
  markProblemReviewed(id: string): void;
}

declare module '../app/context' {
  interface MainViewOps extends IntakeOps {}
}

/** Starts an action on the next turn, after the click that asked for it has finished. */
const later = (action: () => void) => () => void window.setTimeout(action, 0);

function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      // An empty MIME type is sent as application/octet-stream.
      resolve(url.startsWith('data:;') ? `data:application/octet-stream;${url.slice(6)}` : url);
    };
    reader.onerror = () => reject(reader.error ?? new Error('The photo could not be read'));
    reader.readAsDataURL(file);
  });
}

/** Whether the main view accepts a new intake now. */
function pickerBlocked(r: MainViewRecord): boolean {
  return r.appState === 'compressing' || r.isSavingBatch || r.settingsDrawerOpen || r.photoPickerOpen;
}

export function intakeOperations(ctx: ViewContext): IntakeOps {
  const { store } = ctx;
  const ops = () => ctx.ops();
  const choosePhotosLater = later(() => void ops().choosePhotos());
  const chooseFolderLater = later(() => void ops().choosePhotoFolder());

  const toastActions = {
    choosePhotos: choosePhotosLater,
    chooseFolder: chooseFolderLater,
    openCompatibility: () => void ops().openExternalLink(compatibilityUrl),
  };

  /** One path's verdict: a folder is scanned, anything else inspected; failures fall back to a second inspection. */
  const outcomeOf = async (path: string, folderMode: boolean): Promise<PathOutcome> => {
    if (folderMode) return { kind: 'scan', folder: path, scan: await invoke<FolderScanResult>('scan_image_folder', { path }) };
    try {
      const status = await stat(path);
      if (status.isDirectory) return { kind: 'scan', folder: path, scan: await invoke<FolderScanResult>('scan_image_folder', { path }) };
      return { kind: 'record', record: await invoke<InspectResult>('inspect_image_file', { path }) };
    } catch {
      try {
        return { kind: 'record', record: await invoke<InspectResult>('inspect_image_file', { path }) };
      } catch {
        return { kind: 'record', record: unreadableRecord(path) };
      }
    }
  };

  const pathsToFiles: IntakeOps['pathsToFiles'] = async (paths, folderMode = false) => {
    const outcomes: PathOutcome[] = [];
    for (const path of paths) outcomes.push(await outcomeOf(path, folderMode));
    const intake = tallyPathOutcomes(outcomes);
    // One report per photo, naming none: an Error's message is sent as it is.
    for (let i = 0; i < intake.failedEntries.length; i += 1) {
      void reportDiagnosticError('file_read_error', new Error('A photo entry could not be made'), {
        level: 'error',
        reason: 'pathsToFiles',
      });
    }
    return intake;
  };

  const showPathToasts = (intake: PathIntake) => {
    for (const which of pathIntakeToasts(intake)) pathIntakeToast(which, intake, toastActions);
  };

  /** Hands an intake of paths on: photos to the add step, else the refused files to the tallies. */
  const handOn = (intake: PathIntake) => {
    const r = intake.result;
    if (r.files.length > 0) {
      void ops().addPhotos(
        r.files,
        r.wrongFileCount,
        r.corruptFileCount,
        r.skippedFileNames,
        r.folderImportWarnings,
        false,
        false,
        r.wrongFileNames,
        r.corruptFileNames,
        r.skippedPriorExports,
      );
      return true;
    }
    ops().recordIntakeProblems(r);
    return false;
  };

  const presetReady = (folder: boolean) => {
    if (store.current.activePreset) return true;
    presetNotReadyToast(folder, () => void ops().retryPresets());
    return false;
  };

  const addDropped = (photos: PhotoEntry[], tallies: ReturnType<typeof dropTallies>) => {
    void ops().addPhotos(
      photos,
      tallies.wrongFileCount,
      tallies.corruptFileCount,
      tallies.skippedFileNames,
      [],
      false,
      false,
      tallies.wrongFileNames,
      tallies.corruptFileNames,
      0,
    );
  };

  let pulseTimers: number[] = [];

  const intake: IntakeOps = {
    pathsToFiles,

    async choosePhotos() {
      if (pickerBlocked(store.current)) return;
      if (!presetReady(false)) return;
      store.set({ photoPickerOpen: true });
      try {
        const answer = await openDialog({ multiple: true, filters: [PHOTO_FILTER] });
        const paths = answer === null ? [] : Array.isArray(answer) ? answer : [answer];
        if (paths.length > 0) {
          const result = await pathsToFiles(paths);
          showPathToasts(result);
          handOn(result);
        }
      } catch {
        pickerFailedToast(false, choosePhotosLater);
      } finally {
        store.set({ photoPickerOpen: false });
      }
    },

    async choosePhotoFolder() {
      if (pickerBlocked(store.current)) return;
      if (!presetReady(true)) return;
      store.set({ photoPickerOpen: true });
      try {
        const answer = await openDialog({ directory: true });
        const folder = Array.isArray(answer) ? answer[0] : answer;
        if (typeof folder === 'string' && folder !== '') {
          const generation = store.current.reviewGeneration + 1;
          store.set({ reviewGeneration: generation, reviewCancelled: false, isReadingFolder: true });
          let result: PathIntake;
          try {
            result = await pathsToFiles([folder], true);
          } catch (error) {
            if (store.current.reviewGeneration === generation) store.set({ isReadingFolder: false });
            throw error;
          }
          // The user cancelled the check while the folder was read.
          if (store.current.reviewGeneration !== generation) return;
          showPathToasts(result);
          if (!handOn(result)) store.set({ isReadingFolder: false });
        }
      } catch {
        pickerFailedToast(true, chooseFolderLater);
      } finally {
        store.set({ photoPickerOpen: false });
      }
    },

    async handleShellPaths(paths) {
      const list = pathList(paths);
      if (list.length === 0) return;
      const result = await pathsToFiles(list);
      showPathToasts(result);
      handOn(result);
    },

    recordIntakeProblems(result) {
      store.set((r) => intakeProblemsPatch(r, result));
    },

    async handleWindowDrop(entries, files) {
      const r = store.current;
      if (r.appState === 'compressing' || r.isCompressing || overlayOpen(r)) return;
      const state = newWalkState();
      const photos: PhotoEntry[] = [];
      if (entries.length > 0) {
        for (const entry of entries) photos.push(...(await walkDroppedEntry(entry, 0, undefined, state)));
      } else {
        if (files.length === 0) {
          dropEmptyToast(choosePhotosLater);
          return;
        }
        for (const file of files) {
          if (isAcceptedPhotoFile(file)) photos.push(file);
          else state.skippedNames.push(file.name);
        }
      }
      const tallies = dropTallies(state);
      if (photos.length > 0) {
        addDropped(photos, tallies);
        return;
      }
      if (state.skippedNames.length === 0) {
        dropEmptyToast(choosePhotosLater);
        return;
      }
      dropSkippedToast('window', state, choosePhotosLater);
      ops().recordIntakeProblems({ ...tallies, folderImportWarnings: [], skippedPriorExports: 0 });
    },

    async handleZoneDrop(accepted, refused, entries) {
      const r = store.current;
      if (r.appState === 'compressing' || r.isCompressing) return;
      const state = newWalkState();
      let photos: PhotoEntry[] = [...accepted];
      if (entries.length > 0) {
        const walked: PhotoEntry[] = [];
        for (const entry of entries) walked.push(...(await walkDroppedEntry(entry, 0, undefined, state)));
        if (walked.length > 0) photos = walked;
      }
      // The walk meets every file of the drop, those the zone refused too:
      // each refused file is named once, and a file the walk passed over
      // inside a dropped folder counts as refused by type like the zone's own.
      const refusedNames = refused.map((file) => file.name);
      const byType = [...refusedNames, ...withoutNames(withoutNames(state.skippedNames, state.readFailureNames), refusedNames)];
      const tallies = {
        wrongFileCount: byType.length,
        corruptFileCount: state.readFailures,
        skippedFileNames: [...refusedNames, ...withoutNames(state.skippedNames, refusedNames)],
        wrongFileNames: byType,
        corruptFileNames: [...state.readFailureNames],
      };
      intake.clearDragOver();
      if (photos.length > 0) {
        if (byType.length > 0) intake.pulseBadges();
        addDropped(photos, tallies);
        return;
      }
      if (tallies.skippedFileNames.length === 0) {
        dropEmptyToast(choosePhotosLater);
        return;
      }
      if (state.readFailures > 0) dropSkippedToast('zone', state, choosePhotosLater);
      ops().recordIntakeProblems({ ...tallies, folderImportWarnings: [], skippedPriorExports: 0 });
      if (byType.length > 0) {
        rejectedFilesToast(toastActions.openCompatibility);
        intake.pulseBadges();
      }
    },

    clearDragOver() {
      store.set({ isDragOver: false });
    },

    pulseBadges() {
      store.set((r) => ({ badgePulseCount: r.badgePulseCount + 1 }));
      pulseTimers.push(
        window.setTimeout(() => {
          pulseTimers = pulseTimers.slice(1);
          store.set({ badgePulseCount: 0 });
        }, BADGE_PULSE_MS),
      );
    },

    async buildPreflightReview(photos, preset, skippedNames, wrongCount, corruptCount, wrongNames = [], corruptNames = []) {
      const generation = store.current.reviewGeneration;
      const stale = () => store.current.reviewGeneration !== generation || store.current.reviewCancelled;
      const options = presetCompressOptions(preset);
      const paths = photos.map(nativePathOf).filter((p) => p !== '');
      const items: PreflightItem[] = [];
      try {
        if (paths.length > 0) {
          const answer = await invoke<PreflightItem[]>('preflight_images', { paths, options, presetId: preset.id });
          items.push(...(Array.isArray(answer) ? answer : []));
        } else {
          // One photo at a time, so at most one data URL is held.
          for (const [i, photo] of photos.entries()) {
            if (stale()) return null;
            const subfolder = sourceSubfolderOf(photo, photos);
            const fileName = subfolder ? `${subfolder}/${photo.name}` : photo.name;
            const sourceKey = `browser-file-${i}`;
            if (photo.size > MAX_IN_MEMORY_PHOTO_BYTES) {
              items.push({ path: sourceKey, fileName, issues: [{ severity: 'cannot_process', message: TOO_LARGE_MESSAGE }] });
              continue;
            }
            const data = await readDataUrl(photo);
            const answer = await invoke<PreflightItem[]>('preflight_image_data', {
              images: [{ data, filename: fileName, sourceKey }],
              options,
              presetId: preset.id,
            });
            items.push(...(Array.isArray(answer) ? answer : []));
          }
        }
      } catch (error) {
        void reportDiagnosticError('preflight_ipc_failure', error, { level: 'error', itemCount: paths.length });
        return null;
      }
      return groupPreflightReview({
        items,
        photoCount: photos.length,
        skippedNames,
        wrongCount,
        corruptCount,
        wrongNames,
        corruptNames,
      });
    },

    continueReview() {
      const pending = store.current.pendingReview;
      if (!pending) return;
      store.set((r) => ({
        pendingReview: null,
        duplicateResults: pending.duplicateResults.length > 0 ? mergeDuplicates(r.duplicateResults, pending.duplicateResults) : r.duplicateResults,
      }));
      void ops().addPhotos(
        pending.files,
        pending.initialWrongFileCount,
        pending.initialCorruptFileCount,
        pending.initialSkippedFileNames,
        pending.initialFolderImportWarnings,
        true,
        true,
        pending.initialWrongFileNames,
        pending.initialCorruptFileNames,
        pending.initialSkippedPriorExports,
      );
    },

    cancelReview() {
      store.set({ pendingReview: null });
    },

    cancelImageCheck() {
      store.set((r) => ({
        reviewGeneration: r.reviewGeneration + 1,
        reviewCancelled: true,
        isCheckingImages: false,
        isReadingFolder: false,
        checkingOverlayVisible: false,
      }));
    },

    openFailedFiles() {
      store.set({ failedFilesOpen: true });
    },

    closeFailedFiles() {
      store.set({ failedFilesOpen: false });
    },

    markProblemReviewed(id) {
      store.set((r) => (r.reviewedProblemIds.has(id) ? {} : { reviewedProblemIds: new Set(r.reviewedProblemIds).add(id) }));
    },
  };
  return intake;
}
