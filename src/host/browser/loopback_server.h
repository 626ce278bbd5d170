#pragma once
// The browser host's connections: one event loop accepts them, reads each
// request's head under a deadline and lets the gate decide about it, so a
// client without the token never holds more than a socket; the requests the
// gate passes go to a pool of workers that serve them through the HTTP
// library's routes, one request per connection; event streams are written
// by the loop itself and never take a worker.
//
// Limits (Options): the head must arrive whole within `head_deadline`
// (408), within `max_head_bytes` (431); an address may hold at most
// `max_heads_per_address` connections whose head is still arriving (a new
// one closes the oldest of them); the session holds at most `max_streams`
// event streams (a new one ends the oldest); a stream whose client stops
// reading is ended once `max_stream_backlog_bytes` wait to be sent.
// Thread safety: start and stop from one thread; the classifier runs on the
// loop's thread, the routes on the workers'.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <condition_variable>

#include "host/browser/event_stream.h"
#include "host/browser/request_gate.h"
#include "util/result.h"

namespace httplib {
class Server;
}

namespace prv::host {

class LoopbackServer {
public:
    struct Options {
        // Connections the kernel queues before the loop accepts them, so a
        // burst of requests waits instead of being refused.
        int backlog = 4096;
        std::chrono::milliseconds head_deadline{5000};
        std::size_t max_head_bytes = 16 * 1024;
        std::size_t max_heads_per_address = 32;
        std::size_t workers = 16;
        std::size_t max_streams = 4;
        std::size_t max_stream_backlog_bytes = 4u << 20;
        std::chrono::milliseconds keepalive{15000};
        // A worker's wait for each read or write of a request it serves.
        std::chrono::milliseconds io_timeout{30000};
    };

    // The verdict on a complete head: an answer now (status != 0), an event
    // stream, or a worker.
    struct Decision {
        int status = 0;
        bool event_stream = false;
    };
    using Classify = std::function<Decision(const RequestHead&)>;

    LoopbackServer(Options options, Classify classify, std::shared_ptr<EventStream> events);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // The routes the workers serve (install them before start).
    httplib::Server& routes();

    // Binds 127.0.0.1:port (0: a free port); answers the port.
    Result<std::uint16_t> bind(std::uint16_t port);
    // Runs the loop and the workers on threads of their own.
    void start();
    // Asks the loop and the workers to end, from any thread (a worker's
    // too); does not wait.
    void stop_soon();
    // Ends every connection and joins the threads; repeatable. Not from a
    // worker.
    void stop();

    // Open event streams (for tests).
    std::size_t stream_count() const { return m_stream_count; }

private:
    struct Connection;
    class Routes;

    void loop();
    void accept_all();
    void on_readable(Connection& c);
    void on_writable(Connection& c);
    // `end`: where the head ends in the connection's input.
    void on_head(Connection& c, std::size_t end);
    void answer_and_drain(Connection& c, int status);
    void open_stream(Connection& c);
    void feed_streams(bool keepalive);
    // Moves the stream's waiting events (or a keep-alive) to its output.
    void feed(Connection& c, bool keepalive);
    void flush(Connection& c);
    void close(Connection& c);
    void sweep(std::chrono::steady_clock::time_point now);
    void watch(Connection& c, bool want_write);
    void take_handbacks();
    void work();
    void wake();

    Options m_options;
    Classify m_classify;
    std::shared_ptr<EventStream> m_events;
    std::unique_ptr<Routes> m_routes;
    int m_listen = -1;
    int m_epoll = -1;
    int m_wake = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_loop;
    std::vector<std::thread> m_workers;
    std::vector<std::unique_ptr<Connection>> m_connections;  // loop thread only
    std::uint64_t m_serial = 0;                             // loop thread only: orders connections by age
    std::atomic<std::size_t> m_stream_count{0};

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::unique_ptr<Connection>> m_queue;      // guarded by m_mutex: for the workers
    std::deque<std::unique_ptr<Connection>> m_handbacks;  // guarded by m_mutex: served, to drain
};

}  // namespace prv::host
