// Paths the shell hands over while the window starts arrive twice: the core
// keeps them for the first `take_pending_open_paths` and also announces them
// with "file-association-open" once the page listens. Each is taken once.

/** How long after the pending list an announcement of one of its paths still counts as its echo. */
export const HANDOVER_ECHO_MS = 1500;

function removeOne(list: string[], path: string): boolean {
  const at = list.indexOf(path);
  if (at < 0) return false;
  list.splice(at, 1);
  return true;
}

export class ShellHandover {
  /** Paths announced before the pending list came back. */
  private readonly announced: string[] = [];
  /** Paths of the pending list whose announcement may still be on its way. */
  private readonly awaitingEcho: string[] = [];
  private pendingAt: number | null = null;

  /** An announcement: answers the paths to add. */
  onAnnounced(paths: readonly string[], now: number): string[] {
    if (this.pendingAt === null) {
      this.announced.push(...paths);
      return [...paths];
    }
    if (now - this.pendingAt > HANDOVER_ECHO_MS) this.awaitingEcho.length = 0;
    return paths.filter((path) => !removeOne(this.awaitingEcho, path));
  }

  /** The pending list of start-up: answers the paths to add. */
  onPending(paths: readonly string[], now: number): string[] {
    this.pendingAt = now;
    const fresh = paths.filter((path) => !removeOne(this.announced, path));
    this.announced.length = 0;
    this.awaitingEcho.push(...fresh);
    return fresh;
  }
}

/** A payload or answer as a list of paths (anything else counts as empty). */
export function pathList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((p): p is string => typeof p === 'string' && p !== '') : [];
}
