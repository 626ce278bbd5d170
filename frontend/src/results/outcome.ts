// What happened to one photo: the predicates over a compression result, the
// percent format, the status line of its card and its outcome class. Pure
// functions of one result; the card and the summary bar share them.
//
// The core may leave a flag out of a result: a missing flag counts as false.

import type { CompressionResult } from '../platform/records';

export type ResultFields = Partial<
  Pick<
    CompressionResult,
    | 'compressedPath'
    | 'originalSize'
    | 'compressedSize'
    | 'reductionPercent'
    | 'compressedWidth'
    | 'compressedHeight'
    | 'alreadyOptimised'
    | 'geometryChanged'
    | 'formatChanged'
    | 'preservedOriginal'
    | 'largerThanSource'
    | 'deliveredSource'
    | 'error'
  >
>;

export type DeliveredSource = 'encoded' | 'unchanged' | 'metadataStripped';

export type OutcomeClass = 'failed' | 'keptUnchanged' | 'strippedOnly' | 'convertedLarger' | 'reduced';

const positive = (n: number | undefined): n is number => typeof n === 'number' && n > 0;

/** A result the batch can save: it carries no error text. */
export function isReadyResult(result: Pick<ResultFields, 'error'>): boolean {
  return !(typeof result.error === 'string' && result.error !== '');
}

export function hasGeometryOrFormatChange(result: ResultFields): boolean {
  return result.geometryChanged === true || result.formatChanged === true;
}

export function deliveredSourceOf(result: ResultFields): DeliveredSource | string {
  return result.deliveredSource ?? 'encoded';
}

export function isAlreadyOptimised(result: ResultFields): boolean {
  return result.alreadyOptimised === true && !hasGeometryOrFormatChange(result) && result.preservedOriginal !== true;
}

export function isLargerThanSource(result: ResultFields): boolean {
  if (result.largerThanSource === true) return true;
  if (positive(result.originalSize) && positive(result.compressedSize)) return result.compressedSize > result.originalSize;
  return false;
}

export function isReduced(result: ResultFields): boolean {
  if (isLargerThanSource(result)) return false;
  if (!positive(result.originalSize) || !positive(result.compressedSize)) return false;
  return result.compressedSize < result.originalSize;
}

/** "{width} × {height}" of the compressed copy, or the empty text when either is unknown. */
export function dimensionText(result: ResultFields): string {
  return positive(result.compressedWidth) && positive(result.compressedHeight)
    ? `${result.compressedWidth} × ${result.compressedHeight}`
    : '';
}

/**
 * A saving as the interface prints it: whole numbers, except that a figure
 * just under 100 is cut to one decimal rather than rounded up, so a photo
 * that kept a sliver of its bytes never reads "100% smaller".
 */
export function formatPercent(p: number): string {
  if (!Number.isFinite(p) || p <= 0) return '0';
  if (p < 100 && Math.round(p) === 100) {
    // The small nudge keeps 99.7 (stored as 99.69999…) from printing 99.6.
    const cut = Math.floor(p * 10 + 1e-9) / 10;
    return cut.toFixed(1).replace(/\.0$/, '');
  }
  return String(Math.round(p));
}

/** The status line of a result card. The percent is the core's own figure. */
export function describeResult(result: ResultFields): string {
  const dims = dimensionText(result);
  const withDims = (text: string) => (dims === '' ? text : `${dims} • ${text}`);
  const delivered = deliveredSourceOf(result);
  const larger = isLargerThanSource(result);
  const changed = hasGeometryOrFormatChange(result);
  const percent = () => formatPercent(result.reductionPercent ?? 0);

  if (delivered === 'unchanged') {
    return withDims(
      changed || larger
        ? 'Original unchanged — converted version would be larger'
        : 'Original unchanged — already efficient',
    );
  }
  if (delivered === 'metadataStripped') {
    return withDims(larger ? 'Metadata removed — larger than original' : 'Metadata removed • image unchanged');
  }
  if (larger) return withDims('Converted as required — larger than original');
  if (isAlreadyOptimised(result)) return withDims('Already optimised');
  if (changed && isReduced(result)) return withDims(`Resized • ${percent()}% smaller`);
  if (changed) return withDims('Resized');
  if (isReduced(result)) return withDims(`${percent()}% smaller`);
  return dims === '' ? 'Ready' : dims;
}

export function classifyOutcome(result: ResultFields): OutcomeClass {
  if (!isReadyResult(result)) return 'failed';
  const delivered = deliveredSourceOf(result);
  if (delivered === 'unchanged') return 'keptUnchanged';
  if (delivered === 'metadataStripped') return 'strippedOnly';
  if (isLargerThanSource(result)) return 'convertedLarger';
  if (isReduced(result)) return 'reduced';
  if (isAlreadyOptimised(result) || !hasGeometryOrFormatChange(result)) return 'keptUnchanged';
  return 'reduced';
}

/** The print preset flags copies whose shorter side is under this many pixels. */
export const PRINT_MIN_SIDE = 1500;

export type StatusBadge =
  | { kind: 'lowResolution'; text: string; tooltip: string }
  | { kind: 'alreadyOptimised'; text: string; status: 'already-optimised' }
  | { kind: 'compressed'; text: string; status: 'kept-original' | 'converted-larger' | 'compressed'; warning: boolean }
  | { kind: 'processing'; text: string; status: 'processing' };

export const LOW_RESOLUTION_TEXT = 'Low resolution. Use a larger image for sharper printing';
export const LOW_RESOLUTION_TOOLTIP = 'Use a larger original photo for a sharper print result';

export function isLowResolutionForPrint(result: ResultFields, activePresetId: string): boolean {
  return (
    activePresetId === 'pod' &&
    positive(result.compressedWidth) &&
    positive(result.compressedHeight) &&
    Math.min(result.compressedWidth, result.compressedHeight) < PRINT_MIN_SIDE
  );
}

/**
 * The badge a card shows. A copy without bytes or without a path is not
 * finished, whatever else the result claims, so it shows only "Processing…".
 */
export function statusBadgeOf(result: ResultFields, activePresetId: string): StatusBadge {
  if (!positive(result.compressedSize) || !result.compressedPath) {
    return { kind: 'processing', text: 'Processing…', status: 'processing' };
  }
  if (isLowResolutionForPrint(result, activePresetId)) {
    return { kind: 'lowResolution', text: LOW_RESOLUTION_TEXT, tooltip: LOW_RESOLUTION_TOOLTIP };
  }
  if (isAlreadyOptimised(result)) {
    const dims = dimensionText(result);
    return {
      kind: 'alreadyOptimised',
      text: dims === '' ? 'Already optimised' : `${dims} • Already optimised`,
      status: 'already-optimised',
    };
  }
  const larger = isLargerThanSource(result);
  const status =
    deliveredSourceOf(result) === 'unchanged' ? 'kept-original' : larger ? 'converted-larger' : 'compressed';
  return { kind: 'compressed', text: describeResult(result), status, warning: larger };
}
