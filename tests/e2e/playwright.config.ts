// Browser tests in Debian's Chromium (never a downloaded browser), in two
// set-ups: "fake" (the built pages with the scriptable native side) and
// "host" (the real browser host and core). Run by scripts/test.d/e2e.

import { defineConfig } from '@playwright/test';
import { join } from 'node:path';
import { buildDir } from './support/paths';

const cpus = Number(process.env.PRV_E2E_WORKERS ?? 4);

export default defineConfig({
  testDir: '.',
  outputDir: join(buildDir, 'e2e-results'),
  fullyParallel: true,
  workers: cpus,
  forbidOnly: !!process.env.CI,
  retries: 0,
  timeout: 30_000,
  expect: { timeout: 5_000 },
  reporter: [['list'], ['json', { outputFile: join(buildDir, 'e2e-results', 'report.json') }]],
  use: {
    // The main window's size.
    viewport: { width: 1240, height: 660 },
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    },
    screenshot: 'only-on-failure',
    trace: 'off',
  },
  projects: [
    { name: 'fake', testDir: './fake' },
    { name: 'host', testDir: './host' },
  ],
});
