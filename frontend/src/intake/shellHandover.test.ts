import { expect, test } from 'vitest';
import { HANDOVER_ECHO_MS, pathList, ShellHandover } from './shellHandover';

test('an announcement before the pending list: the path is taken once', () => {
  const h = new ShellHandover();
  expect(h.onAnnounced(['/a.jpg'], 0)).toEqual(['/a.jpg']);
  expect(h.onPending(['/a.jpg', '/b.jpg'], 10)).toEqual(['/b.jpg']);
});

test('the pending list first: its late announcement is not taken again', () => {
  const h = new ShellHandover();
  expect(h.onPending(['/a.jpg', '/b.jpg'], 0)).toEqual(['/a.jpg', '/b.jpg']);
  expect(h.onAnnounced(['/b.jpg', '/c.jpg'], 100)).toEqual(['/c.jpg']);
  // A later hand-over of the same photo is a new one.
  expect(h.onAnnounced(['/b.jpg'], 200)).toEqual(['/b.jpg']);
});

test('after the echo window every announcement counts', () => {
  const h = new ShellHandover();
  h.onPending(['/a.jpg'], 0);
  expect(h.onAnnounced(['/a.jpg'], HANDOVER_ECHO_MS + 1)).toEqual(['/a.jpg']);
});

test('the same path handed over twice gives two entries', () => {
  const h = new ShellHandover();
  h.onPending([], 0);
  expect(h.onAnnounced(['/a.jpg', '/a.jpg'], 10)).toEqual(['/a.jpg', '/a.jpg']);
});

test.each<[unknown, string[]]>([
  [null, []],
  ['/a.jpg', []],
  [['/a.jpg', 3, '', '/b.jpg'], ['/a.jpg', '/b.jpg']],
])('pathList(%j)', (value, expected) => expect(pathList(value)).toEqual(expected));
