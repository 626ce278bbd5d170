// The Custom panel's values and the rules that read its fields: they live as
// long as the main window and are never written anywhere.

import type { Preset } from '../platform/records';
import { supportsTransparency } from './presetOptions';
import { isSizingMode, type SizingMode } from './presetTexts';

export type CustomFormat = 'jpeg' | 'png' | 'webp';

export const CUSTOM_FORMATS: readonly { value: CustomFormat; label: string }[] = [
  { value: 'jpeg', label: 'JPEG' },
  { value: 'png', label: 'PNG' },
  { value: 'webp', label: 'WebP' },
];

export const MAX_DIMENSION = 8192;

export interface CustomValues {
  width: number;
  height: number;
  /** What the width and height fields show; they may differ from the values while typing. */
  widthText: string;
  heightText: string;
  quality: number;
  /** What the quality field shows; it may differ from quality while typing. */
  qualityText: string;
  format: CustomFormat;
  sizingMode: SizingMode;
  /** The user picked the mode; the list's Custom record no longer sets it. */
  sizingModeChosen: boolean;
  allowEnlarge: boolean;
  backgroundColour: string;
  transparentBackground: boolean;
}

export const INITIAL_CUSTOM_VALUES: CustomValues = {
  width: 2048,
  height: 2048,
  widthText: '2048',
  heightText: '2048',
  quality: 82,
  qualityText: '82',
  format: 'jpeg',
  sizingMode: 'pad',
  sizingModeChosen: false,
  allowEnlarge: false,
  backgroundColour: '#ffffff',
  transparentBackground: false,
};

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

/**
 * A width or height field's text as the value it stands for once the field
 * is left: the digits before the first other character; nothing readable,
 * or zero, gives 1.
 */
export function parseDimension(text: string): number {
  const digits = /^\d*/.exec(text)?.[0] ?? '';
  const value = digits === '' ? 0 : Number.parseInt(digits, 10);
  return clamp(value === 0 ? 1 : value, 1, MAX_DIMENSION);
}

/**
 * The size a half-typed width or height already stands for, or null while
 * it stands for none: the field may be empty or out of range while the
 * seller types, and keeps what they type.
 */
export function typedDimension(text: string): number | null {
  if (!/^\d+$/.test(text)) return null;
  const value = Number.parseInt(text, 10);
  return value >= 1 && value <= MAX_DIMENSION ? value : null;
}

export type Dimension = 'width' | 'height';

const TEXT_OF = { width: 'widthText', height: 'heightText' } as const;

/** The values after a key in the width or height field. */
export function withTypedDimension(values: CustomValues, dimension: Dimension, text: string): CustomValues {
  const size = typedDimension(text);
  return { ...values, [TEXT_OF[dimension]]: text, ...(size === null ? {} : { [dimension]: size }) };
}

/** The values once the width or height field is left: the size its text stands for, shown as used. */
export function withCommittedDimension(values: CustomValues, dimension: Dimension): CustomValues {
  const size = parseDimension(values[TEXT_OF[dimension]]);
  return { ...values, [dimension]: size, [TEXT_OF[dimension]]: String(size) };
}

/** The quality a half-typed text already stands for, or null while it stands for none. */
export function typedQuality(text: string): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  return Number.isInteger(value) && value >= 1 && value <= 100 ? value : null;
}

/** The quality once the field is left: the nearest whole number (halves up), within 1..100. */
export function committedQuality(text: string, current: number): number {
  if (text.trim() === '') return current;
  const value = Number(text);
  if (!Number.isFinite(value)) return current;
  return clamp(Math.floor(value + 0.5), 1, 100);
}

/** A new output format; JPEG has no transparency, so the transparent background goes off. */
export function withFormat(values: CustomValues, format: CustomFormat): CustomValues {
  return {
    ...values,
    format,
    transparentBackground: supportsTransparency(format) ? values.transparentBackground : false,
  };
}

/** Until the user picks a mode, the panel follows the list's Custom record. */
export function followListMode(values: CustomValues, listMode: unknown): CustomValues {
  if (values.sizingModeChosen || !isSizingMode(listMode) || listMode === values.sizingMode) return values;
  return { ...values, sizingMode: listMode };
}

export function isCustomFormat(value: string): value is CustomFormat {
  return value === 'jpeg' || value === 'png' || value === 'webp';
}

/** The Custom record the picker hands on: the list's record with the panel's values. */
export function customRecord(base: Preset, values: CustomValues): Preset {
  return {
    ...base,
    maxWidth: values.width,
    maxHeight: values.height,
    format: values.format,
    quality: values.quality,
    sizingMode: values.sizingMode,
    allowEnlarge: values.allowEnlarge,
    transparentPad: values.transparentBackground,
    paddingColor: values.transparentBackground ? 'transparent' : values.backgroundColour,
    // The panel has no control for it.
    preserveQuality: false,
  };
}
