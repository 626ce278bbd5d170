// What an intake yields: the usable photos and the tallies of the refused
// files, from the core's verdicts on paths and from a drop; and how those
// tallies join the batch's problem lists.

import type { FolderImportWarning, MainViewRecord } from '../app/record';
import type { FolderScanResult, InspectResult } from '../platform/records';
import { baseNameOf, nameKey, relativeSubfolder } from './paths';
import { diskPhoto, mimeTypeForFormat, type PhotoEntry } from './photoEntry';

/** The answer of `pathsToFiles` and the argument of `recordIntakeProblems`. */
export interface IntakeResult {
  files: PhotoEntry[];
  wrongFileCount: number;
  corruptFileCount: number;
  skippedFileNames: string[];
  folderImportWarnings: FolderImportWarning[];
  wrongFileNames: string[];
  corruptFileNames: string[];
  skippedPriorExports: number;
}

/** What the core said about one path: its own verdict, or the scan of the folder it is. */
export type PathOutcome = { kind: 'record'; record: InspectResult } | { kind: 'scan'; folder: string; scan: FolderScanResult };

/** What the toasts of an intake of paths are decided by, beside the result. */
export interface PathIntake {
  result: IntakeResult;
  /** The reason of the last scan that was not complete. */
  folderReason: string | null;
  truncated: boolean;
  folderScanned: boolean;
  /** How many records the folder scans listed. */
  scannedRecords: number;
  /** Names of the photos whose entry could not be built. */
  failedEntries: string[];
}

/** The record made for a path the core could not be asked about. */
export function unreadableRecord(path: string): InspectResult {
  const name = baseNameOf(path);
  return {
    path,
    originalFilename: name,
    status: 'unreadable',
    detectedSupportedFormat: null,
    canonicalExtension: null,
    correctedWorkingFilename: name,
    extensionMismatch: false,
    width: null,
    height: null,
    category: 'unreadable',
    reason: 'This file could not be read.',
  };
}

/** Turns the core's verdicts, in path order, into the photos and the refused files' tallies. */
export function tallyPathOutcomes(outcomes: readonly PathOutcome[], makePhoto = diskPhoto): PathIntake {
  const records: InspectResult[] = [];
  const subfolders = new Map<InspectResult, string>();
  const scanned = new Set<InspectResult>();
  let truncated = false;
  let skippedPriorExports = 0;
  let folderReason: string | null = null;
  let folderScanned = false;
  let scannedRecords = 0;

  for (const outcome of outcomes) {
    if (outcome.kind === 'record') {
      records.push(outcome.record);
      continue;
    }
    const { scan, folder } = outcome;
    const files = Array.isArray(scan.files) ? scan.files : [];
    for (const record of files) {
      records.push(record);
      subfolders.set(record, relativeSubfolder(record.path, folder));
      if (record.status === 'ready') scanned.add(record);
    }
    scannedRecords += files.length;
    truncated ||= scan.truncated === true;
    skippedPriorExports += Number(scan.skippedPriorExports) || 0;
    if (scan.category !== 'complete') folderReason = scan.reason;
    folderScanned = true;
  }

  const result: IntakeResult = {
    files: [],
    wrongFileCount: 0,
    corruptFileCount: 0,
    skippedFileNames: [],
    folderImportWarnings: [],
    wrongFileNames: [],
    corruptFileNames: [],
    skippedPriorExports,
  };
  const failedEntries: string[] = [];
  for (const record of records) {
    if (record.status !== 'ready' || !record.detectedSupportedFormat) {
      result.skippedFileNames.push(record.originalFilename);
      if (record.status === 'unsupported') {
        result.wrongFileNames.push(record.originalFilename);
        result.wrongFileCount += 1;
      } else {
        result.corruptFileNames.push(record.originalFilename);
        result.corruptFileCount += 1;
      }
      continue;
    }
    try {
      result.files.push(
        makePhoto(
          record.correctedWorkingFilename,
          mimeTypeForFormat(record.detectedSupportedFormat),
          record.path,
          !scanned.has(record),
          subfolders.get(record) ?? '',
        ),
      );
    } catch {
      result.corruptFileCount += 1;
      result.skippedFileNames.push(record.originalFilename);
      failedEntries.push(record.originalFilename);
    }
  }
  if (folderReason !== null) result.folderImportWarnings.push('unreadable');
  if (truncated) result.folderImportWarnings.push('truncated');
  return { result, folderReason, truncated, folderScanned, scannedRecords, failedEntries };
}

/** The toasts an intake of paths shows, in order. */
export type PathToast = 'skipped' | 'folder-read' | 'empty-folder' | 'truncated' | 'prior-exports-only' | 'prior-exports-skipped';

export function pathIntakeToasts(intake: PathIntake): PathToast[] {
  const { result, folderReason } = intake;
  const none = result.files.length === 0;
  const toasts: PathToast[] = [];
  if (result.skippedFileNames.length > 0 && none && folderReason === null) toasts.push('skipped');
  if (folderReason !== null && none) toasts.push('folder-read');
  if (folderReason === null && intake.folderScanned && intake.scannedRecords === 0) toasts.push('empty-folder');
  if (intake.truncated) toasts.push('truncated');
  if (result.skippedPriorExports > 0) toasts.push(none ? 'prior-exports-only' : 'prior-exports-skipped');
  return toasts;
}

/** "One file was skipped", "3 files were skipped". */
export function skippedTitle(count: number): string {
  return `${count === 1 ? 'One file was' : `${count} files were`} skipped`;
}

export function priorExportsSkippedText(count: number): string {
  const lead =
    count === 1
      ? 'One photo in that folder was saved before, so it was left out.'
      : `${count} photos in that folder were saved before, so they were left out.`;
  return `${lead} Only the originals were checked.`;
}

/** The refused files of one drop: every name in the order met, and those that could not be read. */
export interface DroppedWalkState {
  skippedNames: string[];
  readFailures: number;
  /** The names among `skippedNames` that were read failures (the rest are not photos). */
  readFailureNames: string[];
}

export function newWalkState(): DroppedWalkState {
  return { skippedNames: [], readFailures: 0, readFailureNames: [] };
}

/** Removes one occurrence of each of `taken` from `names` (a multiset difference, order kept). */
export function withoutNames(names: readonly string[], taken: readonly string[]): string[] {
  const left = [...taken];
  return names.filter((name) => {
    const at = left.indexOf(name);
    if (at < 0) return true;
    left.splice(at, 1);
    return false;
  });
}

/** The refused files of a drop, each name under its kind. */
export function dropTallies(state: DroppedWalkState): Omit<IntakeResult, 'files' | 'folderImportWarnings' | 'skippedPriorExports'> {
  return {
    wrongFileCount: Math.max(0, state.skippedNames.length - state.readFailures),
    corruptFileCount: state.readFailures,
    skippedFileNames: [...state.skippedNames],
    wrongFileNames: withoutNames(state.skippedNames, state.readFailureNames),
    corruptFileNames: [...state.readFailureNames],
  };
}

/**
 * Joins name lists: blanks dropped, one entry per name key, at the place the
 * key first appeared and in the last trimmed form it was given.
 */
export function mergeNameLists(...lists: readonly (readonly string[])[]): string[] {
  const order: string[] = [];
  const forms = new Map<string, string>();
  for (const list of lists) {
    for (const raw of list) {
      const name = raw.trim();
      if (name === '') continue;
      const key = nameKey(name);
      if (!forms.has(key)) order.push(key);
      forms.set(key, name);
    }
  }
  return order.map((key) => forms.get(key) as string);
}

type ProblemFields = Pick<
  MainViewRecord,
  | 'batchWrongFileCount'
  | 'batchCorruptCount'
  | 'skippedFileNames'
  | 'wrongFileNames'
  | 'corruptFileNames'
  | 'skippedPriorExports'
  | 'batchProblemsDismissed'
>;

/**
 * The batch's problem tallies after an intake that brought no photo: merged
 * into a finished batch on screen, else starting from this intake.
 */
export function intakeProblemsPatch(
  record: Pick<MainViewRecord, 'appState' | 'results'> & ProblemFields,
  intake: Omit<IntakeResult, 'files'>,
): Partial<ProblemFields> {
  const merge = record.appState === 'done' && record.results.length > 0;
  const patch: Partial<ProblemFields> = { batchProblemsDismissed: false };
  if (merge) {
    const known = new Set(record.skippedFileNames.map(nameKey));
    const fresh = (names: readonly string[], count: number) =>
      names.length > 0 ? names.filter((name) => !known.has(nameKey(name))).length : count;
    patch.batchWrongFileCount = record.batchWrongFileCount + fresh(intake.wrongFileNames, intake.wrongFileCount);
    patch.batchCorruptCount = record.batchCorruptCount + fresh(intake.corruptFileNames, intake.corruptFileCount);
    patch.skippedFileNames = [...record.skippedFileNames, ...intake.skippedFileNames];
    patch.wrongFileNames = mergeNameLists(record.wrongFileNames, intake.wrongFileNames);
    patch.corruptFileNames = mergeNameLists(record.corruptFileNames, intake.corruptFileNames);
    if (intake.skippedPriorExports > 0) patch.skippedPriorExports = record.skippedPriorExports + intake.skippedPriorExports;
  } else {
    patch.batchWrongFileCount = intake.wrongFileCount;
    patch.batchCorruptCount = intake.corruptFileCount;
    patch.skippedFileNames = [...intake.skippedFileNames];
    patch.wrongFileNames = mergeNameLists(intake.wrongFileNames);
    patch.corruptFileNames = mergeNameLists(intake.corruptFileNames);
    if (intake.skippedPriorExports > 0) patch.skippedPriorExports = intake.skippedPriorExports;
  }
  return patch;
}
