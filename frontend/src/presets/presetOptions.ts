// How a preset record becomes the options the core's compression and
// preflight commands take, and the small rules around the preset list.

import type { Preset } from '../platform/records';
import { isSizingMode, type SizingMode } from './presetTexts';

export const CUSTOM_ID = 'custom';
export const DEFAULT_PRESET_ID = 'shopify';

/** The sizing keys of the options; an absent key is left out of the JSON. */
export interface PresetSizingOptions {
  cropToFill: boolean;
  sizingMode: SizingMode;
  paddingColor?: string;
  allowEnlarge?: boolean;
  preserveQuality?: boolean;
}

/** What the preflight review sends beside the preset's id. */
export interface PresetCompressOptions extends PresetSizingOptions {
  quality: number;
  maxWidth: number;
  maxHeight: number;
  format: string;
}

export function resolveSizingMode(mode: unknown, cropToFill: boolean): SizingMode {
  if (isSizingMode(mode)) return mode;
  return cropToFill ? 'crop' : 'fit';
}

const HEX_COLOUR = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/;

/** A colour the core accepts: a 3- or 6-digit hex colour, "transparent", else white. */
export function normalizePaddingColor(text: string | null | undefined): string {
  const value = (text ?? '').trim().toLowerCase();
  if (value === 'transparent' || HEX_COLOUR.test(value)) return value;
  return '#ffffff';
}

export function supportsTransparency(format: string): boolean {
  return format === 'png' || format === 'webp' || format.startsWith('webp_');
}

export function isCustomPreset(preset: Pick<Preset, 'id'>): boolean {
  return preset.id === CUSTOM_ID;
}

export function presetSizingOptions(preset: Preset): PresetSizingOptions {
  const custom = isCustomPreset(preset);
  const cropToFill = custom && preset.cropToFill === true;
  const sizingMode = resolveSizingMode(preset.sizingMode, cropToFill);
  const options: PresetSizingOptions = { cropToFill, sizingMode };
  if (!custom) return options;
  if (sizingMode === 'pad') {
    options.paddingColor = normalizePaddingColor(preset.transparentPad === true ? 'transparent' : preset.paddingColor);
  }
  options.allowEnlarge = preset.allowEnlarge === true;
  options.preserveQuality = preset.preserveQuality !== false;
  return options;
}

export function presetCompressOptions(preset: Preset): PresetCompressOptions {
  return {
    quality: preset.quality,
    maxWidth: preset.maxWidth,
    maxHeight: preset.maxHeight,
    format: preset.format,
    ...presetSizingOptions(preset),
  };
}

/** The settings method that matches a preset's output format. */
export function settingsMethodFor(format: string): string {
  if (format === 'webp') return 'webp_lossy';
  if (format === 'png') return 'lossless';
  return 'lossy';
}

export function findPreset(presets: readonly Preset[], id: string): Preset | undefined {
  return presets.find((preset) => preset.id === id);
}

/** The preset a launch and start over begin with: shopify, else the first of the list. */
export function defaultPreset(presets: readonly Preset[]): Preset | undefined {
  return findPreset(presets, DEFAULT_PRESET_ID) ?? presets[0];
}

/** The presets the destinations picker offers: all but Custom, in the list's order. */
export function choosablePresets(presets: readonly Preset[]): Preset[] {
  return presets.filter((preset) => !isCustomPreset(preset));
}

/**
 * Ticking a destination toggles it: a ticked id is removed, an unticked one
 * appended, so the save works through them in the order they were ticked.
 */
export function toggleDestination(pending: readonly string[], id: string): string[] {
  return pending.includes(id) ? pending.filter((p) => p !== id) : [...pending, id];
}
