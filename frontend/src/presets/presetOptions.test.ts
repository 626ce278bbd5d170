import { describe, expect, test } from 'vitest';
import type { Preset } from '../platform/records';
import { testPreset } from '../platform/testRecords';
import {
  choosablePresets,
  defaultPreset,
  normalizePaddingColor,
  presetCompressOptions,
  presetSizingOptions,
  resolveSizingMode,
  settingsMethodFor,
  supportsTransparency,
  toggleDestination,
} from './presetOptions';

const preset = testPreset;

const shopify = preset('shopify', { maxWidth: 2048, maxHeight: 2048, format: 'webp', quality: 82 });
const instagram = preset('instagram', { maxWidth: 1080, maxHeight: 1080, quality: 85, sizingMode: 'pad' });
const custom = (fields: Partial<Preset>) =>
  preset('custom', { label: 'Custom', renameSuffix: '', maxWidth: 4096, maxHeight: 4096, sizingMode: 'pad', ...fields });

describe('normalizePaddingColor', () => {
  test.each<[string | null | undefined, string]>([
    ['#fff', '#fff'],
    [' #FFF ', '#fff'],
    ['#00A872', '#00a872'],
    ['\t#123abc\n', '#123abc'],
    ['transparent', 'transparent'],
    [' Transparent ', 'transparent'],
    ['red', '#ffffff'],
    ['#ffff', '#ffffff'],
    ['#fffffff', '#ffffff'],
    ['#ggg', '#ffffff'],
    ['fff', '#ffffff'],
    ['', '#ffffff'],
    [null, '#ffffff'],
    [undefined, '#ffffff'],
  ])('%j gives %j', (text, expected) => {
    expect(normalizePaddingColor(text)).toBe(expected);
  });
});

describe('resolveSizingMode', () => {
  test.each<[unknown, boolean, string]>([
    ['fit', true, 'fit'],
    ['crop', false, 'crop'],
    ['pad', false, 'pad'],
    ['stretch', true, 'crop'],
    ['stretch', false, 'fit'],
    [undefined, false, 'fit'],
    ['PAD', false, 'fit'],
  ])('%j with cropToFill %s is %s', (mode, cropToFill, expected) => {
    expect(resolveSizingMode(mode, cropToFill)).toBe(expected);
  });
});

describe('supportsTransparency', () => {
  test.each([
    ['png', true],
    ['webp', true],
    ['webp_lossless', true],
    ['jpeg', false],
    ['avif', false],
    ['', false],
  ])('%s: %s', (format, expected) => {
    expect(supportsTransparency(format)).toBe(expected);
  });
});

describe('presetSizingOptions', () => {
  test.each<[string, Preset, Record<string, unknown>]>([
    ['shopify', shopify, { cropToFill: false, sizingMode: 'fit' }],
    ['instagram: pad without a colour', instagram, { cropToFill: false, sizingMode: 'pad' }],
    ['a built-in record never sends the custom keys', preset('etsy', { cropToFill: true, allowEnlarge: true, paddingColor: '#000' }), { cropToFill: false, sizingMode: 'fit' }],
    ['custom pad, colour trimmed and lower-cased', custom({ paddingColor: ' #FFF ', preserveQuality: false }), { cropToFill: false, sizingMode: 'pad', paddingColor: '#fff', allowEnlarge: false, preserveQuality: false }],
    ['custom pad, a colour name', custom({ paddingColor: 'red' }), { cropToFill: false, sizingMode: 'pad', paddingColor: '#ffffff', allowEnlarge: false, preserveQuality: true }],
    ['custom pad, transparent wins over the colour', custom({ paddingColor: '#123456', transparentPad: true, allowEnlarge: true }), { cropToFill: false, sizingMode: 'pad', paddingColor: 'transparent', allowEnlarge: true, preserveQuality: true }],
    ['custom pad, no colour at all', custom({}), { cropToFill: false, sizingMode: 'pad', paddingColor: '#ffffff', allowEnlarge: false, preserveQuality: true }],
    ['custom crop sends no colour', custom({ sizingMode: 'crop', paddingColor: 'transparent', transparentPad: true }), { cropToFill: false, sizingMode: 'crop', allowEnlarge: false, preserveQuality: true }],
    ['custom fit sends no colour', custom({ sizingMode: 'fit', paddingColor: '#000' }), { cropToFill: false, sizingMode: 'fit', allowEnlarge: false, preserveQuality: true }],
    ['custom cropToFill with an unknown mode', custom({ sizingMode: 'stretch', cropToFill: true }), { cropToFill: true, sizingMode: 'crop', allowEnlarge: false, preserveQuality: true }],
  ])('%s', (_name, record, expected) => {
    const options = presetSizingOptions(record);
    expect(options).toEqual(expected);
    // Absent keys are absent, so the JSON leaves them out.
    expect(Object.keys(JSON.parse(JSON.stringify(options))).sort()).toEqual(Object.keys(expected).sort());
  });
});

describe('presetCompressOptions', () => {
  test.each<[string, Preset, Record<string, unknown>]>([
    ['shopify', shopify, { quality: 82, maxWidth: 2048, maxHeight: 2048, format: 'webp', cropToFill: false, sizingMode: 'fit' }],
    ['pod', preset('pod', { maxWidth: 4500, maxHeight: 4500, quality: 95 }), { quality: 95, maxWidth: 4500, maxHeight: 4500, format: 'jpeg', cropToFill: false, sizingMode: 'fit' }],
    ['custom', custom({ maxWidth: 800, maxHeight: 600, format: 'png', quality: 40, paddingColor: '#abc', preserveQuality: false }), { quality: 40, maxWidth: 800, maxHeight: 600, format: 'png', cropToFill: false, sizingMode: 'pad', paddingColor: '#abc', allowEnlarge: false, preserveQuality: false }],
  ])('%s', (_name, record, expected) => {
    const options = presetCompressOptions(record);
    expect(options).toEqual(expected);
    expect(Object.keys(options).slice(0, 4)).toEqual(['quality', 'maxWidth', 'maxHeight', 'format']);
  });
});

describe('settingsMethodFor', () => {
  test.each([
    ['webp', 'webp_lossy'],
    ['png', 'lossless'],
    ['jpeg', 'lossy'],
    ['avif', 'lossy'],
  ])('%s: %s', (format, method) => {
    expect(settingsMethodFor(format)).toBe(method);
  });
});

describe('the list', () => {
  test.each<[string, Preset[], string | undefined]>([
    ['shopify wherever it stands', [preset('etsy'), shopify], 'shopify'],
    ['else the first record', [preset('etsy'), preset('ebay')], 'etsy'],
    ['nothing in an empty list', [], undefined],
  ])('default preset: %s', (_name, list, expected) => {
    expect(defaultPreset(list)?.id).toBe(expected);
  });

  test('choosable destinations leave Custom out and keep the order', () => {
    const list = [shopify, preset('etsy'), custom({}), preset('amazon')];
    expect(choosablePresets(list).map((p) => p.id)).toEqual(['shopify', 'etsy', 'amazon']);
  });
});

describe('toggleDestination', () => {
  test.each<[string[], string, string[]]>([
    [['shopify'], 'etsy', ['shopify', 'etsy']],
    [['shopify', 'etsy'], 'amazon', ['shopify', 'etsy', 'amazon']],
    [['shopify', 'etsy', 'amazon'], 'shopify', ['etsy', 'amazon']],
    [['etsy'], 'etsy', []],
    [[], 'ebay', ['ebay']],
  ])('%j toggling %s gives %j', (pending, id, expected) => {
    expect(toggleDestination(pending, id)).toEqual(expected);
  });
});
