// The layer over the window while a batch save writes ten copies or more:
// which destination is being written, an indeterminate bar, and a way to
// stop after the copy being written.

import type { SavingProgress } from '../app/record';
import { Logo } from '../ui/Logo';
import './saving-overlay.css';

export const SAVING_OVERLAY_MIN_COPIES = 10;

export function shouldShowSavingOverlay(isSaving: boolean, announcedCopies: number): boolean {
  return isSaving && announcedCopies >= SAVING_OVERLAY_MIN_COPIES;
}

/** The line under the bar: the destination being written. */
export function savingCounterLine(progress: SavingProgress | null): string {
  if (!progress) return 'Preparing your saved copies...';
  if (progress.total > 1) return `Destination ${progress.current} of ${progress.total}: ${progress.label}`;
  return `Saving for ${progress.label}...`;
}

export interface SavingProgressOverlayProps {
  progress: SavingProgress | null;
  onCancel?: () => void;
  cancelLabel?: string;
}

export function SavingProgressOverlay({ progress, onCancel, cancelLabel = 'Stop after current copy' }: SavingProgressOverlayProps) {
  return (
    <div className="saving-progress-backdrop" data-testid="saving-progress-overlay" role="status" aria-live="polite" aria-atomic="true">
      <div className="compression-loading-shell saving-progress-shell">
        <div className="compression-icon-badge saving-progress-badge" aria-hidden="true">
          <Logo size={24} className="compression-icon-glyph" />
        </div>
        <h2 className="compression-status-copy saving-progress-title">Saving your photos</h2>
        <div className="compression-progress-track saving-progress-track" aria-hidden="true">
          <div className="compression-progress-fill saving-progress-fill" />
        </div>
        <p className="compression-counter">{savingCounterLine(progress)}</p>
        <p className="saving-progress-note">Keep Pravolin open until saving finishes.</p>
        {onCancel && (
          <button type="button" className="progress-cancel-button" data-testid="cancel-saving-button" onClick={onCancel}>
            {cancelLabel}
          </button>
        )}
      </div>
    </div>
  );
}
