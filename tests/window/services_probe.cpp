// Runs the window host with a main page that has no script of its own (the
// splash page) and a probe script that drives the framework services the way
// the front end does: it listens for the close request (the second one
// closes the window, the first is kept open), announces itself, tries the
// bridge from two sub-frames (one of the page's own origin, one sandboxed),
// then opens a question, a message, an open dialog and a save dialog one
// after another; a page loaded again (its count of loads is kept) does none
// of that. It also keeps the page's user agent, which names the web
// engine. Each answer is written into the tips store file "hints.json" (the
// one file the store grants) in the data folder, where the window smoke test
// reads it.
#include "app/setup_hook.h"
#include "window/probe_main.h"

namespace {

constexpr const char* k_probe = R"JS(
(() => {
  // A call through the bridge of the frame whose window is `target`:
  // settles with the answer envelope, or rejects when no bridge took it.
  let nextId = 0;
  const call = (target, command, args = {}) => new Promise((resolve, reject) => {
    const id = ++nextId;
    const onAnswer = (event) => {
      const answer = JSON.parse(event.detail);
      if (answer.id !== id) return;
      target.removeEventListener('prv-bridge-answer', onAnswer);
      resolve(typeof answer.envelope === 'string' ? JSON.parse(answer.envelope) : answer.envelope);
    };
    target.addEventListener('prv-bridge-answer', onAnswer);
    const detail = JSON.stringify({ id, command, args: JSON.stringify(args) });
    if (target.dispatchEvent(new target.CustomEvent('prv-bridge-call', { cancelable: true, detail }))) {
      target.removeEventListener('prv-bridge-answer', onAnswer);
      reject(new Error('no bridge took the call'));
    }
  });
  const outcome = (envelope) => (envelope.ok ? 'dispatched' : envelope.error);
  const handlerSeen = () => typeof window.webkit?.messageHandlers?.pravolin;
  const writeFromFrame = { path: 'hints.json', key: 'subFrameWrote', value: true };

  if (window.top !== window) {
    // A sub-frame calls through its own window and tells the top frame.
    call(window, 'plugin:store|set', writeFromFrame).then(outcome, (error) => String(error))
      .then((result) => window.parent.postMessage({ frame: window.name, result, handler: handlerSeen() }, '*'));
    return;
  }

  const post = async (command, args = {}) => {
    const envelope = await call(window, command, args);
    if (!envelope.ok) throw new Error(JSON.stringify(envelope.error));
    return envelope.value;
  };
  const record = async (key, value) => {
    await post('plugin:store|set', { path: 'hints.json', key, value });
    await post('plugin:store|save', { path: 'hints.json' });
  };
  const step = async (key, run) => {
    try {
      await record(key, await run());
    } catch (error) {
      await record(key, { error: String(error) });
    }
  };
  let closes = 0;
  window.__prvEvent = async (name) => {
    if (name !== 'prv:close-requested') return;
    closes += 1;
    await record('closeRequests', closes);
    if (closes >= 2) await post('plugin:window|destroy');
  };
  (async () => {
    await post('plugin:event|listen', { event: 'prv:close-requested' });
    await post('frontend_ready');
    await record('ready', true);
    // A page loaded again after its web process ended only answers the
    // close requests.
    const seen = await post('plugin:store|get', { path: 'hints.json', key: 'loads' });
    const loads = (seen.exists ? seen.value : 0) + 1;
    await record('loads', loads);
    if (loads > 1) return;
    await record('userAgent', navigator.userAgent);
    await record('topHandler', handlerSeen());
    // Each sub-frame reports its own call; the top frame also reaches into
    // the one of its own origin and calls through that frame's window.
    const reports = new Map();
    const reported = new Promise((resolve) => {
      window.addEventListener('message', (event) => {
        if (typeof event.data?.frame !== 'string') return;
        reports.set(event.data.frame, event.data);
        if (reports.size === 2) resolve();
      });
    });
    const frame = (name, sandbox) => new Promise((resolve) => {
      const element = document.createElement('iframe');
      element.name = name;
      if (sandbox !== null) element.setAttribute('sandbox', sandbox);
      element.addEventListener('load', () => resolve(element), { once: true });
      element.src = 'splash.html';
      document.body.appendChild(element);
    });
    const sameOrigin = await frame('sameOrigin', null);
    await frame('sandboxed', 'allow-scripts');
    await step('reachedIn', async () =>
      outcome(await call(sameOrigin.contentWindow, 'plugin:store|set', writeFromFrame)));
    await Promise.race([reported, new Promise((resolve) => setTimeout(resolve, 5000))]);
    for (const name of ['sameOrigin', 'sandboxed']) {
      const report = reports.get(name);
      await record(name, report ? report.result : 'no report');
      await record(`${name}Handler`, report ? report.handler : 'no report');
    }
    await step('ask', () => post('plugin:dialog|ask', {
      message: 'Probe question', title: 'Probe ask', okLabel: 'Go', cancelLabel: 'Stay' }));
    await step('askClosed', () => post('plugin:dialog|ask', { message: 'Probe question', title: 'Probe ask 2' }));
    await step('message', () => post('plugin:dialog|message', {
      message: 'Probe message', title: 'Probe message', kind: 'warning' }));
    await step('open', () => post('plugin:dialog|open', {
      multiple: true, title: 'Probe open', filters: [{ name: 'Images', extensions: ['jpg', 'png'] }] }));
    await step('save', () => post('plugin:dialog|save', {
      title: 'Probe save', defaultPath: '/tmp/probe_compressed.webp' }));
    await record('done', true);
  })();
})();
)JS";

}  // namespace

int main() {
    return prv::probe::run_probe({k_probe}, "splash.html", [](prv::app::Host& host, const prv::app::AppContext& context) {
        return prv::app::setup_app(host, context, {}, prv::app::default_setup_services());
    });
}
