import { expect, test } from 'vitest';
import { classifySaveFailure, uiKindFromError, uiKindOf } from './failures';

test.each([
  ['permission_denied', 'permission'],
  ['disk_full', 'disk-full'],
  ['folder_missing', 'folder-missing'],
  ['path_too_long', 'path-too-long'],
  ['source_missing', 'source-missing'],
  ['integrity_failed', 'recompress-required'],
  ['unsupported_format', 'recompress-required'],
  ['STAGING_REFUSED', 'recompress-required'],
  ['symlink_refused', 'unsafe-source'],
  ['Cloud_Placeholder', 'unsafe-source'],
  ['unknown', 'generic'],
  ['permission', null],
  ['toString', null],
  ['', null],
])('uiKindOf %s', (kind, expected) => expect(uiKindOf(kind)).toBe(expected));

test.each<[string, unknown, string | null, string]>([
  ['a rejection object', { kind: 'disk_full', message: 'No space' }, 'disk-full', 'disk-full'],
  ['a kind in capitals', { kind: 'STAGING_REFUSED', message: '' }, 'recompress-required', 'recompress-required'],
  ['a JSON text', '{"kind":"cloud_placeholder","message":"x"}', 'unsafe-source', 'unsafe-source'],
  ['a plain text', 'Save worker failed', null, 'generic'],
  ['malformed JSON', '{"kind":', null, 'generic'],
  ['a JSON text without a kind', '"disk_full"', null, 'generic'],
  ['a numeric kind', { kind: 7 }, null, 'generic'],
  ['an unknown kind text', { kind: 'exploded' }, null, 'generic'],
  ['an Error', new Error('disk_full'), null, 'generic'],
  ['null', null, null, 'generic'],
  ['undefined', undefined, null, 'generic'],
])('%s', (_name, error, kind, classified) => {
  expect(uiKindFromError(error)).toBe(kind);
  expect(classifySaveFailure(error)).toBe(classified);
});
