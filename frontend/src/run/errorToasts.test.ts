import { beforeEach, describe, expect, test, vi } from 'vitest';

const toasts: Record<string, unknown>[] = [];
vi.mock('../ui/toast', () => ({ showToast: (t: Record<string, unknown>) => toasts.push(t) }));
const { classifyRunFailure, isMissingSourceFailure, showCompressionErrorToast, showUnprocessableFileToast } = await import('./errorToasts');
const { getLastProblem } = await import('../settings/errorDetail');

describe('classifying a failed run', () => {
  test.each<[unknown, string]>([
    ['Invalid base64 image format', 'corrupt'],
    [new Error('JPEG decode error'), 'corrupt'],
    ['No image files were saved to input directory', 'unprocessable'],
    ['No images were processed. Check input files exist and format is supported. Method: lossy', 'unprocessable'],
    ['WebP compression failed: out of memory', 'failed'],
    ['File not found: /home/ann/a.jpg. It may have been moved or deleted during processing.', 'failed'],
    ['', 'failed'],
    [{ message: 'Something CORRUPT here' }, 'corrupt'],
  ])('%j is %s', (error, expected) => {
    expect(classifyRunFailure(error)).toBe(expected);
  });

  test.each<[string | null, boolean]>([
    ['File not found: /home/.../a.jpg. It may have been moved or deleted during processing.', true],
    ['File not found: /a.jpg', false],
    [null, false],
  ])('%j is a missing source: %j', (detail, expected) => {
    expect(isMissingSourceFailure(detail)).toBe(expected);
  });
});

describe('the toasts', () => {
  beforeEach(() => {
    toasts.length = 0;
  });
  const noop = () => {};
  const shown = () =>
    toasts.map((t) => ({
      id: t.id,
      title: t.title,
      duration: t.duration,
      action: (t.action as { label: string } | undefined)?.label,
      cancel: (t.cancel as { label: string } | undefined)?.label,
    }));

  test.each<[string, () => void, object, string | null]>([
    [
      'one damaged photo',
      () => showCompressionErrorToast('corrupt', noop, noop, undefined, {}, noop),
      { id: 'toast-corrupt-photo', title: "This photo couldn't be opened", duration: 10600, action: 'Choose another photo', cancel: 'How to fix' },
      "This photo couldn't be opened — Retake the photo or choose another copy. If that is not possible, select How to fix for the next steps.",
    ],
    [
      'four damaged photos, start fresh without help',
      () => showCompressionErrorToast('corrupt', noop, noop, undefined, { failedCount: 4, totalCount: 4 }),
      { id: 'toast-corrupt-photo', title: "4 photos couldn't be opened", duration: 10600, action: 'Choose other photos', cancel: 'Start fresh' },
      "4 photos couldn't be opened — Retake those photos or choose other copies. If that is not possible, select How to fix for the next steps.",
    ],
    [
      'a failed run',
      () => showCompressionErrorToast('failed', noop, noop, 'WebP compression failed: boom'),
      { id: 'toast-compression-batch-failed', title: "Some photos couldn't be processed", duration: null, action: 'Try again', cancel: 'Start fresh' },
      null,
    ],
    [
      'a failed run with an empty text',
      () => showCompressionErrorToast('failed', noop, noop, ''),
      { id: 'toast-compression-batch-failed', title: "Some photos couldn't be processed", duration: null, action: 'Try again', cancel: 'Start fresh' },
      null,
    ],
    [
      'a photo that vanished',
      () => showCompressionErrorToast('failed', noop, noop, 'File not found: /home/ann/a.jpg. It may have been moved or deleted during processing.'),
      { id: 'toast-compression-batch-failed', title: "Couldn't verify that photo's location", duration: null, action: 'Try again', cancel: 'Start fresh' },
      null,
    ],
    [
      'a file that is no photo',
      () => showUnprocessableFileToast(noop, noop),
      { id: 'toast-unprocessable-file', title: "This file couldn't be processed", duration: null, action: 'Choose another photo', cancel: 'How to fix' },
      null,
    ],
  ])('%s', (_name, show, expected, lastProblem) => {
    const before = getLastProblem();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    show();
    warn.mockRestore();
    expect(shown()).toEqual([expected]);
    expect(getLastProblem()).toBe(lastProblem ?? before);
  });
});
