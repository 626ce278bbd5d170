// The one module through which the front end speaks to the native side.
// Two hosts carry the same calls and events:
// - the window host: a script message handler named "pravolin" that answers
//   each {command, args} message with an answer envelope, and events pushed
//   by the host as window.__prvEvent(name, payload);
// - the browser host: POST /ipc/<command> with the JSON arguments (the page's
//   session cookie, or the launch token, authorises it) and events as
//   Server-Sent Events from /events.

import { commandPath, readEnvelope, settle } from './envelope';

export const CLOSE_REQUESTED_EVENT = 'prv:close-requested';

type EventHandler = (payload: unknown) => void;

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    __prvEvent?: (name: string, payload: unknown) => void;
  }
}

const handlers = new Map<string, Set<EventHandler>>();

function windowHostChannel(): MessageHandler | undefined {
  return typeof window !== 'undefined' ? window.webkit?.messageHandlers?.pravolin : undefined;
}

function launchToken(): string | null {
  return new URLSearchParams(window.location.search).get('token');
}

function deliver(name: string, payload: unknown): void {
  for (const handler of [...(handlers.get(name) ?? [])]) {
    try {
      handler(payload);
    } catch (error) {
      console.error(error);
    }
  }
}

let eventSource: EventSource | null = null;
const sourceNames = new Set<string>();

function subscribeTransport(name: string): void {
  if (windowHostChannel()) {
    window.__prvEvent = deliver;
    return;
  }
  if (!eventSource) eventSource = new EventSource('/events');
  if (sourceNames.has(name)) return;
  sourceNames.add(name);
  eventSource.addEventListener(name, (event) => {
    const data = (event as MessageEvent<string>).data;
    let payload: unknown = null;
    try {
      payload = JSON.parse(data);
    } catch {
      payload = data;
    }
    deliver(name, payload);
  });
}

/** True when the page runs inside one of our hosts. */
export function isInApp(): boolean {
  return windowHostChannel() !== undefined || launchToken() !== null;
}

/** Calls a command or framework service; settles with its answer or rejection. */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const channel = windowHostChannel();
  if (channel) {
    return settle(readEnvelope(await channel.postMessage({ command, args }))) as T;
  }
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  const token = launchToken();
  if (token) headers['X-Pravolin-Token'] = token;
  const response = await fetch(commandPath(command), {
    method: 'POST',
    headers,
    body: JSON.stringify(args),
    credentials: 'same-origin',
  });
  if (!response.ok) throw new Error(`The application refused the call (${response.status})`);
  return settle(readEnvelope(await response.text())) as T;
}

/** Listens to a core event; answers the function that stops listening. */
export async function listen(name: string, handler: EventHandler): Promise<() => Promise<void>> {
  subscribeTransport(name);
  const eventId = await invoke<number>('plugin:event|listen', { event: name });
  let set = handlers.get(name);
  if (!set) handlers.set(name, (set = new Set()));
  set.add(handler);
  return async () => {
    set?.delete(handler);
    await invoke('plugin:event|unlisten', { event: name, eventId });
  };
}

/** The application's version text. */
export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

/** The kind of an existing path: both false answers come back as a rejection. */
export function stat(path: string): Promise<{ isFile: boolean; isDirectory: boolean }> {
  return invoke('plugin:fs|stat', { path });
}

export interface CloseRequest {
  preventDefault(): void;
}

/**
 * Handles every close request of the main window. Unless the handler
 * prevents it, the window is then destroyed.
 */
export function onCloseRequested(handler: (event: CloseRequest) => void | Promise<void>): Promise<() => Promise<void>> {
  return listen(CLOSE_REQUESTED_EVENT, async () => {
    let prevented = false;
    await handler({ preventDefault: () => (prevented = true) });
    if (!prevented) await invoke('plugin:window|destroy');
  });
}

/** Asks to close the main window; the close-request handler decides. */
export function closeWindow(): Promise<void> {
  return invoke('plugin:window|close');
}
