import { describe, expect, test } from 'vitest';
import type { ResultFields } from './outcome';
import {
  formatMegabytes,
  intakeHelpKey,
  mainButton,
  megabyteFigure,
  outcomeBreakdown,
  saveHelpKey,
  showsRefusedFiles,
  sizeTotals,
  stacksLines,
  summarize,
  summaryLineText,
  unsafeFailureOutdated,
  type MainButton,
  type SummaryInput,
} from './summary';

let serial = 0;
function photo(originalSize: number, compressedSize: number, fields: ResultFields = {}): ResultFields {
  serial += 1;
  return {
    compressedPath: `/out/p${serial}_compressed.webp`,
    originalSize,
    compressedSize,
    reductionPercent: originalSize > 0 ? ((originalSize - compressedSize) / originalSize) * 100 : 0,
    compressedWidth: 1200,
    compressedHeight: 1200,
    deliveredSource: 'encoded',
    error: null,
    ...fields,
  };
}
const failedPhoto = () => photo(1000, 0, { error: 'This photo could not be opened.', compressedPath: '' });
const smaller = (n: number) => Array.from({ length: n }, () => photo(2_000_000, 1_000_000));

function input(fields: Partial<SummaryInput>): SummaryInput {
  return {
    results: [],
    activePlatform: 'For Shopify',
    selectedDestinationCount: 1,
    savedDestination: null,
    savedCount: 0,
    hasSaveFailed: false,
    saveFailureKind: null,
    batchCorruptCount: 0,
    batchWrongFileCount: 0,
    batchHeicCount: 0,
    duplicateResults: [],
    folderImportWarnings: [],
    skippedPriorExports: 0,
    isSaving: false,
    attention: 0,
    ...fields,
  };
}

describe('the megabyte figure', () => {
  test.each<[number, string | null]>([
    [0, null],
    [1_500_000, '1.4'],
    [-30_000, '< 0.1'],
    [70_000, '0.1'],
    [52_429, '0.1'],
    [52_428, '< 0.1'],
    [-1, '< 0.1'],
    [104_857_600, '100.0'],
  ])('a difference of %d bytes shows %j', (d, shown) => {
    const { megabytes, tiny } = megabyteFigure(d);
    expect(megabytes === null ? null : formatMegabytes(megabytes, tiny)).toBe(shown);
  });

  test('totals count only ready results with both sizes', () => {
    expect(
      sizeTotals([photo(1000, 400), photo(1000, 0), photo(0, 500), failedPhoto(), photo(300, 600)]),
    ).toEqual({ original: 1300, compressed: 1000, difference: 300 });
  });
});

describe('the summary line', () => {
  test.each<[string, ResultFields[], string]>([
    ['one photo, 2,000,000 to 500,000 bytes', [photo(2_000_000, 500_000)], '1 photo · 75% smaller · 1.4 MB saved'],
    ['one photo that grew has no percent', [photo(500_000, 2_000_000)], '1 photo · 1.4 MB larger'],
    ['a batch that grew by 30,000 bytes', [photo(100_000, 120_000), photo(100_000, 110_000)], '2 photos · < 0.1 MB larger'],
    ['a batch that shrank by 70,000 bytes', [photo(100_000, 60_000), photo(100_000, 70_000)], '2 photos · 0.1 MB saved'],
    [
      'nothing smaller, one optimised, none resized, one grew',
      [
        photo(1000, 1000, { alreadyOptimised: true }),
        photo(1000, 1000),
        photo(1000, 1500, { largerThanSource: true }),
      ],
      '3 photos · Store-ready',
    ],
    [
      'equal totals: only the counts',
      [photo(1000, 1000, { geometryChanged: true }), photo(1000, 1000, { preservedOriginal: true })],
      '2 photos · 1 resized · 1 original quality kept',
    ],
    ['equal totals, only optimised and smaller', [photo(1000, 1000, { alreadyOptimised: true }), photo(1000, 900), photo(900, 1000)], '3 photos · 1 already optimised'],
    [
      'counts after the figure',
      [
        photo(3_000_000, 1_000_000, { geometryChanged: true }),
        photo(2_000_000, 1_000_000, { alreadyOptimised: true }),
        photo(1_000_000, 900_000, { preservedOriginal: true }),
      ],
      '3 photos · 3.0 MB saved · 1 already optimised · 1 resized · 1 original quality kept',
    ],
    ['zero-byte copies are not measured', [photo(2_000_000, 500_000), photo(1_000_000, 0)], '2 photos · 1.4 MB saved'],
    ['only zero-byte copies', [photo(1_000_000, 0)], '1 photo'],
    ['failed and ready', [photo(2000, 1000), failedPhoto(), failedPhoto()], '1 photo ready / 2 files need attention · Review & fix'],
  ])('%s', (_name, results, text) => {
    const failed = results.filter((r) => r.error).length;
    expect(summaryLineText(summarize(input({ results, attention: failed })))).toBe(text);
  });
});

describe('the lines under it', () => {
  test.each<[string, ResultFields[], { warning: boolean; text: string } | null]>([
    ['all reduced', smaller(3), null],
    [
      '4 reduced, 1 kept unchanged',
      [...smaller(4), photo(1000, 1000, { deliveredSource: 'unchanged' })],
      { warning: false, text: '4 reduced · 1 original unchanged (already efficient)' },
    ],
    [
      'every class',
      [
        ...smaller(2),
        photo(1000, 1000, { deliveredSource: 'unchanged' }),
        photo(1000, 990, { deliveredSource: 'metadataStripped' }),
        photo(1000, 1200, { formatChanged: true }),
        failedPhoto(),
      ],
      {
        warning: true,
        text:
          '2 reduced · 1 original unchanged (already efficient) · 1 metadata removed, image unchanged · ' +
          '1 converted as required but larger than original · 1 failed',
      },
    ],
    ['failures alone give no breakdown', [...smaller(1), failedPhoto()], null],
  ])('breakdown: %s', (_name, results, expected) => {
    expect(outcomeBreakdown(summarize(input({ results })))).toEqual(expected);
  });

  test.each<[string, Partial<SummaryInput>, boolean, boolean]>([
    ['nothing else to say', { results: smaller(2) }, false, false],
    ['refused files, no failure', { results: smaller(2), batchHeicCount: 1, attention: 1 }, true, true],
    ['refused files and a failure', { results: [...smaller(2), failedPhoto()], batchCorruptCount: 1, attention: 2 }, true, false],
    ['a failure alone', { results: [...smaller(2), failedPhoto()], attention: 1 }, true, false],
    ['duplicates', { results: smaller(2), duplicateResults: [{}] }, true, false],
    ['a folder warning', { results: smaller(2), folderImportWarnings: ['truncated'] }, true, false],
    ['prior exports', { results: smaller(2), skippedPriorExports: 3 }, true, false],
  ])('%s: stacked %s, refused block %s', (_name, fields, stacked, refused) => {
    const i = input(fields);
    const s = summarize(i);
    expect(stacksLines(s, i)).toBe(stacked);
    expect(showsRefusedFiles(s)).toBe(refused);
  });
});

describe('help topics', () => {
  test.each<[string, Partial<SummaryInput>, string]>([
    ['nothing refused', {}, 'CORRUPT_PHOTO'],
    ['two HEIC files', { batchHeicCount: 2 }, 'UNSUPPORTED_FORMAT'],
    ['a wrong file', { batchWrongFileCount: 1 }, 'UNSUPPORTED_FORMAT'],
    ['a damaged file', { batchCorruptCount: 1 }, 'CORRUPT_PHOTO'],
    ['both kinds', { batchHeicCount: 1, batchCorruptCount: 1 }, 'SKIPPED_FILES'],
  ])('all failed, %s', (_name, fields, key) => {
    const i = input({ results: [failedPhoto()], ...fields });
    expect(intakeHelpKey(summarize(i), i)).toBe(key);
  });

  test.each<[string | null, string]>([
    ['source-missing', 'COMPRESSED_COPY_MISSING'],
    ['recompress-required', 'COMPRESSED_COPY_MISSING'],
    ['unsafe-source', 'UNSAFE_SOURCE_PHOTO'],
    ['permission', 'PHOTO_DIDNT_SAVE'],
    ['generic', 'PHOTO_DIDNT_SAVE'],
    [null, 'PHOTO_DIDNT_SAVE'],
  ])('a save failed as %s', (kind, key) => {
    expect(saveHelpKey(summarize(input({ results: smaller(2), hasSaveFailed: true, saveFailureKind: kind })))).toBe(key);
  });
});

describe('the main button', () => {
  const five = () => smaller(5);
  type Case = [string, Partial<SummaryInput>, Partial<MainButton>];
  test.each<Case>([
    ['one photo, Shopify', { results: smaller(1) }, { label: 'Save for Shopify', icon: 'download', action: 'save', saveState: 'save' }],
    ['one photo, custom', { results: smaller(1), activePlatform: 'Custom' }, { label: 'Save image', action: 'save' }],
    ['five photos, custom', { results: five(), activePlatform: 'custom' }, { label: 'Save all images' }],
    ['five photos, Etsy', { results: five(), activePlatform: 'For Etsy' }, { label: 'Save all for Etsy', title: 'Click to save all images' }],
    ['no preset', { results: five(), activePlatform: 'your settings' }, { label: 'Save all for your settings' }],
    ['two destinations, nothing saved', { results: five(), selectedDestinationCount: 2 }, { label: 'Prepare for 2 destinations', action: 'save' }],
    [
      'two of five saved apart',
      { results: five(), savedCount: 2 },
      { label: 'Save 3 remaining photos', icon: null, action: 'save', saveState: 'save' },
    ],
    ['four of five saved', { results: five(), savedCount: 4 }, { label: 'Save remaining image', icon: null }],
    ['partly saved beats two destinations', { results: five(), savedCount: 2, selectedDestinationCount: 2 }, { label: 'Save 3 remaining photos' }],
    [
      'saved into one folder',
      { results: five(), savedCount: 5, savedDestination: '/home/ann/Pictures/Pravolin Compressed 1st May 2026' },
      { label: 'Open folder', icon: 'open-folder', action: 'openFolder', saveState: 'open-folder', title: 'Open folder with saved images' },
    ],
    ['saving', { results: five(), isSaving: true }, { label: 'Saving…', icon: 'download', action: 'none', saveState: 'saving' }],
    ['saving the rest', { results: five(), savedCount: 2, isSaving: true }, { label: 'Saving…', icon: null, action: 'none' }],
    [
      'copies missing, nothing saved: the label says recompress',
      { results: five(), hasSaveFailed: true, saveFailureKind: 'source-missing' },
      { label: 'Recompress 5 remaining photos', action: 'recompressRemaining', icon: 'download' },
    ],
    [
      'copies missing, four saved',
      { results: five(), savedCount: 4, hasSaveFailed: true, saveFailureKind: 'recompress-required' },
      { label: 'Recompress remaining image', action: 'recompressRemaining' },
    ],
    [
      'copies missing, two destinations',
      { results: five(), selectedDestinationCount: 3, hasSaveFailed: true, saveFailureKind: 'source-missing' },
      { label: 'Recompress 5 remaining photos', action: 'recompressRemaining' },
    ],
    [
      'unsafe source, nothing saved',
      { results: five(), hasSaveFailed: true, saveFailureKind: 'unsafe-source' },
      { label: 'Choose replacement photos', action: 'choosePhotos' },
    ],
    [
      'unsafe source, one left',
      { results: five(), savedCount: 4, hasSaveFailed: true, saveFailureKind: 'unsafe-source' },
      { label: 'Choose replacement photo', action: 'choosePhotos' },
    ],
    [
      'a folder failure saves again',
      { results: five(), savedCount: 2, hasSaveFailed: true, saveFailureKind: 'permission' },
      { label: 'Save 3 remaining photos', action: 'save' },
    ],
    [
      'a failure kind without the failure',
      { results: five(), hasSaveFailed: false, saveFailureKind: 'unsafe-source' },
      { label: 'Save all for Shopify', action: 'save' },
    ],
    [
      'the open folder wins over a failure',
      { results: five(), savedCount: 5, savedDestination: '/x', hasSaveFailed: true, saveFailureKind: 'source-missing' },
      { label: 'Open folder', action: 'openFolder' },
    ],
  ])('%s', (_name, fields, expected) => {
    const i = input(fields);
    const button = mainButton(summarize(i), i);
    expect(button).toMatchObject(expected);
    // The label always names what the click does.
    const says = { save: /^(Save|Prepare)/, openFolder: /^Open folder$/, recompressRemaining: /^Recompress/, choosePhotos: /^Choose/, none: /^Saving…$/ };
    expect(button.label).toMatch(says[button.action]);
  });

  test('every photo saved into different folders needs no button', () => {
    const s = summarize(input({ results: smaller(5), savedCount: 5 }));
    expect(s.allSaved).toBe(true);
    expect(s.partlySaved).toBe(false);
  });

  test('saved counts above the ready results are capped', () => {
    const s = summarize(input({ results: [...smaller(2), failedPhoto()], savedCount: 7 }));
    expect([s.ready, s.failed, s.saved, s.remaining, s.allSaved]).toEqual([2, 1, 2, 0, true]);
  });
});

describe('replacement photos after an unsafe source', () => {
  const ready = (path: string) => ({ compressedPath: path, error: null });
  test.each<[string, string[], { compressedPath: string; error: string | null }[], boolean]>([
    ['the same batch', ['/o/a', '/o/b'], [ready('/o/a'), ready('/o/b')], false],
    ['a replacement added', ['/o/a', '/o/b'], [ready('/o/a'), ready('/o/b'), ready('/o/c')], true],
    ['a failed replacement does not count', ['/o/a'], [ready('/o/a'), { compressedPath: '/o/c', error: 'bad' }], false],
    ['a restored batch after a cancelled run', ['/o/a', '/o/b'], [ready('/o/b')], false],
  ])('%s', (_name, atFailure, results, outdated) => {
    expect(unsafeFailureOutdated(new Set(atFailure), results)).toBe(outdated);
  });
});
