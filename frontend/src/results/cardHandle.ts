// A result card as the single save sees it: the card's properties and the
// state the save reads and changes (the shown name, the save state, the
// card's two guards). The card builds one handle for its life; its getters
// always answer the card's current values.

import type { CompressionResult } from '../platform/records';

export type CardSaveState = 'idle' | 'saving' | 'saved';

export interface ResultCardProps {
  result: CompressionResult;
  index: number;
  onNameChange: (compressedPath: string, stem: string) => void;
  renameMap: ReadonlyMap<string, string>;
  outputFolder: string | null;
  individualSaveDestination: string | null;
  nativeSourcePath: string | null;
  onSaved: (folder: string, destination: string) => void;
  onSaveFailed: (kind: string | null) => void;
  initialName: string | null;
  isSaved: boolean;
  savedFolder: string | null;
  showSavedOpenFolder: boolean;
  totalCount: number;
  activePresetId: string;
  activePresetLabel: string;
  onSaveFailure: (folder: string) => void;
  shouldSkipRetry: (folder: string) => boolean;
  onSaveSuccess: () => void;
  onConfirmSaveFolder: (folder: string, askWhenNotEmpty: boolean) => Promise<string | null>;
  onRecompress: () => void;
  onChoosePhotos: () => void;
  batchSaving: boolean;
}

export interface ResultCardHandle {
  /** The card's properties as last rendered. */
  readonly props: ResultCardProps;
  /** The stem shown (and being edited). */
  readonly shownName: string;
  readonly saveState: CardSaveState;
  setSaveState(state: CardSaveState): void;
  /**
   * The name the saved file really got: it becomes the shown and the
   * committed name and is reported through `onNameChange`.
   */
  adoptSavedName(stem: string): void;
  /** A single save of this card is under way (released on failure only). */
  saveUnderWay: boolean;
  /** This card's folder picker is open. */
  pickerOpen: boolean;
}
