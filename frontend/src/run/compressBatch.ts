// The batch compressor: hands photos to the core one `handle_images` call per
// photo, strictly one after another (the core works in parallel inside a
// call), with the options of one preset, and collects the answers.

import { baseNameOf } from '../intake/paths';
import { nativePathOf, sourceSubfolderOf, type PhotoEntry } from '../intake/photoEntry';
import { MAX_IN_MEMORY_PHOTO_BYTES, TOO_LARGE_MESSAGE } from '../intake/review';
import { invoke, isInApp } from '../platform/bridge';
import type { CompressionResult, Preset, PreflightItem } from '../platform/records';
import { presetSizingOptions } from '../presets/presetOptions';
import { showToast } from '../ui/toast';
import { beginCall, endCall } from './callLedger';

/** The options of `handle_images`; absent keys take the core's defaults. */
export interface CompressOptions {
  quality: number;
  maxWidth: number;
  maxHeight: number;
  format: string;
  cropToFill: boolean;
  sizingMode: string;
  paddingColor?: string;
  allowEnlarge?: boolean;
  preserveQuality?: boolean;
  formatExplicitlyRequested: boolean;
  dpi?: number;
  emitMachineMode: boolean;
}

export { baseNameOf };

/** One photo of a `handle_images` call. */
export interface ImageData {
  data: string;
  filename: string;
  path: string;
}

/** A result of the compressor: the core's answer with the photo's subfolder. */
export type RunResult = CompressionResult & { sourceRelativePath: string };

/** The photo each result of the compressor was made from. */
const sourcePhotos = new WeakMap<CompressionResult, PhotoEntry>();

/** The batch photo a result was made from, when the compressor made it. */
export function photoOfResult(result: CompressionResult): PhotoEntry | undefined {
  return sourcePhotos.get(result);
}

/** Bytes are turned into text this many at a time before Base64. */
const TEXT_SLICE = 8192;
const PREFLIGHT_TOAST_MS = 9000;

/** The options every photo of one call of the compressor is sent with. */
export function runCompressOptions(preset: Preset): CompressOptions {
  const custom = preset.id === 'custom';
  const { preserveQuality: _fromSizing, ...sizing } = presetSizingOptions(preset);
  return {
    quality: preset.quality,
    maxWidth: preset.maxWidth,
    maxHeight: preset.maxHeight,
    format: preset.format,
    ...sizing,
    // Only the custom record's own choice is sent; every other preset leaves it to the core.
    ...(custom && typeof preset.preserveQuality === 'boolean' ? { preserveQuality: preset.preserveQuality } : {}),
    formatExplicitlyRequested: custom,
    ...(preset.id === 'pod' ? { dpi: 300 } : {}),
    emitMachineMode: true,
  };
}

/** The MIME subtype a photo's name suggests: its extension, else the whole name, else "jpeg". */
export function subtypeFromName(name: string): string {
  const dot = name.lastIndexOf('.');
  const subtype = (dot >= 0 ? name.slice(dot + 1) : name).toLowerCase();
  return subtype === '' ? 'jpeg' : subtype;
}

const SIGNATURES: readonly [string, (b: Uint8Array) => boolean][] = [
  ['jpeg', (b) => b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff],
  ['png', (b) => ascii(b, 0, '\x89PNG\r\n\x1a\n')],
  ['webp', (b) => ascii(b, 0, 'RIFF') && ascii(b, 8, 'WEBP')],
  ['gif', (b) => ascii(b, 0, 'GIF8')],
  ['bmp', (b) => ascii(b, 0, 'BM')],
  ['tiff', (b) => ascii(b, 0, 'II*\0') || ascii(b, 0, 'MM\0*')],
  ['avif', (b) => ascii(b, 4, 'ftyp') && (ascii(b, 8, 'avif') || ascii(b, 8, 'avis'))],
];

function ascii(bytes: Uint8Array, at: number, text: string): boolean {
  if (bytes.length < at + text.length) return false;
  for (let i = 0; i < text.length; i += 1) if (bytes[at + i] !== text.charCodeAt(i)) return false;
  return true;
}

/** The image format a file's first bytes show, or null when they show none we know. */
export function detectImageSubtype(head: Uint8Array): string | null {
  for (const [subtype, matches] of SIGNATURES) if (matches(head)) return subtype;
  return null;
}

/** Base64 of bytes, turned into text a slice at a time (no argument list grows with the photo). */
export function bytesToBase64(bytes: Uint8Array): string {
  let text = '';
  for (let at = 0; at < bytes.length; at += TEXT_SLICE) {
    text += String.fromCharCode(...bytes.subarray(at, at + TEXT_SLICE));
  }
  return btoa(text);
}

/**
 * The `ImageData` of one photo: a photo on disk goes by its path (the core
 * reads it); any other is sent as a data URL whose type is the format its
 * bytes show, whatever its name says.
 */
export async function imageDataOf(photo: PhotoEntry): Promise<ImageData> {
  const path = nativePathOf(photo);
  if (path !== '') return { data: '', filename: photo.name, path };
  const bytes = new Uint8Array(await photo.arrayBuffer());
  const subtype = detectImageSubtype(bytes.subarray(0, 16)) ?? subtypeFromName(photo.name);
  return { data: `data:image/${subtype};base64,${bytesToBase64(bytes)}`, filename: photo.name, path: '' };
}

/**
 * The failed result of a photo that cannot be sent: an in-memory photo over
 * the size the core takes, which would only be read and encoded for the
 * host to refuse the request (and the whole run with it). Null for any
 * photo that can be sent.
 */
export function unsendableResult(photo: PhotoEntry): CompressionResult | null {
  if (nativePathOf(photo) !== '' || photo.size <= MAX_IN_MEMORY_PHOTO_BYTES) return null;
  return {
    originalPath: photo.name,
    compressedPath: '',
    originalSize: photo.size,
    compressedSize: 0,
    reductionPercent: 0,
    compressedWidth: 0,
    compressedHeight: 0,
    alreadyOptimised: false,
    runId: 0,
    error: TOO_LARGE_MESSAGE,
    originalSha256: '',
    geometryChanged: false,
    formatChanged: false,
    preservedOriginal: false,
    largerThanSource: false,
    deliveredSource: 'encoded',
  };
}

/** The text of a failure: an error's message, else the value as text. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  return String(error);
}

/** A rejection that names the photo as unreadable or not a photo. */
export function isBadFileRejection(error: unknown): boolean {
  const text = errorText(error).toLowerCase();
  return ['invalid', 'corrupt', 'empty', 'decode', 'no image', 'no images', 'not processed'].some((w) => text.includes(w));
}

/** Up to three lines, then "+ n more". */
export function describeLines(lines: readonly string[]): string {
  const shown = lines.slice(0, 3);
  if (lines.length > 3) shown.push(`+ ${lines.length - 3} more`);
  return shown.join('\n');
}

function issueLines(items: readonly PreflightItem[], severity: string): string[] {
  const lines: string[] = [];
  for (const item of items) {
    for (const issue of item.issues) {
      if (issue.severity !== severity) continue;
      const line = `${item.fileName}: ${issue.message}`;
      if (!lines.includes(line)) lines.push(line);
    }
  }
  return lines;
}

function platformName(label: string): string {
  return label.replace(/^for\s+/i, '');
}

export interface PreflightToast {
  kind: 'error' | 'warning';
  title: string;
  description: string;
}

/** The toasts a preflight answer gives, errors first. */
export function preflightToasts(items: readonly PreflightItem[], preset: Preset): PreflightToast[] {
  const toasts: PreflightToast[] = [];
  const refused = items.filter((i) => i.issues.some((x) => x.severity === 'cannot_process'));
  if (refused.length > 0) {
    const k = refused.length;
    toasts.push({
      kind: 'error',
      title: `${k} ${k === 1 ? 'photo' : 'photos'} can't be processed with these settings`,
      description: describeLines(issueLines(items, 'cannot_process')),
    });
  }
  const warned = items.filter((i) => i.issues.some((x) => x.severity === 'warning'));
  if (warned.length > 0) {
    const k = warned.length;
    const onlyMinimum = warned.every((i) =>
      i.issues
        .filter((x) => x.severity === 'warning')
        .every((x) => x.message.toLowerCase().includes('below the recommended minimum')),
    );
    toasts.push(
      onlyMinimum
        ? {
            kind: 'warning',
            title: `${k} ${platformName(preset.label)} ${k === 1 ? 'photo is' : 'photos are'} below the recommended minimum`,
            description: 'They will be processed without enlargement.',
          }
        : {
            kind: 'warning',
            title: `${k} ${k === 1 ? 'photo needs' : 'photos need'} attention`,
            description: describeLines(issueLines(items, 'warning')),
          },
    );
  }
  return toasts;
}

async function announcePreflight(paths: string[], options: CompressOptions, preset: Preset): Promise<void> {
  let items: PreflightItem[];
  try {
    items = (await invoke<PreflightItem[]>('preflight_images', { paths, options, presetId: preset.id })) ?? [];
  } catch {
    return;
  }
  if (!Array.isArray(items) || items.length === 0) return;
  for (const toast of preflightToasts(items, preset)) {
    showToast({ ...toast, duration: PREFLIGHT_TOAST_MS });
  }
}

export interface CompressBatchExtras {
  /** The tag of the run the calls belong to (its generation), for the events of its calls. */
  runTag?: number | null;
  /** Every answered photo with all its results, in photo order. */
  onAnswer?: (index: number, results: RunResult[]) => void;
}

/**
 * Compresses the photos with the preset's options, one call per photo;
 * answers the results in photo order, or fails with the first rejection
 * without sending any later photo.
 */
export async function compressBatch(
  photos: readonly PhotoEntry[],
  preset: Preset,
  onStart: (index: number, total: number) => void,
  onDone?: (index: number, name: string, result: RunResult | null) => void,
  isCurrent?: () => boolean,
  onBadFile?: (name: string) => void,
  skipPreflight = false,
  extras: CompressBatchExtras = {},
): Promise<RunResult[]> {
  const options = runCompressOptions(preset);
  const paths = photos.map((p) => nativePathOf(p)).filter((p) => p !== '');
  if (!skipPreflight && paths.length > 0 && isInApp()) await announcePreflight(paths, options, preset);

  const results: RunResult[] = [];
  let sentOne = false;
  for (let i = 0; i < photos.length; i += 1) {
    if (isCurrent && !isCurrent()) break;
    const photo = photos[i];
    onStart(i, photos.length);
    const unsendable = unsendableResult(photo);
    let list: CompressionResult[];
    if (unsendable) {
      list = [unsendable];
    } else {
      let answer: CompressionResult[] | null;
      const handle = beginCall(extras.runTag ?? null);
      try {
        const image = await imageDataOf(photo);
        answer = await invoke<CompressionResult[] | null>('handle_images', {
          images: [image],
          // The first photo sent asks for the machine mode.
          options: { ...options, emitMachineMode: !sentOne },
        });
      } catch (error) {
        endCall(handle);
        if (isBadFileRejection(error)) onBadFile?.(photo.name);
        throw error;
      }
      sentOne = true;
      list = Array.isArray(answer) ? answer : [];
      endCall(handle, list);
      if (isCurrent && !isCurrent()) break;
    }
    const subfolder = sourceSubfolderOf(photo, photos);
    const own = list.map((r): RunResult => ({ ...r, sourceRelativePath: subfolder }));
    for (const result of own) sourcePhotos.set(result, photo);
    results.push(...own);
    extras.onAnswer?.(i, own);
    onDone?.(i, photo.name, own.find((r) => !r.error) ?? own[0] ?? null);
  }
  return results;
}
