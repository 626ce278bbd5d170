// The saving flows' layers above the main view, in their stacking order:
// the saving overlay, the unsaved-images question, the start-over
// confirmation and the existing-folder question.

import { useMainView, useOps } from '../app/view';
import { ExistingFolderPrompt, StartOverDialog, UnsavedImagesQuestion } from './SavingDialogs';
import { SavingProgressOverlay, shouldShowSavingOverlay } from './SavingProgressOverlay';
import { useCloseGuard } from './startOver';

export function SavingLayers() {
  const ops = useOps();
  const isSaving = useMainView((r) => r.isSaving);
  const copies = useMainView((r) => r.savingCopyCount);
  const progress = useMainView((r) => r.savingProgress);
  const questionOpen = useMainView((r) => r.closeGuardQuestionOpen);
  const startOverOpen = useMainView((r) => r.startOverConfirmOpen);
  const prompt = useMainView((r) => r.existingFolderPrompt);
  useCloseGuard();
  return (
    <>
      {shouldShowSavingOverlay(isSaving, copies) && <SavingProgressOverlay progress={progress} onCancel={ops.stopSaving} />}
      <UnsavedImagesQuestion
        isOpen={questionOpen}
        isSaving={isSaving}
        onCancel={ops.cancelCloseQuestion}
        onDiscard={ops.discardAndClose}
        onSave={() => void ops.saveAndClose()}
      />
      <StartOverDialog isOpen={startOverOpen} onConfirm={ops.confirmStartOver} onCancel={ops.cancelStartOver} />
      <ExistingFolderPrompt
        isOpen={prompt !== null}
        folderLeaf={prompt?.leaf ?? ''}
        onAddToIt={() => ops.answerExistingFolder('add')}
        onNewFolder={() => ops.answerExistingFolder('new')}
        onCancel={() => ops.answerExistingFolder('cancel')}
      />
    </>
  );
}
