// The "Check your images" review: the groups the core's preflight findings
// and the intake's refused files fall into, and the counts it shows.

import type { PreflightItem, PreflightIssue } from '../platform/records';

/**
 * In-memory photos larger than this are not read for the check, nor sent
 * by the run (the core stages none larger): the run gives such a photo its
 * own failed result, with the same text the review lists it under.
 */
export const MAX_IN_MEMORY_PHOTO_BYTES = 104_857_600;

export const TOO_LARGE_MESSAGE = 'This photo is too large to open safely.';

export type PreflightTone = 'error' | 'warning';

export type PreflightGroupId =
  | 'crop-size'
  | 'recommended-size'
  | 'output-format'
  | 'unsupported-format'
  | 'not-photo'
  | 'too-large'
  | 'transparency'
  | 'invalid-size'
  | 'unreadable'
  | 'crop'
  | 'format';

export interface PreflightGroupKind {
  id: PreflightGroupId;
  label: string;
  tone: PreflightTone;
}

export interface PreflightGroup extends PreflightGroupKind {
  names: string[];
}

export interface PreflightReview {
  total: number;
  ready: number;
  groups: PreflightGroup[];
}

const GROUPS: Readonly<Record<PreflightGroupId, PreflightGroupKind>> = {
  'crop-size': { id: 'crop-size', label: 'Too small for crop: allow enlargement or keep the whole image', tone: 'error' },
  'recommended-size': { id: 'recommended-size', label: 'Below recommended size: it will not be enlarged', tone: 'warning' },
  'output-format': { id: 'output-format', label: 'Output format not accepted: choose another format', tone: 'error' },
  'unsupported-format': { id: 'unsupported-format', label: 'Unsupported format: choose a supported photo format', tone: 'error' },
  'not-photo': { id: 'not-photo', label: 'Not a photo: choose an image file', tone: 'error' },
  'too-large': { id: 'too-large', label: 'Photo is too large: choose a smaller copy', tone: 'error' },
  transparency: { id: 'transparency', label: 'Transparency will become a solid background', tone: 'warning' },
  'invalid-size': { id: 'invalid-size', label: 'Invalid size: enter a width and height', tone: 'error' },
  unreadable: { id: 'unreadable', label: "Can't read photo: choose another copy", tone: 'error' },
  crop: { id: 'crop', label: 'Crop may remove part of the photo', tone: 'warning' },
  format: { id: 'format', label: 'Format warning: check the output format', tone: 'warning' },
};

/** The group an issue belongs to: the first test of the table that holds. */
export function classifyPreflightIssue(issue: PreflightIssue): PreflightGroupKind {
  const m = String(issue.message ?? '').toLocaleLowerCase();
  const has = (...parts: string[]) => parts.some((part) => m.includes(part));
  if (has('too small to create', 'without enlarging')) return GROUPS['crop-size'];
  if (has('below the recommended minimum')) return GROUPS['recommended-size'];
  if (has('marketplace doesn’t accept', "marketplace doesn't accept")) return GROUPS['output-format'];
  if (has('not a supported photo format')) return GROUPS['unsupported-format'];
  if (has('not a photo file')) return GROUPS['not-photo'];
  if (has('too large to open safely')) return GROUPS['too-large'];
  if (has('transparent', 'solid when saved')) return GROUPS.transparency;
  if (has('size') && has('invalid', 'isn’t valid', "isn't valid")) return GROUPS['invalid-size'];
  if (issue.severity === 'cannot_process') return GROUPS.unreadable;
  if (has('crop')) return GROUPS.crop;
  return GROUPS.format;
}

export interface ReviewInput {
  items: readonly PreflightItem[];
  photoCount: number;
  skippedNames: readonly string[];
  wrongCount: number;
  corruptCount: number;
  wrongNames?: readonly string[];
  corruptNames?: readonly string[];
}

/** Groups the findings and the refused files, and counts what is ready. */
export function groupPreflightReview(input: ReviewInput): PreflightReview {
  const groups: PreflightGroup[] = [];
  const byId = new Map<PreflightGroupId, { group: PreflightGroup; paths: Set<string> }>();
  const groupFor = (kind: PreflightGroupKind) => {
    let entry = byId.get(kind.id);
    if (!entry) {
      entry = { group: { ...kind, names: [] }, paths: new Set() };
      byId.set(kind.id, entry);
      groups.push(entry.group);
    }
    return entry;
  };

  for (const item of input.items) {
    for (const issue of item.issues ?? []) {
      const entry = groupFor(classifyPreflightIssue(issue));
      if (entry.paths.has(item.path)) continue;
      entry.paths.add(item.path);
      entry.group.names.push(item.fileName);
    }
  }

  const { skippedNames, wrongCount, corruptCount } = input;
  const wrongNames = input.wrongNames ?? [];
  const corruptNames = input.corruptNames ?? [];
  // Without names of each kind, the refused names are split by position:
  // the unreadable ones first, then the unsupported ones.
  const unreadable = corruptNames.length > 0 ? [...corruptNames] : skippedNames.slice(0, corruptCount);
  const unsupported = wrongNames.length > 0 ? [...wrongNames] : skippedNames.slice(corruptCount);
  for (const name of unsupported) groupFor(GROUPS['unsupported-format']).group.names.push(name);
  for (let n = unsupported.length + 1; n <= wrongCount; n += 1) {
    groupFor(GROUPS['unsupported-format']).group.names.push(`Unsupported file ${n}`);
  }
  for (let i = 0; i < corruptCount; i += 1) {
    groupFor(GROUPS.unreadable).group.names.push(unreadable[i] ?? `Unreadable file ${i + 1}`);
  }

  const extra = Math.max(skippedNames.length, wrongCount, corruptCount);
  const total = input.photoCount + extra;
  const withIssues = new Set(input.items.map((item) => item.path)).size;
  return { total, ready: Math.max(0, total - (withIssues + extra)), groups };
}
