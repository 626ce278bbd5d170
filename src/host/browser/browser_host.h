#pragma once
// The application without windows: serves the embedded pages, the command
// dispatcher and the framework services over loopback HTTP, for browser
// tests and for running headless. It acts as the main window for its pages.
//
// Interface:
// - options --port N (0 or absent: a free port), --dialog-answers FILE
//   (scripted dialog answers, see dialog_script.h) and --test-hooks (the
//   routes under /__test/ below);
// - binds 127.0.0.1 only and prints one line to standard output:
//   http://127.0.0.1:<port>/index.html?token=<token> (256 random bits, hex);
// - POST /ipc/<command> with X-Pravolin-Token (or the session cookie set
//   when a page is loaded with ?token=) and the JSON argument object as the
//   body answers 200 with {"ok":true,"value":...} or {"ok":false,"error":...};
// - GET /events: Server-Sent Events, "event: <name>" and "data: <json>";
//   at most a few streams at once (a new one ends the oldest), written by
//   the connection loop, never by a command's worker (loopback_server.h);
// - the checks of request_gate.h come first: a wrong or missing token, a
//   Host other than 127.0.0.1:<port> or localhost:<port>, a foreign Origin
//   or a request a page of another origin started answers 403, two Host
//   headers 400, and a body over the command's cap 413 before it is read;
//   each reaches nothing; no CORS headers are sent;
// - a command's body is parsed once, within k_payload_limits, into the tree
//   the dispatcher reads, so one request holds at most about twice its body
//   plus a fixed amount;
// - the opener checks each address as the window host does but opens
//   nothing, and a restart ends nothing: both are recorded;
// - with --test-hooks, for tests that drive the host from outside (same
//   token rules): POST /__test/close-request raises the main window's close
//   request as its close button would; GET /__test/record answers
//   {"opened": [urls], "restarts": n, "dialogs": [DialogScript::shown()],
//   "mainWindow": "open" | "destroyed"}; POST /__test/dialog-answers with a
//   JSON array replaces the scripted answers;
// - runs until SIGINT or SIGTERM.
//
// Thread safety: the app::Host contract. HTTP requests arrive on the
// server's worker threads; calls are carried to the single UI loop.
// Connections are handled as loopback_server.h describes: a client without
// the token holds no worker, and slow or idle clients wait in the loop.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "advisor/advisor.h"
#include "app/startup.h"
#include "host/browser/dialog_script.h"
#include "host/browser/event_stream.h"
#include "host/browser/loopback_server.h"
#include "host/browser/request_gate.h"
#include "host/common/page_policy.h"
#include "host/common/services.h"
#include "util/json.h"

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace prv::host {

class BrowserHost : public app::Host, public ServiceWindows {
public:
    // The body caps: one photo as a data URL, with room for the command's
    // other arguments, for the commands that take photo data; for the rest,
    // a batch's worth of result records.
    static constexpr std::size_t k_max_photo_body_bytes = advisor::k_max_image_base64_bytes + (1u << 20);
    static constexpr std::size_t k_max_small_body_bytes = 16u << 20;
    // A command's arguments hold a few values, an export's list a record per
    // photo; nothing nests deeply.
    static constexpr util::json::TreeLimits k_payload_limits{32, 1u << 18};
    static constexpr std::string_view k_token_header = "X-Pravolin-Token";

    BrowserHost();
    ~BrowserHost() override;

    // --- app::Host ---
    Result<void> prepare(std::vector<std::string>& args) override;
    bool wants_single_instance() const override { return false; }
    Result<int> run(const app::AppContext& context, std::function<Result<void>()> setup) override;
    void post(std::function<void()> task) override;
    Result<void> add_updater(const app::AppContext& context) override;
    Result<void> add_process_service() override;
    Result<void> add_window_state() override;

    // --- app::AppHandle ---
    std::optional<app::DialogEntry> pick_save_path(const app::SaveRequest& request) override;
    bool show_message(const app::MessageRequest& request) override;
    bool has_window(std::string_view label) override;
    void set_window_icon(std::string_view label) override;
    Result<void> show_window(std::string_view label) override;
    Result<void> focus_window(std::string_view label) override;
    Result<void> unminimize_window(std::string_view label) override;
    Result<void> close_window(std::string_view label) override;
    std::optional<std::vector<app::DialogEntry>> pick_files(const app::OpenFilesRequest& request) override;
    std::optional<app::DialogEntry> pick_folder(const app::FolderRequest& request) override;

    // --- ServiceWindows ---
    Result<void> destroy_window(std::string_view label) override;
    Result<void> open_url(const std::string& url) override;
    Result<void> restart() override;

    // Pieces of run, public for tests that drive the host in-process.
    // Binds and starts serving on a thread of its own; installs the event
    // sink. Errors when the port cannot be bound.
    Result<void> start_server();
    // Runs posted tasks on the calling thread until request_stop.
    void run_ui_loop();
    // Ends the UI loop and the server; safe from any thread and repeatable.
    void request_stop();

    // Lowers both body caps (before start_server), so tests need not send
    // hundreds of megabytes to see them refuse.
    void set_body_limit(std::size_t bytes) { m_body_limit = bytes; }
    // The connection limits (before start_server), for tests that need
    // shorter deadlines.
    void set_server_options(const LoopbackServer::Options& options) { m_server_options = options; }
    // Open event streams.
    std::size_t event_stream_count() const { return m_server ? m_server->stream_count() : 0; }

    std::uint16_t port() const { return m_port; }
    const std::string& token() const { return m_token; }
    // http://127.0.0.1:<port>/index.html?token=<token>
    std::string url() const;
    FrameworkServices& services() { return *m_services; }
    DialogScript& dialogs() { return m_dialogs; }
    // What the page asked of the desktop: the record /__test/record answers.
    nlohmann::json record() const;
    // Serves the /__test/ routes (also when set before start_server).
    void enable_test_hooks() { m_test_hooks = true; }

private:
    void install_routes();
    void install_test_routes();
    // Stops the server and waits for its threads.
    void stop_server_and_join();
    bool post_call(app::Call call, const std::string& own_origin);

    std::uint16_t m_requested_port = 0;
    bool m_test_hooks = false;
    std::size_t m_body_limit = k_max_photo_body_bytes;
    GateConfig m_gate;  // fixed once the port is bound
    std::uint16_t m_port = 0;
    std::string m_token;
    std::string m_version;
    PolicyOrigins m_origins;
    DialogScript m_dialogs;
    std::shared_ptr<EventStream> m_events;
    std::unique_ptr<FrameworkServices> m_services;
    LoopbackServer::Options m_server_options;
    std::unique_ptr<LoopbackServer> m_server;  // set once, under m_mutex

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;  // guarded by m_mutex
    bool m_stopping = false;                    // guarded by m_mutex
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_main_destroyed{false};

    mutable std::mutex m_record_mutex;
    std::vector<std::string> m_opened;  // guarded by m_record_mutex
    int m_restarts = 0;                 // guarded by m_record_mutex
};

// 256 random bits as 64 lower-case hex digits. Aborts when the random source
// fails.
std::string new_launch_token();

}  // namespace prv::host
