// Rules about the in-memory settings record: the record used when the
// start-up load fails, what a switch shows for it, and which keys a save
// actually changes.

import type { AppSettings } from '../platform/records';

/**
 * The record shown when the start-up load failed. It is never written as a
 * whole: a later save puts only the user's own change on top of a fresh
 * load. No `strip_exif` and no `auto_rename`, so the core keeps its own
 * defaults for them.
 */
export function fallbackSettings(): AppSettings {
  return {
    compression_quality: 82,
    method: 'webp_lossy',
    output_folder: '',
    vault_enabled: false,
    backup_path: null,
    verification_method: 'size',
    last_verified: null,
    backup_history: [],
    send_diagnostics: false,
  };
}

/** The diagnostics consent a record gives: only a stored `true` counts. */
export function consentOf(record: Pick<AppSettings, 'send_diagnostics'> | null | undefined): boolean {
  return record?.send_diagnostics === true;
}

/** The location switch: on unless the record says false. */
export function locationHidingOn(record: Pick<AppSettings, 'strip_exif'>): boolean {
  return record.strip_exif !== false;
}

export const ASK_WHERE_TO_SAVE = 'Ask where to save';

/** The drawer's save folder line: the folder, or "Ask where to save" when there is none. */
export function shownSaveFolder(record: Pick<AppSettings, 'output_folder'>): string {
  const folder = record.output_folder;
  return typeof folder === 'string' && folder.trim() !== '' ? folder : ASK_WHERE_TO_SAVE;
}

function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  return JSON.stringify(a) === JSON.stringify(b);
}

/**
 * The keys a caller changed: those of `record` whose values differ from the
 * record it was built from (`base`, the one shown). A key the record leaves
 * out is no change. Without a base every key of the record counts.
 */
export function settingChanges(record: AppSettings, base: AppSettings | null): Partial<AppSettings> {
  const changes: Record<string, unknown> = {};
  const before = (base ?? {}) as Record<string, unknown>;
  for (const [key, value] of Object.entries(record)) {
    if (value === undefined) continue;
    if (base === null || !(key in before) || !sameValue(before[key], value)) changes[key] = value;
  }
  return changes as Partial<AppSettings>;
}

/**
 * What a save writes: the stored record as it is now, with the caller's
 * changes on top, so values the core wrote meanwhile (the method and quality
 * of a run, the vault keys) stay as they are.
 */
export function withChanges(stored: AppSettings, changes: Partial<AppSettings>): AppSettings {
  return { ...stored, ...changes };
}
