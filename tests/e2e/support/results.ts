// Finished batches for the results view's tests: compression results as the
// core answers them, and a way to put the fixture page's main view into
// "done" with them (the record's sets and maps are built in the page).

import type { Page } from '@playwright/test';
import type { CompressionResult } from '../../../frontend/src/platform/records';
import type { FixtureWindow } from './fixture-page';

export type ResultRecord = CompressionResult;

/** A photo named `stem` that went from 2,000,000 to 500,000 bytes at 1600 × 1200, unless `fields` say otherwise. */
export function result(stem: string, fields: Partial<ResultRecord> = {}): ResultRecord {
  return {
    originalPath: `/home/ann/Pictures/${stem}.jpg`,
    compressedPath: `/home/ann/.local/share/com.pravolin.app/images/output/${stem}_compressed.webp`,
    originalSize: 2_000_000,
    compressedSize: 500_000,
    reductionPercent: 75,
    compressedWidth: 1600,
    compressedHeight: 1200,
    alreadyOptimised: false,
    runId: 1,
    error: null,
    originalSha256: `sha-${stem}`,
    geometryChanged: false,
    formatChanged: false,
    preservedOriginal: false,
    largerThanSource: false,
    deliveredSource: 'encoded',
    sourceRelativePath: '',
    ...fields,
  };
}

export function failedResult(stem: string): ResultRecord {
  return result(stem, { compressedPath: '', compressedSize: 0, reductionPercent: 0, error: 'This photo could not be opened.' });
}

/** What the four outcomes of a mixed batch look like. */
export const MIXED_BATCH = [
  result('red-shoe'),
  result('white-mug', { compressedSize: 2_000_000, reductionPercent: 0, deliveredSource: 'unchanged' }),
  result('poster', { compressedSize: 2_400_000, reductionPercent: 0, formatChanged: true, largerThanSource: true }),
  failedResult('broken'),
];

export interface DoneFields {
  results: ResultRecord[];
  savedPaths?: string[];
  savedFolders?: [string, string][];
  renameMap?: [string, string][];
  [field: string]: unknown;
}

/** Puts the fixture page's view into "done" with the results listed. */
export async function showDone(page: Page, fields: DoneFields): Promise<void> {
  await page.evaluate((f) => {
    const { savedPaths = [], savedFolders = [], renameMap = [], ...rest } = f;
    (window as unknown as FixtureWindow).prvFixture.store.set({
      showAllResults: true,
      ...rest,
      savedPaths: new Set(savedPaths),
      savedFolders: new Map(savedFolders),
      renameMap: new Map(renameMap),
      appState: 'done',
    } as unknown as Record<string, unknown>);
  }, fields);
}

/** Replaces one of the view's operations with a recorder; calls land in window.opCalls[name]. */
export async function recordOp(page: Page, name: string, answer?: unknown): Promise<void> {
  await page.evaluate(
    ([n, a]) => {
      const w = window as unknown as FixtureWindow & { opCalls?: Record<string, unknown[][]> };
      w.opCalls ??= {};
      const calls = (w.opCalls[n as string] = [] as unknown[][]);
      w.prvFixture.ops[n as string] = (...args: unknown[]) => {
        calls.push(JSON.parse(JSON.stringify(args)));
        return a === undefined ? undefined : Promise.resolve(a);
      };
    },
    [name, answer] as const,
  );
}

export function opCalls(page: Page, name: string): Promise<unknown[][]> {
  return page.evaluate(
    (n) => (window as unknown as { opCalls?: Record<string, unknown[][]> }).opCalls?.[n] ?? [],
    name,
  );
}

/** The rename map as [path, stem] pairs. */
export function renameEntries(page: Page): Promise<[string, string][]> {
  return page.evaluate(() => [
    ...((window as unknown as FixtureWindow).prvFixture.store.current.renameMap as Map<string, string>).entries(),
  ]);
}
