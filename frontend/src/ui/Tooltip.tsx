// A short explanation that appears after a pause when the pointer rests on
// (or focus reaches) a control, drawn above the whole page. At most one
// tooltip is open at a time.

import {
  cloneElement,
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type ReactElement,
} from 'react';
import { FloatingSurface } from './FloatingSurface';
import { placeFloating, type Placement, type Rect, type Side } from './placeFloating';
import './floating.css';

export const TOOLTIP_EXCLUSIVE_EVENT = 'tooltip:exclusive-open';
const TOOLTIP_MAX_WIDTH = 212;

interface TooltipProps {
  text: string;
  children: ReactElement<{ 'aria-describedby'?: string }>;
  delay?: number;
  hideDelay?: number;
  placement?: Side;
  /** Elements the tooltip should not cover (a CSS selector). */
  avoidOverlap?: string;
}

function sameRect(a: Rect | null, b: Rect): boolean {
  return a !== null && a.top === b.top && a.left === b.left && a.width === b.width && a.height === b.height;
}

function samePlacement(a: Placement | null, b: Placement): boolean {
  return a !== null && a.side === b.side && a.top === b.top && a.left === b.left;
}

export function Tooltip({ text, children, delay = 400, hideDelay = 100, placement = 'top', avoidOverlap }: TooltipProps) {
  const id = `tooltip-${useId().replace(/[^A-Za-z0-9_-]/g, '')}`;
  const anchorRef = useRef<HTMLSpanElement | null>(null);
  const surfaceRef = useRef<HTMLDivElement | null>(null);
  const showTimer = useRef<number | undefined>(undefined);
  const hideTimer = useRef<number | undefined>(undefined);
  const visible = useRef(false);
  const [open, setOpen] = useState(false);
  const [anchor, setAnchor] = useState<Rect | null>(null);
  const [position, setPosition] = useState<Placement | null>(null);

  const cancelTimers = useCallback(() => {
    window.clearTimeout(showTimer.current);
    window.clearTimeout(hideTimer.current);
    showTimer.current = undefined;
    hideTimer.current = undefined;
  }, []);

  const measure = useCallback(() => {
    const element = anchorRef.current;
    if (!element) return;
    const r = element.getBoundingClientRect();
    const next = { top: r.top, left: r.left, width: r.width, height: r.height };
    setAnchor((previous) => (sameRect(previous, next) ? previous : next));
  }, []);

  const closeNow = useCallback(() => {
    cancelTimers();
    if (visible.current) {
      visible.current = false;
      setOpen(false);
      setPosition(null);
    }
  }, [cancelTimers]);

  const begin = useCallback(() => {
    cancelTimers();
    measure();
    showTimer.current = window.setTimeout(() => {
      showTimer.current = undefined;
      visible.current = true;
      setOpen(true);
      document.dispatchEvent(new CustomEvent(TOOLTIP_EXCLUSIVE_EVENT, { detail: id }));
    }, delay);
  }, [cancelTimers, measure, delay, id]);

  const end = useCallback(() => {
    window.clearTimeout(showTimer.current);
    showTimer.current = undefined;
    window.clearTimeout(hideTimer.current);
    hideTimer.current = window.setTimeout(() => {
      hideTimer.current = undefined;
      visible.current = false;
      setOpen(false);
      setPosition(null);
    }, hideDelay);
  }, [hideDelay]);

  // Escape anywhere closes it at once; so does another tooltip opening.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') closeNow();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [closeNow]);

  useEffect(() => {
    if (!open) return undefined;
    const onOther = (event: Event) => {
      if ((event as CustomEvent<string>).detail !== id) closeNow();
    };
    document.addEventListener(TOOLTIP_EXCLUSIVE_EVENT, onOther);
    window.addEventListener('resize', measure);
    window.addEventListener('scroll', measure, true);
    return () => {
      document.removeEventListener(TOOLTIP_EXCLUSIVE_EVENT, onOther);
      window.removeEventListener('resize', measure);
      window.removeEventListener('scroll', measure, true);
    };
  }, [open, id, closeNow, measure]);

  useEffect(() => cancelTimers, [cancelTimers]);

  // Placed after every render while open, once the surface has its size.
  useLayoutEffect(() => {
    if (!open || !anchor || !surfaceRef.current) return;
    const r = surfaceRef.current.getBoundingClientRect();
    const next = placeFloating(placement, anchor, Math.min(r.width, TOOLTIP_MAX_WIDTH), r.height, avoidOverlap, anchorRef.current);
    setPosition((previous) => (samePlacement(previous, next) ? previous : next));
  });

  if (!text) return children;

  const describedBy = open ? [children.props['aria-describedby'], id].filter(Boolean).join(' ') : children.props['aria-describedby'];

  return (
    <>
      <span
        ref={anchorRef}
        className="tooltip-anchor"
        onPointerEnter={begin}
        onPointerLeave={end}
        onFocus={begin}
        onBlur={end}
      >
        {cloneElement(children, { 'aria-describedby': describedBy })}
      </span>
      {open && (
        <FloatingSurface ref={surfaceRef} id={id} testId="tooltip-popup" kind="tooltip-surface" position={position}>
          {text}
        </FloatingSurface>
      )}
    </>
  );
}
