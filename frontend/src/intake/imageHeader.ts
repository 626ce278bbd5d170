// A dropped photo's pixel size, read from its header alone, so the page
// never decodes a photo the core would refuse as too large (a small file
// can claim enough pixels to exhaust the web view).

/** The core's decode limits: the longest side and the pixel count. */
export const MAX_SIDE = 32_768;
export const MAX_PIXELS = 100_000_000;

export type HeaderFormat = 'jpeg' | 'png' | 'webp' | 'bmp' | 'tiff';

export interface HeaderSize {
  format: HeaderFormat;
  width: number;
  height: number;
}

/** Reads `length` bytes at `offset` (fewer at the end of the file). */
export type ByteReader = (offset: number, length: number) => Promise<Uint8Array>;

const WINDOW = 65_536;

/** Random access through a window of the file, read again only when a read leaves it. */
class Bytes {
  private start = 0;
  private buffer: Uint8Array = new Uint8Array(0);

  constructor(
    private readonly read: ByteReader,
    readonly size: number,
  ) {}

  async at(offset: number, length: number): Promise<DataView | null> {
    if (offset < 0 || offset + length > this.size) return null;
    if (offset < this.start || offset + length > this.start + this.buffer.length) {
      this.start = offset;
      this.buffer = await this.read(offset, Math.max(length, WINDOW));
      if (this.buffer.length < length) return null;
    }
    return new DataView(this.buffer.buffer, this.buffer.byteOffset + (offset - this.start), length);
  }
}

const ascii = (view: DataView, from: number, length: number) =>
  String.fromCharCode(...Array.from({ length }, (_, i) => view.getUint8(from + i)));

async function png(bytes: Bytes): Promise<HeaderSize | null> {
  const v = await bytes.at(0, 24);
  if (!v || ascii(v, 12, 4) !== 'IHDR') return null;
  return { format: 'png', width: v.getUint32(16), height: v.getUint32(20) };
}

const SOF = new Set([0xc0, 0xc1, 0xc2, 0xc3, 0xc5, 0xc6, 0xc7, 0xc9, 0xca, 0xcb, 0xcd, 0xce, 0xcf]);

async function jpeg(bytes: Bytes): Promise<HeaderSize | null> {
  let pos = 2;
  // A header with thousands of segments is no photo.
  for (let segments = 0; segments < 4096; segments += 1) {
    let v = await bytes.at(pos, 2);
    if (!v || v.getUint8(0) !== 0xff) return null;
    let marker = v.getUint8(1);
    while (marker === 0xff) {
      pos += 1;
      v = await bytes.at(pos, 2);
      if (!v) return null;
      marker = v.getUint8(1);
    }
    pos += 2;
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue;
    if (marker === 0xd9 || marker === 0xda) return null;
    const length = await bytes.at(pos, 2);
    if (!length || length.getUint16(0) < 2) return null;
    if (SOF.has(marker)) {
      const frame = await bytes.at(pos + 2, 5);
      if (!frame) return null;
      return { format: 'jpeg', height: frame.getUint16(1), width: frame.getUint16(3) };
    }
    pos += length.getUint16(0);
  }
  return null;
}

async function webp(bytes: Bytes): Promise<HeaderSize | null> {
  const v = await bytes.at(0, 30);
  if (!v) return null;
  const chunk = ascii(v, 12, 4);
  if (chunk === 'VP8 ') {
    if (v.getUint8(23) !== 0x9d || v.getUint8(24) !== 0x01 || v.getUint8(25) !== 0x2a) return null;
    return { format: 'webp', width: v.getUint16(26, true) & 0x3fff, height: v.getUint16(28, true) & 0x3fff };
  }
  if (chunk === 'VP8L') {
    if (v.getUint8(20) !== 0x2f) return null;
    const b = [v.getUint8(21), v.getUint8(22), v.getUint8(23), v.getUint8(24)];
    return {
      format: 'webp',
      width: 1 + (b[0] | ((b[1] & 0x3f) << 8)),
      height: 1 + ((b[1] >> 6) | (b[2] << 2) | ((b[3] & 0x0f) << 10)),
    };
  }
  if (chunk === 'VP8X') {
    const u24 = (at: number) => v.getUint8(at) | (v.getUint8(at + 1) << 8) | (v.getUint8(at + 2) << 16);
    return { format: 'webp', width: 1 + u24(24), height: 1 + u24(27) };
  }
  return null;
}

async function bmp(bytes: Bytes): Promise<HeaderSize | null> {
  const v = await bytes.at(0, 26);
  if (!v) return null;
  const dib = v.getUint32(14, true);
  if (dib === 12) return { format: 'bmp', width: v.getUint16(18, true), height: v.getUint16(20, true) };
  if (dib < 40) return null;
  return { format: 'bmp', width: Math.abs(v.getInt32(18, true)), height: Math.abs(v.getInt32(22, true)) };
}

async function tiff(bytes: Bytes, little: boolean): Promise<HeaderSize | null> {
  const head = await bytes.at(0, 8);
  if (!head) return null;
  const ifd = head.getUint32(4, little);
  const count = await bytes.at(ifd, 2);
  if (!count) return null;
  const entries = await bytes.at(ifd + 2, count.getUint16(0, little) * 12);
  if (!entries) return null;
  let width = 0;
  let height = 0;
  for (let i = 0; i < entries.byteLength; i += 12) {
    const tag = entries.getUint16(i, little);
    const type = entries.getUint16(i + 2, little);
    const value = type === 3 ? entries.getUint16(i + 8, little) : type === 4 ? entries.getUint32(i + 8, little) : 0;
    if (tag === 256) width = value;
    if (tag === 257) height = value;
  }
  return width > 0 && height > 0 ? { format: 'tiff', width, height } : null;
}

/** The format and pixel size a photo's header gives, or null when it is no photo we read. */
export async function readHeaderSize(read: ByteReader, size: number): Promise<HeaderSize | null> {
  const bytes = new Bytes(read, size);
  const sig = await bytes.at(0, Math.min(12, size));
  if (!sig || sig.byteLength < 4) return null;
  const b = (i: number) => (i < sig.byteLength ? sig.getUint8(i) : -1);
  if (b(0) === 0x89 && b(1) === 0x50 && b(2) === 0x4e && b(3) === 0x47) return png(bytes);
  if (b(0) === 0xff && b(1) === 0xd8) return jpeg(bytes);
  if (sig.byteLength >= 12 && ascii(sig, 0, 4) === 'RIFF' && ascii(sig, 8, 4) === 'WEBP') return webp(bytes);
  if (b(0) === 0x42 && b(1) === 0x4d) return bmp(bytes);
  if (b(0) === 0x49 && b(1) === 0x49 && b(2) === 42 && b(3) === 0) return tiff(bytes, true);
  if (b(0) === 0x4d && b(1) === 0x4d && b(2) === 0 && b(3) === 42) return tiff(bytes, false);
  return null;
}

/** Within the sizes the core opens. */
export function withinDecodeLimits(size: Pick<HeaderSize, 'width' | 'height'>): boolean {
  return (
    size.width > 0 && size.height > 0 && size.width <= MAX_SIDE && size.height <= MAX_SIDE && size.width * size.height <= MAX_PIXELS
  );
}

/** A reader over a web-view file object. */
export function fileReader(file: Blob): ByteReader {
  return async (offset, length) => new Uint8Array(await file.slice(offset, offset + length).arrayBuffer());
}
