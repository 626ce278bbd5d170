#pragma once
// The command dispatcher: matches a call's command name byte for byte
// against the command table and either answers the command at once on the
// calling thread or spawns it as a task on the async runtime.
// Thread safety: invoke_handler is meant for the host's UI thread (the
// synchronous commands run there, one call at a time); it holds no state of
// its own and may be called from any thread in tests. caller_allowed and
// not_found_text are pure.

#include <string>
#include <string_view>

#include "app/call.h"

namespace prv::app {

// Dispatches one call. Answers false when `call.name` is not one of the 40
// command names (exact, case-sensitive, no trimming); the call is then left
// untouched (not moved from) and the caller rejects it with
// not_found_text(call.name). Answers true when the command took the call:
// a synchronous command has resolved it before this returns, a spawned
// command resolves it later from its task (argument errors included). Every
// exception of a command body is caught; the call is resolved exactly once.
// The access check is not made here: the host runs caller_allowed first.
bool invoke_handler(Call&& call);

// invoke_handler, and when it answers false, the rejection with
// not_found_text. For hosts that need nothing else.
void dispatch(Call call);

// "Command <name> not found", the name exactly as sent.
std::string not_found_text(std::string_view name);

// The access check hosts make before dispatching: only pages of our own
// origin in the window labelled "main" may call commands. `own_origin` is the
// host's origin (scheme, host and port, e.g. "app://localhost" or
// "http://127.0.0.1:4567"), compared exactly with `origin`. Pure.
bool caller_allowed(std::string_view window_label, std::string_view origin, std::string_view own_origin);

// The rejection text for a call that caller_allowed refused:
// "Command <name> not allowed", the name exactly as sent.
std::string not_allowed_text(std::string_view name);

// True when `name` is one of the command names of the table.
bool is_command_name(std::string_view name);

}  // namespace prv::app
