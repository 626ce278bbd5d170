// The update checks and their native dialogs, against the fake updater: the
// silent check after the main view mounts, the manual check of the settings
// drawer (called here as the drawer calls it), and what each outcome shows.

import type { Page } from '@playwright/test';
import { DEFAULT_SETTINGS, Rejection } from '../support/fake-native';
import { openFixtures, readRecord, setRecord } from '../support/fixture-page';
import { expect, test } from '../support/fixtures';
import { result } from '../support/results';

const UPDATE = { version: '1.1.0', currentVersion: '1.0.15', body: 'Faster saving.\nClearer messages.', date: null };
const QUESTION_OPTIONS = { title: 'Update Available', kind: 'info', okLabel: 'Update Now', cancelLabel: 'Later' };
const question = (notes: string) =>
  `Pravolin 1.1.0 is available.\n\n${notes}\n\nInstall now? The app will restart automatically.`;

type W = { prvFixture: { ops: { checkForUpdatesManually(): Promise<void> }; diagnostics: { setDiagnosticsConsent(on: boolean): Promise<void> } } };

function checkManually(page: Page): Promise<void> {
  return page.evaluate(() => (window as unknown as W).prvFixture.ops.checkForUpdatesManually());
}

const dialogs = (fake: { calls: { command: string; args: Record<string, unknown> }[] }) =>
  fake.calls.filter((c) => c.command.startsWith('plugin:dialog|')).map((c) => [c.command.slice('plugin:dialog|'.length), c.args]);

test('the silent check runs 3 seconds after the view mounts and shows nothing when there is no update', async ({ page, app, fake }) => {
  await page.goto(app.url);
  const check = await fake.waitForCall('plugin:updater|check');
  // The presets are asked for as the view mounts; the check follows about
  // three seconds later. The bounds are wide because a loaded machine can
  // delay either call, but they still tell a timer from a check at mount.
  const mounted = fake.callsOf('get_presets')[0].at;
  expect(check.at - mounted).toBeGreaterThanOrEqual(2500);
  expect(check.at - mounted).toBeLessThan(10000);
  expect(check.args).toEqual({});
  await page.waitForTimeout(300);
  expect(dialogs(fake)).toEqual([]);
  expect(fake.callsOf('plugin:updater|check')).toHaveLength(1);
});

test.describe('an update found by the silent check', () => {
  test('"Later" closes the question; a later manual check offers it again', async ({ page, fixtures, fake }) => {
    fake.answer('plugin:updater|check', UPDATE);
    fake.queueDialog(false);
    await openFixtures(page, fixtures.url);
    await fake.waitForCall('plugin:dialog|ask');
    expect(dialogs(fake)).toEqual([['ask', { message: question('Faster saving.\nClearer messages.'), ...QUESTION_OPTIONS }]]);
    fake.queueDialog(false);
    await checkManually(page);
    expect(fake.callsOf('plugin:dialog|ask')).toHaveLength(2);
    expect(fake.callsOf('plugin:updater|download_and_install')).toEqual([]);
  });

  test('"Update Now" downloads, installs and restarts; absent notes read "Bug fixes and improvements."', async ({ page, fixtures, fake }) => {
    fake.answer('plugin:updater|check', { ...UPDATE, body: null });
    fake.queueDialog(true);
    await openFixtures(page, fixtures.url);
    await fake.waitForCall('plugin:process|restart');
    expect(dialogs(fake)).toEqual([['ask', { message: question('Bug fixes and improvements.'), ...QUESTION_OPTIONS }]]);
    expect(fake.callsOf('plugin:updater|download_and_install').map((c) => c.args)).toEqual([{}]);
  });

  test('with an unsaved result it asks to save first and downloads nothing', async ({ page, fixtures, fake }) => {
    fake.answer('plugin:updater|check', UPDATE);
    await openFixtures(page, fixtures.url);
    await setRecord(page, { appState: 'done', results: [result('a')] });
    await fake.waitForCall('plugin:dialog|message');
    expect(dialogs(fake)).toEqual([
      [
        'message',
        {
          message: 'Save or discard your compressed images before installing the update. The update will remain available.',
          title: 'Save Your Images First',
          kind: 'warning',
          okLabel: 'OK',
        },
      ],
    ]);
    expect(fake.callsOf('plugin:updater|download_and_install')).toEqual([]);
  });

  test('a copy the package manager installed is told so, with unsaved results too, and downloads nothing', async ({ page, fixtures, fake }) => {
    fake.answer('plugin:updater|check', { ...UPDATE, packageManaged: true });
    await openFixtures(page, fixtures.url);
    await setRecord(page, { appState: 'done', results: [result('a')] });
    await fake.waitForCall('plugin:dialog|message');
    expect(dialogs(fake)).toEqual([
      [
        'message',
        {
          message:
            "Pravolin 1.1.0 is available.\n\nFaster saving.\nClearer messages.\n\nUpdates for this copy come through your system's package manager.",
          title: 'Update Available',
          kind: 'info',
          okLabel: 'OK',
        },
      ],
    ]);
    expect(fake.callsOf('plugin:updater|download_and_install')).toEqual([]);
    expect(fake.callsOf('plugin:process|restart')).toEqual([]);
  });

  test.describe('failing', () => {
    test.use({ allowConsoleErrors: ['Updater error:'] });

    test('a failed silent check is only a console line', async ({ page, app, fake }) => {
      fake.reject('plugin:updater|check', 'manifest unreachable');
      const lines: string[] = [];
      page.on('console', (m) => lines.push(m.text()));
      await page.goto(app.url);
      await fake.waitForCall('plugin:updater|check');
      await expect.poll(() => lines.some((l) => l.startsWith('Updater error:'))).toBe(true);
      expect(dialogs(fake)).toEqual([]);
    });

    test('a failed installation says so, also after the silent check', async ({ page, app, fake }) => {
      fake.answer('plugin:updater|check', UPDATE);
      fake.reject('plugin:updater|download_and_install', 'signature mismatch');
      fake.queueDialog(true);
      await page.goto(app.url);
      await fake.waitForCall('plugin:dialog|message');
      expect(dialogs(fake).at(-1)).toEqual([
        'message',
        {
          message: 'The update could not be installed. Your current version is unchanged. Please try again later.',
          title: 'Error',
          kind: 'error',
          okLabel: 'OK',
        },
      ]);
      expect(fake.callsOf('plugin:process|restart')).toEqual([]);
    });
  });
});

test.describe('the manual check', () => {
  test('no update: "Up to Date", and the drawer waits while the check runs', async ({ page, fixtures, fake }) => {
    await openFixtures(page, fixtures.url);
    await fake.waitForCall('plugin:updater|check');
    const held = fake.hold('plugin:updater|check');
    const checking = checkManually(page);
    await held.called;
    expect(await readRecord(page, ['isCheckingUpdates'])).toEqual({ isCheckingUpdates: true });
    held.resolve(null);
    await checking;
    expect(await readRecord(page, ['isCheckingUpdates'])).toEqual({ isCheckingUpdates: false });
    expect(dialogs(fake)).toEqual([
      ['message', { message: "You're on the latest version of Pravolin.", title: 'Up to Date', kind: 'info', okLabel: 'OK' }],
    ]);
  });

  test('the drawer\'s button reads "Checking…" and waits while its check runs', async ({ page, fixtures, fake }) => {
    await openFixtures(page, fixtures.url);
    await fake.waitForCall('plugin:updater|check');
    const held = fake.hold('plugin:updater|check');
    await page.getByTestId('settings-button').click();
    const button = page.getByTestId('check-updates-btn');
    await button.click();
    await held.called;
    await expect(button).toHaveText('Checking…');
    await expect(button).toBeDisabled();
    held.resolve(UPDATE);
    fake.queueDialog(false);
    await fake.waitForCall('plugin:dialog|ask');
    await expect(button).toHaveText('Check for updates');
    await expect(button).toBeEnabled();
  });

  test('pressed while the silent check runs, it does nothing', async ({ page, fixtures, fake }) => {
    const silent = fake.hold('plugin:updater|check');
    await openFixtures(page, fixtures.url);
    await silent.called;
    await checkManually(page);
    expect(await readRecord(page, ['isCheckingUpdates'])).toEqual({ isCheckingUpdates: false });
    silent.resolve(null);
    await page.waitForTimeout(200);
    expect(fake.callsOf('plugin:updater|check')).toHaveLength(1);
    expect(dialogs(fake)).toEqual([]);
  });

  test.describe('failing', () => {
    test.use({ allowConsoleErrors: ['Updater error:'] });

    test('a failed check shows the failure and, with consent and a connection, reports it', async ({ page, fixtures, fake }) => {
      fake.answer('load_settings', { ...DEFAULT_SETTINGS, send_diagnostics: true });
      await openFixtures(page, fixtures.url);
      await fake.waitForCall('plugin:updater|check');
      await page.evaluate(() => (window as unknown as W).prvFixture.diagnostics.setDiagnosticsConsent(true));
      fake.queue('plugin:updater|check', new Rejection('network unreachable'));
      await checkManually(page);
      expect(dialogs(fake)).toEqual([
        ['message', { message: 'Update check failed. Please try again later.', title: 'Error', kind: 'error', okLabel: 'OK' }],
      ]);
      await expect.poll(() => fake.reportEvents().length).toBe(1);
      expect(fake.reportEvents()[0]).toMatchObject({
        level: 'warning',
        tags: { operation: 'update_check' },
        fingerprint: ['pravolin', 'update_check', 'unexpected'],
      });
    });

    test('without a connection the failure is shown but not reported', async ({ page, context, fixtures, fake }) => {
      fake.answer('load_settings', { ...DEFAULT_SETTINGS, send_diagnostics: true });
      await openFixtures(page, fixtures.url);
      await fake.waitForCall('plugin:updater|check');
      await page.evaluate(() => (window as unknown as W).prvFixture.diagnostics.setDiagnosticsConsent(true));
      await context.setOffline(true);
      fake.queue('plugin:updater|check', new Rejection('network unreachable'));
      await checkManually(page);
      await context.setOffline(false);
      expect(dialogs(fake)).toEqual([
        ['message', { message: 'Update check failed. Please try again later.', title: 'Error', kind: 'error', okLabel: 'OK' }],
      ]);
      // A report made afterwards is the first to arrive.
      await page.evaluate(() =>
        (window as unknown as { prvFixture: { diagnostics: { reportDiagnosticError(o: string, e: unknown): Promise<void> } } }).prvFixture.diagnostics.reportDiagnosticError(
          'settings_save',
          'later',
        ),
      );
      await expect.poll(() => fake.reportEvents().length).toBe(1);
      expect(fake.reportEvents()[0]).toMatchObject({ tags: { operation: 'settings_save' } });
    });
  });
});
