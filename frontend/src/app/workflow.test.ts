import { describe, expect, test } from 'vitest';
import type { CompressionResult, Preset } from '../platform/records';
import { testResult } from '../platform/testRecords';
import { DISCARDED_DESTINATION, initialMainViewRecord, type MainViewRecord } from './record';
import {
  markResultSavedPatch,
  mergeImageDone,
  progressEventPatch,
  reconcileSavedStatePatch,
  restoreSnapshotPatch,
  saveFailurePatch,
  shouldSkipRetry,
  takeSnapshot,
} from './workflow';

function result(name: string, fields: Partial<CompressionResult> = {}): CompressionResult {
  return testResult(`${name}.jpg`, { originalPath: `/work/in/${name}.jpg`, compressedPath: out(name), ...fields });
}

const out = (name: string) => `/work/out/${name}_compressed.webp`;
const record = (fields: Partial<MainViewRecord> = {}): MainViewRecord => ({ ...initialMainViewRecord(), ...fields });
const PRESET = { id: 'etsy', label: 'For Etsy' } as Preset;

describe('snapshots', () => {
  test('no results, no snapshot', () => {
    expect(takeSnapshot(record())).toBeNull();
  });

  test('a restored snapshot gives back the batch as it was, whatever changed meanwhile', () => {
    const before = record({
      appState: 'done',
      results: [result('a'), result('b', { error: 'broken' })],
      savedPaths: new Set([out('a')]),
      savedFolders: new Map([[out('a'), '/shop']]),
      savedDestinationShown: null,
      savedDestinationRemembered: '/shop',
      individualSaveDestination: '/single',
      resultsPreset: PRESET,
      showAllResults: true,
      batchWrongFileCount: 2,
      batchCorruptCount: 1,
      batchHeicCount: 1,
      heicFileNames: ['x.heic'],
      skippedFileNames: ['notes.pdf'],
      wrongFileNames: ['notes.pdf'],
      corruptFileNames: ['bad.jpg'],
      duplicateResults: [{ name: 'a.jpg', compressedPath: out('a') }],
      batchProblemsDismissed: true,
      hasSaveFailed: true,
    });
    const snapshot = takeSnapshot(before)!;
    // Later changes to the record's own values must not reach the snapshot.
    (before.savedPaths as Set<string>).add('later');
    const after = { ...record({ appState: 'compressing', workingResults: [result('c')] }), ...restoreSnapshotPatch(snapshot) };
    for (const key of [
      'results',
      'savedFolders',
      'individualSaveDestination',
      'showAllResults',
      'batchWrongFileCount',
      'batchCorruptCount',
      'batchHeicCount',
      'heicFileNames',
      'skippedFileNames',
      'wrongFileNames',
      'corruptFileNames',
      'duplicateResults',
      'batchProblemsDismissed',
      'hasSaveFailed',
    ] as const) {
      expect(after[key], key).toEqual(before[key]);
    }
    expect(after.savedPaths).toEqual(new Set([out('a')]));
    expect(after.savedDestinationShown).toBe('/shop');
    expect(after.savedDestinationRemembered).toBe('/shop');
    expect(after.activePreset).toBe(PRESET);
    expect(after.activePresetId).toBe('etsy');
    expect(after.workingResults).toEqual([]);
    expect(after.appState).toBe('done');
  });
});

describe('markResultSaved', () => {
  test.each<[string, Partial<MainViewRecord>, string, string, string | null]>([
    ['the last unsaved success, same folder', { savedPaths: new Set([out('a')]), savedFolders: new Map([[out('a'), '/f']]) }, out('b'), '/f', '/f'],
    ['the last unsaved success, other folder', { savedPaths: new Set([out('a')]), savedFolders: new Map([[out('a'), '/f']]) }, out('b'), '/g', null],
    ['one of two still unsaved', {}, out('a'), '/f', null],
  ])('%s', (_name, fields, path, folder, expected) => {
    const r = record({ results: [result('a'), result('b'), result('c', { error: 'failed' })], ...fields });
    const patch = markResultSavedPatch(r, path, folder);
    expect(patch.savedPaths?.has(path)).toBe(true);
    expect(patch.savedFolders?.get(path)).toBe(folder);
    expect(patch.savedDestinationShown).toBe(expected);
    expect(patch.savedDestinationRemembered).toBe(expected);
  });
});

describe('reconcileSavedState', () => {
  const saved = { savedPaths: new Set([out('a')]), savedFolders: new Map([[out('a'), '/f']]) };
  test.each<[string, Partial<MainViewRecord>, CompressionResult[], string | null, string | null, string[]]>([
    ['everything saved to one folder', { ...saved }, [result('a')], '/f', '/f', [out('a')]],
    ['an append to a saved batch keeps the folder for the next save', { ...saved, savedDestinationRemembered: '/f' }, [result('a'), result('b')], null, '/f', [out('a')]],
    ['without a remembered folder the first saved folder is taken', { ...saved }, [result('a'), result('b')], null, '/f', [out('a')]],
    ['"Discard" is never a folder', { ...saved, savedDestinationRemembered: DISCARDED_DESTINATION }, [result('a'), result('b')], null, '/f', [out('a')]],
    ['saved entries of results no longer there are dropped', { ...saved }, [result('b')], null, null, []],
    ['no success at all', { ...saved, savedDestinationRemembered: '/f' }, [result('a', { error: 'x' })], null, '/f', []],
  ])('%s', (_name, fields, results, shown, remembered, paths) => {
    const patch = reconcileSavedStatePatch(record(fields), results);
    expect(patch.savedDestinationShown).toBe(shown);
    expect(patch.savedDestinationRemembered).toBe(remembered);
    expect([...patch.savedPaths!]).toEqual(paths);
    expect([...patch.savedFolders!.keys()]).toEqual(paths);
  });
});

describe('repeated save failures', () => {
  test.each<[string, string[], string, boolean]>([
    ['two failures are not enough', ['/f', '/f'], '/f', false],
    ['the third in a row in one folder', ['/f', '/f', '/f'], '/f', true],
    ['another folder in between starts again', ['/f', '/f', '/g', '/f'], '/f', false],
    ['folders compare as exact text', ['/F', '/F', '/F'], '/f', false],
  ])('%s', (_name, failures, folder, skip) => {
    let r = record();
    for (const f of failures) r = { ...r, ...saveFailurePatch(r, f) };
    expect(shouldSkipRetry(r, folder)).toBe(skip);
  });
});

describe('mergeImageDone', () => {
  const a1 = result('a', { runId: 1 });
  test.each<[string, CompressionResult[], CompressionResult, CompressionResult[]]>([
    ['a new photo is appended', [a1], result('b', { runId: 2 }), [a1, result('b', { runId: 2 })]],
    ['the same photo again replaces its entry', [a1], result('a', { runId: 1, reductionPercent: 70 }), [result('a', { runId: 1, reductionPercent: 70 })]],
    ['a success is never replaced by a failure', [a1], result('a', { runId: 1, error: 'late failure' }), [a1]],
    [
      'a photo of another call with the same working name is another photo',
      [a1],
      result('a', { runId: 2, compressedPath: '/work/out/a_compressed (1).webp' }),
      [a1, result('a', { runId: 2, compressedPath: '/work/out/a_compressed (1).webp' })],
    ],
  ])('%s', (_name, working, incoming, expected) => {
    expect(mergeImageDone(working, incoming)).toEqual(expected);
  });
});

describe('compression_progress', () => {
  test.each<[string, Partial<MainViewRecord>, { current: number; started?: number; total: number }, number, boolean]>([
    ['a photo ends: one more of the run', { batchTotal: 4, batchCompleted: 1 }, { current: 1, started: 1, total: 1 }, 50, true],
    ['a photo starts: the bar stays', { batchTotal: 4, batchCompleted: 1 }, { current: 0, started: 1, total: 1 }, 25, false],
    ['never beyond the total', { batchTotal: 2, batchCompleted: 2 }, { current: 1, started: 1, total: 1 }, 100, true],
    ['no run total: the event total counts', { batchTotal: 0, batchCompleted: 0 }, { current: 3, total: 3 }, 100 / 3, true],
    ['nothing to count', { batchTotal: 0, batchCompleted: 0 }, { current: 0, total: 0 }, 0, true],
  ])('%s', (_name, fields, event, percent, finished) => {
    const out = progressEventPatch(record({ cyclingStatusMessage: 'x', ...fields }), event);
    expect(out.percent).toBeCloseTo(percent);
    expect(out.finished).toBe(finished);
    expect(out.patch.cyclingStatusMessage).toBe(finished ? '' : undefined);
  });
});

describe('compression_progress counts the run', () => {
  test.each<[string, Partial<MainViewRecord>, { current: number; started?: number; total: number }, number, { completed: number; started: number; total: number }]>([
    ['from the photo being compressed', { batchTotal: 4 }, { current: 1, started: 1, total: 1 }, 2, { completed: 3, started: 3, total: 4 }],
    ['never beyond the run total', { batchTotal: 2 }, { current: 1, started: 1, total: 1 }, 2, { completed: 2, started: 2, total: 2 }],
    ['no run total: the event counts as it is', { batchTotal: 0 }, { current: 2, started: 3, total: 5 }, 3, { completed: 2, started: 3, total: 5 }],
  ])('%s', (_name, fields, event, photoIndex, expected) => {
    expect(progressEventPatch(record(fields), event, photoIndex).patch.compressionProgress).toEqual(expected);
  });
});
