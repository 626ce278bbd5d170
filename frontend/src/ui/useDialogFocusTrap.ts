// Focus handling shared by every modal dialog: focus moves into the dialog
// when it opens, Tab and Shift+Tab cycle inside it, and focus returns to
// whatever held it before once the dialog closes.

import { useCallback, useEffect, useRef, type KeyboardEvent } from 'react';

export const focusableSelector = [
  'button:not([disabled])',
  'a[href]',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(', ');

function initialFocus(root: HTMLElement): HTMLElement {
  if (root.dataset.autofocus === 'true') return root;
  return (
    root.querySelector<HTMLElement>('[data-autofocus="true"]') ??
    root.querySelector<HTMLElement>(focusableSelector) ??
    root
  );
}

function displayed(element: HTMLElement): boolean {
  return element.getClientRects().length > 0;
}

export function useDialogFocusTrap<T extends HTMLElement = HTMLElement>(open: boolean) {
  const dialogRef = useRef<T | null>(null);

  useEffect(() => {
    if (!open) return undefined;
    const active = document.activeElement;
    const opener = active instanceof HTMLElement ? active : null;
    // One frame later the dialog's elements exist, and on the way out the
    // opener is visible again.
    const frame = requestAnimationFrame(() => {
      const root = dialogRef.current;
      if (root) initialFocus(root).focus();
    });
    return () => {
      cancelAnimationFrame(frame);
      requestAnimationFrame(() => {
        if (opener && opener.isConnected) opener.focus();
      });
    };
  }, [open]);

  const onDialogKeyDown = useCallback((event: KeyboardEvent<HTMLElement>) => {
    if (event.key !== 'Tab') return;
    const root = dialogRef.current;
    if (!root) return;
    const items = [...root.querySelectorAll<HTMLElement>(focusableSelector)].filter(displayed);
    if (items.length === 0) {
      event.preventDefault();
      root.focus();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const current = document.activeElement;
    // Focus on the dialog itself (or anywhere not in the list): the next
    // Tab must still land inside, never on the page behind.
    if (!items.includes(current as HTMLElement)) {
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    } else if (event.shiftKey && current === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && current === last) {
      event.preventDefault();
      first.focus();
    }
  }, []);

  return { dialogRef, onDialogKeyDown };
}
