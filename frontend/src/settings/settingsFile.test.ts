// The settings load, the save queue and the folder picker, driven through
// the real operations with the core's commands answered by the test.
import { beforeEach, describe, expect, test, vi } from 'vitest';
import type { AppSettings } from '../platform/records';

type Handler = (args: Record<string, unknown>) => unknown;
let handlers: Record<string, Handler> = {};
/** Every step in order: commands, consent changes and reports. */
const steps: string[] = [];
vi.mock('../platform/bridge', () => ({
  isInApp: () => true,
  invoke: async (command: string, args: Record<string, unknown> = {}) => {
    steps.push(command === 'set_diagnostics_enabled' ? `core:${String(args.enabled)}` : command);
    const handler = handlers[command];
    if (!handler) throw new Error(`no answer for ${command}`);
    return handler(args);
  },
}));
vi.mock('./diagnostics', () => ({
  setDiagnosticsConsent: async (enabled: boolean) => {
    steps.push(`consent:${String(enabled)}`);
  },
  reportDiagnosticError: async (operation: string) => {
    steps.push(`report:${operation}`);
  },
}));
const toasts: { id?: string; title: string; description?: string; action?: { label: string; onClick: () => void } }[] = [];
vi.mock('../ui/toast', () => ({ showToast: (t: (typeof toasts)[number]) => toasts.push(t) }));

const { ViewStore } = await import('../app/store');
const { initialMainViewRecord } = await import('../app/record');
const { settingsFileOperations } = await import('./settingsFile');
const { fallbackSettings } = await import('./settingsRecord');

const STORED: AppSettings = {
  compression_quality: 82,
  method: 'webp_lossy',
  strip_exif: true,
  auto_rename: true,
  output_folder: '/home/ann/Shop',
  send_diagnostics: true,
  vault_enabled: true,
  backup_path: '/home/ann/Vault',
  verification_method: 'checksum',
  last_verified: null,
  backup_history: [],
};

function setUp() {
  const store = new ViewStore(initialMainViewRecord());
  let ops!: ReturnType<typeof settingsFileOperations>;
  const ctx = { store, ops: () => ops as never };
  ops = settingsFileOperations(ctx);
  return { store, ops };
}

/** A file the core keeps: load answers the last save. */
function keepFile(initial: AppSettings) {
  let file = structuredClone(initial);
  handlers.load_settings = () => structuredClone(file);
  handlers.save_settings = (args) => {
    file = structuredClone(args.settings as AppSettings);
    return null;
  };
  return { current: () => file, write: (next: AppSettings) => (file = structuredClone(next)) };
}

beforeEach(() => {
  steps.length = 0;
  toasts.length = 0;
  handlers = {
    repair_settings: () => ({ status: 'valid', backup_filename: null }),
    set_diagnostics_enabled: () => null,
  };
});

describe('the start-up load', () => {
  const fail = (text: string) => () => {
    throw text;
  };
  test.each<[string, Record<string, Handler>, { settings: 'stored' | 'fallback' | 'stored, consent off'; steps: string[]; toast: string | null }]>([
    [
      'valid',
      {},
      { settings: 'stored', steps: ['repair_settings', 'load_settings', 'consent:true', 'core:true'], toast: null },
    ],
    [
      'repaired',
      { repair_settings: () => ({ status: 'repaired', backup_filename: 'settings.malformed.1.json' }) },
      { settings: 'stored', steps: ['repair_settings', 'load_settings', 'consent:true', 'core:true'], toast: 'Your settings were reset to safe defaults' },
    ],
    [
      'the repair fails',
      { repair_settings: fail('Settings lock is poisoned') },
      {
        settings: 'fallback',
        steps: ['repair_settings', 'report:settings_load', 'consent:false', 'core:false'],
        toast: "Couldn't load your settings — using defaults.",
      },
    ],
    [
      'the load fails',
      { load_settings: fail('Settings storage is still starting up. Please try again.') },
      {
        settings: 'fallback',
        steps: ['repair_settings', 'load_settings', 'report:settings_load', 'consent:false', 'core:false'],
        toast: "Couldn't load your settings — using defaults.",
      },
    ],
    [
      'the load answers no record',
      { load_settings: () => null },
      {
        settings: 'fallback',
        steps: ['repair_settings', 'load_settings', 'report:settings_load', 'consent:false', 'core:false'],
        toast: "Couldn't load your settings — using defaults.",
      },
    ],
    [
      'the hand-over to the core fails: the loaded record stays',
      { set_diagnostics_enabled: (args) => (args.enabled ? fail('busy')() : null) },
      {
        settings: 'stored, consent off',
        steps: ['repair_settings', 'load_settings', 'consent:true', 'core:true', 'report:settings_load', 'consent:false', 'core:false'],
        toast: "Couldn't load your settings — using defaults.",
      },
    ],
    [
      'the core refuses even the withdrawal',
      { load_settings: fail('boom'), set_diagnostics_enabled: fail('busy') },
      {
        settings: 'fallback',
        steps: ['repair_settings', 'load_settings', 'report:settings_load', 'consent:false', 'core:false'],
        toast: "Couldn't load your settings — using defaults.",
      },
    ],
  ])('%s', async (_name, answers, expected) => {
    handlers.load_settings = () => structuredClone(STORED);
    Object.assign(handlers, answers);
    const { store, ops } = setUp();
    await ops.loadSettingsAtStart();
    const settings = {
      stored: STORED,
      fallback: fallbackSettings(),
      'stored, consent off': { ...STORED, send_diagnostics: false },
    }[expected.settings];
    expect(store.current.currentSettings).toEqual(settings);
    expect(steps).toEqual(expected.steps);
    expect(toasts.map((t) => t.title)).toEqual(expected.toast ? [expected.toast] : []);
    if (expected.toast) {
      toasts[0].action!.onClick();
      expect(store.current.settingsDrawerOpen).toBe(true);
    }
    // Once per view.
    await ops.loadSettingsAtStart();
    expect(steps).toEqual(expected.steps);
  });
});

describe('saveSettings', () => {
  test('a fallback record is never written: only the change lands on the stored file', async () => {
    const file = keepFile(STORED);
    const { store, ops } = setUp();
    store.set({ currentSettings: fallbackSettings() });
    await ops.saveSettings({ ...fallbackSettings(), strip_exif: false });
    expect(file.current()).toEqual({ ...STORED, strip_exif: false });
    // The view now shows the file, and the consent follows it.
    expect(store.current.currentSettings).toEqual({ ...STORED, strip_exif: false });
    expect(steps).toEqual(['consent:false', 'core:false', 'load_settings', 'save_settings', 'consent:true', 'core:true']);
  });

  test('what the core wrote since the load stays; two changes made before either is saved both land, in order', async () => {
    const file = keepFile({ ...STORED, send_diagnostics: false });
    const { store, ops } = setUp();
    store.set({ currentSettings: file.current() });
    file.write({ ...file.current(), method: 'jpeg', compression_quality: 90, last_verified: '2026-12-18' });
    const shown = store.current.currentSettings!;
    const first = ops.saveSettings({ ...shown, strip_exif: false });
    const second = ops.saveSettings({ ...shown, send_diagnostics: true });
    await Promise.all([first, second]);
    const saves = steps.filter((s) => s === 'save_settings').length;
    expect(saves).toBe(2);
    expect(file.current()).toEqual({
      ...STORED,
      method: 'jpeg',
      compression_quality: 90,
      last_verified: '2026-12-18',
      strip_exif: false,
      send_diagnostics: true,
    });
    expect(steps).toEqual([
      'consent:false',
      'core:false',
      'load_settings',
      'save_settings',
      'load_settings',
      'save_settings',
      'consent:true',
      'core:true',
    ]);
  });

  test.each<[string, boolean, string]>([
    ['turning consent off', false, 'That change was not saved, but diagnostics remain off for this session.'],
    ['turning consent on', true, 'Your previous settings are still active.'],
  ])('a failed save after %s keeps the previous record and offers the same change again', async (_name, consent, description) => {
    const file = keepFile({ ...STORED, send_diagnostics: !consent });
    const { store, ops } = setUp();
    store.set({ currentSettings: file.current() });
    const before = store.current.currentSettings;
    const save = handlers.save_settings;
    handlers.save_settings = () => {
      throw 'No space left on device (os error 28)';
    };
    await ops.saveSettings({ ...before!, send_diagnostics: consent });
    expect(store.current.currentSettings).toBe(before);
    expect(file.current().send_diagnostics).toBe(!consent);
    expect(steps).toEqual([...(consent ? [] : ['consent:false', 'core:false']), 'load_settings', 'save_settings', 'report:settings_save']);
    expect(toasts).toMatchObject([{ id: 'toast-settings-save-failed', title: "Settings didn't save", description }]);

    handlers.save_settings = save;
    toasts[0].action!.onClick();
    await vi.waitFor(() => expect(file.current().send_diagnostics).toBe(consent));
    await vi.waitFor(() => expect(store.current.currentSettings?.send_diagnostics).toBe(consent));
  });

  test('a failed reload is a failed save: nothing is written', async () => {
    const file = keepFile(STORED);
    const { store, ops } = setUp();
    store.set({ currentSettings: fallbackSettings() });
    handlers.load_settings = () => {
      throw 'Settings lock is poisoned';
    };
    await ops.saveSettings({ ...fallbackSettings(), output_folder: '/home/ann/Out' });
    expect(file.current()).toEqual(STORED);
    expect(steps).not.toContain('save_settings');
    expect(toasts.map((t) => t.title)).toEqual(["Settings didn't save"]);
  });

  test('a failed save does not break the queue', async () => {
    const file = keepFile(STORED);
    const { store, ops } = setUp();
    store.set({ currentSettings: file.current() });
    let calls = 0;
    const save = handlers.save_settings;
    handlers.save_settings = (args) => {
      calls += 1;
      if (calls === 1) throw 'disk full';
      return save(args);
    };
    const shown = store.current.currentSettings!;
    await Promise.all([ops.saveSettings({ ...shown, strip_exif: false }), ops.saveSettings({ ...shown, output_folder: '/media/usb' })]);
    expect(file.current()).toEqual({ ...STORED, output_folder: '/media/usb' });
  });
});

describe('pickFolder and chooseSaveFolder', () => {
  test('one dialog at a time; the display flag follows it, also when it fails', async () => {
    let answer!: (value: unknown) => void;
    handlers.select_vault_folder = () => new Promise((resolve) => (answer = resolve));
    const { store, ops } = setUp();
    const first = ops.pickFolder();
    expect(store.current.folderPickerOpen).toBe(true);
    expect(await ops.pickFolder()).toBeNull();
    answer('/home/ann/Out');
    expect(await first).toBe('/home/ann/Out');
    expect(store.current.folderPickerOpen).toBe(false);
    expect(steps.filter((s) => s === 'select_vault_folder')).toHaveLength(1);

    handlers.select_vault_folder = () => {
      throw 'The dialog could not be shown';
    };
    await expect(ops.pickFolder()).rejects.toBe('The dialog could not be shown');
    expect(store.current.folderPickerOpen).toBe(false);
  });

  test.each<[string, Handler, boolean, string | null]>([
    ['a folder with settings loaded', () => '/home/ann/Out', true, '/home/ann/Out'],
    ['a cancel', () => null, true, null],
    ['a folder before the settings are there', () => '/home/ann/Out', false, null],
  ])('%s', async (_name, picker, loaded, saved) => {
    const file = keepFile(STORED);
    handlers.select_vault_folder = picker;
    const { store, ops } = setUp();
    if (loaded) store.set({ currentSettings: file.current() });
    await ops.chooseSaveFolder();
    expect(steps.includes('save_settings')).toBe(saved !== null);
    if (saved) expect(file.current().output_folder).toBe(saved);
  });

  test('a picker that cannot open reports a warning and offers to choose again', async () => {
    handlers.select_vault_folder = () => {
      throw 'The dialog could not be shown';
    };
    const { ops } = setUp();
    await ops.chooseSaveFolder();
    expect(steps).toEqual(['select_vault_folder', 'report:folder_picker']);
    expect(toasts).toMatchObject([
      { id: 'folder-picker-toast', title: "Couldn't open the folder picker — try again", action: { label: 'Choose a folder again' } },
    ]);
  });
});
