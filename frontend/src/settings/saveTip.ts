// The save tip: when the banner above the results' Save button shows, and
// what it says.

import type { MainViewRecord } from '../app/record';
import { findPreset } from '../presets/presetOptions';
import { shownName } from '../presets/presetTexts';
import { isReadyResult } from '../results/outcome';

/** The tips store key of the save tip. */
export const SAVE_TIP_KEY = 'hint_saveall';

type TipFields = Pick<
  MainViewRecord,
  | 'showSaveTip'
  | 'settingsDrawerOpen'
  | 'isSavingBatch'
  | 'savedDestinationShown'
  | 'duplicateResults'
  | 'results'
  | 'savedPaths'
>;

/** The successful results not saved yet. */
export function unsavedReadyCount(r: Pick<MainViewRecord, 'results' | 'savedPaths'>): number {
  return r.results.filter((x) => isReadyResult(x) && !r.savedPaths.has(x.compressedPath)).length;
}

/** Some successful result of the batch was saved already. */
export function someSaved(r: Pick<MainViewRecord, 'results' | 'savedPaths'>): boolean {
  return r.results.some((x) => isReadyResult(x) && r.savedPaths.has(x.compressedPath));
}

/**
 * The banner shows while the tip is eligible, the drawer is closed, no batch
 * save runs, the batch has neither one common saved folder nor duplicates,
 * and something successful is still unsaved.
 */
export function saveTipVisible(r: TipFields): boolean {
  return (
    r.showSaveTip &&
    !r.settingsDrawerOpen &&
    !r.isSavingBatch &&
    !r.savedDestinationShown &&
    r.duplicateResults.length === 0 &&
    unsavedReadyCount(r) > 0
  );
}

/** The active preset's shown name ("your settings" when none is active). */
export function tipPresetName(r: Pick<MainViewRecord, 'presets' | 'activePresetId' | 'activePreset'>): string {
  const label = findPreset(r.presets, r.activePresetId)?.label ?? r.activePreset?.label;
  return label ? shownName(label) : 'your settings';
}

export interface SaveLabelInput {
  /** Successful results not yet saved. */
  unsaved: number;
  someSaved: boolean;
  presetName: string;
  destinationCount: number;
}

/** The label of the main Save action as the tip names it. */
export function saveTipLabel({ unsaved, someSaved: partly, presetName, destinationCount }: SaveLabelInput): string {
  const custom = presetName.toLowerCase() === 'custom';
  const destinations = `Save for ${destinationCount} destinations`;
  if (unsaved === 1) {
    if (custom) return 'Save image';
    if (destinationCount > 1) return destinations;
    return `Save for ${presetName}`;
  }
  if (partly) return `Save ${unsaved} remaining`;
  if (custom) return 'Save all images';
  if (destinationCount > 1) return destinations;
  return `Save all for ${presetName}`;
}

/** The tip's one sentence. */
export function saveTipMessage(input: SaveLabelInput): string {
  const label = saveTipLabel(input);
  return input.unsaved === 1
    ? `Your photo is ready. ${label} to continue.`
    : `Your ${input.unsaved} photos are ready. ${label} to continue.`;
}
