// Draws the cube mark into square RGBA bitmaps and packs them as an icon
// file of uncompressed 32-bit bitmaps, so the page icon is made from the
// same geometry as the logo instead of being a checked-in binary.

type Point = readonly [number, number];
type Rgba = readonly [number, number, number, number];

const LEFT: Point[] = [[50, 85], [15, 65], [15, 35], [50, 55]];
const RIGHT: Point[] = [[50, 85], [85, 65], [85, 35], [50, 55]];
const TOP: Point[] = [[50, 15], [15, 35], [50, 55], [85, 35]];
const CORE_TOP: Point[] = [[50, 25], [35, 35], [50, 45], [65, 35]];
const CORE_LEFT: Point[] = [[50, 45], [35, 35], [35, 45], [50, 55]];
const CORE_RIGHT: Point[] = [[50, 45], [65, 35], [65, 45], [50, 55]];

export const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256] as const;

function hex(value: string): Rgba {
  const n = parseInt(value.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255, 255];
}

function inside(poly: readonly Point[], x: number, y: number): boolean {
  let hit = false;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const [xi, yi] = poly[i];
    const [xj, yj] = poly[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) hit = !hit;
  }
  return hit;
}

// Straight-alpha "source over" of one colour with coverage onto a pixel.
function blend(dst: Float64Array, i: number, c: Rgba, coverage: number): void {
  const sa = (c[3] / 255) * coverage;
  if (sa <= 0) return;
  const da = dst[i + 3];
  const oa = sa + da * (1 - sa);
  for (let k = 0; k < 3; k++) {
    dst[i + k] = (c[k] * sa + dst[i + k] * da * (1 - sa)) / oa;
  }
  dst[i + 3] = oa;
}

function coreColour(x: number, y: number): Rgba {
  // Gradient over the core's bounding box, top-left to bottom-right.
  const t = Math.min(1, Math.max(0, ((x - 35) / 30 + (y - 25) / 20) / 2));
  const a = hex('#10B981');
  const b = hex('#047857');
  return [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, 255];
}

/** Renders the mark at `size` x `size` pixels, RGBA rows top to bottom. */
export function renderCube(size: number): Uint8Array {
  const samples = 4;
  const scale = 100 / size;
  const acc = new Float64Array(size * size * 4);
  const coverage = (poly: readonly Point[], px: number, py: number): number => {
    let n = 0;
    for (let sy = 0; sy < samples; sy++) {
      for (let sx = 0; sx < samples; sx++) {
        if (inside(poly, (px + (sx + 0.5) / samples) * scale, (py + (sy + 0.5) / samples) * scale)) n++;
      }
    }
    return n / (samples * samples);
  };

  // The glow: the core's coverage blurred with a Gaussian of 3 logo units.
  const core = new Float64Array(size * size);
  for (let y = 0; y < size; y++) for (let x = 0; x < size; x++) core[y * size + x] = coverage(CORE_TOP, x, y);
  const sigma = 3 / scale;
  const radius = Math.max(1, Math.ceil(sigma * 3));
  const kernel: number[] = [];
  let sum = 0;
  for (let k = -radius; k <= radius; k++) {
    const w = Math.exp(-(k * k) / (2 * sigma * sigma));
    kernel.push(w);
    sum += w;
  }
  const blurPass = (src: Float64Array, horizontal: boolean): Float64Array => {
    const out = new Float64Array(src.length);
    for (let y = 0; y < size; y++) {
      for (let x = 0; x < size; x++) {
        let v = 0;
        for (let k = -radius; k <= radius; k++) {
          const xx = horizontal ? x + k : x;
          const yy = horizontal ? y : y + k;
          if (xx >= 0 && yy >= 0 && xx < size && yy < size) v += src[yy * size + xx] * kernel[k + radius];
        }
        out[y * size + x] = v / sum;
      }
    }
    return out;
  };
  const glow = blurPass(blurPass(core, true), false);

  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const i = (y * size + x) * 4;
      const cx = (x + 0.5) * scale;
      const cy = (y + 0.5) * scale;
      blend(acc, i, hex('#1E293B'), coverage(LEFT, x, y));
      blend(acc, i, hex('#0F172A'), coverage(RIGHT, x, y));
      blend(acc, i, hex('#334155'), coverage(TOP, x, y));
      blend(acc, i, coreColour(cx, cy), glow[y * size + x]);
      blend(acc, i, coreColour(cx, cy), core[y * size + x]);
      blend(acc, i, hex('#047857'), coverage(CORE_LEFT, x, y));
      blend(acc, i, hex('#064E3B'), coverage(CORE_RIGHT, x, y));
    }
  }
  const out = new Uint8Array(size * size * 4);
  for (let i = 0; i < out.length; i++) {
    out[i] = Math.round((i % 4 === 3 ? acc[i] * 255 : acc[i]));
  }
  return out;
}

/** Packs square RGBA images as an icon file of 32-bit bitmaps (not PNG). */
export function encodeIco(images: { size: number; rgba: Uint8Array }[]): Uint8Array {
  const entrySize = 16;
  const headerSize = 6 + entrySize * images.length;
  const bodies = images.map(({ size, rgba }) => {
    const maskStride = Math.ceil(size / 32) * 4;
    const body = new Uint8Array(40 + size * size * 4 + maskStride * size);
    const view = new DataView(body.buffer);
    view.setUint32(0, 40, true);
    view.setInt32(4, size, true);
    view.setInt32(8, size * 2, true); // colour rows plus the mask rows
    view.setUint16(12, 1, true);
    view.setUint16(14, 32, true);
    view.setUint32(16, 0, true);
    view.setUint32(20, size * size * 4 + maskStride * size, true);
    let o = 40;
    for (let y = size - 1; y >= 0; y--) {
      for (let x = 0; x < size; x++) {
        const s = (y * size + x) * 4;
        body[o++] = rgba[s + 2];
        body[o++] = rgba[s + 1];
        body[o++] = rgba[s];
        body[o++] = rgba[s + 3];
      }
    }
    // The AND mask stays zero: the alpha channel carries transparency.
    return body;
  });
  const total = headerSize + bodies.reduce((n, b) => n + b.length, 0);
  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  view.setUint16(0, 0, true);
  view.setUint16(2, 1, true);
  view.setUint16(4, images.length, true);
  let offset = headerSize;
  images.forEach(({ size }, n) => {
    const e = 6 + n * entrySize;
    out[e] = size >= 256 ? 0 : size;
    out[e + 1] = size >= 256 ? 0 : size;
    out[e + 2] = 0;
    out[e + 3] = 0;
    view.setUint16(e + 4, 1, true);
    view.setUint16(e + 6, 32, true);
    view.setUint32(e + 8, bodies[n].length, true);
    view.setUint32(e + 12, offset, true);
    out.set(bodies[n], offset);
    offset += bodies[n].length;
  });
  return out;
}

export function buildFavicon(): Uint8Array {
  return encodeIco(ICON_SIZES.map((size) => ({ size, rgba: renderCube(size) })));
}
