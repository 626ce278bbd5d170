/*
 * Strips identifying data from an error event held as a JSON tree. scrub_error_event walks the
 * places where paths and free text occur: frame paths are cut to a file name, free text goes
 * through redact_text, and some fields are erased whole. The helpers edit the tree in place and
 * pass over a member that is absent or of another type than the one they handle. The event comes
 * in and goes out by value, and an empty result tells the client to discard it.
 */
#include "diagnostics/scrub.h"


#include "diagnostics/redact.h"
#include "runtime/process_flags.h"
#include "util/path_rules.h"
#include "util/text.h"

namespace prv::diagnostics {

namespace {

using Tree = util::json::Tree;

// A network share "//server/share" or a verbatim prefix "//?/..." or
// "//./..." (after backslashes became slashes): the length of the prefix, so
// that what follows reads like a rooted path.
std::size_t share_prefix_length(std::string_view path) {
    // Answers 0 when there is no such prefix. For "//server/share/a.cpp" the loop below ends at
    // the slash after "share" and answers 14, which leaves "/a.cpp".
    if (path.size() < 2 || path[0] != '/' || path[1] != '/') return 0;
    std::size_t at = 2;
    if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && path[3] == '/') {
        at = 4;
        // A verbatim drive ("//?/C:/...") or share ("//?/UNC/server/share").
        if (path.size() >= at + 2 && path[at + 1] == ':') return at + 2;
        // Another name after the verbatim prefix counts as one component: "//?/Volume/x" answers
        // 10 and leaves "/x".
        if (path.substr(at, 4) != "UNC/") {
            const std::size_t end = path.find('/', at);
            return end == std::string_view::npos ? path.size() : end;
        }
        at += 4;
    }
    // Server and share names belong to the prefix.
    for (int part = 0; part < 2; ++part) {
        const std::size_t end = path.find('/', at);
        // A path that ends within the server or share name is all prefix, so no part of either
        // name can be taken for a file name.
        if (end == std::string_view::npos) return path.size();
        at = end + (part == 0 ? 1 : 0);
    }
    return at;
}

void scrub_frame_path(Tree& frame, const char* key) {
    auto it = frame.find(key);
    if (it != frame.end() && it->is_string()) {
        *it = frame_path_file_name(it->get_ref<const std::string&>());
    }
}

// Serves exceptions, threads and the event itself, which all hold frames as {"frames": [...]}
// under the trace key.
void scrub_frames(Tree& owner, const char* trace_key) {
    auto trace = owner.find(trace_key);
    if (trace == owner.end() || !trace->is_object()) return;
    auto frames = trace->find("frames");
    if (frames == trace->end() || !frames->is_array()) return;
    for (Tree& frame : *frames) {
        if (!frame.is_object()) continue;
        scrub_frame_path(frame, "abs_path");
        scrub_frame_path(frame, "filename");
        scrub_frame_path(frame, "package");
    }
}

void redact_member(Tree& owner, const char* key) {
    if (!owner.is_object()) return;
    auto it = owner.find(key);
    if (it != owner.end() && it->is_string()) {
        *it = redact_text(it->get_ref<const std::string&>());
    }
}

// Visits each object among the elements of an interface, which the event
// format allows either as {"values": [...]} or as a bare list.
template <typename Visit>
void for_each_entry(Tree& event, const char* key, Visit&& visit) {
    auto it = event.find(key);
    if (it == event.end()) return;
    // Points into the event, so the visitor changes the stored entries. It stays null when neither
    // form is found, and then nothing is visited.
    Tree* values = it->is_array() ? &*it : nullptr;
    if (it->is_object()) {
        auto inner = it->find("values");
        if (inner != it->end() && inner->is_array()) values = &*inner;
    }
    if (values == nullptr) return;
    for (Tree& entry : *values) {
        if (entry.is_object()) visit(entry);
    }
}

void scrub_breadcrumb_data(Tree& crumb) {
    auto data = crumb.find("data");
    if (data == crumb.end() || !data->is_object()) return;
    for (auto& [key, value] : data->items()) {
        if (value.is_string()) value = redact_text(value.get_ref<const std::string&>());
    }
}

void scrub_message(Tree& event) {
    auto message = event.find("message");
    if (message == event.end()) return;
    if (message->is_string()) {
        *message = redact_text(message->get_ref<const std::string&>());
    } else if (message->is_object()) {
        // The structured form of a message is the log entry's.
        redact_member(*message, "message");
        redact_member(*message, "formatted");
    }
}

}  // namespace

std::string frame_path_file_name(std::string_view path) {
    // Invalid bytes are replaced first because the result goes back into a JSON tree, and JSON
    // text has to be UTF-8.
    std::string text = util::is_valid_utf8(path) ? std::string(path) : util::lossy_utf8(path);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    std::string_view rest = text;
    if (std::size_t share = share_prefix_length(rest); share > 0) {
        rest.remove_prefix(share);
    } else if (rest.size() >= 2 && rest[1] == ':' &&
               ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'))) {
        // "C:\src\a.cpp" arrives here as "C:/src/a.cpp" and goes on as "/src/a.cpp"; the
        // drive-relative "C:a.cpp" goes on as "a.cpp". The letter check leaves a name such as
        // "1:x" whole.
        rest.remove_prefix(2);
    }
    const auto name = util::path_file_name(rest);
    // The name is a view into text, which ends with this function, so it is copied out.
    return name ? std::string(*name) : std::string(k_redacted);
}

std::optional<Tree> scrub_error_event(Tree event) {
    // The switch is read anew for each event, so turning it off also stops events captured earlier
    // that have not yet passed this hook.
    if (!runtime::diagnostics_enabled().load()) return std::nullopt;
    if (!event.is_object()) return event;

    for_each_entry(event, "exception", [](Tree& exception) {
        scrub_frames(exception, "stacktrace");
        scrub_frames(exception, "raw_stacktrace");
        redact_member(exception, "value");
    });
    for_each_entry(event, "threads", [](Tree& thread) {
        scrub_frames(thread, "stacktrace");
        scrub_frames(thread, "raw_stacktrace");
    });
    scrub_frames(event, "stacktrace");

    scrub_message(event);
    if (auto logentry = event.find("logentry"); logentry != event.end() && logentry->is_object()) {
        redact_member(*logentry, "message");
        redact_member(*logentry, "formatted");
    }
    redact_member(event, "culprit");
    redact_member(event, "transaction");
    for_each_entry(event, "breadcrumbs", [](Tree& crumb) {
        redact_member(crumb, "message");
        scrub_breadcrumb_data(crumb);
    });

    // Fields that name the machine, the user or what they were doing.
    for (const char* key : {"server_name", "user", "request", "tags", "extra"}) {
        // Erasing by key does nothing when the member is absent, so no lookup is needed first.
        event.erase(key);
    }
    if (auto contexts = event.find("contexts"); contexts != event.end() && contexts->is_object()) {
        contexts->erase("device");
        contexts->erase("host");
    }
    return event;
}

}  // namespace prv::diagnostics
