// "Files that need attention": each failed or refused file of the batch with
// its own reason and next step. Ticking an entry off marks its guidance as
// read; the dialog changes no file and no result.

import { X } from 'lucide-react';
import { useMainView, useOps } from '../app/view';
import { ModalDialog } from '../ui/ModalDialog';
import { Tooltip } from '../ui/Tooltip';
import type { ProblemEntry } from './problems';
import { useKeepReviewedMarks, useProblemEntries } from './useProblemEntries';
import './attention-dialog.css';

function AttentionEntries({ entries, onClose }: { entries: readonly ProblemEntry[]; onClose: () => void }) {
  const reviewed = useMainView((r) => r.reviewedProblemIds);
  const ops = useOps();
  const remaining = entries.filter((entry) => !reviewed.has(entry.id));
  return (
    <>
      <header className="failed-files-header">
        <h2 id="failed-files-title" className="failed-files-title">
          Files that need attention
        </h2>
        <p className="failed-files-line">Each file below has its own reason and next step.</p>
        <p className="failed-files-count" aria-live="polite" data-testid="failed-files-count">
          {remaining.length} of {entries.length} guidance steps remaining
        </p>
      </header>
      <div className="failed-files-scroll" data-testid="failed-files-list">
        {remaining.length === 0 ? (
          <p className="failed-files-done">
            All guidance reviewed. These files still need to be replaced or removed before the rest can be processed.
          </p>
        ) : (
          remaining.map((entry) => (
            <div key={entry.id} className="failed-file" data-testid="failed-file">
              <div className="failed-file-top">
                <span className="failed-file-name">{entry.filename}</span>
                <Tooltip text={`Mark guidance as reviewed for ${entry.filename}`}>
                  <button
                    type="button"
                    className="app-close-button app-close-button--sm"
                    aria-label={`Mark guidance as reviewed for ${entry.filename}`}
                    onClick={() => ops.markProblemReviewed(entry.id)}
                  >
                    <X size={12} aria-hidden="true" />
                  </button>
                </Tooltip>
              </div>
              <p className="failed-file-reason">{entry.reason}</p>
              <p className="failed-file-step">{entry.nextStep}</p>
            </div>
          ))
        )}
      </div>
      <footer className="failed-files-footer">
        <button type="button" className="failed-files-got-it" data-autofocus="true" onClick={onClose}>
          Got it
        </button>
      </footer>
    </>
  );
}

/** The dialog while its flag is set; it also keeps the reviewed marks in step with the list. */
export function AttentionDialog() {
  const open = useMainView((r) => r.failedFilesOpen);
  const ops = useOps();
  const entries = useProblemEntries();
  useKeepReviewedMarks(entries);
  return (
    <ModalDialog
      open={open}
      onClose={ops.closeFailedFiles}
      labelledBy="failed-files-title"
      className="failed-files-card"
      backdropClassName="failed-files-backdrop"
      backdropTestId="failed-files-modal"
    >
      <AttentionEntries entries={entries} onClose={ops.closeFailedFiles} />
    </ModalDialog>
  );
}
