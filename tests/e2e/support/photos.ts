// Photos the browser tests make in code rather than check in.

import type { Page } from '@playwright/test';
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type: string, data: Buffer): Buffer {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}
/** An RGB gradient PNG, made here rather than checked in. */
export function gradientPng(width: number, height: number, tint: number): Buffer {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  const rows = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y++) {
    const row = y * (1 + width * 3);
    for (let x = 0; x < width; x++) {
      rows[row + 1 + x * 3] = (x * 255) / width;
      rows[row + 2 + x * 3] = (y * 255) / height;
      rows[row + 3 + x * 3] = tint;
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** A bottom-up 24-bit BMP. */
export function bmp24(width: number, height: number, pixel: (x: number, y: number) => [number, number, number]): Buffer {
  const stride = Math.ceil((width * 3) / 4) * 4;
  const data = Buffer.alloc(54 + stride * height);
  data.write('BM', 0, 'latin1');
  data.writeUInt32LE(data.length, 2);
  data.writeUInt32LE(54, 10);
  data.writeUInt32LE(40, 14);
  data.writeInt32LE(width, 18);
  data.writeInt32LE(height, 22);
  data.writeUInt16LE(1, 26);
  data.writeUInt16LE(24, 28);
  data.writeUInt32LE(stride * height, 34);
  for (let y = 0; y < height; y++) {
    const row = 54 + (height - 1 - y) * stride; // bottom-up
    for (let x = 0; x < width; x++) {
      const [r, g, b] = pixel(x, y);
      data[row + x * 3] = b;
      data[row + x * 3 + 1] = g;
      data[row + x * 3 + 2] = r;
    }
  }
  return data;
}

/** An uncompressed little-endian RGB TIFF with 16 bits per sample. */
export function tiff16(width: number, height: number, pixel: (x: number, y: number) => [number, number, number]): Buffer {
  const entries: [number, number, number, number][] = []; // tag, type, count, value or offset
  const ifdOffset = 8;
  const entryCount = 9;
  const ifdSize = 2 + entryCount * 12 + 4;
  const bitsOffset = ifdOffset + ifdSize;
  const dataOffset = bitsOffset + 6;
  const dataSize = width * height * 6;
  entries.push([256, 4, 1, width]);
  entries.push([257, 4, 1, height]);
  entries.push([258, 3, 3, bitsOffset]);
  entries.push([259, 3, 1, 1]);
  entries.push([262, 3, 1, 2]);
  entries.push([273, 4, 1, dataOffset]);
  entries.push([277, 3, 1, 3]);
  entries.push([278, 4, 1, height]);
  entries.push([279, 4, 1, dataSize]);
  const out = Buffer.alloc(dataOffset + dataSize);
  out.write('II', 0, 'latin1');
  out.writeUInt16LE(42, 2);
  out.writeUInt32LE(ifdOffset, 4);
  out.writeUInt16LE(entryCount, ifdOffset);
  entries.forEach(([tag, type, count, value], i) => {
    const at = ifdOffset + 2 + i * 12;
    out.writeUInt16LE(tag, at);
    out.writeUInt16LE(type, at + 2);
    out.writeUInt32LE(count, at + 4);
    if (type === 3 && count === 1) out.writeUInt16LE(value, at + 8);
    else out.writeUInt32LE(value, at + 8);
  });
  out.writeUInt32LE(0, ifdOffset + 2 + entryCount * 12);
  for (let i = 0; i < 3; i++) out.writeUInt16LE(16, bitsOffset + i * 2);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b] = pixel(x, y);
      const at = dataOffset + (y * width + x) * 6;
      out.writeUInt16LE(r * 257, at);
      out.writeUInt16LE(g * 257, at + 2);
      out.writeUInt16LE(b * 257, at + 4);
    }
  }
  return out;
}

/** A gradient photo encoded by the page's canvas (JPEG, PNG or WebP), optionally transparent on its left half. */
export async function canvasPhoto(page: Page, type: string, width: number, height: number, transparentLeft: boolean) {
  const base64 = await page.evaluate(
    async ({ type, width, height, transparentLeft }) => {
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext('2d')!;
      for (let y = 0; y < height; y += 4) {
        for (let x = 0; x < width; x += 4) {
          context.fillStyle = `rgb(${(x * 255) / width}, ${(y * 255) / height}, 128)`;
          context.fillRect(x, y, 4, 4);
        }
      }
      if (transparentLeft) context.clearRect(0, 0, width / 2, height);
      const blob = await canvas.convertToBlob({ type, quality: 0.95 });
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let text = '';
      for (const byte of bytes) text += String.fromCharCode(byte);
      return btoa(text);
    },
    { type, width, height, transparentLeft },
  );
  return Buffer.from(base64, 'base64');
}

/** A JPEG with an EXIF block, right after its start marker, whose orientation asks for a quarter turn clockwise (6). */
export function withOrientation6(jpeg: Buffer): Buffer {
  const tiff = Buffer.alloc(26);
  tiff.write('II', 0, 'latin1');
  tiff.writeUInt16LE(42, 2);
  tiff.writeUInt32LE(8, 4);
  tiff.writeUInt16LE(1, 8);
  tiff.writeUInt16LE(0x0112, 10);
  tiff.writeUInt16LE(3, 12);
  tiff.writeUInt32LE(1, 14);
  tiff.writeUInt16LE(6, 18);
  tiff.writeUInt32LE(0, 22);
  const payload = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const segment = Buffer.alloc(4);
  segment.writeUInt16BE(0xffe1, 0);
  segment.writeUInt16BE(payload.length + 2, 2);
  return Buffer.concat([jpeg.subarray(0, 2), segment, payload, jpeg.subarray(2)]);
}

export interface Photo {
  name: string;
  bytes: Buffer;
  /** Whether the tests that can give a photo either way give this one by its path (else as a data URL). */
  byPath: boolean;
  /** The upright size before sizing. */
  width: number;
  height: number;
  transparentLeft: boolean;
}

/**
 * One photo of every input format: a JPEG turned by its EXIF orientation, a
 * PNG with a transparent left half, a WebP, a 24-bit BMP and a 16-bit TIFF.
 * BMP and TIFF are made by hand, the rest by the page's canvas.
 */
export async function everyFormat(page: Page): Promise<Photo[]> {
  // A gradient with some grain, so that an encoding is smaller than the
  // lossless working copy and is the one delivered.
  const grain = (x: number, y: number) => ((x * 7919 + y * 104729) % 23) - 11;
  const clamp = (v: number) => Math.max(0, Math.min(255, Math.round(v)));
  const gradient = (w: number, h: number) => (x: number, y: number): [number, number, number] => [
    clamp((x * 255) / w + grain(x, y)),
    clamp((y * 255) / h - grain(y, x)),
    clamp(128 + grain(x + y, x)),
  ];
  return [
    // Stored 400 x 300, shown 300 x 400 by its orientation.
    { name: 'turned.jpg', bytes: withOrientation6(await canvasPhoto(page, 'image/jpeg', 400, 300, false)), byPath: true, width: 300, height: 400, transparentLeft: false },
    { name: 'logo.png', bytes: await canvasPhoto(page, 'image/png', 300, 200, true), byPath: false, width: 300, height: 200, transparentLeft: true },
    { name: 'shot.webp', bytes: await canvasPhoto(page, 'image/webp', 320, 240, false), byPath: false, width: 320, height: 240, transparentLeft: false },
    { name: 'scan.bmp', bytes: bmp24(260, 180, gradient(260, 180)), byPath: true, width: 260, height: 180, transparentLeft: false },
    { name: 'deep.tif', bytes: tiff16(240, 160, gradient(240, 160)), byPath: false, width: 240, height: 160, transparentLeft: false },
  ];
}
