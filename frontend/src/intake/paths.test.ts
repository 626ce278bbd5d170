import { describe, expect, test } from 'vitest';
import { baseNameOf, commonFolderOf, fileExtensionOf, isNativePath, nameKey, relativeSubfolder } from './paths';

describe('baseNameOf', () => {
  test.each([
    ['/home/ann/Pictures/a.jpg', 'a.jpg'],
    ['a.jpg', 'a.jpg'],
    ['C:\\Shop\\mug.png', 'mug.png'],
    ['/home/ann/folder/', '/home/ann/folder/'],
    ['', ''],
  ])('%s', (path, expected) => expect(baseNameOf(path)).toBe(expected));
});

describe('nameKey and fileExtensionOf', () => {
  test.each([
    ['  Mug.JPG ', 'mug.jpg', 'jpg'],
    ['shot.CR2', 'shot.cr2', 'cr2'],
    ['.jpg', '.jpg', ''],
    ['photo.', 'photo.', ''],
    ['archive.tar.gz', 'archive.tar.gz', 'gz'],
    ['/home/ann/notes.pdf', '/home/ann/notes.pdf', 'pdf'],
    ['README', 'readme', ''],
  ])('%s', (name, key, ext) => {
    expect(nameKey(name)).toBe(key);
    expect(fileExtensionOf(name)).toBe(ext);
  });
});

test.each<[unknown, boolean]>([
  ['/home/ann/a.jpg', true],
  ['//server/share/a.jpg', true],
  ['relative/a.jpg', false],
  ['C:\\Shop\\a.jpg', false],
  ['', false],
  [undefined, false],
  ['/bad\0path', false],
])('isNativePath(%j)', (path, expected) => expect(isNativePath(path)).toBe(expected));

describe('relativeSubfolder', () => {
  test.each([
    ['below the folder', '/home/ann/Shop/red/a.jpg', '/home/ann/Shop', 'red'],
    ['two levels, joined with /', '/home/ann/Shop/red/big/a.jpg', '/home/ann/Shop/', 'red/big'],
    ['directly in the folder', '/home/ann/Shop/a.jpg', '/home/ann/Shop', ''],
    ['outside the folder keeps nothing', '/home/bob/red/a.jpg', '/home/ann/Shop', ''],
    ['a sibling that shares a prefix is outside', '/home/ann/Shopping/a.jpg', '/home/ann/Shop', ''],
    ['letter case is part of the path', '/home/ann/shop/red/a.jpg', '/home/ann/Shop', ''],
    ['dropped folder entries', '/Shop/red/./../a.jpg', '/Shop', 'red'],
    ['empty parts are dropped', '/Shop//red///a.jpg', '/Shop', 'red'],
    ['a dropped file is its own root', '/a.jpg', '/a.jpg', ''],
  ])('%s', (_name, path, base, expected) => expect(relativeSubfolder(path, base)).toBe(expected));
});

describe('commonFolderOf', () => {
  test.each<[string, string[], string]>([
    ['none', [], ''],
    ['one path is itself', ['/home/ann/a.jpg/'], '/home/ann/a.jpg'],
    ['one folder', ['/home/ann/Shop/a.jpg', '/home/ann/Shop/b.jpg'], '/home/ann/Shop'],
    ['whole components only', ['/Shop/b/x.jpg', '/Shop/bc/y.jpg'], '/Shop'],
    ['nested', ['/Shop/Mugs/red/a.jpg', '/Shop/Mugs/blue/b.jpg', '/Shop/Mugs/c.jpg'], '/Shop/Mugs'],
    ['only the root in common', ['/a/x.jpg', '/b/y.jpg'], ''],
    ['case differs', ['/Shop/a.jpg', '/shop/b.jpg'], ''],
    ['equal paths', ['/Shop/a.jpg', '/Shop/a.jpg'], '/Shop/a.jpg'],
  ])('%s', (_name, paths, expected) => expect(commonFolderOf(paths)).toBe(expected));
});
