// "Check your images": what the chosen preset will make of a new batch,
// before anything is compressed. It never changes a file and never removes
// a photo: Continue hands the whole batch on.

import { AnimatePresence, m } from 'motion/react';
import { ChevronDown, ChevronUp, CircleCheck, CircleX, TriangleAlert } from 'lucide-react';
import { useState } from 'react';
import { useMainView, useOps } from '../app/view';
import { useFade } from '../ui/motion';
import { DialogCard } from './DialogCard';
import type { PreflightGroup, PreflightReview } from './review';
import './preflight-review.css';

export function PreflightGroupRow({ group }: { group: PreflightGroup }) {
  const [open, setOpen] = useState(false);
  const Icon = group.tone === 'error' ? CircleX : TriangleAlert;
  const Chevron = open ? ChevronUp : ChevronDown;
  return (
    <div className="preflight-group" data-testid={`preflight-group-${group.id}`} data-tone={group.tone}>
      <button type="button" className="preflight-group-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Icon size={17} className={`preflight-group-icon is-${group.tone}`} aria-hidden="true" />
        <span className="preflight-group-label">{group.label}</span>
        <span className="preflight-group-count">{group.names.length}</span>
        <Chevron size={16} className="preflight-group-chevron" aria-hidden="true" />
      </button>
      {open && (
        <ul className="preflight-group-names">
          {group.names.map((name, i) => (
            <li key={`${i}:${name}`}>{name}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

interface DialogProps {
  review: PreflightReview;
  onContinue: () => void;
  onCancel: () => void;
}

function ReviewPanel({ review, onContinue, onCancel }: DialogProps) {
  const hasGroups = review.groups.length > 0;
  return (
    <DialogCard className="preflight-review" labelledBy="preflight-review-title" testId="preflight-review">
      <h2 id="preflight-review-title" className="preflight-review-title">
        Check your images
      </h2>
      <p className="preflight-review-intro">
        We found these items before processing. This check does not change your original files.
      </p>
      <p className="preflight-review-counts" data-testid="preflight-review-counts">
        <CircleCheck size={18} aria-hidden="true" />
        <span>{review.total} items checked</span>
        <span className="preflight-review-ready">
          · {review.ready} ready
        </span>
      </p>
      <div className={hasGroups ? 'preflight-groups preflight-groups-scroll' : 'preflight-groups'} data-testid="preflight-groups">
        {hasGroups ? (
          review.groups.map((group) => <PreflightGroupRow key={group.id} group={group} />)
        ) : (
          <p className="preflight-groups-empty">No image issues detected for this preset.</p>
        )}
      </div>
      <div className="preflight-review-actions">
        <button type="button" className="preflight-review-cancel" data-testid="preflight-review-cancel" onClick={onCancel}>
          Cancel
        </button>
        <button
          type="button"
          className="preflight-review-continue"
          data-testid="preflight-review-continue"
          data-autofocus="true"
          onClick={onContinue}
        >
          Continue
        </button>
      </div>
    </DialogCard>
  );
}

/** The dialog itself: shown while `review` is given; only its two buttons close it (Escape does not). */
export function PreflightReviewDialog({ review, onContinue, onCancel }: { review: PreflightReview | null } & Omit<DialogProps, 'review'>) {
  const fade = useFade(0.18);
  return (
    <AnimatePresence>
      {review && (
        <m.div key="preflight-backdrop" className="help-modal-backdrop preflight-review-backdrop" {...fade}>
          <ReviewPanel review={review} onContinue={onContinue} onCancel={onCancel} />
        </m.div>
      )}
    </AnimatePresence>
  );
}

/** The review waiting in the main view's record, with the view's Continue and Cancel. */
export function PreflightReviewLayer() {
  const pending = useMainView((r) => r.pendingReview);
  const ops = useOps();
  return (
    <PreflightReviewDialog
      review={(pending?.review as PreflightReview | undefined) ?? null}
      onContinue={ops.continueReview}
      onCancel={ops.cancelReview}
    />
  );
}
