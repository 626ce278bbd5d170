#include "host/common/services.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "app/events.h"
#include "host/common/bridge_router.h"
#include "support/temp_dir.h"

namespace prv::host {
namespace {

using nlohmann::json;

struct Answer {
    bool done = false;
    bool ok = false;
    std::string json_text;
};

// An answer that may come from another thread (a spawned service task).
struct PendingAnswer {
    std::mutex mutex;
    std::condition_variable ready;
    Answer answer;  // guarded by mutex

    Answer wait() {
        std::unique_lock lock(mutex);
        ready.wait_for(lock, std::chrono::seconds(10), [&] { return answer.done; });
        return answer;
    }
};

app::Call make_call(std::string name, json args, std::shared_ptr<PendingAnswer> pending, std::string label = "main",
                    std::string origin = "app://localhost") {
    app::Call call;
    call.name = std::move(name);
    call.payload = std::move(args);
    call.window_label = std::move(label);
    call.origin = std::move(origin);
    call.resolver = app::Resolver([pending](bool ok, std::string text) {
        std::lock_guard lock(pending->mutex);
        pending->answer = Answer{true, ok, std::move(text)};
        pending->ready.notify_all();
    });
    return call;
}

class FakeWindows : public ServiceWindows {
public:
    Result<void> destroy_window(std::string_view label) override {
        destroyed.emplace_back(label);
        return {};
    }
    Result<void> open_url(const std::string& url) override {
        opened.push_back(url);
        return {};
    }
    Result<void> restart() override {
        ++restarts;
        return {};
    }
    std::vector<std::string> destroyed;
    std::vector<std::string> opened;
    int restarts = 0;
};

// Folder dialogs answer what the test sets and keep where they opened; no
// other dialog shows here (the browser host's tests drive them).
class NoDialogs : public app::AppHandle {
public:
    bool has_window(std::string_view) override { return true; }
    void set_window_icon(std::string_view) override {}
    Result<void> show_window(std::string_view) override { return {}; }
    Result<void> focus_window(std::string_view) override { return {}; }
    Result<void> unminimize_window(std::string_view) override { return {}; }
    Result<void> close_window(std::string_view) override { return {}; }
    std::optional<std::vector<app::DialogEntry>> pick_files(const app::OpenFilesRequest&) override {
        return std::nullopt;
    }
    std::optional<app::DialogEntry> pick_folder(const app::FolderRequest& request) override {
        std::lock_guard lock(m_mutex);
        folder_starts.push_back(request.start_folder);
        return folder_answer;
    }
    void answer_folder(std::optional<app::DialogEntry> entry) {
        std::lock_guard lock(m_mutex);
        folder_answer = std::move(entry);
    }
    std::mutex m_mutex;
    std::optional<app::DialogEntry> folder_answer;  // guarded by m_mutex
    std::vector<std::string> folder_starts;         // guarded by m_mutex
};

const UrlPattern k_test_allow[] = {{"https://pravolin.test/compatibility"}, {"https://pravolin.test/**"}};

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override { app::set_event_sink(m_events); }
    void TearDown() override { app::set_event_sink(nullptr); }

    Answer call(std::string name, json args = json::object(), std::string label = "main") {
        auto pending = std::make_shared<PendingAnswer>();
        m_services.invoke(make_call(std::move(name), std::move(args), pending, std::move(label)));
        Answer answer = pending->wait();
        EXPECT_TRUE(answer.done);
        return answer;
    }

    prv::testing::TempDir m_data;
    FakeWindows m_windows;
    NoDialogs m_dialogs;
    FrameworkServices m_services{
        ServiceOptions{"1.0.15", [this]() -> Result<std::filesystem::path> { return m_data.path(); }, k_test_allow},
        m_windows, m_dialogs};
    std::shared_ptr<app::RecordingEventSink> m_events = std::make_shared<app::RecordingEventSink>();
};

TEST_F(ServicesTest, Version) {
    Answer a = call("plugin:app|version");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json_text, "\"1.0.15\"");
}

TEST_F(ServicesTest, ListenAndUnlisten) {
    Answer first = call("plugin:event|listen", {{"event", "image_done"}});
    Answer second = call("plugin:event|listen", {{"event", "file-association-open"}});
    ASSERT_TRUE(first.ok);
    ASSERT_TRUE(second.ok);
    EXPECT_NE(first.json_text, second.json_text);
    EXPECT_TRUE(m_services.has_listener("main", "image_done"));
    EXPECT_FALSE(m_services.has_listener("splashscreen", "image_done"));

    Answer stop = call("plugin:event|unlisten", {{"event", "image_done"}, {"eventId", json::parse(first.json_text)}});
    EXPECT_TRUE(stop.ok);
    EXPECT_FALSE(m_services.has_listener("main", "image_done"));
    EXPECT_TRUE(m_services.has_listener("main", "file-association-open"));

    m_services.page_loaded("main");
    EXPECT_FALSE(m_services.has_listener("main", "file-association-open"));
}

TEST_F(ServicesTest, ListenRefusals) {
    static const struct {
        const char* name;
        json args;
    } cases[] = {
        {"no event", json::object()},
        {"event not text", {{"event", 5}}},
        {"empty name", {{"event", ""}}},
        {"space in name", {{"event", "image done"}}},
        {"dot in name", {{"event", "a.b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = call("plugin:event|listen", c.args);
        EXPECT_FALSE(a.ok);
    }
    EXPECT_FALSE(call("plugin:event|unlisten", {{"event", "x"}}).ok);
}

TEST_F(ServicesTest, CloseWithoutListenerDestroysAtOnce) {
    Answer a = call("plugin:window|close");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(m_windows.destroyed, std::vector<std::string>{"main"});
    EXPECT_TRUE(m_events->events().empty());
}

TEST_F(ServicesTest, CloseWithListenerAsksThePage) {
    ASSERT_TRUE(call("plugin:event|listen", {{"event", std::string(k_close_requested_event)}}).ok);
    Answer a = call("plugin:window|close");
    EXPECT_TRUE(a.ok);
    EXPECT_TRUE(m_windows.destroyed.empty());
    auto events = m_events->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, k_close_requested_event);
    EXPECT_EQ(events[0].payload_json, R"({"label":"main"})");

    // The page did not prevent it: it destroys the window itself.
    EXPECT_TRUE(call("plugin:window|destroy").ok);
    EXPECT_EQ(m_windows.destroyed, std::vector<std::string>{"main"});
    EXPECT_FALSE(m_services.has_listener("main", k_close_requested_event));
}

TEST_F(ServicesTest, StatAnswersOnlyTheKind) {
    prv::testing::TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    std::ofstream(dir / "photo.jpg") << "x";
    std::filesystem::create_symlink(dir / "photo.jpg", dir / "link.jpg");
    static const struct {
        const char* name;
        const char* entry;
        bool ok;
        const char* answer;
    } cases[] = {
        {"file", "photo.jpg", true, R"({"isDirectory":false,"isFile":true})"},
        {"folder", "folder", true, R"({"isDirectory":true,"isFile":false})"},
        {"link to a file", "link.jpg", true, R"({"isDirectory":false,"isFile":true})"},
        {"missing", "gone.jpg", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = call("plugin:fs|stat", {{"path", (dir / c.entry).string()}});
        EXPECT_EQ(a.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(a.json_text, c.answer);
        }
    }
    EXPECT_FALSE(call("plugin:fs|stat", {{"path", "relative/photo.jpg"}}).ok);
    EXPECT_FALSE(call("plugin:fs|stat", json::object()).ok);
}

TEST_F(ServicesTest, NotProvided) {
    static const char* keys[] = {"plugin:updater|check", "plugin:updater|download_and_install",
                                 "plugin:updater|install", "plugin:store|clear", "plugin:dialog|confirm",
                                 "plugin:window|set_focus"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        Answer a = call(key);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.json_text, "\"" + std::string(key) + " is not available\"");
    }
}

TEST_F(ServicesTest, OpenerOpensOnlyAllowedAddresses) {
    static const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://pravolin.test/compatibility", true},
        {"https://pravolin.test/privacy", true},
        {"https://pravolin.test", true},
        {"https://PRAVOLIN.test/privacy", true},
        {"https://pravolin.test/privacy?lang=de#top", true},
        {"http://pravolin.test/privacy", false},
        {"https://pravolin.test.evil.example/privacy", false},
        {"https://evil.example/https://pravolin.test/", false},
        {"https://pravolin.test@evil.example/", false},
        {"https://user:secret@pravolin.test/privacy", false},
        {"https://pravolin.test:8443/privacy", false},
        {"https://pravolin.testx/privacy", false},
        {"https://pravolin.test\\@evil.example/", false},
        {"https://pravolin.test/a b", false},
        {"https://pravolin.test/\nx", false},
        {"mailto:help@pravolin.test", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"//pravolin.test/privacy", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        m_windows.opened.clear();
        Answer a = call("plugin:opener|open_url", {{"url", c.url}});
        EXPECT_EQ(a.ok, c.allowed) << a.json_text;
        if (c.allowed) {
            EXPECT_EQ(m_windows.opened, std::vector<std::string>{c.url});
        } else {
            EXPECT_EQ(a.json_text, json("Not allowed to open this address: " + std::string(c.url)).dump());
            EXPECT_TRUE(m_windows.opened.empty());
        }
    }
    Answer missing = call("plugin:opener|open_url", json::object());
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.json_text,
              "\"invalid args `url` for command `plugin:opener|open_url`: missing required key url\"");
}

TEST_F(ServicesTest, StoreCalls) {
    static const struct {
        const char* name;
        const char* command;
        json args;
        bool ok;
        const char* answer;
    } cases[] = {
        {"load", "plugin:store|load", {{"path", "hints.json"}}, true, "null"},
        {"get absent", "plugin:store|get", {{"path", "hints.json"}, {"key", "hint_saveall"}}, true,
         R"({"exists":false})"},
        {"set", "plugin:store|set", {{"path", "hints.json"}, {"key", "hint_saveall"}, {"value", true}}, true, "null"},
        {"get", "plugin:store|get", {{"path", "hints.json"}, {"key", "hint_saveall"}}, true,
         R"({"exists":true,"value":true})"},
        {"save", "plugin:store|save", {{"path", "hints.json"}}, true, "null"},
        {"delete", "plugin:store|delete", {{"path", "hints.json"}, {"key", "hint_saveall"}}, true, "true"},
        {"delete again", "plugin:store|delete", {{"path", "hints.json"}, {"key", "hint_saveall"}}, true, "false"},
        {"set without value", "plugin:store|set", {{"path", "hints.json"}, {"key", "k"}}, false,
         "\"invalid args `value` for command `plugin:store|set`: missing required key value\""},
        {"get without key", "plugin:store|get", {{"path", "hints.json"}}, false,
         "\"invalid args `key` for command `plugin:store|get`: missing required key key\""},
        {"path elsewhere", "plugin:store|load", {{"path", "../settings/settings.json"}}, false,
         "\"Store file not allowed: ../settings/settings.json (the store holds hints.json only)\""},
        {"the export journal", "plugin:store|set", {{"path", "exported_paths.json"}, {"key", "paths"}, {"value", 1}},
         false, "\"Store file not allowed: exported_paths.json (the store holds hints.json only)\""},
        {"path not text", "plugin:store|load", {{"path", 5}}, false,
         "\"invalid args `path` for command `plugin:store|load`: expected a string\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer a = call(c.command, c.args);
        EXPECT_EQ(a.ok, c.ok);
        EXPECT_EQ(a.json_text, c.answer);
    }
    std::ifstream saved(m_data / "hints.json");
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, R"({"hint_saveall":true})");
}

TEST_F(ServicesTest, DialogArgumentsAreCheckedBeforeAnythingShows) {
    static const struct {
        const char* command;
        json args;
        const char* rejection;
    } cases[] = {
        {"plugin:dialog|open", {{"multiple", "yes"}},
         "invalid args `multiple` for command `plugin:dialog|open`: expected a boolean"},
        {"plugin:dialog|open", {{"filters", {{{"name", "Images"}}}}},
         "invalid args `filters` for command `plugin:dialog|open`: expected a list of {name, extensions}"},
        {"plugin:dialog|save", {{"defaultPath", 3}},
         "invalid args `defaultPath` for command `plugin:dialog|save`: expected a string"},
        {"plugin:dialog|message", {{"title", "x"}},
         "invalid args `message` for command `plugin:dialog|message`: missing required key message"},
        {"plugin:dialog|ask", {{"message", "Go?"}, {"kind", "question"}},
         "invalid args `kind` for command `plugin:dialog|ask`: expected one of info, warning, error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rejection);
        Answer a = call(c.command, c.args);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.json_text, json(c.rejection).dump());
    }
}

TEST_F(ServicesTest, AFolderDialogOpensWhereTheLastFolderWasChosen) {
    prv::testing::TempDir dir;
    std::filesystem::create_directory(dir / "shop photos");
    const std::string chosen = (dir / "shop photos").string();
    auto pictures_or_home = app::folder_dialog_start({});

    EXPECT_EQ(call("plugin:dialog|open", {{"directory", true}}).json_text, "null");
    m_dialogs.answer_folder(app::DialogEntry{app::DialogEntry::Kind::path, chosen});
    EXPECT_EQ(call("plugin:dialog|open", {{"directory", true}}).json_text, json(chosen).dump());
    m_dialogs.answer_folder(std::nullopt);
    EXPECT_EQ(call("plugin:dialog|open", {{"directory", true}}).json_text, "null");
    std::filesystem::remove(chosen);
    EXPECT_EQ(call("plugin:dialog|open", {{"directory", true}}).json_text, "null");

    std::lock_guard lock(m_dialogs.m_mutex);
    EXPECT_EQ(m_dialogs.folder_starts, (std::vector<std::string>{pictures_or_home, pictures_or_home, chosen,
                                                                 pictures_or_home}));
}

TEST_F(ServicesTest, RestartAndUpdaterReachTheirServices) {
    Answer restarted = call("plugin:process|restart");
    EXPECT_TRUE(restarted.ok);
    EXPECT_EQ(m_windows.restarts, 1);

    // With the build's default (no endpoint) a check answers nothing.
    UpdaterConfig config;
    config.current_version = "1.0.15";
    m_services.set_updater(std::make_shared<Updater>(config, nullptr));
    Answer checked = call("plugin:updater|check");
    EXPECT_TRUE(checked.ok);
    EXPECT_EQ(checked.json_text, "null");
    Answer install = call("plugin:updater|download_and_install");
    EXPECT_FALSE(install.ok);
    EXPECT_EQ(install.json_text, "\"This program does not install updates\"");
}

TEST_F(ServicesTest, RouterRefusesWhatTheCallerMayNotCall) {
    static const struct {
        const char* name;
        const char* command;
        const char* window;
        const char* origin;
        const char* rejection;
    } cases[] = {
        {"service not granted", "plugin:window|show", "main", "app://localhost",
         "\"Command plugin:window|show not allowed\""},
        {"service from splash", "plugin:app|version", "splashscreen", "app://localhost",
         "\"Command plugin:app|version not allowed\""},
        {"service from remote page", "plugin:app|version", "main", "https://example.org",
         "\"Command plugin:app|version not allowed\""},
        {"command from remote page", "frontend_ready", "main", "https://example.org",
         "\"Command frontend_ready not allowed\""},
        {"command from splash", "frontend_ready", "splashscreen", "app://localhost",
         "\"Command frontend_ready not allowed\""},
        {"unknown command", "no_such_command", "main", "app://localhost", "\"Command no_such_command not found\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pending = std::make_shared<PendingAnswer>();
        route_call(make_call(c.command, json::object(), pending, c.window, c.origin), "app://localhost", m_services);
        Answer a = pending->wait();
        ASSERT_TRUE(a.done);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.json_text, c.rejection);
    }
    auto ok = std::make_shared<PendingAnswer>();
    route_call(make_call("plugin:app|version", json::object(), ok), "app://localhost", m_services);
    EXPECT_TRUE(ok->wait().ok);
}

TEST(AnswerEnvelope, Forms) {
    EXPECT_EQ(answer_envelope(true, "[1,2]"), R"({"ok":true,"value":[1,2]})");
    EXPECT_EQ(answer_envelope(false, "\"no\""), R"({"ok":false,"error":"no"})");
    EXPECT_EQ(answer_envelope(true, ""), R"({"ok":true,"value":null})");
}

}  // namespace
}  // namespace prv::host
