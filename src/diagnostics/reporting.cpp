/*
 * Turns an exception that reaches a fence or std::terminate into an error report, and sets up the
 * reporter it goes through. init_error_reporting builds that reporter from the configured options,
 * publishes it in g_reporter and then installs on_fault and on_terminate. Both handlers pick a
 * reporter with current_reporter, describe the exception in flight as a detail::Fault and pass the
 * event made from it to the reporter. Options given to use_client_options count only if they are
 * stored before the set-up reads them.
 */
#include "diagnostics/reporting.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "diagnostics/client.h"
#include "diagnostics/detail/fault_event.h"
#include "diagnostics/detail/reporting_state.h"
#include "diagnostics/detail/throw_trace.h"
#include "diagnostics/scrub.h"
#include "util/fault_hook.h"

#ifndef PRV_ERROR_REPORT_ENDPOINT
#define PRV_ERROR_REPORT_ENDPOINT ""
#endif
#ifndef PRV_ERROR_REPORT_KEY
#define PRV_ERROR_REPORT_KEY ""
#endif

namespace prv::diagnostics {

namespace {

using Tree = util::json::Tree;

// A process that is ending waits this long for its last report.
constexpr std::chrono::milliseconds k_terminate_send_timeout{2'000};

// ERROR_REPORTER: set once by the set-up and never released or replaced, so
// that threads still running at exit can use it.
std::atomic<ErrorReporter*> g_reporter{nullptr};
std::atomic<std::size_t> g_setups{0};
// Null until a set-up or a bind runs on this thread; current_reporter then falls back to
// g_reporter.
thread_local ErrorReporter* t_bound = nullptr;
std::terminate_handler g_previous_terminate = nullptr;  // written once, before the handler is installed

std::mutex g_options_mutex;
std::optional<ClientOptions> g_options;  // guarded by g_options_mutex; none: the build settings

ClientOptions configured_options() {
    std::lock_guard lock(g_options_mutex);
    if (g_options) return *g_options;
    ClientOptions options;
    options.endpoint = PRV_ERROR_REPORT_ENDPOINT;
    options.public_key = PRV_ERROR_REPORT_KEY;
    return options;
}

ErrorReporter* current_reporter() {
    ErrorReporter* bound = t_bound;
    return bound != nullptr ? bound : g_reporter.load();
}

// Must be called while the exception is being handled, from a catch block or the terminate
// handler. With no exception in flight, as when std::terminate is called directly, a fixed type
// and text are used.
detail::Fault fault_of_current_exception(std::string mechanism) {
    detail::Fault fault;
    fault.mechanism = std::move(mechanism);
    fault.thread = detail::current_thread_name();
    if (auto text = detail::describe_current_exception()) {
        fault.type = std::move(text->type);
        fault.value = std::move(text->value);
        // The stack of the throw when it was kept; otherwise the handler's.
        fault.stack = detail::current_exception_stack().value_or(detail::current_stack(2));
    } else {
        fault.type = "std::terminate";
        fault.value = "terminate called without an active exception";
        fault.stack = detail::current_stack(2);
    }
    return fault;
}

void on_fault(util::FaultSite site, std::string_view where) noexcept {
    // A fault on the sending thread is not reported, since its report would need that same thread.
    if (ErrorReporter::on_sending_thread()) return;
    ErrorReporter* reporter = current_reporter();
    if (reporter == nullptr) return;
    try {
        detail::Fault fault = fault_of_current_exception(site == util::FaultSite::command ? "command" : "pool_task");
        fault.where = std::string(where);
        (void)reporter->capture_event(detail::fault_event(fault));
    } catch (...) {
        // A report that cannot be built is dropped; the fence goes on.
    }
}

[[noreturn]] void on_terminate() noexcept {
    // Several threads can terminate at once: the first exchange answers false and reports, later
    // ones skip to the previous handler. The exchange stands last in the condition, so a thread
    // that may not report does not use up the one report.
    static std::atomic<bool> s_reported{false};
    ErrorReporter* reporter = current_reporter();
    if (reporter != nullptr && !ErrorReporter::on_sending_thread() && !s_reported.exchange(true)) {
        try {
            detail::Fault fault = fault_of_current_exception("terminate");
            fault.fatal = true;
            (void)reporter->capture_event_now(detail::fault_event(fault), k_terminate_send_timeout);
        } catch (...) {
        }
    }
    // A terminate handler must not return, so abort follows in case the previous handler does or
    // there is none.
    if (g_previous_terminate != nullptr) g_previous_terminate();
    std::abort();
}

}  // namespace

void init_error_reporting() {
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        ClientOptions options = configured_options();
        // This return still completes the call_once, so options stored afterwards have no effect.
        if (options.endpoint.empty()) return;
        options.before_send = &error_report_before_send;
        auto created = ErrorReporter::create(std::move(options));
        if (!created) {
            std::fprintf(stderr, "[pravolin] error reports are off: %s\n", created.error().message.c_str());
            return;
        }
        ErrorReporter* reporter = created->release();  // kept for the life of the process
        // Published before the handlers are installed, so a fault that arrives through them finds
        // the reporter.
        g_reporter.store(reporter);
        g_setups.fetch_add(1);
        detail::arm_throw_traces();
        util::set_fault_reporter(&on_fault);
        // Read before set_terminate; read afterwards, it would be on_terminate itself, which would
        // then call itself without end.
        g_previous_terminate = std::get_terminate();
        std::set_terminate(&on_terminate);
        t_bound = reporter;
    });
}

void bind_error_reporter_to_current_thread() {
    // While no reporter exists the binding stays as it is.
    if (ErrorReporter* reporter = g_reporter.load()) t_bound = reporter;
}

std::optional<Tree> error_report_before_send(Tree event) { return scrub_error_event(std::move(event)); }

namespace detail {

void use_client_options(ClientOptions options) {
    std::lock_guard lock(g_options_mutex);
    g_options = std::move(options);
}

ErrorReporter* process_error_reporter() { return g_reporter.load(); }

ErrorReporter* error_reporter_bound_to_current_thread() { return t_bound; }

std::size_t error_reporter_setups() { return g_setups.load(); }

}  // namespace detail

}  // namespace prv::diagnostics
