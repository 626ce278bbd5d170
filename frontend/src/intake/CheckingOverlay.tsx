// "Checking your images...": covers the window while a picked folder is read
// (at once) and while a review is built (after 180 ms, so a quick check
// never flashes it). Its Cancel drops the check.

import { AnimatePresence, m } from 'motion/react';
import { useEffect, useState } from 'react';
import { useMainView, useMainViewStore, useOps } from '../app/view';
import { useFade } from '../ui/motion';
import { DialogCard } from './DialogCard';
import './preflight-review.css';

export const CHECKING_OVERLAY_DELAY_MS = 180;

function CheckingCard({ onCancel }: { onCancel: () => void }) {
  return (
    <DialogCard className="checking-overlay-card" labelledBy="checking-overlay-text">
      <div className="checking-overlay-spinner" aria-hidden="true" />
      <p id="checking-overlay-text" className="checking-overlay-text" role="status">
        Checking your images...
      </p>
      <button type="button" className="checking-overlay-cancel" data-testid="checking-overlay-cancel" onClick={onCancel}>
        Cancel
      </button>
    </DialogCard>
  );
}

export function CheckingOverlay() {
  const store = useMainViewStore();
  const ops = useOps();
  const reading = useMainView((r) => r.isReadingFolder);
  const checking = useMainView((r) => r.isCheckingImages);
  const [delayed, setDelayed] = useState(false);
  const fade = useFade(0.15);

  useEffect(() => {
    setDelayed(false);
    if (!checking) return undefined;
    const timer = window.setTimeout(() => setDelayed(true), CHECKING_OVERLAY_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [checking]);

  const visible = reading || (checking && delayed);
  useEffect(() => {
    store.set({ checkingOverlayVisible: visible });
  }, [store, visible]);

  return (
    <AnimatePresence>
      {visible && (
        <m.div key="checking" className="help-modal-backdrop checking-overlay" data-testid="checking-overlay" {...fade}>
          <CheckingCard onCancel={ops.cancelImageCheck} />
        </m.div>
      )}
    </AnimatePresence>
  );
}
