// The browser tests' fixtures. Every test fails when the page reports a
// content security policy violation, an uncaught error or a console error.
//
//   fake     the scriptable native side (fake-native.ts), attached to `page`
//            before anything loads; the test then opens `app.url`.
//   app      the built pages, served like the hosts serve them.
//   fixtures the component fixture pages (frontend/fixtures), same server rules;
//            they send error reports to a loopback endpoint the fake takes.
//   host     the real browser host with the real core (set-up b).

import { test as base, expect, type Page } from '@playwright/test';
import { startBrowserHost, type BrowserHost, type BrowserHostOptions } from './browser-host';
import { FakeNative, FIXTURE_REPORT_ORIGIN } from './fake-native';
import { distDir, fixturesDistDir } from './paths';
import { startStaticServer, type StaticServer } from './static-server';

export interface PageProblems {
  violations: string[];
  errors: string[];
}

async function watchPage(page: Page): Promise<PageProblems> {
  const problems: PageProblems = { violations: [], errors: [] };
  await page.exposeBinding('__prvPolicyViolation', (_source, text: string) => {
    problems.violations.push(text);
  });
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      const report = (window as unknown as { __prvPolicyViolation: (text: string) => void }).__prvPolicyViolation;
      void report(`${event.violatedDirective} blocked ${event.blockedURI || 'inline'} (${event.sourceFile}:${event.lineNumber})`);
    });
  });
  page.on('pageerror', (error) => problems.errors.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.errors.push(`console: ${message.text()}`);
  });
  return problems;
}

interface TestFixtures {
  fake: FakeNative;
  problems: PageProblems;
  /** Console errors the test expects (matched by substring); the rest fail the test. */
  allowConsoleErrors: string[];
  /** How the `host` fixture starts the browser host (test.use({ hostOptions: { dialogAnswers: [...] } })). */
  hostOptions: BrowserHostOptions;
  host: BrowserHost;
}

interface WorkerFixtures {
  app: StaticServer;
  fixtures: StaticServer;
}

export const test = base.extend<TestFixtures, WorkerFixtures>({
  app: [
    async ({}, use) => {
      const server = await startStaticServer(distDir);
      await use(server);
      await server.close();
    },
    { scope: 'worker' },
  ],
  fixtures: [
    async ({}, use) => {
      const server = await startStaticServer(fixturesDistDir, FIXTURE_REPORT_ORIGIN);
      await use(server);
      await server.close();
    },
    { scope: 'worker' },
  ],
  allowConsoleErrors: [[], { option: true }],
  hostOptions: [{}, { option: true }],
  problems: [
    async ({ page, allowConsoleErrors }, use) => {
      const problems = await watchPage(page);
      await use(problems);
      expect(problems.violations, 'content security policy violations').toEqual([]);
      const errors = problems.errors.filter((e) => !allowConsoleErrors.some((allowed) => e.includes(allowed)));
      expect(errors, 'page errors').toEqual([]);
    },
    { auto: true },
  ],
  fake: async ({ page }, use) => {
    const fake = new FakeNative();
    await fake.attach(page);
    await use(fake);
    expect(
      fake.unanswered.map((c) => c.command),
      'calls the fake native side has no answer for (add them to its table)',
    ).toEqual([]);
  },
  host: async ({ context, hostOptions }, use) => {
    const host = await startBrowserHost(hostOptions);
    await use(host);
    // The browser goes first: nothing it still sends meets a stopped host,
    // and no kept-alive connection holds the host's shutdown.
    await context.close();
    const ended = await host.stop();
    expect(ended, 'the browser host ends cleanly').toEqual({ code: 0, signal: null });
  },
});

export { expect };
