// Shared pieces of the browser tests: start the browser host, start Debian's
// Chromium through playwright-core, and a tiny runner that ends with the
// "N passed, N failed" line.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

export const buildDir = resolve(process.env.PRV_BUILD_DIR ?? join(import.meta.dirname, '../../build'));

// playwright-core comes from the front end's packages in the build folder.
const requireFromBuild = createRequire(join(buildDir, 'frontend', 'package.json'));
export const { chromium } = requireFromBuild('playwright-core');

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

/** Starts pravolin-browser-host with its own data folder; resolves once it printed its address. */
export async function startHost(extraArgs = []) {
  const home = mkdtempSync(join(tmpdir(), 'prv-e2e-host-'));
  const child = spawn(join(buildDir, 'src', 'pravolin-browser-host'), extraArgs, {
    env: { ...process.env, XDG_DATA_HOME: join(home, 'data'), HOME: home },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const url = await new Promise((resolveUrl, reject) => {
    const timer = setTimeout(() => reject(new Error('the browser host printed no address')), 30000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolveUrl(line);
    });
    child.once('exit', (code) => reject(new Error(`the browser host ended early (${code})`)));
  });
  const ended = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
  return {
    url,
    origin: new URL(url).origin,
    token: new URL(url).searchParams.get('token'),
    async stop() {
      child.kill('SIGTERM');
      const result = await ended;
      rmSync(home, { recursive: true, force: true });
      return result;
    },
  };
}

/** A fresh Chromium profile in a temporary folder. */
export async function startBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'prv-e2e-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Runs the named async tests one after another and prints the closing line. */
export async function run(tests) {
  let passed = 0;
  let failed = 0;
  for (const [name, fn] of tests) {
    try {
      await fn();
      passed++;
      console.log(`ok - ${name}`);
    } catch (error) {
      failed++;
      console.log(`not ok - ${name}`);
      console.log(String(error?.stack ?? error).replace(/^/gm, '    '));
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed === 0 ? 0 : 1;
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}
