// The real browser host with the real core, in a data folder of its own.

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { browserHostPath } from './paths';

export interface BrowserHost {
  /** The address it printed, with the launch token. */
  url: string;
  origin: string;
  token: string;
  /** The data folder it runs with ($XDG_DATA_HOME). */
  dataHome: string;
  stop(): Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
}

export interface BrowserHostOptions {
  /** Answers for the native dialogs, in order (the host's --dialog-answers file). */
  dialogAnswers?: unknown[];
  /** Further command-line arguments. */
  args?: string[];
}

export async function startBrowserHost(options: BrowserHostOptions = {}): Promise<BrowserHost> {
  const home = mkdtempSync(join(tmpdir(), 'prv-e2e-host-'));
  const dataHome = join(home, 'data');
  const args = [...(options.args ?? [])];
  if (options.dialogAnswers) {
    const file = join(home, 'dialog-answers.json');
    writeFileSync(file, JSON.stringify(options.dialogAnswers));
    args.push('--dialog-answers', file);
  }
  const child = spawn(browserHostPath, args, {
    env: { ...process.env, XDG_DATA_HOME: dataHome, HOME: home },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const ended = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((resolve) =>
    child.once('exit', (code, signal) => resolve({ code, signal })),
  );
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the browser host printed no address')), 30_000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolve(line.trim());
    });
    void ended.then(({ code }) => reject(new Error(`the browser host ended early (${code})`)));
  });
  const parsed = new URL(url);
  return {
    url,
    origin: parsed.origin,
    token: parsed.searchParams.get('token') ?? '',
    dataHome,
    async stop() {
      child.kill('SIGTERM');
      const result = await ended;
      rmSync(home, { recursive: true, force: true });
      return result;
    },
  };
}
