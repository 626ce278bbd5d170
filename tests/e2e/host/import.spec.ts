// The import pipeline end to end through the browser host and the real
// core: JPEG (turned by its EXIF orientation), PNG with transparency, WebP,
// BMP and 16-bit TIFF photos, given by path and as data URLs, one
// handle_images call per photo as the front end makes them, for each output
// method. Checks the answers, the events, and the files in the working
// output folder, decoded in the page.

import { createHash } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test } from '../support/fixtures';
import { everyFormat } from '../support/photos';

const BOX = 200;

// ---- Talking to the host from the page: calls over /ipc, events over /events.

async function listenToEvents(page: Page) {
  await page.evaluate(async () => {
    const events: { name: string; data: unknown }[] = [];
    (window as unknown as { __events: typeof events }).__events = events;
    const source = new EventSource('/events');
    await new Promise((resolve, reject) => {
      source.onopen = resolve;
      source.onerror = reject;
    });
    for (const name of ['compression_progress', 'image_done', 'machine_mode', 'file-conversion-failed']) {
      source.addEventListener(name, (e) => events.push({ name, data: JSON.parse((e as MessageEvent).data) }));
    }
  });
}

async function call(page: Page, name: string, args: object) {
  return page.evaluate(
    async ({ name, args }) =>
      (
        await fetch(`/ipc/${encodeURIComponent(name)}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(args),
        })
      ).json(),
    { name, args },
  );
}

interface Decoded {
  width: number;
  height: number;
  /** RGBA of the pixel at 1/4 width, 1/2 height (inside a transparent left half). */
  leftPixel: number[];
}

async function decodeInPage(page: Page, bytes: Buffer): Promise<Decoded> {
  return page.evaluate(async (base64) => {
    const binary = atob(base64);
    const data = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) data[i] = binary.charCodeAt(i);
    const bitmap = await createImageBitmap(new Blob([data]), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d')!;
    context.drawImage(bitmap, 0, 0);
    const pixel = context.getImageData(Math.floor(bitmap.width / 4), Math.floor(bitmap.height / 2), 1, 1).data;
    return { width: bitmap.width, height: bitmap.height, leftPixel: Array.from(pixel) };
  }, bytes.toString('base64'));
}

const sha256 = (bytes: Buffer) => createHash('sha256').update(bytes).digest('hex');

// ---- One test per output method.

const methods = [
  { format: 'jpeg', extension: 'jpg', alpha: false },
  { format: 'png', extension: 'png', alpha: true },
  { format: 'webp_lossy', extension: 'webp', alpha: true },
  { format: 'webp_lossless', extension: 'webp', alpha: true },
];

for (const method of methods) {
  test(`five photos of every input format become ${method.format} outputs`, async ({ page, host }) => {
    test.setTimeout(60_000);
    await page.goto(host.url);
    await listenToEvents(page);
    const photos = await everyFormat(page);
    const folder = mkdtempSync(join(tmpdir(), 'prv-e2e-photos-'));
    const outputFolder = join(host.dataHome, 'com.pravolin.app', 'images', 'output');
    try {
      const answers = [];
      for (const [index, photo] of photos.entries()) {
        let image;
        if (photo.byPath) {
          const path = join(folder, photo.name);
          writeFileSync(path, photo.bytes);
          image = { data: '', filename: photo.name, path };
        } else {
          const mime = photo.name.split('.').pop();
          image = { data: `data:image/${mime};base64,${photo.bytes.toString('base64')}`, filename: photo.name, path: '' };
        }
        const options = {
          format: method.format,
          quality: 80,
          maxWidth: BOX,
          maxHeight: BOX,
          sizingMode: 'fit',
          emitMachineMode: index === 0,
        };
        const answer = await call(page, 'handle_images', { images: [image], options });
        expect(answer.ok, JSON.stringify(answer)).toBe(true);
        expect(answer.value).toHaveLength(1);
        answers.push(answer.value[0]);
      }

      const runIds = answers.map((a) => a.runId);
      expect(runIds).toEqual(runIds.map((_, i) => runIds[0] + i));
      for (const [index, photo] of photos.entries()) {
        const result = answers[index];
        await test.step(photo.name, async () => {
          expect(result.error).toBeNull();
          expect(result.originalSha256).toBe(sha256(photo.bytes));
          expect(result.originalSize).toBe(photo.bytes.length);
          expect(result.geometryChanged).toBe(true);
          expect(result.compressedPath.startsWith(`${outputFolder}/`)).toBe(true);
          if (result.deliveredSource === 'encoded') {
            expect(result.compressedPath.endsWith(`_compressed.${method.extension}`)).toBe(true);
          } else {
            // An encoding that was not smaller gave way to the working copy's own bytes.
            expect(result.preservedOriginal).toBe(true);
          }

          const output = readFileSync(result.compressedPath);
          expect(result.compressedSize).toBe(output.length);
          const decoded = await decodeInPage(page, output);
          const scale = Math.min(BOX / photo.width, BOX / photo.height);
          expect(decoded.width).toBe(Math.round(photo.width * scale));
          expect(decoded.height).toBe(Math.round(photo.height * scale));
          expect([result.compressedWidth, result.compressedHeight]).toEqual([decoded.width, decoded.height]);
          if (photo.transparentLeft) {
            const [r, g, b, a] = decoded.leftPixel;
            if (method.alpha) {
              expect(a).toBe(0);
            } else {
              // JPEG has no alpha: transparent areas are laid over white.
              expect(Math.min(r, g, b)).toBeGreaterThanOrEqual(250);
              expect(a).toBe(255);
            }
          }
        });
      }

      const files = readdirSync(outputFolder).sort();
      expect(files).toEqual(answers.map((a) => a.compressedPath.slice(outputFolder.length + 1)).sort());

      // The events, in their order for each call.
      const events = await page.evaluate(() => (window as unknown as { __events: { name: string; data: any }[] }).__events);
      expect(events.filter((e) => e.name === 'machine_mode')).toEqual([{ name: 'machine_mode', data: expect.stringMatching(/^(conservative|standard)$/) }]);
      expect(events[0].name).toBe('machine_mode');
      const perCall = events.filter((e) => e.name !== 'machine_mode');
      expect(perCall).toHaveLength(photos.length * 4);
      for (let i = 0; i < photos.length; i++) {
        const [opening, start, end, done] = perCall.slice(i * 4, i * 4 + 4);
        expect([opening.name, start.name, end.name, done.name]).toEqual([
          'compression_progress',
          'compression_progress',
          'compression_progress',
          'image_done',
        ]);
        expect(opening.data).toEqual({ current: 0, started: 0, total: 1 });
        expect(start.data).toEqual({ current: 0, started: 1, total: 1 });
        expect(end.data).toEqual({ current: 1, started: 1, total: 1 });
        expect(done.data.compressedPath).toBe(answers[i].compressedPath);
        expect(done.data.runId).toBe(answers[i].runId);
      }
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
}

test('refusals and bad data URLs answer without compressing', async ({ page, host }) => {
  await page.goto(host.url);
  const gif = Buffer.from('GIF89a\x01\x00\x01\x00\x00\x00\x00;', 'latin1');
  const refused = await call(page, 'handle_images', {
    images: [{ data: `data:image/gif;base64,${gif.toString('base64')}`, filename: 'anim.gif', path: '' }],
    options: { format: 'webp' },
  });
  expect(refused.ok).toBe(true);
  expect(refused.value).toHaveLength(1);
  expect(refused.value[0].error).toBe(
    'GIF images aren\u2019t supported for import yet. Please convert this image to JPEG, PNG, or WebP and try again.',
  );
  expect(await call(page, 'handle_images', { images: [{ data: 'no comma', filename: 'a.png', path: '' }], options: {} })).toEqual({
    ok: false,
    error: 'Invalid base64 image format',
  });
  expect(await call(page, 'handle_images', { images: [{ data: 'data:,Zm9vY', filename: 'a.png', path: '' }], options: {} })).toEqual({
    ok: false,
    error: 'Invalid input length: 5',
  });
  expect(await call(page, 'handle_images', { images: [], options: {} })).toEqual({
    ok: false,
    error: 'No image files were saved to input directory',
  });
});
