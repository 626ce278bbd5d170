// The small help button beside a failed save: a question mark that turns
// into a play symbol while the pointer is over it.

import { CircleHelp, CirclePlay } from 'lucide-react';
import './save-help-button.css';

export function SaveHelpButton({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="save-help-button" aria-label="Get help with saving this photo" onClick={onClick}>
      <CircleHelp size={15} strokeWidth={1.8} className="help-icon" aria-hidden="true" />
      <CirclePlay size={18} strokeWidth={1.8} className="play-icon" aria-hidden="true" />
    </button>
  );
}
