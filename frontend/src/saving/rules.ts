// Naming rules every saving path shares.

import type { CompressionResult, SaveResult } from '../platform/records';
import { compressedFileName } from '../results/fileName';
import { leafOf, withoutCopyNumber } from './folders';
import { stemOf } from './saveRules';

/**
 * The photo behind a result, whatever preset made it: its working file and,
 * when known, the digest of the bytes the core received.
 */
export function resultIdentity(result: Pick<CompressionResult, 'originalPath' | 'originalSha256'>): string {
  const digest = typeof result.originalSha256 === 'string' ? result.originalSha256 : '';
  return digest === '' ? result.originalPath : `${result.originalPath}#${digest}`;
}

/**
 * The stem a saved copy gets when the user has not renamed it: the copy's
 * name without the "_compressed" mark and the extension, then "_" and the
 * preset's suffix unless the stem already ends with it.
 */
export function defaultSaveStem(compressedPath: string, renameSuffix: string): string {
  let stem = compressedFileName(compressedPath);
  const dot = stem.lastIndexOf('.');
  if (dot >= 0 && !stem.slice(dot + 1).includes('/')) stem = stem.slice(0, dot);
  const suffix = renameSuffix.trim();
  if (suffix === '' || stem.toLowerCase().endsWith(`_${suffix.toLowerCase()}`)) return stem;
  return `${stem}_${suffix}`;
}

/**
 * Why a saved file did not get the name asked for: a file of that name was
 * already there (the name got a number, "photo (1).jpg"), or the whole path
 * was too long for the folder (the name was shortened to fit, and perhaps
 * numbered as well).
 */
export type RenameCause = 'clash' | 'shortened';

export function renameCause(saved: Pick<SaveResult, 'requestedPath' | 'finalPath'>): RenameCause {
  const requested = stemOf(leafOf(saved.requestedPath ?? ''));
  const final = stemOf(leafOf(saved.finalPath ?? ''));
  // Without the requested name there is nothing to tell a shortening by.
  if (requested === '' || withoutCopyNumber(final) === requested) return 'clash';
  return 'shortened';
}

/** The description of the batch save's "safely renamed" toast, by the causes of its renamed copies. */
export function renamedDescription(causes: readonly RenameCause[]): string {
  const many = causes.length > 1;
  if (causes.every((c) => c === 'clash')) return 'Files with the requested names already existed in that folder.';
  if (causes.every((c) => c === 'shortened')) {
    return many
      ? 'The requested names were too long for that folder, so they were shortened to fit.'
      : 'The requested name was too long for that folder, so it was shortened to fit.';
  }
  return 'Some files with the requested names already existed in that folder, and some names were too long, so they were shortened to fit.';
}

/** The description of a single save's "Saved as" toast. */
export function savedAsDescription(cause: RenameCause): string {
  return cause === 'clash'
    ? 'A file with that name already existed, so the new copy was safely renamed.'
    : 'That name was too long for the folder, so the new copy was saved under a shorter name.';
}
