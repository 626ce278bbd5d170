import { describe, expect, test } from 'vitest';
import { initialMainViewRecord } from '../app/record';
import type { FolderScanResult, InspectResult } from '../platform/records';
import {
  dropTallies,
  intakeProblemsPatch,
  mergeNameLists,
  pathIntakeToasts,
  priorExportsSkippedText,
  skippedTitle,
  tallyPathOutcomes,
  unreadableRecord,
  withoutNames,
  type PathOutcome,
} from './tallies';

function record(path: string, status: InspectResult['status'], format: string | null = 'jpeg', extra: Partial<InspectResult> = {}): InspectResult {
  const name = path.slice(path.lastIndexOf('/') + 1);
  return {
    path,
    originalFilename: name,
    status,
    detectedSupportedFormat: status === 'ready' ? format : null,
    canonicalExtension: null,
    correctedWorkingFilename: name,
    extensionMismatch: false,
    width: 10,
    height: 10,
    category: status === 'ready' ? 'ready' : 'x',
    reason: '',
    ...extra,
  };
}

function scan(folder: string, files: InspectResult[], extra: Partial<FolderScanResult> = {}): PathOutcome {
  return {
    kind: 'scan',
    folder,
    scan: { files, truncated: false, entriesVisited: 0, filesVisited: 0, category: 'complete', reason: 'Folder scan complete.', skippedPriorExports: 0, ...extra },
  };
}

const one = (r: InspectResult): PathOutcome => ({ kind: 'record', record: r });

describe('an intake of paths', () => {
  test('usable photos become empty files; refusals are tallied by kind, in order', () => {
    const intake = tallyPathOutcomes([
      one(record('/p/a.jpg', 'ready', 'jpeg', { correctedWorkingFilename: 'a.png' })),
      one(record('/p/anim.gif', 'unsupported')),
      one(record('/p/broken.jpg', 'corrupt')),
      one(record('/p/gone.jpg', 'unreadable')),
      one(record('/p/odd.jpg', 'ready', null)),
    ]);
    const r = intake.result;
    expect(r.files.map((f) => [f.name, f.type, f.path, f.inspectionReady, f.sourceRelativePath, f.size])).toEqual([
      ['a.png', 'image/jpeg', '/p/a.jpg', true, '', 0],
    ]);
    expect(r.skippedFileNames).toEqual(['anim.gif', 'broken.jpg', 'gone.jpg', 'odd.jpg']);
    expect([r.wrongFileCount, r.wrongFileNames]).toEqual([1, ['anim.gif']]);
    expect([r.corruptFileCount, r.corruptFileNames]).toEqual([3, ['broken.jpg', 'gone.jpg', 'odd.jpg']]);
    expect(r.folderImportWarnings).toEqual([]);
    expect(pathIntakeToasts(intake)).toEqual([]);
  });

  test('a scanned folder: subfolders, photos to inspect again, warnings and the last reason', () => {
    const intake = tallyPathOutcomes([
      scan('/Shop', [record('/Shop/red/a.jpg', 'ready'), record('/Shop/b.webp', 'ready', 'webp')], {
        truncated: true,
        category: 'incomplete',
        reason: 'Some folders could not be read; accessible photos are included.',
        skippedPriorExports: 2,
      }),
      scan('/More', [record('/More/c.jpg', 'ready')], { category: 'link_refused', reason: 'Linked folders are not opened for safety.' }),
    ]);
    const r = intake.result;
    expect(r.files.map((f) => [f.name, f.sourceRelativePath, f.inspectionReady])).toEqual([
      ['a.jpg', 'red', false],
      ['b.webp', '', false],
      ['c.jpg', '', false],
    ]);
    expect(r.folderImportWarnings).toEqual(['unreadable', 'truncated']);
    expect(r.skippedPriorExports).toBe(2);
    expect(intake.folderReason).toBe('Linked folders are not opened for safety.');
    expect(pathIntakeToasts(intake)).toEqual(['truncated', 'prior-exports-skipped']);
  });

  test.each<[string, PathOutcome[], string[]]>([
    ['every file refused', [one(record('/a.gif', 'unsupported')), one(record('/b.jpg', 'corrupt'))], ['skipped']],
    [
      'an unreadable folder with nothing usable',
      [scan('/F', [], { category: 'unavailable', reason: 'This folder could not be read.' })],
      ['folder-read'],
    ],
    ['an empty folder', [scan('/F', [])], ['empty-folder']],
    ['a folder of refused files only', [scan('/F', [record('/F/a.gif', 'unsupported')])], ['skipped']],
    ['only copies saved before', [scan('/F', [], { skippedPriorExports: 3 })], ['empty-folder', 'prior-exports-only']],
    ['a truncated folder with photos', [scan('/F', [record('/F/a.jpg', 'ready')], { truncated: true, reason: 'Some items were left out to keep the import responsive.' })], ['truncated']],
  ])('toasts: %s', (_name, outcomes, toasts) => {
    expect(pathIntakeToasts(tallyPathOutcomes(outcomes))).toEqual(toasts);
  });

  test('a path nobody could answer for counts as one unreadable file', () => {
    const r = tallyPathOutcomes([one(unreadableRecord('/home/ann/Shop'))]).result;
    expect([r.corruptFileCount, r.corruptFileNames, r.skippedFileNames]).toEqual([1, ['Shop'], ['Shop']]);
  });

  test('an entry that cannot be built is refused as unreadable', () => {
    const intake = tallyPathOutcomes([one(record('/a.jpg', 'ready')), one(record('/b.jpg', 'ready'))], (name, type, path, ready, sub) => {
      if (name === 'a.jpg') throw new Error('no');
      return Object.assign(new File([], name, { type }), { path, ready, sub });
    });
    expect(intake.result.files.map((f) => f.name)).toEqual(['b.jpg']);
    expect([intake.result.corruptFileCount, intake.result.skippedFileNames, intake.failedEntries]).toEqual([1, ['a.jpg'], ['a.jpg']]);
  });

  test('texts', () => {
    expect([skippedTitle(1), skippedTitle(4)]).toEqual(['One file was skipped', '4 files were skipped']);
    expect(priorExportsSkippedText(1)).toBe('One photo in that folder was saved before, so it was left out. Only the originals were checked.');
    expect(priorExportsSkippedText(3)).toBe('3 photos in that folder were saved before, so they were left out. Only the originals were checked.');
  });
});

describe('a drop', () => {
  test.each([
    ['nothing refused', [], [], [0, 0, [], [], []]],
    ['not photos and read failures, each under its kind', ['a.pdf', 'bad', 'b.gif', 'Nested folder item'], ['bad'], [3, 1, ['a.pdf', 'bad', 'b.gif', 'Nested folder item'], ['a.pdf', 'b.gif', 'Nested folder item'], ['bad']]],
    ['the same name of both kinds', ['x.jpg', 'x.jpg'], ['x.jpg'], [1, 1, ['x.jpg', 'x.jpg'], ['x.jpg'], ['x.jpg']]],
  ] as const)('%s', (_name, skipped, failures, [wrong, corrupt, names, wrongNames, corruptNames]) => {
    const t = dropTallies({ skippedNames: [...skipped], readFailures: failures.length, readFailureNames: [...failures] });
    expect([t.wrongFileCount, t.corruptFileCount, t.skippedFileNames, t.wrongFileNames, t.corruptFileNames]).toEqual([
      wrong, corrupt, names, wrongNames, corruptNames,
    ]);
  });

  test('withoutNames takes each name once', () => {
    expect(withoutNames(['a', 'b', 'a', 'c'], ['a', 'c', 'z'])).toEqual(['b', 'a']);
  });
});

test.each<[string, string[][], string[]]>([
  ['blanks dropped, one per key, last form at the first place', [['  Mug.jpg ', 'cup.png', ''], ['MUG.JPG', ' ']], ['MUG.JPG', 'cup.png']],
  ['order of first appearance', [['b', 'a'], ['c', 'B']], ['B', 'a', 'c']],
  ['nothing', [], []],
])('mergeNameLists: %s', (_name, lists, expected) => expect(mergeNameLists(...lists)).toEqual(expected));

describe('recording the refused files of an intake without photos', () => {
  const base = {
    ...initialMainViewRecord(),
    batchWrongFileCount: 1,
    batchCorruptCount: 1,
    skippedFileNames: ['old.pdf', 'bad.jpg'],
    wrongFileNames: ['old.pdf'],
    corruptFileNames: ['bad.jpg'],
    skippedPriorExports: 2,
    batchProblemsDismissed: true,
  };
  const intake = {
    wrongFileCount: 2,
    corruptFileCount: 1,
    skippedFileNames: ['OLD.pdf', 'new.gif', 'worse.jpg'],
    wrongFileNames: ['OLD.pdf', 'new.gif'],
    corruptFileNames: ['worse.jpg'],
    folderImportWarnings: [],
    skippedPriorExports: 1,
  };
  const doneBatch = { appState: 'done' as const, results: [{} as never] };

  test('a finished batch on screen: merged, counting only names not yet skipped', () => {
    expect(intakeProblemsPatch({ ...base, ...doneBatch }, intake)).toEqual({
      batchProblemsDismissed: false,
      batchWrongFileCount: 2,
      batchCorruptCount: 2,
      skippedFileNames: ['old.pdf', 'bad.jpg', 'OLD.pdf', 'new.gif', 'worse.jpg'],
      wrongFileNames: ['OLD.pdf', 'new.gif'],
      corruptFileNames: ['bad.jpg', 'worse.jpg'],
      skippedPriorExports: 3,
    });
  });

  test('a finished batch and tallies without names: the counts are added', () => {
    const patch = intakeProblemsPatch({ ...base, ...doneBatch }, { ...intake, wrongFileNames: [], corruptFileNames: [] });
    expect([patch.batchWrongFileCount, patch.batchCorruptCount]).toEqual([3, 2]);
  });

  test('otherwise the tallies start from this intake', () => {
    expect(intakeProblemsPatch(base, { ...intake, skippedPriorExports: 0 })).toEqual({
      batchProblemsDismissed: false,
      batchWrongFileCount: 2,
      batchCorruptCount: 1,
      skippedFileNames: ['OLD.pdf', 'new.gif', 'worse.jpg'],
      wrongFileNames: ['OLD.pdf', 'new.gif'],
      corruptFileNames: ['worse.jpg'],
    });
  });
});
