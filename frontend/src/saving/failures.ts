// The eight kinds of save failure the interface tells apart, from the
// core's finer save error kinds.

import type { SaveErrorRecord } from '../platform/records';

export type SaveFailureKind =
  | 'permission'
  | 'disk-full'
  | 'folder-missing'
  | 'path-too-long'
  | 'source-missing'
  | 'recompress-required'
  | 'unsafe-source'
  | 'generic';

const KIND_BY_CORE_KIND: Readonly<Record<string, SaveFailureKind>> = {
  permission_denied: 'permission',
  disk_full: 'disk-full',
  folder_missing: 'folder-missing',
  path_too_long: 'path-too-long',
  source_missing: 'source-missing',
  integrity_failed: 'recompress-required',
  unsupported_format: 'recompress-required',
  staging_refused: 'recompress-required',
  symlink_refused: 'unsafe-source',
  cloud_placeholder: 'unsafe-source',
  unknown: 'generic',
};

/** The interface's kind of a core save error kind (any letter case); null for any other text. */
export function uiKindOf(kind: string): SaveFailureKind | null {
  const key = kind.toLowerCase();
  return Object.hasOwn(KIND_BY_CORE_KIND, key) ? KIND_BY_CORE_KIND[key] : null;
}

function kindField(value: unknown): SaveFailureKind | null {
  if (typeof value !== 'object' || value === null || !('kind' in value)) return null;
  const kind = (value as { kind: unknown }).kind;
  return typeof kind === 'string' ? uiKindOf(kind) : null;
}

/**
 * The kind a rejection carries: a {kind, message} object, or a JSON text of
 * one; null for anything else. Never throws.
 */
export function uiKindFromError(error: unknown): SaveFailureKind | null {
  if (typeof error === 'string') {
    try {
      return kindField(JSON.parse(error));
    } catch {
      return null;
    }
  }
  return kindField(error);
}

/** The kind of any save failure: the kind it carries, else "generic". */
export function classifySaveFailure(error: unknown): SaveFailureKind {
  return uiKindFromError(error) ?? 'generic';
}

/** A failure the front end raises itself, classified like the core's. */
export function saveError(kind: string, message: string): SaveErrorRecord {
  return { kind, message };
}
