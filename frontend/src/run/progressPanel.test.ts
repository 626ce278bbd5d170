import { describe, expect, test } from 'vitest';
import {
  counterText,
  entryStatus,
  formatSavingsPercent,
  lookupEntry,
  progressKey,
  savingsLabel,
  statusMessages,
  type ProgressEntry,
} from './progressPanel';

describe('progressKey', () => {
  test.each<[string, string]>([
    ['IMG 01 (1).jpg', 'IMG_01__1_.jpg'],
    ['été.png', '_t_.png'],
    [`${'a'.repeat(130)}.jpeg`, `${'a'.repeat(115)}.jpeg`],
    ['b'.repeat(130), 'b'.repeat(120)],
  ])('%j', (name, expected) => {
    expect(progressKey(name)).toBe(expected);
    expect(progressKey(name).length).toBeLessThanOrEqual(120);
  });
});

describe('savings', () => {
  test.each<[number, string]>([
    [72.96, '73'],
    [72.34, '72.3'],
    [0, '0'],
    [9.95, '10'],
  ])('%d shows %s', (percent, expected) => {
    expect(formatSavingsPercent(percent)).toBe(expected);
  });

  const entry = (fields: Partial<ProgressEntry>): ProgressEntry => ({ id: 0, filename: 'a.jpg', reductionPercent: null, status: 'done', ...fields });
  test.each<[string, Partial<ProgressEntry>, string | null]>([
    ['waiting', { status: 'waiting' }, null],
    ['active', { status: 'active', reductionPercent: 10 }, 'Compressing...'],
    ['done without a percent', {}, 'Savings unavailable'],
    ['delivered unchanged, even at 0', { reductionPercent: 0, preservedOriginal: true }, 'Original unchanged'],
    ['already optimised', { reductionPercent: 0, alreadyOptimised: true }, 'Already optimised'],
    ['already optimised but resized', { reductionPercent: 0, alreadyOptimised: true, geometryChanged: true }, 'Resized'],
    ['resized and smaller', { reductionPercent: 40.04, geometryChanged: true }, '40% smaller'],
    ['converted, no smaller', { reductionPercent: 0, formatChanged: true }, 'Resized'],
    ['nothing saved', { reductionPercent: 0 }, 'Done'],
    ['smaller', { reductionPercent: 72.96 }, '73% smaller'],
    ['failed, never "Done"', { reductionPercent: 0, failed: true }, 'Failed'],
  ])('%s', (_name, fields, expected) => {
    expect(savingsLabel(entry(fields))?.text ?? null).toBe(expected);
  });

  test('an entry finds its savings by index, else name, else the name\u2019s key', () => {
    const byKey = new Map([['my_photo.jpg', 5]]);
    expect(lookupEntry(byKey, { id: 3, filename: 'my photo.jpg' })).toBe(5);
    const byIndex = new Map([['__index_3', 7], ['my photo.jpg', 5]]);
    expect(lookupEntry(byIndex, { id: 3, filename: 'my photo.jpg' })).toBe(7);
  });
});

describe('status, counter and entries', () => {
  test.each<[boolean, string | null, string[]]>([
    [true, null, ['Checking which files can be compressed...']],
    [false, null, ['Processing your photos...', "Safe to minimise — I'll keep going", 'Your originals are never touched']],
    [false, 'conservative', ['Running quietly in the background', "Safe to minimise — I'll keep going", 'Your originals are never touched']],
  ])('check phase %j, machine mode %j', (check, mode, expected) => {
    expect(statusMessages(check, mode)).toEqual(expected);
  });

  test.each<[boolean, number, number, number, string]>([
    [false, 0, 0, 0, 'Preparing your photos...'],
    [true, 3, 3, 8, '3 of 8 files checked'],
    [false, 2, 2, 5, '2 of 5 photos done'],
  ])('check %j, %d/%d of %d', (check, completed, batchCompleted, total, expected) => {
    expect(counterText(check, completed, batchCompleted, total)).toBe(expected);
  });

  test.each<[number, number, number, string]>([
    [0, 2, 3, 'done'],
    [2, 2, 3, 'active'],
    [3, 2, 3, 'waiting'],
  ])('entry %d with %d done and %d started is %s', (id, completed, started, expected) => {
    expect(entryStatus(id, completed, started)).toBe(expected);
  });
});
