// The command layer driven headless: JSON in, JSON out, through the
// dispatcher, with a recording event sink and a fake application handle.

#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_handle.h"
#include "app/detail/command_support.h"
#include "app/detail/commands.h"
#include "app/events.h"
#include "app/pending_open_paths.h"
#include "app/process_flags.h"
#include "app/task_runtime.h"
#include "intake/presets.h"
#include "model/settings_store.h"
#include "platform/folders.h"
#include "runtime/event_hook.h"
#include "runtime/process_flags.h"
#include "runtime/working_folders.h"
#include "support/temp_dir.h"
#include "command_test_support.h"

namespace prv::app {
namespace {

namespace fs = std::filesystem;

using testing::answer;
using testing::Outcome;
using testing::rejection_text;

// One call in flight: the payload goes in, the outcome comes back once.
class PendingCall {
public:
    // The promise sits behind a shared pointer so that the resolver's lambda keeps it alive after
    // this constructor has returned. The count is shared in the same way. A second resolution is
    // first reported by the expectation, and then set_value throws, because a promise takes only
    // one value.
    explicit PendingCall(std::string name, Payload payload) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        m_future = promise->get_future();
        m_call.name = std::move(name);
        m_call.payload = std::move(payload);
        m_call.window_label = "main";
        m_call.resolver = Resolver([promise, count = std::make_shared<int>(0)](bool ok, std::string json) {
            ++*count;
            EXPECT_EQ(*count, 1) << "a call was resolved twice";
            promise->set_value(Outcome{ok, std::move(json)});
        });
    }

    // Dispatches; answers what invoke_handler answered.
    bool invoke() {
        std::string name = m_call.name;
        // When the answer is false, the code below still reads the name and the resolver, so this
        // helper relies on invoke_handler leaving the call whole unless it takes it. After a true
        // answer m_call is spent, so an object can be dispatched only once.
        bool taken = invoke_handler(std::move(m_call));
        if (!taken) {
            // An untaken call is answered here, in the host's place, so outcome() has something to
            // return for unknown names too.
            m_call.resolver.reject_text(not_found_text(m_call.name));
        }
        return taken;
    }

    // Waits for calls answered from a task as well as for those already answered. get() uses up
    // the future, so this can be called once per object, and ready() has to be asked before it.
    Outcome outcome() {
        EXPECT_EQ(m_future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return m_future.get();
    }
    // A wait of zero seconds only polls, so a test can check that a call is still open without
    // blocking on it.
    bool ready() { return m_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

private:
    Call m_call;
    std::future<Outcome> m_future;
};

// Throws on malformed text, so a slip in a test's literal shows up as an exception and not as a
// strange outcome. Bytes payloads are built directly from a byte vector instead.
Payload json_payload(const char* text) { return nlohmann::json::parse(text); }

// Dispatches and waits, so it serves at-once and spawned commands alike. A spawned command that
// cannot finish until the test does something more needs a PendingCall of its own, as the folder
// dialog test shows.
Outcome run(const std::string& name, Payload payload) {
    PendingCall call(name, std::move(payload));
    call.invoke();
    return call.outcome();
}

// For literal arguments. Tests whose arguments hold real paths pass a json object to the other
// overload, which leaves the escaping to the library.
Outcome run(const std::string& name, const char* json_text) { return run(name, json_payload(json_text)); }

// A host stand-in that records window requests and answers dialogs from a
// script; dialogs may be held open until released.
class FakeHandle : public AppHandle {
public:
    // The main window is there throughout, while the splash window exists until close_window has
    // run. This is what lets a second frontend_ready find nothing left to close.
    bool has_window(std::string_view label) override {
        std::lock_guard lock(m_mutex);
        return label == "main" || (label == "splashscreen" && m_splash_open);
    }
    void set_window_icon(std::string_view label) override { record("icon " + std::string(label)); }
    Result<void> show_window(std::string_view label) override {
        record("show " + std::string(label));
        return fail("show refused");  // a failing request must not stop the next
    }
    Result<void> focus_window(std::string_view label) override {
        record("focus " + std::string(label));
        return {};
    }
    Result<void> unminimize_window(std::string_view label) override {
        record("unminimize " + std::string(label));
        return {};
    }
    Result<void> close_window(std::string_view label) override {
        // record() locks m_mutex itself and the mutex is not recursive, so the line has to be
        // logged before the lock below is taken.
        record("close " + std::string(label));
        std::lock_guard lock(m_mutex);
        // Cleared whatever the label is; the frontend_ready tests see only the splash window being
        // closed.
        m_splash_open = false;
        return {};
    }
    std::optional<std::vector<DialogEntry>> pick_files(const OpenFilesRequest& request) override {
        std::lock_guard lock(m_mutex);
        // Stored before the throw below, so a request is kept even when the dialog then fails.
        m_files_requests.push_back(request);
        if (m_dialogs_throw) {
            throw std::runtime_error("dialog service gone");
        }
        // An empty optional stands for a cancelled dialog, which is a different answer from an
        // empty list.
        return m_files_answer;
    }
    std::optional<DialogEntry> pick_folder(const FolderRequest& request) override {
        // A unique_lock is needed because the wait below must give up the mutex while the dialog
        // is held. Otherwise hold_folder_dialog could never get in to release it.
        std::unique_lock lock(m_mutex);
        // Thrown before the open count goes up, so a failing dialog never counts as open and
        // leaves no title or start folder behind.
        if (m_dialogs_throw) {
            throw std::runtime_error("dialog service gone");
        }
        m_folder_titles.push_back(request.title);
        m_folder_starts.push_back(request.start_folder);
        // Raised and announced before the wait, so a test blocked in wait_for_open_folder_dialog
        // wakes while the dialog is still held open.
        ++m_folder_dialogs_open;
        m_changed.notify_all();
        // With no hold set the predicate is true at once and the dialog answers without blocking.
        m_changed.wait(lock, [this] { return !m_hold_folder_dialog; });
        --m_folder_dialogs_open;
        // Read only after the hold has ended, so the answer given is the one in place at release,
        // not the one in place when the dialog opened.
        return m_folder_answer;
    }

    // Takes the lock itself, so it must not be called with m_mutex already held.
    void record(std::string line) {
        std::lock_guard lock(m_mutex);
        m_log.push_back(std::move(line));
    }
    // Returns a copy made under the lock, so the caller can compare it while other threads go on
    // recording.
    std::vector<std::string> log() {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    void hold_folder_dialog(bool hold) {
        std::lock_guard lock(m_mutex);
        m_hold_folder_dialog = hold;
        // Without this a dialog already waiting would not look at the flag again after the hold is
        // lifted.
        m_changed.notify_all();
    }
    // Has no time limit: it returns once a task is inside pick_folder, so the call that opens the
    // dialog must have been dispatched before.
    void wait_for_open_folder_dialog() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_folder_dialogs_open > 0; });
    }

    // Guards the fields below. They are public so that tests can script answers directly, which is
    // done either under this lock or while no dialog call is running.
    std::mutex m_mutex;
    // Serves two waits, one for a dialog having opened and one for the hold having ended. Hence
    // the use of notify_all, with each waiter checking its own predicate.
    std::condition_variable m_changed;
    std::vector<std::string> m_log;
    bool m_splash_open = true;
    std::optional<std::vector<DialogEntry>> m_files_answer;
    std::vector<OpenFilesRequest> m_files_requests;
    std::optional<DialogEntry> m_folder_answer;
    std::vector<std::string> m_folder_titles;
    std::vector<std::string> m_folder_starts;
    bool m_hold_folder_dialog = false;
    bool m_dialogs_throw = false;
    // The number of calls now inside pick_folder past the throw check, not a running total. The
    // total can be read from the size of m_folder_titles.
    int m_folder_dialogs_open = 0;
};

using testing::data_dir;

// The application handle and the event sink are process-wide, so each test installs fresh ones and
// takes them out again. The fixture keeps its own shared pointers, so a test can still read the
// log after the application has let go of the handle.
class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        data_dir();
        m_handle = std::make_shared<FakeHandle>();
        set_app_handle(m_handle);
        m_sink = std::make_shared<RecordingEventSink>();
        set_event_sink(m_sink);
    }
    void TearDown() override {
        set_app_handle(nullptr);
        set_event_sink(nullptr);
        // An opener set by a test may capture that test's locals by reference, as OpenFolder's
        // first one does, so it must not stay installed once the test is over.
        detail::set_folder_opener(nullptr);
        // A take marks the list as taken for the whole process.
        reset_pending_open_paths();
    }

    std::shared_ptr<FakeHandle> m_handle;
    std::shared_ptr<RecordingEventSink> m_sink;
};

// Builds the shared frame of argument errors. For key path and command open_folder the text begins
// "invalid args `path` for command `open_folder`: " and the detail follows.
std::string arg_error(const std::string& key, const std::string& command, const std::string& detail) {
    return "invalid args `" + key + "` for command `" + command + "`: " + detail;
}

// The key and the command each appear twice, once in the frame and once in the detail: "invalid
// args `path` for command `open_folder`: command open_folder missing required key path".
std::string missing(const std::string& key, const std::string& command) {
    return arg_error(key, command, "command " + command + " missing required key " + key);
}

// The text for a call whose payload is raw bytes and so has no keys to look up. It is tied to the
// first key the command tries to read.
std::string bytes_used(const std::string& key, const std::string& command) {
    return arg_error(key, command,
                     "command " + command + " expected a value for key " + key + " but the IPC call used a bytes payload");
}

// Names are matched exactly: a different case, a blank before or after, and the empty name all
// miss. A false answer leaves the call with the host, and the text expected here is sent by
// PendingCall::invoke, which also shows that the resolver outlived the attempt.
TEST_F(DispatcherTest, UnknownNamesAreLeftToTheHost) {
    static const char* const cases[] = {
        "Frontend_ready", "frontend_ready ", " frontend_ready", "is_smoke_test_mode", "", "load_Settings",
    };
    for (const char* name : cases) {
        SCOPED_TRACE(std::string("name \"") + name + "\"");
        PendingCall call(name, json_payload("{}"));
        EXPECT_FALSE(call.invoke());
        EXPECT_EQ(call.outcome(), rejection_text(std::string("Command ") + name + " not found"));
    }
    // None of the near misses of frontend_ready may have run its body, which would have logged
    // window requests.
    EXPECT_TRUE(m_handle->log().empty());
}

// The whole table: every name, whether it answers on the dispatching thread
// before invoke_handler returns or from a task, and the first key it reads
// (a bytes payload is refused at that key; commands without keys run).
TEST_F(DispatcherTest, CommandTable) {
    // at_once means resolved on the caller's thread before invoke_handler returns; spawned means
    // resolved on another thread. Moving a command from one to the other changes which thread its
    // body blocks.
    enum class Runs { at_once, spawned };
    static const struct {
        const char* name;
        Runs runs;
        const char* first_key;  // nullptr: reads no key
    } cases[] = {
        {"frontend_ready", Runs::at_once, nullptr},
        {"open_folder", Runs::at_once, "path"},
        {"take_pending_open_paths", Runs::at_once, nullptr},
        {"get_original_images", Runs::at_once, nullptr},
        {"get_compressed_images", Runs::at_once, nullptr},
        {"set_diagnostics_enabled", Runs::at_once, "enabled"},
        {"cancel_compression", Runs::at_once, nullptr},
        {"load_settings", Runs::at_once, nullptr},
        {"save_settings", Runs::at_once, "settings"},
        {"repair_settings", Runs::at_once, nullptr},
        {"reset_settings_to_defaults", Runs::at_once, nullptr},
        {"folder_has_files", Runs::at_once, "path"},
        {"check_existing_files", Runs::at_once, "destination"},
        {"save_single_compressed_image", Runs::at_once, "compressedPath"},
        {"request_bypass", Runs::at_once, nullptr},
        {"get_presets", Runs::at_once, nullptr},
        {"probe_writable_folder", Runs::at_once, "path"},
        {"discover_save_locations", Runs::at_once, "sourcePaths"},
        {"deduplicate_path", Runs::at_once, "basePath"},
        {"get_downloads_folder", Runs::at_once, nullptr},
        {"get_vault_status", Runs::at_once, nullptr},
        {"verify_vault_now", Runs::at_once, nullptr},
        {"set_vault_settings", Runs::at_once, "vaultEnabled"},
        {"get_backup_history", Runs::at_once, "limit"},
        {"check_bypass_status", Runs::at_once, nullptr},
        {"webp_compression", Runs::at_once, "lossless"},
        {"lossy_compression", Runs::at_once, "quality"},
        {"lossless_compression", Runs::at_once, "maxWidth"},
        {"handle_images", Runs::spawned, "images"},
        {"handle_compression", Runs::spawned, "maxWidth"},
        {"inspect_image_file", Runs::spawned, "path"},
        {"scan_image_folder", Runs::spawned, "path"},
        {"preflight_images", Runs::spawned, "paths"},
        {"preflight_image_data", Runs::spawned, "images"},
        {"export_compressed_images", Runs::spawned, "destination"},
        {"browse_images_dialog", Runs::spawned, nullptr},
        {"select_vault_folder", Runs::spawned, nullptr},
        {"get_moondream_advice", Runs::spawned, "imageBase64"},
        {"list_models", Runs::spawned, nullptr},
        {"check_ollama", Runs::spawned, nullptr},
    };
    // A new command needs a row above and a new count here. The check catches a row lost by
    // accident, which the loop alone would not notice.
    ASSERT_EQ(std::size(cases), 40u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(is_command_name(c.name));
        // The thread id is taken inside the resolver, so it names the thread that answered the
        // call and not the one that reads the future.
        auto promise = std::make_shared<std::promise<std::pair<Outcome, std::thread::id>>>();
        Call call;
        call.name = c.name;
        // One byte is enough, as commands that read keys are refused for the kind of payload and
        // not for its content.
        call.payload = std::vector<std::uint8_t>{1};
        call.resolver = Resolver([promise](bool ok, std::string json) {
            promise->set_value({Outcome{ok, std::move(json)}, std::this_thread::get_id()});
        });
        auto future = promise->get_future();
        ASSERT_TRUE(invoke_handler(std::move(call)));
        if (c.runs == Runs::at_once) {
            // Polls without waiting, so an at-once command that answered even slightly after
            // invoke_handler returned would fail here.
            ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        }
        ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const auto [outcome, thread] = future.get();
        // Checked in both directions. A spawned command may finish so quickly that timing tells
        // nothing, but its answer must still come from another thread.
        EXPECT_EQ(thread == std::this_thread::get_id(), c.runs == Runs::at_once);
        if (c.first_key != nullptr) {
            EXPECT_EQ(outcome, rejection_text(bytes_used(c.first_key, c.name)));
        } else {
            // What these commands answer is not pinned down here, only that a payload they never
            // read does not turn into an argument error.
            EXPECT_EQ(outcome.json.find("invalid args"), std::string::npos) << outcome;
        }
    }
    // Both flags are process-wide. The cancel_compression row above has really raised the cancel
    // flag, and it must not stay up for the tests that follow.
    runtime::cancel_requested().store(false);
    runtime::diagnostics_enabled().store(false);
}

// Unlike invoke_handler, which hands an unknown name back by answering false, dispatch resolves
// the call itself with the not-found text. It therefore leaves the caller nothing to do.
TEST_F(DispatcherTest, DispatchRejectsUnknownNamesWithTheNotFoundText) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    Call call;
    call.name = "is_smoke_test_mode";
    call.resolver = Resolver([promise](bool ok, std::string json) { promise->set_value({ok, json}); });
    dispatch(std::move(call));
    // The future may be taken after the promise has been fulfilled. If dispatch left the call
    // unanswered, this get() would block.
    EXPECT_EQ(promise->get_future().get(), rejection_text("Command is_smoke_test_mode not found"));
}

TEST_F(DispatcherTest, ArgumentRulesOfTheInlineAndSynchronousCommands) {
    using Bytes = std::vector<std::uint8_t>;
    // Keys are read in a fixed order and the first bad one ends the call: set_vault_settings given
    // only backupPath 7 complains of the missing vaultEnabled. Ranges are tested at their edges.
    // For u16, 65535 passes and 70000 is refused; for u32, 4294967296 is one more than the largest
    // value. Numbers out of range give "invalid value", while fractions and texts give "invalid
    // type". A null limit is accepted, but a null enabled is not.
    static const struct {
        const char* label;
        const char* command;
        const char* payload;  // nullptr: a bytes payload
        Outcome expected;
    } cases[] = {
        {"open_folder without path", "open_folder", "{}", rejection_text(missing("path", "open_folder"))},
        {"open_folder with a bytes payload", "open_folder", nullptr, rejection_text(bytes_used("path", "open_folder"))},
        {"open_folder with a number", "open_folder", R"({"path":5})",
         rejection_text(arg_error("path", "open_folder", "invalid type: integer `5`, expected a string"))},
        {"set_diagnostics_enabled with a text", "set_diagnostics_enabled", R"({"enabled":"yes"})",
         rejection_text(arg_error("enabled", "set_diagnostics_enabled", "invalid type: string \"yes\", expected a boolean"))},
        {"set_diagnostics_enabled with null", "set_diagnostics_enabled", R"({"enabled":null})",
         rejection_text(arg_error("enabled", "set_diagnostics_enabled", "invalid type: null, expected a boolean"))},
        {"save_single_compressed_image names only the first missing key", "save_single_compressed_image",
         R"({"destinationPath":"/tmp/x"})", rejection_text(missing("compressedPath", "save_single_compressed_image"))},
        {"save_single_compressed_image without renameMap", "save_single_compressed_image",
         R"({"compressedPath":"a","destinationPath":"b"})",
         rejection_text(missing("renameMap", "save_single_compressed_image"))},
        {"save_single_compressed_image with a non-text map value", "save_single_compressed_image",
         R"({"compressedPath":"a","destinationPath":"b","renameMap":{"x":1}})",
         rejection_text(arg_error("renameMap", "save_single_compressed_image",
                                  "invalid type: integer `1`, expected a string"))},
        {"save_single_compressed_image rejects with a save error object", "save_single_compressed_image",
         R"({"compressedPath":"a","destinationPath":"b","renameMap":{}})",
         Outcome{false, R"x({"kind":"source_missing","message":"read compressed bytes: No such file or directory (os error 2)"})x"}},
        {"take_pending_open_paths ignores keys it does not read", "take_pending_open_paths", R"({"x":1})",
         answer("[]")},
        {"frontend_ready with a bytes payload", "frontend_ready", nullptr, answer("null")},
        {"get_presets with a bytes payload runs", "get_presets", nullptr, answer(intake::presets_json())},
        {"a payload that is not an object has no keys", "probe_writable_folder", "[1]",
         rejection_text(missing("path", "probe_writable_folder"))},
        {"probe_writable_folder without path", "probe_writable_folder", "{}",
         rejection_text(missing("path", "probe_writable_folder"))},
        {"discover_save_locations with a number element", "discover_save_locations", R"({"sourcePaths":["a",1]})",
         rejection_text(arg_error("sourcePaths", "discover_save_locations",
                                  "invalid type: integer `1`, expected a string"))},
        {"get_backup_history with 0", "get_backup_history", R"({"limit":0})", answer("[]")},
        {"get_backup_history with null", "get_backup_history", R"({"limit":null})", answer("[]")},
        {"get_backup_history with -1", "get_backup_history", R"({"limit":-1})",
         rejection_text(arg_error("limit", "get_backup_history", "invalid value: integer `-1`, expected usize"))},
        {"get_backup_history with 2.5", "get_backup_history", R"({"limit":2.5})",
         rejection_text(arg_error("limit", "get_backup_history", "invalid type: floating point `2.5`, expected usize"))},
        {"get_backup_history with \"5\"", "get_backup_history", R"({"limit":"5"})",
         rejection_text(arg_error("limit", "get_backup_history", "invalid type: string \"5\", expected usize"))},
        {"webp_compression without runId", "webp_compression",
         R"({"lossless":false,"quality":82,"stripExif":true})", rejection_text(missing("runId", "webp_compression"))},
        {"webp_compression with an integer quality", "webp_compression",
         R"({"lossless":false,"quality":82,"stripExif":true,"runId":3})", answer("[]")},
        {"webp_compression with a text quality", "webp_compression",
         R"({"lossless":false,"quality":"82","stripExif":true,"runId":3})",
         rejection_text(arg_error("quality", "webp_compression", "invalid type: string \"82\", expected f32"))},
        {"lossy_compression with jpegDpi 70000", "lossy_compression",
         R"({"quality":80,"stripExif":true,"runId":1,"jpegDpi":70000})",
         rejection_text(arg_error("jpegDpi", "lossy_compression", "invalid value: integer `70000`, expected u16"))},
        {"lossy_compression with jpegDpi 65535", "lossy_compression",
         R"({"quality":80,"stripExif":true,"runId":1,"jpegDpi":65535})", answer("[]")},
        {"lossless_compression with a fraction width", "lossless_compression",
         R"({"maxWidth":10.5,"stripExif":true,"runId":1})",
         rejection_text(arg_error("maxWidth", "lossless_compression",
                                  "invalid type: floating point `10.5`, expected u32"))},
        {"lossless_compression with a width beyond 32 bits", "lossless_compression",
         R"({"maxWidth":4294967296,"stripExif":true,"runId":1})",
         rejection_text(arg_error("maxWidth", "lossless_compression",
                                  "invalid value: integer `4294967296`, expected u32"))},
        {"set_vault_settings names the first bad key in reading order", "set_vault_settings",
         R"({"backupPath":7})", rejection_text(missing("vaultEnabled", "set_vault_settings"))},
        {"set_vault_settings with a null optional path", "set_vault_settings",
         R"({"vaultEnabled":true,"backupPath":null,"verificationMethod":"size"})", answer("null")},
        {"deduplicate_path without basePath", "deduplicate_path", "{}",
         rejection_text(missing("basePath", "deduplicate_path"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The json type has a null of its own, so a null pointer in the table is what marks a
        // bytes payload. The byte values play no part in the expected texts.
        Payload payload = c.payload == nullptr ? Payload(Bytes{1, 2, 3}) : json_payload(c.payload);
        PendingCall call(c.command, std::move(payload));
        EXPECT_TRUE(call.invoke());
        // Commands that run at once have answered before the dispatcher returned.
        EXPECT_TRUE(call.ready());
        EXPECT_EQ(call.outcome(), c.expected);
    }
}

// These commands read their arguments inside the task, so invoke() answers true even when the
// arguments are bad, and the error arrives through the resolver. For that reason ready() is not
// checked here. The first case has a null maxWidth and leaves the dpi out, yet it gets as far as
// the body, which shows that both are optional.
TEST_F(DispatcherTest, SpawnedCommandsReadTheirArgumentsInTheirTask) {
    static const struct {
        const char* label;
        const char* command;
        const char* payload;
        Outcome expected;
    } cases[] = {
        {"handle_compression with a null width and no dpi", "handle_compression",
         R"({"maxWidth":null,"runId":1,"emitMachineModeEvent":true,"settingsOverride":{}})",
         rejection_text("No images were processed. Check input files exist and format is supported. Method: WebpLossy")},
        {"handle_compression with runId -1", "handle_compression", R"({"runId":-1,"emitMachineModeEvent":true})",
         rejection_text(arg_error("runId", "handle_compression", "invalid value: integer `-1`, expected u64"))},
        {"handle_compression without emitMachineModeEvent", "handle_compression", R"({"runId":1})",
         rejection_text(missing("emitMachineModeEvent", "handle_compression"))},
        {"inspect_image_file without path", "inspect_image_file", "{}",
         rejection_text(missing("path", "inspect_image_file"))},
        {"scan_image_folder reaches its body", "scan_image_folder", R"({"path":"/no/such/folder"})",
         answer(R"({"files":[],"truncated":false,"entriesVisited":0,"filesVisited":0,"category":"unavailable",)"
                R"("reason":"This folder could not be read.","skippedPriorExports":0})")},
        {"preflight_images without paths", "preflight_images", "{}",
         rejection_text(missing("paths", "preflight_images"))},
        {"export_compressed_images without destination", "export_compressed_images", "{}",
         rejection_text(missing("destination", "export_compressed_images"))},
        {"get_moondream_advice without imageBase64", "get_moondream_advice", "{}",
         rejection_text(missing("imageBase64", "get_moondream_advice"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PendingCall call(c.command, json_payload(c.payload));
        EXPECT_TRUE(call.invoke());
        EXPECT_EQ(call.outcome(), c.expected);
    }
}

// The dispatcher takes the call because the name is known. The unusable payload is found only when
// the task reads its first key, and it must still lead to an answer.
TEST_F(DispatcherTest, SpawnedCommandWithBytesPayloadFailsAtItsFirstKey) {
    PendingCall call("handle_images", Payload(std::vector<std::uint8_t>{7}));
    EXPECT_TRUE(call.invoke());
    EXPECT_EQ(call.outcome(), rejection_text(bytes_used("images", "handle_images")));
}

// A refused argument is tried once with the flag up and once with it down. A single try could not
// tell an untouched flag from one that had been set to a default.
TEST_F(DispatcherTest, SetDiagnosticsEnabledKeepsTheFlagOnArgumentErrors) {
    ASSERT_EQ(run("set_diagnostics_enabled", R"({"enabled":true})"), answer("null"));
    EXPECT_TRUE(runtime::diagnostics_enabled().load());
    run("set_diagnostics_enabled", R"({"enabled":"yes"})");
    EXPECT_TRUE(runtime::diagnostics_enabled().load());
    ASSERT_EQ(run("set_diagnostics_enabled", R"({"enabled":false})"), answer("null"));
    EXPECT_FALSE(runtime::diagnostics_enabled().load());
    // The number 1 is not taken as true, so the flag stays down.
    run("set_diagnostics_enabled", R"({"enabled":1})");
    EXPECT_FALSE(runtime::diagnostics_enabled().load());
}

// Two calls in a row show that the command raises the flag and does not toggle it. The flag is
// process-wide, so it is lowered before the test to give a known start and after it so that it
// does not leak into later tests.
TEST_F(DispatcherTest, CancelCompressionRaisesTheFlagEvenWithoutARun) {
    runtime::cancel_requested().store(false);
    EXPECT_EQ(run("cancel_compression", "{}"), answer("null"));
    EXPECT_TRUE(runtime::cancel_requested().load());
    EXPECT_EQ(run("cancel_compression", "{}"), answer("null"));
    EXPECT_TRUE(runtime::cancel_requested().load());
    runtime::cancel_requested().store(false);
}

// FakeHandle refuses show_window, yet the focus and close lines still follow, so a failing window
// request does not end the sequence. On the second call has_window no longer reports the splash
// window. The close request is then left out and the log grows by three lines, not four.
TEST_F(DispatcherTest, FrontendReadyShowsMainAndClosesTheSplash) {
    EXPECT_EQ(run("frontend_ready", "{}"), answer("null"));
    EXPECT_EQ(m_handle->log(),
              (std::vector<std::string>{"icon main", "show main", "focus main", "close splashscreen"}));
    EXPECT_EQ(run("frontend_ready", "{}"), answer("null"));
    EXPECT_EQ(m_handle->log(), (std::vector<std::string>{"icon main", "show main", "focus main", "close splashscreen",
                                                         "icon main", "show main", "focus main"}));
}

// With no handle installed there are no windows to act on, and the command still answers as it
// does on success.
TEST_F(DispatcherTest, FrontendReadyWithoutAHostAnswersNull) {
    set_app_handle(nullptr);
    EXPECT_EQ(run("frontend_ready", "{}"), answer("null"));
}

TEST_F(DispatcherTest, OpenFolder) {
    prv::testing::TempDir dir;
    fs::create_directory(dir / "photos");
    std::ofstream(dir / "file.txt") << "x";
    // Needs no lock although the opener writes to it, because open_folder runs on the dispatching
    // thread, which is the test's own.
    std::vector<fs::path> opened;
    // Stands in for the real opener so that no file manager is started. It records the path it is
    // given, which shows what trimming has left.
    detail::set_folder_opener([&](const fs::path& folder) -> Result<void> {
        opened.push_back(folder);
        return {};
    });
    const std::string folder = (dir / "photos").string();
    const struct {  // not static: the paths belong to this run's folder
        const char* label;
        std::string path;
        Outcome expected;
    } cases[] = {
        {"three blanks", "   ", rejection_text("Path is empty")},
        {"an existing file", (dir / "file.txt").string(), rejection_text("The saved location is not a folder")},
        {"a deleted folder", (dir / "gone").string(),
         rejection_text("That saved folder no longer exists or is unavailable")},
        {"a relative folder", "photos", rejection_text("That saved folder no longer exists or is unavailable")},
        {"a folder between blanks", "  " + folder + "\t ", answer("null")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A braced list holding one pair that starts with a string becomes a json object, here
        // {"path": ...}, and not an array.
        EXPECT_EQ(run("open_folder", nlohmann::json{{"path", c.path}}), c.expected);
    }
    // Only the last case gets as far as the opener, and with the blanks and the tab stripped. The
    // other four are refused before it is called.
    EXPECT_EQ(opened, std::vector<fs::path>{fs::path(folder)});

    // The opener's own error text must reach the caller unchanged, with nothing put before it.
    detail::set_folder_opener([](const fs::path&) -> Result<void> { return fail("No such file or directory (os error 2)"); });
    EXPECT_EQ(run("open_folder", nlohmann::json{{"path", folder}}),
              rejection_text("No such file or directory (os error 2)"));
}

TEST_F(DispatcherTest, TakePendingOpenPathsTakesTheListOnce) {
    // Other tests take the list too, and a take marks it for the whole process, so this test
    // starts by clearing that mark.
    reset_pending_open_paths();
    store_pending_open_paths({"/a/one.jpg", "relative/two.png"});
    EXPECT_EQ(run("take_pending_open_paths", "{}"), answer(R"(["/a/one.jpg","relative/two.png"])"));
    EXPECT_EQ(run("take_pending_open_paths", "{}"), answer("[]"));
    // False means the paths were not stored. Once the list has been taken, even while empty, later
    // paths are no longer queued in it through this function.
    EXPECT_FALSE(store_pending_open_paths_before_first_take({"/late.jpg"}));
    reset_pending_open_paths();
}

TEST_F(DispatcherTest, WorkingFolderImagesAsDataUrls) {
    const fs::path output = runtime::working_output_dir();
    const fs::path input = runtime::working_input_dir();
    // The input folder has to be empty at this point, so files left there by another test would
    // make this fail.
    EXPECT_EQ(run("get_original_images", "{}"), answer("[]"));

    // The upper-case extension must still give image/jpeg. The three files also cover the forms of
    // base64: "abc" is three bytes and encodes to YWJj with no padding, two bytes need one "=",
    // and an empty file leaves nothing after the comma.
    std::ofstream(output / "a.JPG", std::ios::binary) << "abc";
    std::ofstream(output / "b.webp", std::ios::binary) << "\x01\x02";
    std::ofstream(output / "c.tmp", std::ios::binary) << "";
    // Neither the folder nor the image inside it may show up in the answer, as the command lists
    // files of the top level only.
    fs::create_directory(output / "sub");
    std::ofstream(output / "sub" / "d.png", std::ios::binary) << "zz";

    std::vector<std::string> expected;
    // The order of a directory iterator is unspecified, so the expected list is built by walking
    // the same folder. The command must answer in that order, and a fixed list could fail on
    // another file system.
    for (const auto& entry : fs::directory_iterator(output)) {
        std::string name = entry.path().filename().string();
        if (name == "a.JPG") expected.push_back("data:image/jpeg;base64,YWJj");
        if (name == "b.webp") expected.push_back("data:image/webp;base64,AQI=");
        if (name == "c.tmp") expected.push_back("data:application/octet-stream;base64,");
    }
    EXPECT_EQ(run("get_compressed_images", "{}"), answer(nlohmann::json(expected).dump()));
    // The working folder is shared by the whole process, so it is emptied and created again for
    // the tests that come later.
    fs::remove_all(output);
    fs::create_directory(output);
}

TEST_F(DispatcherTest, MimeTypesByExtension) {
    // The extension is compared without regard to case. A leading dot alone makes no extension, so
    // ".png" gets the fallback type, as do "png." with its empty extension and a byte that is not
    // valid UTF-8. A gif gets the fallback too, although it is an image.
    static const struct {
        const char* name;
        const char* mime;
    } cases[] = {
        {"a.jpg", "image/jpeg"}, {"a.JPEG", "image/jpeg"}, {"a.Png", "image/png"},
        {"a.webp", "image/webp"}, {"a.gif", "application/octet-stream"}, {".png", "application/octet-stream"},
        {"png.", "application/octet-stream"}, {"noext", "application/octet-stream"},
        {"a.\xff", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::mime_type_for_file_name(c.name), c.mime);
    }
}

TEST_F(DispatcherTest, DeduplicatePath) {
    prv::testing::TempDir dir;
    // The plain name and the numbers 1 and 2 are taken, so the first free candidate is "photo
    // (3).jpg". The number goes before the extension.
    for (const char* name : {"photo.jpg", "photo (1).jpg", "photo (2).jpg"}) {
        std::ofstream(dir / name) << "x";
    }
    EXPECT_EQ(run("deduplicate_path", nlohmann::json{{"basePath", (dir / "photo.jpg").string()}}),
              answer(nlohmann::json((dir / "photo (3).jpg").string()).dump()));
    // A name that is not taken comes back as it was, without a number.
    EXPECT_EQ(run("deduplicate_path", nlohmann::json{{"basePath", (dir / "free.jpg").string()}}),
              answer(nlohmann::json((dir / "free.jpg").string()).dump()));
}

TEST_F(DispatcherTest, BrowseImagesDialog) {
    using Kind = DialogEntry::Kind;
    // File URLs are turned into paths: "%20" becomes a blank, and the host may be absent or
    // localhost, but a host such as "server" is refused. One bad entry rejects the whole choice,
    // even with a good path before it. A byte that is not valid UTF-8 is answered as EF BF BD, the
    // replacement character.
    static const struct {
        const char* label;
        std::optional<std::vector<DialogEntry>> chosen;
        Outcome expected;
    } cases[] = {
        {"cancelled", std::nullopt, answer("null")},
        {"three files in the dialog's order",
         std::vector<DialogEntry>{{Kind::path, "/p/b.jpg"}, {Kind::url, "file:///p/a%20b.png"},
                                  {Kind::url, "file://localhost/p/c.webp"}},
         answer(R"(["/p/b.jpg","/p/a b.png","/p/c.webp"])")},
        {"a name that is not valid text", std::vector<DialogEntry>{{Kind::path, "/p/\xff.jpg"}},
         answer("[\"/p/\xEF\xBF\xBD.jpg\"]")},
        {"a URL that is not a file URL",
         std::vector<DialogEntry>{{Kind::path, "/p/b.jpg"}, {Kind::url, "https://example.com/a.jpg"}},
         rejection_text("URL is not a valid path")},
        {"a file URL of another host", std::vector<DialogEntry>{{Kind::url, "file://server/share/a.jpg"}},
         rejection_text("URL is not a valid path")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        {
            // pick_files reads the answer on a task's thread under this mutex. The inner block
            // ends the lock before run(), since holding it while waiting for the task would
            // deadlock.
            std::lock_guard lock(m_handle->m_mutex);
            m_handle->m_files_answer = c.chosen;
        }
        EXPECT_EQ(run("browse_images_dialog", "{}"), c.expected);
    }
    // Read without the lock, as each call above has been answered and no task is inside pick_files
    // any more.
    ASSERT_FALSE(m_handle->m_files_requests.empty());
    const OpenFilesRequest& request = m_handle->m_files_requests.front();
    EXPECT_EQ(request.title, "Select images to optimize");
    EXPECT_TRUE(request.multiple);
    // An assertion and not an expectation, because the next lines index the first filter.
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "Images");
    EXPECT_EQ(request.filters[0].extensions,
              (std::vector<std::string>{"jpg", "jpeg", "jfif", "jpe", "png", "webp"}));
}

TEST_F(DispatcherTest, SelectVaultFolderShowsOneDialogAtATime) {
    m_handle->m_folder_answer = DialogEntry{DialogEntry::Kind::path, "/home/u/Saved"};
    // Set before the call is dispatched; otherwise the dialog could open and answer before the
    // second call is made.
    m_handle->hold_folder_dialog(true);
    PendingCall first("select_vault_folder", json_payload(R"({"unknown":true})"));
    EXPECT_TRUE(first.invoke());
    // Makes sure that the first call owns the picker. Without this wait the second call might get
    // there first and be the one that blocks.
    m_handle->wait_for_open_folder_dialog();
    EXPECT_TRUE(folder_picker_open().load());

    // A call made while the dialog is open answers null at once, the same answer as a cancelled
    // dialog, and opens no second one.
    EXPECT_EQ(run("select_vault_folder", "{}"), answer("null"));
    EXPECT_FALSE(first.ready());

    // Has to come before first.outcome(), which would otherwise wait for a dialog that nobody
    // releases.
    m_handle->hold_folder_dialog(false);
    EXPECT_EQ(first.outcome(), answer(R"("/home/u/Saved")"));
    // Checked right after the answer arrives, so the flag must be lowered before the call is
    // resolved. Otherwise a caller asking again at once could be turned away.
    EXPECT_FALSE(folder_picker_open().load());

    m_handle->m_folder_answer = std::nullopt;
    EXPECT_EQ(run("select_vault_folder", "{}"), answer("null"));
    EXPECT_FALSE(folder_picker_open().load());
    // Three calls have been made but only two titles recorded, which shows that the call in the
    // middle never reached the handle.
    EXPECT_EQ(m_handle->m_folder_titles, (std::vector<std::string>{"Select Save Folder", "Select Save Folder"}));

    m_handle->m_folder_answer = DialogEntry{DialogEntry::Kind::url, "smb://x/y"};
    EXPECT_EQ(run("select_vault_folder", "{}"), rejection_text("URL is not a valid path"));
    // A choice that ends in a rejection must lower the flag as well, or no folder dialog could be
    // opened again in this process.
    EXPECT_FALSE(folder_picker_open().load());
}

// Where a folder dialog opens when nothing the user chose is there.
std::string pictures_or_home() {
    // The answer depends on the machine running the tests, so it is worked out here in the same
    // order the application has to follow: pictures first, then home. The error code overload
    // keeps an unreadable folder from throwing.
    for (const auto known : {platform::KnownFolder::pictures, platform::KnownFolder::home}) {
        auto folder = platform::user_known_folder(known);
        std::error_code ec;
        if (folder && std::filesystem::is_directory(*folder, ec)) return folder->string();
    }
    // With neither folder present the start is an empty text.
    return {};
}

TEST(FolderDialogStart, TheFirstExistingFolderWantedElsePicturesElseHome) {
    prv::testing::TempDir tmp;
    std::filesystem::create_directories(tmp / "a");
    std::filesystem::create_directories(tmp / "b");
    std::ofstream(tmp / "file.txt") << "x";
    const std::string a = (tmp / "a").string();
    const std::string b = (tmp / "b").string();
    // An entry counts only if it is an absolute path to an existing folder. The relative "a" is
    // skipped although tmp holds a folder of that name, and an ordinary file is skipped like a
    // missing folder. Order decides between two good ones, so {a, b} gives a.
    static const struct {
        const char* name;
        std::vector<std::string> wanted;
        std::string expected;  // empty: Pictures, else home
    } cases[] = {
        {"the first wanted", {a, b}, a},
        {"a missing folder is passed over", {(tmp / "gone").string(), b}, b},
        {"an empty text is passed over", {"", b}, b},
        {"a relative path is passed over", {"a", b}, b},
        {"a file is no folder", {(tmp / "file.txt").string(), a}, a},
        {"nothing wanted", {}, ""},
        {"nothing wanted exists", {"", (tmp / "gone").string()}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty expectation asks for the fallback, computed when the case runs.
        EXPECT_EQ(folder_dialog_start(c.wanted), c.expected.empty() ? pictures_or_home() : c.expected);
    }
}

TEST_F(DispatcherTest, TheSaveFolderDialogOpensWhereTheUserSaves) {
    prv::testing::TempDir tmp;
    const auto settings_folder = tmp / "settings folder";
    const auto chosen = tmp / "chosen";
    std::filesystem::create_directories(settings_folder);
    std::filesystem::create_directories(chosen);
    // Each step below saves these settings to the file before it opens the dialog, as the start
    // folder is drawn from what was saved.
    model::AppSettings settings;

    // Nothing chosen yet and no save folder in the settings.
    ASSERT_TRUE(model::save_settings_file(settings));
    // The fake handle has no answer scripted yet, so the dialog counts as cancelled. A cancelled
    // dialog leaves no chosen folder behind, which keeps the next steps dependent on the settings
    // alone.
    EXPECT_EQ(run("select_vault_folder", "{}"), answer("null"));
    // The settings' save folder; one that is not an absolute path is passed over.
    settings.output_folder = settings_folder.string();
    ASSERT_TRUE(model::save_settings_file(settings));
    EXPECT_EQ(run("select_vault_folder", "{}"), answer("null"));
    settings.output_folder = "settings folder";
    ASSERT_TRUE(model::save_settings_file(settings));
    EXPECT_EQ(run("select_vault_folder", "{}"), answer("null"));
    // The folder the user chose last comes first.
    settings.output_folder = settings_folder.string();
    ASSERT_TRUE(model::save_settings_file(settings));
    m_handle->m_folder_answer = DialogEntry{DialogEntry::Kind::path, chosen.string()};
    // This first choice still opens at the settings folder, as the chosen one is remembered only
    // after the dialog has answered. The second, identical call is the one that opens at the
    // chosen folder.
    EXPECT_EQ(run("select_vault_folder", "{}"), answer(nlohmann::json(chosen.string()).dump()));
    EXPECT_EQ(run("select_vault_folder", "{}"), answer(nlohmann::json(chosen.string()).dump()));
    // Once it is gone, the settings' folder again.
    std::filesystem::remove(chosen);
    m_handle->m_folder_answer = std::nullopt;
    EXPECT_EQ(run("select_vault_folder", "{}"), answer("null"));

    // One start per dialog, in call order: the fallback without settings, the settings folder, the
    // fallback again for the relative path, the settings folder while choosing, the chosen folder,
    // and the settings folder once the chosen one is deleted.
    EXPECT_EQ(m_handle->m_folder_starts,
              (std::vector<std::string>{pictures_or_home(), settings_folder.string(), pictures_or_home(),
                                        settings_folder.string(), chosen.string(), settings_folder.string()}));
    // The settings file outlives this test and names a folder that is about to be removed, so the
    // defaults are written back.
    ASSERT_TRUE(model::save_settings_file(model::AppSettings{}));
}

// An exception thrown in a command's body must not leave the caller waiting. It becomes a
// rejection made of the command's name and the exception's text.
TEST_F(DispatcherTest, AFailingBodyStillAnswersItsCallOnce) {
    m_handle->m_dialogs_throw = true;
    EXPECT_EQ(run("browse_images_dialog", "{}"),
              rejection_text("Command browse_images_dialog failed: dialog service gone"));
    EXPECT_EQ(run("select_vault_folder", "{}"), rejection_text("Command select_vault_folder failed: dialog service gone"));
    // The flag must come down on the way out of an exception too, not only after an ordinary
    // answer.
    EXPECT_FALSE(folder_picker_open().load());
}

// Without a handle both pickers reject with a text, unlike frontend_ready, which answers null. The
// picker flag must not stay up after such an early refusal.
TEST_F(DispatcherTest, PickersWithoutAHostRefuse) {
    set_app_handle(nullptr);
    EXPECT_EQ(run("browse_images_dialog", "{}"), rejection_text("The dialog service is not available"));
    EXPECT_EQ(run("select_vault_folder", "{}"), rejection_text("The dialog service is not available"));
    EXPECT_FALSE(folder_picker_open().load());
}

TEST(TaskRuntime, TasksThatWaitForEachOtherAllRun) {
    // Every task holds its worker until all have started: the runtime must
    // grow rather than queue them behind one another.
    constexpr int k_tasks = 24;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int finished = 0;
    for (int i = 0; i < k_tasks; ++i) {
        // The tasks capture the test's locals by reference, so the test may not return before the
        // last of them is done. The wait for finished at the end sees to that.
        spawn_task([&] {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            // Waiting releases the mutex, which lets the next task count itself. With a fixed pool
            // of 8 workers, for example, started would stop at 8; the time limit then turns an
            // endless wait into a failed expectation.
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return started == k_tasks; });
            ++finished;
            // Sent while the mutex is still held, so the test cannot wake up and destroy the
            // condition variable before this call has returned.
            changed.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(30), [&] { return finished == k_tasks; });
    EXPECT_EQ(started, k_tasks);
    EXPECT_EQ(finished, k_tasks);
}

TEST(TaskRuntime, RunBlockingAnswersAndRethrows) {
    EXPECT_EQ(run_blocking([] { return 42; }), 42);
    // The exception is thrown on the caller's side with its type kept, so callers can catch it as
    // if they had run the job themselves.
    EXPECT_THROW(run_blocking([]() -> int { throw std::runtime_error("job failed"); }), std::runtime_error);
    std::promise<std::string> from_task;
    // Blocking work may also be started from inside a task. The task waits for its own job here,
    // and the two must not block each other.
    spawn_task([&] { from_task.set_value(run_blocking([] { return std::string("done"); })); });
    EXPECT_EQ(from_task.get_future().get(), "done");
}

TEST(Resolver, RejectTextIsOneJsonString) {
    static const struct {
        const char* label;
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "Path is empty", R"("Path is empty")"},
        {"quotes and reverse solidus", "a \"b\" \\c", R"("a \"b\" \\c")"},
        {"control characters", "line\nnext\ttab\x01", R"("line\nnext\ttab\u0001")"},
        {"UTF-8 kept as it is", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"a file name that is not UTF-8", "Refusing to follow symlink at compressed_path: /p/\xff.jpg",
         "\"Refusing to follow symlink at compressed_path: /p/\xEF\xBF\xBD.jpg\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::optional<Outcome> outcome;
        // Captures the local outcome by reference, which works because reject_text calls back
        // before it returns. If it did not, the assertion on has_value would fail.
        Resolver resolver([&](bool ok, std::string json) { outcome = Outcome{ok, std::move(json)}; });
        resolver.reject_text(c.text);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(*outcome, (Outcome{false, c.json}));
    }
}

TEST(CallerAccess, OnlyTheMainWindowOfOurOwnOrigin) {
    // The label and the origin are compared as exact texts, so case and port count. The last case
    // has two empty origins that are equal and is still refused: a missing origin never counts as
    // a match.
    static const struct {
        const char* label;
        const char* window;
        const char* origin;
        const char* own;
        bool allowed;
    } cases[] = {
        {"main window, own origin", "main", "app://localhost", "app://localhost", true},
        {"browser host origin", "main", "http://127.0.0.1:4100", "http://127.0.0.1:4100", true},
        {"splash window", "splashscreen", "app://localhost", "app://localhost", false},
        {"foreign origin", "main", "https://example.com", "app://localhost", false},
        {"origin with another port", "main", "http://127.0.0.1:4101", "http://127.0.0.1:4100", false},
        {"origin differing in case", "main", "APP://localhost", "app://localhost", false},
        {"window label differing in case", "Main", "app://localhost", "app://localhost", false},
        {"no origin", "main", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(caller_allowed(c.window, c.origin, c.own), c.allowed);
    }
    EXPECT_EQ(not_allowed_text("load_settings"), "Command load_settings not allowed");
}

TEST(Events, NameRule) {
    // A name needs at least one character. Letters, digits, "-", "_", "/" and ":" pass, while a
    // blank, a dot and non-ASCII bytes do not.
    static const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"compression_progress", true}, {"file-association-open", true}, {"a/b:c", true}, {"Ab9", true},
        {"", false}, {"bad name", false}, {"dot.name", false}, {"\xc3\xa9t\xc3\xa9", false},
    };
    auto sink = std::make_shared<RecordingEventSink>();
    set_event_sink(sink);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_event_name(c.name), c.valid);
        // An invalid name makes emit fail, and nothing may reach the sink, as the count of events
        // below confirms.
        EXPECT_EQ(emit(c.name, "null").has_value(), c.valid);
    }
    auto events = sink->events();
    // Four of the eight names are valid. This is an assertion because events[1], the second valid
    // name, is read next.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1], (RecordingEventSink::Event{"file-association-open", "null"}));
    set_event_sink(nullptr);
    // With no sink installed a valid event is dropped, and emitting it still counts as success.
    EXPECT_TRUE(emit("image_done", "{}").has_value());
}

// Services below the command layer emit through the runtime hook; installing
// a sink is all it takes for their events to reach it.
TEST(Events, RuntimeEventsReachTheInstalledSink) {
    auto sink = std::make_shared<RecordingEventSink>();
    set_event_sink(sink);
    runtime::emit_event("low_memory_pause", "null");
    set_event_sink(nullptr);
    // Sent after the sink has been taken out, so it must not be recorded: the list below holds one
    // event, not two.
    runtime::emit_event("low_memory_pause", "null");
    EXPECT_EQ(sink->events(), (std::vector<RecordingEventSink::Event>{{"low_memory_pause", "null"}}));
}

TEST(BlockingJobs, AJobThatFailsAnswersItsCommandsFailureText) {
    // The job throws on purpose. run_blocking_job has to turn that into a failed Result whose
    // message is the given prefix followed by the exception's text, so the caller handles one kind
    // of error.
    const auto failed = detail::run_blocking_job("Preflight worker failed: ", []() -> Result<std::string> {
        throw std::runtime_error("out of memory");
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "Preflight worker failed: out of memory");
    // On success the job's own value comes back and the prefix is not used.
    const auto answered = detail::run_blocking_job("Preflight worker failed: ", [] { return Result<std::string>("[]"); });
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(*answered, "[]");
}

}  // namespace
}  // namespace prv::app
