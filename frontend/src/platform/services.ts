// The framework services the front end uses, over the bridge. Outside the
// application (a plain browser tab) the native steps are skipped or
// replaced, as each function says.

import { invoke, isInApp } from './bridge';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

/** The native open dialog: null when cancelled, else one path or a list (multiple). */
export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { ...options });
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** The native save dialog: null when cancelled, else the chosen path. */
export function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  return invoke('plugin:dialog|save', { ...options });
}

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
}

/** A native message box; settles when it is dismissed. */
export async function message(text: string, options: MessageOptions = {}): Promise<void> {
  await invoke('plugin:dialog|message', { message: text, ...options });
}

/** A native question with two buttons: true for the OK button. */
export async function ask(text: string, options: MessageOptions & { cancelLabel?: string } = {}): Promise<boolean> {
  return (await invoke<boolean>('plugin:dialog|ask', { message: text, ...options })) === true;
}

/** A key-value store file in the application data folder, loaded on first use. */
export class KeyValueStore {
  // The first load, shared by the calls that wait for it; forgotten after a
  // failure so that the next call tries again.
  private loading: Promise<void> | null = null;

  constructor(private readonly path: string) {}

  private load(): Promise<void> {
    if (!this.loading) {
      const loading = invoke('plugin:store|load', { path: this.path }).then(() => undefined);
      this.loading = loading;
      loading.catch(() => {
        if (this.loading === loading) this.loading = null;
      });
    }
    return this.loading;
  }

  /** The stored value, or undefined when the key is absent. */
  async get<T = unknown>(key: string): Promise<T | undefined> {
    await this.load();
    const answer = await invoke<{ exists: boolean; value?: T } | null>('plugin:store|get', { path: this.path, key });
    return answer && answer.exists ? answer.value : undefined;
  }

  async set(key: string, value: unknown): Promise<void> {
    await this.load();
    await invoke('plugin:store|set', { path: this.path, key, value });
  }

  /** Removes a key; true when it was there. */
  async delete(key: string): Promise<boolean> {
    await this.load();
    return (await invoke<boolean>('plugin:store|delete', { path: this.path, key })) === true;
  }

  /** Writes the file. */
  async save(): Promise<void> {
    await this.load();
    await invoke('plugin:store|save', { path: this.path });
  }
}

/** The tips store. */
export const hintsStore = new KeyValueStore('hints.json');

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  /** The release notes, when the manifest has them. */
  body: string | null;
  date: string | null;
  /** True when the system's package manager installed this copy: it brings the update, not the app. */
  packageManaged?: boolean;
}

/** Asks the updater for a newer version: null when there is none. */
export function checkForUpdate(): Promise<UpdateInfo | null> {
  return invoke('plugin:updater|check');
}

/** Downloads, verifies and installs the update found by the last check. */
export async function downloadAndInstallUpdate(): Promise<void> {
  await invoke('plugin:updater|download_and_install');
}

/** Starts the application anew. */
export async function relaunch(): Promise<void> {
  await invoke('plugin:process|restart');
}

/**
 * Opens an address in the user's default browser. Outside the application a
 * new blank tab opens first, failing with "The browser blocked the new
 * window"; its link back to this page is cut before it is sent on.
 */
export async function openExternalUrl(url: string): Promise<void> {
  if (isInApp()) {
    await invoke('plugin:opener|open_url', { url });
    return;
  }
  const opened = window.open('about:blank', '_blank');
  if (!opened) throw new Error('The browser blocked the new window');
  opened.opener = null;
  opened.location.href = url;
}
