// The front end's record of one photo of the batch: a web-view file object
// that may carry the native path of a photo on disk (then it is empty and the
// core reads the bytes), whether the core has inspected it, and the subfolder
// it came from.

import type { CompressionResult } from '../platform/records';
import { baseNameOf, commonFolderOf, isNativePath, relativeSubfolder } from './paths';

export type PhotoEntry = File & {
  readonly path?: string;
  readonly inspectionReady?: boolean;
  readonly sourceRelativePath?: string;
};

/** The native path of a photo on disk (an absolute path), or the empty text. */
export function nativePathOf(entry: PhotoEntry): string {
  return isNativePath(entry.path) ? entry.path : '';
}

const MIME_BY_FORMAT: Readonly<Record<string, string>> = {
  jpeg: 'image/jpeg',
  png: 'image/png',
  webp: 'image/webp',
  avif: 'image/avif',
  bmp: 'image/bmp',
  tiff: 'image/tiff',
};

export function mimeTypeForFormat(format: string | null | undefined): string {
  return (format && Object.hasOwn(MIME_BY_FORMAT, format) ? MIME_BY_FORMAT[format] : undefined) ?? 'application/octet-stream';
}

function attach(file: File, extra: { path?: string; inspectionReady?: boolean; sourceRelativePath?: string }): PhotoEntry {
  for (const [key, value] of Object.entries(extra)) {
    if (value !== undefined) Object.defineProperty(file, key, { value, enumerable: true });
  }
  return file as PhotoEntry;
}

/** An empty file object standing for a photo on disk; the core reads its bytes later. */
export function diskPhoto(name: string, type: string, path: string, inspectionReady: boolean, sourceRelativePath: string): PhotoEntry {
  return attach(new File([], name, { type }), { path, inspectionReady, sourceRelativePath });
}

/** A dropped photo with the subfolder it came from. */
export function droppedPhoto(file: File, sourceRelativePath: string): PhotoEntry {
  return attach(file, { sourceRelativePath });
}

const ACCEPTED_TYPES = new Set(['image/jpeg', 'image/png', 'image/webp', 'image/bmp', 'image/tiff']);
const ACCEPTED_EXTENSIONS = new Set(['.jpg', '.jpeg', '.jfif', '.jpe', '.png', '.webp', '.bmp', '.tiff', '.tif']);

/** What a drop on the window takes: a photo type, or a photo extension (the whole name when it has no dot). */
export function isAcceptedPhotoFile(file: Pick<File, 'name' | 'type'>): boolean {
  if (ACCEPTED_TYPES.has(file.type)) return true;
  const dot = file.name.lastIndexOf('.');
  const extension = `.${(dot >= 0 ? file.name.slice(dot + 1) : file.name).toLowerCase()}`;
  return ACCEPTED_EXTENSIONS.has(extension);
}

/** The drop zones' accept map: types with their extensions. */
export const ZONE_ACCEPT: Readonly<Record<string, readonly string[]>> = {
  'image/jpeg': ['.jpg', '.jpeg', '.jfif', '.jpe'],
  'image/png': ['.png'],
  'image/webp': ['.webp'],
  'image/bmp': ['.bmp'],
  'image/tiff': ['.tiff', '.tif'],
};

/** The zones' format badges, in order. */
export const ACCEPTED_FORMAT_LABELS = ['JPEG', 'PNG', 'WebP', 'BMP', 'TIFF'] as const;

/** Whether a drop zone takes the file: its type is a key, or its name ends with one of the extensions. */
export function matchesZoneAccept(file: Pick<File, 'name' | 'type'>): boolean {
  if (Object.hasOwn(ZONE_ACCEPT, file.type)) return true;
  const name = file.name.toLowerCase();
  return Object.values(ZONE_ACCEPT).some((extensions) => extensions.some((ext) => name.endsWith(ext)));
}

/** The `accept` text of the zones' own file chooser. */
export const ZONE_ACCEPT_ATTRIBUTE = Object.entries(ZONE_ACCEPT)
  .flatMap(([type, extensions]) => [type, ...extensions])
  .join(',');

/**
 * The photo's subfolder below the folder that was added: the one intake
 * recorded, else the folders of the web view's relative path, else its
 * place below the folder every photo of the batch on disk shares.
 */
export function sourceSubfolderOf(photo: PhotoEntry, batch: readonly PhotoEntry[]): string {
  if (photo.sourceRelativePath) return photo.sourceRelativePath;
  const relative = photo.webkitRelativePath;
  if (typeof relative === 'string' && relative.includes('/')) {
    const parts = relative.split('/');
    if (parts.length > 1) {
      return parts
        .slice(1, -1)
        .filter((part) => part !== '' && part !== '.' && part !== '..')
        .join('/');
    }
  }
  const path = nativePathOf(photo);
  if (path !== '') {
    const common = commonFolderOf(batch.map(nativePathOf).filter((p) => p !== ''));
    if (common !== '') return relativeSubfolder(path, common);
  }
  return '';
}

/** The native path of the one batch photo a result came from, found by its file name; null when none or several. */
export function nativeSourcePathFor(result: Pick<CompressionResult, 'originalPath'>, batch: readonly PhotoEntry[]): string | null {
  const name = baseNameOf(result.originalPath).toLowerCase();
  const paths = new Set(
    batch
      .filter((photo) => photo.name.toLowerCase() === name)
      .map(nativePathOf)
      .filter((p) => p !== ''),
  );
  return paths.size === 1 ? [...paths][0] : null;
}
