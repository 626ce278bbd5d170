// The start-up pages through the real browser host and core: both pages load
// under the served policy, the main page renders its view with the real
// fonts and tokens, and the core answers the ready call.

import { contentSecurityPolicy, startStaticServer } from '../support/static-server';
import { join } from 'node:path';
import { buildDir, distDir } from '../support/paths';
import { expect, test } from '../support/fixtures';

test('index.html loads under the policy, shows the main view and is answered ready', async ({ page, host }) => {
  const ready = page.waitForResponse((r) => r.url() === `${host.origin}/ipc/frontend_ready`, { timeout: 15_000 });
  const response = await page.goto(host.url);
  expect(response?.status()).toBe(200);
  const csp = response?.headers()['content-security-policy'] ?? '';
  expect(csp).toMatch(/^default-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+; style-src 'self' 'nonce-/);
  expect(csp).toContain("base-uri 'none'; form-action 'none'");
  expect(csp).not.toContain('unsafe-inline');
  const nonce = /'nonce-([^']+)'/.exec(csp)?.[1];
  expect(await response?.text()).toContain(`<style nonce="${nonce}"`);

  expect(await (await ready).json()).toEqual({ ok: true, value: null });
  await expect(page.getByTestId('main-view')).toHaveAttribute('data-app-state', 'idle');
  await expect(page.locator('.startup-shell')).toHaveCount(0);
  expect(
    await page.evaluate(async () => {
      await document.fonts.ready;
      return document.fonts.check('16px Geist') && (await document.fonts.load('16px "Geist Mono"')).length === 1;
    }),
  ).toBe(true);
  // Kept beside the window suite's screenshot, for a person to look at.
  await page.screenshot({ path: join(buildDir, 'artifacts', 'browser-main.png') });
});

test('the test server sends the policy the hosts send', async ({ page, host }) => {
  const fromHost = (await (await page.goto(host.url))?.allHeaders())?.['content-security-policy'] ?? '';
  const server = await startStaticServer(distDir);
  try {
    const fromServer = (await page.request.get(`${server.url}/index.html`)).headers()['content-security-policy'];
    const plain = (policy: string) => policy.replace(/'nonce-[^']+'/, "'nonce-N'");
    expect(plain(fromServer)).toBe(plain(fromHost));
    expect(contentSecurityPolicy([], '')).toBe(
      "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; connect-src 'self'; base-uri 'none'; form-action 'none'",
    );
  } finally {
    await server.close();
  }
});

test('splash.html loads only its logo, runs no script and animates', async ({ page, host }) => {
  const requests: string[] = [];
  page.on('request', (r) => requests.push(new URL(r.url()).pathname));
  const response = await page.goto(`${host.origin}/splash.html?token=${host.token}`);
  expect(response?.status()).toBe(200);
  await expect.poll(() => page.locator('img.logo').evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);
  expect(requests).toEqual(['/splash.html', '/pravolin-cube.svg']);
  expect(await page.locator('img.logo').evaluate((img) => getComputedStyle(img).animationName)).toBe('pulse');
});

test.describe('without its script', () => {
  test.use({ allowConsoleErrors: ['net::ERR_FAILED'] });

test('under a reduced-motion preference both start-up pages are static', async ({ page, host }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(`${host.origin}/splash.html?token=${host.token}`);
  const names = (selectors: string[]) =>
    page.evaluate(
      (list) =>
        list.map((sel) => {
          const [element, pseudo] = sel.split('::');
          const node = document.querySelector(element);
          return node ? getComputedStyle(node, pseudo ? `::${pseudo}` : null).animationName : 'missing';
        }),
      selectors,
    );
  expect(await names(['img.logo', '.bar::after'])).toEqual(['none', 'none']);
  // Keep the main page's start-up shell: no script runs.
  await page.route('**/*.js', (route) => route.abort());
  await page.goto(host.url);
  expect(await names(['.startup-logo'])).toEqual(['none']);
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  expect(await names(['.startup-logo'])).toEqual(['startup-logo-pulse']);
});
});

test('events reach the page over the event stream: the close hand-shake', async ({ page, host }) => {
  await page.goto(host.url);
  const payload = await page.evaluate(async () => {
    const call = async (name: string, args: object) =>
      (
        await fetch(`/ipc/${encodeURIComponent(name)}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(args),
        })
      ).json();
    const source = new EventSource('/events');
    await new Promise((resolve, reject) => {
      source.onopen = resolve;
      source.onerror = reject;
    });
    const received = new Promise((resolve) =>
      source.addEventListener('prv:close-requested', (e) => resolve(JSON.parse((e as MessageEvent).data))),
    );
    const listened = await call('plugin:event|listen', { event: 'prv:close-requested' });
    if (!listened.ok) return listened;
    const closed = await call('plugin:window|close', {});
    if (!closed.ok) return closed;
    const data = await received;
    source.close();
    return data;
  });
  expect(payload).toEqual({ label: 'main' });
});
