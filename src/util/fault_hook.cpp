/*
 * Keeps one process-wide reporter in an atomic pointer and forwards caught faults to it.
 */
#include "util/fault_hook.h"

#include <atomic>

namespace prv::util {

namespace {
std::atomic<FaultReporter> g_reporter{nullptr};
}  // namespace

void set_fault_reporter(FaultReporter reporter) noexcept { g_reporter.store(reporter); }

void report_caught_fault(FaultSite site, std::string_view where) noexcept {
    // A single load serves both test and call, so concurrent removal cannot cause a null call.
    if (FaultReporter reporter = g_reporter.load()) {
        reporter(site, where);
    }
}

}  // namespace prv::util
