// The toasts of a failed compression run, each naming the next step on its
// buttons, and how a failed run's error picks one of them.

import { captureDiagnosticException, captureDiagnosticMessage } from '../settings/diagnostics';
import { formatErrorDetail, setLastProblem } from '../settings/errorDetail';
import { showToast } from '../ui/toast';
import { errorText } from './compressBatch';

export const CORRUPT_PHOTO_TOAST = 'toast-corrupt-photo';
export const BATCH_FAILED_TOAST = 'toast-compression-batch-failed';
export const UNPROCESSABLE_FILE_TOAST = 'toast-unprocessable-file';
const CORRUPT_PHOTO_MS = 10600;

export type CompressionErrorKind = 'corrupt' | 'failed';

export interface CorruptCounts {
  failedCount?: number;
  totalCount?: number;
}

type Handler = () => void;

/** Which toast a failed run's error gets. */
export type RunFailureClass = 'corrupt' | 'unprocessable' | 'failed';

export function classifyRunFailure(error: unknown): RunFailureClass {
  const text = errorText(error).toLowerCase();
  if (['invalid', 'corrupt', 'empty', 'decode'].some((w) => text.includes(w))) return 'corrupt';
  if (['no image', 'no images', 'not processed'].some((w) => text.includes(w))) return 'unprocessable';
  return 'failed';
}

/** The core's text for a staged photo that vanished while it was processed. */
export function isMissingSourceFailure(detail: string | null): boolean {
  const text = (detail ?? '').toLowerCase();
  return text.includes('file not found:') && text.includes('moved or deleted during processing');
}

export interface ToastTexts {
  title: string;
  description: string;
}

export function corruptPhotoTexts(failedCount: number): ToastTexts {
  if (failedCount === 1) {
    return {
      title: "This photo couldn't be opened",
      description: 'Retake the photo or choose another copy. If that is not possible, select How to fix for the next steps.',
    };
  }
  return {
    title: `${failedCount} photos couldn't be opened`,
    description:
      'Retake those photos or choose other copies. If that is not possible, select How to fix for the next steps.',
  };
}

export function runFailureTexts(missingSource: boolean): ToastTexts {
  return missingSource
    ? {
        title: "Couldn't verify that photo's location",
        description: "The photo may have moved, or its original path couldn't be confirmed.",
      }
    : { title: "Some photos couldn't be processed", description: 'Your original photos are safe. Try again, or start fresh.' };
}

/**
 * The damaged-photo toast ("corrupt") or the run-failure toast (any other
 * kind), with the handlers of its buttons; each handler is optional.
 */
export function showCompressionErrorToast(
  kind: CompressionErrorKind | string,
  primary?: Handler,
  startFresh?: Handler,
  error?: unknown,
  counts: CorruptCounts = {},
  howToFix?: Handler,
): void {
  if (kind === 'corrupt') {
    const failedCount = counts.failedCount ?? 1;
    const texts = corruptPhotoTexts(failedCount);
    setLastProblem(`${texts.title} — ${texts.description}`);
    void captureDiagnosticMessage('decode failure — unreadable image', 'warning', {
      surface: 'compression_toast_corrupt_photo',
      pipelineStage: 'precheck_createImageBitmap',
    });
    const secondary = howToFix
      ? { label: 'How to fix', onClick: howToFix }
      : startFresh
        ? { label: 'Start fresh', onClick: startFresh }
        : undefined;
    showToast({
      kind: 'error',
      id: CORRUPT_PHOTO_TOAST,
      ...texts,
      duration: CORRUPT_PHOTO_MS,
      action: primary
        ? { label: failedCount === 1 ? 'Choose another photo' : 'Choose other photos', onClick: primary }
        : undefined,
      cancel: secondary,
    });
    return;
  }

  const detail = formatErrorDetail(error);
  const missingSource = isMissingSourceFailure(detail);
  if (missingSource) {
    void captureDiagnosticException(error, { surface: 'compression_toast_missing_source_file', detail });
  } else if (detail) {
    void captureDiagnosticException(error, { surface: 'compression_toast_batch_failed', detail }, 'error');
    console.warn('Compression batch failed:', detail);
  }
  showToast({
    kind: 'error',
    id: BATCH_FAILED_TOAST,
    ...runFailureTexts(missingSource),
    duration: null,
    action: primary ? { label: 'Try again', onClick: primary } : undefined,
    cancel: startFresh ? { label: 'Start fresh', onClick: startFresh } : undefined,
  });
}

/** The toast for a file the core could not open as a photo at all. */
export function showUnprocessableFileToast(chooseAnother?: Handler, howToFix?: Handler): void {
  void captureDiagnosticMessage('unprocessable file — could not open photo', 'warning', {
    surface: 'compression_toast_unprocessable_file',
  });
  showToast({
    kind: 'error',
    id: UNPROCESSABLE_FILE_TOAST,
    title: "This file couldn't be processed",
    description:
      'Pravolin could not open this photo. Its file type may be unsupported, or the photo file may be damaged.',
    duration: null,
    action: chooseAnother ? { label: 'Choose another photo', onClick: chooseAnother } : undefined,
    cancel: howToFix ? { label: 'How to fix', onClick: howToFix } : undefined,
  });
}
