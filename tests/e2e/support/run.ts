// Helpers for the run's browser tests: adding photos on disk through the
// fixture page's operations, and the core's answers and events for them.

import type { Page } from '@playwright/test';
import type { CompressionResult } from '../../../frontend/src/platform/records';
import { testResult } from '../../../frontend/src/platform/testRecords';
import type { FakeNative } from './fake-native';

export type Result = CompressionResult;

/** The core's answer for one photo of a call with run number `runId`. */
export function resultFor(name: string, runId: number, fields: Partial<Result> = {}): Result {
  return testResult(name, { runId, ...fields });
}

/** The photo's name in one `handle_images` call. */
export function photoOf(args: Record<string, unknown>): string {
  return (args.images as { filename: string }[])[0].filename;
}

/**
 * Answers every `handle_images` call with a result numbered like the core's
 * runs, after sending the call's progress and "image_done" events.
 */
export function answerRuns(fake: FakeNative, fields: (name: string) => Partial<Result> = () => ({})): void {
  let runId = 100;
  fake.on('handle_images', async (args) => {
    runId += 1;
    const result = resultFor(photoOf(args), runId, fields(photoOf(args)));
    await fake.emit('compression_progress', { current: 0, started: 0, total: 1 });
    await fake.emit('compression_progress', { current: 0, started: 1, total: 1 });
    await fake.emit('compression_progress', { current: 1, started: 1, total: 1 });
    await fake.emit('image_done', result);
    return [result];
  });
}

/**
 * Adds photos on disk through the view's addPhotos, as intake does: inspected
 * one by one, or only listed by a folder scan (then the run inspects them).
 */
export async function addPhotosOnDisk(page: Page, paths: string[], options: { listedByScan?: boolean } = {}): Promise<void> {
  // Photos are refused until the preset list has loaded.
  await page.waitForFunction(
    () => (window as unknown as { prvFixture?: { store: { current: { activePreset: unknown } } } }).prvFixture?.store.current.activePreset,
  );
  await page.evaluate(
    ([list, listed]) => {
      const photos = (list as string[]).map((path) => {
        const file = new File([], path.slice(path.lastIndexOf('/') + 1));
        Object.defineProperty(file, 'path', { value: path });
        Object.defineProperty(file, 'inspectionReady', { value: !listed });
        return file;
      });
      const w = window as unknown as { prvFixture: { ops: { addPhotos(...args: unknown[]): Promise<void> } } };
      void w.prvFixture.ops.addPhotos(photos, 0, 0, [], [], true);
    },
    [paths, options.listedByScan ?? false] as const,
  );
}
