// The last problem shown to the user (printed by the support report) and the
// one-line detail of any failure value, with user folder names masked.

let lastProblem = '';

/** The last problem shown this session ("" when none). */
export function getLastProblem(): string {
  return lastProblem;
}

export function setLastProblem(text: string): void {
  lastProblem = text;
}

const TRUNCATION_MARKER = ' ...truncated... ';

/** Hides the user's own folder name in Windows and home-style paths. */
export function maskUserFolders(text: string): string {
  return text
    .replace(/([A-Za-z]:\\[Uu][Ss][Ee][Rr][Ss]\\)[^\\]+/g, '$1...')
    .replace(/(^|[\s"])\/Users\/[^/]+/g, '$1/Users/...')
    .replace(/(^|[\s"])\/home\/[^/]+/g, '$1/home/...');
}

/** Cuts a long text in the middle: 80 characters, the marker, the last 100. */
export function truncateMiddle(text: string, limit = 200, head = 80, tail = 100, marker = TRUNCATION_MARKER): string {
  if (text.length <= limit) return text;
  const room = limit - marker.length;
  const headLength = Math.max(1, Math.min(head, Math.floor(room / 2)));
  const tailLength = Math.max(1, Math.min(tail, room - headLength));
  const cut = marker.slice(0, Math.max(0, limit - headLength - tailLength));
  return text.slice(0, headLength) + cut + text.slice(text.length - tailLength);
}

function textOf(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (typeof value === 'string') return value;
  if (typeof value === 'object' && value !== null) {
    const message = (value as { message?: unknown }).message;
    if (typeof message === 'string' && message !== '') return message;
    try {
      const json = JSON.stringify(value);
      if (json !== undefined) return json;
    } catch {
      // Falls back to the plain text form.
    }
  }
  return plainText(value);
}

/** String(value), except for a value that cannot give one (an object without a prototype). */
function plainText(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

/** One masked line of at most 200 characters, or null when there is nothing to say. */
export function formatErrorDetail(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  const text = textOf(value).trim();
  if (text === '') return null;
  // eslint-disable-next-line no-control-regex
  const oneLine = maskUserFolders(text).replace(/[\u0000-\u001f\u007f]+/g, ' ');
  return truncateMiddle(oneLine);
}
