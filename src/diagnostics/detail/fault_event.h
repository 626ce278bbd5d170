#pragma once
// Builds the event of one fault: the exception's type and text, how it was
// caught, and its stack as frames of the ingest format.
// Thread safety: re-entrant.

#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/detail/throw_trace.h"
#include "util/json.h"

namespace prv::diagnostics::detail {

// What was caught and where.
struct Fault {
    std::string type;       // the exception's type, demangled ("std::runtime_error")
    std::string value;      // its what() text, "" when it has none
    std::string mechanism;  // "pool_task", "command" or "terminate"
    std::string where;      // the command or pool that caught it, may be ""
    std::string thread;     // the faulting thread's name, may be ""
    bool fatal = false;     // the process ends after the report
    RawStack stack;
};

// The exception being handled on this thread (inside a catch handler, or in
// a terminate handler after an uncaught throw): type and text. None when
// there is no exception.
struct ExceptionText {
    std::string type;
    std::string value;
};
std::optional<ExceptionText> describe_current_exception();

// The calling thread's name, "" when it has none.
std::string current_thread_name();

// Frames of the ingest format, outermost call first: instruction address,
// module ("package") with its load address, and the function where the
// module's symbols name it.
util::json::Tree stack_frames(const RawStack& stack);

// The event of a fault without the parts the client adds (id, time, release,
// breadcrumbs, contexts): level, exception with mechanism and stack trace.
util::json::Tree fault_event(const Fault& fault);

}  // namespace prv::diagnostics::detail
