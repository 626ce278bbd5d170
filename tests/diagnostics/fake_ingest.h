#pragma once
// A fake error-report ingest on 127.0.0.1 for the client tests: it keeps
// every envelope posted to it, and can hold its answers until released.
// Thread safety: the accessors lock; handlers run on the server's threads.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"
#include "util/json.h"

namespace prv::diagnostics::testing {

inline constexpr const char* k_public_key = "0123456789abcdef0123456789abcdef";
inline constexpr const char* k_project = "4505469596663808";

struct Posted {
    std::string path;
    std::string content_type;
    std::string auth;
    std::string body;
};

// The three lines of an envelope with one event.
struct Envelope {
    util::json::Tree header;
    util::json::Tree item;
    std::string payload_text;
    util::json::Tree event;
};

class FakeIngest {
public:
    FakeIngest() {
        m_server.server().Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(m_mutex);
            m_posted.push_back({req.path, req.get_header_value("Content-Type"), req.get_header_value("X-Sentry-Auth"),
                                req.body});
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_holding; });
            res.set_content(R"({"id":"x"})", "application/json");
        });
        m_server.start();
    }
    ~FakeIngest() {
        release();
        m_server.stop();
    }

    // The endpoint setting that points at this server.
    std::string endpoint() const {
        return "http://127.0.0.1:" + std::to_string(m_server.port()) + "/" + k_project;
    }

    // Answers wait until release().
    void hold() {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_holding = false;
        }
        m_changed.notify_all();
    }

    // Waits until at least `count` posts arrived (at most 10 s).
    bool wait_for(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_posted.size() >= count; });
    }

    std::vector<Posted> posted() {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }

private:
    prv::testing::LoopbackServer<> m_server;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Posted> m_posted;  // guarded by m_mutex
    bool m_holding = false;        // guarded by m_mutex
};

// Splits an envelope; the event stays null when the lines do not parse.
inline Envelope read_envelope(const std::string& body) {
    Envelope out;
    const std::size_t first = body.find('\n');
    const std::size_t second = body.find('\n', first + 1);
    if (first == std::string::npos || second == std::string::npos) return out;
    out.header = util::json::Tree::parse(body.substr(0, first), nullptr, false);
    out.item = util::json::Tree::parse(body.substr(first + 1, second - first - 1), nullptr, false);
    out.payload_text = body.substr(second + 1);
    if (!out.payload_text.empty() && out.payload_text.back() == '\n') out.payload_text.pop_back();
    out.event = util::json::Tree::parse(out.payload_text, nullptr, false);
    return out;
}

}  // namespace prv::diagnostics::testing
