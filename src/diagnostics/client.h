#pragma once
// The error-reporting client: it completes events in the error-tracking
// service's ingest format, hands each to the before-send hook on the thread
// that raised it, and queues what the hook lets through for one background
// thread that posts it over HTTPS. Sending never blocks the caller: a full
// queue drops the newest event with a line on standard error.
// Thread safety: every member may be called from any thread; the destructor
// must not run on the sending thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "util/app_version.h"
#include "util/json.h"
#include "util/result.h"

namespace prv::diagnostics {

// The application's version, the release every event names.
inline constexpr std::string_view k_release = util::k_app_version;

// Takes an event and answers the event to send, or none to discard it.
using BeforeSend = std::function<std::optional<util::json::Tree>(util::json::Tree)>;

struct ClientOptions {
    // The project's ingest address: "https://<host>[:port][/<prefix>]/<project id>"
    // with a numeric project id.
    std::string endpoint;
    // The project's public key: 32 lower-case hexadecimal digits.
    std::string public_key;
    std::string release = std::string(k_release);
    // Breadcrumbs kept for the next events; the oldest go first.
    std::size_t max_breadcrumbs = 100;
    // Every event passes here before it is queued; unset lets all through.
    // Whatever the hook lets through is sent: there is no sampling.
    BeforeSend before_send;
    // Events waiting for the sending thread.
    std::size_t queue_capacity = 30;
    // One post, from connecting until the answer.
    std::chrono::milliseconds send_timeout{15'000};
    // Tests only: lets the endpoint use plain HTTP (a fake server on
    // loopback). Error reports never leave the machine unencrypted otherwise.
    bool allow_plain_http = false;
};

// Where events go, read from ClientOptions.
struct Endpoint {
    std::string envelope_url;  // "<scheme>://<host>[:port][/<prefix>]/api/<project id>/envelope/"
    std::string public_key;
};

// Checks and splits the endpoint and key. Fails with a text naming what is
// wrong (scheme, host, project id, key).
Result<Endpoint> parse_endpoint(std::string_view endpoint, std::string_view public_key, bool allow_plain_http);

// One entry of the trail of what happened before an event.
struct Breadcrumb {
    std::string category;
    std::string message;
    std::string level = "info";
    // Extra values, an object (may be empty).
    util::json::Tree data = util::json::Tree::object();
};

class ErrorReporter {
public:
    // Parses the endpoint and starts the sending thread; fails with
    // parse_endpoint's text or the system's text for the thread.
    static Result<std::unique_ptr<ErrorReporter>> create(ClientOptions options);

    // Stops the sending thread after its current post; events still queued
    // are dropped.
    ~ErrorReporter();
    ErrorReporter(const ErrorReporter&) = delete;
    ErrorReporter& operator=(const ErrorReporter&) = delete;

    // Adds a breadcrumb with the current time to the trail of later events.
    void add_breadcrumb(Breadcrumb breadcrumb);

    // Completes `event` (id, time, platform, release, breadcrumbs, contexts,
    // client name) where it does not say otherwise, passes it to the
    // before-send hook on this thread, and queues what the hook answers.
    // Answers the event id when queued; none when the hook discarded it or
    // the queue was full. Never blocks on the network.
    std::optional<std::string> capture_event(util::json::Tree event);

    // The same, but posts on this thread and waits at most `timeout`, for a
    // process that is about to end. Answers the event id when the service
    // took it.
    std::optional<std::string> capture_event_now(util::json::Tree event, std::chrono::milliseconds timeout);

    // Waits until every queued event was posted (or failed), at most
    // `timeout`. Answers whether the queue is empty.
    bool flush(std::chrono::milliseconds timeout);

    // True on this reporter's sending thread (faults there are not reported).
    static bool on_sending_thread();

private:
    ErrorReporter(ClientOptions options, Endpoint endpoint);
    std::optional<util::json::Tree> prepare(util::json::Tree event);
    std::string envelope(const util::json::Tree& event) const;
    bool post(const std::string& body, std::chrono::milliseconds timeout) const;
    void send_loop();

    const ClientOptions m_options;
    const Endpoint m_endpoint;
    const util::json::Tree m_contexts;

    std::mutex m_breadcrumb_mutex;
    std::deque<util::json::Tree> m_breadcrumbs;  // guarded by m_breadcrumb_mutex

    std::mutex m_queue_mutex;
    std::condition_variable m_queue_changed;
    std::deque<std::string> m_queue;  // envelopes; guarded by m_queue_mutex
    bool m_sending = false;           // guarded by m_queue_mutex
    bool m_stopping = false;          // guarded by m_queue_mutex
    std::thread m_sender;
};

}  // namespace prv::diagnostics
