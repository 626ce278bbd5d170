#pragma once
// A bare HTTP server on 127.0.0.1 and a free port that answers every request
// with a fixed beginning (a status line, perhaps some headers or a part of
// the body) and then holds the connection open, sending nothing more, until
// it is destroyed: a server that is slow to finish its answer.
// Header-only.
// Thread safety: the server runs on its own thread; the object is used from
// the thread that made it.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace prv::testing {

class HeldAnswerServer {
public:
    explicit HeldAnswerServer(std::string beginning) : m_beginning(std::move(beginning)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::listen(m_listen, 8) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("cannot listen on a loopback port");
        }
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~HeldAnswerServer() {
        m_stop = true;
        m_thread.join();
        for (int fd : m_held) ::close(fd);
        ::close(m_listen);
    }
    HeldAnswerServer(const HeldAnswerServer&) = delete;
    HeldAnswerServer& operator=(const HeldAnswerServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int port() const { return m_port; }

private:
    void serve() {
        while (!m_stop) {
            pollfd ready{m_listen, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            m_held.push_back(fd);
            // The request's head, then the fixed beginning of the answer.
            std::string head;
            char buffer[1024];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
                if (n <= 0) break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            (void)::send(fd, m_beginning.data(), m_beginning.size(), MSG_NOSIGNAL);
        }
    }

    std::string m_beginning;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_held;  // server thread only until it has ended
    std::thread m_thread;
};

}  // namespace prv::testing
