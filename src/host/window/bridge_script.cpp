#include "host/window/detail/bridge_script.h"

namespace prv::host::window::detail {

namespace {

// The body both scripts share. It runs in the bridge's own script world, so
// the window, location and JSON it reads are that world's and cannot be
// replaced by the page: the origin it reports is the frame's own security
// origin ("null" for a sandboxed frame), whatever its address says. A call that cannot be read is still cancelled but
// not answered: without its id there is no one to answer.
constexpr const char* k_take_calls = R"JS(
const channel = window.webkit.messageHandlers.pravolin;
const takeCalls = (forward) => {
  window.addEventListener('prv-bridge-call', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    event.preventDefault();
    if (text === '') return;
    let call;
    try {
      call = JSON.parse(text);
    } catch {
      return;
    }
    if (call === null || typeof call !== 'object') return;
    const command = String(call.command);
    const answer = (envelope) =>
      window.dispatchEvent(new CustomEvent('prv-bridge-answer', { detail: JSON.stringify({ id: call.id, envelope }) }));
    const refuse = (error) => answer(JSON.stringify({ ok: false, error }));
    if (!forward || window.top !== window) {
      refuse(`Command ${command} not allowed`);
      return;
    }
    const args = typeof call.args === 'string' ? call.args : '{}';
    channel.postMessage({ command, args, origin: window.origin, top: true })
      .then(answer, (error) => refuse(String(error && error.message ? error.message : error)));
  });
};
)JS";

}  // namespace

const std::string& bridge_script() {
    static const std::string script = std::string("(() => {") + k_take_calls + "takeCalls(true);\n})();\n";
    return script;
}

const std::string& sub_frame_script() {
    static const std::string script =
        std::string("(() => {\nif (window.top === window) return;") + k_take_calls + "takeCalls(false);\n})();\n";
    return script;
}

}  // namespace prv::host::window::detail
