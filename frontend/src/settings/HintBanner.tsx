// A tip over the results' Save button, with its own close button. The save
// tip (SaveTip) is the one in use.

import { m } from 'motion/react';
import { X } from 'lucide-react';
import { useMemo } from 'react';
import { useMainView, useOps } from '../app/view';
import { useFade } from '../ui/motion';
import { saveTipMessage, saveTipVisible, someSaved, tipPresetName, unsavedReadyCount, SAVE_TIP_KEY } from './saveTip';
import './hint-banner.css';

interface HintBannerProps {
  message: string;
  visible: boolean;
  onDismiss: () => void;
  hintKey: string;
}

export function HintBanner({ message, visible, onDismiss, hintKey }: HintBannerProps) {
  const fade = useFade(0.18);
  if (!visible) return null;
  return (
    <m.div
      className="tip-banner save-all-tip hint-banner"
      data-testid="hint-banner"
      data-hint-key={hintKey}
      role="note"
      initial={fade.initial}
      animate={fade.animate}
      transition={fade.transition}
    >
      <p className="save-all-tip-text hint-banner-text">{message}</p>
      <button
        type="button"
        className="hint-dismiss-button app-close-button--sm"
        data-testid="hint-dismiss-btn"
        title="Dismiss tip"
        aria-label="Dismiss tip"
        onClick={onDismiss}
      >
        <X size={14} aria-hidden="true" />
      </button>
    </m.div>
  );
}

/** The save tip, first in the results' save area. */
export function SaveTip() {
  const ops = useOps();
  const visible = useMainView(saveTipVisible);
  const unsaved = useMainView(unsavedReadyCount);
  const partly = useMainView(someSaved);
  const presetName = useMainView(tipPresetName);
  const destinationCount = useMainView((r) => r.selectedDestinations.length);
  const message = useMemo(
    () => saveTipMessage({ unsaved, someSaved: partly, presetName, destinationCount }),
    [unsaved, partly, presetName, destinationCount],
  );
  return <HintBanner message={message} visible={visible} onDismiss={() => void ops.dismissSaveTip()} hintKey={SAVE_TIP_KEY} />;
}
