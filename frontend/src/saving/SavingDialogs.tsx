// The saving flows' three questions: start over, the folder that holds
// images already, and unsaved images when the window is closed.

import { QuestionDialog } from './QuestionDialog';

export interface StartOverDialogProps {
  isOpen: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function StartOverDialog({ isOpen, onConfirm, onCancel }: StartOverDialogProps) {
  return (
    <QuestionDialog
      open={isOpen}
      titleId="reset-modal-title"
      title="Start over?"
      text="Some compressed images haven't been saved. If you start over, the unsaved images will be removed."
      backdropTestId="reset-modal-backdrop"
      onBackdrop={onCancel}
    >
      <div className="question-actions question-actions--pair">
        <button
          type="button"
          className="question-button question-button--outlined"
          data-testid="go-back-save-btn"
          data-autofocus="true"
          onClick={onCancel}
        >
          Go back and save
        </button>
        <button type="button" className="question-button question-button--neutral" data-testid="confirm-reset-button" onClick={onConfirm}>
          Start over
        </button>
      </div>
    </QuestionDialog>
  );
}

export interface ExistingFolderPromptProps {
  isOpen: boolean;
  folderLeaf: string;
  onAddToIt: () => void;
  onNewFolder: () => void;
  onCancel: () => void;
}

export function ExistingFolderPrompt({ isOpen, folderLeaf, onAddToIt, onNewFolder, onCancel }: ExistingFolderPromptProps) {
  return (
    <QuestionDialog
      open={isOpen}
      titleId="existing-folder-title"
      title="Folder already has images"
      text={`"${folderLeaf}" already has images from an earlier save today. Add to it, or save into a new folder?`}
      backdropTestId="existing-folder-backdrop"
      onBackdrop={onCancel}
      aboveSaving
      wide
    >
      <div className="question-actions question-actions--pair">
        <button
          type="button"
          className="question-button question-button--accent"
          data-testid="existing-folder-add-btn"
          data-autofocus="true"
          onClick={onAddToIt}
        >
          Add to it
        </button>
        <button type="button" className="question-button question-button--outlined" data-testid="existing-folder-new-btn" onClick={onNewFolder}>
          Save into a new folder
        </button>
      </div>
    </QuestionDialog>
  );
}

export interface UnsavedImagesQuestionProps {
  isOpen: boolean;
  isSaving: boolean;
  onCancel: () => void;
  onDiscard: () => void;
  onSave: () => void;
}

export function UnsavedImagesQuestion({ isOpen, isSaving, onCancel, onDiscard, onSave }: UnsavedImagesQuestionProps) {
  return (
    <QuestionDialog
      open={isOpen}
      titleId="close-intercept-title"
      title="Unsaved images"
      text="You have compressed images that haven't been saved yet. Save them before closing, or discard and close."
      backdropTestId="close-intercept-modal"
      onBackdrop={() => {
        if (!isSaving) onCancel();
      }}
    >
      <div className="question-actions question-actions--end">
        <button
          type="button"
          className="question-button question-button--outlined"
          data-testid="intercept-cancel"
          data-autofocus="true"
          disabled={isSaving}
          onClick={onCancel}
        >
          Cancel
        </button>
        <button
          type="button"
          className="question-button question-button--neutral"
          data-testid="intercept-discard"
          disabled={isSaving}
          onClick={onDiscard}
        >
          Discard
        </button>
        <button
          type="button"
          className="question-button question-button--accent"
          data-testid="intercept-save"
          disabled={isSaving}
          onClick={onSave}
        >
          {isSaving ? 'Saving…' : 'Save'}
        </button>
      </div>
    </QuestionDialog>
  );
}
