import { describe, expect, test } from 'vitest';
import {
  classifyOutcome,
  describeResult,
  dimensionText,
  formatPercent,
  isAlreadyOptimised,
  isLargerThanSource,
  isReduced,
  statusBadgeOf,
  type OutcomeClass,
  type ResultFields,
} from './outcome';

/** A reduced 1600 × 1200 JPEG unless the case says otherwise. */
function result(fields: ResultFields = {}): ResultFields {
  return {
    compressedPath: '/work/out/shoe_compressed.webp',
    originalSize: 2_000_000,
    compressedSize: 500_000,
    reductionPercent: 75,
    compressedWidth: 1600,
    compressedHeight: 1200,
    alreadyOptimised: false,
    geometryChanged: false,
    formatChanged: false,
    preservedOriginal: false,
    largerThanSource: false,
    deliveredSource: 'encoded',
    error: null,
    ...fields,
  };
}

const D = '1600 × 1200';

describe('formatPercent', () => {
  test.each<[number, string]>([
    [75, '75'],
    [12.5, '13'],
    [12.49, '12'],
    [0.3, '0'],
    [0.5, '1'],
    [99.4, '99'],
    [99.49, '99'],
    [99.5, '99.5'],
    [99.7, '99.7'],
    [99.95, '99.9'],
    [99.99, '99.9'],
    [100, '100'],
    [150.4, '150'],
    [0, '0'],
    [-4, '0'],
    [Number.NaN, '0'],
    [Number.POSITIVE_INFINITY, '0'],
  ])('%d prints %j', (p, text) => {
    expect(formatPercent(p)).toBe(text);
  });
});

describe('predicates', () => {
  test.each<[string, ResultFields, { larger: boolean; reduced: boolean; optimised: boolean }]>([
    ['a smaller copy', {}, { larger: false, reduced: true, optimised: false }],
    ['the core says larger', { largerThanSource: true, compressedSize: 100 }, { larger: true, reduced: false, optimised: false }],
    ['larger by size alone', { compressedSize: 2_100_000 }, { larger: true, reduced: false, optimised: false }],
    ['equal sizes', { compressedSize: 2_000_000 }, { larger: false, reduced: false, optimised: false }],
    ['a zero-byte copy', { compressedSize: 0 }, { larger: false, reduced: false, optimised: false }],
    ['no original size', { originalSize: 0 }, { larger: false, reduced: false, optimised: false }],
    ['flags missing', { largerThanSource: undefined, alreadyOptimised: undefined }, { larger: false, reduced: true, optimised: false }],
    ['already optimised', { alreadyOptimised: true }, { larger: false, reduced: true, optimised: true }],
    ['optimised but resized', { alreadyOptimised: true, geometryChanged: true }, { larger: false, reduced: true, optimised: false }],
    ['optimised but converted', { alreadyOptimised: true, formatChanged: true }, { larger: false, reduced: true, optimised: false }],
    ['optimised but the original kept', { alreadyOptimised: true, preservedOriginal: true }, { larger: false, reduced: true, optimised: false }],
  ])('%s', (_name, fields, expected) => {
    const r = result(fields);
    expect({ larger: isLargerThanSource(r), reduced: isReduced(r), optimised: isAlreadyOptimised(r) }).toEqual(expected);
  });

  test.each<[number | undefined, number | undefined, string]>([
    [1600, 1200, '1600 × 1200'],
    [0, 1200, ''],
    [1600, 0, ''],
    [undefined, undefined, ''],
  ])('dimensions %s x %s read %j', (w, h, text) => {
    expect(dimensionText({ compressedWidth: w, compressedHeight: h })).toBe(text);
  });
});

describe('describeResult and classifyOutcome', () => {
  test.each<[string, ResultFields, string, OutcomeClass]>([
    ['reduced', {}, `${D} • 75% smaller`, 'reduced'],
    ['reduced, no dimensions', { compressedWidth: 0 }, '75% smaller', 'reduced'],
    ['reduced 99.7', { reductionPercent: 99.7 }, `${D} • 99.7% smaller`, 'reduced'],
    ['reduced 99.4', { reductionPercent: 99.4 }, `${D} • 99% smaller`, 'reduced'],
    ['reduced 0.3', { reductionPercent: 0.3, compressedSize: 1_994_000 }, `${D} • 0% smaller`, 'reduced'],
    ['resized and smaller', { geometryChanged: true }, `${D} • Resized • 75% smaller`, 'reduced'],
    ['resized, same size', { geometryChanged: true, compressedSize: 2_000_000 }, `${D} • Resized`, 'reduced'],
    ['converted, larger', { formatChanged: true, compressedSize: 2_500_000 }, `${D} • Converted as required — larger than original`, 'convertedLarger'],
    ['larger by size, flag false', { compressedSize: 2_000_001 }, `${D} • Converted as required — larger than original`, 'convertedLarger'],
    ['kept, efficient', { deliveredSource: 'unchanged', compressedSize: 2_000_000 }, `${D} • Original unchanged — already efficient`, 'keptUnchanged'],
    ['kept, conversion larger', { deliveredSource: 'unchanged', formatChanged: true }, `${D} • Original unchanged — converted version would be larger`, 'keptUnchanged'],
    ['kept, larger flag', { deliveredSource: 'unchanged', largerThanSource: true }, `${D} • Original unchanged — converted version would be larger`, 'keptUnchanged'],
    ['metadata stripped', { deliveredSource: 'metadataStripped' }, `${D} • Metadata removed • image unchanged`, 'strippedOnly'],
    ['metadata stripped, larger', { deliveredSource: 'metadataStripped', largerThanSource: true }, `${D} • Metadata removed — larger than original`, 'strippedOnly'],
    ['no delivered source is encoded', { deliveredSource: undefined }, `${D} • 75% smaller`, 'reduced'],
    ['already optimised', { alreadyOptimised: true, compressedSize: 2_000_000 }, `${D} • Already optimised`, 'keptUnchanged'],
    ['optimised, original kept: rows 2 to 7', { alreadyOptimised: true, preservedOriginal: true }, `${D} • 75% smaller`, 'reduced'],
    ['nothing changed, not smaller', { compressedSize: 2_000_000 }, D, 'keptUnchanged'],
    ['nothing known', { compressedSize: 2_000_000, compressedWidth: 0 }, 'Ready', 'keptUnchanged'],
    ['zero-byte copy', { compressedSize: 0 }, D, 'keptUnchanged'],
    ['failed', { error: 'This photo could not be opened.' }, `${D} • 75% smaller`, 'failed'],
    ['empty error text is not a failure', { error: '' }, `${D} • 75% smaller`, 'reduced'],
  ])('%s', (_name, fields, text, outcome) => {
    const r = result(fields);
    expect(describeResult(r)).toBe(text);
    expect(classifyOutcome(r)).toBe(outcome);
  });
});

describe('statusBadgeOf', () => {
  test.each<[string, ResultFields, string, string, string]>([
    ['compressed', {}, 'shopify', 'compressed', `compressed:${D} • 75% smaller`],
    ['larger, warning colours', { compressedSize: 2_100_000 }, 'shopify', 'compressed', 'converted-larger:warning'],
    ['kept original, even when larger', { deliveredSource: 'unchanged', largerThanSource: true }, 'shopify', 'compressed', 'kept-original:warning'],
    ['already optimised', { alreadyOptimised: true }, 'shopify', 'alreadyOptimised', `already-optimised:${D} • Already optimised`],
    ['already optimised, no dimensions', { alreadyOptimised: true, compressedHeight: 0 }, 'shopify', 'alreadyOptimised', 'already-optimised:Already optimised'],
    ['print, 1499 × 2000', { compressedWidth: 1499, compressedHeight: 2000 }, 'pod', 'lowResolution', 'Low resolution. Use a larger image for sharper printing'],
    ['print, 1500 × 1500', { compressedWidth: 1500, compressedHeight: 1500 }, 'pod', 'compressed', 'compressed:1500 × 1500 • 75% smaller'],
    ['small but not for print', { compressedWidth: 800, compressedHeight: 800 }, 'etsy', 'compressed', 'compressed:800 × 800 • 75% smaller'],
    ['zero bytes', { compressedSize: 0, alreadyOptimised: true }, 'pod', 'processing', 'processing:Processing…'],
    ['no path', { compressedPath: '' }, 'shopify', 'processing', 'processing:Processing…'],
  ])('%s', (_name, fields, presetId, kind, summary) => {
    const badge = statusBadgeOf(result(fields), presetId);
    expect(badge.kind).toBe(kind);
    const shown =
      badge.kind === 'lowResolution'
        ? badge.text
        : badge.kind === 'compressed' && badge.warning
          ? `${badge.status}:warning`
          : `${badge.status}:${badge.text}`;
    expect(shown).toBe(summary);
  });
});
