// A round question-mark button whose explanation opens on hover and stays
// open when clicked.

import { CircleHelp } from 'lucide-react';
import { useCallback, useEffect, useId, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { FloatingSurface } from './FloatingSurface';
import { placeFloating, type Placement, type Side } from './placeFloating';
import './floating.css';

const POPOVER_MAX_WIDTH = 250;

interface HelpPopoverProps {
  text: string;
  ariaLabel: string;
  iconSize?: number;
  placement?: Side;
  /** Off with the control it explains (its group disabled). */
  disabled?: boolean;
}

export function HelpPopover({ text, ariaLabel, iconSize = 14, placement = 'top', disabled = false }: HelpPopoverProps) {
  const id = `help-popover-${useId().replace(/[^A-Za-z0-9_-]/g, '')}`;
  const buttonRef = useRef<HTMLButtonElement | null>(null);
  const surfaceRef = useRef<HTMLDivElement | null>(null);
  const showTimer = useRef<number | undefined>(undefined);
  const hideTimer = useRef<number | undefined>(undefined);
  const [pinned, setPinned] = useState(false);
  const [hovered, setHovered] = useState(false);
  const [position, setPosition] = useState<Placement | null>(null);
  const open = pinned || hovered;
  const pinnedRef = useRef(pinned);
  pinnedRef.current = pinned;

  const cancelTimers = useCallback(() => {
    window.clearTimeout(showTimer.current);
    window.clearTimeout(hideTimer.current);
  }, []);

  const enter = useCallback(() => {
    cancelTimers();
    showTimer.current = window.setTimeout(() => setHovered(true), 300);
  }, [cancelTimers]);

  const leave = useCallback(() => {
    cancelTimers();
    if (!pinnedRef.current) hideTimer.current = window.setTimeout(() => setHovered(false), 150);
  }, [cancelTimers]);

  const blur = useCallback(() => {
    cancelTimers();
    if (!pinnedRef.current) setHovered(false);
  }, [cancelTimers]);

  // A click that unpins closes it too, even with the pointer still on the button.
  const toggle = useCallback(() => {
    cancelTimers();
    const next = !pinnedRef.current;
    setPinned(next);
    setHovered(next);
  }, [cancelTimers]);

  const dismiss = useCallback(() => {
    setPinned(false);
    setHovered(false);
    buttonRef.current?.focus();
  }, []);

  const onClick = (event: MouseEvent<HTMLButtonElement>) => {
    event.stopPropagation();
    toggle();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      event.stopPropagation();
      toggle();
    } else if (event.key === 'Escape' && open) {
      event.preventDefault();
      event.stopPropagation();
      dismiss();
    }
  };

  useEffect(() => {
    if (!disabled) return;
    cancelTimers();
    setPinned(false);
    setHovered(false);
  }, [disabled, cancelTimers]);

  // Escape anywhere in the document closes it.
  useEffect(() => {
    if (!open) return undefined;
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') dismiss();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [open, dismiss]);

  // While pinned, a press outside closes it. Installed one task later, so the
  // click that pinned it does not count.
  useEffect(() => {
    if (!pinned) return undefined;
    const onPress = (event: globalThis.MouseEvent) => {
      const target = event.target as Node;
      if (buttonRef.current?.contains(target) || surfaceRef.current?.contains(target)) return;
      setPinned(false);
      setHovered(false);
    };
    const timer = window.setTimeout(() => document.addEventListener('mousedown', onPress, true), 0);
    return () => {
      window.clearTimeout(timer);
      document.removeEventListener('mousedown', onPress, true);
    };
  }, [pinned]);

  // Placed on the next frame after opening, and again on resize and scroll.
  useEffect(() => {
    if (!open) {
      setPosition(null);
      return undefined;
    }
    const place = () => {
      const button = buttonRef.current;
      const surface = surfaceRef.current;
      if (!button || !surface) return;
      const a = button.getBoundingClientRect();
      const s = surface.getBoundingClientRect();
      setPosition(
        placeFloating(
          placement,
          { top: a.top, left: a.left, width: a.width, height: a.height },
          Math.min(s.width, POPOVER_MAX_WIDTH),
          s.height,
        ),
      );
    };
    const frame = requestAnimationFrame(place);
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [open, placement]);

  useEffect(() => cancelTimers, [cancelTimers]);

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="help-popover-button"
        aria-label={ariaLabel}
        disabled={disabled}
        aria-expanded={open}
        aria-describedby={open ? id : undefined}
        onPointerEnter={enter}
        onPointerLeave={leave}
        onFocus={enter}
        onBlur={blur}
        onClick={onClick}
        onKeyDown={onKeyDown}
      >
        <CircleHelp size={iconSize} strokeWidth={1.8} aria-hidden="true" />
      </button>
      {open && (
        <FloatingSurface
          ref={surfaceRef}
          id={id}
          testId="help-icon-popover"
          kind="help-popover-surface"
          position={position}
          pinned={pinned}
          onPointerEnter={enter}
          onPointerLeave={leave}
        >
          {text}
        </FloatingSurface>
      )}
    </>
  );
}
