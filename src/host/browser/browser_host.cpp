/*
 * Runs the application behind a loopback HTTP server, with one task loop in place of a window
 * system. run starts the signal watcher, calls the setup hook, starts the server, prints the
 * address and works through m_tasks until request_stop. Handlers on worker threads turn POST /ipc/
 * requests into calls, queue them and wait for the answer the resolver delivers. m_mutex guards
 * the queue, m_stopping and the creation of m_server, while the atomic m_stopped is what waiting
 * handlers poll. Shutdown is request_stop first, then stop_server_and_join.
 */
#include "host/browser/browser_host.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "host/common/bridge_router.h"
#include "util/json.h"
#include "util/result.h"
#include "util/sha256.h"

namespace prv::host {

namespace {

using nlohmann::json;


// The write end of the pipe the signal handler wakes the host through.
int g_signal_pipe_write = -1;

// A signal handler may not lock a mutex or notify a condition variable, but write is allowed. So
// it sends one byte, and the watcher thread in run does the actual stop. The finish step of run
// also calls it directly to wake that watcher.
extern "C" void on_stop_signal(int) {
    if (g_signal_pipe_write >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(g_signal_pipe_write, &byte, 1);
    }
}

bool parse_port(const std::string& text, std::uint16_t& port) {
    // Digits only and at most five of them, so stoul can neither throw nor accept a sign or a
    // space. "99999" still gets through here and is refused by the range check. On failure port
    // keeps its value.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    unsigned long value = std::stoul(text);
    if (value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

std::string new_launch_token() {
    unsigned char bytes[32];
    // RAND_bytes answers 1 on success; after any other answer the buffer cannot be used as random
    // data, so no token is made from it.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::fputs("browser host: the random source failed\n", stderr);
        std::abort();
    }
    return util::to_hex(bytes);
}

// Members are built in the order of their declaration, so m_version has to stay declared before
// m_services, which reads it. The services receive *this before later members such as m_mutex
// exist, so their constructor must not call back into the host.
BrowserHost::BrowserHost()
    : m_token(new_launch_token()),
      m_version(app::k_version),
      m_origins(build_policy_origins()),
      m_events(std::make_shared<EventStream>()),
      m_services(std::make_unique<FrameworkServices>(ServiceOptions{m_version}, *this, *this)) {}

BrowserHost::~BrowserHost() {
    // Comes before the server's stop: handlers waiting for an answer leave once m_stopped is set,
    // and would otherwise hold up the end of their threads.
    request_stop();
    stop_server_and_join();
}

// The stopped server object is kept in m_server, so a later start_server fails instead of building
// a second server.
void BrowserHost::stop_server_and_join() {
    if (m_server) {
        m_server->stop();
    }
}

// Takes the host's own options out of args and leaves the others in their order. A value can be
// attached, as in "--port=8080", or follow as the next argument. On an error args is unchanged,
// but options read before the faulty one have already taken effect.
Result<void> BrowserHost::prepare(std::vector<std::string>& args) {
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        bool has_value = false;
        std::string option = a;
        if (auto eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            option = a.substr(0, eq);
            value = a.substr(eq + 1);
            has_value = true;
        }
        // Compared with the whole argument, so "--test-hooks=1" is not recognised and stays in
        // args.
        if (a == "--test-hooks") {
            m_test_hooks = true;
            continue;
        }
        if (option != "--port" && option != "--dialog-answers") {
            // The argument is passed on unsplit: "--name=x" stays one string.
            rest.push_back(a);
            continue;
        }
        if (!has_value) {
            if (i + 1 >= args.size()) {
                return prv::fail("browser host: " + option + " needs a value");
            }
            // Moves i past the value, so that it is not read again as an argument of its own.
            value = args[++i];
        }
        if (option == "--port") {
            if (!parse_port(value, m_requested_port)) {
                return prv::fail("browser host: invalid port: " + value);
            }
        } else {
            auto answers = DialogScript::load(value);
            if (!answers) {
                return prv::fail(answers.error().message);
            }
            m_dialogs.set_answers(std::move(*answers));
        }
    }
    args = std::move(rest);
    return {};
}

std::string BrowserHost::url() const {
    // m_port is 0 until start_server has bound a port, so the address is usable only after that.
    return "http://127.0.0.1:" + std::to_string(m_port) + "/index.html?token=" + m_token;
}

Result<void> BrowserHost::start_server() {
    {
        // The check and the creation share one lock with request_stop. Either this sees m_stopping
        // and creates nothing, or request_stop later finds the new server in m_server and stops
        // it.
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_server) {
            return prv::fail("browser host: stopping");
        }
        // The gate decides before any worker is taken; an event stream
        // stays with the loop.
        m_server = std::make_unique<LoopbackServer>(
            m_server_options,
            [this](const RequestHead& head) {
                const GateVerdict verdict = check_request(head, m_gate);
                // Without a "?" find answers npos and the whole target is the path; "/events?x=1"
                // counts as the event stream too.
                const std::string_view path = std::string_view(head.target).substr(0, head.target.find('?'));
                return LoopbackServer::Decision{verdict.status, head.method == "GET" && path == "/events"};
            },
            m_events);
    }
    m_server->routes().set_payload_max_length(m_body_limit);
    install_routes();
    auto port = m_server->bind(m_requested_port);
    if (!port) {
        return tl::unexpected(port.error());
    }
    // With a requested port of 0 the real number is known only after bind. The gate is completed
    // here, before start, because the server's threads read m_gate without a lock.
    m_port = *port;
    m_gate.port = m_port;
    m_gate.token = m_token;
    // A limit of 1000 bytes lowers both caps to 1000; a limit above a cap leaves that cap as it
    // is.
    m_gate.photo_body_limit = std::min(m_body_limit, k_max_photo_body_bytes);
    m_gate.small_body_limit = std::min(m_body_limit, k_max_small_body_bytes);
    // Installed before the server starts, so that events raised by the first call already reach
    // the streams.
    app::set_event_sink(m_events);
    m_server->start();
    return {};
}

void BrowserHost::install_routes() {
    httplib::Server& server = m_server->routes();

    // Every request passes the gate before any route sees it; a refused
    // body is never read (the connection closes instead).
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // The connection loop has already put the head to the gate; this asks again about the
        // request as httplib parsed it, and this verdict gives the status and the cookie.
        RequestHead head{req.method, req.target, {req.headers.begin(), req.headers.end()}};
        const GateVerdict verdict = check_request(head, m_gate);
        if (verdict.status != 0) {
            res.status = verdict.status;
            // On a kept connection the unread body would be taken for the start of the next
            // request.
            res.set_header("Connection", "close");
            res.set_content(verdict.status == 403 ? "Forbidden" : std::to_string(verdict.status),
                            "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (verdict.set_session_cookie) {
            // The page's later requests (scripts, styles, calls, events)
            // carry the session cookie instead of the token in the address.
            res.set_header("Set-Cookie", session_cookie(m_port, m_token));
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // Answers the server makes itself (an unknown method or route) still
    // say what they carry.
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // An error answer that already has a body, such as the gate's "Forbidden", keeps it.
        if (res.body.empty()) {
            res.set_content(std::to_string(res.status), "text/plain; charset=utf-8");
        }
    });

    server.Post(R"(/ipc/(.+))", [this](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& read_content) {
        app::Call call;
        call.name = req.matches[1];
        // The body is read into one buffer of its announced size (the gate
        // has checked it against the command's cap), parsed once into the
        // tree the dispatcher reads, and let go before the call runs.
        const std::size_t limit = body_limit_for(call.name, m_gate);
        std::string body;
        std::size_t announced = 0;
        const std::string length = req.get_header_value("Content-Length");
        // When the header is absent or not a number, announced stays 0 and the buffer grows as
        // data arrives. The cap in the next line keeps an announced size from reserving more than
        // the command may send.
        std::from_chars(length.data(), length.data() + length.size(), announced);
        body.reserve(std::min(announced, limit));
        const bool read = read_content([&](const char* data, std::size_t size) {
            // body.size() stays within limit, so the subtraction cannot wrap, while a sum of the
            // two sizes could. With a limit of 100 and 90 bytes held, a chunk of 10 is taken and
            // one of 11 is refused.
            if (size > limit - body.size()) {
                return false;
            }
            body.append(data, size);
            return true;
        });
        if (!read) {
            res.status = body.size() >= limit ? 413 : 400;
            res.set_header("Connection", "close");
            res.set_content(std::to_string(res.status), "text/plain; charset=utf-8");
            return;
        }
        // The shared parser bounds nesting and the count of values, so a
        // hostile body can neither exhaust the stack of whoever walks the
        // tree later nor make the tree many times its own size.
        auto parsed = body.empty() ? Result<json>(json::object()) : util::json::parse_tree(body, k_payload_limits);
        // clear would usually keep the memory; swapping with an empty string gives it back.
        std::string().swap(body);
        if (!parsed) {
            res.status = 400;
            res.set_content(answer_envelope(false, json("The request body is not valid JSON").dump()),
                            "application/json");
            return;
        }
        call.payload = std::move(*parsed);
        call.window_label = std::string(app::k_main_window);
        const std::string own_origin = "http://" + req.get_header_value("Host");
        call.origin = req.has_header("Origin") ? req.get_header_value("Origin") : own_origin;

        // Shared with the resolver because this handler can give up and return before the call
        // resolves; a late answer then sets a value that nobody reads.
        auto answer = std::make_shared<std::promise<std::string>>();
        std::future<std::string> answered = answer->get_future();
        call.resolver = app::Resolver([answer](bool ok, std::string json_text) {
            answer->set_value(answer_envelope(ok, json_text));
        });
        if (!post_call(std::move(call), own_origin)) {
            res.status = 503;
            res.set_content("Stopping", "text/plain; charset=utf-8");
            return;
        }
        // Waits in steps of 200 ms, so that a stop is noticed even when the call is still running
        // and has sent no answer.
        while (answered.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
            if (m_stopped) {
                res.status = 503;
                res.set_content("Stopping", "text/plain; charset=utf-8");
                return;
            }
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(answered.get(), "application/json");
    });

    // Has to come before the catch-all GET below: httplib takes the first route that matches, and
    // "/__test/record" would otherwise be served as an asset.
    if (m_test_hooks) install_test_routes();

    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        AssetResponse asset = serve_asset(req.path, m_origins);
        if (req.path == "/" || req.path == "/index.html") {
            // A fresh main page: the old page's listeners are gone with it,
            // and the page is the main window again.
            m_services->page_loaded(app::k_main_window);
            m_main_destroyed = false;
        }
        res.status = asset.status;
        res.set_header("Content-Security-Policy", asset.content_security_policy);
        res.set_header("Cache-Control", "no-store");
        res.set_content(std::move(asset.body), asset.content_type.c_str());
    });
}

void BrowserHost::install_test_routes() {
    httplib::Server& server = m_server->routes();
    server.Post("/__test/close-request", [this](const httplib::Request&, httplib::Response& res) {
        auto answer = std::make_shared<std::promise<std::string>>();
        std::future<std::string> answered = answer->get_future();
        // The close runs as a task on the UI loop, as calls from the page do. The promise is
        // shared because the handler may leave after ten seconds while the task is still queued.
        post([this, answer] {
            Result<void> closed = close_window(app::k_main_window);
            answer->set_value(closed ? answer_envelope(true, "null")
                                     : answer_envelope(false, json(closed.error().message).dump()));
        });
        if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            res.status = 503;
            res.set_content("Stopping", "text/plain; charset=utf-8");
            return;
        }
        res.set_content(answered.get(), "application/json");
    });
    server.Get("/__test/record", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(util::json::to_compact(record()), "application/json");
    });
    server.Post("/__test/dialog-answers", [this](const httplib::Request& req, httplib::Response& res) {
        auto answers = DialogScript::parse(req.body);
        // When the body does not parse, the answers set earlier stay in force.
        if (!answers) {
            res.status = 400;
            res.set_content(answer_envelope(false, json(answers.error().message).dump()), "application/json");
            return;
        }
        m_dialogs.set_answers(std::move(*answers));
        res.set_content(answer_envelope(true, "null"), "application/json");
    });
}

bool BrowserHost::post_call(app::Call call, const std::string& own_origin) {
    // std::function needs a copyable target, and the shared pointer gives it one whatever the call
    // holds. It also lets the task move the call out, though its captures are const. Since shared
    // is declared before the lock, a refused call is destroyed after m_mutex is released.
    auto shared = std::make_shared<app::Call>(std::move(call));
    std::lock_guard lock(m_mutex);
    if (m_stopping) {
        return false;
    }
    m_tasks.push_back([this, shared, own_origin] { route_call(std::move(*shared), own_origin, *m_services); });
    m_wake.notify_one();
    return true;
}

// Once a stop has begun the task is dropped and the caller is not told, so code that waits for its
// task needs a time limit or another way out.
void BrowserHost::post(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    if (m_stopping) {
        return;
    }
    m_tasks.push_back(std::move(task));
    m_wake.notify_one();
}

void BrowserHost::run_ui_loop() {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            // m_stopping is looked at before the queue, so a stop leaves queued tasks unrun. The
            // lock ends with this block, which lets the running task post further tasks.
            m_wake.wait(lock, [&] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping) {
                break;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // An exception that left a task would end the loop and with it the host, so it is written
        // out and the next task runs.
        try {
            task();
        } catch (const std::exception& e) {
            std::cerr << "browser host: a task failed: " << e.what() << "\n";
        } catch (...) {
            std::cerr << "browser host: a task failed\n";
        }
    }
    // Tasks never run are dropped; their calls reject through their resolvers.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        // The tasks are moved out under the lock but destroyed after it, so a resolver that
        // rejects its call does not run with m_mutex held. No task can be added later, as both
        // post functions check m_stopping under the same mutex.
        dropped.swap(m_tasks);
    }
}

void BrowserHost::request_stop() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so the UI loop cannot check the flag, miss the notify and then
        // sleep on.
        m_stopping = true;
    }
    m_wake.notify_all();
    // The first caller goes on to close the streams and the server; later callers return here.
    if (m_stopped.exchange(true)) {
        return;
    }
    m_events->close_all();
    LoopbackServer* server = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // The lock covers only the read of the pointer. m_server is set once and kept, so the
        // pointer stays valid, and the server is called without the mutex that handlers need in
        // post_call.
        server = m_server.get();
    }
    if (server != nullptr) {
        server->stop_soon();
    }
}

Result<int> BrowserHost::run(const app::AppContext& context, std::function<Result<void>()> setup) {
    (void)context;
    int fds[2];
    // O_CLOEXEC keeps the pipe out of programs this process starts.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return prv::fail("browser host: cannot create the signal pipe");
    }
    // Set before the handlers are installed, so the first signal already finds the pipe.
    g_signal_pipe_write = fds[1];
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Blocks until a byte arrives and reads again when a signal interrupts it. request_stop runs
    // here on an ordinary thread, where taking locks is allowed.
    std::thread signal_watch([this, read_fd = fds[0]] {
        char byte = 0;
        while (::read(read_fd, &byte, 1) < 0 && errno == EINTR) {
        }
        request_stop();
    });

    // Each return after the watcher has started must go through this, because destroying a
    // std::thread that was not joined ends the process. The byte lets join return, and the
    // descriptor is set to -1 before the pipe is closed, so a later signal finds nothing to write
    // to.
    auto finish = [&](Result<int> result) {
        request_stop();
        on_stop_signal(0);  // releases the watcher when no signal came
        signal_watch.join();
        stop_server_and_join();
        g_signal_pipe_write = -1;
        ::close(fds[0]);
        ::close(fds[1]);
        app::set_event_sink(nullptr);
        return result;
    };

    // The setup hook runs on this (the UI) thread before anything is served.
    if (Result<void> ready = setup(); !ready) {
        return finish(tl::unexpected(ready.error()));
    }
    if (Result<void> started = start_server(); !started) {
        // start_server reports a stop and a real failure alike as an error; m_stopping tells them
        // apart.
        bool stopping = false;
        {
            std::lock_guard lock(m_mutex);
            stopping = m_stopping;
        }
        // Asked to stop while the setup hook ran: a normal end.
        return finish(stopping ? Result<int>(0) : Result<int>(tl::unexpected(started.error())));
    }
    // Printed once the server is serving, so a program that reads the line can connect at once.
    // endl flushes it before the loop blocks, which matters when the output is a pipe.
    std::cout << url() << std::endl;
    run_ui_loop();
    return finish(0);
}

Result<void> BrowserHost::add_updater(const app::AppContext& context) {
    // The check works as in the window host; installing is the desktop
    // application's (no install path here).
    UpdaterConfig config;
    config.endpoint = context.updater_endpoint;
    config.public_key = context.updater_pubkey;
    config.current_version = context.version;
    m_services->set_updater(std::make_shared<Updater>(std::move(config), make_https_transport("Pravolin/" + context.version)));
    return {};
}

Result<void> BrowserHost::add_process_service() {
    return {};
}

Result<void> BrowserHost::add_window_state() {
    return {};
}

bool BrowserHost::has_window(std::string_view label) {
    // The main window is the only one there is. It is missing from destroy_window until a main
    // page is loaded again. Show, focus and unminimize change nothing beyond this check.
    return label == app::k_main_window && !m_main_destroyed;
}

void BrowserHost::set_window_icon(std::string_view) {}

Result<void> BrowserHost::show_window(std::string_view label) {
    if (!has_window(label)) {
        return prv::fail("window not found");
    }
    return {};
}

Result<void> BrowserHost::focus_window(std::string_view label) {
    return show_window(label);
}

Result<void> BrowserHost::unminimize_window(std::string_view label) {
    return show_window(label);
}

Result<void> BrowserHost::close_window(std::string_view label) {
    if (!has_window(label)) {
        return prv::fail("window not found");
    }
    // Asks the services for a close instead of performing it; the window counts as gone only after
    // destroy_window.
    return m_services->request_close(label);
}

Result<void> BrowserHost::destroy_window(std::string_view label) {
    if (!has_window(label)) {
        return prv::fail("window not found");
    }
    // Only marks the window as gone: the loop and the server run on.
    m_main_destroyed = true;
    return {};
}

// The dialog methods from here to show_message take their answers from the script in m_dialogs,
// and no dialog appears.
std::optional<std::vector<app::DialogEntry>> BrowserHost::pick_files(const app::OpenFilesRequest& request) {
    return m_dialogs.next_files(request);
}

std::optional<app::DialogEntry> BrowserHost::pick_folder(const app::FolderRequest& request) {
    return m_dialogs.next_folder(request);
}

std::optional<app::DialogEntry> BrowserHost::pick_save_path(const app::SaveRequest& request) {
    return m_dialogs.next_save(request);
}

bool BrowserHost::show_message(const app::MessageRequest& request) {
    return m_dialogs.next_message(request);
}

Result<void> BrowserHost::open_url(const std::string& url) {
    // Has its own mutex, because record can read the list on a server thread while a call adds to
    // it.
    std::lock_guard lock(m_record_mutex);
    m_opened.push_back(url);
    return {};
}

Result<void> BrowserHost::restart() {
    std::lock_guard lock(m_record_mutex);
    ++m_restarts;
    return {};
}

json BrowserHost::record() const {
    json out = json::object();
    {
        std::lock_guard lock(m_record_mutex);
        out["opened"] = m_opened;
        out["restarts"] = m_restarts;
    }
    // Read after the lock is released, so the parts of one record can stem from slightly different
    // moments.
    out["dialogs"] = m_dialogs.shown();
    out["mainWindow"] = m_main_destroyed ? "destroyed" : "open";
    return out;
}

}  // namespace prv::host
