// A scriptable native side for browser tests of the built pages, standing in
// for the window host: the page's bridge finds the same message handler it
// finds in the window host, and every call lands here, in the test process.
//
// It records every call, answers from a table (defaults below, replaced per
// test with answer/reject/on), serves one-shot answers first (queue), can
// hold a call until the test releases it (hold), delivers events only to
// events the page listens for (emit), answers dialogs from a queue
// (queueDialog; an empty queue answers as a cancelled dialog), keeps the
// key-value store files, raises the window's close request, and takes the
// error reports the fixture pages send to their loopback endpoint (reports).

import type { Page } from '@playwright/test';
import { PRESETS } from './presets';

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
  /** Milliseconds on the page's clock when the call was made. */
  at: number;
}

/** Throw this (or answer it from a handler) to reject the call with `error`. */
export class Rejection {
  constructor(readonly error: unknown) {}
}

type Answer = unknown;
type Handler = (args: Record<string, unknown>, call: RecordedCall) => Answer | Promise<Answer>;

export interface Held {
  /** Resolves when the page has made the held call. */
  called: Promise<RecordedCall>;
  resolve(value?: Answer): void;
  reject(error: unknown): void;
}

export const DEFAULT_SETTINGS = {
  compression_quality: 82,
  method: 'webp_lossy',
  strip_exif: true,
  auto_rename: true,
  output_folder: null,
  send_diagnostics: false,
  vault_enabled: false,
  backup_path: null,
  verification_method: 'checksum',
  last_verified: null,
  backup_history: [],
};

/**
 * The origin of the error-report endpoint built into the fixture pages
 * (frontend/vite.fixtures.config.ts). Nothing listens there: the fake takes
 * every request to it before it leaves the browser.
 */
export const FIXTURE_REPORT_ORIGIN = 'http://127.0.0.1:9';

/** One item of an envelope the error-reporting client sent. */
export interface SentReportItem {
  type: string;
  payload: Record<string, unknown>;
  /** The item exactly as it was sent. */
  raw: string;
}

/** The items of one envelope (a header line, then a header line and a payload line per item). */
export function envelopeItems(body: string): SentReportItem[] {
  const lines = body.split('\n').filter((line) => line !== '');
  const items: SentReportItem[] = [];
  for (let i = 1; i + 1 < lines.length; i += 2) {
    const header = JSON.parse(lines[i]) as { type?: string };
    let payload: Record<string, unknown> = {};
    try {
      payload = JSON.parse(lines[i + 1]) as Record<string, unknown>;
    } catch {
      payload = {};
    }
    items.push({ type: String(header.type), payload, raw: lines[i + 1] });
  }
  return items;
}

const CLOSE_REQUESTED = 'prv:close-requested';
const DIALOGS = new Set(['plugin:dialog|open', 'plugin:dialog|save', 'plugin:dialog|ask', 'plugin:dialog|message']);

interface Envelope {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

export class FakeNative {
  readonly calls: RecordedCall[] = [];
  /** Calls no table entry answered: a test fails when any remains. */
  readonly unanswered: RecordedCall[] = [];
  /** The key-value store files as last saved, by path. */
  readonly savedStores = new Map<string, Record<string, unknown>>();
  /** The bodies the error-reporting client sent, in order. */
  readonly reportBodies: string[] = [];
  destroyed = false;

  private readonly table = new Map<string, Handler>();
  private readonly queued = new Map<string, Handler[]>();
  private readonly dialogAnswers: Answer[] = [];
  private readonly listeners = new Map<number, string>();
  private readonly stores = new Map<string, Record<string, unknown>>();
  private nextListenerId = 1;
  private page: Page | null = null;

  constructor() {
    const answer = (value: Answer): Handler => () => value;
    this.table.set('frontend_ready', answer(null));
    this.table.set('load_settings', () => structuredClone(DEFAULT_SETTINGS));
    this.table.set('repair_settings', answer({ status: 'valid', backup_filename: null }));
    this.table.set('save_settings', answer(null));
    this.table.set('set_diagnostics_enabled', answer(null));
    this.table.set('take_pending_open_paths', answer([]));
    this.table.set('get_presets', () => structuredClone(PRESETS));
    this.table.set('cancel_compression', answer(null));
    this.table.set('plugin:app|version', answer('1.0.15'));
    this.table.set('plugin:event|listen', (args) => {
      const id = this.nextListenerId++;
      this.listeners.set(id, String(args.event));
      return id;
    });
    this.table.set('plugin:event|unlisten', (args) => {
      this.listeners.delete(Number(args.eventId));
      return null;
    });
    this.table.set('plugin:window|close', () => {
      void this.requestClose();
      return null;
    });
    this.table.set('plugin:window|destroy', () => {
      this.destroyed = true;
      return null;
    });
    this.table.set('plugin:process|restart', answer(null));
    this.table.set('plugin:opener|open_url', answer(null));
    this.table.set('plugin:updater|check', answer(null));
    this.table.set('plugin:updater|download_and_install', answer(null));
    this.table.set('plugin:fs|stat', () => {
      throw new Rejection('No such file or directory (os error 2)');
    });
    this.table.set('plugin:store|load', (args) => {
      this.storeOf(String(args.path));
      return null;
    });
    this.table.set('plugin:store|get', (args) => {
      const store = this.storeOf(String(args.path));
      const key = String(args.key);
      return key in store ? { exists: true, value: store[key] } : { exists: false };
    });
    this.table.set('plugin:store|set', (args) => {
      this.storeOf(String(args.path))[String(args.key)] = args.value;
      return null;
    });
    this.table.set('plugin:store|delete', (args) => {
      const store = this.storeOf(String(args.path));
      const key = String(args.key);
      const had = key in store;
      delete store[key];
      return had;
    });
    this.table.set('plugin:store|save', (args) => {
      const path = String(args.path);
      this.savedStores.set(path, structuredClone(this.storeOf(path)));
      return null;
    });
  }

  /** Connects the fake to a page before it loads (the fixture does this). */
  async attach(page: Page): Promise<void> {
    this.page = page;
    await page.exposeBinding('__prvFakeCall', (_source, message: { command: string; args?: Record<string, unknown> }) =>
      this.handle(message),
    );
    // Like the window host's bridge: in the top frame only, it takes each
    // call event (cancelling it) and raises the answer as an event.
    await page.addInitScript(() => {
      if (window.top !== window) return;
      const w = window as unknown as { __prvFakeCall: (message: unknown) => Promise<unknown> };
      window.addEventListener('prv-bridge-call', (event) => {
        const text = (event as CustomEvent<unknown>).detail;
        if (typeof text !== 'string') return;
        event.preventDefault();
        if (text === '') return;
        const call = JSON.parse(text) as { id: number; command: string; args: string };
        void w.__prvFakeCall({ command: call.command, args: JSON.parse(call.args) }).then((envelope) => {
          const detail = JSON.stringify({ id: call.id, envelope });
          window.dispatchEvent(new CustomEvent('prv-bridge-answer', { detail }));
        });
      });
    });
    await page.route(`${FIXTURE_REPORT_ORIGIN}/**`, async (route) => {
      this.reportBodies.push(route.request().postData() ?? '');
      await route.fulfill({ status: 200, contentType: 'application/json', body: '{}' });
    });
    // A reload is a new page: its listeners are gone.
    page.on('framenavigated', (frame) => {
      if (frame === page.mainFrame()) this.listeners.clear();
    });
  }

  /** Every later call of `command` answers `value`. */
  answer(command: string, value: Answer): this {
    this.table.set(command, () => value);
    return this;
  }

  /** Every later call of `command` rejects with `error`. */
  reject(command: string, error: unknown): this {
    this.table.set(command, () => {
      throw new Rejection(error);
    });
    return this;
  }

  /** Every later call of `command` is answered by `handler` (throw a Rejection to reject). */
  on(command: string, handler: Handler): this {
    this.table.set(command, handler);
    return this;
  }

  /** The next calls of `command` get these answers, one each, before the table answers again. */
  queue(command: string, ...answers: Answer[]): this {
    const list = this.queued.get(command) ?? [];
    list.push(...answers.map((value): Handler => () => value));
    this.queued.set(command, list);
    return this;
  }

  /** The next call of `command` waits until the test resolves or rejects it. */
  hold(command: string): Held {
    let resolveCall!: (call: RecordedCall) => void;
    let settle!: (outcome: { value?: Answer; error?: unknown; rejected: boolean }) => void;
    const called = new Promise<RecordedCall>((r) => (resolveCall = r));
    const outcome = new Promise<{ value?: Answer; error?: unknown; rejected: boolean }>((r) => (settle = r));
    const list = this.queued.get(command) ?? [];
    list.push(async (_args, call) => {
      resolveCall(call);
      const o = await outcome;
      if (o.rejected) throw new Rejection(o.error);
      return o.value;
    });
    this.queued.set(command, list);
    return {
      called,
      resolve: (value = null) => settle({ value, rejected: false }),
      reject: (error) => settle({ error, rejected: true }),
    };
  }

  /** Answers for the next native dialogs, in order: a path, a list of paths, null (cancelled), or a bool for ask. */
  queueDialog(...answers: Answer[]): this {
    this.dialogAnswers.push(...answers);
    return this;
  }

  /** Sets a key-value store file's contents, as if it was on disk. */
  setStore(path: string, contents: Record<string, unknown>): this {
    this.stores.set(path, structuredClone(contents));
    return this;
  }

  /** Every item of every envelope sent so far. */
  reportItems(): SentReportItem[] {
    return this.reportBodies.flatMap(envelopeItems);
  }

  /** The error events sent so far. */
  reportEvents(): Record<string, unknown>[] {
    return this.reportItems()
      .filter((item) => item.type === 'event')
      .map((item) => item.payload);
  }

  callsOf(command: string): RecordedCall[] {
    return this.calls.filter((c) => c.command === command);
  }

  /** Resolves with the `count`-th call of `command` (1 = the first), waiting for it if needed. */
  async waitForCall(command: string, count = 1, timeoutMs = 10_000): Promise<RecordedCall> {
    const started = Date.now();
    for (;;) {
      const calls = this.callsOf(command);
      if (calls.length >= count) return calls[count - 1];
      if (Date.now() - started > timeoutMs) throw new Error(`no call ${count} of ${command} within ${timeoutMs} ms`);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  /** True when the page listens for the event. */
  listens(name: string): boolean {
    return [...this.listeners.values()].includes(name);
  }

  /** Sends an event to the page, as the core does; answers whether the page listened for it. */
  async emit(name: string, payload: unknown = null): Promise<boolean> {
    if (!this.page || !this.listens(name)) return false;
    await this.page.evaluate(
      ([n, p]) => (window as unknown as { __prvEvent?: (n: string, p: unknown) => void }).__prvEvent?.(n, p),
      [name, payload] as const,
    );
    return true;
  }

  /**
   * The window's close button: the page decides when it listens for the
   * close request; without a listener the window closes at once.
   */
  async requestClose(): Promise<void> {
    if (!(await this.emit(CLOSE_REQUESTED, { label: 'main' }))) this.destroyed = true;
  }

  private storeOf(path: string): Record<string, unknown> {
    let store = this.stores.get(path);
    if (!store) this.stores.set(path, (store = {}));
    return store;
  }

  private async handle(message: { command: string; args?: Record<string, unknown> }): Promise<Envelope> {
    const command = String(message?.command);
    const args = (message?.args ?? {}) as Record<string, unknown>;
    const at = this.page ? await this.page.evaluate(() => Date.now()).catch(() => Date.now()) : Date.now();
    const call: RecordedCall = { command, args, at };
    this.calls.push(call);
    let handler = this.queued.get(command)?.shift();
    if (!handler && DIALOGS.has(command)) {
      const fallback = command === 'plugin:dialog|ask' ? false : null;
      const value = this.dialogAnswers.length > 0 ? this.dialogAnswers.shift() : fallback;
      handler = () => value;
    }
    handler ??= this.table.get(command);
    if (!handler) {
      this.unanswered.push(call);
      return { ok: false, error: `${command} is not available in the fake native side` };
    }
    try {
      const value = await handler(args, call);
      if (value instanceof Rejection) return { ok: false, error: value.error };
      return { ok: true, value: value === undefined ? null : value };
    } catch (error) {
      if (error instanceof Rejection) return { ok: false, error: error.error };
      throw error;
    }
  }
}
