// The main window's copy of the settings: the start-up load with its repair,
// the queued saves, and the one-at-a-time folder picker every folder choice
// uses.

import type { ViewContext } from '../app/context';
import { invoke, isInApp } from '../platform/bridge';
import type { AppSettings } from '../platform/records';
import { showToast } from '../ui/toast';
import { reportDiagnosticError, setDiagnosticsConsent } from './diagnostics';
import { consentOf, fallbackSettings, settingChanges, withChanges } from './settingsRecord';

export interface SettingsFileOps {
  /** The start-up load: repair, load, hand the consent to both halves. Runs once per view. */
  loadSettingsAtStart(): Promise<void>;
  /** Saves the user's change to the settings; settles when done, never rejects. */
  saveSettings(record: AppSettings): Promise<void>;
  /** The native folder picker, one at a time: the folder, or null when cancelled or already open. */
  pickFolder(): Promise<string | null>;
  /** The drawer's "Choose a folder": the picked folder becomes the default save folder. */
  chooseSaveFolder(): Promise<void>;
  openSettingsDrawer(): void;
  closeSettingsDrawer(): void;
}

export const SETTINGS_LOAD_TOAST_ID = 'settings-load-error';
export const SETTINGS_SAVE_TOAST_ID = 'toast-settings-save-failed';
export const FOLDER_PICKER_TOAST_ID = 'folder-picker-toast';

interface RepairAnswer {
  status?: string;
  backup_filename?: string | null;
}

/** Sets the consent in the front end, then in the core. */
async function handConsentOver(enabled: boolean): Promise<void> {
  await setDiagnosticsConsent(enabled);
  await invoke('set_diagnostics_enabled', { enabled });
}

export function settingsFileOperations(ctx: ViewContext): SettingsFileOps {
  const { store } = ctx;
  const ops = () => ctx.ops();
  let loadStarted = false;
  // The tail of the save queue: each save waits for the one before it.
  let saveQueue: Promise<void> = Promise.resolve();
  // Set while a folder dialog of pickFolder is open.
  let pickerOpen = false;

  const reviewAction = { label: 'Review settings', onClick: () => ops().openSettingsDrawer() };

  /**
   * One save: the changes go on top of the stored record as it is now, so a
   * save never undoes what the core wrote since the last load, and a record
   * shown after a failed load never replaces the file.
   */
  const saveOnce = async (record: AppSettings, changes: Partial<AppSettings>): Promise<void> => {
    const consent = consentOf(record);
    try {
      if (!consent) {
        // A withdrawal takes effect before the save, even if the save fails.
        await handConsentOver(false);
      }
      const stored = await invoke<AppSettings>('load_settings');
      const saved = withChanges(stored, changes);
      await invoke('save_settings', { settings: saved });
      store.set({ currentSettings: saved });
      if (consentOf(saved)) await handConsentOver(true);
      else if (consent) await handConsentOver(false);
    } catch (error) {
      void reportDiagnosticError('settings_save', error);
      showToast({
        kind: 'error',
        id: SETTINGS_SAVE_TOAST_ID,
        title: "Settings didn't save",
        description: consent
          ? 'Your previous settings are still active.'
          : 'That change was not saved, but diagnostics remain off for this session.',
        duration: null,
        action: { label: 'Save settings again', onClick: () => void queueSave(record, changes) },
      });
    }
  };

  const queueSave = (record: AppSettings, changes: Partial<AppSettings>): Promise<void> => {
    const run = saveQueue.then(() => saveOnce(record, changes));
    saveQueue = run.catch(() => undefined);
    return saveQueue;
  };

  return {
    async loadSettingsAtStart() {
      if (loadStarted) return;
      loadStarted = true;
      let loaded = false;
      try {
        const repair = await invoke<RepairAnswer | null>('repair_settings');
        const settings = await invoke<AppSettings | null>('load_settings');
        if (typeof settings !== 'object' || settings === null) throw new Error('load_settings answered no record');
        store.set({ currentSettings: settings });
        loaded = true;
        await handConsentOver(consentOf(settings));
        if (repair?.status === 'repaired') {
          showToast({
            kind: 'warning',
            title: 'Your settings were reset to safe defaults',
            description: 'Your previous preferences could not be used. Review where photos will be saved before continuing.',
            duration: null,
            action: reviewAction,
          });
        }
      } catch (error) {
        if (isInApp()) {
          showToast({
            kind: 'error',
            id: SETTINGS_LOAD_TOAST_ID,
            title: "Couldn't load your settings — using defaults.",
            description: 'Your saved settings could not be loaded. Safe defaults are active until you review them.',
            duration: null,
            action: reviewAction,
          });
        }
        await reportDiagnosticError('settings_load', error);
        await setDiagnosticsConsent(false);
        await invoke('set_diagnostics_enabled', { enabled: false }).catch(() => undefined);
        // A record that loaded stays; only its consent is shown as it now is.
        store.set((r) => ({
          currentSettings: loaded && r.currentSettings ? { ...r.currentSettings, send_diagnostics: false } : fallbackSettings(),
        }));
      }
    },

    saveSettings(record) {
      return queueSave(record, settingChanges(record, store.current.currentSettings));
    },

    async pickFolder() {
      if (pickerOpen) return null;
      pickerOpen = true;
      store.set({ folderPickerOpen: true });
      try {
        return (await invoke<string | null>('select_vault_folder', {})) ?? null;
      } finally {
        pickerOpen = false;
        store.set({ folderPickerOpen: false });
      }
    },

    async chooseSaveFolder() {
      let folder: string | null;
      try {
        folder = await ops().pickFolder();
      } catch (error) {
        void reportDiagnosticError('folder_picker', error, { level: 'warning' });
        showToast({
          kind: 'error',
          id: FOLDER_PICKER_TOAST_ID,
          title: "Couldn't open the folder picker — try again",
          duration: null,
          action: { label: 'Choose a folder again', onClick: () => void ops().chooseSaveFolder() },
        });
        return;
      }
      const settings = store.current.currentSettings;
      if (folder && settings) await ops().saveSettings({ ...settings, output_folder: folder });
    },

    openSettingsDrawer() {
      store.set({ settingsDrawerOpen: true });
    },

    closeSettingsDrawer() {
      store.set({ settingsDrawerOpen: false });
    },
  };
}
