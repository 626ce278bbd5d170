// Naming rules every saving path shares.

import type { CompressionResult } from '../platform/records';
import { compressedFileName } from '../results/fileName';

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
