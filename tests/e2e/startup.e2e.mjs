// The start-up pages through the browser host in Chromium: both pages load
// under the served security policy without a console error, the main page
// renders and its ready call is answered.
import { assert, run, startBrowser, startHost } from './harness.mjs';

function watchConsole(page) {
  const problems = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') problems.push(`console: ${msg.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (req) => problems.push(`request failed: ${req.url()} ${req.failure()?.errorText}`));
  return problems;
}

async function withHostAndBrowser(fn) {
  const host = await startHost();
  const browser = await startBrowser();
  try {
    await fn(host, browser);
  } finally {
    await browser.close();
    const ended = await host.stop();
    assert(ended.code === 0, `the browser host ended with ${JSON.stringify(ended)}`);
  }
}

await run([
  [
    'index.html loads under the policy and frontend_ready is answered',
    () =>
      withHostAndBrowser(async (host, browser) => {
        const page = await browser.context.newPage();
        const problems = watchConsole(page);
        const ready = page.waitForResponse((r) => r.url() === `${host.origin}/ipc/frontend_ready`, { timeout: 30000 });
        const response = await page.goto(host.url, { waitUntil: 'load' });
        assert(response.status() === 200, `index.html answered ${response.status()}`);
        const csp = response.headers()['content-security-policy'] ?? '';
        assert(csp.startsWith("default-src 'self'; script-src 'self' 'sha256-"), `policy: ${csp}`);
        const nonce = /'nonce-([^']+)'/.exec(csp)?.[1];
        assert(nonce, `no style nonce in the policy: ${csp}`);
        assert((await response.text()).includes(`<style nonce="${nonce}"`), 'the page style does not carry the nonce');

        const answer = await (await ready).json();
        assert(answer.ok === true, `frontend_ready answered ${JSON.stringify(answer)}`);
        await page.waitForSelector('.app-shell', { timeout: 10000 });
        assert((await page.locator('.startup-shell').count()) === 0, 'the start-up shell is still shown');
        assert(problems.length === 0, problems.join('\n'));
      }),
  ],
  [
    'splash.html loads its logo under the policy and runs no script',
    () =>
      withHostAndBrowser(async (host, browser) => {
        const page = await browser.context.newPage();
        const problems = watchConsole(page);
        const requests = [];
        page.on('request', (r) => requests.push(new URL(r.url()).pathname));
        const response = await page.goto(`${host.origin}/splash.html?token=${host.token}`, { waitUntil: 'load' });
        assert(response.status() === 200, `splash.html answered ${response.status()}`);
        const logoLoaded = await page.locator('img.logo').evaluate((img) => img.complete && img.naturalWidth > 0);
        assert(logoLoaded, 'the logo did not load');
        assert(!requests.some((p) => p.endsWith('.js')), `the splash requested a script: ${requests}`);
        const animated = await page.locator('img.logo').evaluate((img) => getComputedStyle(img).animationName);
        assert(animated === 'pulse', `the logo animation is ${animated}: the inline style was blocked`);
        assert(problems.length === 0, problems.join('\n'));
      }),
  ],
  [
    'under a reduced-motion preference both start-up pages are static',
    () =>
      withHostAndBrowser(async (host, browser) => {
        const page = await browser.context.newPage();
        await page.emulateMedia({ reducedMotion: 'reduce' });
        const animations = async (selectors) =>
          page.evaluate(
            (list) =>
              list.map((sel) => {
                const [element, pseudo] = sel.split('::');
                const node = document.querySelector(element);
                return node ? getComputedStyle(node, pseudo ? `::${pseudo}` : null).animationName : 'missing';
              }),
            selectors,
          );
        await page.goto(`${host.origin}/splash.html?token=${host.token}`, { waitUntil: 'load' });
        const splash = await animations(['img.logo', '.bar::after']);
        assert(splash.every((name) => name === 'none'), `splash animations: ${splash}`);
        // Stop the main page before its script replaces the start-up shell.
        await page.route('**/*.js', (route) => route.abort());
        await page.goto(host.url, { waitUntil: 'load' });
        const shell = await animations(['.startup-logo']);
        assert(shell.every((name) => name === 'none'), `start-up shell animations: ${shell}`);
        await page.emulateMedia({ reducedMotion: 'no-preference' });
        const moving = await animations(['.startup-logo']);
        assert(moving[0] === 'startup-logo-pulse', `without the preference the logo animation is ${moving}`);
      }),
  ],
  [
    'events reach the page over the event stream: the close hand-shake',
    () =>
      withHostAndBrowser(async (host, browser) => {
        const page = await browser.context.newPage();
        const problems = watchConsole(page);
        await page.goto(host.url, { waitUntil: 'load' });
        const payload = await page.evaluate(async () => {
          const call = async (name, args) => {
            const r = await fetch(`/ipc/${encodeURIComponent(name)}`, {
              method: 'POST',
              headers: { 'Content-Type': 'application/json' },
              body: JSON.stringify(args),
            });
            return r.json();
          };
          const source = new EventSource('/events');
          await new Promise((resolve, reject) => {
            source.onopen = resolve;
            source.onerror = reject;
          });
          const received = new Promise((resolve) =>
            source.addEventListener('prv:close-requested', (e) => resolve(JSON.parse(e.data))),
          );
          const listened = await call('plugin:event|listen', { event: 'prv:close-requested' });
          if (!listened.ok) return listened;
          const closed = await call('plugin:window|close', {});
          if (!closed.ok) return closed;
          const data = await received;
          source.close();
          return data;
        });
        assert(JSON.stringify(payload) === '{"label":"main"}', `event payload ${JSON.stringify(payload)}`);
        assert(problems.length === 0, problems.join('\n'));
      }),
  ],
]);
