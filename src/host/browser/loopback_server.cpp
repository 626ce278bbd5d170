/*
 * Serves HTTP on the loopback address with one epoll thread and a pool of workers. The loop
 * accepts connections and reads each request head under a size limit and a deadline, then asks
 * m_classify what to do: refuse, open an event stream or pass the request on. Passed requests go
 * through m_queue to a worker, which runs the library's routes and returns the connection through
 * m_handbacks for draining. Events, handbacks and stopping reach the loop through the m_wake
 * eventfd. bind must succeed before start, and stop joins the threads before the descriptors are
 * closed.
 */
#include "host/browser/loopback_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

namespace prv::host {

using Clock = std::chrono::steady_clock;

namespace {

// How long an answered connection may go on sending what we will not read
// (the rest of a refused body) before it is closed.
constexpr auto k_drain_time = std::chrono::seconds(2);
// The loop's longest sleep: deadlines are checked at least this often.
constexpr int k_tick_ms = 200;

const char* reason(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// A complete response with its length; 408, for example, carries the body "408" and Content-Length
// 3.
std::string plain_answer(int status) {
    const std::string body = status == 403 ? "Forbidden" : std::to_string(status);
    return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Frames data as one HTTP chunk, with its size in hex: the 13 bytes of ": connected\n\n" become
// "d\r\n", the data, then "\r\n". Empty data must not be passed for a live stream, because a chunk
// of size 0 ends the body.
std::string chunk(std::string_view data) {
    char size[20];
    int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    std::string out(size, static_cast<std::size_t>(n));
    out.append(data);
    out += "\r\n";
    return out;
}

// The request line and headers of `text` (the head without its blank
// line), or nothing when they are not well formed.
std::optional<RequestHead> parse_head(std::string_view text) {
    RequestHead head;
    bool first = true;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() && !first) break;  // the blank line that ends the head
        if (first) {
            if (line.empty()) continue;  // blank lines before the request line are allowed
            first = false;
            std::size_t a = line.find(' ');
            // For "GET /events HTTP/1.1" the spaces are at a = 3 and b = 11, so the target is the
            // 7 characters from index 4. A missing second space, an empty method or an empty
            // target is refused.
            std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
            if (b == std::string_view::npos || a == 0 || b == a + 1) return std::nullopt;
            std::string_view version = line.substr(b + 1);
            if (!version.starts_with("HTTP/1.")) return std::nullopt;
            head.method = line.substr(0, a);
            head.target = line.substr(a + 1, b - a - 1);
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
        std::string_view name = line.substr(0, colon);
        // A blank before the colon is refused, which also covers a folded continuation line that
        // has its colon after the indent.
        if (name.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        head.headers.emplace_back(name, value);
    }
    // Only blank lines were seen, so there is no request line.
    if (first) return std::nullopt;
    return head;
}

// Where the head ends (just past its blank line), if it is complete.
std::optional<std::size_t> head_end(const std::string& in) {
    // Accepts both "\n\n" and "\n\r\n" as the end. In "a\r\n\r\n" the first newline is at 2 and
    // the result is 5, the index of the first byte after the head.
    for (std::size_t i = in.find('\n'); i != std::string::npos; i = in.find('\n', i + 1)) {
        if (i + 1 < in.size() && in[i + 1] == '\n') return i + 2;
        if (i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n') return i + 3;
    }
    return std::nullopt;
}

// Waits for the socket to become ready, in short steps so a stopping
// server is not held up, until `timeout` passes.
bool wait_ready(int fd, short events, std::chrono::milliseconds timeout, const std::atomic<bool>& stopping) {
    const auto until = Clock::now() + timeout;
    while (!stopping) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, k_tick_ms);
        // An error or hang-up on the socket also counts as ready; the recv or send that follows
        // reports it.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
        // The limit is checked between polls, so a wait may overrun by up to one tick: 500 ms ends
        // after the third 200 ms poll.
        if (Clock::now() >= until) return false;
    }
    return false;
}

}  // namespace

// One client connection. It is owned by one holder at a time: the loop's m_connections, then
// m_queue, a worker and m_handbacks if a route serves it. The fields have no lock of their own and
// rely on this; the queues' mutex passes them between threads. Destroying the object does not
// close fd, so an owner must do that explicitly.
struct LoopbackServer::Connection {
    // A refused request goes head, answering, draining; an event stream goes head, stream; a
    // routed request goes head, worker, draining.
    enum class State { head, answering, draining, stream, worker };

    int fd = -1;
    std::uint32_t address = 0;
    // Rises with each accepted connection, so the lowest serial is the oldest.
    std::uint64_t serial = 0;
    State state = State::head;
    bool gone = false;  // closed, or handed to a worker, during this round
    // Mirrors whether epoll is watching for EPOLLOUT; watch uses it to skip needless system calls.
    bool writing = false;
    // What was read while waiting for the head, possibly with the first bytes of the body behind
    // it.
    std::string in;
    std::string out;
    // How much of out the socket has taken; the bytes from here on are still to be sent.
    std::size_t sent = 0;
    // Limits the head, answering and draining states. sweep ignores it for streams.
    Clock::time_point deadline;
    std::shared_ptr<EventStream::Subscriber> subscriber;
};

// The library's request handling, fed with connections this server
// accepted and whose head it has already read.
class LoopbackServer::Routes : public httplib::Server {
public:
    using httplib::Server::process_request;
};

namespace {

// One connection as the library's request handling sees it: the bytes the
// loop has read first, then the socket, each wait bounded.
class ServedStream : public httplib::Stream {
public:
    ServedStream(int fd, std::string prefix, std::chrono::milliseconds timeout, const std::atomic<bool>& stopping)
        : m_fd(fd), m_prefix(std::move(prefix)), m_timeout(timeout), m_stopping(stopping) {}

    bool is_readable() const override {
        return m_used < m_prefix.size() || wait_ready(m_fd, POLLIN, m_timeout, m_stopping);
    }
    bool is_writable() const override { return wait_ready(m_fd, POLLOUT, m_timeout, m_stopping); }

    // Bytes the loop already read come first, and one call does not mix them with socket data:
    // with 10 left and a size of 64 it returns 10, and the next call goes to recv. A result of 0
    // means the peer finished sending; -1 means an error, a timeout or a stopping server.
    ssize_t read(char* ptr, std::size_t size) override {
        if (m_used < m_prefix.size()) {
            std::size_t n = std::min(size, m_prefix.size() - m_used);
            std::memcpy(ptr, m_prefix.data() + m_used, n);
            m_used += n;
            // The swap releases the buffer's memory, which clear() would keep for the rest of the
            // request.
            if (m_used == m_prefix.size()) std::string().swap(m_prefix), m_used = 0;
            return static_cast<ssize_t>(n);
        }
        while (true) {
            ssize_t n = ::recv(m_fd, ptr, size, MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_ready(m_fd, POLLIN, m_timeout, m_stopping)) return -1;
        }
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        while (true) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE could
            // end the process. Only part of the data may be taken, and the count says how much.
            ssize_t n = ::send(m_fd, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_ready(m_fd, POLLOUT, m_timeout, m_stopping)) return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(false, ip, port); }
    int socket() const override { return m_fd; }

private:
    // If the address cannot be read, the result is an empty string and port 0.
    void address_of(bool peer, std::string& ip, int& port) const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        int r = peer ? ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&a), &len)
                     : ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        char text[INET_ADDRSTRLEN] = "";
        if (r == 0) ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        ip = text;
        port = r == 0 ? ntohs(a.sin_port) : 0;
    }

    int m_fd;
    std::string m_prefix;
    std::size_t m_used = 0;
    std::chrono::milliseconds m_timeout;
    const std::atomic<bool>& m_stopping;
};

}  // namespace

LoopbackServer::LoopbackServer(Options options, Classify classify, std::shared_ptr<EventStream> events)
    : m_options(options),
      m_classify(std::move(classify)),
      m_events(std::move(events)),
      m_routes(std::make_unique<Routes>()) {}

LoopbackServer::~LoopbackServer() {
    stop();
    if (m_listen >= 0) ::close(m_listen);
    if (m_epoll >= 0) ::close(m_epoll);
    if (m_wake >= 0) ::close(m_wake);
}

httplib::Server& LoopbackServer::routes() { return *m_routes; }

// With port 0 the system picks a free port, which getsockname reads back for the return value.
// After a failure the descriptors opened so far stay in the members until the destructor closes
// them.
Result<std::uint16_t> LoopbackServer::bind(std::uint16_t port) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return prv::fail("browser host: cannot create a socket");
    int yes = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, m_options.backlog) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        return prv::fail("browser host: cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epoll < 0 || m_wake < 0) return prv::fail("browser host: cannot create the event loop");
    epoll_event e{};
    e.events = EPOLLIN;
    // The loop tells its events apart by this pointer: null is the listening socket, this is the
    // wake eventfd, and another value is a Connection.
    e.data.ptr = nullptr;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listen, &e);
    e.data.ptr = this;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &e);
    return ntohs(a.sin_port);
}

void LoopbackServer::start() {
    // Runs on the delivering thread under the event stream's lock. wake only writes to the
    // eventfd, so it can neither block nor call back into the stream.
    m_events->set_on_delivery([this] { wake(); });
    for (std::size_t i = 0; i < m_options.workers; ++i) m_workers.emplace_back([this] { work(); });
    m_loop = std::thread([this] { loop(); });
}

void LoopbackServer::stop_soon() {
    {
        // Setting the flag under m_mutex keeps a worker from checking it, finding it false and
        // then sleeping through the notification below.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    if (m_wake >= 0) wake();
    m_ready.notify_all();
}

void LoopbackServer::stop() {
    stop_soon();
    // Returns only once no delivery is inside the callback, so nothing from the event stream calls
    // wake after the destructor closes m_wake.
    m_events->set_on_delivery(nullptr);
    if (m_loop.joinable()) m_loop.join();
    for (auto& w : m_workers) w.join();
    m_workers.clear();
    // With the threads joined, what remains here was waiting for a worker or was handed back too
    // late for the loop. A second call, such as the destructor's, finds nothing left to join or
    // close.
    std::lock_guard lock(m_mutex);
    for (auto& c : m_queue) ::close(c->fd);
    for (auto& c : m_handbacks) ::close(c->fd);
    m_queue.clear();
    m_handbacks.clear();
}

// The eventfd adds up writes until the loop reads it, so several wakes before a round merge into
// one.
void LoopbackServer::wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
}

void LoopbackServer::loop() {
    epoll_event events[64];
    auto next_keepalive = Clock::now() + m_options.keepalive;
    while (!m_stopping) {
        // On an interrupted wait n is -1 and the for loop is skipped; the timed work below still
        // runs.
        int n = ::epoll_wait(m_epoll, events, 64, k_tick_ms);
        bool woken = false;
        for (int i = 0; i < n; ++i) {
            void* tag = events[i].data.ptr;
            if (tag == nullptr) {
                accept_all();
                continue;
            }
            if (tag == this) {
                std::uint64_t count = 0;
                // The counter is cleared before the handbacks and events are collected. Anything
                // added later brings its own wake and is picked up in the next round.
                [[maybe_unused]] ssize_t r = ::read(m_wake, &count, sizeof count);
                woken = true;
                continue;
            }
            auto& c = *static_cast<Connection*>(tag);
            // An earlier event in this batch may have closed this connection. The object is still
            // there because removal waits until the batch is done.
            if (c.gone) continue;
            if (events[i].events & EPOLLOUT) on_writable(c);
            if (!c.gone && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) on_readable(c);
        }
        if (m_stopping) break;
        const auto now = Clock::now();
        const bool keepalive = now >= next_keepalive;
        if (keepalive) next_keepalive = now + m_options.keepalive;
        if (woken) take_handbacks();
        if (woken || keepalive) feed_streams(keepalive);
        sweep(now);

        // Connections handed to the workers leave the loop; closed ones go.
        std::vector<std::unique_ptr<Connection>> to_workers;
        std::size_t streams = 0;
        std::erase_if(m_connections, [&](std::unique_ptr<Connection>& c) {
            // Must come before the gone check: a connection meant for a worker is also marked
            // gone, and would otherwise be destroyed instead of queued. The emptied pointer is
            // then erased.
            if (c->state == Connection::State::worker) {
                to_workers.push_back(std::move(c));
                return true;
            }
            if (c->gone) return true;
            streams += c->state == Connection::State::stream;
            return false;
        });
        m_stream_count = streams;
        if (!to_workers.empty()) {
            std::lock_guard lock(m_mutex);
            for (auto& c : to_workers) m_queue.push_back(std::move(c));
            m_ready.notify_all();
        }
    }
    for (auto& c : m_connections) {
        if (c->subscriber) m_events->unsubscribe(c->subscriber);
        if (!c->gone) ::close(c->fd);
    }
    m_connections.clear();
    m_stream_count = 0;
}

void LoopbackServer::accept_all() {
    // The cap keeps a burst of new connections from holding up the others; epoll reports the
    // listener again while more are waiting.
    for (int k = 0; k < 256; ++k) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        int fd = ::accept4(m_listen, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->address = a.sin_addr.s_addr;
        c->serial = ++m_serial;
        c->deadline = Clock::now() + m_options.head_deadline;

        // An address with too many heads still arriving loses its oldest.
        std::size_t arriving = 0;
        Connection* oldest = nullptr;
        for (auto& other : m_connections) {
            if (other->gone || other->state != Connection::State::head || other->address != c->address) continue;
            ++arriving;
            if (oldest == nullptr || other->serial < oldest->serial) oldest = other.get();
        }
        // The new connection is not counted yet. With a limit of 8 and 8 others arriving, the
        // oldest is closed and the new one becomes the eighth.
        if (oldest != nullptr && arriving >= m_options.max_heads_per_address) close(*oldest);

        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = c.get();
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &e);
        Connection& added = *c;
        // The vector holds pointers, so the Connection keeps its address when the vector grows.
        // Both the epoll tag and `added` depend on that.
        m_connections.push_back(std::move(c));
        // A client normally sends its head with the connection: take it now.
        on_readable(added);
    }
}

void LoopbackServer::watch(Connection& c, bool want_write) {
    if (c.writing == want_write) return;
    c.writing = want_write;
    epoll_event e{};
    e.events = EPOLLIN | (want_write ? EPOLLOUT : 0u);
    e.data.ptr = &c;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &e);
}

// Ends the connection but leaves the object in m_connections, because callers may be iterating
// over that list and the current epoll batch may still point to it. The loop erases it at the end
// of the round; a second call does nothing.
void LoopbackServer::close(Connection& c) {
    if (c.gone) return;
    c.gone = true;
    if (c.subscriber) {
        m_events->unsubscribe(c.subscriber);
        c.subscriber.reset();
    }
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
}

void LoopbackServer::on_readable(Connection& c) {
    char buffer[16384];
    while (!c.gone) {
        ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // Zero means the client has finished sending. That ends a stream or a drain as well as an
        // unfinished head.
        if (n <= 0) {
            close(c);
            return;
        }
        if (c.state != Connection::State::head) continue;  // what we no longer read is let go
        c.in.append(buffer, static_cast<std::size_t>(n));
        // Tested before the size limit, so body bytes that came along do not count: with a limit
        // of 8000, a 7000-byte head followed by 5000 bytes of body is accepted.
        if (const auto end = head_end(c.in)) {
            on_head(c, *end);
            return;
        }
        if (c.in.size() > m_options.max_head_bytes) {
            answer_and_drain(c, 431);
            return;
        }
    }
}

void LoopbackServer::on_head(Connection& c, std::size_t end) {
    if (end > m_options.max_head_bytes) {
        answer_and_drain(c, 431);
        return;
    }
    auto head = parse_head(std::string_view(c.in).substr(0, end));
    if (!head) {
        answer_and_drain(c, 400);
        return;
    }
    // Runs on the loop thread, so time spent in the classifier delays the other connections too.
    Decision decision = m_classify(*head);
    if (decision.status != 0) {
        answer_and_drain(c, decision.status);
    } else if (decision.event_stream) {
        open_stream(c);
    } else {
        // The worker's library reads the head again from the buffer.
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        c.state = Connection::State::worker;
        // Keeps the loop from touching the connection for the rest of this round; with the epoll
        // entry removed, no new events arrive for it either. The worker clears the mark before
        // handing it back.
        c.gone = true;
    }
}

void LoopbackServer::answer_and_drain(Connection& c, int status) {
    // Set before flush, which looks at this state to decide whether to shut down the sending side
    // once the answer is out.
    c.state = Connection::State::answering;
    std::string().swap(c.in);
    c.out = plain_answer(status);
    c.sent = 0;
    c.deadline = Clock::now() + k_drain_time;
    flush(c);
}

void LoopbackServer::open_stream(Connection& c) {
    // The session's oldest stream gives way to the new one.
    std::vector<Connection*> streams;
    for (auto& other : m_connections) {
        if (!other->gone && other->state == Connection::State::stream) streams.push_back(other.get());
    }
    std::sort(streams.begin(), streams.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    // Makes room for one more: with a limit of 3 and 3 open, only index 0 is closed, leaving 2
    // plus the new stream. The new connection is not in the list, as its state is still head.
    for (std::size_t i = 0; i + m_options.max_streams <= streams.size(); ++i) close(*streams[i]);

    c.state = Connection::State::stream;
    std::string().swap(c.in);
    // Events delivered from this point on are queued, even before the client has received the
    // response headers.
    c.subscriber = m_events->subscribe();
    c.out =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
        chunk(": connected\n\n");
    c.sent = 0;
    feed(c, false);
    flush(c);
}

void LoopbackServer::feed_streams(bool keepalive) {
    for (auto& p : m_connections) {
        if (!p->gone && p->state == Connection::State::stream) feed(*p, keepalive);
    }
}

void LoopbackServer::feed(Connection& c, bool keepalive) {
    std::string events;
    // A wait of zero keeps the loop from blocking; it only collects what is already queued.
    if (!m_events->next(c.subscriber, events, std::chrono::milliseconds(0))) {
        // The host stops, or the client fell too far behind.
        c.out += "0\r\n\r\n";
        ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        close(c);
        return;
    }
    // The comment line is sent only when there are no events, which keep the connection busy by
    // themselves.
    if (events.empty() && keepalive) events = ": keep-alive\n\n";
    if (events.empty()) return;
    c.out += chunk(events);
    // Counts what the socket has not yet taken, including the batch just added.
    if (c.out.size() - c.sent > m_options.max_stream_backlog_bytes) {
        // A client that stopped reading is cut off rather than let it hold
        // the event history in memory.
        close(c);
        return;
    }
    flush(c);
}

void LoopbackServer::on_writable(Connection& c) { flush(c); }

void LoopbackServer::flush(Connection& c) {
    while (c.sent < c.out.size()) {
        ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            c.sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Sent bytes are dropped only once they exceed 1 MiB and half the buffer, so the move
            // costs less than what was sent: with 2 of 3 MiB sent, 1 MiB is moved.
            if (c.sent > (1u << 20) && c.sent * 2 > c.out.size()) {
                c.out.erase(0, c.sent);
                c.sent = 0;
            }
            // Sending resumes from on_writable once the socket has room.
            watch(c, true);
            return;
        }
        close(c);
        return;
    }
    c.out.clear();
    c.sent = 0;
    // Writability must be unwatched when nothing is left, or epoll would report the idle socket in
    // every round and the loop would spin.
    watch(c, false);
    if (c.state == Connection::State::answering) {
        // What the client still sends is read and dropped until it closes
        // or the drain time ends, so it receives the answer instead of a
        // reset.
        ::shutdown(c.fd, SHUT_WR);
        c.state = Connection::State::draining;
    }
}

void LoopbackServer::sweep(Clock::time_point now) {
    for (auto& p : m_connections) {
        Connection& c = *p;
        if (c.gone || now < c.deadline) continue;
        // The 408 is a single attempt that does not wait for room in the socket.
        if (c.state == Connection::State::head) {
            // The whole head did not come in time.
            const std::string answer = plain_answer(408);
            ::send(c.fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            close(c);
        } else if (c.state == Connection::State::answering || c.state == Connection::State::draining) {
            close(c);
        }
    }
}

void LoopbackServer::take_handbacks() {
    std::deque<std::unique_ptr<Connection>> back;
    {
        std::lock_guard lock(m_mutex);
        // Swapping the whole queue out keeps the lock short, and epoll is called without it.
        back.swap(m_handbacks);
    }
    for (auto& c : back) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = c.get();
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, c->fd, &e);
        m_connections.push_back(std::move(c));
    }
}

void LoopbackServer::work() {
    while (true) {
        std::unique_ptr<Connection> c;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            // Stopping comes first, so requests still queued are left for stop to close.
            if (m_stopping) return;
            c = std::move(m_queue.front());
            m_queue.pop_front();
        }
        {
            // Takes over the buffered bytes, so the library sees the request from its first byte.
            // The stream does not close fd, which stays with the connection.
            ServedStream stream(c->fd, std::move(c->in), m_options.io_timeout, m_stopping);
            bool closed = false;
            // The true asks the library to end the connection after this answer, so a connection
            // serves one request.
            m_routes->process_request(stream, true, closed, nullptr);
        }
        // The loop drains what the client still sends, as after its own
        // answers.
        ::shutdown(c->fd, SHUT_WR);
        c->in.clear();
        c->out.clear();
        c->sent = 0;
        c->gone = false;
        // Matches the read-only registration that take_handbacks makes.
        c->writing = false;
        c->state = Connection::State::draining;
        c->deadline = Clock::now() + k_drain_time;
        {
            std::lock_guard lock(m_mutex);
            // The connection must be fully reset by now: once the lock is released the loop may
            // use it, and this thread must not touch it again.
            m_handbacks.push_back(std::move(c));
        }
        // Comes after the push, so the loop finds the connection when it wakes.
        wake();
    }
}

}  // namespace prv::host
