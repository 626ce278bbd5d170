import { describe, expect, test } from 'vitest';
import type { Preset } from '../platform/records';
import {
  INITIAL_CUSTOM_VALUES,
  committedQuality,
  customRecord,
  followListMode,
  parseDimension,
  typedDimension,
  typedQuality,
  withCommittedDimension,
  withFormat,
  withTypedDimension,
  type CustomValues,
} from './customValues';

describe('parseDimension', () => {
  test.each([
    ['800', 800],
    ['', 1],
    ['0', 1],
    ['000', 1],
    ['12.7', 12],
    ['9000', 8192],
    ['8192', 8192],
    ['8193', 8192],
    ['1', 1],
    ['-5', 1],
    ['abc', 1],
    ['42px', 42],
    ['0042', 42],
    ['99999999999999999999999', 8192],
  ])('%j gives %i', (text, expected) => {
    expect(parseDimension(text)).toBe(expected);
  });
});

describe('width and height fields', () => {
  test.each<[string, number | null]>([
    ['640', 640],
    ['1', 1],
    ['8192', 8192],
    ['007', 7],
    ['', null],
    ['0', null],
    ['8193', null],
    ['9000', null],
    ['12.7', null],
    ['-5', null],
    ['1e3', null],
  ])('while typing %j the size becomes %j', (text, expected) => {
    expect(typedDimension(text)).toBe(expected);
  });

  // The width field's texts as the seller types, from 2048; each seen as "shown → width".
  test.each<[string, string[], string[]]>([
    [
      'erased and typed again, it never shows a 1 of its own',
      ['204', '20', '2', '', '6', '64', '640'],
      ['204 → 204', '20 → 20', '2 → 2', ' → 2', '6 → 6', '64 → 64', '640 → 640'],
    ],
    ['too large while typing keeps the last size', ['20480'], ['20480 → 2048']],
  ])('%s', (_case, texts, seen) => {
    let values = INITIAL_CUSTOM_VALUES;
    const shown = texts.map((text) => {
      values = withTypedDimension(values, 'width', text);
      return `${values.widthText} → ${values.width}`;
    });
    expect(shown).toEqual(seen);
    expect(values.height).toBe(2048);
  });

  test.each<[string, string, string, number]>([
    ['a blank field', '', '1', 1],
    ['zero', '0', '1', 1],
    ['leading zeros', '007', '7', 7],
    ['too large', '9000', '8192', 8192],
    ['a fraction', '12.7', '12', 12],
    ['a size in range', '640', '640', 640],
  ])('leaving the field with %s shows the size used', (_case, text, shown, size) => {
    const typed = withTypedDimension(INITIAL_CUSTOM_VALUES, 'height', text);
    const left = withCommittedDimension(typed, 'height');
    expect([left.heightText, left.height]).toEqual([shown, size]);
    expect([left.widthText, left.width]).toEqual(['2048', 2048]);
  });
});

describe('quality field', () => {
  test.each<[string, number | null]>([
    ['50', 50],
    ['1', 1],
    ['100', 100],
    ['0', null],
    ['101', null],
    ['150', null],
    ['7.5', null],
    ['', null],
    ['  ', null],
    ['abc', null],
    ['-3', null],
  ])('while typing %j the quality becomes %j', (text, expected) => {
    expect(typedQuality(text)).toBe(expected);
  });

  test.each<[string, number, number]>([
    ['150', 82, 100],
    ['', 64, 64],
    ['   ', 64, 64],
    ['7.5', 82, 8],
    ['7.49', 82, 7],
    ['0.4', 82, 1],
    ['-20', 82, 1],
    ['50', 82, 50],
    ['abc', 30, 30],
    ['1e2', 30, 100],
    ['Infinity', 30, 30],
  ])('leaving %j (quality %i) gives %i', (text, current, expected) => {
    expect(committedQuality(text, current)).toBe(expected);
  });
});

describe('format', () => {
  const transparentWebp: CustomValues = {
    ...INITIAL_CUSTOM_VALUES,
    format: 'webp',
    transparentBackground: true,
    backgroundColour: '#123456',
  };
  test.each<[string, CustomValues, 'jpeg' | 'png' | 'webp', boolean]>([
    ['JPEG turns the transparent background off', transparentWebp, 'jpeg', false],
    ['PNG keeps it', transparentWebp, 'png', true],
    ['WebP keeps it', { ...transparentWebp, format: 'png' }, 'webp', true],
  ])('%s', (_name, values, format, transparent) => {
    const next = withFormat(values, format);
    expect(next.format).toBe(format);
    expect(next.transparentBackground).toBe(transparent);
    expect(next.backgroundColour).toBe('#123456');
  });
});

describe('followListMode', () => {
  test.each<[string, CustomValues, unknown, string]>([
    ['follows a valid mode', INITIAL_CUSTOM_VALUES, 'fit', 'fit'],
    ['ignores an unknown mode', INITIAL_CUSTOM_VALUES, 'stretch', 'pad'],
    ['the user’s own choice wins', { ...INITIAL_CUSTOM_VALUES, sizingMode: 'crop', sizingModeChosen: true }, 'fit', 'crop'],
  ])('%s', (_name, values, listMode, expected) => {
    expect(followListMode(values, listMode).sizingMode).toBe(expected);
  });
});

describe('customRecord', () => {
  const base: Preset = {
    id: 'custom',
    label: 'Custom',
    maxWidth: 4096,
    maxHeight: 4096,
    format: 'jpeg',
    quality: 82,
    targetKb: 99999,
    renameSuffix: '',
    sizingMode: 'pad',
    recommendedMinWidth: 0,
    recommendedMinHeight: 0,
    allowedFormats: [],
    notes: [],
  };

  test.each<[string, Partial<CustomValues>, Partial<Preset>]>([
    ['the initial panel', {}, { maxWidth: 2048, maxHeight: 2048, format: 'jpeg', quality: 82, sizingMode: 'pad', allowEnlarge: false, transparentPad: false, paddingColor: '#ffffff', preserveQuality: false }],
    ['transparent in fit mode still says so', { sizingMode: 'fit', format: 'png', transparentBackground: true, backgroundColour: '#000000' }, { sizingMode: 'fit', format: 'png', transparentPad: true, paddingColor: 'transparent' }],
    ['PNG keeps the quality value', { format: 'png', quality: 82 }, { format: 'png', quality: 82 }],
    ['sizes and enlarging', { width: 800, height: 600, allowEnlarge: true, sizingMode: 'crop' }, { maxWidth: 800, maxHeight: 600, allowEnlarge: true, sizingMode: 'crop' }],
  ])('%s', (_name, values, expected) => {
    const record = customRecord(base, { ...INITIAL_CUSTOM_VALUES, ...values });
    expect(record).toMatchObject({ ...expected, id: 'custom', label: 'Custom', renameSuffix: '', targetKb: 99999, preserveQuality: false });
  });
});
