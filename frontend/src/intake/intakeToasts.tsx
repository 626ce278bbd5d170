// The toasts of adding photos. Actions that open a picker start it on the
// next tick (the callers pass such actions in).

import { showToast } from '../ui/toast';
import './intake-toasts.css';
import { priorExportsSkippedText, skippedTitle, type DroppedWalkState, type PathIntake, type PathToast } from './tallies';

export interface IntakeToastActions {
  choosePhotos: () => void;
  chooseFolder: () => void;
  openCompatibility: () => void;
}

const SKIPPED_TOAST = 'smart-import-skipped-toast';
const DROP_EMPTY_TOAST = 'toast-drop-empty';

export function pathIntakeToast(which: PathToast, intake: PathIntake, actions: IntakeToastActions): void {
  const { result } = intake;
  switch (which) {
    case 'skipped': {
      const unsupported = result.wrongFileCount > 0;
      const unreadable = result.corruptFileCount > 0;
      const formats = { label: 'See supported formats', onClick: actions.openCompatibility };
      showToast({
        kind: 'warning',
        id: SKIPPED_TOAST,
        title: skippedTitle(result.skippedFileNames.length),
        description: 'None of those files could be opened. Choose other photos to try again.',
        duration: 6500,
        action: unsupported && !unreadable ? formats : { label: 'Choose other photos', onClick: actions.choosePhotos },
        cancel: unsupported && unreadable ? formats : undefined,
      });
      return;
    }
    case 'folder-read':
      showToast({
        kind: 'warning',
        id: 'smart-import-folder-read-toast',
        title: "That folder couldn't be read",
        description: `${intake.folderReason ?? ''} Choose another folder or pick photos directly.`,
        duration: 8000,
        action: { label: 'Choose another folder', onClick: actions.chooseFolder },
      });
      return;
    case 'empty-folder':
      showToast({
        kind: 'warning',
        id: DROP_EMPTY_TOAST,
        title: 'No photos found in that folder',
        description: 'Choose another folder or pick JPEG, PNG, WebP, BMP, or TIFF photos directly.',
        duration: null,
        action: { label: 'Choose another folder', onClick: actions.chooseFolder },
      });
      return;
    case 'truncated':
      showToast({
        kind: 'warning',
        id: 'folder-truncated-toast',
        title: 'Some folder items were left out',
        description: 'This folder has too many items. Only the first 5,000 photos were checked. Try a smaller folder for the rest.',
        duration: 8000,
        action: { label: 'Choose a smaller folder', onClick: actions.chooseFolder },
      });
      return;
    case 'prior-exports-only':
      showToast({
        kind: 'info',
        id: 'prior-exports-only-toast',
        title: 'Only previously saved copies were found',
        description: 'That folder only contains copies already saved. Add the original photos to compress something new.',
        duration: 8000,
      });
      return;
    case 'prior-exports-skipped':
      showToast({
        kind: 'info',
        id: 'prior-exports-skipped-toast',
        title: 'Previously saved copies were skipped',
        description: priorExportsSkippedText(result.skippedPriorExports),
        duration: 8000,
      });
      return;
  }
}

export function presetNotReadyToast(folder: boolean, retry: () => void): void {
  showToast({
    kind: 'error',
    id: 'preset-not-ready',
    title: 'Platform settings are not ready yet',
    description: folder
      ? 'Load the platform settings again before choosing a folder.'
      : 'Load the platform settings again before choosing photos.',
    duration: null,
    action: { label: 'Load settings again', onClick: retry },
  });
}

export function pickerFailedToast(folder: boolean, again: () => void): void {
  showToast(
    folder
      ? {
          kind: 'error',
          id: 'folder-import-picker-toast',
          title: "Couldn't open your folder picker — try again",
          duration: null,
          action: { label: 'Open folder picker again', onClick: again },
        }
      : {
          kind: 'error',
          id: 'file-picker-toast',
          title: "Couldn't open your photo picker — try again",
          duration: null,
          action: { label: 'Open photo picker again', onClick: again },
        },
  );
}

export function dropEmptyToast(choosePhotos: () => void): void {
  showToast({
    kind: 'warning',
    id: DROP_EMPTY_TOAST,
    title: 'No photos found in that folder',
    description: 'Try a folder with JPEG, PNG, WebP, BMP, or TIFF photos, or pick photos directly.',
    duration: 6000,
    action: { label: 'Choose photos', onClick: choosePhotos },
  });
}

export function dropSkippedToast(where: 'window' | 'zone', state: DroppedWalkState, choosePhotos: () => void): void {
  const unreadable =
    where === 'window'
      ? 'Those items could not be read. Choose other photos to continue.'
      : 'Some items could not be read. Choose other photos to continue.';
  showToast({
    kind: 'warning',
    id: SKIPPED_TOAST,
    title: skippedTitle(state.skippedNames.length),
    description: state.readFailures > 0 ? unreadable : 'Those files are not supported photos. Choose other photos to continue.',
    duration: 7500,
    action: { label: 'Choose other photos', onClick: choosePhotos },
  });
}

export function rejectedFilesToast(openCompatibility: () => void): void {
  showToast({
    kind: 'warning',
    id: 'rejected-files-toast',
    title: "This file type isn't supported yet.",
    description: (
      <>
        For iPhone HEIC photos or other tricky formats,{' '}
        <button type="button" className="toast-inline-link" onClick={openCompatibility}>
          see how to fix it →
        </button>
      </>
    ),
    duration: null,
  });
}
