// The one way the interface shows a handled failure or a short notice: a
// toast of the window's toaster. A newer toast with the same id replaces the
// older one; a duration of null keeps the toast until it is dismissed.

import type { ReactNode } from 'react';
import { toast } from 'sonner';

export type ToastKind = 'success' | 'info' | 'warning' | 'error';

export interface ToastButton {
  label: string;
  onClick: () => void;
}

export interface ToastOptions {
  kind: ToastKind;
  title: string;
  id?: string;
  /** Plain text, or a line holding a link. */
  description?: ReactNode;
  /** Milliseconds, or null for "until dismissed". Omitted: the toaster's default. */
  duration?: number | null;
  action?: ToastButton;
  cancel?: ToastButton;
  testId?: string;
}

/** Shows a toast; answers its id. */
export function showToast(options: ToastOptions): string | number {
  return toast[options.kind](options.title, {
    id: options.id,
    description: options.description,
    duration: options.duration === null ? Infinity : options.duration,
    action: options.action,
    cancel: options.cancel,
    testId: options.testId,
  });
}

/** Dismisses one toast by id, or every toast. */
export function dismissToast(id?: string | number): void {
  toast.dismiss(id);
}
