// Photos opened with the application, or handed to it by a second launch:
// the view listens for "file-association-open" first, then takes the paths
// the core kept from start-up, and adds each path once.

import { useEffect } from 'react';
import { useOps } from '../app/view';
import { invoke, listen } from '../platform/bridge';
import { pathList, ShellHandover } from './shellHandover';

export const FILE_ASSOCIATION_OPEN = 'file-association-open';

export function useShellHandover(): void {
  const ops = useOps();
  useEffect(() => {
    let active = true;
    let stop: (() => Promise<void>) | null = null;
    const handover = new ShellHandover();
    const add = (paths: string[]) => {
      if (active && paths.length > 0) void ops.handleShellPaths(paths);
    };
    void (async () => {
      try {
        const unlisten = await listen(FILE_ASSOCIATION_OPEN, (payload) => add(handover.onAnnounced(pathList(payload), Date.now())));
        if (active) stop = unlisten;
        else void unlisten().catch(() => undefined);
      } catch {
        // Without the event, start-up paths still arrive below.
      }
      if (!active) return;
      let pending: unknown = [];
      try {
        pending = await invoke('take_pending_open_paths');
      } catch {
        pending = [];
      }
      add(handover.onPending(pathList(pending), Date.now()));
    })();
    return () => {
      active = false;
      void stop?.().catch(() => undefined);
    };
  }, [ops]);
}
