// Runs the window host with the real main page and the real front end, and a
// probe script that notes every content-security-policy violation of the
// top frame from the start of the page load on. The program's arguments are
// the paths it was opened with, as for the application: a file that is no
// photo brings up a toast. Once the front end has announced itself, its
// fonts are in, the toast shows and the motion has played out, the probe
// writes "toastShown", "fontsLoaded", what it noted ("policyViolations": the
// violated directive, the blocked address and where it came from) and then
// "policyChecked" into the tips store file "hints.json" (the one file the
// store grants) in the data folder, where the window smoke test reads it.
#include <string>
#include <vector>

#include "app/setup_hook.h"
#include "window/probe_main.h"

namespace {

constexpr const char* k_probe = R"JS(
(() => {
  const violations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    violations.push({
      directive: event.effectiveDirective || event.violatedDirective,
      blocked: event.blockedURI,
      source: `${event.sourceFile}:${event.lineNumber}`,
    });
  }, true);

  // The probe's own calls carry ids the front end's bridge client never
  // uses, so neither takes the other's answers.
  let nextId = 0;
  const post = (command, args) => new Promise((resolve, reject) => {
    const id = `policy-probe-${++nextId}`;
    const onAnswer = (event) => {
      const answer = JSON.parse(event.detail);
      if (answer.id !== id) return;
      window.removeEventListener('prv-bridge-answer', onAnswer);
      const envelope = typeof answer.envelope === 'string' ? JSON.parse(answer.envelope) : answer.envelope;
      if (envelope.ok) resolve(envelope.value);
      else reject(new Error(JSON.stringify(envelope.error)));
    };
    window.addEventListener('prv-bridge-answer', onAnswer);
    const detail = JSON.stringify({ id, command, args: JSON.stringify(args) });
    window.dispatchEvent(new CustomEvent('prv-bridge-call', { cancelable: true, detail }));
  });
  const record = async (key, value) => {
    await post('plugin:store|set', { path: 'hints.json', key, value });
    await post('plugin:store|save', { path: 'hints.json' });
  };

  // The front end's own announcement, heard on its way to the bridge.
  const announced = new Promise((resolve) => {
    window.addEventListener('prv-bridge-call', (event) => {
      try {
        if (JSON.parse(event.detail).command === 'frontend_ready') resolve();
      } catch {
        // Not a call this probe can read; the bridge answers it.
      }
    });
  });
  const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  (async () => {
    await announced;
    await document.fonts.ready;
    let toastShown = false;
    for (let tries = 0; tries < 50 && !toastShown; tries += 1) {
      await settle(100);
      toastShown = document.querySelector('[data-sonner-toast]') !== null;
    }
    await settle(2000);
    await record('toastShown', toastShown);
    await record('fontsLoaded', [...document.fonts].filter((font) => font.status === 'loaded').length);
    await record('policyViolations', violations);
    await record('policyChecked', true);
  })();
})();
)JS";

}  // namespace

int main(int argc, char** argv) {
    prv::host::window::WindowHostOptions options;
    options.probe_start_script = k_probe;
    const std::vector<std::string> paths(argv + 1, argv + argc);
    return prv::probe::run_probe(std::move(options), "index.html",
                                 [&paths](prv::app::Host& host, const prv::app::AppContext& context) {
                                     return prv::app::setup_app(host, context, paths,
                                                                prv::app::default_setup_services());
                                 });
}
