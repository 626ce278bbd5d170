// The progress panel's pure rules: what its status line, counter and
// per-photo list show for the main view's progress fields.

import type { FileStatusFlags } from '../app/record';
import { CHECKING_MESSAGE, PREPARING_MESSAGE } from './runRules';

export type EntryStatus = 'waiting' | 'active' | 'done';

export interface ProgressEntry extends Partial<FileStatusFlags> {
  id: number;
  filename: string;
  reductionPercent: number | null;
  status: EntryStatus;
}

export const CHECK_PHASE_STATUS = 'Checking which files can be compressed...';
export const SAFE_TO_MINIMISE = "Safe to minimise — I'll keep going";
export const ORIGINALS_SAFE = 'Your originals are never touched';
const KEY_LIMIT = 120;

export function isCheckPhase(cyclingStatusMessage: string): boolean {
  return cyclingStatusMessage === CHECKING_MESSAGE;
}

export function isLowMemory(cyclingStatusMessage: string): boolean {
  return cyclingStatusMessage.toLowerCase().includes('keep your computer running smoothly');
}

/** The messages the status line rotates through. */
export function statusMessages(checkPhase: boolean, machineMode: string | null): string[] {
  if (checkPhase) return [CHECK_PHASE_STATUS];
  return [
    machineMode === 'conservative' ? 'Running quietly in the background' : 'Processing your photos...',
    SAFE_TO_MINIMISE,
    ORIGINALS_SAFE,
  ];
}

/** A file name as a lookup key: unusual characters become "_", at most 120 long, extension kept. */
export function progressKey(name: string): string {
  const key = name.replace(/[^A-Za-z0-9._-]/g, '_');
  if (key.length <= KEY_LIMIT) return key;
  const dot = key.lastIndexOf('.');
  if (dot <= 0) return key.slice(0, KEY_LIMIT);
  const extension = key.slice(dot);
  if (extension.length >= KEY_LIMIT) return key.slice(0, KEY_LIMIT);
  return key.slice(0, KEY_LIMIT - extension.length) + extension;
}

/** The percent with one decimal, without it when the rounded value is whole. */
export function formatSavingsPercent(percent: number): string {
  const rounded = Math.round(percent * 10) / 10;
  return Number.isInteger(rounded) ? String(rounded) : rounded.toFixed(1);
}

export function percentOf(completed: number, total: number): number {
  if (total === 0) return 0;
  return Math.min(100, Math.max(0, (completed / total) * 100));
}

export function counterText(checkPhase: boolean, completed: number, batchCompleted: number, total: number): string {
  if (total <= 0) return PREPARING_MESSAGE;
  return checkPhase ? `${completed} of ${total} files checked` : `${batchCompleted} of ${total} photos done`;
}

export function entryStatus(id: number, completed: number, started: number): EntryStatus {
  if (id < completed) return 'done';
  if (id < started) return 'active';
  return 'waiting';
}

/** The entries of a run: one per photo, "waiting", named by the run (else "Photo n"). */
export function buildEntries(total: number, fileNames: readonly string[]): ProgressEntry[] {
  return Array.from({ length: Math.max(0, total) }, (_, id) => ({
    id,
    filename: fileNames[id] || `Photo ${id + 1}`,
    reductionPercent: null,
    status: 'waiting' as const,
  }));
}

/** An entry's savings and flags: by its index key, else its name, else the name's key. */
export function lookupEntry<T>(map: ReadonlyMap<string, T>, entry: Pick<ProgressEntry, 'id' | 'filename'>): T | undefined {
  return map.get(`__index_${entry.id}`) ?? map.get(entry.filename) ?? map.get(progressKey(entry.filename));
}

export type SavingsTone = 'strong' | 'muted' | 'failed';

/** What the savings column says for an entry (with its tone), or null for nothing. */
export function savingsLabel(
  entry: Pick<ProgressEntry, 'status' | 'reductionPercent' | keyof FileStatusFlags>,
  shownPercent: number | null = entry.reductionPercent,
): { text: string; tone: SavingsTone } | null {
  if (entry.status === 'waiting') return null;
  if (entry.status === 'active') return { text: 'Compressing...', tone: 'muted' };
  if (entry.failed) return { text: 'Failed', tone: 'failed' };
  if (entry.reductionPercent === null || shownPercent === null) return { text: 'Savings unavailable', tone: 'muted' };
  const percent = shownPercent;
  const smaller = `${formatSavingsPercent(percent)}% smaller`;
  let text: string;
  if (entry.preservedOriginal) text = 'Original unchanged';
  else if (entry.alreadyOptimised && !entry.geometryChanged && !entry.formatChanged) text = 'Already optimised';
  else if (entry.geometryChanged || entry.formatChanged) text = entry.reductionPercent > 0 ? smaller : 'Resized';
  else if (entry.reductionPercent <= 0) text = 'Done';
  else text = smaller;
  return { text, tone: 'strong' };
}

/** The count-up's eased share after a fraction t of its time. */
export function countUpEase(t: number): number {
  const clamped = Math.min(1, Math.max(0, t));
  return 1 - (1 - clamped) ** 3;
}
