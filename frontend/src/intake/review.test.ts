import { describe, expect, test } from 'vitest';
import type { PreflightItem, PreflightIssue } from '../platform/records';
import { classifyPreflightIssue, groupPreflightReview } from './review';

describe('classifyPreflightIssue', () => {
  // The core's own sentences first, then the table's other tests.
  test.each<[string, PreflightIssue['severity'], string]>([
    ['This image is too small to create 2000 x 2000 without enlarging it.', 'cannot_process', 'crop-size'],
    ['This photo is below the recommended minimum of 1000 x 1000. It will not be enlarged.', 'warning', 'recommended-size'],
    ["This marketplace doesn't accept WEBP files. Choose one of: jpeg, png.", 'cannot_process', 'output-format'],
    ['This file is not a supported photo format.', 'cannot_process', 'unsupported-format'],
    ['This item is not a photo file.', 'cannot_process', 'not-photo'],
    ['This photo is too large to open safely.', 'cannot_process', 'too-large'],
    ['This photo has transparent areas that will become solid when saved as JPEG.', 'warning', 'transparency'],
    ["JPEG doesn't support transparent backgrounds, so white padding was used instead.", 'warning', 'transparency'],
    ["The size 0 x 2000 isn't valid. Use whole numbers of pixels greater than zero.", 'cannot_process', 'invalid-size'],
    ['The size is invalid.', 'warning', 'invalid-size'],
    ['This photo could not be opened.', 'cannot_process', 'unreadable'],
    ['This photo could not be read.', 'cannot_process', 'unreadable'],
    ['This photo has no readable size and cannot be processed.', 'cannot_process', 'unreadable'],
    ['Linked files and folders are not opened for safety.', 'cannot_process', 'unreadable'],
    ['GIF images aren’t supported for import yet. Please convert this image to JPEG, PNG, or WebP and try again.', 'cannot_process', 'unreadable'],
    ['Cropping will remove the edges.', 'warning', 'crop'],
    ['Something else.', 'warning', 'format'],
  ])('%s', (message, severity, id) => expect(classifyPreflightIssue({ severity, message }).id).toBe(id));

  test('labels and tones', () => {
    expect(classifyPreflightIssue({ severity: 'cannot_process', message: 'x' })).toEqual({
      id: 'unreadable',
      label: "Can't read photo: choose another copy",
      tone: 'error',
    });
    expect(classifyPreflightIssue({ severity: 'warning', message: 'transparent' }).label).toBe('Transparency will become a solid background');
  });
});

const item = (path: string, ...messages: [PreflightIssue['severity'], string][]): PreflightItem => ({
  path,
  fileName: path.slice(path.lastIndexOf('/') + 1),
  issues: messages.map(([severity, message]) => ({ severity, message })),
});

const TRANSPARENT = 'This photo has transparent areas that will become solid when saved as JPEG.';
const SMALL = 'This photo is below the recommended minimum of 1000 x 1000. It will not be enlarged.';

describe('groupPreflightReview', () => {
  test('no issue and no refused file', () => {
    expect(groupPreflightReview({ items: [], photoCount: 4, skippedNames: [], wrongCount: 0, corruptCount: 0 })).toEqual({
      total: 4,
      ready: 4,
      groups: [],
    });
  });

  test('one photo named once per group, counted once against ready', () => {
    const review = groupPreflightReview({
      items: [item('/p/a.png', ['warning', TRANSPARENT], ['warning', TRANSPARENT], ['warning', SMALL]), item('/p/b.png', ['warning', SMALL])],
      photoCount: 3,
      skippedNames: [],
      wrongCount: 0,
      corruptCount: 0,
    });
    expect(review.groups.map((g) => [g.id, g.tone, g.names])).toEqual([
      ['transparency', 'warning', ['a.png']],
      ['recommended-size', 'warning', ['a.png', 'b.png']],
    ]);
    expect([review.total, review.ready]).toEqual([3, 1]);
  });

  test('three photos, one with issues, and two refused files', () => {
    const review = groupPreflightReview({
      items: [item('/p/a.png', ['warning', SMALL])],
      photoCount: 3,
      skippedNames: ['x.gif', 'y.jpg'],
      wrongCount: 1,
      corruptCount: 1,
      wrongNames: ['x.gif'],
      corruptNames: ['y.jpg'],
    });
    expect([review.total, review.ready]).toEqual([5, 2]);
    expect(review.groups.map((g) => [g.id, g.names])).toEqual([
      ['recommended-size', ['a.png']],
      ['unsupported-format', ['x.gif']],
      ['unreadable', ['y.jpg']],
    ]);
  });

  test('missing names are numbered on; refused names are listed even when a photo has the same name', () => {
    const review = groupPreflightReview({
      items: [item('/p/a.jpg', ['cannot_process', 'This photo could not be opened.'])],
      photoCount: 1,
      skippedNames: ['one.pdf'],
      wrongCount: 3,
      corruptCount: 2,
      wrongNames: ['one.pdf'],
      corruptNames: ['a.jpg'],
    });
    expect(review.groups.map((g) => [g.id, g.names])).toEqual([
      ['unreadable', ['a.jpg', 'a.jpg', 'Unreadable file 2']],
      ['unsupported-format', ['one.pdf', 'Unsupported file 2', 'Unsupported file 3']],
    ]);
    expect([review.total, review.ready]).toEqual([4, 0]);
  });

  test('without names of each kind the skipped names are split by position', () => {
    const review = groupPreflightReview({ items: [], photoCount: 1, skippedNames: ['bad.jpg', 'doc.pdf', 'x.gif'], wrongCount: 2, corruptCount: 1 });
    expect(review.groups.map((g) => [g.id, g.names])).toEqual([
      ['unsupported-format', ['doc.pdf', 'x.gif']],
      ['unreadable', ['bad.jpg']],
    ]);
  });
});
