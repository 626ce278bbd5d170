// The main view's operations for the preset list, the selection and the
// destinations. Each takes what it needs from the view context: ctx.store for
// the record (read store.current again after every await) and ctx.ops() for
// the other areas' operations.

import type { ViewContext } from '../app/context';
import type { MainViewRecord } from '../app/record';
import { invoke } from '../platform/bridge';
import type { Preset } from '../platform/records';
import { dismissToast, showToast } from '../ui/toast';
import { defaultPreset, findPreset, isCustomPreset, settingsMethodFor } from './presetOptions';

export const PRESET_LOAD_ERROR_TOAST = 'preset-load-error';
export const CUSTOM_HINT_TOAST = 'custom-toast';

// The toaster drops a toast shown again under the same id while the old one
// is still on its way out (about 200 ms), so a retry that fails at once
// waits this long after the dismissal before showing the failure again.
const TOAST_LEAVE_MS = 300;

export interface PresetsOps {
  /**
   * Loads the preset list from the core (again): the main view calls it once
   * when it mounts, and every "Try again" / "Load settings again" after a
   * failure. While it loads, and after it failed, nothing can be added.
   */
  retryPresets(): Promise<void>;
  /** The picker's choice: makes the record active and redoes a finished batch with it. */
  selectPreset(preset: Preset): Promise<void>;
  /** "Apply to current photos": recompresses the loaded photos with the Custom record. */
  applyCustomToCurrentPhotos(preset: Preset): void;
  /** Back to the default preset (start over): shopify, else the list's first. */
  resetPresetSelection(): void;
  /**
   * The destinations picker's Apply: one id is the same as choosing that
   * preset; two or more only replace the destinations.
   */
  applyDestinations(ids: string[]): Promise<void>;
  openDestinationsPicker(): void;
  closeDestinationsPicker(): void;
}

declare module '../app/context' {
  interface MainViewOps extends PresetsOps {}
}

/** True while a run or a batch save would make a new selection unsafe. */
function busy(r: MainViewRecord): boolean {
  return r.isCompressing || r.appState === 'compressing' || r.isSavingBatch;
}

/** The photos on screen belong to a finished (or kept) batch that a new preset redoes. */
function holdsFinishedBatch(r: MainViewRecord): boolean {
  return r.files.length > 0 && (r.appState === 'done' || r.results.length > 0);
}

function isPresetList(answer: unknown): answer is Preset[] {
  return Array.isArray(answer) && answer.length > 0;
}

export function presetsOperations(ctx: ViewContext): PresetsOps {
  const { store } = ctx;
  // Only the newest load may change the list: an older answer arriving late
  // must not replace it.
  let loadGeneration = 0;

  const showLoadError = () => {
    showToast({
      kind: 'error',
      id: PRESET_LOAD_ERROR_TOAST,
      title: "Couldn't load the platform settings",
      description: 'Try again before adding photos.',
      duration: null,
      action: { label: 'Try again', onClick: () => void ctx.ops().retryPresets() },
    });
  };

  const ops: PresetsOps = {
    async retryPresets() {
      const generation = ++loadGeneration;
      let dismissedAt = -Infinity;
      if (store.current.presetsError) {
        dismissToast(PRESET_LOAD_ERROR_TOAST);
        dismissedAt = performance.now();
      }
      store.set({ presetsLoading: true, presetsError: false });
      let answer: unknown;
      try {
        answer = await invoke('get_presets');
      } catch {
        answer = undefined;
      }
      if (generation !== loadGeneration) return;
      if (!isPresetList(answer)) {
        store.set({ presets: [], presetsLoading: false, presetsError: true });
        const wait = dismissedAt + TOAST_LEAVE_MS - performance.now();
        if (wait <= 0) showLoadError();
        else {
          window.setTimeout(() => {
            if (generation === loadGeneration && store.current.presetsError) showLoadError();
          }, wait);
        }
        return;
      }
      const presets = answer;
      store.set((r) => {
        if (r.activePreset) return { presets, presetsLoading: false };
        const first = defaultPreset(presets);
        return first
          ? { presets, presetsLoading: false, activePreset: first, activePresetId: first.id }
          : { presets, presetsLoading: false };
      });
    },

    async selectPreset(preset) {
      if (busy(store.current)) return;
      const custom = isCustomPreset(preset);
      store.set((r) => {
        const patch: Partial<MainViewRecord> = { activePreset: preset, activePresetId: preset.id };
        if (custom) return patch;
        patch.selectedDestinations = [preset.id];
        // Only the in-memory copy: it reaches the settings file when the user
        // next saves the settings drawer.
        if (r.currentSettings) {
          patch.currentSettings = {
            ...r.currentSettings,
            method: settingsMethodFor(preset.format),
            compression_quality: preset.quality,
          };
        }
        return patch;
      });

      const r = store.current;
      if (custom) {
        // Results stay in memory; the idle view shows the drop zone and the panel.
        if (holdsFinishedBatch(r)) store.set({ appState: 'idle' });
        if (!store.current.customHintShown) {
          store.set({ customHintShown: true });
          showToast({
            kind: 'info',
            id: CUSTOM_HINT_TOAST,
            duration: 4200,
            title:
              store.current.files.length > 0
                ? 'Adjust the settings, then choose Apply to current photos'
                : 'Adjust the settings now — they will be used when you add photos',
          });
        }
        return;
      }
      if (holdsFinishedBatch(r)) await ctx.ops().recompress();
    },

    applyCustomToCurrentPhotos(preset) {
      const r = store.current;
      if (busy(r) || r.files.length === 0) return;
      store.set({ activePreset: preset, activePresetId: preset.id });
      void ctx.ops().recompress();
    },

    resetPresetSelection() {
      const first = defaultPreset(store.current.presets);
      if (!first) return;
      store.set({ activePreset: first, activePresetId: first.id, selectedDestinations: [first.id] });
    },

    async applyDestinations(ids) {
      if (ids.length === 0) return;
      if (ids.length === 1) {
        const record = findPreset(store.current.presets, ids[0]);
        if (record) await ctx.ops().selectPreset(record);
        return;
      }
      store.set({ selectedDestinations: [...ids] });
    },

    openDestinationsPicker() {
      store.set({ destinationsPickerOpen: true });
    },

    closeDestinationsPicker() {
      store.set({ destinationsPickerOpen: false });
    },
  };
  return ops;
}
