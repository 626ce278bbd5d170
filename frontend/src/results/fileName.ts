// The name a saved copy gets: the name a card starts from, its extension,
// and the rules a new name must pass. The names must be usable on every
// file system a seller may save to, Windows shares and USB sticks included,
// so the strictest rules (Windows') apply.

const COMPRESSED_MARK = /_compressed(?: \(\d+\))?(?=\.)/i;

/** The last component of a path; both separators count. */
export function leafOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
  return path.slice(cut + 1);
}

/** The compressed copy's file name without the "_compressed" mark (and its copy number). */
export function compressedFileName(compressedPath: string): string {
  const leaf = leafOf(compressedPath);
  return (leaf === '' ? compressedPath : leaf).replace(COMPRESSED_MARK, '');
}

/** The stem a card shows first: the kept rename, else the copy's name without its extension. */
export function initialNameOf(compressedPath: string, initialName?: string | null): string {
  if (initialName != null && initialName !== '') return initialName;
  const name = compressedFileName(compressedPath);
  const dot = name.lastIndexOf('.');
  return dot >= 0 ? name.slice(0, dot) : name;
}

/** The extension shown after the name: the copy's own, "jpg" when it has none. */
export function shownExtensionOf(compressedPath: string): string {
  const name = compressedFileName(compressedPath);
  const ext = name.slice(name.lastIndexOf('.') + 1);
  return ext === '' ? 'jpg' : ext;
}

export type FileNameCheck =
  | { ok: true }
  | { ok: false; reason: 'empty' }
  | { ok: false; reason: 'reserved'; value: string }
  | { ok: false; reason: 'forbidden'; chars: string[] }
  | { ok: false; reason: 'invalid' };

const RESERVED_NAMES = new Set([
  'CON',
  'PRN',
  'AUX',
  'NUL',
  ...[1, 2, 3, 4, 5, 6, 7, 8, 9, '¹', '²', '³'].flatMap((n) => [`COM${n}`, `LPT${n}`]),
]);

/** In the order the refusal lists them. */
const FORBIDDEN_CHARS = ['\\', '/', ':', '*', '?', '"', '<', '>', '|'];

const MAX_NAME_UNITS = 255;

export function validateWindowsFileName(text: string): FileNameCheck {
  if (text.trim() === '') return { ok: false, reason: 'empty' };
  const dot = text.indexOf('.');
  const head = dot >= 0 ? text.slice(0, dot) : text;
  if (RESERVED_NAMES.has(head.trim().toUpperCase())) return { ok: false, reason: 'reserved', value: head };
  const chars = FORBIDDEN_CHARS.filter((c) => text.includes(c));
  if (chars.length > 0) return { ok: false, reason: 'forbidden', chars };
  // eslint-disable-next-line no-control-regex
  if (/[ .]$/.test(text) || /[\u0000-\u001f]/.test(text) || text.length > MAX_NAME_UNITS) {
    return { ok: false, reason: 'invalid' };
  }
  return { ok: true };
}

const IMAGE_EXTENSION = /\.(?:jpe?g|png|webp|bmp|tiff?)$/i;

/** The typed name with one trailing image extension taken off: the copy keeps its own. */
export function stemOfTyped(text: string): string {
  return text.replace(IMAGE_EXTENSION, '');
}

export const INVALID_FILENAME_TOAST_ID = 'toast-invalid-filename';
export const INVALID_FILENAME_TOAST_MS = 6000;

/** The toast text of a refused name (the empty name is shown inline instead). */
export function refusalMessage(check: Exclude<FileNameCheck, { ok: true } | { reason: 'empty' }>): string {
  switch (check.reason) {
    case 'reserved':
      return "That name isn't allowed — please choose a different one.";
    case 'forbidden':
      return `Those characters can't be used in photo names: ${check.chars.join(' ')}. Please choose a different name.`;
    case 'invalid':
      return "That name isn't valid on Windows — remove any trailing dot or space, or use a shorter name.";
  }
}

export type CommitMode = 'enter' | 'blur';

/** What committing an edit does to the card. */
export type CommitOutcome =
  | { kind: 'accept'; stem: string }
  /** A blank name: Enter keeps the editor open with the inline error. */
  | { kind: 'emptyError' }
  /** Back to the committed name, editor closed; with a toast when `message` is set. */
  | { kind: 'revert'; message?: string };

export function commitOutcome(typed: string, mode: CommitMode): CommitOutcome {
  const stem = stemOfTyped(typed);
  // The saved copy is named by the stem, so the stem must pass the rules as
  // well: "photo .jpg" leaves "photo " with its trailing blank.
  const typedCheck = validateWindowsFileName(typed);
  const check = typedCheck.ok && stem.trim() !== '' ? validateWindowsFileName(stem) : typedCheck;
  // A name that is only an extension (".jpg") leaves no stem: the saved copy
  // would be a bare ".webp", a hidden file. It counts as blank.
  const blank = (!check.ok && check.reason === 'empty') || (check.ok && stem.trim() === '');
  if (blank) return mode === 'enter' ? { kind: 'emptyError' } : { kind: 'revert' };
  if (!check.ok) return { kind: 'revert', message: refusalMessage(check as Exclude<FileNameCheck, { ok: true } | { reason: 'empty' }>) };
  return { kind: 'accept', stem };
}
