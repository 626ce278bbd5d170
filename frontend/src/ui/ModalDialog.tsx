// The shared modal layer: a dimmed backdrop that closes the dialog when
// clicked, and a panel with the dialog focus trap. Both fade in and out.

import { AnimatePresence, m } from 'motion/react';
import type { ReactNode } from 'react';
import { useFade } from './motion';
import { useDialogFocusTrap } from './useDialogFocusTrap';
import './modal.css';

interface ModalDialogProps {
  open: boolean;
  onClose: () => void;
  labelledBy: string;
  describedBy?: string;
  className?: string;
  /** Added to the backdrop's class, for a dialog with its own tint. */
  backdropClassName?: string;
  /** Focus the panel itself when it opens instead of its first control. */
  autofocusPanel?: boolean;
  backdropTestId?: string;
  panelTestId?: string;
  children: ReactNode;
}

export function ModalDialog(props: ModalDialogProps) {
  const backdropFade = useFade(0.18);
  const panelFade = useFade(0.16);
  return (
    <AnimatePresence>
      {props.open && (
        <m.div
          key="backdrop"
          className={props.backdropClassName ? `help-modal-backdrop ${props.backdropClassName}` : 'help-modal-backdrop'}
          data-testid={props.backdropTestId}
          {...backdropFade}
          onClick={(event) => {
            if (event.target === event.currentTarget) props.onClose();
          }}
        >
          <ModalPanel {...props} fade={panelFade} />
        </m.div>
      )}
    </AnimatePresence>
  );
}

function ModalPanel(props: ModalDialogProps & { fade: ReturnType<typeof useFade> }) {
  const { dialogRef, onDialogKeyDown } = useDialogFocusTrap<HTMLDivElement>(props.open);
  return (
    <m.div
      ref={dialogRef}
      className={props.className ? `help-modal ${props.className}` : 'help-modal'}
      role="dialog"
      aria-modal="true"
      aria-labelledby={props.labelledBy}
      aria-describedby={props.describedBy}
      tabIndex={-1}
      data-autofocus={props.autofocusPanel ? 'true' : undefined}
      data-testid={props.panelTestId}
      {...props.fade}
      onKeyDown={onDialogKeyDown}
      onClick={(event) => event.stopPropagation()}
    >
      {props.children}
    </m.div>
  );
}

/** The full-width "Got it" button of the help and notices dialogs. */
export function GotItButton({ onClick, testId }: { onClick: () => void; testId?: string }) {
  return (
    <m.button
      type="button"
      className="help-modal__button"
      data-autofocus="true"
      data-testid={testId}
      whileHover={{ filter: 'brightness(1.08)' }}
      whileTap={{ filter: 'brightness(0.94)' }}
      transition={{ type: 'spring', stiffness: 300, damping: 20 }}
      onClick={onClick}
    >
      Got it
    </m.button>
  );
}
