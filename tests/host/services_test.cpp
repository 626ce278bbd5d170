#include "host/common/services.h"

#include <gtest/gtest.h>

#include <fstream>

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

app::Call make_call(std::string name, json args, Answer& answer, std::string label = "main",
                    std::string origin = "app://localhost") {
    app::Call call;
    call.name = std::move(name);
    call.payload = std::move(args);
    call.window_label = std::move(label);
    call.origin = std::move(origin);
    call.resolver = app::Resolver([&answer](bool ok, std::string text) {
        answer.done = true;
        answer.ok = ok;
        answer.json_text = std::move(text);
    });
    return call;
}

class FakeWindows : public ServiceWindows {
public:
    Result<void> destroy_window(std::string_view label) override {
        destroyed.emplace_back(label);
        return {};
    }
    std::vector<std::string> destroyed;
};

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override { app::set_event_sink(m_events); }
    void TearDown() override { app::set_event_sink(nullptr); }

    Answer call(std::string name, json args = json::object(), std::string label = "main") {
        Answer answer;
        m_services.invoke(make_call(std::move(name), std::move(args), answer, std::move(label)));
        EXPECT_TRUE(answer.done);
        return answer;
    }

    FakeWindows m_windows;
    FrameworkServices m_services{"1.0.15", m_windows};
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

TEST_F(ServicesTest, GrantedButNotProvided) {
    Answer a = call("plugin:store|get", {{"key", "x"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json_text, "\"plugin:store|get is not available\"");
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
        Answer a;
        route_call(make_call(c.command, json::object(), a, c.window, c.origin), "app://localhost", m_services);
        ASSERT_TRUE(a.done);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.json_text, c.rejection);
    }
    Answer ok;
    route_call(make_call("plugin:app|version", json::object(), ok), "app://localhost", m_services);
    EXPECT_TRUE(ok.ok);
}

TEST(AnswerEnvelope, Forms) {
    EXPECT_EQ(answer_envelope(true, "[1,2]"), R"({"ok":true,"value":[1,2]})");
    EXPECT_EQ(answer_envelope(false, "\"no\""), R"({"ok":false,"error":"no"})");
    EXPECT_EQ(answer_envelope(true, ""), R"({"ok":true,"value":null})");
}

}  // namespace
}  // namespace prv::host
