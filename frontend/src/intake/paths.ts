// Names and folders of the photos that come in. Native paths here are
// absolute POSIX paths: "/" is their only separator, and they are compared
// exactly as written (two files may differ only in letter case).

/**
 * The last part of a path as a name to show: backslashes count as
 * separators too, since names reach us from other machines' paths as well;
 * the whole text when nothing follows the last separator.
 */
export function baseNameOf(path: string): string {
  const normalised = path.replace(/\\/g, '/');
  const name = normalised.slice(normalised.lastIndexOf('/') + 1);
  return name === '' ? path : name;
}

/** The key two file names are compared by: trimmed, lower-cased. */
export function nameKey(name: string): string {
  return name.trim().toLocaleLowerCase();
}

/** A name's extension, lower-cased without the dot; none for ".jpg" or "photo.". */
export function fileExtensionOf(name: string): string {
  const base = baseNameOf(name).trim();
  const dot = base.lastIndexOf('.');
  if (dot <= 0 || dot === base.length - 1) return '';
  return base.slice(dot + 1).toLocaleLowerCase();
}

/** An absolute path on this machine. */
export function isNativePath(path: unknown): path is string {
  return typeof path === 'string' && path.startsWith('/') && !path.includes('\0');
}

function trimSlashes(path: string): string {
  return path.replace(/^\/+/, '').replace(/\/+$/, '');
}

/**
 * The subfolder a file sits in below `base`, its parts joined with "/":
 * empty, "." and ".." parts are dropped, so a relative path can never climb
 * out of the folder it is saved into. A path outside `base` keeps no folder.
 */
export function relativeSubfolder(path: string, base: string): string {
  const p = trimSlashes(path);
  const b = trimSlashes(base);
  const below = b !== '' && p.startsWith(`${b}/`) ? p.slice(b.length + 1) : p.slice(p.lastIndexOf('/') + 1);
  const parts = below.split('/');
  parts.pop();
  return parts.filter((part) => part !== '' && part !== '.' && part !== '..').join('/');
}

/**
 * The deepest folder that holds every path, by whole components; the empty
 * text when they share nothing below the root. One path is its own answer.
 */
export function commonFolderOf(paths: readonly string[]): string {
  const list = paths.map((p) => p.replace(/\/+$/, ''));
  if (list.length <= 1) return list[0] ?? '';
  let common = list[0];
  while (!list.every((p) => p === common || p.startsWith(`${common}/`))) {
    const cut = common.lastIndexOf('/');
    if (cut <= 0) return '';
    common = common.slice(0, cut);
  }
  return common;
}
