/*
 * Fans each emitted event out to a queue per subscriber. deliver formats an event once and appends
 * the text to the open queues; next waits on m_ready, then empties one queue into a single chunk.
 * A subscriber ends through its closed flag, set by unsubscribe, by close_all or by deliver when
 * its backlog is full. The flags and queues are all touched under m_mutex.
 */
#include "host/browser/event_stream.h"

#include <algorithm>

namespace prv::host {

std::shared_ptr<EventStream::Subscriber> EventStream::subscribe() {
    auto subscriber = std::make_shared<Subscriber>();
    std::lock_guard lock(m_mutex);
    // After close_all the caller still gets a valid object, but one that next reports as ended at
    // once.
    subscriber->closed = m_closed;
    if (!m_closed) {
        m_subscribers.push_back(subscriber);
    }
    return subscriber;
}

void EventStream::unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
    std::lock_guard lock(m_mutex);
    subscriber->closed = true;
    // Erasing finds nothing if deliver or close_all already removed the subscriber, so a repeated
    // call does no harm.
    std::erase(m_subscribers, subscriber);
}

bool EventStream::next(const std::shared_ptr<Subscriber>& subscriber, std::string& chunk,
                       std::chrono::milliseconds wait) {
    chunk.clear();
    std::unique_lock lock(m_mutex);
    m_ready.wait_for(lock, wait, [&] { return subscriber->closed || !subscriber->queue.empty(); });
    // Closing wins over queued events: what was still waiting is not handed out.
    if (subscriber->closed) {
        return false;
    }
    while (!subscriber->queue.empty()) {
        chunk += subscriber->queue.front();
        subscriber->queue.pop_front();
    }
    return true;
}

void EventStream::close_all() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        for (auto& s : m_subscribers) {
            s->closed = true;
        }
        m_subscribers.clear();
        if (m_on_delivery) m_on_delivery();
    }
    m_ready.notify_all();
}

// Because the callback runs under this same lock, the old function is neither running nor called
// again once this returns.
void EventStream::set_on_delivery(std::function<void()> on_delivery) {
    std::lock_guard lock(m_mutex);
    m_on_delivery = std::move(on_delivery);
}

void EventStream::deliver(std::string name, std::string payload_json) {
    const std::string text = format(name, payload_json);
    {
        std::lock_guard lock(m_mutex);
        for (auto& s : m_subscribers) {
            // The queue may hold 4096 events; the next one closes the subscriber instead of being
            // stored.
            if (s->queue.size() >= k_max_backlog) {
                // A client that stopped reading is cut off rather than let it
                // hold the whole event history in memory.
                s->closed = true;
                continue;
            }
            s->queue.push_back(text);
        }
        std::erase_if(m_subscribers, [](const auto& s) { return s->closed; });
        if (m_on_delivery) m_on_delivery();
    }
    m_ready.notify_all();
}

// Each payload line gets its own data field, and the final blank line ends the event: name "n"
// with payload "a\nb" gives "event: n\ndata: a\ndata: b\n\n". An empty payload is sent as null.
std::string EventStream::format(const std::string& name, const std::string& payload_json) {
    std::string out = "event: " + name + "\n";
    const std::string& data = payload_json.empty() ? std::string("null") : payload_json;
    std::size_t start = 0;
    while (true) {
        std::size_t end = data.find('\n', start);
        out += "data: ";
        out.append(data, start, end == std::string::npos ? std::string::npos : end - start);
        out += '\n';
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    out += '\n';
    return out;
}

}  // namespace prv::host
