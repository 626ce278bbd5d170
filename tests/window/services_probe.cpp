// Runs the window host with a main page that has no script of its own (the
// splash page) and a probe script that drives the framework services the way
// the front end does: it listens for the close request (the second one
// closes the window, the first is kept open), announces itself, then opens a
// question, a message, an open dialog and a save dialog one after another.
// It also keeps the page's user agent, which names the web engine.
// Each answer is written into the store file "probe.json" in the data
// folder, where the window smoke test reads it.
#include "app/setup_hook.h"
#include "window/probe_main.h"

namespace {

constexpr const char* k_probe = R"JS(
(() => {
  const channel = window.webkit.messageHandlers.pravolin;
  const post = async (command, args = {}) => {
    const raw = await channel.postMessage({ command, args });
    const envelope = typeof raw === 'string' ? JSON.parse(raw) : raw;
    if (!envelope.ok) throw new Error(JSON.stringify(envelope.error));
    return envelope.value;
  };
  const record = async (key, value) => {
    await post('plugin:store|set', { path: 'probe.json', key, value });
    await post('plugin:store|save', { path: 'probe.json' });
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
    await record('userAgent', navigator.userAgent);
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
