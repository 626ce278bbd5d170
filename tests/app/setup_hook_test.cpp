/*
 * Runs setup_app against a host and services that do no real work but append each step to one
 * shared list, then compares that list with the expected order. StepHost and recording_services
 * write to the same list, so window requests and service calls are checked as a single sequence.
 * k_full is a complete start without paths, and prefix cuts it where a failing step has to end it.
 * The list belongs to the test and must outlive both recorders, which hold references to it.
 */
#include "app/setup_hook.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/events.h"
#include "app/startup.h"

namespace prv::app {
namespace {

using Steps = std::vector<std::string>;

// A host whose services can be made to fail, recording every request.
class StepHost : public Host {
public:
    explicit StepHost(Steps& steps) : m_steps(steps) {}
    std::string failing;  // the service that fails, if any
    bool has_main = true;
    bool has_splash = true;

    Result<void> prepare(std::vector<std::string>&) override { return {}; }
    bool wants_single_instance() const override { return false; }
    Result<int> run(const AppContext&, std::function<Result<void>()>) override { return 0; }
    void post(std::function<void()> task) override { task(); }
    Result<void> add_updater(const AppContext&) override { return service("updater"); }
    Result<void> add_process_service() override { return service("process"); }
    Result<void> add_window_state() override { return service("window-state"); }
    // Each of the two labels has its own switch. With has_main false, main is reported as missing,
    // which is why that case expects neither icon main nor the unminimize and focus steps.
    bool has_window(std::string_view label) override {
        return (label == k_main_window && has_main) || (label == k_splash_window && has_splash);
    }
    // Records without looking at has_main or has_splash, so an icon request for a missing window
    // would show up as an extra step and fail the comparison.
    void set_window_icon(std::string_view label) override { m_steps.push_back("icon " + std::string(label)); }
    Result<void> show_window(std::string_view label) override { return record("show", label); }
    Result<void> focus_window(std::string_view label) override { return record("focus", label); }
    Result<void> unminimize_window(std::string_view label) override { return record("unminimize", label); }
    Result<void> close_window(std::string_view label) override { return record("close", label); }
    std::optional<std::vector<DialogEntry>> pick_files(const OpenFilesRequest&) override { return std::nullopt; }
    std::optional<DialogEntry> pick_folder(const FolderRequest&) override { return std::nullopt; }

private:
    // Notes the step before deciding whether it fails, so the failing step is itself in the list:
    // with failing set to process, the list ends updater, process.
    Result<void> service(const std::string& name) {
        m_steps.push_back(name);
        if (failing == name) return fail(name + " failed");
        return {};
    }
    Result<void> record(const char* what, std::string_view label) {
        m_steps.push_back(std::string(what) + " " + std::string(label));
        // Window errors are ignored by the hook.
        return fail("window request refused");
    }
    Steps& m_steps;
};

// Services that record their calls; `failing` names the one that fails.
SetupServices recording_services(Steps& steps, const std::string& failing) {
    // The list is captured by reference and failing by value, so the returned services depend on
    // the list staying alive but not on the failing argument.
    auto result = [&steps, failing](const std::string& name, const std::string& text) -> Result<void> {
        steps.push_back(name);
        if (failing == name) return fail(text);
        return {};
    };
    SetupServices s;
    s.app_data_dir = [&steps, failing]() -> Result<std::filesystem::path> {
        steps.push_back("data-dir");
        if (failing == "data-dir") return fail("Could not find the application data folder");
        return std::filesystem::path("/data/com.pravolin.app");
    };
    s.set_working_folders = [result](const std::filesystem::path&) {
        return result("working", "Failed to set input path");
    };
    s.set_settings_folder = [result](const std::filesystem::path&) {
        return result("settings", "Permission denied (os error 13)");
    };
    // The folder is written into the step, so the comparison also checks that the path from
    // app_data_dir arrives here.
    s.set_export_journal_dir = [&steps](const std::filesystem::path& dir) { steps.push_back("journal " + dir.string()); };
    s.repair_settings = [result] { return result("repair", "Settings lock is poisoned"); };
    s.load_vault_state = [&steps] { steps.push_back("vault"); };
    s.sweep_stale_temp_files = [&steps](const std::filesystem::path& dir) { steps.push_back("sweep " + dir.string()); };
    s.sweep_recorded_temp_files = [&steps](const std::filesystem::path& dir) {
        steps.push_back("sweep recorded " + dir.string());
    };
    // These two calls are not recorded; their values show up in the steps sweep out and sweep in.
    s.working_output_dir = [] { return std::filesystem::path("out"); };
    s.working_input_dir = [] { return std::filesystem::path("in"); };
    s.reset_output_folder = [&steps] { steps.push_back("reset"); };
    s.emit_hardware_profile = [&steps] { steps.push_back("hardware"); };
    s.store_pending_paths = [&steps](const std::vector<std::string>& paths) {
        std::string line = "pending";
        for (const auto& p : paths) line += " " + p;
        steps.push_back(line);
    };
    return s;
}

// The tests cut this list by count: updater is step 1, repair is 8, hardware is 14 and the icons
// are 15 and 16. A step added or moved here shifts the counts passed to prefix.
const Steps k_full = {"updater",   "process",  "window-state", "data-dir",  "working",
                      "settings",  "journal /data/com.pravolin.app", "repair", "vault", "sweep out",
                      "sweep in",  "sweep recorded /data/com.pravolin.app", "reset", "hardware", "icon main",
                      "icon splashscreen"};

// n must not exceed the 16 steps of k_full, or the end iterator would run past the list.
Steps prefix(std::size_t n) { return Steps(k_full.begin(), k_full.begin() + static_cast<long>(n)); }

// Each failing row counts the steps up to and including the failing one: settings is sixth, so
// prefix(6). The rows go from 6 to 8 because the journal step returns nothing and cannot fail.
TEST(SetupHook, FailurePolicy) {
    static const struct {
        const char* name;
        std::string failing;
        Steps steps;
        const char* error;  // nullptr: the start goes on
    } cases[] = {
        {"all succeed", "", k_full, nullptr},
        {"updater", "updater", prefix(1), "updater failed"},
        {"process service", "process", prefix(2), "process failed"},
        {"window state", "window-state", prefix(3), "window-state failed"},
        {"application data folder", "data-dir", prefix(4), "Could not find the application data folder"},
        {"working folders", "working", prefix(5), "Failed to set input path"},
        {"settings folder", "settings", prefix(6), "Permission denied (os error 13)"},
        {"settings repair", "repair", prefix(8), "Settings lock is poisoned"},
    };
    const AppContext context = generated_context();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Steps steps;
        StepHost host(steps);
        host.failing = c.failing;
        // Host and services get the same name, but only one side knows it, so one step fails per
        // row. The empty name matches no step.
        auto outcome = setup_app(host, context, {}, recording_services(steps, c.failing));
        EXPECT_EQ(steps, c.steps);
        if (c.error == nullptr) {
            EXPECT_TRUE(outcome);
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().message, c.error);
        }
    }
}

// The paths are stored before the window is brought forward, and the event is sent even without a
// main window. The focus step is expected although StepHost refuses the unminimize before it.
TEST(SetupHook, CommandLinePaths) {
    auto sink = std::make_shared<RecordingEventSink>();
    set_event_sink(sink);
    static const struct {
        const char* name;
        std::vector<std::string> paths;
        bool has_main;
        Steps tail;  // the steps after the hardware profile
        std::vector<RecordingEventSink::Event> events;
    } cases[] = {
        {"no paths", {}, true, {"icon main", "icon splashscreen"}, {}},
        {"two paths in order",
         {"/p/b.jpg", "a.png"},
         true,
         {"icon main", "icon splashscreen", "pending /p/b.jpg a.png", "unminimize main", "focus main"},
         {{"file-association-open", R"(["/p/b.jpg","a.png"])"}}},
        {"no main window",
         {"x.jpg"},
         false,
         {"icon splashscreen", "pending x.jpg"},
         {{"file-association-open", R"(["x.jpg"])"}}},
    };
    const AppContext context = generated_context();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink->clear();
        Steps steps;
        StepHost host(steps);
        host.has_main = c.has_main;
        auto outcome = setup_app(host, context, c.paths, recording_services(steps, ""));
        EXPECT_TRUE(outcome);
        // Fourteen steps end with hardware; the icons are left to each tail because they depend on
        // has_main.
        Steps expected = prefix(14);
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(steps, expected);
        EXPECT_EQ(sink->events(), c.events);
    }
    // The sink stays installed beyond this test unless it is unset here.
    set_event_sink(nullptr);
}

}  // namespace
}  // namespace prv::app
