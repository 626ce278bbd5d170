import { describe, expect, it } from 'vitest';
import { buildFavicon, encodeIco, ICON_SIZES, renderCube } from './favicon';

describe('favicon', () => {
  const ico = buildFavicon();
  const view = new DataView(ico.buffer, ico.byteOffset, ico.byteLength);

  it('is an icon file of seven images', () => {
    expect(view.getUint16(0, true)).toBe(0);
    expect(view.getUint16(2, true)).toBe(1);
    expect(view.getUint16(4, true)).toBe(7);
  });

  ICON_SIZES.forEach((size, n) => {
    it(`holds a 32-bit bitmap of ${size} px`, () => {
      const e = 6 + n * 16;
      expect(ico[e]).toBe(size === 256 ? 0 : size);
      expect(view.getUint16(e + 6, true)).toBe(32);
      const length = view.getUint32(e + 8, true);
      const offset = view.getUint32(e + 12, true);
      expect(offset + length).toBeLessThanOrEqual(ico.length);
      // A bitmap header (40), not the PNG signature.
      expect(view.getUint32(offset, true)).toBe(40);
      expect(view.getInt32(offset + 4, true)).toBe(size);
      expect(view.getInt32(offset + 8, true)).toBe(size * 2);
      expect(length).toBe(40 + size * size * 4 + Math.ceil(size / 32) * 4 * size);
    });
  });

  it('draws the green core in the middle and leaves the corners clear', () => {
    const size = 64;
    const rgba = renderCube(size);
    const at = (x: number, y: number) => rgba.subarray((y * size + x) * 4, (y * size + x) * 4 + 4);
    const core = at(32, 22); // logo units (50, 35): the core's top face
    expect(core[1]).toBeGreaterThan(core[0] + 60);
    expect(core[3]).toBe(255);
    expect(at(0, 0)[3]).toBe(0);
    expect(at(63, 63)[3]).toBe(0);
  });

  it('stores rows bottom up in blue, green, red, alpha order', () => {
    const rgba = new Uint8Array(16 * 16 * 4);
    rgba.set([10, 20, 30, 40], 0); // top-left pixel
    const ico1 = encodeIco([{ size: 16, rgba }]);
    const pixels = 6 + 16 + 40;
    const lastRow = pixels + 15 * 16 * 4;
    expect([...ico1.subarray(lastRow, lastRow + 4)]).toEqual([30, 20, 10, 40]);
  });
});
