/*
 * Answers the framework calls that a page makes over the bridge. invoke picks a handler by the
 * call's full name, the handler checks the JSON arguments, and the call's resolver then receives
 * either a JSON text or an error text. Dialog and updater work is moved into a task with the call
 * itself, while the other calls are answered before invoke returns. The listener table, the last
 * chosen folder and the updater pointer are shared between threads under m_mutex, which is
 * released before any window, dialog or updater is called.
 */
#include "host/common/services.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/events.h"
#include "app/task_runtime.h"
#include "platform/folders.h"
#include "util/json.h"

namespace prv::host {

namespace {

using nlohmann::json;

// The call's argument object; raw-byte payloads and non-objects read as empty.
json arguments(const app::Call& call) {
    if (const json* args = std::get_if<json>(&call.payload); args != nullptr && args->is_object()) {
        return *args;
    }
    return json::object();
}

// Treats an explicit null like an absent key, so {"title": null} takes the default title. The
// result points into `args`, which must outlive it; callers therefore keep the argument object in
// a local variable.
const json* field(const json& args, const char* key) {
    auto it = args.find(key);
    return it == args.end() || it->is_null() ? nullptr : &*it;
}

// The text names both the argument and the command, for example: invalid args `multiple` for
// command `plugin:dialog|open`: expected a boolean.
Error bad_argument(const app::Call& call, const char* key, const char* expected) {
    return Error{"invalid args `" + std::string(key) + "` for command `" + call.name + "`: expected " + expected};
}

// An absent flag counts as false, but nothing is converted: 1 or "true" is an error.
Result<bool> flag(const app::Call& call, const json& args, const char* key) {
    const json* value = field(args, key);
    if (value == nullptr) return false;
    if (!value->is_boolean()) return fail(bad_argument(call, key, "a boolean"));
    return value->get<bool>();
}

// Has three outcomes: an error for a value of the wrong type, an empty optional for an absent or
// null one, and the text otherwise. An empty string counts as present, so it does not trigger a
// caller's default.
Result<std::optional<std::string>> optional_text(const app::Call& call, const json& args, const char* key) {
    const json* value = field(args, key);
    if (value == nullptr) return std::optional<std::string>();
    if (!value->is_string()) return fail(bad_argument(call, key, "a string"));
    return std::optional<std::string>(value->get<std::string>());
}

// Builds on optional_text, so a number is reported as "expected a string" and an absent key as
// missing. An empty string passes; a caller that cannot accept one has to check for it.
Result<std::string> required_text(const app::Call& call, const json& args, const char* key) {
    auto value = optional_text(call, args, key);
    if (!value) return fail(value.error());
    if (!*value) return fail(Error{"invalid args `" + std::string(key) + "` for command `" + call.name +
                                   "`: missing required key " + key});
    return std::move(**value);
}

// [{name, extensions: [..]}]; extensions are taken without a leading dot.
Result<std::vector<app::DialogFilter>> filters(const app::Call& call, const json& args) {
    std::vector<app::DialogFilter> out;
    const json* list = field(args, "filters");
    if (list == nullptr) return out;
    constexpr const char* k_shape = "a list of {name, extensions}";
    if (!list->is_array()) return fail(bad_argument(call, "filters", k_shape));
    for (const json& item : *list) {
        // One malformed entry refuses the whole list, so a dialog never opens with part of the
        // filters the page asked for.
        const json* name = item.is_object() ? field(item, "name") : nullptr;
        const json* extensions = item.is_object() ? field(item, "extensions") : nullptr;
        if (name == nullptr || !name->is_string() || extensions == nullptr || !extensions->is_array()) {
            return fail(bad_argument(call, "filters", k_shape));
        }
        app::DialogFilter filter{name->get<std::string>(), {}};
        for (const json& ext : *extensions) {
            if (!ext.is_string()) return fail(bad_argument(call, "filters", k_shape));
            std::string e = ext.get<std::string>();
            // Only one dot is removed: ".jpg" becomes "jpg", and "." becomes empty and is dropped
            // by the next line. A filter whose extensions all vanish this way is still kept under
            // its name.
            if (e.starts_with('.')) e.erase(0, 1);
            if (!e.empty()) filter.extensions.push_back(std::move(e));
        }
        out.push_back(std::move(filter));
    }
    return out;
}

// An absent kind means info. The comparison is case-sensitive, so "Warning" is refused.
Result<app::MessageKind> message_kind(const app::Call& call, const json& args) {
    auto kind = optional_text(call, args, "kind");
    if (!kind) return fail(kind.error());
    if (!*kind || **kind == "info") return app::MessageKind::info;
    if (**kind == "warning") return app::MessageKind::warning;
    if (**kind == "error") return app::MessageKind::error;
    return fail(bad_argument(call, "kind", "one of info, warning, error"));
}

void reject(app::Call& call, const Error& error) { call.resolver.reject_text(error.message); }

// Reads one argument into `out`; on failure rejects the call and answers
// false.
template <typename T>
bool take(app::Call& call, Result<T> read, T& out) {
    // A false answer means the call has already been rejected, so the caller must return without
    // touching the resolver again. Chains of take joined with || stop at the first failure, which
    // keeps it to one rejection per call.
    if (!read) {
        reject(call, read.error());
        return false;
    }
    out = std::move(*read);
    return true;
}

// A chosen entry as an answer value; a URL that is no local file refuses
// the whole answer.
Result<json> path_value(const app::DialogEntry& entry) {
    auto path = app::entry_to_path_text(entry);
    if (!path) return fail(path.error());
    return json(std::move(*path));
}

Result<std::filesystem::path> default_store_folder() {
    return platform::application_data_folder();
}

}  // namespace

// Without a store folder function in the options, the store falls back to the platform's
// application data folder.
FrameworkServices::FrameworkServices(ServiceOptions options, ServiceWindows& windows, app::AppHandle& dialogs)
    : m_version(std::move(options.version)),
      m_windows(windows),
      m_dialogs(dialogs),
      m_store(options.store_folder ? std::move(options.store_folder) : default_store_folder),
      m_opener_allow(options.opener_allow) {}

// May be called while an updater task is running: that task holds its own shared pointer, so the
// earlier updater lives until the task ends.
void FrameworkServices::set_updater(std::shared_ptr<Updater> updater) {
    std::lock_guard lock(m_mutex);
    m_updater = std::move(updater);
}

void FrameworkServices::invoke(app::Call call) {
    // This refers into `call`, so it must not be read once a branch has moved the call away.
    // Dialog, store and updater commands are matched by prefix only, and their handlers reject the
    // commands they do not know.
    const std::string& name = call.name;
    if (name == "plugin:app|version") {
        call.resolver.resolve(json(m_version).dump());
    } else if (name == "plugin:event|listen") {
        listen(call);
    } else if (name == "plugin:event|unlisten") {
        unlisten(call);
    } else if (name == "plugin:window|close") {
        // A "null" answer does not mean the window is gone: when its page listens for the close
        // event, only that event has been sent.
        Result<void> closed = request_close(call.window_label);
        if (closed) {
            call.resolver.resolve("null");
        } else {
            call.resolver.reject_text(closed.error().message);
        }
    } else if (name == "plugin:window|destroy") {
        // Unlike close, this asks no listener first. The window's listeners are dropped only after
        // success, since a window that stays open still needs them.
        Result<void> destroyed = m_windows.destroy_window(call.window_label);
        if (destroyed) {
            page_loaded(call.window_label);
            call.resolver.resolve("null");
        } else {
            call.resolver.reject_text(destroyed.error().message);
        }
    } else if (name == "plugin:fs|stat") {
        stat(call);
    } else if (name.starts_with("plugin:dialog|")) {
        dialog(std::move(call));
    } else if (name.starts_with("plugin:store|")) {
        store(call);
    } else if (name == "plugin:opener|open_url") {
        open_url(call);
    } else if (name == "plugin:process|restart") {
        Result<void> restarting = m_windows.restart();
        if (restarting) {
            call.resolver.resolve("null");
        } else {
            call.resolver.reject_text(restarting.error().message);
        }
    } else if (name.starts_with("plugin:updater|")) {
        updater(std::move(call));
    } else {
        call.resolver.reject_text(name + " is not available");
    }
}

// Registers a listener for the calling window; the label comes from the call and not from the
// arguments, so a page cannot register for another window. The answer is the id that the page
// later passes to unlisten as `eventId`.
void FrameworkServices::listen(app::Call& call) {
    json args = arguments(call);
    const json* event = field(args, "event");
    if (event == nullptr || !event->is_string()) {
        call.resolver.reject_text("missing field `event`");
        return;
    }
    std::string name = event->get<std::string>();
    if (!app::is_valid_event_name(name)) {
        call.resolver.reject_text(
            "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
        return;
    }
    std::uint64_t id = 0;
    {
        // The id is taken and the entry stored under one lock, so two simultaneous calls cannot
        // get the same id. The resolver is called after the lock is released.
        std::lock_guard lock(m_mutex);
        id = m_next_id++;
        m_listeners.emplace(id, Listener{call.window_label, std::move(name)});
    }
    call.resolver.resolve(json(id).dump());
}

void FrameworkServices::unlisten(app::Call& call) {
    json args = arguments(call);
    const json* id = field(args, "eventId");
    // Negative and fractional numbers are refused here, which makes the conversion to an unsigned
    // 64-bit id below exact.
    if (id == nullptr || !id->is_number_unsigned()) {
        call.resolver.reject_text("missing field `eventId`");
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        auto it = m_listeners.find(id->get<std::uint64_t>());
        // A page may stop only its own window's listeners.
        if (it != m_listeners.end() && it->second.label == call.window_label) {
            m_listeners.erase(it);
        }
    }
    // An unknown id, or one that belongs to another window, gets the same answer as a removed one,
    // so stopping a listener twice does no harm.
    call.resolver.resolve("null");
}

void FrameworkServices::stat(app::Call& call) {
    json args = arguments(call);
    const json* path = field(args, "path");
    if (path == nullptr || !path->is_string()) {
        call.resolver.reject_text("missing field `path`");
        return;
    }
    const std::filesystem::path p(path->get<std::string>());
    // A relative path would be resolved against the process's working directory, which a page has
    // no way of knowing.
    if (!p.is_absolute()) {
        call.resolver.reject_text("path must be absolute: " + p.string());
        return;
    }
    std::error_code ec;
    // This overload reports failure through `ec` instead of throwing. It follows symbolic links,
    // so the answer describes the target. A missing entry may show up in `ec` or only in the
    // status, hence both tests below and the fallback text.
    std::filesystem::file_status status = std::filesystem::status(p, ec);
    if (ec || !std::filesystem::exists(status)) {
        std::string reason = ec ? ec.message() : "No such file or directory";
        call.resolver.reject_text("failed to get metadata of path: " + p.string() + ": " + reason);
        return;
    }
    json answer = json::object();
    // Both values can be false, for instance for a device or a socket.
    answer["isFile"] = std::filesystem::is_regular_file(status);
    answer["isDirectory"] = std::filesystem::is_directory(status);
    call.resolver.resolve(answer.dump());
}

// Works in two stages. The arguments are checked on the calling thread, where a bad one rejects
// the call before anything is shown; each command then packs its checked values into `show`, which
// a task runs later. The closures copy those values because the locals are gone by then.
void FrameworkServices::dialog(app::Call call) {
    const json args = arguments(call);
    const std::string command = call.name.substr(std::string_view("plugin:dialog|").size());
    if (command != "open" && command != "save" && command != "message" && command != "ask") {
        call.resolver.reject_text(call.name + " is not available");
        return;
    }
    std::optional<std::string> title;
    if (!take(call, optional_text(call, args, "title"), title)) return;

    // Every dialog waits for the user, so it runs on a runtime worker while
    // the UI thread keeps serving.
    std::function<Result<std::string>()> show;
    if (command == "open") {
        bool directory = false;
        bool multiple = false;
        std::vector<app::DialogFilter> chosen_filters;
        if (!take(call, flag(call, args, "directory"), directory) ||
            !take(call, flag(call, args, "multiple"), multiple) || !take(call, filters(call, args), chosen_filters)) {
            return;
        }
        show = [this, directory, multiple, title, chosen_filters]() -> Result<std::string> {
            std::vector<app::DialogEntry> entries;
            if (directory) {
                // A folder of photos: where the last one was chosen in this
                // run, else Pictures.
                std::string last;
                {
                    // The lock covers only the copy. Held across the dialog, it would block
                    // listen, unlisten and every other user of m_mutex until the user answered.
                    std::lock_guard lock(m_mutex);
                    last = m_last_open_folder;
                }
                app::FolderRequest request{title.value_or("Select Folder"), app::folder_dialog_start({&last, 1})};
                auto folder = m_dialogs.pick_folder(request);
                if (!folder) return std::string("null");
                // A folder that does not convert to a local path is not remembered; the loop below
                // then turns the same failure into the call's error.
                if (auto chosen = app::entry_to_path_text(*folder)) {
                    std::lock_guard lock(m_mutex);
                    m_last_open_folder = *chosen;
                }
                entries.push_back(std::move(*folder));
            } else {
                app::OpenFilesRequest request;
                request.title = title.value_or("Open");
                request.filters = chosen_filters;
                request.multiple = multiple;
                auto files = m_dialogs.pick_files(request);
                // An empty selection counts as cancelled, which also guarantees that front() below
                // has an element to return.
                if (!files || files->empty()) return std::string("null");
                entries = std::move(*files);
            }
            json answer = json::array();
            for (const auto& entry : entries) {
                auto path = path_value(entry);
                if (!path) return fail(path.error());
                answer.push_back(std::move(*path));
            }
            // The shape follows `multiple`, not the number of entries: one chosen file gives
            // ["/a"] with it and "/a" without it. A folder chosen with `multiple` set comes back
            // as a list of one.
            return multiple ? answer.dump() : answer.front().dump();
        };
    } else if (command == "save") {
        app::SaveRequest request;
        std::optional<std::string> default_path;
        if (!take(call, optional_text(call, args, "defaultPath"), default_path) ||
            !take(call, filters(call, args), request.filters)) {
            return;
        }
        request.title = title.value_or("Save");
        request.default_path = default_path.value_or("");
        show = [this, request]() -> Result<std::string> {
            auto entry = m_dialogs.pick_save_path(request);
            if (!entry) return std::string("null");
            auto path = path_value(*entry);
            if (!path) return fail(path.error());
            return path->dump();
        };
    } else {
        app::MessageRequest request;
        std::optional<std::string> ok_label;
        std::optional<std::string> cancel_label;
        if (!take(call, required_text(call, args, "message"), request.message) ||
            !take(call, message_kind(call, args), request.kind) ||
            !take(call, optional_text(call, args, "okLabel"), ok_label) ||
            !take(call, optional_text(call, args, "cancelLabel"), cancel_label)) {
            return;
        }
        const bool ask = command == "ask";
        request.title = title.value_or("Pravolin");
        request.ok_label = ok_label.value_or(ask ? "Yes" : "OK");
        // A plain message passes no cancel label on and always answers "null"; only ask reports
        // which button was chosen.
        if (ask) request.cancel_label = cancel_label.value_or("No");
        show = [this, request, ask]() -> Result<std::string> {
            const bool ok = m_dialogs.show_message(request);
            return ask ? std::string(ok ? "true" : "false") : std::string("null");
        };
    }

    // The call is moved only now because the checks above still needed its resolver. From here on
    // the task alone answers it.
    auto shared = std::make_shared<app::Call>(std::move(call));
    app::spawn_task([shared, show = std::move(show)] {
        Result<std::string> answer = Result<std::string>(fail(std::string("The dialog could not be shown")));
        // An exception from the dialog becomes a rejection, so the page is not left waiting for an
        // answer.
        try {
            answer = show();
        } catch (const std::exception& e) {
            answer = fail(std::string("The dialog could not be shown: ") + e.what());
        }
        // Resolving is the task's last step: the host may go away after it.
        if (answer) {
            shared->resolver.resolve(std::move(*answer));
        } else {
            shared->resolver.reject_text(answer.error().message);
        }
    });
}

// Every command needs a path, and get, set and delete need a key as well. The answer starts as
// "null", which load, set and save leave in place on success; get replaces it with an object and
// delete with true or false.
void FrameworkServices::store(app::Call& call) {
    const json args = arguments(call);
    const std::string command = call.name.substr(std::string_view("plugin:store|").size());
    if (command != "load" && command != "get" && command != "set" && command != "delete" && command != "save") {
        call.resolver.reject_text(call.name + " is not available");
        return;
    }
    std::string path;
    if (!take(call, required_text(call, args, "path"), path)) return;
    const bool keyed = command == "get" || command == "set" || command == "delete";
    std::string key;
    if (keyed && !take(call, required_text(call, args, "key"), key)) return;

    Result<std::string> answer = std::string("null");
    if (command == "load") {
        auto loaded = m_store.load(path);
        if (!loaded) answer = fail(loaded.error());
    } else if (command == "get") {
        auto value = m_store.get(path, key);
        if (!value) {
            answer = fail(value.error());
        } else {
            // A stored null is told apart from an absent key.
            json found = {{"exists", value->has_value()}};
            // A stored null gives {"exists":true,"value":null}, an absent key just
            // {"exists":false}.
            if (value->has_value()) found["value"] = std::move(**value);
            answer = util::json::to_compact(found);
        }
    } else if (command == "set") {
        // Looks the value up directly rather than through field(), because null is a value that
        // may be stored and only a missing key is an error.
        auto it = args.find("value");
        if (it == args.end()) {
            reject(call, Error{"invalid args `value` for command `" + call.name + "`: missing required key value"});
            return;
        }
        auto stored = m_store.set(path, key, *it);
        if (!stored) answer = fail(stored.error());
    } else if (command == "delete") {
        auto removed = m_store.remove(path, key);
        answer = removed ? Result<std::string>(*removed ? "true" : "false") : Result<std::string>(fail(removed.error()));
    } else {
        auto saved = m_store.save(path);
        if (!saved) answer = fail(saved.error());
    }
    if (answer) {
        call.resolver.resolve(std::move(*answer));
    } else {
        reject(call, answer.error());
    }
}

void FrameworkServices::open_url(app::Call& call) {
    const json args = arguments(call);
    std::string url;
    if (!take(call, required_text(call, args, "url"), url)) return;
    // This check must stay ahead of the window call, which hands the address on as it was given.
    if (!url_allowed(url, m_opener_allow)) {
        call.resolver.reject_text("Not allowed to open this address: " + url);
        return;
    }
    Result<void> opened = m_windows.open_url(url);
    if (opened) {
        call.resolver.resolve("null");
    } else {
        call.resolver.reject_text(opened.error().message);
    }
}

void FrameworkServices::updater(app::Call call) {
    // The pointer is copied under the lock and then used without it, so a slow download does not
    // hold up other calls and the updater stays alive until the task is done.
    std::shared_ptr<Updater> updater;
    {
        std::lock_guard lock(m_mutex);
        updater = m_updater;
    }
    // Worked out before the call is moved into shared storage, after which its name can no longer
    // be read here. A program without an updater answers just as it does for an unknown command.
    const bool check = call.name == "plugin:updater|check";
    if (!updater || (!check && call.name != "plugin:updater|download_and_install")) {
        call.resolver.reject_text(call.name + " is not available");
        return;
    }
    auto shared = std::make_shared<app::Call>(std::move(call));
    // Both wait on the network.
    app::spawn_task([shared, updater, check, version = m_version] {
        if (check) {
            // Three outcomes are possible: the check failed, it succeeded without finding an
            // update ("null"), or it found one, which is described as an object.
            auto found = updater->check();
            if (!found) {
                shared->resolver.reject_text(found.error().message);
            } else if (!*found) {
                shared->resolver.resolve("null");
            } else {
                json answer = json::object();
                answer["version"] = (*found)->version;
                answer["currentVersion"] = version;
                // Absent notes or an absent date are sent as null, so both keys are present in
                // every description.
                answer["body"] = (*found)->notes ? json(*(*found)->notes) : json();
                answer["date"] = (*found)->date ? json(*(*found)->date) : json();
                // The front end then says where the update comes from
                // instead of offering to install it.
                answer["packageManaged"] = (*found)->route == UpdateRoute::package_manager;
                shared->resolver.resolve(util::json::to_compact(answer));
            }
            return;
        }
        auto installed = updater->download_and_install();
        if (installed) {
            shared->resolver.resolve("null");
        } else {
            shared->resolver.reject_text(installed.error().message);
        }
    });
}

// When the window's page listens for the close event, the page decides: it gets the event and the
// window stays until it is destroyed by a later call. Without such a listener the window is
// destroyed at once. Success therefore means that the request was passed on or carried out.
Result<void> FrameworkServices::request_close(std::string_view label) {
    if (has_listener(label, k_close_requested_event)) {
        json payload = json::object();
        payload["label"] = std::string(label);
        return app::emit(k_close_requested_event, payload.dump());
    }
    Result<void> destroyed = m_windows.destroy_window(label);
    if (destroyed) {
        // Listeners left behind would make a later window with the same label seem to handle
        // closing, and its close request would end in an event nobody receives.
        page_loaded(label);
    }
    return destroyed;
}

// Drops all listeners of one window, since a newly loaded page starts without any. Ids are not
// handed out again, so an old id sent to unlisten afterwards matches nothing. It takes m_mutex
// itself, so callers must not hold it.
void FrameworkServices::page_loaded(std::string_view label) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_listeners, [&](const auto& item) { return item.second.label == label; });
}

// Scans the whole table, as it is keyed by id and not by window. The answer describes the moment
// of the call only: the lock is released on return, and a listener may come or go before the
// caller acts on it.
bool FrameworkServices::has_listener(std::string_view label, std::string_view event) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [id, listener] : m_listeners) {
        if (listener.label == label && listener.event == event) {
            return true;
        }
    }
    return false;
}

}  // namespace prv::host
