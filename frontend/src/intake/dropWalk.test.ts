import { describe, expect, test, vi } from 'vitest';
import { walkDroppedEntry, type DropEntry } from './dropWalk';
import { newWalkState } from './tallies';

type Tree = { [name: string]: Tree | string | Error };

/** Fake file-system entries of a drop; an Error value fails that file or folder listing. */
function entry(name: string, value: Tree | string | Error, parent = ''): DropEntry {
  const fullPath = `${parent}/${name}`;
  if (typeof value === 'string' || (value instanceof Error && name.includes('.'))) {
    return {
      name,
      fullPath,
      isFile: true,
      isDirectory: false,
      file(success, failure) {
        if (value instanceof Error) failure?.(value);
        else success(new File([value], name));
      },
    };
  }
  return {
    name,
    fullPath,
    isFile: false,
    isDirectory: true,
    createReader() {
      // Listed in batches of two, then an empty batch.
      const children = value instanceof Error ? [] : Object.entries(value).map(([n, v]) => entry(n, v, fullPath));
      let at = 0;
      return {
        readEntries(success, failure) {
          if (value instanceof Error) return failure?.(value);
          const batch = children.slice(at, at + 2);
          at += 2;
          setTimeout(() => success(batch), 0);
        },
      };
    },
  };
}

function nested(levels: number, leaf: Tree): Tree {
  let tree: Tree = leaf;
  for (let i = levels; i >= 1; i -= 1) tree = { [`p${i - 1}.jpg`]: 'x', [`L${i}`]: tree };
  return tree;
}

describe('walkDroppedEntry', () => {
  test('photos in listing order, depth first, with their subfolders', async () => {
    const state = newWalkState();
    const photos = await walkDroppedEntry(
      entry('Shop', { 'a.jpg': 'x', red: { 'b.png': 'x', 'notes.pdf': 'x', big: { 'c.webp': 'x' } }, 'd.TIF': 'x', 'e.gif': 'x' }),
      0,
      undefined,
      state,
    );
    expect(photos.map((p) => [p.name, p.sourceRelativePath])).toEqual([
      ['a.jpg', ''],
      ['b.png', 'red'],
      ['c.webp', 'red/big'],
      ['d.TIF', ''],
    ]);
    expect(state).toEqual({ skippedNames: ['notes.pdf', 'e.gif'], readFailures: 0, readFailureNames: [] });
  });

  test('a folder 12 levels deep: photos down to 10 levels, the 11th level named and not read', async () => {
    const state = newWalkState();
    const photos = await walkDroppedEntry(entry('Top', nested(11, { 'deep.jpg': 'x' })), 0, undefined, state);
    expect(photos.map((p) => p.name)).toEqual(['p0.jpg', 'p1.jpg', 'p2.jpg', 'p3.jpg', 'p4.jpg', 'p5.jpg', 'p6.jpg', 'p7.jpg', 'p8.jpg', 'p9.jpg']);
    expect(photos[9].sourceRelativePath).toBe('L1/L2/L3/L4/L5/L6/L7/L8/L9');
    expect(state.skippedNames).toEqual(['p10.jpg', 'L11']);
    expect(state.readFailures).toBe(0);
  });

  test('failures: an unreadable file, and a folder that cannot be listed gives nothing of its own', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const state = newWalkState();
    const photos = await walkDroppedEntry(
      entry('Shop', { 'a.jpg': 'x', 'gone.jpg': new Error('NotFoundError'), locked: new Error('Permission\ndenied'), 'z.png': 'x' }),
      0,
      undefined,
      state,
    );
    expect(photos.map((p) => p.name)).toEqual(['a.jpg', 'z.png']);
    expect(state).toEqual({ skippedNames: ['gone.jpg', 'locked'], readFailures: 2, readFailureNames: ['gone.jpg', 'locked'] });
    expect(warn).toHaveBeenCalledWith('Failed to read dropped entry /Shop/locked: Permission denied');
    warn.mockRestore();
  });

  test('a dropped file on its own, and nothing at all', async () => {
    const state = newWalkState();
    expect((await walkDroppedEntry(entry('a.jpg', 'x'), 0, undefined, state)).map((p) => [p.name, p.sourceRelativePath])).toEqual([['a.jpg', '']]);
    expect(await walkDroppedEntry(null, 0, undefined, state)).toEqual([]);
    expect(state.skippedNames).toEqual([]);
  });
});
