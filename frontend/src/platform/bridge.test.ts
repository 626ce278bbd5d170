import { afterEach, beforeEach, describe, expect, it } from 'vitest';

// The window host's side of the bridge, faked: a message handler that
// answers envelopes, and the global the host calls to deliver events.
type Message = { command: string; args: Record<string, unknown> };

const sent: Message[] = [];
let answer: (m: Message) => unknown = () => ({ ok: true, value: null });

beforeEach(() => {
  sent.length = 0;
  const fakeWindow = {
    location: { search: '' },
    webkit: {
      messageHandlers: {
        pravolin: {
          postMessage: async (m: Message) => {
            sent.push(m);
            return JSON.stringify(answer(m));
          },
        },
      },
    },
  };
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
