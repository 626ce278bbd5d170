import { afterEach, beforeEach, describe, expect, it } from 'vitest';

// The window host's side of the bridge, faked: a window whose bridge takes
// each call event, answers it with an envelope as an answer event, and the
// global the host calls to deliver events.
type Message = { command: string; args: Record<string, unknown> };

const sent: Message[] = [];
let answer: (m: Message) => unknown = () => ({ ok: true, value: null });
let fakeWindow: EventTarget & { location: { search: string } };

function takeCalls(target: EventTarget, reply: (m: Message) => unknown): void {
  target.addEventListener('prv-bridge-call', (event) => {
    const text = (event as CustomEvent<unknown>).detail;
    if (typeof text !== 'string') return;
    event.preventDefault();
    if (text === '') return;
    const call = JSON.parse(text) as { id: number; command: string; args: string };
    const m = { command: call.command, args: JSON.parse(call.args) as Record<string, unknown> };
    void Promise.resolve().then(() => {
      const envelope = JSON.stringify(reply(m));
      target.dispatchEvent(new CustomEvent('prv-bridge-answer', { detail: JSON.stringify({ id: call.id, envelope }) }));
    });
  });
}

beforeEach(() => {
  sent.length = 0;
  fakeWindow = Object.assign(new EventTarget(), { location: { search: '' } });
  takeCalls(fakeWindow, (m) => {
    sent.push(m);
    return answer(m);
  });
  (globalThis as Record<string, unknown>).window = fakeWindow;
});

afterEach(() => {
  delete (globalThis as Record<string, unknown>).window;
});

describe('bridge through the window host', () => {
  it('sends the command with its arguments and settles with the answer', async () => {
    const { invoke } = await import('./bridge');
    answer = () => ({ ok: true, value: ['/a.jpg'] });
    await expect(invoke('take_pending_open_paths')).resolves.toEqual(['/a.jpg']);
    expect(sent).toEqual([{ command: 'take_pending_open_paths', args: {} }]);
  });

  it('rejects with the rejection itself', async () => {
    const { invoke } = await import('./bridge');
    answer = () => ({ ok: false, error: { kind: 'disk_full', message: 'Disk full' } });
    await expect(invoke('save_single_compressed_image', { a: 1 })).rejects.toEqual({
      kind: 'disk_full',
      message: 'Disk full',
    });
  });

  it('delivers events to listeners until they stop', async () => {
    const { listen } = await import('./bridge');
    answer = (m) => (m.command === 'plugin:event|listen' ? { ok: true, value: 7 } : { ok: true, value: null });
    const got: unknown[] = [];
    const stop = await listen('file-association-open', (p) => got.push(p));
    const w = (globalThis as { window: Window }).window;
    w.__prvEvent?.('file-association-open', ['/a.jpg']);
    w.__prvEvent?.('image_done', { x: 1 });
    await stop();
    w.__prvEvent?.('file-association-open', ['/b.jpg']);
    expect(got).toEqual([['/a.jpg']]);
    expect(sent.map((m) => m.command)).toEqual(['plugin:event|listen', 'plugin:event|unlisten']);
    expect(sent[1].args).toEqual({ event: 'file-association-open', eventId: 7 });
  });

  it('destroys the window after a close request nobody prevents', async () => {
    const { onCloseRequested, CLOSE_REQUESTED_EVENT } = await import('./bridge');
    answer = () => ({ ok: true, value: 1 });
    let prevent = true;
    await onCloseRequested((event) => {
      if (prevent) event.preventDefault();
    });
    const w = (globalThis as { window: Window }).window;
    w.__prvEvent?.(CLOSE_REQUESTED_EVENT, { label: 'main' });
    await new Promise((r) => setTimeout(r, 0));
    expect(sent.some((m) => m.command === 'plugin:window|destroy')).toBe(false);
    prevent = false;
    w.__prvEvent?.(CLOSE_REQUESTED_EVENT, { label: 'main' });
    await new Promise((r) => setTimeout(r, 0));
    expect(sent.filter((m) => m.command === 'plugin:window|destroy')).toHaveLength(1);
  });
});

describe('bridge calls', () => {
  it('settles each of several calls in flight with its own answer, in any order', async () => {
    const { invoke } = await import('./bridge');
    answer = (m) => ({ ok: true, value: m.args.n });
    const calls = [1, 2, 3].map((n) => invoke('plugin:app|version', { n }));
    await expect(Promise.all(calls)).resolves.toEqual([1, 2, 3]);
  });

  it('passes a refusal from a frame whose bridge refuses as a rejection, and the answer of no other call', async () => {
    const { invoke, isInApp } = await import('./bridge');
    // A sub-frame's bridge cancels the call and answers it with a refusal.
    fakeWindow = Object.assign(new EventTarget(), { location: { search: '' } });
    takeCalls(fakeWindow, (m) => ({ ok: false, error: `Command ${m.command} not allowed` }));
    (globalThis as Record<string, unknown>).window = fakeWindow;
    expect(isInApp()).toBe(true);
    await expect(invoke('plugin:store|set', { key: 'k' })).rejects.toBe('Command plugin:store|set not allowed');
    expect(sent).toEqual([]);
  });

  it('takes a window without a bridge for the browser host', async () => {
    const { isInApp } = await import('./bridge');
    (globalThis as Record<string, unknown>).window = Object.assign(new EventTarget(), { location: { search: '' } });
    expect(isInApp()).toBe(false);
    (globalThis as Record<string, unknown>).window = Object.assign(new EventTarget(), {
      location: { search: '?token=abc' },
    });
    expect(isInApp()).toBe(true);
  });
});
