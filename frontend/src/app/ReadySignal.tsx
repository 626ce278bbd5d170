import { useEffect } from 'react';
import { invoke } from '../platform/bridge';
import { pageClock, waitUntilReady } from './readiness';

/**
 * Tells the core, once per mount, that the interface is painted: the core
 * then shows the main window and closes the splash. Renders nothing.
 */
export function ReadySignal() {
  useEffect(() => {
    const clock = pageClock();
    const mountedAt = clock.now();
    let cancelled = false;
    void waitUntilReady(clock, mountedAt).then(() => {
      if (!cancelled) invoke('frontend_ready').catch(() => undefined);
    });
    return () => {
      cancelled = true;
    };
  }, []);
  return null;
}
