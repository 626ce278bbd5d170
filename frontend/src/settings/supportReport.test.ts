import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const toasts: Record<string, unknown>[] = [];
const native = { version: (): Promise<string> => Promise.resolve('1.0.15') };
vi.mock('../ui/toast', () => ({ showToast: (t: Record<string, unknown>) => toasts.push(t) }));
vi.mock('../platform/bridge', () => ({ appVersion: () => native.version(), isInApp: () => false, invoke: vi.fn() }));

import type { SupportFacts } from './supportReport';

const { browserEngine, copySupportReport, supportReportText } = await import('./supportReport');
const { setLastProblem } = await import('./errorDetail');

const WEBKITGTK_UA =
  'Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15 WebKitGTK/2.48.3';

describe('browserEngine', () => {
  test.each<[string, string, string]>([
    ['the window host', WEBKITGTK_UA, 'WebKitGTK 2.48.3'],
    ['WebView2', 'Mozilla/5.0 (Windows NT 10.0) AppleWebKit/537.36 Chrome/120 Safari/537.36 Edg/120 WebView2', 'WebView2'],
    ['a plain browser', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/140 Safari/537.36', 'unknown'],
    ['WebKitGTK without a version', 'Mozilla/5.0 WebKitGTK', 'unknown'],
    ['empty', '', 'unknown'],
  ])('%s', (_name, ua, expected) => {
    expect(browserEngine(ua)).toBe(expected);
  });
});

const FACTS: SupportFacts = {
  version: '1.0.15',
  appState: 'done',
  platform: 'Linux x86_64',
  userAgent: WEBKITGTK_UA,
  screenWidth: 1920,
  screenHeight: 1080,
  consent: true,
  lastProblem: 'Not enough space to save. Choose a different folder.',
};

describe('supportReportText', () => {
  const lines = (patch: Partial<SupportFacts>) => supportReportText({ ...FACTS, ...patch }).split('\n');

  test('every line, in order, without a line feed at the end', () => {
    const text = supportReportText(FACTS);
    expect(text.endsWith('\n')).toBe(false);
    expect(text.split('\n')).toEqual([
      'Pravolin support report',
      'App version: 1.0.15',
      'App state: done',
      'Platform: Linux x86_64',
      'Browser engine: WebKitGTK 2.48.3',
      'Screen: 1920x1080',
      'Diagnostics consent: on',
      'Last problem: Not enough space to save. Choose a different folder.',
      '',
      'This report contains no photos, no file paths and no e-mail address.',
    ]);
  });

  test.each<[string, Partial<SupportFacts>, number, string]>([
    ['an unreadable version', { version: null }, 1, 'App version: unknown'],
    ['the idle state', { appState: 'idle' }, 2, 'App state: idle'],
    ['an empty platform', { platform: '' }, 3, 'Platform: unknown'],
    ['consent off', { consent: false }, 6, 'Diagnostics consent: off'],
    ['nothing gone wrong yet', { lastProblem: '' }, 7, 'Last problem: None recorded this session'],
    ['a last problem holding a path and an address', { lastProblem: 'Saved to /home/ann/Downloads for ann@example.com' }, 7, 'Last problem: Saved to <redacted-path> for <redacted-email>'],
  ])('%s', (_name, patch, index, expected) => {
    expect(lines(patch)[index]).toBe(expected);
  });
});

describe('copySupportReport', () => {
  let written: string[];
  let refuse: boolean;
  beforeEach(() => {
    toasts.length = 0;
    written = [];
    refuse = false;
    native.version = () => Promise.resolve('1.0.15');
    vi.stubGlobal('navigator', {
      platform: 'Linux x86_64',
      userAgent: WEBKITGTK_UA,
      clipboard: { writeText: async (text: string) => (refuse ? Promise.reject(new Error('denied')) : void written.push(text)) },
    });
    vi.stubGlobal('window', { screen: { width: 1280, height: 800 } });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  test('copies the report of the current state and says so', async () => {
    native.version = () => Promise.reject(new Error('no version'));
    setLastProblem('Couldn’t read that photo.');
    await copySupportReport(() => 'compressing');
    expect(written).toHaveLength(1);
    expect(written[0].split('\n').slice(1, 8)).toEqual([
      'App version: unknown',
      'App state: compressing',
      'Platform: Linux x86_64',
      'Browser engine: WebKitGTK 2.48.3',
      'Screen: 1280x800',
      'Diagnostics consent: off',
      'Last problem: Couldn’t read that photo.',
    ]);
    expect(toasts).toEqual([
      { kind: 'success', title: 'Support report copied', description: 'Paste it into your support message if you need help.', duration: 5000 },
    ]);
  });

  test('where the web view takes a clipboard item, the write starts before the version is known', async () => {
    let answer!: (v: string) => void;
    native.version = () => new Promise((r) => (answer = r));
    const items: { types: Record<string, Promise<Blob>> }[] = [];
    vi.stubGlobal(
      'ClipboardItem',
      class {
        constructor(readonly types: Record<string, Promise<Blob>>) {}
      },
    );
    (navigator as unknown as { clipboard: object }).clipboard = {
      write: async (list: { types: Record<string, Promise<Blob>> }[]) => {
        items.push(...list);
        await list[0].types['text/plain'];
      },
    };
    const copying = copySupportReport(() => 'idle');
    expect(items).toHaveLength(1);
    answer('2.0.0');
    await copying;
    const text = await (await items[0].types['text/plain']).text();
    expect(text.split('\n')[1]).toBe('App version: 2.0.0');
    expect(toasts.map((t) => t.title)).toEqual(['Support report copied']);
  });

  test('a refused clipboard shows the failure toast and never rejects', async () => {
    refuse = true;
    await expect(copySupportReport(() => 'idle')).resolves.toBeUndefined();
    expect(toasts).toEqual([
      {
        kind: 'error',
        title: 'Couldn’t copy the support report',
        description: 'Please try again, or contact support with your app version.',
        duration: 7000,
      },
    ]);
  });
});
