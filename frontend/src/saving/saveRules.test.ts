import { describe, expect, test } from 'vitest';
import { initialMainViewRecord } from '../app/record';
import type { CompressionResult, Preset } from '../platform/records';
import type { SaveFailureKind } from './failures';
import {
  activePresetLabel,
  count,
  destinationPresets,
  handlingKind,
  partialAction,
  progressLabel,
  rememberedFolder,
  stemOf,
  unsavedResults,
} from './saveRules';
import { savingCounterLine, shouldShowSavingOverlay } from './SavingProgressOverlay';

const preset = (id: string, label: string) => ({ id, label }) as Preset;
const PRESETS = [preset('shopify', 'For Shopify'), preset('etsy', 'For Etsy'), preset('ebay', 'For eBay')];

describe('handlingKind', () => {
  test.each<[string, SaveFailureKind, SaveFailureKind[], SaveFailureKind]>([
    ['missing and unusable copies: the first', 'recompress-required', ['recompress-required', 'source-missing'], 'recompress-required'],
    ['missing copies', 'source-missing', ['source-missing'], 'source-missing'],
    ['all unsafe sources', 'unsafe-source', ['unsafe-source', 'unsafe-source'], 'unsafe-source'],
    ['all refused', 'permission', ['permission'], 'permission'],
    ['all on a full disk', 'disk-full', ['disk-full', 'disk-full'], 'disk-full'],
    ['path and folder troubles: the first', 'path-too-long', ['path-too-long', 'folder-missing', 'generic'], 'path-too-long'],
    ['a refusal among other troubles', 'permission', ['permission', 'disk-full'], 'generic'],
    ['an unsafe source among missing copies', 'unsafe-source', ['unsafe-source', 'source-missing'], 'generic'],
  ])('%s', (_name, first, kinds, expected) => expect(handlingKind(first, kinds)).toBe(expected));
});

describe('partialAction', () => {
  test.each<[SaveFailureKind[], string]>([
    [['source-missing', 'recompress-required'], 'recompress'],
    [['unsafe-source'], 'choosePhotos'],
    [['disk-full', 'permission', 'path-too-long', 'folder-missing'], 'chooseFolder'],
    [['disk-full', 'generic'], 'tryAgain'],
    [['unsafe-source', 'source-missing'], 'tryAgain'],
  ])('%j', (kinds, expected) => expect(partialAction(kinds)).toBe(expected));
});

test('destinationPresets: in the order chosen, the active record for the active id, unknown ids left out', () => {
  const active = { ...preset('etsy', 'For Etsy'), quality: 70 } as Preset;
  const r = { ...initialMainViewRecord(), presets: PRESETS, activePresetId: 'etsy', activePreset: active };
  expect(destinationPresets({ ...r, selectedDestinations: ['ebay', 'etsy', 'gone', 'shopify'] })).toEqual([
    PRESETS[2],
    active,
    PRESETS[0],
  ]);
});

test.each([
  [{ presets: PRESETS, activePresetId: 'ebay', activePreset: preset('ebay', 'Stale') }, 'For eBay'],
  [{ presets: [], activePresetId: 'ebay', activePreset: preset('ebay', 'For eBay') }, 'For eBay'],
  [{ presets: [], activePresetId: 'ebay', activePreset: null }, 'ebay'],
])('activePresetLabel %#', (fields, expected) => expect(activePresetLabel(fields)).toBe(expected));

test.each([
  ['For Etsy', 'Etsy'],
  ['For   eBay', 'eBay'],
  ['Print on Demand', 'Print on Demand'],
  ['Forest', 'Forest'],
])('progressLabel %s', (label, expected) => expect(progressLabel(label)).toBe(expected));

test('unsaved results: ready and not saved, in order', () => {
  const ok = (p: string) => ({ compressedPath: p, error: null }) as CompressionResult;
  const failed = { compressedPath: '', error: 'This photo could not be opened.' } as CompressionResult;
  const results = [ok('/o/a.webp'), failed, ok('/o/b.webp'), ok('/o/c.webp')];
  expect(unsavedResults({ results, savedPaths: new Set(['/o/b.webp']) }).map((r) => r.compressedPath)).toEqual([
    '/o/a.webp',
    '/o/c.webp',
  ]);
});

test.each([
  ['/home/ann/Shop/x', '/home/ann/Shop/x'],
  ['__discarded__', null],
  ['', null],
  [null, null],
])('rememberedFolder %s', (value, expected) => expect(rememberedFolder({ savedDestinationRemembered: value })).toBe(expected));

test.each([
  [1, 'image', '1 image'],
  [3, 'image', '3 images'],
  [0, 'photo', '0 photos'],
])('count %i %s', (n, word, expected) => expect(count(n, word)).toBe(expected));

test.each([
  ['mug_shopify.webp', 'mug_shopify'],
  ['mug (1).tar.webp', 'mug (1).tar'],
  ['.hidden', '.hidden'],
  ['plain', 'plain'],
])('stemOf %s', (name, expected) => expect(stemOf(name)).toBe(expected));

describe('the saving overlay', () => {
  test.each([
    [true, 9, false],
    [true, 10, true],
    [true, 12, true],
    [false, 40, false],
  ])('saving %s with %i copies: shown %s', (saving, copies, expected) => {
    expect(shouldShowSavingOverlay(saving, copies)).toBe(expected);
  });

  test.each([
    [null, 'Preparing your saved copies...'],
    [{ current: 1, total: 1, label: 'Etsy' }, 'Saving for Etsy...'],
    [{ current: 2, total: 3, label: 'eBay' }, 'Destination 2 of 3: eBay'],
  ])('%j', (progress, expected) => expect(savingCounterLine(progress)).toBe(expected));
});
