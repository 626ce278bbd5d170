// The results summary bar's rules: what the batch adds up to, the lines that
// need the user's attention, and what the main button says and does. Pure
// functions of the bar's inputs, worked out again on every render.

import type { FolderImportWarning } from '../app/record';
import type { CompressionResult } from '../platform/records';
import { shownName } from '../presets/presetTexts';
import type { HelpTopicKey } from '../ui/helpTopics';
import {
  classifyOutcome,
  formatPercent,
  hasGeometryOrFormatChange,
  isAlreadyOptimised,
  isReadyResult,
  type OutcomeClass,
  type ResultFields,
} from './outcome';

export const BYTES_PER_MB = 1_048_576;

export interface SummaryInput {
  results: readonly ResultFields[];
  activePlatform: string;
  selectedDestinationCount: number;
  savedDestination: string | null;
  savedCount: number;
  hasSaveFailed: boolean;
  saveFailureKind: string | null;
  batchCorruptCount: number;
  batchWrongFileCount: number;
  batchHeicCount: number;
  duplicateResults: readonly unknown[];
  folderImportWarnings: readonly FolderImportWarning[] | readonly string[];
  skippedPriorExports: number;
  isSaving: boolean;
  /** How many entries the problem list holds for the batch. */
  attention: number;
}

export interface SizeTotals {
  original: number;
  compressed: number;
  /** original − compressed, in bytes; negative when the batch grew. */
  difference: number;
}

export interface Summary {
  ready: number;
  failed: number;
  smaller: number;
  optimised: number;
  changed: number;
  kept: number;
  outcomes: Record<OutcomeClass, number>;
  attention: number;
  intakeProblems: number;
  saved: number;
  remaining: number;
  partlySaved: boolean;
  allSaved: boolean;
  recompressNeeded: boolean;
  replacementNeeded: boolean;
  platformName: string;
  totals: SizeTotals;
  /** The megabytes saved (or added), never below 0.1; null when the totals are equal. */
  megabytes: number | null;
  /** A difference too small to show as 0.1: printed "< 0.1". */
  tinyMegabytes: boolean;
  batchPercent: number;
}

const positive = (n: number | undefined): n is number => typeof n === 'number' && n > 0;

/** Sums over the ready results whose two sizes are both known. */
export function sizeTotals(results: readonly ResultFields[]): SizeTotals {
  let original = 0;
  let compressed = 0;
  for (const r of results) {
    if (!isReadyResult(r) || !positive(r.originalSize) || !positive(r.compressedSize)) continue;
    original += r.originalSize;
    compressed += r.compressedSize;
  }
  return { original, compressed, difference: original - compressed };
}

export function megabyteFigure(difference: number): { megabytes: number | null; tiny: boolean } {
  if (difference === 0) return { megabytes: null, tiny: false };
  const mb = Math.abs(difference) / BYTES_PER_MB;
  return { megabytes: Math.max(mb, 0.1), tiny: mb < 0.05 };
}

/** The megabyte figure as printed: one decimal, or "< 0.1" for a tiny one. */
export function formatMegabytes(value: number, tiny: boolean): string {
  return tiny ? '< 0.1' : value.toFixed(1);
}

export function summarize(input: SummaryInput): Summary {
  const readyResults = input.results.filter(isReadyResult);
  const ready = readyResults.length;
  const failed = input.results.length - ready;
  const outcomes: Record<OutcomeClass, number> = {
    failed: 0,
    reduced: 0,
    keptUnchanged: 0,
    strippedOnly: 0,
    convertedLarger: 0,
  };
  for (const r of input.results) outcomes[classifyOutcome(r)] += 1;

  const saved = Math.min(input.savedCount, ready);
  const remaining = Math.max(ready - saved, 0);
  const totals = sizeTotals(input.results);
  const { megabytes, tiny } = megabyteFigure(totals.difference);
  const failedSave = input.hasSaveFailed;
  const kind = input.saveFailureKind;

  return {
    ready,
    failed,
    smaller: readyResults.filter((r) => positive(r.compressedSize) && r.compressedSize < (r.originalSize ?? 0)).length,
    optimised: readyResults.filter(isAlreadyOptimised).length,
    changed: readyResults.filter(hasGeometryOrFormatChange).length,
    kept: readyResults.filter((r) => r.preservedOriginal === true).length,
    outcomes,
    attention: input.attention,
    intakeProblems: input.batchCorruptCount + input.batchWrongFileCount + input.batchHeicCount,
    saved,
    remaining,
    partlySaved: saved > 0 && remaining > 0,
    allSaved: ready > 0 && remaining === 0,
    recompressNeeded: failedSave && (kind === 'source-missing' || kind === 'recompress-required'),
    replacementNeeded: failedSave && kind === 'unsafe-source',
    platformName: shownName(input.activePlatform),
    totals,
    megabytes,
    tinyMegabytes: tiny,
    batchPercent: totals.original === 0 ? 0 : (totals.difference / totals.original) * 100,
  };
}

/** "photo" or "photos" after a count. */
export function photos(n: number): string {
  return `${n} photo${n === 1 ? '' : 's'}`;
}

export function attentionText(n: number): string {
  return n === 1 ? `${n} file needs attention` : `${n} files need attention`;
}

export const REVIEW_AND_FIX = 'Review & fix';

/** The left side is a column when it has more than the summary line to say. */
export function stacksLines(s: Summary, input: Pick<SummaryInput, 'duplicateResults' | 'folderImportWarnings' | 'skippedPriorExports'>): boolean {
  return (
    s.intakeProblems > 0 ||
    input.duplicateResults.length > 0 ||
    input.folderImportWarnings.length > 0 ||
    input.skippedPriorExports > 0 ||
    (s.failed > 0 && s.ready > 0)
  );
}

/**
 * One piece of the summary line. `strong` pieces are bold; the `figure`
 * piece is the animated megabyte figure (accent, monospace).
 */
export type LinePiece = { text: string; strong?: boolean } | { figure: true };

export type SummaryLine =
  | { kind: 'mixed'; readyText: string; attentionText: string }
  | { kind: 'pieces'; pieces: LinePiece[] };

export function summaryLine(s: Summary): SummaryLine {
  if (s.failed > 0 && s.ready > 0) {
    return { kind: 'mixed', readyText: `${photos(s.ready)} ready`, attentionText: `${attentionText(s.attention)} · ${REVIEW_AND_FIX}` };
  }
  const pieces: LinePiece[] = [{ text: photos(s.ready), strong: true }];
  const count = (n: number, words: string) => pieces.push({ text: ' · ' }, { text: String(n), strong: true }, { text: ` ${words}` });
  if (s.smaller === 0 && s.optimised > 0 && s.changed === 0) {
    pieces.push({ text: ' · Store-ready' });
    return { kind: 'pieces', pieces };
  }
  if (s.megabytes !== null) {
    if (s.ready === 1 && s.batchPercent > 0) {
      pieces.push({ text: ' · ' }, { text: `${formatPercent(s.batchPercent)}% smaller`, strong: true });
    }
    pieces.push({ text: ' · ' }, { figure: true }, { text: s.totals.difference < 0 ? ' MB larger' : ' MB saved' });
    if (s.optimised > 0) count(s.optimised, 'already optimised');
    if (s.changed > 0) count(s.changed, 'resized');
    if (s.kept > 0) count(s.kept, 'original quality kept');
  } else {
    if (s.changed > 0) count(s.changed, 'resized');
    if (s.kept > 0) count(s.kept, 'original quality kept');
    if (s.optimised > 0 && s.changed === 0 && s.kept === 0) count(s.optimised, 'already optimised');
  }
  return { kind: 'pieces', pieces };
}

/** The summary line as one text, with the megabyte figure at its final value. */
export function summaryLineText(s: Summary): string {
  const line = summaryLine(s);
  if (line.kind === 'mixed') return `${line.readyText} / ${line.attentionText}`;
  const figure = s.megabytes === null ? '' : formatMegabytes(s.megabytes, s.tinyMegabytes);
  return line.pieces.map((p) => ('figure' in p ? figure : p.text)).join('');
}

/** The outcome breakdown, when some photos could not be made smaller; null otherwise. */
export function outcomeBreakdown(s: Summary): { warning: boolean; text: string } | null {
  const o = s.outcomes;
  if (o.keptUnchanged === 0 && o.strippedOnly === 0 && o.convertedLarger === 0) return null;
  const items: [number, string][] = [
    [o.reduced, 'reduced'],
    [o.keptUnchanged, 'original unchanged (already efficient)'],
    [o.strippedOnly, 'metadata removed, image unchanged'],
    [o.convertedLarger, 'converted as required but larger than original'],
    [o.failed, 'failed'],
  ];
  return {
    warning: o.convertedLarger > 0,
    text: items
      .filter(([n]) => n > 0)
      .map(([n, words]) => `${n} ${words}`)
      .join(' · '),
  };
}

/** Files refused at intake are listed apart only when no result failed (failures are in the line). */
export function showsRefusedFiles(s: Summary): boolean {
  return s.intakeProblems > 0 && s.failed === 0 && s.attention > 0;
}

export function duplicatesText(n: number): string {
  return n === 1
    ? 'You already added this photo. It was not compressed again.'
    : `You already added these ${n} photos. They were not compressed again.`;
}

export function priorExportsText(n: number): string {
  return n === 1
    ? 'One previously saved copy was left out. Only the originals were checked.'
    : `${n} previously saved copies were left out. Only the originals were checked.`;
}

export const NO_ACTION_NEEDED = 'No action needed.';

export const FOLDER_WARNINGS: Record<FolderImportWarning, { text: string; action: string }> = {
  unreadable: { text: 'Some items in that folder could not be read.', action: 'Choose another folder' },
  truncated: { text: 'Some folder items were left out because the folder is large.', action: 'Choose a smaller folder' },
};

/** The help topic of the refused files of an all-failed batch. */
export function intakeHelpKey(
  s: Pick<Summary, 'intakeProblems'>,
  counts: Pick<SummaryInput, 'batchHeicCount' | 'batchWrongFileCount' | 'batchCorruptCount'>,
): HelpTopicKey {
  if (s.intakeProblems === 0) return 'CORRUPT_PHOTO';
  const unsupported = counts.batchHeicCount > 0 || counts.batchWrongFileCount > 0;
  if (unsupported && counts.batchCorruptCount === 0) return 'UNSUPPORTED_FORMAT';
  if (!unsupported && counts.batchCorruptCount > 0) return 'CORRUPT_PHOTO';
  return 'SKIPPED_FILES';
}

/** The help topic beside the main button after a failed save. */
export function saveHelpKey(s: Pick<Summary, 'recompressNeeded' | 'replacementNeeded'>): HelpTopicKey {
  if (s.recompressNeeded) return 'COMPRESSED_COPY_MISSING';
  if (s.replacementNeeded) return 'UNSAFE_SOURCE_PHOTO';
  return 'PHOTO_DIDNT_SAVE';
}

export type MainAction = 'none' | 'openFolder' | 'recompressRemaining' | 'choosePhotos' | 'save';

export interface MainButton {
  saveState: 'saving' | 'open-folder' | 'save';
  title: string;
  label: string;
  /** The icon before the label. */
  icon: 'download' | 'open-folder' | null;
  action: MainAction;
}

/**
 * The main button. Its label always names what a click does: after a save
 * failed because copies went missing it recompresses, after an unsafe
 * source it asks for replacement photos, whether or not some photos were
 * saved already.
 */
export function mainButton(
  s: Summary,
  input: Pick<SummaryInput, 'isSaving' | 'savedDestination' | 'selectedDestinationCount'>,
): MainButton {
  const destinationSet = input.savedDestination !== null && input.savedDestination !== '';
  const saveState = input.isSaving ? 'saving' : destinationSet ? 'open-folder' : 'save';
  const title = destinationSet ? 'Open folder with saved images' : 'Click to save all images';
  const counted = s.partlySaved ? s.remaining : s.ready;
  const one = counted === 1;
  const action: MainAction = input.isSaving
    ? 'none'
    : destinationSet
      ? 'openFolder'
      : s.recompressNeeded
        ? 'recompressRemaining'
        : s.replacementNeeded
          ? 'choosePhotos'
          : 'save';
  // The open-folder icon belongs to the "Open folder" label; the download
  // icon stays while saving unless the batch was already partly saved.
  const icon = destinationSet ? (input.isSaving ? null : 'open-folder') : s.partlySaved ? null : 'download';

  let label: string;
  if (input.isSaving) label = 'Saving…';
  else if (destinationSet) label = 'Open folder';
  else if (s.recompressNeeded) label = one ? 'Recompress remaining image' : `Recompress ${s.remaining} remaining photos`;
  else if (s.replacementNeeded) label = one ? 'Choose replacement photo' : 'Choose replacement photos';
  else if (input.selectedDestinationCount > 1 && !s.partlySaved) label = `Prepare for ${input.selectedDestinationCount} destinations`;
  else if (s.partlySaved) label = one ? 'Save remaining image' : `Save ${s.remaining} remaining photos`;
  else if (s.platformName.toLowerCase() === 'custom') label = one ? 'Save image' : 'Save all images';
  else label = one ? `Save for ${s.platformName}` : `Save all for ${s.platformName}`;

  return { saveState, title, label, icon, action };
}

/**
 * Whether an unsafe-source save failure is outdated: the batch holds a ready
 * result that was not there when the save failed (replacement photos were
 * added), so the main button saves again instead of asking for photos.
 */
export function unsafeFailureOutdated(
  pathsAtFailure: ReadonlySet<string>,
  results: readonly Pick<CompressionResult, 'compressedPath' | 'error'>[],
): boolean {
  return results.some((r) => isReadyResult(r) && !!r.compressedPath && !pathsAtFailure.has(r.compressedPath));
}
