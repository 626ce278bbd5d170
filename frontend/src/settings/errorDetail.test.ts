import { describe, expect, test } from 'vitest';
import { formatErrorDetail, getLastProblem, maskUserFolders, setLastProblem, truncateMiddle } from './errorDetail';

describe('maskUserFolders', () => {
  test.each<[string, string, string]>([
    ['a Windows user folder', 'C:\\Users\\ann\\Pictures\\a.jpg', 'C:\\Users\\...\\Pictures\\a.jpg'],
    ['"Users" in any case keeps its letters', 'd:\\USERS\\Ann Lee\\x', 'd:\\USERS\\...\\x'],
    ['a name at the end', 'C:\\Users\\ann', 'C:\\Users\\...'],
    ['a Mac user folder at the start', '/Users/ann/Pictures/a.jpg', '/Users/.../Pictures/a.jpg'],
    ['after white space', 'open /home/ann/a.jpg failed', 'open /home/.../a.jpg failed'],
    ['after a double quote', 'path "/home/ann/a.jpg"', 'path "/home/.../a.jpg"'],
    ['not after other characters', 'x/home/ann/a.jpg', 'x/home/ann/a.jpg'],
    ['"Users" with forward slashes is exact case', '/users/ann/a.jpg', '/users/ann/a.jpg'],
    ['two paths', 'C:\\Users\\a\\x and /home/b/y', 'C:\\Users\\...\\x and /home/.../y'],
    ['nothing to mask', 'WebP compression failed', 'WebP compression failed'],
  ])('%s', (_name, input, expected) => {
    expect(maskUserFolders(input)).toBe(expected);
  });
});

describe('truncateMiddle', () => {
  const text = (n: number) => Array.from({ length: n }, (_, i) => String.fromCharCode(97 + (i % 26))).join('');

  test.each<[string, number]>([
    ['empty', 0],
    ['short', 12],
    ['200 characters', 200],
  ])('%s is unchanged', (_name, n) => {
    expect(truncateMiddle(text(n))).toBe(text(n));
  });

  test.each([201, 1000])('%i characters become the first 80, the marker and the last 100', (n) => {
    const input = text(n);
    const out = truncateMiddle(input);
    expect(out).toHaveLength(197);
    expect(out).toBe(input.slice(0, 80) + ' ...truncated... ' + input.slice(n - 100));
  });

  test.each<[string, Parameters<typeof truncateMiddle>, string]>([
    ['a small limit halves the room', ['abcdefghijklmnopqrstuvwxyz', 20, 80, 100, '..'], 'abcdefghi..rstuvwxyz'],
    ['the head and tail are at least 1', ['abcdefgh', 4, 80, 100, '....'], 'a..h'],
  ])('%s', (_name, args, expected) => {
    expect(truncateMiddle(...args)).toBe(expected);
  });
});

describe('formatErrorDetail', () => {
  const cyclic: Record<string, unknown> = { code: 5 };
  cyclic.self = cyclic;
  const bare = Object.create(null) as Record<string, unknown>;
  bare.self = bare;

  test.each<[string, unknown, string | null]>([
    ['null', null, null],
    ['absent', undefined, null],
    ['an Error', new Error('  boom  '), 'boom'],
    ['a text', 'Failed at C:\\Users\\ann\\a.jpg', 'Failed at C:\\Users\\...\\a.jpg'],
    ['a blank text', '  \n ', null],
    ['an object with a message', { message: 'disk full', kind: 'disk-full' }, 'disk full'],
    ['an object with an empty message gives its JSON', { message: '', kind: 'x' }, '{"message":"","kind":"x"}'],
    ['an object without a message gives its JSON', { kind: 'permission' }, '{"kind":"permission"}'],
    ['a cyclic object gives its plain text', cyclic, '[object Object]'],
    ['an object with no text form at all', bare, '[object Object]'],
    ['a number', 42, '42'],
    ['a multi-line message is one line', 'first\r\nsecond\tthird\u0007end', 'first second third end'],
    ['control characters inside a path', 'at /home/ann/a\nb', 'at /home/.../a b'],
  ])('%s', (_name, value, expected) => {
    expect(formatErrorDetail(value)).toBe(expected);
  });

  test('a long detail is cut to 197 characters after masking', () => {
    const detail = formatErrorDetail(`C:\\Users\\ann\\${'x'.repeat(300)}`);
    expect(detail).toHaveLength(197);
    expect(detail?.startsWith('C:\\Users\\...\\xxx')).toBe(true);
    expect(detail).toContain(' ...truncated... ');
  });
});

test('the last problem starts empty and each new one replaces the previous', () => {
  expect(getLastProblem()).toBe('');
  setLastProblem('Not enough space to save. Choose a different folder.');
  setLastProblem('Couldn’t read that photo.');
  expect(getLastProblem()).toBe('Couldn’t read that photo.');
});
