import { describe, expect, test } from 'vitest';
import {
  commitOutcome,
  compressedFileName,
  initialNameOf,
  shownExtensionOf,
  validateWindowsFileName,
  type CommitMode,
  type CommitOutcome,
  type FileNameCheck,
} from './fileName';

describe('the compressed file name', () => {
  test.each<[string, string, string, string]>([
    ['/out/IMG_1_compressed.webp', 'IMG_1.webp', 'IMG_1', 'webp'],
    ['/out/IMG_1_compressed (2).webp', 'IMG_1.webp', 'IMG_1', 'webp'],
    ['C:\\out\\IMG_1_COMPRESSED.jpg', 'IMG_1.jpg', 'IMG_1', 'jpg'],
    ['/out/a_compressed_b_compressed.png', 'a_compressed_b.png', 'a_compressed_b', 'png'],
    ['/out/shoe_compressed-final.jpg', 'shoe_compressed-final.jpg', 'shoe_compressed-final', 'jpg'],
    ['/out/my.photo_compressed.tar.webp', 'my.photo.tar.webp', 'my.photo.tar', 'webp'],
    ['/out/noext', 'noext', 'noext', 'noext'],
    ['/out/trailing.', 'trailing.', 'trailing', 'jpg'],
    ['plain_compressed.webp', 'plain.webp', 'plain', 'webp'],
  ])('%s', (path, name, stem, ext) => {
    expect(compressedFileName(path)).toBe(name);
    expect(initialNameOf(path)).toBe(stem);
    expect(shownExtensionOf(path)).toBe(ext);
  });

  test('a kept rename wins; an empty one does not count', () => {
    expect(initialNameOf('/out/a_compressed.webp', 'blue-shoe')).toBe('blue-shoe');
    expect(initialNameOf('/out/a_compressed.webp', '')).toBe('a');
    expect(initialNameOf('/out/a_compressed.webp', null)).toBe('a');
  });
});

describe('validateWindowsFileName', () => {
  test.each<[string, FileNameCheck]>([
    ['summer', { ok: true }],
    ['', { ok: false, reason: 'empty' }],
    ['   ', { ok: false, reason: 'empty' }],
    ['con', { ok: false, reason: 'reserved', value: 'con' }],
    ['con.final', { ok: false, reason: 'reserved', value: 'con' }],
    [' Lpt3 .x', { ok: false, reason: 'reserved', value: ' Lpt3 ' }],
    ['COM¹', { ok: false, reason: 'reserved', value: 'COM¹' }],
    ['com0', { ok: true }],
    ['lpt0', { ok: true }],
    ['a.con', { ok: true }],
    ['console', { ok: true }],
    ['a>b?c<', { ok: false, reason: 'forbidden', chars: ['?', '<', '>'] }],
    ['x|y/z\\w', { ok: false, reason: 'forbidden', chars: ['\\', '/', '|'] }],
    ['say "hi": *now*', { ok: false, reason: 'forbidden', chars: [':', '*', '"'] }],
    ['ends with blank ', { ok: false, reason: 'invalid' }],
    ['ends with dot.', { ok: false, reason: 'invalid' }],
    ['tab\there', { ok: false, reason: 'invalid' }],
    ['x'.repeat(255), { ok: true }],
    ['x'.repeat(256), { ok: false, reason: 'invalid' }],
    ['café 📷', { ok: true }],
  ])('%j', (text, expected) => {
    expect(validateWindowsFileName(text)).toEqual(expected);
  });
});

describe('committing an edit', () => {
  test.each<[string, CommitMode, CommitOutcome]>([
    ['summer', 'enter', { kind: 'accept', stem: 'summer' }],
    ['summer.JPG', 'blur', { kind: 'accept', stem: 'summer' }],
    ['summer.jpeg', 'enter', { kind: 'accept', stem: 'summer' }],
    ['summer.tif', 'enter', { kind: 'accept', stem: 'summer' }],
    ['summer.png.webp', 'enter', { kind: 'accept', stem: 'summer.png' }],
    ['summer.gif', 'enter', { kind: 'accept', stem: 'summer.gif' }],
    ['', 'enter', { kind: 'emptyError' }],
    ['  ', 'blur', { kind: 'revert' }],
    ['.jpg', 'enter', { kind: 'emptyError' }],
    ['.webp', 'blur', { kind: 'revert' }],
    ['con.final', 'enter', { kind: 'revert', message: "That name isn't allowed — please choose a different one." }],
    [
      'a>b?c<',
      'blur',
      { kind: 'revert', message: "Those characters can't be used in photo names: ? < >. Please choose a different name." },
    ],
    ...(['photo .jpg', 'photo..webp', '..png'] as const).map((typed): [string, CommitMode, CommitOutcome] => [
      typed,
      'enter',
      {
        kind: 'revert',
        message: "That name isn't valid on Windows — remove any trailing dot or space, or use a shorter name.",
      },
    ]),
    [
      'shoe ',
      'enter',
      {
        kind: 'revert',
        message: "That name isn't valid on Windows — remove any trailing dot or space, or use a shorter name.",
      },
    ],
  ])('%j with %s', (typed, mode, expected) => {
    expect(commitOutcome(typed, mode)).toEqual(expected);
  });
});
