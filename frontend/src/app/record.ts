// The main view's record: every field the workflow, the overlays and the
// areas share. Components read fields through useMainView(select); code
// outside rendering reads store.current and writes with store.set.
//
// Each area keeps here only what the main view shares; state private to one
// component stays in that component.

import type { PhotoEntry } from '../intake/photoEntry';
import type { AppSettings, CompressionResult, Preset } from '../platform/records';
import type { HelpTopicKey } from '../ui/helpTopics';

export type AppState = 'idle' | 'compressing' | 'done';

/** The marker of the remembered destination after "Discard". */
export const DISCARDED_DESTINATION = '__discarded__';

export interface FileStatusFlags {
  alreadyOptimised: boolean;
  geometryChanged: boolean;
  formatChanged: boolean;
  preservedOriginal: boolean;
  /** The photo failed: the progress list shows it as failed, never as done. */
  failed?: boolean;
}

export interface CompressionProgressState {
  completed: number;
  started: number;
  total: number;
}

export interface DuplicateResult {
  name: string;
  compressedPath: string;
}

export type FolderImportWarning = 'unreadable' | 'truncated';

/**
 * What a cancelled append or recompress returns to; every value copied. The
 * remembered destination is kept as `savedDestination`, and `preset` is the
 * preset that made the results (else the active one).
 */
export type BatchSnapshot = Pick<
  MainViewRecord,
  | 'results'
  | 'files'
  | 'savedPaths'
  | 'savedFolders'
  | 'individualSaveDestination'
  | 'showAllResults'
  | 'batchWrongFileCount'
  | 'batchCorruptCount'
  | 'batchHeicCount'
  | 'heicFileNames'
  | 'skippedFileNames'
  | 'wrongFileNames'
  | 'corruptFileNames'
  | 'duplicateResults'
  | 'batchProblemsDismissed'
  | 'hasSaveFailed'
> & {
  savedDestination: string | null;
  preset: Preset | null;
};

/**
 * A review waiting in its dialog: the new photos it was built for and the
 * intake's tallies and duplicate entries, handed back to addPhotos by
 * Continue. `review` is the review builder's record.
 */
export interface PendingReview<Review = unknown> {
  review: Review;
  files: PhotoEntry[];
  initialWrongFileCount: number;
  initialCorruptFileCount: number;
  initialSkippedFileNames: string[];
  initialWrongFileNames: string[];
  initialCorruptFileNames: string[];
  initialFolderImportWarnings: FolderImportWarning[];
  initialSkippedPriorExports: number;
  duplicateResults: DuplicateResult[];
}

/** Which destination the batch save is writing, from 1, and its preset's shown name. */
export interface SavingProgress {
  current: number;
  total: number;
  label: string;
}

/** The folder the existing-folder question asks about, and its last component. */
export interface ExistingFolderPromptState {
  folder: string;
  leaf: string;
}

/** The help modal's request: a topic and the platform it names. */
export interface HelpRequest {
  topic: HelpTopicKey;
  platform: string;
}

export interface MainViewRecord {
  // Workflow state.
  appState: AppState;
  isCompressing: boolean;
  runGeneration: number;
  isCancelling: boolean;
  cancelledAt: number;
  isCancelled: boolean;
  snapshot: BatchSnapshot | null;

  // The batch.
  files: PhotoEntry[];
  results: CompressionResult[];
  workingResults: CompressionResult[];
  activePresetId: string;
  activePreset: Preset | null;
  resultsPreset: Preset | null;
  selectedDestinations: string[];
  // The preset list of get_presets (empty until it answers or after a
  // failure); see presets/operations.ts.
  presets: Preset[];
  presetsLoading: boolean;
  presetsError: boolean;
  customHintShown: boolean;
  renameMap: Map<string, string>;
  showAllResults: boolean;
  confettiFired: boolean;
  completedKeys: Set<string>;

  // Saved bookkeeping. The shown and the remembered destination differ only
  // after a reconcile.
  savedPaths: Set<string>;
  savedFolders: Map<string, string>;
  savedDestinationShown: string | null;
  savedDestinationRemembered: string | null;
  individualSaveDestination: string | null;
  hasSaveFailed: boolean;
  saveFailureKind: string | null;
  lastFailedSaveFolder: string | null;
  failedSaveCount: number;
  /** The multi-destination save's finished (destination, photo) keys and its batch signature. */
  multiSaveFinishedKeys: Set<string>;
  multiSaveSignature: string | null;
  /** The save tip may show (the tips store had no mark for it). */
  showSaveTip: boolean;
  // A batch save as the interface shows it (the lock is isSavingBatch): the
  // copies it set out to write and the destination being written.
  isSaving: boolean;
  savingCopyCount: number;
  savingProgress: SavingProgress | null;
  /** Folders the user answered "Add to it" for, until start over. */
  confirmedFolders: Set<string>;

  // Batch problems.
  batchWrongFileCount: number;
  batchCorruptCount: number;
  batchHeicCount: number;
  heicFileNames: string[];
  skippedFileNames: string[];
  wrongFileNames: string[];
  corruptFileNames: string[];
  batchProblemsDismissed: boolean;
  duplicateResults: DuplicateResult[];
  folderImportWarnings: FolderImportWarning[];
  skippedPriorExports: number;
  reviewedProblemIds: Set<string>;

  // Progress.
  batchTotal: number;
  batchCompleted: number;
  batchFileNames: string[];
  compressionProgress: CompressionProgressState | null;
  fileReductions: Map<string, number>;
  fileStatuses: Map<string, FileStatusFlags>;
  cyclingStatusMessage: string;
  machineMode: string | null;

  // Drop zones: a change of the count pulses the format badges.
  badgePulseCount: number;
  // A file drag is over the window (the document-level drag state).
  isDragOver: boolean;

  // Image check and review.
  pendingReview: PendingReview | null;
  reviewGeneration: number;
  reviewCancelled: boolean;
  isCheckingImages: boolean;
  isReadingFolder: boolean;
  checkingOverlayVisible: boolean;

  // Settings.
  currentSettings: AppSettings | null;
  /** A check for updates the user asked for is running (the drawer's button waits). */
  isCheckingUpdates: boolean;

  // Overlays. Each counts in overlayOpen (app/overlays.ts).
  settingsDrawerOpen: boolean;
  noticesOpen: boolean;
  helpRequest: HelpRequest | null;
  startOverConfirmOpen: boolean;
  closeGuardQuestionOpen: boolean;
  // The attention dialog ("Files that need attention").
  failedFilesOpen: boolean;
  // A photo file or folder picker of the intake is open (one at a time).
  photoPickerOpen: boolean;
  folderPickerOpen: boolean;
  /** The batch save's lock: one batch save at a time; the window does not close meanwhile. */
  isSavingBatch: boolean;
  existingFolderPrompt: ExistingFolderPromptState | null;
  destinationsPickerOpen: boolean;
}

export function initialMainViewRecord(): MainViewRecord {
  return {
    appState: 'idle',
    isCompressing: false,
    runGeneration: 0,
    isCancelling: false,
    cancelledAt: 0,
    isCancelled: false,
    snapshot: null,

    files: [],
    results: [],
    workingResults: [],
    activePresetId: 'shopify',
    activePreset: null,
    resultsPreset: null,
    selectedDestinations: ['shopify'],
    presets: [],
    presetsLoading: true,
    presetsError: false,
    customHintShown: false,
    renameMap: new Map(),
    showAllResults: false,
    confettiFired: false,
    completedKeys: new Set(),

    savedPaths: new Set(),
    savedFolders: new Map(),
    savedDestinationShown: null,
    savedDestinationRemembered: null,
    individualSaveDestination: null,
    hasSaveFailed: false,
    saveFailureKind: null,
    lastFailedSaveFolder: null,
    failedSaveCount: 0,
    multiSaveFinishedKeys: new Set(),
    multiSaveSignature: null,
    showSaveTip: false,
    isSaving: false,
    savingCopyCount: 0,
    savingProgress: null,
    confirmedFolders: new Set(),

    batchWrongFileCount: 0,
    batchCorruptCount: 0,
    batchHeicCount: 0,
    heicFileNames: [],
    skippedFileNames: [],
    wrongFileNames: [],
    corruptFileNames: [],
    batchProblemsDismissed: false,
    duplicateResults: [],
    folderImportWarnings: [],
    skippedPriorExports: 0,
    reviewedProblemIds: new Set(),

    batchTotal: 0,
    batchCompleted: 0,
    batchFileNames: [],
    compressionProgress: null,
    fileReductions: new Map(),
    fileStatuses: new Map(),
    cyclingStatusMessage: '',
    machineMode: null,

    badgePulseCount: 0,
    isDragOver: false,

    pendingReview: null,
    reviewGeneration: 0,
    reviewCancelled: false,
    isCheckingImages: false,
    isReadingFolder: false,
    checkingOverlayVisible: false,

    currentSettings: null,
    isCheckingUpdates: false,

    settingsDrawerOpen: false,
    noticesOpen: false,
    helpRequest: null,
    startOverConfirmOpen: false,
    closeGuardQuestionOpen: false,
    failedFilesOpen: false,
    photoPickerOpen: false,
    folderPickerOpen: false,
    isSavingBatch: false,
    existingFolderPrompt: null,
    destinationsPickerOpen: false,
  };
}
