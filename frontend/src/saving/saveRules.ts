// The rules of a batch save that need no native side: which results are
// ready and unsaved, which presets a save writes for, how a failed save is
// handled and what its messages offer.

import { DISCARDED_DESTINATION, type MainViewRecord } from '../app/record';
import type { CompressionResult, Preset } from '../platform/records';
import { findPreset } from '../presets/presetOptions';
import { isReadyResult } from '../results/outcome';
import type { SaveFailureKind } from './failures';

/** The pause before a failed step of a save is tried once more. */
const RETRY_DELAY_MS = 300;

export function pauseBeforeRetry(): Promise<void> {
  return new Promise<void>((resolve) => window.setTimeout(resolve, RETRY_DELAY_MS));
}

/** "1 image" or "3 images". */
export function count(n: number, one: string, many = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}

/** The remembered destination when it is a real folder (never the discard marker). */
export function rememberedFolder(r: Pick<MainViewRecord, 'savedDestinationRemembered'>): string | null {
  const folder = r.savedDestinationRemembered;
  return folder && folder !== DISCARDED_DESTINATION ? folder : null;
}

export function readyResults(r: Pick<MainViewRecord, 'results'>): CompressionResult[] {
  return r.results.filter(isReadyResult);
}

export function unsavedResults(r: Pick<MainViewRecord, 'results' | 'savedPaths'>): CompressionResult[] {
  return readyResults(r).filter((x) => !r.savedPaths.has(x.compressedPath));
}

/** The label of the active preset: the list's record, else the active record, else its id. */
export function activePresetLabel(r: Pick<MainViewRecord, 'presets' | 'activePresetId' | 'activePreset'>): string {
  return findPreset(r.presets, r.activePresetId)?.label ?? r.activePreset?.label ?? r.activePresetId;
}

/** A preset label as the progress line names it: without a leading "For" and the blanks after it. */
export function progressLabel(label: string): string {
  return label.replace(/^For\s+/, '');
}

/** The file name's stem: without its last extension. */
export function stemOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/** The presets a save writes for, in the order chosen; ids without a preset are left out. */
export function destinationPresets(r: Pick<MainViewRecord, 'selectedDestinations' | 'activePresetId' | 'activePreset' | 'presets'>): Preset[] {
  const list: Preset[] = [];
  for (const id of r.selectedDestinations) {
    const preset = id === r.activePresetId ? r.activePreset : findPreset(r.presets, id);
    if (preset) list.push(preset);
  }
  return list;
}

/**
 * The kind a failed save is handled as: the kinds of a whole failed export
 * (or of the one failure) judged together.
 */
export function handlingKind(first: SaveFailureKind, kinds: readonly SaveFailureKind[]): SaveFailureKind {
  const all = (...allowed: SaveFailureKind[]) => kinds.every((k) => allowed.includes(k));
  if (all('source-missing', 'recompress-required')) return first;
  if (all('unsafe-source')) return 'unsafe-source';
  if (all('permission')) return 'permission';
  if (all('disk-full')) return 'disk-full';
  if (all('folder-missing', 'path-too-long', 'generic')) return first;
  return 'generic';
}

/** What the partial-save toast offers, by the kinds of the copies that failed. */
export type PartialAction = 'recompress' | 'choosePhotos' | 'chooseFolder' | 'tryAgain';

export function partialAction(kinds: readonly SaveFailureKind[]): PartialAction {
  const all = (...allowed: SaveFailureKind[]) => kinds.every((k) => allowed.includes(k));
  if (all('source-missing', 'recompress-required')) return 'recompress';
  if (all('unsafe-source')) return 'choosePhotos';
  if (all('permission', 'disk-full', 'folder-missing', 'path-too-long')) return 'chooseFolder';
  return 'tryAgain';
}

export const PARTIAL_DESCRIPTION: Record<PartialAction, string> = {
  recompress: 'The saved photos are safe. Recompress the originals to recreate the missing copies.',
  choosePhotos:
    'The saved photos are safe. Download those photos fully, or copy them to Desktop or Downloads, then choose those copies.',
  chooseFolder: 'The saved photos are safe. You can continue with the remaining photos.',
  tryAgain: 'The saved photos are safe. You can continue with the remaining photos.',
};
