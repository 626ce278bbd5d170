// The core's run events the main view listens to for as long as it is
// mounted. The shell's hand-over ("file-association-open" and the paths kept
// from start-up) is the intake's (intake/useShellHandover.ts).

import { useEffect } from 'react';
import { isInApp, listen } from '../platform/bridge';
import { useMainView, useMainViewStore, useOps } from './view';

export function useWorkflowEvents(): void {
  const ops = useOps();
  useEffect(() => {
    let mounted = true;
    const stops: (() => Promise<void>)[] = [];
    const register = async (name: string, handler: (payload: unknown) => void) => {
      try {
        const stop = await listen(name, handler);
        if (mounted) stops.push(stop);
        else void stop().catch(() => undefined);
      } catch {
        // Without the listener the run still completes from the command answers.
      }
    };
    void register('compression_progress', (p) => ops.onCompressionProgress(p));
    void register('low_memory_pause', () => ops.onLowMemoryPause());
    void register('machine_mode', (p) => ops.onMachineMode(p));
    void register('image_done', (p) => ops.onImageDone(p));
    if (isInApp()) void register('file-conversion-failed', (p) => ops.onFileConversionFailed(p));
    return () => {
      mounted = false;
      for (const stop of stops.splice(0)) void stop().catch(() => undefined);
    };
  }, [ops]);
}

/** Whenever the view becomes "done", the results list scrolls smoothly to its top. */
export function useScrollResultsOnDone(): void {
  const appState = useMainView((r) => r.appState);
  const store = useMainViewStore();
  useEffect(() => {
    if (appState !== 'done') return undefined;
    const frame = requestAnimationFrame(() => {
      if (store.current.appState !== 'done') return;
      document.querySelector('[data-testid="results-panel"]')?.scrollTo({ top: 0, behavior: 'smooth' });
    });
    return () => cancelAnimationFrame(frame);
  }, [appState, store]);
}
