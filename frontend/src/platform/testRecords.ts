// Records as the core answers them, for tests: a preset and a compression
// result with ordinary values, each field replaceable.

import type { CompressionResult, Preset } from './records';

export function testPreset(id: string, fields: Partial<Preset> = {}): Preset {
  return {
    id,
    label: `For ${id}`,
    maxWidth: 2000,
    maxHeight: 2000,
    format: 'jpeg',
    quality: 82,
    targetKb: 500,
    renameSuffix: id,
    sizingMode: 'fit',
    recommendedMinWidth: 0,
    recommendedMinHeight: 0,
    allowedFormats: [],
    notes: [],
    ...fields,
  };
}

/** A successful result for the photo `name`, staged and compressed in the core's working folders. */
export function testResult(name: string, fields: Partial<CompressionResult> = {}): CompressionResult {
  const stem = name.replace(/\.[^.]*$/, '');
  return {
    originalPath: `/work/input/${name}`,
    compressedPath: `/work/output/${stem}_compressed.webp`,
    originalSize: 100_000,
    compressedSize: 40_000,
    reductionPercent: 60,
    compressedWidth: 800,
    compressedHeight: 600,
    alreadyOptimised: false,
    runId: 1,
    error: null,
    originalSha256: `sha-of-${name}`,
    geometryChanged: false,
    formatChanged: true,
    preservedOriginal: false,
    largerThanSource: false,
    deliveredSource: 'encoded',
    ...fields,
  };
}
