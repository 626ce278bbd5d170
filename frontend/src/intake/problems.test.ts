import { describe, expect, test } from 'vitest';
import { ADVICE_TOOLS } from '../ui/adviceTools';
import { HELP_TOPIC_KEYS, helpTopicContent } from '../ui/helpTopics';
import { classifyProblem, collectProblems, keepPresentIds } from './problems';

describe('classifyProblem', () => {
  // name, error, heic, unsupported, unreadable, result -> reason
  test.each<[string, string, boolean, boolean, boolean, boolean, string]>([
    ['a.jpg', 'This image is too small to create 2000 x 2000 without enlarging it.', false, false, false, true, 'This photo is too small for the requested Custom Crop.'],
    ['a.heic', '', false, false, false, false, 'HEIC/HEIF is not supported here.'],
    ['IMG.HEIC', '', false, false, true, false, 'HEIC/HEIF is not supported here.'],
    ['x.jpg', '', true, false, false, false, 'HEIC/HEIF is not supported here.'],
    ['a.avif', '', false, false, false, false, 'AVIF is not supported here.'],
    ['a.jpg', 'AVIF images are not supported', false, false, false, true, 'AVIF is not supported here.'],
    ['scan.tif', 'Multi-page TIFFs aren’t supported.', false, false, false, true, 'This TIFF has multiple pages; only single-page TIFFs are supported.'],
    ['notes.pdf', '', false, true, false, false, 'This is a document, not a photo.'],
    ['clip.mov', '', false, false, false, false, 'This is a video, not a photo.'],
    ['setup.exe', '', false, false, false, false, 'This is not a photo file.'],
    ['shot.CR2', '', false, false, false, false, 'This image format is not supported.'],
    ['anim.gif', '', false, false, true, false, 'This image format is not supported.'],
    ['odd.xyz', '', false, true, false, false, 'This image format is not supported.'],
    ['a.jpg', 'WRONG_FILE_TYPE: this is a PNG', false, false, false, true, 'This image format is not supported.'],
    ['a.jpg', 'wrong_file_type: this is a PNG', false, false, false, true, 'This photo appears damaged or could not be read.'],
    ['odd.xyz', '', false, false, false, false, 'This file type is not supported or was not recognized as a photo.'],
    ['.jpg', '', false, false, false, false, 'This file type is not supported or was not recognized as a photo.'],
    ['bad.jpg', '', false, false, true, false, 'This photo appears damaged or could not be read.'],
    ['a.jpg', 'Encoding failed', false, false, false, true, 'This photo appears damaged or could not be read.'],
  ])('%s / %s', (name, error, heic, unsupported, unreadable, result, reason) => {
    expect(classifyProblem(name, error, heic, unsupported, unreadable, result).reason).toBe(reason);
  });

  test('texts and help topics of a rule', () => {
    expect(classifyProblem('clip.mov', '', false, false, false, false)).toEqual({
      reason: 'This is a video, not a photo.',
      nextStep: 'If you need a still image from it, export a frame as JPEG or PNG in your video app, then add that photo.',
      helpKey: 'NON_PHOTO_FILE',
    });
    expect(classifyProblem('bad.jpg', '', false, false, true, false).helpKey).toBe('CORRUPT_PHOTO');
    expect(classifyProblem('a.jpg', 'without enlarging', false, false, false, true).helpKey).toBe('CUSTOM_CROP');
  });
});

describe('the programs the advice names', () => {
  // An entry of the attention dialog, and the help topic it leads to: both send the seller to the same programs.
  test.each<[string, Parameters<typeof classifyProblem>, keyof typeof ADVICE_TOOLS, string]>([
    ['a damaged photo', ['bad.jpg', '', false, false, true, false], 'reopen', 'Open it in your image viewer or GIMP and use Save as'],
    ['a HEIC photo', ['a.heic', '', true, false, false, false], 'convert', 'Open it in GIMP or your usual image editor, export'],
  ])('%s', (_case, args, tool, nextStep) => {
    const entry = classifyProblem(...args);
    expect(entry.nextStep.startsWith(nextStep)).toBe(true);
    expect(entry.nextStep).toContain(ADVICE_TOOLS[tool]);
    expect(helpTopicContent(entry.helpKey, 'saved')?.oneliner).toContain(ADVICE_TOOLS[tool]);
  });

  test('no advice names another desktop’s programs', () => {
    const entries = [
      classifyProblem('bad.jpg', '', false, false, true, false),
      classifyProblem('a.heic', '', true, false, false, false),
      classifyProblem('shot.cr2', '', false, false, false, false),
      classifyProblem('odd.xyz', '', false, false, false, false),
    ].map((e) => e.nextStep);
    const topics = HELP_TOPIC_KEYS.map((key) => helpTopicContent(key, 'saved')?.oneliner ?? '');
    for (const text of [...entries, ...topics]) expect(text).not.toMatch(/\bPhotos,? |Paint|Preview|Explorer|Finder/);
  });
});

const failed = (originalPath: string, compressedPath: string, error = 'Encoding failed') => ({ originalPath, compressedPath, error });

describe('collectProblems', () => {
  test('failed results first, then the refused names; each file once', () => {
    const entries = collectProblems(
      [failed('/p/a.jpg', '/w/a.webp'), failed('/p/a.jpg', '/w/a.webp'), failed('/p/a.jpg', '/w/a-2.webp'), failed('/p/B.jpg', '')],
      ['IMG_1.HEIC', ' '],
      ['notes.pdf', 'b.jpg', 'bad.jpg', 'late.txt'],
      ['notes.pdf', 'NOTES.PDF'],
      ['bad.jpg'],
    );
    expect(entries.map((e) => [e.id, e.filename])).toEqual([
      ['result:/p/a.jpg:/w/a.webp:0', 'a.jpg'],
      ['result:/p/a.jpg:/w/a-2.webp:2', 'a.jpg'],
      ['result:/p/B.jpg::3', 'B.jpg'],
      ['tracked:img_1.heic', 'IMG_1.HEIC'],
      ['tracked:notes.pdf', 'notes.pdf'],
      ['tracked:bad.jpg', 'bad.jpg'],
      ['tracked:late.txt', 'late.txt'],
    ]);
    expect(entries.map((e) => e.reason)).toEqual([
      'This photo appears damaged or could not be read.',
      'This photo appears damaged or could not be read.',
      'This photo appears damaged or could not be read.',
      'HEIC/HEIF is not supported here.',
      'This is a document, not a photo.',
      'This photo appears damaged or could not be read.',
      'This is a document, not a photo.',
    ]);
  });

  test('result paths are compared exactly', () => {
    const entries = collectProblems([failed('/p/a.jpg', '/w/a.webp'), failed('/p/A.jpg', '/w/a.webp')], [], [], [], []);
    expect(entries).toHaveLength(2);
  });

  test('a failed result carries its kind from the name lists', () => {
    const [entry] = collectProblems([failed('/p/x.jpg', '/w/x.webp', '')], [], [], ['x.jpg'], []);
    expect(entry.reason).toBe('This image format is not supported.');
  });
});

test('keepPresentIds keeps only the marks of entries still listed', () => {
  const kept = keepPresentIds(new Set(['a', 'b', 'c']), [{ id: 'b' }, { id: 'd' }]);
  expect([...kept]).toEqual(['b']);
  expect([...keepPresentIds(new Set(), [{ id: 'x' }])]).toEqual([]);
});
