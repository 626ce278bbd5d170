/*
 * Drives the entry function run() with made-up command lines and hosts that open no windows, and
 * checks the values of the generated context. RecordingHost ends without calling the setup
 * callback, which is enough for the identity switch; SingleInstanceHost calls it, so a start can
 * go all the way. For such a host the order is the claim of the single instance, then prepare,
 * then run with setup inside it. A full start changes state held for the whole process, so the
 * StartupInstance fixture saves that state and puts it back.
 */
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/events.h"
#include "app/pending_open_paths.h"
#include "app/single_instance.h"
#include "runtime/detail/working_folders_testing.h"
#include "saving/export_journal.h"
#include "support/temp_dir.h"
#include "vault/vault_state.h"

namespace prv::app {
namespace {

// A host that records what start-up asked of it and ends at once.
class RecordingHost : public Host {
public:
    bool prepared = false;
    bool ran = false;
    std::vector<std::string> prepared_args;

    Result<void> prepare(std::vector<std::string>& args) override {
        prepared = true;
        // Kept as received, before anything can change the list; the identity test expects it to
        // hold the arguments without the program name.
        prepared_args = args;
        return {};
    }
    bool wants_single_instance() const override { return false; }
    // Leaves the setup callback uncalled, so the identity test can expect an empty data folder
    // even when the host does run.
    Result<int> run(const AppContext&, std::function<Result<void>()>) override {
        ran = true;
        return 0;
    }
    void post(std::function<void()> task) override { task(); }
    Result<void> add_updater(const AppContext&) override { return {}; }
    Result<void> add_process_service() override { return {}; }
    Result<void> add_window_state() override { return {}; }
    bool has_window(std::string_view) override { return false; }
    void set_window_icon(std::string_view) override {}
    Result<void> show_window(std::string_view) override { return {}; }
    Result<void> focus_window(std::string_view) override { return {}; }
    Result<void> unminimize_window(std::string_view) override { return {}; }
    Result<void> close_window(std::string_view) override { return {}; }
    std::optional<std::vector<DialogEntry>> pick_files(const OpenFilesRequest&) override { return std::nullopt; }
    std::optional<DialogEntry> pick_folder(const FolderRequest&) override { return std::nullopt; }
};

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::shared_ptr<RecordingHost> host;  // null when no host was made
};

// Takes the arguments by value because argv needs writable characters. The pointers lead into
// these strings, which must stay alive and unresized until run() returns.
Outcome run_with(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // A C argument list ends in a null pointer that is not counted, so argc comes from args: two
    // arguments give three pointers and an argc of 2.
    argv.push_back(nullptr);
    Outcome outcome;
    ::testing::internal::CaptureStdout();
    // The host is stored only when run() asks for one, so a null host in the outcome shows that
    // none was made.
    outcome.exit_code = run(static_cast<int>(args.size()), argv.data(), [&outcome]() -> std::shared_ptr<Host> {
        outcome.host = std::make_shared<RecordingHost>();
        return outcome.host;
    });
    outcome.out = ::testing::internal::GetCapturedStdout();
    return outcome;
}

TEST(Startup, IdentitySwitch) {
    testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const std::string line = "{\"e2eWebdriver\":false,\"identifier\":\"com.pravolin.app\"}\n";
    // The switch counts at any position, even as the first argument, but only as an exact match.
    // Upper case, an added =x or a trailing blank make it an ordinary argument.
    static const struct {
        const char* name;
        std::vector<std::string> args;
        bool is_switch;
    } cases[] = {
        {"alone", {"pravolin", "--prv-e2e-identity"}, true},
        {"after photo paths", {"pravolin", "/p/a.jpg", "b.png", "--prv-e2e-identity"}, true},
        {"before a path", {"pravolin", "--prv-e2e-identity", "a.jpg"}, true},
        {"as the program path", {"--prv-e2e-identity"}, true},
        {"upper case", {"pravolin", "--PRV-E2E-IDENTITY"}, false},
        {"with =x", {"pravolin", "--prv-e2e-identity=x"}, false},
        {"with a blank", {"pravolin", "--prv-e2e-identity "}, false},
        {"no arguments", {"pravolin"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run_with(c.args);
        EXPECT_EQ(outcome.exit_code, 0);
        if (c.is_switch) {
            EXPECT_EQ(outcome.out, line);
            EXPECT_EQ(outcome.host, nullptr);  // nothing started
        } else {
            EXPECT_EQ(outcome.out, "");
            ASSERT_NE(outcome.host, nullptr);
            EXPECT_TRUE(outcome.host->prepared);
            EXPECT_TRUE(outcome.host->ran);
            // A lookalike is not the switch: it reaches the front end as a path.
            EXPECT_EQ(outcome.host->prepared_args, std::vector<std::string>(c.args.begin() + 1, c.args.end()));
        }
        EXPECT_TRUE(std::filesystem::is_empty(data.path()));
    }
    ::unsetenv("XDG_DATA_HOME");
}

// A window host stand-in that wants one instance: it may refuse to prepare
// (no display) and may run something before the setup hook.
class SingleInstanceHost : public RecordingHost {
public:
    bool fail_prepare = false;
    std::function<void()> before_setup;
    std::vector<RecordingEventSink::Event> events_before_setup;
    std::vector<std::string> pending_before_setup;

    bool wants_single_instance() const override { return true; }
    Result<void> prepare(std::vector<std::string>& args) override {
        // The base records the call before the refusal, so prepared tells whether this point was
        // reached even when it fails.
        RecordingHost::prepare(args);
        if (fail_prepare) return fail("no graphical display is available");
        return {};
    }
    // Lets the test act first, then notes the events and paths seen so far, and only then calls
    // setup. Taking the notes after setup would mix in what setup itself announces.
    Result<int> run(const AppContext&, std::function<Result<void>()> setup) override {
        ran = true;
        if (before_setup) before_setup();
        events_before_setup = sink->events();
        pending_before_setup = take_pending_open_paths();
        // Taking the list marks it as taken, and later paths would not be kept. The reset undoes
        // that, so the paths of this start are still there for the test to take.
        reset_pending_open_paths();
        auto ready = setup();
        if (!ready) return fail(ready.error());
        return 0;
    }
    // Sees events only after the test has installed it with set_event_sink.
    std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
};

// A start-up that reaches the setup hook sets the process's set-once folders
// and loads the vault state from its own settings. Other tests in this
// executable set those folders once for the whole process, so the fixture
// starts from none and puts back what it found.
class StartupInstance : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", m_run.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", m_data.path().c_str(), 1);
        reset_pending_open_paths();
        // The current values are saved before the resets below; the other way round, the fixture
        // would save the cleared state and lose what other tests had set.
        m_folders = runtime::detail::stored_folders_for_testing();
        m_journal = saving::export_journal_dir();
        m_vault = vault::get_vault_config();
        runtime::detail::reset_working_folders_for_testing();
        saving::replace_export_journal_dir_for_testing(std::nullopt);
    }
    // Runs after a failed assertion in the test body too, so the next test gets the saved state
    // back. The temporary folders are members and outlive this call.
    void TearDown() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_DATA_HOME");
        set_event_sink(nullptr);
        set_app_handle(nullptr);
        reset_pending_open_paths();
        runtime::detail::restore_folders_for_testing(m_folders);
        saving::replace_export_journal_dir_for_testing(m_journal);
        vault::replace_vault_config(m_vault);
    }

    // Builds argv as run_with does, but takes a ready host, which the test can set up beforehand
    // and inspect afterwards.
    int run_host(std::shared_ptr<SingleInstanceHost> host, std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return run(static_cast<int>(args.size()), argv.data(), [host]() -> std::shared_ptr<Host> { return host; });
    }

    testing::TempDir m_run;
    testing::TempDir m_data;
    runtime::detail::StoredFolders m_folders;
    std::optional<std::filesystem::path> m_journal;
    model::VaultConfig m_vault;
};

TEST_F(StartupInstance, ALaterLaunchHandsOverWithoutNeedingADisplay) {
    // The fixture points XDG_RUNTIME_DIR at its own folder, so this is the same place that run()
    // works out and the two launches meet there.
    auto folder = instance_folder(k_identifier);
    ASSERT_TRUE(folder) << folder.error().message;
    std::mutex mutex;
    std::vector<SecondLaunch> heard;
    // The handler runs while this thread waits inside run() for the answer, so the list is shared
    // between threads and needs the mutex.
    auto first = claim_single_instance(*folder, SecondLaunch{{"pravolin"}, "/"}, [&](SecondLaunch launch) {
        std::lock_guard lock(mutex);
        heard.push_back(std::move(launch));
    });
    ASSERT_TRUE(first && !first->handed_over());

    auto later = std::make_shared<SingleInstanceHost>();
    // Were prepare reached, it would fail; the exit code 0 below is possible only because the
    // claim comes first.
    later->fail_prepare = true;
    EXPECT_EQ(run_host(later, {"pravolin", "/photos/b.jpg"}), 0);
    EXPECT_FALSE(later->prepared);  // handed over before the toolkit would start
    EXPECT_FALSE(later->ran);
    std::lock_guard lock(mutex);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].args, (std::vector<std::string>{"pravolin", "/photos/b.jpg"}));
}

TEST_F(StartupInstance, HandOversBeforeSetupWaitForIt) {
    auto host = std::make_shared<SingleInstanceHost>();
    set_event_sink(host->sink);
    host->before_setup = [] {
        // A second launch while the first is still starting: it is heard
        // and answered, but nothing reaches the front end yet.
        auto folder = instance_folder(k_identifier);
        ASSERT_TRUE(folder);
        // Returns only once the first instance has answered, which shows that it listens before
        // its setup has run. The handler is empty because this launch is expected to be handed
        // over.
        auto second = claim_single_instance(*folder, SecondLaunch{{"pravolin", "/photos/second.jpg"}, "/"},
                                            [](SecondLaunch) {});
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->handed_over());
    };
    // The host's events go to its own sink; run() installs nothing else.
    EXPECT_EQ(run_host(host, {"pravolin", "/photos/first.jpg"}), 0);

    for (const auto& e : host->events_before_setup) EXPECT_NE(e.name, "file-association-open");
    EXPECT_TRUE(host->pending_before_setup.empty());

    // Other events may be sent during a start, so only the open requests are picked out. There has
    // to be one for each launch, the instance's own path first and the waiting one second.
    std::vector<std::string> opened;
    for (const auto& e : host->sink->events()) {
        if (e.name == "file-association-open") opened.push_back(e.payload_json);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{R"(["/photos/first.jpg"])", R"(["/photos/second.jpg"])"}));
    // The stored paths form one flat list in the same order as the two events.
    EXPECT_EQ(take_pending_open_paths(), (std::vector<std::string>{"/photos/first.jpg", "/photos/second.jpg"}));
}

TEST(Startup, ContextWindows) {
    const AppContext context = generated_context();
    EXPECT_EQ(context.identifier, "com.pravolin.app");
    EXPECT_EQ(context.version, "1.0.15");
    EXPECT_EQ(context.description, "A simple and fast tool to easily and safely compress images");
    // The line has no newline of its own; the identity test expects one after it in the printed
    // output.
    EXPECT_EQ(identity_line(context), R"({"e2eWebdriver":false,"identifier":"com.pravolin.app"})");
    const WindowConfig* main = context.window("main");
    const WindowConfig* splash = context.window("splashscreen");
    ASSERT_NE(main, nullptr);
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(context.window("other"), nullptr);

    // Not static, unlike the other tables: the rows hold pointers to windows found through the
    // local context and must not outlive it.
    const struct {
        const char* name;
        const WindowConfig* window;
        const char* url;
        int width, height, min_width, min_height;
        bool resizable, decorations, always_on_top, skip_taskbar, zoom;
    } cases[] = {
        {"main", main, "index.html", 1240, 660, 900, 560, true, true, false, false, true},
        {"splash", splash, "splash.html", 420, 260, 0, 0, false, false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.window->url, c.url);
        EXPECT_EQ(c.window->title, "Pravolin");
        EXPECT_EQ(c.window->width, c.width);
        EXPECT_EQ(c.window->height, c.height);
        EXPECT_EQ(c.window->min_width, c.min_width);
        EXPECT_EQ(c.window->min_height, c.min_height);
        EXPECT_EQ(c.window->resizable, c.resizable);
        EXPECT_EQ(c.window->decorations, c.decorations);
        EXPECT_EQ(c.window->always_on_top, c.always_on_top);
        EXPECT_EQ(c.window->skip_taskbar, c.skip_taskbar);
        EXPECT_EQ(c.window->zoom_hotkeys_enabled, c.zoom);
        // From here on both windows have to agree, so the values are not in the table; each starts
        // hidden and centred.
        EXPECT_FALSE(c.window->visible);
        EXPECT_TRUE(c.window->center);
        EXPECT_FALSE(c.window->drag_drop_enabled);
        EXPECT_EQ(c.window->background_rgba, 0xF5F7FCFFu);
    }
}

}  // namespace
}  // namespace prv::app
