// Which modal layers are open, and what the Escape key does about them.

import type { MainViewRecord } from './record';

type OverlayFields = Pick<
  MainViewRecord,
  | 'settingsDrawerOpen'
  | 'noticesOpen'
  | 'helpRequest'
  | 'startOverConfirmOpen'
  | 'closeGuardQuestionOpen'
  | 'failedFilesOpen'
  | 'photoPickerOpen'
  | 'folderPickerOpen'
  | 'isSavingBatch'
  | 'existingFolderPrompt'
  | 'destinationsPickerOpen'
  | 'pendingReview'
>;

/**
 * True while any modal layer, native picker or batch save is active: the
 * drop zones and the preset picker are then disabled and the drag state is
 * reset.
 */
export function overlayOpen(record: OverlayFields): boolean {
  return (
    record.settingsDrawerOpen ||
    record.noticesOpen ||
    record.helpRequest !== null ||
    record.startOverConfirmOpen ||
    record.closeGuardQuestionOpen ||
    record.failedFilesOpen ||
    record.photoPickerOpen ||
    record.folderPickerOpen ||
    record.isSavingBatch ||
    record.existingFolderPrompt !== null ||
    record.destinationsPickerOpen ||
    record.pendingReview !== null
  );
}

/** What one press of Escape handles, topmost layer first. */
export type EscapeCase =
  | 'notices'
  | 'help'
  | 'failedFiles'
  | 'closeGuard'
  | 'existingFolder'
  | 'startOver'
  | 'destinations'
  | 'review'
  | 'settingsDrawer'
  | 'cancelRun';

type EscapeFields = OverlayFields & Pick<MainViewRecord, 'appState'>;

const ESCAPE_ORDER: readonly [EscapeCase, (r: EscapeFields) => boolean][] = [
  ['notices', (r) => r.noticesOpen],
  ['help', (r) => r.helpRequest !== null],
  ['failedFiles', (r) => r.failedFilesOpen],
  ['closeGuard', (r) => r.closeGuardQuestionOpen],
  ['existingFolder', (r) => r.existingFolderPrompt !== null],
  ['startOver', (r) => r.startOverConfirmOpen],
  // The two other modal dialogs sit above the drawer too; the review takes
  // Escape without closing (only its buttons close it).
  ['destinations', (r) => r.destinationsPickerOpen],
  ['review', (r) => r.pendingReview !== null],
  ['settingsDrawer', (r) => r.settingsDrawerOpen],
  ['cancelRun', (r) => r.appState === 'compressing'],
];

/** The case Escape handles now, or null when it does nothing. */
export function escapeCase(record: EscapeFields): EscapeCase | null {
  for (const [name, holds] of ESCAPE_ORDER) {
    if (holds(record)) return name;
  }
  return null;
}
