// Where saved copies go: one dated "Pravolin Compressed" folder per day in the
// folder the user picks, holding one subfolder per preset. A folder that
// already holds images gets a numbered sibling when the user asks for a new
// one ("... (2)").
//
// Folder paths here are this machine's absolute paths: "/" is their only
// separator and two folders differ when their letter case differs. Names of
// our own folders are recognised in any letter case, as a user may have
// renamed one by hand.

export const SAVE_FOLDER_BASE = 'Pravolin Compressed';

const MONTHS = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
] as const;

const COPY_NUMBER = / \(\d+\)$/;
// Characters a folder name may not hold on the file systems a seller saves
// to (USB sticks and shares included).
const FORBIDDEN_NAME_CHARS = /[<>:"/\\|?*]/g;

/** 1st, 2nd, 3rd, 4th ... 11th, 12th, 13th ... 21st. */
export function ordinal(day: number): string {
  const lastTwo = day % 100;
  if (lastTwo >= 11 && lastTwo <= 13) return `${day}th`;
  switch (day % 10) {
    case 1:
      return `${day}st`;
    case 2:
      return `${day}nd`;
    case 3:
      return `${day}rd`;
    default:
      return `${day}th`;
  }
}

/** "3rd March 2026": the local calendar day, the month in English whatever the system language. */
export function dateLabel(now: Date = new Date()): string {
  return `${ordinal(now.getDate())} ${MONTHS[now.getMonth()]} ${String(now.getFullYear()).padStart(4, '0')}`;
}

/** Today's save folder name, "Pravolin Compressed 3rd March 2026". */
export function datedFolderName(now: Date = new Date()): string {
  return `${SAVE_FOLDER_BASE} ${dateLabel(now)}`;
}

/** The path without separators at its end. */
export function withoutTrailingSeparators(path: string): string {
  return path.replace(/\/+$/, '');
}

/** The text before the last separator; empty when there is none. */
export function parentOf(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? '' : path.slice(0, cut);
}

/** The text after the last separator; the whole text when there is none. */
export function leafOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** A name without its copy number: "Etsy (2)" gives "Etsy". */
export function withoutCopyNumber(name: string): string {
  return name.replace(COPY_NUMBER, '');
}

/** "Pravolin Compressed", or that name, a blank and anything (a date, a copy number), in any letter case. */
export function isSaveFolderName(name: string): boolean {
  const lower = name.toLowerCase();
  const base = SAVE_FOLDER_BASE.toLowerCase();
  return lower === base || lower.startsWith(`${base} `);
}

/** `name` beside the last component of `path`: in its parent, or alone when the path has no folder. */
function besideLeaf(path: string, name: string): string {
  return path.includes('/') ? `${parentOf(path)}/${name}` : name;
}

/**
 * The dated save folder for any folder the user picked: today's dated folder
 * inside it; a bare save folder is replaced by today's dated folder beside
 * it; a dated folder of any day is used again (without its copy number); a
 * folder inside a save folder leads back to that save folder.
 */
export function datedFolderFor(folder: string, now: Date = new Date()): string {
  const trimmed = folder.trim();
  if (trimmed === '') return '';
  const n = withoutTrailingSeparators(trimmed);
  const base = withoutCopyNumber(leafOf(n));
  const baseLower = base.toLowerCase();
  const saveBase = SAVE_FOLDER_BASE.toLowerCase();
  if (baseLower === saveBase) return besideLeaf(n, datedFolderName(now));
  if (baseLower.startsWith(`${saveBase} `)) return besideLeaf(n, base);
  if (n.includes('/') && isSaveFolderName(leafOf(parentOf(n)))) return parentOf(n);
  return `${n}/${datedFolderName(now)}`;
}

/** The preset's folder name: its label without a leading "For", unsafe characters as "-". */
export function presetFolderName(label: string): string {
  return label
    .replace(/^for\b\s*/i, '')
    .replace(FORBIDDEN_NAME_CHARS, '-')
    .trim();
}

/** The preset's subfolder of a save folder ("For eBay" saves into "eBay"); the folder itself for an empty name. */
export function presetSubfolder(folder: string, label: string): string {
  const name = presetFolderName(label);
  if (name === '' || folder === '') return folder;
  return `${withoutTrailingSeparators(folder)}/${name}`;
}

/**
 * True when `previous` is `candidate` with copy numbers on its last two
 * components: the numbered folder the user chose ("Save into a new folder")
 * in place of the one asked about, for the same preset on the same day.
 */
function isNumberedVariant(previous: string, candidate: string): boolean {
  const a = previous.split('/');
  const b = candidate.split('/');
  if (a.length !== b.length || a.length < 2) return false;
  return a.every((part, i) => {
    if (part === b[i]) return true;
    return i >= a.length - 2 && withoutCopyNumber(part) === withoutCopyNumber(b[i]);
  });
}

/**
 * The save folder for a picked folder: a preset subfolder inside a save
 * folder is kept; anything else becomes its dated folder. A previous folder
 * of this batch that is the same folder, a save folder beside it, or the
 * numbered folder chosen in its place is used again, so later saves of the
 * batch follow the user's earlier choice. Whether the folder holds images
 * already is asked elsewhere.
 */
export function saveFolderFor(folder: string, previous?: string | null, now: Date = new Date()): string {
  const r = withoutTrailingSeparators(folder.trim());
  const candidate = r.includes('/') && isSaveFolderName(leafOf(parentOf(r))) ? r : datedFolderFor(folder, now);
  if (candidate === '') return '';
  if (previous != null && previous.trim() !== '') {
    const f = withoutTrailingSeparators(previous.trim());
    if (f === candidate) return f;
    if (isSaveFolderName(withoutCopyNumber(leafOf(f))) && parentOf(f) === parentOf(candidate)) return f;
    if (isNumberedVariant(f, candidate)) return f;
  }
  return candidate;
}

/** How folders are told apart: the path without trailing separators. */
export function folderKey(folder: string): string {
  return withoutTrailingSeparators(folder);
}

/** `stem (n)`: the numbered folder beside one that holds images already. */
export function numberedFolder(folder: string, n: number): string {
  return `${withoutCopyNumber(withoutTrailingSeparators(folder))} (${n})`;
}

/** A file's path in a folder, below an optional relative subfolder. */
export function pathInFolder(folder: string, name: string, subfolder = ''): string {
  const sub = subfolder.replace(/^\/+|\/+$/g, '');
  return sub === '' ? `${withoutTrailingSeparators(folder)}/${name}` : `${withoutTrailingSeparators(folder)}/${sub}/${name}`;
}
