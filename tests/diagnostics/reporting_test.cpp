#include "diagnostics/reporting.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "diagnostics/detail/reporting_state.h"
#include "fake_ingest.h"
#include "runtime/process_flags.h"
#include "util/fault_hook.h"
#include "util/thread_pool.h"

// Named, exported functions (the test executable exports its symbols), so
// that a report's frames can be checked for the place of the throw.
namespace prv::diagnostics::reporting_test {

[[gnu::noinline]] void throw_from_task() { throw std::runtime_error("cannot read /home/alice/shoe.png"); }

[[gnu::noinline]] void throw_from_thread() { throw std::logic_error("thread stopped at /home/alice/a.png"); }

}  // namespace prv::diagnostics::reporting_test

namespace prv::diagnostics {
namespace {

using Tree = util::json::Tree;
using testing::FakeIngest;
using testing::k_public_key;
using testing::read_envelope;

// What the command does: the switch, the once-only set-up, the binding.
void set_enabled(bool enabled) {
    runtime::diagnostics_enabled().exchange(enabled);
    if (enabled) {
        init_error_reporting();
        bind_error_reporter_to_current_thread();
    }
}

// One task that throws on a worker pool, and the pool's end.
void fault_in_pool_task() {
    util::ThreadPoolOptions options;
    options.thread_name = [](std::size_t) { return std::string("prv-test-pool"); };
    options.on_task_exception = [](std::string_view) {};  // keeps the test's output quiet
    auto pool = util::ThreadPool::create(std::move(options));
    ASSERT_TRUE(pool);
    (*pool)->submit([] { reporting_test::throw_from_task(); });
    (*pool)->shutdown();
}

bool has_frame_in(const Tree& frames, std::string_view function) {
    for (const Tree& frame : frames) {
        if (frame.value("function", "").find(function) != std::string::npos) return true;
    }
    return false;
}

std::size_t posted_count(FakeIngest& ingest) {
    if (ErrorReporter* reporter = detail::process_error_reporter()) {
        EXPECT_TRUE(reporter->flush(std::chrono::seconds(10)));
    }
    return ingest.posted().size();
}

// The switch's whole life in one process: set-up happens once per process,
// so the steps run in order inside one test.
TEST(ErrorReporting, SendsScrubbedFaultReportsOnlyWhileSwitchedOn) {
    FakeIngest ingest;
    ClientOptions options;
    options.endpoint = ingest.endpoint();
    options.public_key = k_public_key;
    options.allow_plain_http = true;
    detail::use_client_options(options);

    // Never switched on: no client, no report.
    ASSERT_FALSE(runtime::diagnostics_enabled().load());
    fault_in_pool_task();
    EXPECT_EQ(detail::process_error_reporter(), nullptr);
    EXPECT_EQ(detail::error_reporter_setups(), 0u);

    // Off first, as at a launch without consent: still no client.
    set_enabled(false);
    EXPECT_EQ(detail::process_error_reporter(), nullptr);

    // On: one client, bound to this thread; a fault sends one scrubbed report.
    set_enabled(true);
    ASSERT_NE(detail::process_error_reporter(), nullptr);
    EXPECT_EQ(detail::error_reporter_setups(), 1u);
    EXPECT_EQ(detail::error_reporter_bound_to_current_thread(), detail::process_error_reporter());
    fault_in_pool_task();
    ASSERT_EQ(posted_count(ingest), 1u);
    {
        const Tree event = read_envelope(ingest.posted()[0].body).event;
        EXPECT_EQ(event["level"], "error");
        EXPECT_EQ(event["release"], "1.0.15");
        const Tree& exception = event["exception"]["values"][0];
        EXPECT_EQ(exception["type"], "std::runtime_error");
        EXPECT_EQ(exception["value"], "cannot read <redacted-path>");
        EXPECT_EQ(exception["mechanism"]["type"], "pool_task");
        EXPECT_EQ(exception["mechanism"]["handled"], false);
        EXPECT_EQ(exception["mechanism"]["data"]["thread"], "prv-test-pool");
        // The stack is the throw's, not the fence's, and no frame carries a
        // folder.
        const Tree& frames = exception["stacktrace"]["frames"];
        EXPECT_TRUE(has_frame_in(frames, "throw_from_task")) << frames.dump();
        for (const Tree& frame : frames) {
            EXPECT_EQ(frame.value("package", "").find('/'), std::string::npos) << frame.dump();
        }
    }

    // A command's fault names the command.
    try {
        throw std::runtime_error("mail owner@example.com");
    } catch (...) {
        util::report_caught_fault(util::FaultSite::command, "handle_images");
    }
    ASSERT_EQ(posted_count(ingest), 2u);
    {
        const Tree exception = read_envelope(ingest.posted()[1].body).event["exception"]["values"][0];
        EXPECT_EQ(exception["value"], "mail <redacted-email>");
        EXPECT_EQ(exception["mechanism"]["type"], "command");
        EXPECT_EQ(exception["mechanism"]["data"]["where"], "handle_images");
    }

    // Off: the client stays, and the hook drops every report.
    ErrorReporter* const reporter = detail::process_error_reporter();
    set_enabled(false);
    fault_in_pool_task();
    EXPECT_EQ(posted_count(ingest), 2u);
    EXPECT_EQ(detail::process_error_reporter(), reporter);

    // On again, twice: no second set-up, the same client bound again.
    set_enabled(true);
    set_enabled(true);
    EXPECT_EQ(detail::error_reporter_setups(), 1u);
    EXPECT_EQ(detail::process_error_reporter(), reporter);
    std::thread([reporter] {
        EXPECT_EQ(detail::error_reporter_bound_to_current_thread(), nullptr);
        bind_error_reporter_to_current_thread();
        EXPECT_EQ(detail::error_reporter_bound_to_current_thread(), reporter);
    }).join();

    // An exception that escapes a thread ends the process through
    // std::terminate, which sends its report before the process ends.
    ASSERT_TRUE(reporter->flush(std::chrono::seconds(10)));
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::freopen("/dev/null", "w", stderr);  // the runtime's own terminate message
        std::thread(reporting_test::throw_from_thread).join();
        _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    ASSERT_TRUE(ingest.wait_for(3));
    {
        const Tree event = read_envelope(ingest.posted()[2].body).event;
        EXPECT_EQ(event["level"], "fatal");
        const Tree& exception = event["exception"]["values"][0];
        EXPECT_EQ(exception["type"], "std::logic_error");
        EXPECT_EQ(exception["value"], "thread stopped at <redacted-path>");
        EXPECT_EQ(exception["mechanism"]["type"], "terminate");
        EXPECT_TRUE(has_frame_in(exception["stacktrace"]["frames"], "throw_from_thread"));
    }

    runtime::diagnostics_enabled().store(false);
}

// A build without an endpoint (the default) never sets a client up, however
// often the switch is turned on, so nothing can be sent. Set-up happens once
// per process, so the check runs in a child of its own.
TEST(ErrorReporting, WithoutAnEndpointNothingIsSetUp) {
    if (detail::error_reporter_setups() != 0) GTEST_SKIP() << "reports were already set up in this process";
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ClientOptions options;
        options.public_key = k_public_key;
        detail::use_client_options(options);
        int failures = 0;
        for (int i = 0; i < 2; ++i) set_enabled(true);
        if (detail::process_error_reporter() != nullptr) failures |= 1;
        if (detail::error_reporter_setups() != 0) failures |= 2;
        if (detail::error_reporter_bound_to_current_thread() != nullptr) failures |= 4;
        fault_in_pool_task();  // handled by the pool's fence alone
        if (detail::process_error_reporter() != nullptr) failures |= 8;
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace prv::diagnostics
