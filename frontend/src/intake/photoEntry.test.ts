import { describe, expect, test } from 'vitest';
import {
  diskPhoto,
  droppedPhoto,
  isAcceptedPhotoFile,
  matchesZoneAccept,
  mimeTypeForFormat,
  nativePathOf,
  nativeSourcePathFor,
  sourceSubfolderOf,
  type PhotoEntry,
} from './photoEntry';

test.each([
  ['jpeg', 'image/jpeg'],
  ['png', 'image/png'],
  ['webp', 'image/webp'],
  ['avif', 'image/avif'],
  ['bmp', 'image/bmp'],
  ['tiff', 'image/tiff'],
  ['gif', 'application/octet-stream'],
  ['toString', 'application/octet-stream'],
  [null, 'application/octet-stream'],
])('mimeTypeForFormat(%s)', (format, expected) => expect(mimeTypeForFormat(format)).toBe(expected));

describe('which files a drop takes', () => {
  test.each<[string, string, boolean, boolean]>([
    // name, type, window drop, zone
    ['a.jpg', '', true, true],
    ['a.JPEG', '', true, true],
    ['a.jfif', '', true, true],
    ['scan.TIF', '', true, true],
    ['noext', 'image/png', true, true],
    ['jpg', '', true, false],
    ['a.gif', 'image/gif', false, false],
    ['a.heic', 'image/heic', false, false],
    ['notes.pdf', 'application/pdf', false, false],
    ['a.jpg.txt', 'text/plain', false, false],
    ['a.avif', 'image/avif', false, false],
  ])('%s (%s)', (name, type, window, zone) => {
    expect(isAcceptedPhotoFile({ name, type })).toBe(window);
    expect(matchesZoneAccept({ name, type })).toBe(zone);
  });
});

describe('photo entries', () => {
  test('a photo on disk is an empty file carrying its path', () => {
    const photo = diskPhoto('a.jpg', 'image/jpeg', '/home/ann/a.jpg', false, 'red');
    expect([photo.name, photo.size, photo.type, photo.path, photo.inspectionReady, photo.sourceRelativePath]).toEqual([
      'a.jpg', 0, 'image/jpeg', '/home/ann/a.jpg', false, 'red',
    ]);
    expect(() => Object.assign(photo, { path: '/elsewhere' })).toThrow();
    expect(nativePathOf(photo)).toBe('/home/ann/a.jpg');
  });

  test.each<[string, Record<string, unknown>, string]>([
    ['absolute path', { path: '/home/ann/a.jpg' }, '/home/ann/a.jpg'],
    ['relative path', { path: 'a.jpg' }, ''],
    ['a drive path of another system', { path: 'C:\\a.jpg' }, ''],
    ['no path', {}, ''],
    ['not a text', { path: 42 }, ''],
  ])('nativePathOf: %s', (_name, extra, expected) => {
    expect(nativePathOf(Object.assign(new File([], 'a.jpg'), extra) as PhotoEntry)).toBe(expected);
  });
});

describe('sourceSubfolderOf', () => {
  const onDisk = (path: string, sub = '') => diskPhoto(path.slice(path.lastIndexOf('/') + 1), 'image/jpeg', path, true, sub);
  const chosen = (relative: string) => Object.defineProperty(new File(['x'], 'a.jpg'), 'webkitRelativePath', { value: relative }) as PhotoEntry;

  test('recorded subfolder first', () => {
    expect(sourceSubfolderOf(droppedPhoto(new File(['x'], 'a.jpg'), 'red/big'), [])).toBe('red/big');
  });
  test.each([
    ['Shop/red/a.jpg', 'red'],
    ['Shop/red/big/a.jpg', 'red/big'],
    ['Shop/a.jpg', ''],
    ['a.jpg', ''],
  ])('relative path %s', (relative, expected) => expect(sourceSubfolderOf(chosen(relative), [])).toBe(expected));

  test('photos handed over from several folders keep their folders below the shared one', () => {
    const batch = [onDisk('/Shop/Mugs/red/a.jpg'), onDisk('/Shop/Mugs/blue/b.jpg')];
    expect(batch.map((p) => sourceSubfolderOf(p, batch))).toEqual(['red', 'blue']);
    const siblings = [onDisk('/Shop/b/x.jpg'), onDisk('/Shop/bc/y.jpg')];
    expect(siblings.map((p) => sourceSubfolderOf(p, siblings))).toEqual(['b', 'bc']);
  });
  test('photos from one folder, and a single photo, get none', () => {
    const batch = [onDisk('/Shop/a.jpg'), onDisk('/Shop/b.jpg')];
    expect(batch.map((p) => sourceSubfolderOf(p, batch))).toEqual(['', '']);
    const one = [onDisk('/Shop/Mugs/a.jpg')];
    expect(sourceSubfolderOf(one[0], one)).toBe('');
  });
});

test.each<[string, string[], string | null]>([
  ['one photo of that name', ['/a/Mug.jpg', '/a/cup.jpg'], '/a/Mug.jpg'],
  ['two photos of that name', ['/a/mug.jpg', '/b/mug.jpg'], null],
  ['the same photo twice', ['/a/mug.jpg', '/a/mug.jpg'], '/a/mug.jpg'],
  ['none', ['/a/cup.jpg'], null],
])('nativeSourcePathFor: %s', (_name, paths, expected) => {
  const batch = paths.map((p) => diskPhoto(p.slice(p.lastIndexOf('/') + 1), 'image/jpeg', p, true, ''));
  expect(nativeSourcePathFor({ originalPath: '/work/out/mug.jpg' }, batch)).toBe(expected);
});
