import { describe, expect, test } from 'vitest';
import { readHeaderSize, withinDecodeLimits, type ByteReader } from './imageHeader';
import { inMemoryPhotoProblem } from './readability';

const u16be = (n: number) => [n >> 8, n & 0xff];
const u16le = (n: number) => [n & 0xff, n >> 8];
const u32be = (n: number) => [(n >>> 24) & 0xff, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff];
const u32le = (n: number) => u32be(n).reverse();
const u24le = (n: number) => [n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0xff];
const text = (s: string) => [...s].map((c) => c.charCodeAt(0));

function png(w: number, h: number): number[] {
  return [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, ...u32be(13), ...text('IHDR'), ...u32be(w), ...u32be(h), 8, 6, 0, 0, 0];
}

/** A JPEG whose frame header sits after `segments` APP1 segments of `size` bytes each. */
function jpeg(w: number, h: number, size = 16, segments = 1): number[] {
  const segment = [0xff, 0xe1, ...u16be(size + 2), ...new Array(size).fill(0x45)];
  return [0xff, 0xd8, ...Array.from({ length: segments }, () => segment).flat(), 0xff, 0xff, 0xc2, ...u16be(17), 8, ...u16be(h), ...u16be(w), 3, ...new Array(9).fill(0), 0xff, 0xd9];
}

function webp(chunk: 'VP8 ' | 'VP8L' | 'VP8X', w: number, h: number): number[] {
  const head = [...text('RIFF'), ...u32le(100), ...text('WEBP'), ...text(chunk), ...u32le(20)];
  if (chunk === 'VP8 ') return [...head, 0, 0, 0, 0x9d, 0x01, 0x2a, ...u16le(w), ...u16le(h)];
  if (chunk === 'VP8L') {
    const a = w - 1;
    const b = h - 1;
    return [...head, 0x2f, a & 0xff, ((a >> 8) & 0x3f) | ((b & 0x03) << 6), (b >> 2) & 0xff, (b >> 10) & 0x0f, 0, 0, 0, 0, 0];
  }
  return [...head, 0x10, 0, 0, 0, ...u24le(w - 1), ...u24le(h - 1)];
}

function bmp(w: number, h: number): number[] {
  return [...text('BM'), ...u32le(0), ...u32le(0), ...u32le(54), ...u32le(40), ...u32le(w), ...u32le(h >>> 0), ...u16le(1), ...u16le(24)];
}

function tiff(little: boolean, w: number, h: number): number[] {
  const s = little ? u16le : u16be;
  const l = little ? u32le : u32be;
  const entry = (tag: number, type: number, value: number[]) => [...s(tag), ...s(type), ...l(1), ...value];
  return [
    ...(little ? text('II') : text('MM')), ...s(42), ...l(8), ...s(3),
    ...entry(256, 4, l(w)),
    ...entry(257, 3, [...s(h), 0, 0]),
    ...entry(259, 3, [...s(1), 0, 0]),
    ...l(0),
  ];
}

function source(bytes: number[]): [ByteReader, number, number[]] {
  const data = Uint8Array.from(bytes);
  const reads: number[] = [];
  const read: ByteReader = async (offset, length) => {
    reads.push(offset);
    return data.slice(offset, offset + length);
  };
  return [read, data.length, reads];
}

describe('readHeaderSize', () => {
  test.each<[string, number[], string, number, number]>([
    ['PNG', png(640, 480), 'png', 640, 480],
    ['JPEG (progressive frame after APP1)', jpeg(4000, 3000), 'jpeg', 4000, 3000],
    ['WebP lossy', webp('VP8 ', 1200, 800), 'webp', 1200, 800],
    ['WebP lossless', webp('VP8L', 16383, 2), 'webp', 16383, 2],
    ['WebP extended', webp('VP8X', 70000, 3), 'webp', 70000, 3],
    ['BMP', bmp(300, 200), 'bmp', 300, 200],
    ['BMP stored top-down', bmp(300, -200), 'bmp', 300, 200],
    ['TIFF little-endian', tiff(true, 5000, 4000), 'tiff', 5000, 4000],
    ['TIFF big-endian', tiff(false, 70, 60), 'tiff', 70, 60],
  ])('%s', async (_name, bytes, format, width, height) => {
    const [read, size] = source(bytes);
    expect(await readHeaderSize(read, size)).toEqual({ format, width, height });
  });

  test.each<[string, number[]]>([
    ['GIF', text('GIF89a\x10\x00\x10\x00')],
    ['text', text('hello, world')],
    ['a JPEG cut before its frame', jpeg(10, 10).slice(0, 12)],
    ['a JPEG whose scan starts before any frame', [0xff, 0xd8, 0xff, 0xda, 0, 2]],
    ['a PNG cut inside IHDR', png(1, 1).slice(0, 18)],
    ['empty', []],
  ])('none for %s', async (_name, bytes) => {
    const [read, size] = source(bytes);
    expect(await readHeaderSize(read, size)).toBeNull();
  });

  test('a frame header far behind a large EXIF block is reached without reading the pixels', async () => {
    const bytes = [...jpeg(2000, 1000, 65_000, 4), ...new Array(400_000).fill(0)];
    const [read, size, reads] = source(bytes);
    expect(await readHeaderSize(read, size)).toEqual({ format: 'jpeg', width: 2000, height: 1000 });
    expect(reads.length).toBeLessThan(5);
  });
});

test.each<[number, number, boolean]>([
  [32768, 3000, true],
  [32769, 10, false],
  [10000, 10000, true],
  [10001, 10000, false],
  [0, 10, false],
])('withinDecodeLimits(%i x %i)', (width, height, expected) => expect(withinDecodeLimits({ width, height })).toBe(expected));

describe('inMemoryPhotoProblem', () => {
  const ok = async () => undefined;
  const fails = async () => {
    throw new Error('decode failed');
  };
  const blob = (bytes: number[]) => new Blob([Uint8Array.from(bytes)]);
  test.each<[string, number[], (b: Blob) => Promise<void>, string | null]>([
    ['a photo the page opens', png(100, 100), ok, null],
    ['a decompression bomb is never decoded', png(60000, 60000), fails, 'This photo is too large to open safely.'],
    ['too many pixels', webp('VP8X', 12000, 9000), fails, 'This photo is too large to open safely.'],
    ['not a photo', text('%PDF-1.7 ...'), ok, 'This photo could not be opened.'],
    ['the page cannot decode it', jpeg(10, 10), fails, 'This photo could not be opened.'],
    ['a TIFF is left to the core', tiff(true, 100, 100), fails, null],
  ])('%s', async (_name, bytes, decode, expected) => {
    expect(await inMemoryPhotoProblem(blob(bytes), decode)).toBe(expected);
  });
});
