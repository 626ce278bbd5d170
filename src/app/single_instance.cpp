/*
 * Lets one process per folder act as the running instance and passes later launches to it.
 * claim_single_instance tries a file lock: the holder binds a Unix socket and serves it from a
 * Listener thread, while a process that finds the lock taken sends its working folder and
 * arguments over that socket and waits for an acknowledgement. The lock, not the socket file,
 * decides who is first, so it is held for as long as the listener lives. The launch callback runs
 * on the listener thread. on_second_instance turns a launch into resolved paths, an event and a
 * focused main window.
 */
#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/app_handle.h"
#include "app/detail/command_support.h"
#include "app/events.h"
#include "app/pending_open_paths.h"
#include "util/sys_error.h"

namespace prv::app {

namespace {

// A hand-over carries an argument list; a megabyte is far beyond any command
// line the shell builds and keeps a hostile peer from making us allocate.
constexpr std::uint32_t k_max_message = 1u << 20;
constexpr char k_ack = 'K';
constexpr const char* k_socket_name = "instance.sock";
constexpr const char* k_lock_name = "instance.lock";

std::string errno_text(const char* what, int err) {
    return std::string(what) + ": " + util::system_error_text(err);
}

// Owns one descriptor and closes it on destruction; -1 means none. A move leaves the source at -1,
// so two objects never close the same descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this check a self-move would close the descriptor and leave the object empty.
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

// An existing folder is accepted by mkdir's EEXIST, so the checks after it decide whether the
// folder can be used: a real directory, owned by the effective user, closed to everyone else.
Result<void> ensure_private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(errno_text("cannot create the instance folder", errno));
    }
    struct stat st {};
    // lstat does not follow a link, so a link that points to a folder shows up as a link and is
    // refused below.
    if (::lstat(folder.c_str(), &st) != 0) {
        return fail(errno_text("cannot examine the instance folder", errno));
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        return fail("the instance folder " + folder.string() + " is not a plain folder");
    }
    if (st.st_uid != ::geteuid()) {
        return fail("the instance folder " + folder.string() + " belongs to another user");
    }
    // The mask covers group and others: mode 0755 leaves 055 and is tightened, mode 0700 leaves 0
    // and needs no chmod.
    if ((st.st_mode & 077) != 0) {
        if (::chmod(folder.c_str(), 0700) != 0) {
            return fail(errno_text("cannot make the instance folder private", errno));
        }
    }
    return {};
}

Result<sockaddr_un> socket_address(const std::filesystem::path& folder) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (folder / k_socket_name).string();
    // sun_path holds 108 bytes on Linux and the closing NUL needs one of them, so a path of 107
    // bytes fits and one of 108 is refused.
    if (path.size() >= sizeof(addr.sun_path)) {
        return fail("the instance socket path is too long: " + path);
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

// The kernel supplies these credentials, so the answer does not depend on anything the peer sends.
// A failed query counts as a different user.
bool peer_is_same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) {
        return false;
    }
    return cred.uid == ::geteuid();
}

// Limits how long one send or recv may block. A call that times out returns -1 with EAGAIN, which
// write_all and read_all treat as failure.
void set_timeouts(int fd, int seconds) {
    timeval tv{};
    tv.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
        // process. After a short send the loop continues with the remainder.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Succeeds only once exactly `size` bytes have arrived. recv returns 0 when the peer has closed,
// so a message cut short is a failure.
bool read_all(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The message: a 4-byte little-endian length, then the working folder and
// each argument, every one followed by a NUL (arguments cannot hold one).
std::string encode(const SecondLaunch& launch) {
    // Folder "/a" with arguments "p" and "x" gives 3 + 2 + 2 = 7 bytes, so the header is 07 00 00
    // 00. An empty argument still adds its NUL and survives the trip.
    std::string body = launch.cwd;
    body.push_back('\0');
    for (const auto& arg : launch.args) {
        body += arg;
        body.push_back('\0');
    }
    std::string out(4, '\0');
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + body;
}

std::optional<SecondLaunch> decode(std::string_view body) {
    // The final NUL guarantees that every find below succeeds and that there is at least one part,
    // which makes parts.front() valid.
    if (body.empty() || body.back() != '\0') return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < body.size()) {
        const std::size_t end = body.find('\0', start);
        parts.emplace_back(body.substr(start, end - start));
        start = end + 1;
    }
    SecondLaunch launch;
    launch.cwd = std::move(parts.front());
    launch.args.assign(std::make_move_iterator(parts.begin() + 1), std::make_move_iterator(parts.end()));
    return launch;
}

std::optional<SecondLaunch> receive(int fd) {
    unsigned char header[4];
    if (!read_all(fd, header, sizeof(header))) return std::nullopt;
    const std::uint32_t n = header[0] | (header[1] << 8) | (header[2] << 16) | (std::uint32_t(header[3]) << 24);
    // Checked before the buffer is allocated. Zero is refused because even an empty working folder
    // takes one NUL.
    if (n == 0 || n > k_max_message) return std::nullopt;
    std::string body(n, '\0');
    if (!read_all(fd, body.data(), n)) return std::nullopt;
    return decode(body);
}

class Listener final : public InstanceGuard {
public:
    Listener(std::filesystem::path socket_path, Fd lock, Fd listen_fd, Fd wake_read, Fd wake_write,
             std::function<void(SecondLaunch)> on_launch)
        : m_socket_path(std::move(socket_path)),
          m_lock(std::move(lock)),
          m_listen(std::move(listen_fd)),
          m_wake_read(std::move(wake_read)),
          m_wake_write(std::move(wake_write)),
          m_on_launch(std::move(on_launch)) {
        // Started last, when the other members are ready for loop to use. The thread captures
        // `this`, so the object must stay at one address.
        m_thread = std::thread([this] { loop(); });
    }

    ~Listener() override {
        const char byte = 0;
        // poll waits without a timeout, so this byte is what wakes it. The join then waits for a
        // launch still being served, which means the callback must not destroy this object.
        while (::write(m_wake_write.get(), &byte, 1) < 0 && errno == EINTR) {
        }
        if (m_thread.joinable()) m_thread.join();
        // The socket is ours for as long as we hold the lock: remove it
        // before letting go so the next first instance starts clean.
        ::unlink(m_socket_path.c_str());
    }

private:
    void loop() {
        for (;;) {
            pollfd fds[2] = {{m_listen.get(), POLLIN, 0}, {m_wake_read.get(), POLLIN, 0}};
            const int rc = ::poll(fds, 2, -1);
            if (rc < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Tested before the listening socket, so shutdown wins over a connection that arrives
            // at the same moment.
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & POLLIN) == 0) continue;
            Fd peer(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
            // A failed accept costs this round only; the listener keeps running.
            if (!peer.valid()) continue;
            // Peers are served one at a time on this thread, and later ones wait in the listen
            // backlog meanwhile.
            serve(peer.get());
        }
    }

    void serve(int fd) {
        if (!peer_is_same_user(fd)) return;
        set_timeouts(fd, 2);
        auto launch = receive(fd);
        if (!launch) return;
        try {
            m_on_launch(std::move(*launch));
        } catch (...) {
            // A failing handler must not take the listener down with it.
        }
        // Sent after the callback, even one that threw, so the sender stops retrying. A peer of
        // another user or with a malformed message is dropped without an acknowledgement.
        write_all(fd, &k_ack, 1);
    }

    std::filesystem::path m_socket_path;
    Fd m_lock;
    Fd m_listen;
    Fd m_wake_read;
    Fd m_wake_write;
    std::function<void(SecondLaunch)> m_on_launch;
    std::thread m_thread;
};

// Takes ownership of the lock: on a failed step the Fd closes on return, which releases the lock
// for another process.
Result<std::unique_ptr<InstanceGuard>> become_first(const std::filesystem::path& folder, const sockaddr_un& addr,
                                                     Fd lock, std::function<void(SecondLaunch)> on_launch) {
    // A socket left by an instance that crashed: we hold the lock, so nobody
    // else is listening on it.
    ::unlink(addr.sun_path);
    Fd listen_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listen_fd.valid()) return fail(errno_text("cannot create the instance socket", errno));
    // bind creates the socket file and fails with EADDRINUSE when one already exists, hence the
    // unlink first.
    if (::bind(listen_fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        return fail(errno_text("cannot bind the instance socket", errno));
    }
    ::chmod(addr.sun_path, 0600);
    if (::listen(listen_fd.get(), 16) != 0) return fail(errno_text("cannot listen on the instance socket", errno));
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(errno_text("cannot create a pipe", errno));
    return std::unique_ptr<InstanceGuard>(new Listener(folder / k_socket_name, std::move(lock), std::move(listen_fd),
                                                       Fd(pipe_fds[0]), Fd(pipe_fds[1]), std::move(on_launch)));
}

// Answers true when the running instance took the message.
bool hand_over(const sockaddr_un& addr, const std::string& message) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) return false;
    // The folder is private, but a socket we did not expect must not learn
    // our arguments either.
    if (!peer_is_same_user(fd.get())) return false;
    set_timeouts(fd.get(), 10);
    if (!write_all(fd.get(), message.data(), message.size())) return false;
    char ack = 0;
    // A connection that closes or times out before the acknowledgement counts as not taken, and
    // claim_single_instance tries again.
    return read_all(fd.get(), &ack, 1) && ack == k_ack;
}

}  // namespace

Result<std::filesystem::path> instance_folder(std::string_view identifier) {
    std::filesystem::path base = "/tmp";
    // Used only when it is an absolute path to an existing directory; otherwise /tmp stays. With
    // /run/user/1000, identifier "app" and user 1000 the folder is /run/user/1000/app-1000. The
    // user number keeps users apart under /tmp.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) base = runtime;
    }
    auto folder = base / (std::string(identifier) + "-" + std::to_string(::geteuid()));
    if (auto ok = ensure_private_folder(folder); !ok) return fail(ok.error());
    return folder;
}

Result<ClaimOutcome> claim_single_instance(const std::filesystem::path& folder, const SecondLaunch& self,
                                           std::function<void(SecondLaunch)> on_launch) {
    if (auto ok = ensure_private_folder(folder); !ok) return fail(ok.error());
    auto addr = socket_address(folder);
    if (!addr) return fail(addr.error());
    const std::string message = encode(self);
    // The 4 header bytes do not count, so this is the same limit that receive applies: a body of
    // exactly 1048576 bytes passes. The full size is compared, before anything is sent, since
    // encode narrows it to 32 bits.
    if (message.size() - 4 > k_max_message) return fail("the command line is too long to hand over");

    const auto lock_path = folder / k_lock_name;
    // The running instance may be between taking the lock and listening, or
    // may be ending: retry for a few seconds before giving up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        // O_NOFOLLOW refuses a link in place of the lock file. O_CLOEXEC matters because a flock
        // lasts while any copy of the descriptor is open: a program started from here would
        // otherwise keep the lock after this process ends.
        Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock.valid()) return fail(errno_text("cannot open the instance lock", errno));
        // Does not wait: a lock held elsewhere gives EWOULDBLOCK, and the launch is offered to the
        // holder instead.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            auto guard = become_first(folder, *addr, std::move(lock), std::move(on_launch));
            if (!guard) return fail(guard.error());
            return ClaimOutcome{std::move(*guard)};
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return fail(errno_text("cannot take the instance lock", errno));
        lock.reset();
        // An outcome without a guard tells the caller that the running instance took the launch.
        if (hand_over(*addr, message)) return ClaimOutcome{};
        // Tested after the attempt, so at least one hand-over is tried, and the lock is tried
        // afresh in each round in case its holder has ended.
        if (std::chrono::steady_clock::now() >= deadline) {
            return fail("another instance is running but did not answer");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void emit_file_association_open(const std::vector<std::string>& paths) {
    (void)emit("file-association-open", detail::json_string_array(paths));
}

// Joins by text alone, without looking at the disk. Folder "/home/u" with "./a//b.png" gives
// "/home/u/a/b.png", and "../c" gives "/home/u/../c". An empty or absolute path, or a folder that
// is not absolute, returns the path unchanged.
std::string resolve_launch_path(std::string_view folder, std::string_view path) {
    if (path.empty() || path.front() == '/' || folder.empty() || folder.front() != '/') return std::string(path);
    std::string resolved(folder);
    // "." and empty components add nothing; ".." is kept, since a link in
    // the folder decides where it leads.
    std::size_t start = 0;
    // After the last component start becomes size() + 1, which ends the loop. It equals size()
    // only after a trailing slash, where the component is empty and skipped.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        if (!component.empty() && component != ".") {
            if (resolved.back() != '/') resolved.push_back('/');
            resolved += component;
        }
        start = end + 1;
    }
    // "dir/" names the folder as a whole.
    if (path.back() == '/' && resolved.back() != '/') resolved.push_back('/');
    return resolved;
}

void on_second_instance(AppHandle& handle, const SecondLaunch& launch) {
    try {
        std::vector<std::string> paths;
        // Starts at 1 because the first argument is the program path; an empty list yields no
        // paths.
        for (std::size_t i = 1; i < launch.args.size(); ++i) {
            paths.push_back(resolve_launch_path(launch.cwd, launch.args[i]));
        }
        if (!paths.empty()) {
            emit_file_association_open(paths);
            // Photos opened while the front end is still starting would be
            // lost to an event nobody listens to yet: keep them until the
            // front end has taken the list once.
            (void)store_pending_open_paths_before_first_take(paths);
        }
        const std::string main_label(k_main_window);
        // Reached without paths too, so a plain second launch still brings the main window
        // forward.
        if (handle.has_window(main_label)) {
            (void)handle.unminimize_window(main_label);
            (void)handle.focus_window(main_label);
        }
    } catch (...) {
        // The hand-over always completes; nothing here may reach the loop.
    }
}

}  // namespace prv::app
