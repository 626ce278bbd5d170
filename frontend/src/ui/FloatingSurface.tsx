import type { ReactNode, Ref } from 'react';
import { createPortal } from 'react-dom';
import type { Placement } from './placeFloating';

interface FloatingSurfaceProps {
  ref: Ref<HTMLDivElement>;
  id: string;
  testId: string;
  /** tooltip-surface or help-popover-surface. */
  kind: string;
  position: Placement | null;
  pinned?: boolean;
  onPointerEnter?: () => void;
  onPointerLeave?: () => void;
  children: ReactNode;
}

/**
 * The floating box of a tooltip or help popover, drawn into the document
 * body so no clipping container cuts it; invisible until it is placed.
 */
export function FloatingSurface({ ref, id, testId, kind, position, pinned, onPointerEnter, onPointerLeave, children }: FloatingSurfaceProps) {
  return createPortal(
    <div
      ref={ref}
      id={id}
      role="tooltip"
      data-testid={testId}
      data-side={position?.side}
      data-pinned={pinned === undefined ? undefined : String(pinned)}
      className={position ? `${kind} is-placed` : kind}
      style={position ? { top: position.top, left: position.left } : undefined}
      onPointerEnter={onPointerEnter}
      onPointerLeave={onPointerLeave}
    >
      {children}
    </div>,
    document.body,
  );
}
