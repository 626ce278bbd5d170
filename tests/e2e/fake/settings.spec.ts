// The settings of the main window against the fake native side: the
// start-up load with its repair and its failures, queued saves that carry
// only the user's change, the diagnostics switch, and the folder picker.

import type { Page } from '@playwright/test';
import { DEFAULT_SETTINGS, Rejection, type FakeNative } from '../support/fake-native';
import { expect, test } from '../support/fixtures';
import { openFixtures, readRecord, type FixtureWindow } from '../support/fixture-page';

type Settings = Record<string, unknown>;

interface SettingsFile {
  current(): Settings;
  /** Writes the file as the core does during a run. */
  write(settings: Settings): void;
  /** Holds the next save until `release`; `called` resolves when the page made it. */
  holdNextSave(): { called: Promise<void>; release(): void };
}

/** A settings file the fake keeps: load answers what the last save wrote. */
function keepSettingsFile(fake: FakeNative, initial: Settings): SettingsFile {
  let stored = structuredClone(initial);
  let gate: { reached: () => void; wait: Promise<void> } | null = null;
  fake.on('load_settings', () => structuredClone(stored));
  fake.on('save_settings', async (args) => {
    const held = gate;
    gate = null;
    if (held) {
      held.reached();
      await held.wait;
    }
    stored = structuredClone(args.settings as Settings);
    return null;
  });
  return {
    current: () => stored,
    write: (settings) => {
      stored = structuredClone(settings);
    },
    holdNextSave() {
      let reached!: () => void;
      let release!: () => void;
      const called = new Promise<void>((r) => (reached = r));
      const wait = new Promise<void>((r) => (release = r));
      gate = { reached, wait };
      return { called, release };
    },
  };
}

const drawer = (page: Page) => page.getByTestId('settings-drawer');

async function openDrawer(page: Page): Promise<void> {
  await page.getByTestId('settings-button').click();
  await expect(drawer(page)).toBeVisible();
}

/** The commands of the settings flow, in the order they were made. */
function settingsCalls(fake: FakeNative): string[] {
  const watched = new Set(['repair_settings', 'load_settings', 'save_settings', 'set_diagnostics_enabled']);
  return fake.calls
    .filter((c) => watched.has(c.command))
    .map((c) => (c.command === 'set_diagnostics_enabled' ? `${c.command}:${String(c.args.enabled)}` : c.command));
}

test('the start-up load repairs, loads, then hands the stored consent to the core', async ({ page, app, fake }) => {
  fake.answer('load_settings', { ...DEFAULT_SETTINGS, send_diagnostics: true, output_folder: '/home/ann/Shop' });
  await page.goto(app.url);
  await expect.poll(() => settingsCalls(fake)).toEqual([
    'load_settings', // the consent read before the first render
    'repair_settings',
    'load_settings',
    'set_diagnostics_enabled:true',
  ]);
  await openDrawer(page);
  await expect(page.getByTestId('save-folder-path')).toHaveText('/home/ann/Shop');
  await expect(page.getByTestId('send-diagnostics-toggle')).toHaveAttribute('aria-checked', 'true');
  await expect(page.getByTestId('strip-exif-toggle')).toHaveAttribute('aria-checked', 'true');
  await expect(page.getByText('Your settings were reset to safe defaults')).toHaveCount(0);
});

test('repaired settings load normally and show the warning once; "Review settings" opens the drawer', async ({ page, app, fake }) => {
  fake.answer('repair_settings', { status: 'repaired', backup_filename: 'settings.malformed.1234.json' });
  await page.goto(app.url);
  const toast = page.locator('[data-sonner-toast]', { hasText: 'Your settings were reset to safe defaults' });
  await expect(toast).toHaveCount(1);
  await expect(toast).toContainText(
    'Your previous preferences could not be used. Review where photos will be saved before continuing.',
  );
  await expect(toast).toHaveAttribute('data-type', 'warning');
  await expect(drawer(page)).toHaveCount(0);
  await toast.getByRole('button', { name: 'Review settings' }).click();
  await expect(drawer(page)).toBeVisible();
  await expect(page.getByTestId('save-folder-path')).toHaveText('Ask where to save');
  expect(fake.callsOf('set_diagnostics_enabled').map((c) => c.args.enabled)).toEqual([false]);
});

test('a failed load: safe defaults on show, consent off in both halves, and a later change never writes the defaults over the file', async ({
  page,
  app,
  fake,
}) => {
  const onDisk = { ...DEFAULT_SETTINGS, output_folder: '/home/ann/Shop', method: 'jpeg', compression_quality: 90, send_diagnostics: true, vault_enabled: true, backup_path: '/home/ann/Vault' };
  const file = keepSettingsFile(fake, onDisk);
  fake.queue('load_settings', onDisk); // the consent read before the first render
  fake.queue('load_settings', new Rejection('Settings storage is still starting up. Please try again.'));
  await page.goto(app.url);

  const toast = page.locator('[data-sonner-toast]', { hasText: "Couldn't load your settings — using defaults." });
  await expect(toast).toContainText('Your saved settings could not be loaded. Safe defaults are active until you review them.');
  await expect(toast).toHaveAttribute('data-type', 'error');
  await expect.poll(() => fake.callsOf('set_diagnostics_enabled').map((c) => c.args.enabled)).toEqual([false]);

  await toast.getByRole('button', { name: 'Review settings' }).click();
  await expect(page.getByTestId('save-folder-path')).toHaveText('Ask where to save');
  await expect(page.getByTestId('strip-exif-toggle')).toHaveAttribute('aria-checked', 'true');
  await expect(page.getByTestId('send-diagnostics-toggle')).toHaveAttribute('aria-checked', 'false');

  // Turning location hiding off saves that change on top of the file as it is.
  await page.getByTestId('strip-exif-toggle').click();
  await expect(page.getByTestId('strip-exif-toggle')).toHaveAttribute('aria-checked', 'false');
  expect(fake.callsOf('save_settings')).toHaveLength(1);
  expect(file.current()).toEqual({ ...onDisk, strip_exif: false });
  // The drawer now shows what the file holds.
  await expect(page.getByTestId('save-folder-path')).toHaveText('/home/ann/Shop');
});

test('a failed consent hand-over keeps the loaded record, with consent off', async ({ page, app, fake }) => {
  fake.answer('load_settings', { ...DEFAULT_SETTINGS, send_diagnostics: true, output_folder: '/home/ann/Shop' });
  fake.queue('set_diagnostics_enabled', new Rejection('The core is busy'));
  await page.goto(app.url);
  await expect(page.locator('[data-sonner-toast]', { hasText: "Couldn't load your settings" })).toHaveCount(1);
  await expect.poll(() => fake.callsOf('set_diagnostics_enabled').map((c) => c.args.enabled)).toEqual([true, false]);
  await openDrawer(page);
  await expect(page.getByTestId('save-folder-path')).toHaveText('/home/ann/Shop');
  await expect(page.getByTestId('send-diagnostics-toggle')).toHaveAttribute('aria-checked', 'false');
});

test('two quick switch changes are saved one after the other, in order, each keeping the other', async ({ page, app, fake }) => {
  const file = keepSettingsFile(fake, { ...DEFAULT_SETTINGS });
  await page.goto(app.url);
  await openDrawer(page);
  // A run recorded its method and quality after the start-up load.
  file.write({ ...file.current(), method: 'jpeg', compression_quality: 85 });
  const first = file.holdNextSave();
  await page.getByTestId('strip-exif-toggle').click();
  await first.called;
  await page.getByTestId('send-diagnostics-toggle').click();
  // The second waits for the first.
  await page.waitForTimeout(200);
  expect(fake.callsOf('save_settings')).toHaveLength(1);
  first.release();
  await expect(page.getByTestId('send-diagnostics-toggle')).toHaveAttribute('aria-checked', 'true');
  await expect(page.getByTestId('strip-exif-toggle')).toHaveAttribute('aria-checked', 'false');
  const saved = fake.callsOf('save_settings').map((c) => c.args.settings as Settings);
  expect(saved).toHaveLength(2);
  expect(saved[0]).toMatchObject({ strip_exif: false, send_diagnostics: false, method: 'jpeg', compression_quality: 85 });
  expect(saved[1]).toMatchObject({ strip_exif: false, send_diagnostics: true, method: 'jpeg', compression_quality: 85 });
  expect(fake.callsOf('set_diagnostics_enabled').map((c) => c.args.enabled)).toEqual([false, false, true]);
});

test('switching diagnostics off while the save fails: off at once for the session, the file still says on, and a retry saves it', async ({
  page,
  app,
  fake,
}) => {
  const file = keepSettingsFile(fake, { ...DEFAULT_SETTINGS, send_diagnostics: true });
  await page.goto(app.url);
  await expect.poll(() => fake.callsOf('set_diagnostics_enabled').map((c) => c.args.enabled)).toEqual([true]);
  await openDrawer(page);
  fake.queue('save_settings', new Rejection('No space left on device (os error 28)'));
  await page.getByTestId('send-diagnostics-toggle').click();
  const toast = page.locator('[data-sonner-toast]', { hasText: "Settings didn't save" });
  await expect(toast).toContainText('That change was not saved, but diagnostics remain off for this session.');
  // The withdrawal reached the core before the save was tried.
  const order = settingsCalls(fake).slice(4);
  expect(order).toEqual(['set_diagnostics_enabled:false', 'load_settings', 'save_settings']);
  expect(file.current().send_diagnostics).toBe(true);
  await expect(page.getByTestId('send-diagnostics-toggle')).toHaveAttribute('aria-checked', 'true');

  await toast.getByRole('button', { name: 'Save settings again' }).click();
  await expect(page.getByTestId('send-diagnostics-toggle')).toHaveAttribute('aria-checked', 'false');
  expect(file.current().send_diagnostics).toBe(false);
});

test('switching diagnostics on while the save fails leaves consent off', async ({ page, app, fake }) => {
  keepSettingsFile(fake, { ...DEFAULT_SETTINGS });
  await page.goto(app.url);
  await openDrawer(page);
  fake.reject('save_settings', 'Refusing to publish invalid settings JSON: bad');
  await page.getByTestId('send-diagnostics-toggle').click();
  const toast = page.locator('[data-sonner-toast]', { hasText: "Settings didn't save" });
  await expect(toast).toContainText('Your previous settings are still active.');
  await expect(page.getByTestId('send-diagnostics-toggle')).toHaveAttribute('aria-checked', 'false');
  expect(fake.callsOf('set_diagnostics_enabled').map((c) => c.args.enabled)).toEqual([false]);
});

test('the folder picker: one dialog at a time, a cancel changes nothing, a folder becomes the default', async ({ page, fixtures, fake }) => {
  const file = keepSettingsFile(fake, { ...DEFAULT_SETTINGS });
  await openFixtures(page, fixtures.url, { bare: true });
  await page.getByTestId('settings-button').click();
  const choose = page.getByTestId('choose-folder-btn');

  const held = fake.hold('select_vault_folder');
  await choose.click();
  await held.called;
  await expect(choose).toBeDisabled();
  await expect(choose).toHaveCSS('opacity', '0.65');
  expect((await readRecord(page, ['folderPickerOpen'])).folderPickerOpen).toBe(true);
  // A second picker while the first is open answers null at once.
  const second = await page.evaluate(() => (window as unknown as FixtureWindow).prvFixture.ops.pickFolder());
  expect(second).toBeNull();
  expect(fake.callsOf('select_vault_folder')).toHaveLength(1);
  held.resolve(null);
  await expect(choose).toBeEnabled();
  expect(fake.callsOf('save_settings')).toHaveLength(0);
  await expect(page.getByTestId('save-folder-path')).toHaveText('Ask where to save');

  fake.queue('select_vault_folder', '/home/ann/Products');
  await choose.click();
  await expect(page.getByTestId('save-folder-path')).toHaveText('/home/ann/Products');
  expect(file.current().output_folder).toBe('/home/ann/Products');
  expect(fake.callsOf('select_vault_folder').map((c) => c.args)).toEqual([{}, {}]);
});

test('a folder picker that fails to open offers to choose again', async ({ page, fixtures, fake }) => {
  await openFixtures(page, fixtures.url, { bare: true });
  await page.getByTestId('settings-button').click();
  fake.queue('select_vault_folder', new Rejection('The dialog could not be shown'));
  await page.getByTestId('choose-folder-btn').click();
  const toast = page.locator('[data-sonner-toast]', { hasText: "Couldn't open the folder picker — try again" });
  await expect(toast).toHaveAttribute('data-type', 'error');
  expect((await readRecord(page, ['folderPickerOpen'])).folderPickerOpen).toBe(false);
  fake.queue('select_vault_folder', '/home/ann/Out');
  await toast.getByRole('button', { name: 'Choose a folder again' }).click();
  await expect(page.getByTestId('save-folder-path')).toHaveText('/home/ann/Out');
});

test('a save fallback folder adopted by the batch save changes only the folder', async ({ page, fixtures, fake }) => {
  const file = keepSettingsFile(fake, { ...DEFAULT_SETTINGS, vault_enabled: true });
  await openFixtures(page, fixtures.url, { bare: true });
  await expect.poll(async () => (await readRecord(page, ['currentSettings'])).currentSettings).not.toBeNull();
  // The core changed the file since the start-up load.
  fake.answer('load_settings', { ...file.current(), method: 'jpeg', last_verified: '2026-12-18T03:00:00Z' });
  await page.evaluate(() => {
    const { store, ops } = (window as unknown as FixtureWindow).prvFixture;
    const settings = store.current.currentSettings as Record<string, unknown>;
    return ops.saveSettings({ ...settings, output_folder: '/home/ann/Downloads' });
  });
  expect(file.current()).toEqual({
    ...DEFAULT_SETTINGS,
    vault_enabled: true,
    method: 'jpeg',
    last_verified: '2026-12-18T03:00:00Z',
    output_folder: '/home/ann/Downloads',
  });
});
