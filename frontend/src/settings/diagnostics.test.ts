import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// The module is loaded afresh for every test (its state is per page), with a
// scripted bridge and a recording stand-in for the client module.

interface Captured {
  kind: 'exception' | 'message';
  value: unknown;
  context: Record<string, unknown>;
}

const bridge = {
  inApp: true,
  version: (): Promise<string> => Promise.resolve('1.0.15'),
  loadSettings: (): Promise<unknown> => Promise.resolve({ send_diagnostics: true }),
};
const client = {
  loads: 0,
  gate: null as Promise<void> | null,
  failStart: false,
  starts: [] as Record<string, unknown>[],
  captured: [] as Captured[],
};

vi.mock('../platform/bridge', () => ({
  isInApp: () => bridge.inApp,
  appVersion: () => bridge.version(),
  invoke: (command: string) => (command === 'load_settings' ? bridge.loadSettings() : Promise.reject(new Error(command))),
}));

async function clientModule() {
  client.loads += 1;
  if (client.gate) await client.gate;
  return {
    startReporter(options: Record<string, unknown>) {
      if (client.failStart) throw new Error('init failed');
      client.starts.push(options);
      return {
        captureException: (value: unknown, context: Record<string, unknown>) => client.captured.push({ kind: 'exception', value, context }),
        captureMessage: (value: unknown, context: Record<string, unknown>) => client.captured.push({ kind: 'message', value, context }),
      };
    },
  };
}

type Diagnostics = typeof import('./diagnostics');

async function load(endpoint = 'https://0123456789abcdef0123456789abcdef@ingest.example.com/1234567890123456'): Promise<Diagnostics> {
  vi.stubGlobal('__PRV_ERROR_REPORT_ENDPOINT__', endpoint);
  vi.resetModules();
  vi.doMock('./reporterClient', clientModule);
  return import('./diagnostics');
}

function gate(): { open: () => void } {
  let open!: () => void;
  client.gate = new Promise<void>((r) => (open = r));
  return { open };
}

beforeEach(() => {
  bridge.inApp = true;
  bridge.version = () => Promise.resolve('1.0.15');
  bridge.loadSettings = () => Promise.resolve({ send_diagnostics: true });
  Object.assign(client, { loads: 0, gate: null, failStart: false, starts: [], captured: [] });
  vi.stubGlobal('window', globalThis);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('restoring the consent', () => {
  test.each<[string, () => Promise<unknown>, boolean]>([
    ['stored on', () => Promise.resolve({ send_diagnostics: true }), true],
    ['stored off', () => Promise.resolve({ send_diagnostics: false }), false],
    ['a truthy value that is not true', () => Promise.resolve({ send_diagnostics: 'yes' }), false],
    ['a failed read', () => Promise.reject(new Error('unreadable')), false],
  ])('%s', async (_name, read, expected) => {
    bridge.loadSettings = read;
    const d = await load();
    await d.restoreDiagnosticsConsent();
    expect(d.isDiagnosticsEnabled()).toBe(expected);
    expect(client.starts).toHaveLength(expected ? 1 : 0);
  });

  test('a read slower than 2 seconds means no consent, and its late answer is ignored', async () => {
    vi.useFakeTimers();
    let answer!: (value: unknown) => void;
    bridge.loadSettings = () => new Promise((r) => (answer = r));
    const d = await load();
    const restoring = d.restoreDiagnosticsConsent();
    await vi.advanceTimersByTimeAsync(1999);
    expect(d.isDiagnosticsEnabled()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await restoring;
    answer({ send_diagnostics: true });
    await Promise.resolve();
    expect(d.isDiagnosticsEnabled()).toBe(false);
    expect(client.loads).toBe(0);
  });

  test('outside the application nothing is read', async () => {
    bridge.inApp = false;
    const read = vi.fn(bridge.loadSettings);
    bridge.loadSettings = read;
    const d = await load();
    await d.restoreDiagnosticsConsent();
    expect(read).not.toHaveBeenCalled();
    expect(d.isDiagnosticsEnabled()).toBe(false);
  });
});

describe('starting the client', () => {
  test('consent starts it once with the release, the endpoint and the scrubber', async () => {
    const d = await load();
    await d.setDiagnosticsConsent(true);
    await d.setDiagnosticsConsent(true);
    expect(client.starts).toHaveLength(1);
    expect(client.starts[0]).toMatchObject({
      endpoint: 'https://0123456789abcdef0123456789abcdef@ingest.example.com/1234567890123456',
      release: 'pravolin@1.0.15',
    });
    const beforeSend = client.starts[0].beforeSend as (e: object) => object | null;
    expect(beforeSend({ message: 'at /home/ann/a.jpg' })).toEqual({ message: 'at <redacted-path>' });
    await d.setDiagnosticsConsent(false);
    expect(beforeSend({ message: 'x' })).toBeNull();
  });

  test('an unreadable version names the release "unknown"', async () => {
    bridge.version = () => Promise.reject(new Error('no'));
    const d = await load();
    await d.setDiagnosticsConsent(true);
    expect(client.starts[0].release).toBe('pravolin@unknown');
  });

  test.each<[string, () => void, string]>([
    ['without an endpoint', () => {}, ''],
    ['outside the application', () => (bridge.inApp = false), 'https://k@h.io/1'],
  ])('%s the client module is never loaded', async (_name, arrange, endpoint) => {
    arrange();
    const d = await load(endpoint);
    await d.setDiagnosticsConsent(true);
    await d.reportDiagnosticError('settings_save', new Error('x'));
    expect(client.loads).toBe(0);
    expect(client.captured).toEqual([]);
  });

  test('concurrent starts share one, and consent withdrawn while loading leaves it unstarted', async () => {
    const { open } = gate();
    const d = await load();
    const first = d.setDiagnosticsConsent(true);
    const report = d.reportDiagnosticError('settings_save', new Error('x'));
    await d.setDiagnosticsConsent(false);
    open();
    await Promise.all([first, report]);
    expect(client.loads).toBe(1);
    expect(client.starts).toEqual([]);
    expect(client.captured).toEqual([]);
    // The next consent starts it.
    client.gate = null;
    await d.setDiagnosticsConsent(true);
    expect(client.starts).toHaveLength(1);
  });

  test('a failed start is tried again at the next need', async () => {
    client.failStart = true;
    const d = await load();
    await d.setDiagnosticsConsent(true);
    expect(client.starts).toEqual([]);
    client.failStart = false;
    await d.reportDiagnosticError('settings_load', 'later');
    expect(client.starts).toHaveLength(1);
    expect(client.captured).toHaveLength(1);
  });
});

describe('reportDiagnosticError', () => {
  test('without consent it does nothing and loads nothing', async () => {
    const d = await load();
    await d.reportDiagnosticError('settings_save', new Error('x'));
    expect(client.loads).toBe(0);
  });

  test.each<[string, unknown, Parameters<Diagnostics['reportDiagnosticError']>[2], Captured]>([
    [
      'an Error with no options',
      new Error('boom'),
      undefined,
      {
        kind: 'exception',
        value: new Error('boom'),
        context: {
          level: 'error',
          tags: { operation: 'settings_load' },
          fingerprint: ['pravolin', 'settings_load', 'unexpected'],
          extra: { surface: 'settings_load' },
        },
      },
    ],
    [
      'a text with a drive path, a reason and a count',
      'Could not write D:\\Shop\\out\\a.webp',
      { level: 'warning', reason: 'permission', itemCount: 3 },
      {
        kind: 'exception',
        value: new Error('Could not write <redacted-path>'),
        context: {
          level: 'warning',
          tags: { operation: 'settings_load', reason: 'permission' },
          fingerprint: ['pravolin', 'settings_load', 'permission'],
          extra: { surface: 'settings_load', itemCount: 3 },
        },
      },
    ],
    [
      'an object with a kind and no message, an empty reason',
      { kind: 'disk_full' },
      { reason: '' },
      {
        kind: 'exception',
        value: new Error('disk_full'),
        context: {
          level: 'error',
          tags: { operation: 'settings_load' },
          fingerprint: ['pravolin', 'settings_load', 'unexpected'],
          extra: { surface: 'settings_load' },
        },
      },
    ],
    [
      'any other value',
      7,
      { itemCount: 0 },
      {
        kind: 'exception',
        value: new Error('Unexpected failure'),
        context: {
          level: 'error',
          tags: { operation: 'settings_load' },
          fingerprint: ['pravolin', 'settings_load', 'unexpected'],
          extra: { surface: 'settings_load', itemCount: 0 },
        },
      },
    ],
  ])('%s', async (_name, error, options, expected) => {
    const d = await load();
    await d.setDiagnosticsConsent(true);
    await d.reportDiagnosticError('settings_load', error, options);
    expect(client.captured).toEqual([expected]);
  });

  test('the same Error object is sent when given one', async () => {
    const d = await load();
    await d.setDiagnosticsConsent(true);
    const error = new Error('mine');
    await d.reportDiagnosticError('update_check', error, { level: 'warning' });
    expect(client.captured[0].value).toBe(error);
  });

  test('consent switched off and on while the client loads abandons the report', async () => {
    const { open } = gate();
    const d = await load();
    const enabling = d.setDiagnosticsConsent(true);
    const report = d.reportDiagnosticError('settings_save', new Error('x'));
    void d.setDiagnosticsConsent(false);
    const again = d.setDiagnosticsConsent(true);
    open();
    await Promise.all([enabling, report, again]);
    expect(client.starts).toHaveLength(1);
    expect(client.captured).toEqual([]);
  });

  test('a failing capture never reaches the caller', async () => {
    const d = await load();
    await d.setDiagnosticsConsent(true);
    client.captured = null as unknown as Captured[];
    await expect(d.reportDiagnosticError('settings_save', new Error('x'))).resolves.toBeUndefined();
  });
});

describe('direct captures', () => {
  test('do nothing until consent started the client, and carry their level and extra record', async () => {
    const d = await load();
    await d.captureDiagnosticMessage('early', 'warning', { surface: 'a' });
    expect(client.loads).toBe(0);
    await d.setDiagnosticsConsent(true);
    await d.captureDiagnosticMessage('decode failure — unreadable image', 'warning', { surface: 'compression_toast_corrupt_photo' });
    await d.captureDiagnosticException(new Error('x'), { surface: 'compression_toast_batch_failed' });
    await d.reportBoundaryError(new Error('render'), '\n    at MainView');
    await d.setDiagnosticsConsent(false);
    await d.captureDiagnosticMessage('late', 'info', {});
    expect(client.captured.map((c) => [c.kind, c.context])).toEqual([
      ['message', { level: 'warning', extra: { surface: 'compression_toast_corrupt_photo' } }],
      ['exception', { level: 'error', extra: { surface: 'compression_toast_batch_failed' } }],
      ['exception', { level: 'error', extra: { surface: 'error_boundary', errorInfo: { componentStack: '\n    at MainView' } } }],
    ]);
  });
});
