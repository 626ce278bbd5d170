#include "host/window/window_host.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include "app/call.h"
#include "app/dispatcher.h"
#include "app/events.h"
#include "app/restart.h"
#include "host/common/bridge_router.h"
#include "host/common/page_policy.h"
#include "host/common/services.h"
#include "util/json.h"
#include "host/window/detail/bridge_script.h"
#include "host/window/detail/icon.h"
#include "host/window/detail/renderer.h"
#include "host/window/detail/window_state.h"
#include "platform/folders.h"

namespace prv::host::window {

namespace {

constexpr const char* k_scheme = "app";
// How long the front end may take to announce itself before the main window
// is shown anyway: a page whose script failed must not leave the user with
// an undecorated, always-on-top splash and no window.
constexpr guint k_watchdog_seconds = 10;
// The main page is loaded again each time its web process ends, but not
// more than this many times within the span.
constexpr std::size_t k_max_reloads = 3;
constexpr std::chrono::minutes k_reload_span{2};

bool is_own_uri(const char* uri) {
    if (uri == nullptr) return false;
    const std::string_view u(uri);
    const std::string prefix = std::string(k_origin) + "/";
    return u.substr(0, prefix.size()) == prefix;
}

// A JSON text made safe to splice into a script: U+2028 and U+2029 end a
// line in older script engines.
std::string script_safe(std::string json_text) {
    static const std::string ls = "\xe2\x80\xa8";
    static const std::string ps = "\xe2\x80\xa9";
    for (const auto* sep : {&ls, &ps}) {
        const char* repl = sep == &ls ? "\\u2028" : "\\u2029";
        for (auto pos = json_text.find(*sep); pos != std::string::npos; pos = json_text.find(*sep, pos + 6)) {
            json_text.replace(pos, sep->size(), repl);
        }
    }
    return json_text;
}

// Case-insensitive glob for one extension: "jpg" -> "*.[jJ][pP][gG]".
std::string extension_pattern(std::string_view ext) {
    std::string out = "*.";
    for (char c : ext) {
        const char lo = static_cast<char>(g_ascii_tolower(c));
        const char up = static_cast<char>(g_ascii_toupper(c));
        if (lo == up) {
            out += c;
        } else {
            out += '[';
            out += lo;
            out += up;
            out += ']';
        }
    }
    return out;
}

// Named filters whose extensions match in any letter case (GTK's globs
// alone are case-sensitive).
void add_filters(GtkFileChooser* chooser, const std::vector<app::DialogFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) {
            gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

std::vector<app::DialogEntry> entries_of(GtkFileChooser* chooser) {
    std::vector<app::DialogEntry> entries;
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* it = files; it != nullptr; it = it->next) {
        GFile* file = G_FILE(it->data);
        if (char* path = g_file_get_path(file)) {
            entries.push_back({app::DialogEntry::Kind::path, path});
            g_free(path);
        } else {
            char* uri = g_file_get_uri(file);
            entries.push_back({app::DialogEntry::Kind::url, uri != nullptr ? uri : ""});
            g_free(uri);
        }
    }
    g_slist_free_full(files, g_object_unref);
    return entries;
}

// The window paints the page's own background colour behind the view, so a
// resize never flashes another colour.
void set_window_background(GtkWidget* window, std::uint32_t rgba) {
    char css[96];
    g_snprintf(css, sizeof(css), "window { background-color: rgba(%u,%u,%u,%.3f); }", (rgba >> 24) & 0xFF,
               (rgba >> 16) & 0xFF, (rgba >> 8) & 0xFF, (rgba & 0xFF) / 255.0);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// The browser host beside this executable, or nothing where it is not (an
// installed copy comes without it).
std::optional<std::string> browser_host_path() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto sibling = self.parent_path() / "pravolin-browser-host";
        if (std::filesystem::exists(sibling, ec)) return sibling.string();
    }
    return std::nullopt;
}

class WindowHost;

// Events reach the pages through the UI thread's queue: deliver never waits.
class WindowEventSink final : public app::EventSink {
public:
    explicit WindowEventSink(std::weak_ptr<WindowHost> host) : m_host(std::move(host)) {}
    void deliver(std::string name, std::string payload_json) override;

private:
    std::weak_ptr<WindowHost> m_host;
};

struct Window {
    std::string label;
    GtkWidget* window = nullptr;
    // While the window is hidden its view lives here, so that the page runs
    // as a visible page would (a hidden view gets no animation frames, and
    // the front end announces itself after painting).
    GtkWidget* offscreen = nullptr;
    WebKitWebView* view = nullptr;
    bool resizable = true;
};

class WindowHost final : public app::Host,
                         public ServiceWindows,
                         public std::enable_shared_from_this<WindowHost> {
public:
    explicit WindowHost(WindowHostOptions options)
        : m_options(std::move(options)), m_services(ServiceOptions{std::string(app::k_version)}, *this, *this) {}

    // --- Host ---------------------------------------------------------
    Result<void> prepare(std::vector<std::string>&) override {
        // Our arguments are photo paths; GTK must not take any of them.
        if (!gtk_init_check(nullptr, nullptr)) {
            std::string why = "no graphical display is available (DISPLAY or WAYLAND_DISPLAY is not set or cannot be "
                              "opened).";
            if (auto browser_host = browser_host_path()) {
                why += " Without a desktop, start " + *browser_host + " and open the address it prints in a browser.";
            }
            return fail(why);
        }
        m_ui_thread = std::this_thread::get_id();
        return {};
    }

    bool wants_single_instance() const override { return true; }

    Result<int> run(const app::AppContext& context, std::function<Result<void>()> setup) override {
        app::set_event_sink(std::make_shared<WindowEventSink>(weak_from_this()));
        register_scheme();
        for (const auto& config : context.windows) create_window(config);

        // The hook runs once the loop runs and before anything is dispatched:
        // the pages only start loading after it.
        std::optional<Error> setup_error;
        post([this, &setup, &setup_error] {
            auto ok = setup();
            if (!ok) {
                setup_error = ok.error();
                destroy_all_windows();
                quit();
                return;
            }
            for (auto& [label, w] : m_windows) load_page(w);
            m_watchdog = g_timeout_add_seconds(k_watchdog_seconds, &WindowHost::on_watchdog, this);
        });

        gtk_main();
        save_placements();

        {
            std::lock_guard lock(m_queue_mutex);
            m_ended = true;
            m_queue.clear();
        }
        m_ended_flag.store(true);
        app::set_event_sink(nullptr);
        if (setup_error) return fail(*setup_error);
        return 0;
    }

    void post(std::function<void()> task) override {
        std::lock_guard lock(m_queue_mutex);
        if (m_ended) return;
        m_queue.push_back(std::move(task));
        if (!m_drain_scheduled) {
            m_drain_scheduled = true;
            g_idle_add_full(G_PRIORITY_DEFAULT, &WindowHost::drain_queue, this, nullptr);
        }
    }

    Result<void> add_updater(const app::AppContext& context) override {
        // Nothing is fetched until the front end asks; an empty endpoint
        // means updates are off.
        UpdaterConfig config;
        config.endpoint = context.updater_endpoint;
        config.public_key = context.updater_pubkey;
        config.current_version = context.version;
        if (auto executable = app::own_executable_path()) config.install_path = *executable;
        m_services.set_updater(
            std::make_shared<Updater>(std::move(config), make_https_transport("Pravolin/" + context.version)));
        return {};
    }
    Result<void> add_process_service() override { return {}; }
    Result<void> add_window_state() override {
        auto folder = platform::application_data_folder();
        if (!folder) return fail(folder.error());
        m_state_path = *folder / std::string(detail::k_window_state_file);
        std::ifstream in(m_state_path, std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            m_placements = detail::parse_placements(text.str());
        }
        for (auto& [label, w] : m_windows) {
            auto it = m_placements.find(label);
            if (it != m_placements.end()) restore_placement(w, it->second);
            g_signal_connect(w.window, "configure-event", G_CALLBACK(&WindowHost::on_configure), this);
            g_signal_connect(w.window, "window-state-event", G_CALLBACK(&WindowHost::on_window_state), this);
        }
        return {};
    }

    // --- AppHandle (UI thread) -----------------------------------------
    bool has_window(std::string_view label) override { return find(label) != nullptr; }

    void set_window_icon(std::string_view label) override {
        Window* w = find(label);
        if (w == nullptr) return;
        GList* icons = detail::app_icon_list();
        if (icons != nullptr) gtk_window_set_icon_list(GTK_WINDOW(w->window), icons);
    }

    Result<void> show_window(std::string_view label) override {
        Window* w = find(label);
        if (w == nullptr) return fail(missing(label));
        adopt_view(*w);
        gtk_widget_show_all(w->window);
        if (label == app::k_main_window) m_main_shown = true;
        return {};
    }

    Result<void> focus_window(std::string_view label) override {
        Window* w = find(label);
        if (w == nullptr) return fail(missing(label));
        // Focusing never shows a window that is still hidden (the main window
        // waits for the front end).
        if (gtk_widget_get_visible(w->window)) gtk_window_present(GTK_WINDOW(w->window));
        return {};
    }

    Result<void> unminimize_window(std::string_view label) override {
        Window* w = find(label);
        if (w == nullptr) return fail(missing(label));
        gtk_window_deiconify(GTK_WINDOW(w->window));
        return {};
    }

    Result<void> close_window(std::string_view label) override {
        Window* w = find(label);
        if (w == nullptr) return fail(missing(label));
        gtk_window_close(GTK_WINDOW(w->window));
        return {};
    }

    // --- Pickers (worker threads) --------------------------------------
    std::optional<std::vector<app::DialogEntry>> pick_files(const app::OpenFilesRequest& request) override {
        return run_dialog<std::optional<std::vector<app::DialogEntry>>>(
            [this, request](std::function<void(std::optional<std::vector<app::DialogEntry>>)> done) {
                GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
                    request.title.c_str(), dialog_parent(), GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
                gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), request.multiple);
                add_filters(GTK_FILE_CHOOSER(dialog), request.filters);
                show_dialog(dialog, [done](GtkFileChooser* chooser, bool accepted) {
                    if (!accepted) {
                        done(std::nullopt);
                    } else {
                        done(entries_of(chooser));
                    }
                });
            });
    }

    std::optional<app::DialogEntry> pick_folder(const app::FolderRequest& request) override {
        return run_dialog<std::optional<app::DialogEntry>>(
            [this, request](std::function<void(std::optional<app::DialogEntry>)> done) {
                GtkFileChooserNative* dialog =
                    gtk_file_chooser_native_new(request.title.c_str(), dialog_parent(),
                                                GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
                // Left to itself the chooser may open on its recent files,
                // where "Select" stays disabled.
                if (!request.start_folder.empty()) {
                    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), request.start_folder.c_str());
                }
                show_dialog(dialog, [done](GtkFileChooser* chooser, bool accepted) {
                    if (!accepted) {
                        done(std::nullopt);
                        return;
                    }
                    auto entries = entries_of(chooser);
                    if (entries.empty()) {
                        done(std::nullopt);
                    } else {
                        done(std::move(entries.front()));
                    }
                });
            });
    }

    std::optional<app::DialogEntry> pick_save_path(const app::SaveRequest& request) override {
        return run_dialog<std::optional<app::DialogEntry>>(
            [this, request](std::function<void(std::optional<app::DialogEntry>)> done) {
                GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
                    request.title.c_str(), dialog_parent(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
                add_filters(GTK_FILE_CHOOSER(dialog), request.filters);
                // The folder of the proposed path opens, its name is proposed.
                const std::filesystem::path proposed(request.default_path);
                if (proposed.has_parent_path() && proposed.is_absolute()) {
                    std::error_code ec;
                    if (std::filesystem::is_directory(proposed.parent_path(), ec)) {
                        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog),
                                                            proposed.parent_path().c_str());
                    }
                }
                if (proposed.has_filename()) {
                    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), proposed.filename().c_str());
                }
                show_dialog(dialog, [done](GtkFileChooser* chooser, bool accepted) {
                    auto entries = accepted ? entries_of(chooser) : std::vector<app::DialogEntry>{};
                    if (entries.empty()) {
                        done(std::nullopt);
                    } else {
                        done(std::move(entries.front()));
                    }
                });
            });
    }

    bool show_message(const app::MessageRequest& request) override {
        return run_dialog<bool>([this, request](std::function<void(bool)> done) {
            (void)open_message_dialog(request, {}, std::move(done));
        });
    }

    // --- ServiceWindows -------------------------------------------------
    Result<void> destroy_window(std::string_view label) override {
        Window* w = find(label);
        if (w == nullptr) return fail(missing(label));
        gtk_widget_destroy(w->window);
        return {};
    }

    Result<void> open_url(const std::string& url) override {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            std::string text = "Could not open " + url;
            if (error != nullptr) {
                text += ": ";
                text += error->message;
                g_error_free(error);
            }
            return fail(text);
        }
        return {};
    }

    Result<void> restart() override {
        auto executable = app::own_executable_path();
        if (!executable) return fail(executable.error());
        if (::access(executable->c_str(), X_OK) != 0) {
            return fail("cannot restart: " + executable->string() + " is not executable");
        }
        app::request_restart();
        // After the call's answer has been handed back: the windows close
        // and start-up starts the program again once the loop has ended.
        post([this] {
            destroy_all_windows();
            quit();
        });
        return {};
    }

    // A message dialog modal to the main window (centred on the screen while
    // that is hidden), with `detail` as its second paragraph when given;
    // `done` learns whether its OK button was chosen. UI thread.
    GtkWidget* open_message_dialog(const app::MessageRequest& request, std::string_view detail,
                                   std::function<void(bool)> done) {
        GtkMessageType type = GTK_MESSAGE_INFO;
        if (request.kind == app::MessageKind::warning) type = GTK_MESSAGE_WARNING;
        if (request.kind == app::MessageKind::error) type = GTK_MESSAGE_ERROR;
        if (request.cancel_label) type = request.kind == app::MessageKind::info ? GTK_MESSAGE_QUESTION : type;
        GtkWindow* parent = dialog_parent();
        GtkWidget* dialog = gtk_message_dialog_new(
            parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, GTK_BUTTONS_NONE, "%s",
            request.message.c_str());
        if (!detail.empty()) {
            gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", std::string(detail).c_str());
        }
        gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
        if (parent == nullptr) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
        if (request.cancel_label) {
            gtk_dialog_add_button(GTK_DIALOG(dialog), request.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
        }
        gtk_dialog_add_button(GTK_DIALOG(dialog), request.ok_label.c_str(), GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        auto* holder = new std::function<void(bool)>(std::move(done));
        g_signal_connect_data(
            dialog, "response",
            G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                // Only the OK button says yes; closing the dialog says no.
                (*static_cast<std::function<void(bool)>*>(data))(response == GTK_RESPONSE_OK);
                gtk_widget_destroy(GTK_WIDGET(d));
            }),
            holder, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
            GConnectFlags(0));
        gtk_widget_show_all(dialog);
        return dialog;
    }

    // --- events ---------------------------------------------------------
    void deliver_event(const std::string& name, const std::string& payload_json) {
        const std::string script = "window.__prvEvent && window.__prvEvent(" + nlohmann::json(name).dump() + "," +
                                   script_safe(payload_json) + ");";
        for (auto& [label, w] : m_windows) {
            webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
        }
    }

private:
    static std::string missing(std::string_view label) { return "window not found: " + std::string(label); }

    Window* find(std::string_view label) {
        auto it = m_windows.find(std::string(label));
        return it == m_windows.end() ? nullptr : &it->second;
    }

    void destroy_all_windows() {
        // Destroying one window may take another with it (the splash goes
        // with the main window), so the list is copied first.
        std::vector<std::string> labels;
        for (const auto& [label, w] : m_windows) labels.push_back(label);
        for (const auto& label : labels) {
            if (Window* w = find(label)) gtk_widget_destroy(w->window);
        }
    }

    void quit() {
        if (gtk_main_level() > 0) gtk_main_quit();
    }

    static gboolean drain_queue(gpointer self_ptr) {
        auto* self = static_cast<WindowHost*>(self_ptr);
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(self->m_queue_mutex);
            tasks.swap(self->m_queue);
            self->m_drain_scheduled = false;
        }
        for (auto& task : tasks) {
            try {
                task();
            } catch (const std::exception& e) {
                g_printerr("[pravolin] UI task failed: %s\n", e.what());
            } catch (...) {
                g_printerr("[pravolin] UI task failed\n");
            }
        }
        return G_SOURCE_REMOVE;
    }

    // --- the asset scheme -------------------------------------------------
    // The web views keep their storage under our own data folder instead of
    // one named after the executable.
    void create_web_context() {
        WebKitWebsiteDataManager* data = nullptr;
        if (auto folder = platform::application_data_folder()) {
            const std::string base = (*folder / "webview").string();
            const std::string cache = std::string(g_get_user_cache_dir()) + "/" + std::string(app::k_identifier);
            data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                            base.c_str(), "base-cache-directory", cache.c_str(),
                                                            nullptr));
        } else {
            data = webkit_website_data_manager_new_ephemeral();
        }
        m_web_context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
    }

    void register_scheme() {
        // Asked before the engine sets up any graphics of its own.
        m_software_rendering = detail::renders_in_software();
        create_web_context();
        WebKitWebContext* context = m_web_context;
        webkit_web_context_register_uri_scheme(context, k_scheme, &WindowHost::on_scheme_request, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, k_scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_scheme);
        m_policy_origins = build_policy_origins();
    }

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
        auto* self = static_cast<WindowHost*>(self_ptr);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        AssetResponse answer;
        if (!is_own_uri(uri)) {
            answer = serve_asset("/\x01unknown", self->m_policy_origins);  // our 404, with the policy
        } else {
            const char* path = webkit_uri_scheme_request_get_path(request);
            answer = serve_asset(path != nullptr ? path : "/", self->m_policy_origins);
        }
        GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                              answer.status == 200 ? "OK" : "Not Found");
        webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
        soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // --- windows ----------------------------------------------------------
    void create_window(const app::WindowConfig& config) {
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        if (config.label == app::k_main_window) {
            // Only the main window's own content manager carries the bridge:
            // the splash page cannot reach the core at all. The handler lives
            // in a script world of its own, which no frame's page code can
            // reach, and only the top frame gets the bridge to it: a
            // sub-frame's calls are answered with a refusal in its own frame
            // and never posted.
            webkit_user_content_manager_register_script_message_handler_with_reply(
                content, detail::k_bridge_handler, detail::k_bridge_world);
            const std::string signal =
                std::string("script-message-with-reply-received::") + detail::k_bridge_handler;
            g_signal_connect(content, signal.c_str(), G_CALLBACK(&WindowHost::on_bridge_message), this);
            add_bridge_script(content, detail::bridge_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
            add_bridge_script(content, detail::sub_frame_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
            add_page_script(content, m_options.probe_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
            add_page_script(content, m_options.probe_start_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
        }
        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                  m_web_context, "user-content-manager", content,
                                                  nullptr));
        g_object_unref(content);

        WebKitSettings* settings = webkit_web_view_get_settings(view);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
        webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
        // The standard user agent names neither the engine nor its version;
        // the page's support report names both ("WebKitGTK/2.48.3" is added).
        const std::string engine_version = std::to_string(webkit_get_major_version()) + "." +
                                           std::to_string(webkit_get_minor_version()) + "." +
                                           std::to_string(webkit_get_micro_version());
        webkit_settings_set_user_agent_with_application_details(settings, "WebKitGTK", engine_version.c_str());
        if (m_software_rendering) {
            // The engine's GPU painting on a software rasteriser crashes its
            // web process now and then (in the painting worker, inside the
            // driver); drawn by the engine's own CPU painter, without
            // compositing, the pages look the same.
            webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
            webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
        }

        GdkRGBA background{((config.background_rgba >> 24) & 0xFF) / 255.0,
                           ((config.background_rgba >> 16) & 0xFF) / 255.0,
                           ((config.background_rgba >> 8) & 0xFF) / 255.0, (config.background_rgba & 0xFF) / 255.0};
        webkit_web_view_set_background_color(view, &background);

        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
        if (config.min_width > 0 || config.min_height > 0) {
            GdkGeometry geometry{};
            geometry.min_width = config.min_width;
            geometry.min_height = config.min_height;
            gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
        }
        if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
        gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
        gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
        gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.skip_taskbar);
        gtk_window_set_skip_pager_hint(GTK_WINDOW(window), config.skip_taskbar);
        gtk_window_set_focus_on_map(GTK_WINDOW(window), config.focus);
        gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
        set_window_background(window, config.background_rgba);
        GtkWidget* offscreen = gtk_offscreen_window_new();
        gtk_window_set_default_size(GTK_WINDOW(offscreen), config.width, config.height);
        gtk_widget_set_size_request(GTK_WIDGET(view), config.width, config.height);
        gtk_container_add(GTK_CONTAINER(offscreen), GTK_WIDGET(view));
        // Drops reach the page through the web view's own drag-and-drop; the
        // window adds no native file drop target of its own.

        g_object_set_data_full(G_OBJECT(window), "prv-label", g_strdup(config.label.c_str()), g_free);
        g_object_set_data_full(G_OBJECT(view), "prv-label", g_strdup(config.label.c_str()), g_free);
        g_signal_connect(window, "delete-event", G_CALLBACK(&WindowHost::on_delete), this);
        g_signal_connect(window, "destroy", G_CALLBACK(&WindowHost::on_destroy), this);
        g_signal_connect(view, "decide-policy", G_CALLBACK(&WindowHost::on_decide_policy), this);
        g_signal_connect(view, "create", G_CALLBACK(&WindowHost::on_create), this);
        g_signal_connect(view, "load-changed", G_CALLBACK(&WindowHost::on_load_changed), this);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(&WindowHost::on_web_process_terminated), this);
        if (config.zoom_hotkeys_enabled) {
            g_signal_connect(window, "key-press-event", G_CALLBACK(&WindowHost::on_zoom_key), view);
            gtk_widget_add_events(GTK_WIDGET(view), GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
            g_signal_connect(view, "scroll-event", G_CALLBACK(&WindowHost::on_zoom_scroll), nullptr);
        }
        gtk_widget_show_all(offscreen);  // the window itself stays hidden

        m_windows[config.label] = Window{config.label, window, offscreen, view, config.resizable};
        m_urls[config.label] = std::string(k_origin) + "/" + config.url;
    }

    static void add_bridge_script(WebKitUserContentManager* content, const std::string& source,
                                  WebKitUserContentInjectedFrames frames) {
        // At document start: the bridge is there before any page script runs.
        WebKitUserScript* script =
            webkit_user_script_new_for_world(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                             detail::k_bridge_world, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    // A script in the page's own world (the smoke test's probes); an empty
    // one adds nothing.
    static void add_page_script(WebKitUserContentManager* content, const std::string& source,
                                WebKitUserContentInjectedFrames frames, WebKitUserScriptInjectionTime when) {
        if (source.empty()) return;
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), frames, when, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    // Moves the view from its off-screen holder into the real window.
    void adopt_view(Window& w) {
        if (w.offscreen == nullptr) return;
        GtkWidget* view = GTK_WIDGET(w.view);
        g_object_ref(view);
        gtk_container_remove(GTK_CONTAINER(w.offscreen), view);
        // A resizable window may shrink to its minimum; one that cannot be
        // resized keeps its content's size.
        if (w.resizable) gtk_widget_set_size_request(view, -1, -1);
        gtk_container_add(GTK_CONTAINER(w.window), view);
        g_object_unref(view);
        gtk_widget_destroy(w.offscreen);
        w.offscreen = nullptr;
    }

    // Size, position and state as they were; a window never comes back
    // shown by this (each window shows on its own trigger), and the
    // decorations stay those of the context.
    void restore_placement(Window& w, const detail::WindowPlacement& p) {
        GtkWindow* window = GTK_WINDOW(w.window);
        if (w.resizable) gtk_window_resize(window, p.width, p.height);
        GdkDisplay* display = gdk_display_get_default();
        if (display != nullptr) {
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                GdkRectangle area{};
                gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
                if (p.x >= area.x && p.y >= area.y && p.x < area.x + area.width && p.y < area.y + area.height) {
                    // Only a position still on a screen is taken back.
                    gtk_window_set_position(window, GTK_WIN_POS_NONE);
                    gtk_window_move(window, p.x, p.y);
                    break;
                }
            }
        }
        if (p.maximized) gtk_window_maximize(window);
        if (p.fullscreen) gtk_window_fullscreen(window);
    }

    void save_placements() {
        if (m_state_path.empty() || !m_placements_changed) return;
        const std::string text = detail::write_placements(m_placements);
        const auto temp = m_state_path.string() + ".tmp";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            if (!out) return;
            out << text;
            if (!out.flush()) return;
        }
        std::error_code ec;
        std::filesystem::rename(temp, m_state_path, ec);
        if (ec) {
            std::filesystem::remove(temp, ec);
            return;
        }
        // Each window's destruction and the loop's end all save; only a
        // change since the last save is written again.
        m_placements_changed = false;
    }

    static gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer self_ptr) {
        auto* self = static_cast<WindowHost*>(self_ptr);
        if (!gtk_widget_get_visible(widget)) return FALSE;
        auto& p = self->m_placements[label_of(widget)];
        p.visible = true;
        p.decorated = gtk_window_get_decorated(GTK_WINDOW(widget));
        // The restored size is the normal one, not that of a maximised window.
        if (!p.maximized && !p.fullscreen) {
            gtk_window_get_position(GTK_WINDOW(widget), &p.x, &p.y);
            gtk_window_get_size(GTK_WINDOW(widget), &p.width, &p.height);
        }
        self->m_placements_changed = true;
        return FALSE;
    }

    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self_ptr) {
        auto* self = static_cast<WindowHost*>(self_ptr);
        if (!gtk_widget_get_visible(widget)) return FALSE;
        auto& p = self->m_placements[label_of(widget)];
        p.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        p.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        self->m_placements_changed = true;
        return FALSE;
    }

    void load_page(Window& w) { webkit_web_view_load_uri(w.view, m_urls[w.label].c_str()); }

    GtkWindow* dialog_parent() {
        Window* main = find(app::k_main_window);
        if (main != nullptr && gtk_widget_get_visible(main->window)) return GTK_WINDOW(main->window);
        return nullptr;
    }

    static std::string label_of(gpointer object) {
        const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(object), "prv-label"));
        return label != nullptr ? label : "";
    }

    static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self_ptr) {
        auto* self = static_cast<WindowHost*>(self_ptr);
        const std::string label = label_of(widget);
        Window* w = self->find(label);
        // A page that cannot answer (its web process hangs) must not keep
        // the window open: it then closes natively.
        const bool responsive = w != nullptr && webkit_web_view_get_is_web_process_responsive(w->view);
        if (responsive && self->m_services.has_listener(label, k_close_requested_event)) {
            // The page decides: it destroys the window unless it prevents it.
            (void)self->m_services.request_close(label);
            return TRUE;
        }
        return FALSE;
    }

    static void on_destroy(GtkWidget* widget, gpointer self_ptr) {
        auto* self = static_cast<WindowHost*>(self_ptr);
        const std::string label = label_of(widget);
        self->save_placements();
        self->m_services.page_loaded(label);
        if (Window* w = self->find(label); w != nullptr && w->offscreen != nullptr) {
            gtk_widget_destroy(w->offscreen);
        }
        self->m_windows.erase(label);
        if (label == app::k_main_window) {
            // The user's window is gone: the splash must not outlive it.
            if (Window* splash = self->find(app::k_splash_window)) gtk_widget_destroy(splash->window);
        }
        if (self->m_windows.empty()) {
            if (self->m_watchdog != 0) {
                g_source_remove(self->m_watchdog);
                self->m_watchdog = 0;
            }
            self->quit();
        }
    }

    static gboolean on_watchdog(gpointer self_ptr) {
        auto* self = static_cast<WindowHost*>(self_ptr);
        self->m_watchdog = 0;
        if (!self->m_main_shown && self->has_window(app::k_main_window)) {
            (void)self->show_window(app::k_main_window);
            (void)self->focus_window(app::k_main_window);
        }
        if (Window* splash = self->find(app::k_splash_window)) gtk_widget_destroy(splash->window);
        return G_SOURCE_REMOVE;
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
        switch (type) {
            case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
                WebKitNavigationAction* action =
                    webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                WebKitURIRequest* request = webkit_navigation_action_get_request(action);
                const char* uri = webkit_uri_request_get_uri(request);
                if (is_own_uri(uri)) {
                    webkit_policy_decision_use(decision);
                } else {
                    webkit_policy_decision_ignore(decision);
                }
                return TRUE;
            }
            case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
                webkit_policy_decision_ignore(decision);
                return TRUE;
            default:
                return FALSE;
        }
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
        return nullptr;  // no page opens a window of its own
    }

    // A page whose web process ended answers nothing any more: its
    // listeners go, so the window's close no longer waits for it, and the
    // page is loaded again in a new process. The core is untouched: what it
    // has saved stays saved, and the new page starts empty, so nothing is
    // saved a second time. The seller is told once the window has shown.
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer self_ptr) {
        auto* self = static_cast<WindowHost*>(self_ptr);
        const std::string label = label_of(view);
        self->m_services.page_loaded(label);
        Window* w = self->find(label);
        // Ended by our own request: this program makes none.
        if (w == nullptr || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
        const bool memory = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
        g_printerr("[pravolin] the web process of window \"%s\" ended (%s)\n", label.c_str(),
                   memory ? "it exceeded its memory limit" : "it crashed");
        // A page that ends again and again would reload for ever.
        const auto now = std::chrono::steady_clock::now();
        auto& ends = self->m_page_ends[label];
        std::erase_if(ends, [now](auto at) { return now - at > k_reload_span; });
        ends.push_back(now);
        const bool again = ends.size() > k_max_reloads;
        if (label == app::k_main_window && self->m_main_shown) self->show_page_ended_notice(memory, again);
        // Loaded from the loop, once the view has finished with its ended
        // process.
        if (!again) {
            self->post([self, label] {
                if (Window* window = self->find(label)) self->load_page(*window);
            });
        }
    }

    void show_page_ended_notice(bool memory, bool again) {
        app::MessageRequest request;
        request.title = "Pravolin";
        request.kind = again ? app::MessageKind::error : app::MessageKind::warning;
        request.ok_label = "OK";
        std::string detail;
        if (again) {
            request.message = "Pravolin's window keeps stopping";
            detail = "It stopped several times in a short while, so it was not reloaded again. Close Pravolin and "
                     "open it again. Photos you already saved are kept in their folders.";
        } else {
            request.message = "Pravolin's window stopped and was reloaded";
            detail = memory ? "The part of Pravolin that draws the window ran out of memory. "
                            : "The part of Pravolin that draws the window stopped unexpectedly. ";
            detail += "Photos you already saved are kept in their folders and will not be saved again. Add the "
                      "photos you had not saved yet to compress them again.";
        }
        // One notice at a time: a newer one replaces it.
        if (m_notice != nullptr) gtk_widget_destroy(m_notice);
        m_notice = open_message_dialog(request, detail, [](bool) {});
        g_object_add_weak_pointer(G_OBJECT(m_notice), reinterpret_cast<gpointer*>(&m_notice));
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
        auto* self = static_cast<WindowHost*>(self_ptr);
        const std::string label = label_of(view);
        if (event == WEBKIT_LOAD_COMMITTED) self->m_services.page_loaded(label);
        // The splash shows itself only once its page has loaded, so it never
        // flashes an empty frame; the main window waits for the front end.
        if (event == WEBKIT_LOAD_FINISHED && label == app::k_splash_window && !self->m_main_shown) {
            (void)self->show_window(label);
        }
    }

    static gboolean on_zoom_key(GtkWidget*, GdkEventKey* event, gpointer view_ptr) {
        if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
        auto* view = WEBKIT_WEB_VIEW(view_ptr);
        const double level = webkit_web_view_get_zoom_level(view);
        switch (event->keyval) {
            case GDK_KEY_plus:
            case GDK_KEY_equal:
            case GDK_KEY_KP_Add:
                webkit_web_view_set_zoom_level(view, std::min(level * 1.1, 5.0));
                return TRUE;
            case GDK_KEY_minus:
            case GDK_KEY_KP_Subtract:
                webkit_web_view_set_zoom_level(view, std::max(level / 1.1, 0.25));
                return TRUE;
            case GDK_KEY_0:
            case GDK_KEY_KP_0:
                webkit_web_view_set_zoom_level(view, 1.0);
                return TRUE;
            default:
                return FALSE;
        }
    }

    static gboolean on_zoom_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer) {
        if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
        auto* view = WEBKIT_WEB_VIEW(widget);
        const double level = webkit_web_view_get_zoom_level(view);
        double dy = 0;
        if (event->direction == GDK_SCROLL_UP) dy = -1;
        if (event->direction == GDK_SCROLL_DOWN) dy = 1;
        if (event->direction == GDK_SCROLL_SMOOTH) dy = event->delta_y;
        if (dy < 0) webkit_web_view_set_zoom_level(view, std::min(level * 1.1, 5.0));
        if (dy > 0) webkit_web_view_set_zoom_level(view, std::max(level / 1.1, 0.25));
        return TRUE;
    }

    // --- the bridge -------------------------------------------------------
    static std::optional<std::string> string_property(JSCValue* object, const char* name) {
        if (!jsc_value_is_object(object)) return std::nullopt;
        JSCValue* property = jsc_value_object_get_property(object, name);
        std::optional<std::string> text;
        if (property != nullptr && jsc_value_is_string(property)) {
            char* chars = jsc_value_to_string(property);
            if (chars != nullptr) text = chars;
            g_free(chars);
        }
        if (property != nullptr) g_object_unref(property);
        return text;
    }

    static bool boolean_property(JSCValue* object, const char* name) {
        if (!jsc_value_is_object(object)) return false;
        JSCValue* property = jsc_value_object_get_property(object, name);
        const bool yes = property != nullptr && jsc_value_is_boolean(property) && jsc_value_to_boolean(property);
        if (property != nullptr) g_object_unref(property);
        return yes;
    }

    static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self_ptr) {
        auto* self = static_cast<WindowHost*>(self_ptr);
        webkit_script_message_reply_ref(reply);
        JSCContext* js = jsc_value_get_context(value);
        g_object_ref(js);
        auto finish = [weak = self->weak_from_this(), reply, js](bool ok, std::string json_text) {
            auto respond = [reply, js, ok, text = std::move(json_text)] {
                const std::string envelope = answer_envelope(ok, text);
                JSCValue* answer = jsc_value_new_string(js, envelope.c_str());
                webkit_script_message_reply_return_value(reply, answer);
                g_object_unref(answer);
                webkit_script_message_reply_unref(reply);
                g_object_unref(js);
            };
            if (auto host = weak.lock()) host->post(std::move(respond));
        };
        app::Call call;
        call.resolver = app::Resolver(std::move(finish));
        call.window_label = std::string(app::k_main_window);

        // The bridge posts {command, args, origin, top}: the arguments as
        // JSON text, and the origin of the frame it runs in, which is the
        // call's origin (the view's address says nothing about the frame
        // that called).
        const auto command = string_property(value, "command");
        const auto args_text = string_property(value, "args");
        if (!command || !args_text) {
            call.resolver.reject_text("The message is not a command call");
            return TRUE;
        }
        call.name = *command;
        if (!boolean_property(value, "top")) {
            // The bridge runs in the top frame only; a call from anywhere
            // else is refused, not dispatched.
            call.resolver.reject_text(app::not_allowed_text(call.name));
            return TRUE;
        }
        auto args = util::json::parse_tree(*args_text);
        if (!args) {
            call.resolver.reject_text("The message is not a command call");
            return TRUE;
        }
        call.payload = args->is_null() ? nlohmann::json::object() : std::move(*args);
        call.origin = string_property(value, "origin").value_or("");
        route_call(std::move(call), k_origin, self->m_services);
        return TRUE;
    }

    // --- dialogs ----------------------------------------------------------
    template <typename Answer, typename Start>
    Answer run_dialog(Start start) {
        if (std::this_thread::get_id() == m_ui_thread || m_ended_flag.load()) return Answer{};
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answer = promise->get_future();
        auto settled = std::make_shared<std::atomic<bool>>(false);
        std::function<void(Answer)> done = [promise, settled](Answer a) {
            if (!settled->exchange(true)) promise->set_value(std::move(a));
        };
        post([start, done] { start(done); });
        // The loop may end while the dialog is open (the last window closed):
        // the waiting task then answers as if the user had cancelled.
        while (answer.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
            if (m_ended_flag.load()) {
                done(Answer{});
            }
        }
        return answer.get();
    }

    using DialogDone = std::function<void(GtkFileChooser*, bool accepted)>;

    static void show_dialog(GtkFileChooserNative* dialog, DialogDone on_done) {
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        auto* holder = new DialogDone(std::move(on_done));
        g_signal_connect_data(
            dialog, "response",
            G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                auto* callback = static_cast<DialogDone*>(data);
                (*callback)(GTK_FILE_CHOOSER(d), response == GTK_RESPONSE_ACCEPT);
                g_object_unref(d);
            }),
            holder, +[](gpointer data, GClosure*) { delete static_cast<DialogDone*>(data); }, GConnectFlags(0));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }

    const WindowHostOptions m_options;
    WebKitWebContext* m_web_context = nullptr;  // lives until the process ends
    FrameworkServices m_services;
    PolicyOrigins m_policy_origins;
    std::map<std::string, Window> m_windows;  // UI thread only
    std::map<std::string, std::string> m_urls;  // UI thread only
    bool m_main_shown = false;                  // UI thread only
    bool m_software_rendering = false;          // UI thread only; set before the first view
    // When each window's page last ended, within the reload span.
    std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> m_page_ends;  // UI thread only
    GtkWidget* m_notice = nullptr;  // UI thread only; cleared when the dialog goes
    guint m_watchdog = 0;                       // UI thread only
    std::filesystem::path m_state_path;  // UI thread only; empty until the service is added
    detail::Placements m_placements;     // UI thread only
    bool m_placements_changed = false;   // UI thread only
    std::thread::id m_ui_thread;

    std::mutex m_queue_mutex;
    std::deque<std::function<void()>> m_queue;  // guarded by m_queue_mutex
    bool m_drain_scheduled = false;             // guarded by m_queue_mutex
    bool m_ended = false;                       // guarded by m_queue_mutex
    std::atomic<bool> m_ended_flag{false};
};

void WindowEventSink::deliver(std::string name, std::string payload_json) {
    auto host = m_host.lock();
    if (!host) return;
    std::weak_ptr<WindowHost> weak = host;
    host->post([weak, name = std::move(name), payload = std::move(payload_json)] {
        if (auto h = weak.lock()) h->deliver_event(name, payload);
    });
}

}  // namespace

std::shared_ptr<app::Host> make_window_host(WindowHostOptions options) {
    return std::make_shared<WindowHost>(std::move(options));
}

}  // namespace prv::host::window
