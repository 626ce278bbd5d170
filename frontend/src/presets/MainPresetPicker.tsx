// The preset picker as the main window shows it: wired to the view's record
// and the selection operations, and loading the preset list on mount.

import { useCallback } from 'react';
import { useMainView, useOps, useOverlayOpen } from '../app/view';
import type { Preset } from '../platform/records';
import { PresetPicker } from './PresetPicker';
import { usePresetList } from './usePresetList';

export function MainPresetPicker() {
  const { presets, loading, error } = usePresetList();
  const selected = useMainView((r) => r.activePresetId);
  const compressing = useMainView((r) => r.appState === 'compressing');
  const isDone = useMainView((r) => r.appState === 'done');
  const hasImages = useMainView((r) => r.files.length > 0);
  const hasResults = useMainView((r) => r.results.length > 0);
  const overlayOpen = useOverlayOpen();
  const ops = useOps();
  const onChange = useCallback((preset: Preset) => void ops.selectPreset(preset), [ops]);
  const onCustomCompress = useCallback((preset: Preset) => ops.applyCustomToCurrentPhotos(preset), [ops]);
  return (
    <PresetPicker
      presets={presets}
      selected={selected}
      onChange={onChange}
      onCustomCompress={onCustomCompress}
      disabled={compressing || overlayOpen || loading || error}
      hasImages={hasImages}
      isDone={isDone}
      hasResults={hasResults}
    />
  );
}
