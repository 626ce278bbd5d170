// Every file of a batch that failed or was left out, with its own reason,
// next step and help topic. The programs named are this platform's, from
// the same table as the help topics' (ADVICE_TOOLS).

import type { CompressionResult } from '../platform/records';
import { ADVICE_TOOLS } from '../ui/adviceTools';
import type { HelpTopicKey } from '../ui/helpTopics';
import { baseNameOf, fileExtensionOf, nameKey } from './paths';

export interface ProblemEntry {
  id: string;
  filename: string;
  reason: string;
  nextStep: string;
  helpKey: HelpTopicKey;
}

export interface ProblemTexts {
  reason: string;
  nextStep: string;
  helpKey: HelpTopicKey;
}

const set = (...items: string[]) => new Set(items);

export const DOCUMENT_EXTENSIONS = set('csv', 'doc', 'docx', 'odt', 'pdf', 'ppt', 'pptx', 'rtf', 'txt', 'xls', 'xlsx');
export const OTHER_IMAGE_EXTENSIONS = set('arw', 'cr2', 'cr3', 'dng', 'eps', 'gif', 'ico', 'nef', 'orf', 'psd', 'raf', 'raw', 'svg');
export const VIDEO_EXTENSIONS = set('avi', 'flv', 'm4v', 'mkv', 'mov', 'mp4', 'webm', 'wmv');
export const OTHER_FILE_EXTENSIONS = set(
  ...['7z', 'aac', 'bat', 'cfg', 'cmd', 'dll', 'exe', 'flac', 'ini', 'json', 'log', 'm4a', 'mp3', 'msi', 'ogg'],
  ...['ps1', 'rar', 'wav', 'wma', 'xml', 'yaml', 'yml', 'zip'],
);

const TEXTS = {
  customCrop: {
    reason: 'This photo is too small for the requested Custom Crop.',
    nextStep:
      'Turn on Allow smaller images to be enlarged, or choose Fit within — keep proportions or Exact size — keep whole image, then apply the settings again.',
    helpKey: 'CUSTOM_CROP',
  },
  heic: {
    reason: 'HEIC/HEIF is not supported here.',
    nextStep: `Open it in ${ADVICE_TOOLS.convert}, export a JPEG or PNG, then add the exported photo.`,
    helpKey: 'UNSUPPORTED_FORMAT',
  },
  avif: {
    reason: 'AVIF is not supported here.',
    nextStep: 'Convert it to JPEG, PNG, or WebP, then add the converted photo.',
    helpKey: 'UNSUPPORTED_FORMAT',
  },
  multiPage: {
    reason: 'This TIFF has multiple pages; only single-page TIFFs are supported.',
    nextStep: 'Export each page as a separate JPEG, PNG, or WebP, then add those photos.',
    helpKey: 'UNSUPPORTED_FORMAT',
  },
  document: {
    reason: 'This is a document, not a photo.',
    nextStep: 'Choose the actual photo file instead. Do not convert the document.',
    helpKey: 'UNPROCESSABLE_FILE',
  },
  video: {
    reason: 'This is a video, not a photo.',
    nextStep: 'If you need a still image from it, export a frame as JPEG or PNG in your video app, then add that photo.',
    helpKey: 'NON_PHOTO_FILE',
  },
  otherFile: {
    reason: 'This is not a photo file.',
    nextStep: 'Remove it from the batch and add photo files instead — JPEG, PNG, WebP, BMP, or TIFF.',
    helpKey: 'NON_PHOTO_FILE',
  },
  otherImage: {
    reason: 'This image format is not supported.',
    nextStep: 'Open it in an image editor, export a JPEG, PNG, or WebP, then add the exported photo.',
    helpKey: 'UNSUPPORTED_FORMAT',
  },
  unrecognised: {
    reason: 'This file type is not supported or was not recognized as a photo.',
    nextStep: 'Choose the original JPEG, PNG, or WebP photo. If this is an image, export it in one of those formats first.',
    helpKey: 'UNPROCESSABLE_FILE',
  },
  damaged: {
    reason: 'This photo appears damaged or could not be read.',
    nextStep:
      `Open it in ${ADVICE_TOOLS.reopen} and use Save as or Export to make a JPEG or PNG. If it will not open, replace it with another copy.`,
    helpKey: 'CORRUPT_PHOTO',
  },
} as const satisfies Record<string, ProblemTexts>;

/** The wording of one listed file: the first rule of the table that holds. */
export function classifyProblem(
  filename: string,
  errorText: string,
  isHeic: boolean,
  isUnsupported: boolean,
  isUnreadable: boolean,
  isResult: boolean,
): ProblemTexts {
  const ext = fileExtensionOf(filename);
  const err = errorText.toLocaleLowerCase();
  if (err.includes('too small to create') || err.includes('without enlarging')) return TEXTS.customCrop;
  if (isHeic || ext === 'heic' || ext === 'heif') return TEXTS.heic;
  if (ext === 'avif' || err.includes('avif')) return TEXTS.avif;
  if (err.includes('multi-page tiff')) return TEXTS.multiPage;
  if (DOCUMENT_EXTENSIONS.has(ext)) return TEXTS.document;
  if (VIDEO_EXTENSIONS.has(ext)) return TEXTS.video;
  if (OTHER_FILE_EXTENSIONS.has(ext)) return TEXTS.otherFile;
  if (OTHER_IMAGE_EXTENSIONS.has(ext) || isUnsupported || errorText.startsWith('WRONG_FILE_TYPE:')) return TEXTS.otherImage;
  if (!isUnreadable && !isResult) return TEXTS.unrecognised;
  return TEXTS.damaged;
}

type FailedResult = Pick<CompressionResult, 'originalPath' | 'compressedPath' | 'error'>;

/**
 * The list of files that need attention: failed results first, then the
 * refused names, each file once. Paths of results are compared exactly.
 */
export function collectProblems(
  failedResults: readonly FailedResult[],
  heicFileNames: readonly string[],
  skippedFileNames: readonly string[],
  wrongFileNames: readonly string[],
  corruptFileNames: readonly string[],
): ProblemEntry[] {
  const keys = (names: readonly string[]) => new Set(names.filter((n) => n.trim() !== '').map(nameKey));
  const heic = keys(heicFileNames);
  const wrong = keys(wrongFileNames);
  const corrupt = keys(corruptFileNames);
  const used = new Set<string>();
  const seenPairs = new Set<string>();
  const entries: ProblemEntry[] = [];

  failedResults.forEach((result, m) => {
    const originalPath = result.originalPath ?? '';
    const compressedPath = result.compressedPath ?? '';
    const pair = JSON.stringify([originalPath, compressedPath]);
    if (seenPairs.has(pair)) return;
    seenPairs.add(pair);
    const filename = baseNameOf(originalPath).trim() || originalPath;
    const key = nameKey(filename);
    used.add(key);
    entries.push({
      id: `result:${originalPath}:${compressedPath}:${m}`,
      filename,
      ...classifyProblem(filename, result.error ?? '', heic.has(key), wrong.has(key), corrupt.has(key), true),
    });
  });

  for (const raw of [...heicFileNames, ...wrongFileNames, ...corruptFileNames, ...skippedFileNames]) {
    const filename = raw.trim();
    if (filename === '') continue;
    const key = nameKey(filename);
    if (used.has(key)) continue;
    used.add(key);
    entries.push({
      id: `tracked:${key}`,
      filename,
      ...classifyProblem(filename, '', heic.has(key), wrong.has(key), corrupt.has(key), false),
    });
  }
  return entries;
}

/** The marks that still belong to entries of the list (the same set when none left). */
export function keepPresentIds(ids: ReadonlySet<string>, entries: readonly Pick<ProblemEntry, 'id'>[]): Set<string> {
  const present = new Set(entries.map((e) => e.id));
  const kept = new Set([...ids].filter((id) => present.has(id)));
  return kept;
}
