// The card of a modal dialog of this area: focus moves in when it mounts,
// Tab stays inside, and focus goes back to the opener when it unmounts.

import type { MouseEvent, ReactNode } from 'react';
import { useDialogFocusTrap } from '../ui/useDialogFocusTrap';

interface DialogCardProps {
  className: string;
  labelledBy: string;
  testId?: string;
  children: ReactNode;
  onClick?: (event: MouseEvent) => void;
}

export function DialogCard({ className, labelledBy, testId, children, onClick }: DialogCardProps) {
  const { dialogRef, onDialogKeyDown } = useDialogFocusTrap<HTMLDivElement>(true);
  return (
    <div
      ref={dialogRef}
      className={className}
      role="dialog"
      aria-modal="true"
      aria-labelledby={labelledBy}
      data-testid={testId}
      tabIndex={-1}
      onKeyDown={onDialogKeyDown}
      onClick={onClick}
    >
      {children}
    </div>
  );
}
