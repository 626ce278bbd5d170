import { beforeEach, describe, expect, test, vi } from 'vitest';
import { testResult } from '../platform/testRecords';

// The framework services and the report function, scripted per case.
const script = {
  check: (): Promise<unknown> => Promise.resolve(null),
  ask: (): Promise<boolean> => Promise.resolve(false),
  install: (): Promise<void> => Promise.resolve(),
  restart: (): Promise<void> => Promise.resolve(),
};
const steps: unknown[][] = [];
vi.mock('../platform/services', () => ({
  checkForUpdate: () => script.check(),
  message: async (text: string, options: object) => void steps.push(['message', text, options]),
  ask: (text: string, options: object) => {
    steps.push(['ask', text, options]);
    return script.ask();
  },
  downloadAndInstallUpdate: () => {
    steps.push(['install']);
    return script.install();
  },
  relaunch: () => {
    steps.push(['restart']);
    return script.restart();
  },
}));
vi.mock('./diagnostics', () => ({
  reportDiagnosticError: async (operation: string, _error: unknown, options: object) => void steps.push(['report', operation, options]),
}));

const { canInstallUpdate, checkForUpdates, packageUpdateText, updateFailureOutcome, updateQuestionText } = await import('./updates');

const UPDATE = { version: '1.1.0', currentVersion: '1.0.15', body: 'Faster saving.', date: null };
const QUESTION = { title: 'Update Available', kind: 'info', okLabel: 'Update Now', cancelLabel: 'Later' };
const UP_TO_DATE = ['message', "You're on the latest version of Pravolin.", { title: 'Up to Date', kind: 'info', okLabel: 'OK' }];
const SAVE_FIRST = [
  'message',
  'Save or discard your compressed images before installing the update. The update will remain available.',
  { title: 'Save Your Images First', kind: 'warning', okLabel: 'OK' },
];
const CHECK_FAILED = ['message', 'Update check failed. Please try again later.', { title: 'Error', kind: 'error', okLabel: 'OK' }];
const INSTALL_FAILED = [
  'message',
  'The update could not be installed. Your current version is unchanged. Please try again later.',
  { title: 'Error', kind: 'error', okLabel: 'OK' },
];
const PACKAGED = { ...UPDATE, packageManaged: true };
const PACKAGE_MANAGER = [
  'message',
  "Pravolin 1.1.0 is available.\n\nFaster saving.\n\nUpdates for this copy come through your system's package manager.",
  { title: 'Update Available', kind: 'info', okLabel: 'OK' },
];
const fail = () => Promise.reject(new Error('network down'));

beforeEach(() => {
  steps.length = 0;
  Object.assign(script, {
    check: () => Promise.resolve(null),
    ask: () => Promise.resolve(false),
    install: () => Promise.resolve(),
    restart: () => Promise.resolve(),
  });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.stubGlobal('navigator', { onLine: true });
});

describe('updateQuestionText', () => {
  test.each<[string, string | null | undefined, string]>([
    ['with notes', 'Faster saving.\nFewer clicks.', 'Faster saving.\nFewer clicks.'],
    ['without notes', null, 'Bug fixes and improvements.'],
    ['notes absent', undefined, 'Bug fixes and improvements.'],
    ['empty notes', '', ''],
  ])('%s', (_name, body, notes) => {
    expect(updateQuestionText({ version: '1.1.0', body: body as string | null })).toBe(
      `Pravolin 1.1.0 is available.\n\n${notes}\n\nInstall now? The app will restart automatically.`,
    );
  });
});

describe('packageUpdateText', () => {
  test.each<[string, string | null, string]>([
    ['with notes', 'Faster saving.', 'Faster saving.'],
    ['without notes', null, 'Bug fixes and improvements.'],
  ])('%s', (_name, body, notes) => {
    expect(packageUpdateText({ version: '1.1.0', body })).toBe(
      `Pravolin 1.1.0 is available.\n\n${notes}\n\nUpdates for this copy come through your system's package manager.`,
    );
  });
});

describe('canInstallUpdate', () => {
  const ok = testResult('a.jpg', { compressedPath: '/out/a.webp' });
  const failed = testResult('b.jpg', { compressedPath: '/out/b.webp', error: 'Could not decode' });
  const base: Parameters<typeof canInstallUpdate>[0] = { appState: 'done', isCompressing: false, results: [], savedPaths: new Set<string>() };
  test.each<[string, Partial<typeof base>, boolean]>([
    ['nothing compressed', { appState: 'idle' }, true],
    ['compressing', { appState: 'compressing' }, false],
    ['a batch still in progress', { isCompressing: true }, false],
    ['a successful result unsaved', { results: [ok] }, false],
    ['every successful result saved', { results: [ok, failed], savedPaths: new Set(['/out/a.webp']) }, true],
    ['only failed results', { results: [failed] }, true],
  ])('%s: %j', (_name, patch, expected) => {
    expect(canInstallUpdate({ ...base, ...patch })).toBe(expected);
  });
});

describe('updateFailureOutcome', () => {
  test.each<[string, 'check' | 'install', boolean, boolean, ReturnType<typeof updateFailureOutcome>]>([
    ['silent check', 'check', false, true, null],
    ['manual check, online', 'check', true, true, { report: 'warning', message: 'Update check failed. Please try again later.' }],
    ['manual check, offline', 'check', true, false, { report: null, message: 'Update check failed. Please try again later.' }],
    ['silent install', 'install', false, false, { report: 'error', message: 'The update could not be installed. Your current version is unchanged. Please try again later.' }],
    ['manual install', 'install', true, true, { report: 'error', message: 'The update could not be installed. Your current version is unchanged. Please try again later.' }],
  ])('%s', (_name, phase, manual, online, expected) => {
    expect(updateFailureOutcome(phase, manual, online)).toEqual(expected);
  });
});

describe('checkForUpdates', () => {
  const question = (body: string) => ['ask', `Pravolin 1.1.0 is available.\n\n${body}\n\nInstall now? The app will restart automatically.`, QUESTION];
  test.each<[string, Partial<typeof script>, boolean, boolean, boolean, unknown[][]]>([
    ['no update, manual', {}, true, true, true, [UP_TO_DATE]],
    ['no update, silent', {}, false, true, true, []],
    ['an update while photos are unsaved, silent', { check: () => Promise.resolve(UPDATE) }, false, false, true, [SAVE_FIRST]],
    ['an update while photos are unsaved, manual', { check: () => Promise.resolve(UPDATE) }, true, false, true, [SAVE_FIRST]],
    ['an update, Later', { check: () => Promise.resolve(UPDATE) }, true, true, true, [question('Faster saving.')]],
    [
      'an update without notes, Update Now',
      { check: () => Promise.resolve({ ...UPDATE, body: null }), ask: () => Promise.resolve(true) },
      false,
      true,
      true,
      [question('Bug fixes and improvements.'), ['install'], ['restart']],
    ],
    ['a package-managed update, silent', { check: () => Promise.resolve(PACKAGED) }, false, true, true, [PACKAGE_MANAGER]],
    ['a package-managed update while photos are unsaved', { check: () => Promise.resolve(PACKAGED) }, true, false, true, [PACKAGE_MANAGER]],
    ['a failed silent check', { check: fail }, false, true, true, []],
    ['a failed manual check', { check: fail }, true, true, true, [['report', 'update_check', { level: 'warning' }], CHECK_FAILED]],
    ['a failed manual check offline', { check: fail }, true, true, false, [CHECK_FAILED]],
    [
      'a failed installation from the silent check',
      { check: () => Promise.resolve(UPDATE), ask: () => Promise.resolve(true), install: fail },
      false,
      true,
      false,
      [question('Faster saving.'), ['install'], ['report', 'update_install', { level: 'error' }], INSTALL_FAILED],
    ],
    [
      'a failed restart',
      { check: () => Promise.resolve(UPDATE), ask: () => Promise.resolve(true), restart: fail },
      true,
      true,
      true,
      [question('Faster saving.'), ['install'], ['restart'], ['report', 'update_install', { level: 'error' }], INSTALL_FAILED],
    ],
    [
      'a failed question dialog is a failed check',
      { check: () => Promise.resolve(UPDATE), ask: fail },
      true,
      true,
      true,
      [question('Faster saving.'), ['report', 'update_check', { level: 'warning' }], CHECK_FAILED],
    ],
  ])('%s', async (_name, patch, manual, mayInstall, online, expected) => {
    Object.assign(script, patch);
    vi.stubGlobal('navigator', { onLine: online });
    await expect(checkForUpdates(manual, () => mayInstall)).resolves.toBeUndefined();
    expect(steps).toEqual(expected);
    const failedSomewhere = Object.values(patch).includes(fail);
    if (failedSomewhere) expect(console.error).toHaveBeenCalledWith('Updater error:', expect.any(Error));
    else expect(console.error).not.toHaveBeenCalled();
  });

  test('the may-install test is asked only when an update exists', async () => {
    const mayInstall = vi.fn(() => true);
    await checkForUpdates(true, mayInstall);
    expect(mayInstall).not.toHaveBeenCalled();
  });
});
