// The centred question of the saving flows: a blurred backdrop and a card
// that springs in, with the dialog focus handling. The start-over
// confirmation, the existing-folder question and the unsaved-images
// question share it.

import { AnimatePresence, m, useReducedMotion } from 'motion/react';
import type { ReactNode } from 'react';
import { useFade } from '../ui/motion';
import { useDialogFocusTrap } from '../ui/useDialogFocusTrap';
import './question-dialog.css';

const CARD_SPRING = { type: 'spring', stiffness: 320, damping: 28, mass: 0.8 } as const;

interface QuestionDialogProps {
  open: boolean;
  titleId: string;
  title: string;
  text: string;
  backdropTestId: string;
  /** A click beside the card. */
  onBackdrop: () => void;
  /** The existing-folder question sits above the saving overlay. */
  aboveSaving?: boolean;
  wide?: boolean;
  children: ReactNode;
}

export function QuestionDialog(props: QuestionDialogProps) {
  const fade = useFade(0.18);
  return (
    <AnimatePresence>
      {props.open && (
        <m.div
          key="backdrop"
          className={`question-backdrop${props.aboveSaving ? ' question-backdrop--above-saving' : ''}`}
          data-testid={props.backdropTestId}
          {...fade}
          onClick={(event) => {
            if (event.target === event.currentTarget) props.onBackdrop();
          }}
        >
          <QuestionCard {...props} />
        </m.div>
      )}
    </AnimatePresence>
  );
}

function QuestionCard(props: QuestionDialogProps) {
  const reduced = useReducedMotion();
  const { dialogRef, onDialogKeyDown } = useDialogFocusTrap<HTMLDivElement>(props.open);
  return (
    <m.div
      ref={dialogRef}
      className={`question-card${props.wide ? ' question-card--wide' : ''}`}
      role="dialog"
      aria-modal="true"
      aria-labelledby={props.titleId}
      tabIndex={-1}
      initial={{ opacity: 0, scale: 0.92, y: 16 }}
      animate={{ opacity: 1, scale: 1, y: 0 }}
      exit={{ opacity: 0, scale: 0.92, y: 16 }}
      transition={reduced ? { duration: 0 } : CARD_SPRING}
      onKeyDown={onDialogKeyDown}
      onClick={(event) => event.stopPropagation()}
    >
      <h2 id={props.titleId} className="question-title">
        {props.title}
      </h2>
      <p className="question-text">{props.text}</p>
      {props.children}
    </m.div>
  );
}
