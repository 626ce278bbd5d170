#pragma once
// Events for the browser host's pages: every event emitted by the core is
// queued, in emission order, for every open event stream (GET /events).
// Thread safety: deliver never blocks on a client; every member may be called
// from any thread. One lock guards all queues, so every stream sees the
// events in the same order.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/events.h"

namespace prv::host {

class EventStream : public app::EventSink {
public:
    struct Subscriber;

    // A new stream that receives every event delivered from now on.
    std::shared_ptr<Subscriber> subscribe();
    void unsubscribe(const std::shared_ptr<Subscriber>& subscriber);

    // Waits up to `wait` for the subscriber's next Server-Sent Events chunk.
    // Answers false when the stream is closed (the host stops, or the client
    // fell too far behind); an empty `chunk` means nothing arrived in time.
    bool next(const std::shared_ptr<Subscriber>& subscriber, std::string& chunk, std::chrono::milliseconds wait);

    // Ends every stream; later subscribers are closed at once.
    void close_all();

    // Called (under the stream's lock, so it must not call back) after every
    // delivery and on close_all, for a writer that waits on something other
    // than next(); an empty function stops the calls.
    void set_on_delivery(std::function<void()> on_delivery);

    void deliver(std::string name, std::string payload_json) override;

    // The Server-Sent Events form of one event.
    static std::string format(const std::string& name, const std::string& payload_json);

    // Events a slow stream may hold before it is dropped.
    static constexpr std::size_t k_max_backlog = 4096;

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<std::shared_ptr<Subscriber>> m_subscribers;  // guarded by m_mutex
    bool m_closed = false;                                   // guarded by m_mutex
    std::function<void()> m_on_delivery;                     // guarded by m_mutex
};

struct EventStream::Subscriber {
    std::deque<std::string> queue;  // guarded by the stream's m_mutex
    bool closed = false;             // guarded by the stream's m_mutex
};

}  // namespace prv::host
