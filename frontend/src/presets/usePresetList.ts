// The preset list as the main window holds it, loaded once when the window's
// view mounts.

import { useEffect, useRef } from 'react';
import { useMainView, useOps } from '../app/view';
import type { Preset } from '../platform/records';

export interface PresetList {
  presets: Preset[];
  loading: boolean;
  error: boolean;
  retry: () => Promise<void>;
}

export function usePresetList(): PresetList {
  const presets = useMainView((r) => r.presets);
  const loading = useMainView((r) => r.presetsLoading);
  const error = useMainView((r) => r.presetsError);
  const ops = useOps();
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void ops.retryPresets();
  }, [ops]);
  return { presets, loading, error, retry: ops.retryPresets };
}
