// The one module through which the front end speaks to the native side.
// Two hosts carry the same calls and events:
// - the window host: a bridge in a script world of its own, in the top frame
//   only, takes each call raised as a "prv-bridge-call" event on the window
//   (cancelling it, so the page knows it was taken) and raises its answer
//   envelope as a "prv-bridge-answer" event; events are pushed by the host
//   as window.__prvEvent(name, payload);
// - the browser host: POST /ipc/<command> with the JSON arguments (the page's
//   session cookie, or the launch token, authorises it) and events as
//   Server-Sent Events from /events.

import { commandPath, readEnvelope, settle } from './envelope';

export const CLOSE_REQUESTED_EVENT = 'prv:close-requested';

export const BRIDGE_CALL_EVENT = 'prv-bridge-call';
export const BRIDGE_ANSWER_EVENT = 'prv-bridge-answer';

type EventHandler = (payload: unknown) => void;

declare global {
  interface Window {
    __prvEvent?: (name: string, payload: unknown) => void;
  }
}

const handlers = new Map<string, Set<EventHandler>>();

// Calls sent to the window host's bridge and waiting for their answers.
let nextCallId = 0;
const pendingCalls = new Map<number, (envelope: unknown) => void>();
let answersHeardOn: Window | null = null;

function hostWindow(): Window | undefined {
  return typeof window !== 'undefined' && typeof window.dispatchEvent === 'function' ? window : undefined;
}

function hearAnswers(target: Window): void {
  if (answersHeardOn === target) return;
  answersHeardOn = target;
  target.addEventListener(BRIDGE_ANSWER_EVENT, (event) => {
    const detail = (event as CustomEvent<unknown>).detail;
    if (typeof detail !== 'string') return;
    let answer: { id?: unknown; envelope?: unknown };
    try {
      answer = JSON.parse(detail) as { id?: unknown; envelope?: unknown };
    } catch {
      return;
    }
    if (typeof answer.id !== 'number') return;
    const settleCall = pendingCalls.get(answer.id);
    if (!settleCall) return;
    pendingCalls.delete(answer.id);
    settleCall(answer.envelope);
  });
}

/** Raises a call event; true when a window host's bridge took it. */
function raiseCall(target: Window, detail: string): boolean {
  return !target.dispatchEvent(new CustomEvent(BRIDGE_CALL_EVENT, { cancelable: true, detail }));
}

/** True when the window host's bridge is there (it takes even an empty call). */
function inWindowHost(): boolean {
  const target = hostWindow();
  return target !== undefined && raiseCall(target, '');
}

/** The answer envelope of a call through the window host, or undefined outside it. */
function windowHostCall(command: string, args: Record<string, unknown>): Promise<unknown> | undefined {
  // Asked first, so that outside the window host the arguments are not
  // written out for nobody.
  const target = hostWindow();
  if (!target || !inWindowHost()) return undefined;
  hearAnswers(target);
  const id = ++nextCallId;
  const answer = new Promise<unknown>((resolve) => pendingCalls.set(id, resolve));
  if (!raiseCall(target, JSON.stringify({ id, command, args: JSON.stringify(args) }))) {
    pendingCalls.delete(id);
    return undefined;
  }
  return answer;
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
  if (inWindowHost()) {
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
  return inWindowHost() || launchToken() !== null;
}

/** Calls a command or framework service; settles with its answer or rejection. */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const answer = windowHostCall(command, args);
  if (answer) return settle(readEnvelope(await answer)) as T;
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
