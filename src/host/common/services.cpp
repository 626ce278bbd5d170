#include "host/common/services.h"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/events.h"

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

const json* field(const json& args, const char* key) {
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

}  // namespace

FrameworkServices::FrameworkServices(std::string version, ServiceWindows& windows)
    : m_version(std::move(version)), m_windows(windows) {}

void FrameworkServices::invoke(app::Call call) {
    const std::string& name = call.name;
    if (name == "plugin:app|version") {
        call.resolver.resolve(json(m_version).dump());
    } else if (name == "plugin:event|listen") {
        listen(call);
    } else if (name == "plugin:event|unlisten") {
        unlisten(call);
    } else if (name == "plugin:window|close") {
        Result<void> closed = request_close(call.window_label);
        if (closed) {
            call.resolver.resolve("null");
        } else {
            call.resolver.reject_text(closed.error().message);
        }
    } else if (name == "plugin:window|destroy") {
        Result<void> destroyed = m_windows.destroy_window(call.window_label);
        if (destroyed) {
            page_loaded(call.window_label);
            call.resolver.resolve("null");
        } else {
            call.resolver.reject_text(destroyed.error().message);
        }
    } else if (name == "plugin:fs|stat") {
        stat(call);
    } else {
        call.resolver.reject_text(name + " is not available");
    }
}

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
        std::lock_guard lock(m_mutex);
        id = m_next_id++;
        m_listeners.emplace(id, Listener{call.window_label, std::move(name)});
    }
    call.resolver.resolve(json(id).dump());
}

void FrameworkServices::unlisten(app::Call& call) {
    json args = arguments(call);
    const json* id = field(args, "eventId");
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
    if (!p.is_absolute()) {
        call.resolver.reject_text("path must be absolute: " + p.string());
        return;
    }
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(p, ec);
    if (ec || !std::filesystem::exists(status)) {
        std::string reason = ec ? ec.message() : "No such file or directory";
        call.resolver.reject_text("failed to get metadata of path: " + p.string() + ": " + reason);
        return;
    }
    json answer = json::object();
    answer["isFile"] = std::filesystem::is_regular_file(status);
    answer["isDirectory"] = std::filesystem::is_directory(status);
    call.resolver.resolve(answer.dump());
}

Result<void> FrameworkServices::request_close(std::string_view label) {
    if (has_listener(label, k_close_requested_event)) {
        json payload = json::object();
        payload["label"] = std::string(label);
        return app::emit(k_close_requested_event, payload.dump());
    }
    Result<void> destroyed = m_windows.destroy_window(label);
    if (destroyed) {
        page_loaded(label);
    }
    return destroyed;
}

void FrameworkServices::page_loaded(std::string_view label) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_listeners, [&](const auto& item) { return item.second.label == label; });
}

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
