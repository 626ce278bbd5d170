#pragma once
// The one road of a call from a page to the native side, for both hosts:
// framework services are authorised by the access list and served by
// FrameworkServices; the program's own commands are accepted only from our
// own pages in the main window and go to the command dispatcher.
// Thread safety: call on the host's UI thread (synchronous commands run
// there).

#include <string>
#include <string_view>

#include "app/call.h"
#include "host/common/services.h"

namespace prv::host {

// Routes one call. `call.window_label` and `call.origin` say who is calling;
// `own_origin` is the origin of the host's pages (e.g. "app://localhost",
// "http://127.0.0.1:4567"). The call is always resolved or rejected, now or
// later (a spawned command).
void route_call(app::Call call, std::string_view own_origin, FrameworkServices& services);

// The answer envelope both hosts send back to the page's bridge module:
// {"ok":true,"value":<json_text>} or {"ok":false,"error":<json_text>}.
std::string answer_envelope(bool ok, std::string_view json_text);

}  // namespace prv::host
