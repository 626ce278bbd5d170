#pragma once
// A cpp-httplib server (plain, or TLS) on 127.0.0.1 and a free port, serving
// from its own thread for the life of the object. Register handlers on
// server() before start(). Header-only: a test that uses it links
// cpp-httplib itself.
// Thread safety: handlers run on the server's threads.

#include <httplib.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace prv::testing {

template <typename Server = httplib::Server>
class LoopbackServer {
public:
    template <typename... Args>
    explicit LoopbackServer(Args&&... args) : m_server(std::forward<Args>(args)...) {}
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    Server& server() { return m_server; }

    // Listens and serves; answers the port once the server is serving.
    int start() {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0) throw std::runtime_error("cannot bind a loopback port");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() is lost on a server that has not begun to serve.
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return m_port;
    }

    int port() const { return m_port; }

    void stop() {
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace prv::testing
