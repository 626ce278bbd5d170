#pragma once
// How the fences of the pools and the command dispatcher tell error
// reporting about a fault without depending on it: diagnostics installs a
// reporter once error reports are set up; until then faults are only handled
// by the fence itself (a line on standard error, a rejected call).
// Thread safety: set and report may be called from any thread.

#include <string_view>

namespace prv::util {

// Where a fault was caught.
enum class FaultSite {
    pool_task,  // a task of a worker pool threw
    command,    // a command body threw
};

// Called inside the fence's catch handler, so std::current_exception() is the
// fault. `where` names the command or the pool ("" when unknown). Must not
// throw and must not block for long.
using FaultReporter = void (*)(FaultSite site, std::string_view where) noexcept;

// Installs the reporter for every later fault (nullptr removes it).
void set_fault_reporter(FaultReporter reporter) noexcept;

// Hands the exception being handled to the installed reporter, if any. Call
// it only from inside a catch handler.
void report_caught_fault(FaultSite site, std::string_view where) noexcept;

}  // namespace prv::util
