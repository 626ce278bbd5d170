// Hostile local clients against the browser host, on loopback with raw
// sockets: slow and idle connections, a crowd of event streams, an event
// client that stops reading, oversized and malformed requests and a burst
// of requests. Throughout, a client with the token keeps being answered
// within a second, and the host's memory stays bounded.

#include "host/browser/browser_host.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/events.h"

namespace prv::host {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// What arrives until the server closes (or `limit` passes); `closed` says
// whether it closed.
std::string read_until_closed(int fd, std::chrono::milliseconds limit, bool* closed = nullptr) {
    std::string out;
    const auto until = Clock::now() + limit;
    char buffer[65536];
    while (Clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    if (closed) *closed = false;
    return out;
}

long long peak_memory_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6));
    }
    return -1;
}

class HostileClients : public ::testing::Test {
protected:
    void SetUp() override {
        LoopbackServer::Options options;
        options.head_deadline = 1000ms;
        options.max_stream_backlog_bytes = 1u << 20;
        m_host.set_server_options(options);
        ASSERT_TRUE(m_host.start_server());
        m_ui = std::thread([this] { m_host.run_ui_loop(); });
        m_port = m_host.port();
    }

    void TearDown() override {
        m_host.request_stop();
        m_ui.join();
        app::set_event_sink(nullptr);
    }

    std::string head(const std::string& method, const std::string& target, const std::string& extra = "") {
        return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
               "\r\nX-Pravolin-Token: " + m_host.token() + "\r\n" + extra + "\r\n";
    }

    // One command from a well-behaved client, answered within a second.
    void expect_served() {
        httplib::Client client("127.0.0.1", m_port);
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(5, 0);
        const auto start = Clock::now();
        auto res = client.Post("/ipc/plugin%3Aapp%7Cversion", {{"X-Pravolin-Token", m_host.token()}}, "{}",
                               "application/json");
        const auto took = Clock::now() - start;
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_LT(took, 1s);
    }

    BrowserHost m_host;
    std::thread m_ui;
    std::uint16_t m_port = 0;
};

// Connections that send nothing, or one header line at a time, wait in the
// loop without a worker; their head's deadline closes them.
TEST_F(HostileClients, SlowAndIdleConnectionsDoNotStallCommands) {
    std::vector<int> idle;
    std::vector<int> slow;
    for (int i = 0; i < 100; ++i) idle.push_back(connect_to(m_port));
    for (int i = 0; i < 200; ++i) {
        slow.push_back(connect_to(m_port));
        send_all(slow.back(), "POST /ipc/get_presets HTTP/1.1\r\n");
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (int round = 0; round < 8 && !done; ++round) {
            for (int fd : slow) send_all(fd, "X-Slow: 1\r\n");
            std::this_thread::sleep_for(250ms);
        }
    });
    for (int i = 0; i < 5; ++i) {
        expect_served();
        std::this_thread::sleep_for(200ms);
    }
    done = true;
    trickle.join();
    // Every one of them is closed by the host once its deadline passed, some
    // with a 408, the older ones earlier to make room for newer ones.
    int answered_408 = 0;
    for (const auto* group : {&idle, &slow}) {
        for (int fd : *group) {
            bool closed = false;
            std::string got = read_until_closed(fd, 5000ms, &closed);
            EXPECT_TRUE(closed);
            answered_408 += got.starts_with("HTTP/1.1 408 ");
            ::close(fd);
        }
    }
    EXPECT_GT(answered_408, 0);
    expect_served();
}

TEST_F(HostileClients, EventStreamsTakeNoWorkerAndAreCapped) {
    std::vector<int> streams;
    for (int i = 0; i < 40; ++i) {
        streams.push_back(connect_to(m_port));
        send_all(streams.back(), head("GET", "/events"));
    }
    for (int i = 0; i < 3; ++i) expect_served();
    // The session keeps its newest streams; the oldest were ended.
    const auto until = Clock::now() + 5s;
    while (m_host.event_stream_count() > LoopbackServer::Options{}.max_streams && Clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_LE(m_host.event_stream_count(), LoopbackServer::Options{}.max_streams);
    bool oldest_closed = false;
    std::string oldest = read_until_closed(streams.front(), 5000ms, &oldest_closed);
    EXPECT_TRUE(oldest_closed);
    EXPECT_TRUE(oldest.starts_with("HTTP/1.1 200 OK\r\n")) << oldest;

    ASSERT_TRUE(app::emit("probe", "1"));
    std::string newest = read_until_closed(streams.back(), 1000ms);
    EXPECT_NE(newest.find("event: probe\ndata: 1\n\n"), std::string::npos) << newest;
    for (int fd : streams) ::close(fd);
}

// A client that stops reading once the kernel's buffers are full is cut off
// when what waits for it passes the cap, and never holds more.
TEST_F(HostileClients, AnEventClientThatStopsReadingIsCutOff) {
    int fd = connect_to(m_port);
    ASSERT_TRUE(send_all(fd, head("GET", "/events")));
    const auto until_open = Clock::now() + 5s;
    while (m_host.event_stream_count() == 0 && Clock::now() < until_open) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(m_host.event_stream_count(), 1u);

    const std::string payload = "\"" + std::string(256 * 1024, 'x') + "\"";
    const int events = 64;  // 16 MiB in all, far beyond the socket buffers and the cap
    for (int i = 0; i < events; ++i) ASSERT_TRUE(app::emit("bulk", payload));
    const auto until_cut = Clock::now() + 10s;
    while (m_host.event_stream_count() != 0 && Clock::now() < until_cut) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(m_host.event_stream_count(), 0u);
    expect_served();

    bool closed = false;
    std::string got = read_until_closed(fd, 10000ms, &closed);
    EXPECT_TRUE(closed) << got.size();
    EXPECT_LT(got.size(), payload.size() * events);
    ::close(fd);
}

// Oversized, malformed and ambiguous requests are answered and closed; an
// oversized body is refused from its head, before it is sent.
TEST_F(HostileClients, RefusedFromTheHead) {
    const std::string token = "X-Pravolin-Token: " + m_host.token() + "\r\n";
    const std::string host = "Host: 127.0.0.1:" + std::to_string(m_port) + "\r\n";
    const struct {
        const char* name;
        std::string request;
        const char* status;
    } cases[] = {
        {"body over a small command's cap", "POST /ipc/load_settings HTTP/1.1\r\n" + host + token +
                                                "Content-Length: 104857600\r\n\r\n[0,0,0,",
         "413"},
        {"body over the photo cap", "POST /ipc/handle_images HTTP/1.1\r\n" + host + token +
                                        "Content-Length: " + std::to_string(BrowserHost::k_max_photo_body_bytes + 1) +
                                        "\r\n\r\n",
         "413"},
        {"not HTTP", "hello\r\n\r\n", "400"},
        {"header without a colon", "GET /index.html HTTP/1.1\r\n" + host + "oops\r\n\r\n", "400"},
        {"head too large", "GET /index.html HTTP/1.1\r\n" + host + "X-Pad: " + std::string(64 * 1024, 'a'), "431"},
        {"two Host headers", "GET /index.html HTTP/1.1\r\n" + host + host + token + "\r\n", "400"},
        {"no token", "POST /ipc/load_settings HTTP/1.1\r\n" + host + "Content-Length: 2\r\n\r\n{}", "403"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = connect_to(m_port);
        ASSERT_GE(fd, 0);
        send_all(fd, c.request);
        ::shutdown(fd, SHUT_WR);
        bool closed = false;
        std::string got = read_until_closed(fd, 5000ms, &closed);
        EXPECT_TRUE(got.starts_with(std::string("HTTP/1.1 ") + c.status + " ")) << got.substr(0, 80);
        EXPECT_TRUE(closed);
        ::close(fd);
    }
    expect_served();
}

// A body within the cap but made of many tiny values is refused after a
// bounded parse; a burst of requests is queued and answered.
TEST_F(HostileClients, ManyValuesAndABurst) {
    std::string zeros = "[0";
    while (zeros.size() < (8u << 20)) zeros += ",0";
    zeros += "]";
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(30, 0);
    auto res = client.Post("/ipc/load_settings", {{"X-Pravolin-Token", m_host.token()}}, zeros, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);

    const std::string request =
        head("POST", "/ipc/plugin%3Aapp%7Cversion", "Content-Length: 2\r\nContent-Type: application/json\r\n") + "{}";
    std::vector<int> burst;
    for (int i = 0; i < 2000; ++i) {
        int fd = connect_to(m_port);
        ASSERT_GE(fd, 0) << i;
        ASSERT_TRUE(send_all(fd, request));
        burst.push_back(fd);
    }
    expect_served();
    int answered = 0;
    for (int fd : burst) {
        std::string got = read_until_closed(fd, 30000ms);
        answered += got.starts_with("HTTP/1.1 200 ") && got.ends_with(R"({"ok":true,"value":"1.0.15"})");
        ::close(fd);
    }
    EXPECT_EQ(answered, 2000);
    // Nothing above made the process hold more than a few hundred megabytes.
    EXPECT_LT(peak_memory_kib(), 512 * 1024);
}

}  // namespace
}  // namespace prv::host
