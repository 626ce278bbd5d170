#pragma once
// The before-send scrubber of error reports: it drops every event while the
// diagnostics switch is off, and otherwise removes what could identify the
// user or the user's files before the event leaves the machine.
// Thread safety: re-entrant; the switch is read with one atomic load.

#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace prv::diagnostics {

// Answers none (the event is discarded) while runtime::diagnostics_enabled()
// is false. Otherwise answers the event with:
// - every stack frame's `abs_path`, `filename` and `package` (in exception,
//   thread and event stack traces, raw ones included) cut to its file name by
//   frame_path_file_name;
// - the event's `message`, the `message` and `formatted` of its `logentry`,
//   `culprit`, `transaction`, every exception's `value`, every breadcrumb's
//   `message` and every string value directly inside a breadcrumb's `data`
//   passed through redact_text;
// - `server_name`, `user`, `request`, `tags` and `extra` removed, and the
//   `device` and `host` contexts removed.
// Everything else goes out as it came in.
std::optional<util::json::Tree> scrub_error_event(util::json::Tree event);

// The last component of `path` read with Windows rules (backslash and slash
// both separate; a drive or network-share prefix, a trailing separator and
// "." components are ignored), bytes that are not UTF-8 as U+FFFD; "<redacted>"
// when there is none ("", "C:\", a path ending in "..").
std::string frame_path_file_name(std::string_view path);

}  // namespace prv::diagnostics
