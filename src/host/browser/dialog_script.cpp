/*
 * Answers the browser host's dialogs from a queue of JSON entries and logs what each dialog
 * showed. load reads a file and gives its text to parse, which checks the shape of the entries; a
 * caller then passes the list to set_answers. After that a next_ method takes the front entry if
 * its dialog needs one, logs it with note, and converts it to the dialog's result. take, note,
 * set_answers and shown each lock m_mutex on their own, so taking an entry and logging it are two
 * separate steps.
 */
#include "host/browser/dialog_script.h"

#include <fstream>
#include <iostream>
#include <iterator>

#include "util/json.h"

namespace prv::host {

namespace {

using nlohmann::json;

bool is_entry(const json& v) {
    return v.is_string() || (v.is_object() && v.size() == 1 && v.contains("url") && v["url"].is_string());
}

// Needs a value that passed is_entry; whatever is not a string is read as an object with a string
// under "url".
app::DialogEntry to_entry(const json& v) {
    if (v.is_string()) {
        return {app::DialogEntry::Kind::path, v.get<std::string>()};
    }
    return {app::DialogEntry::Kind::url, v["url"].get<std::string>()};
}

// The chosen entries of a picker answer; nullopt for cancelled (or an entry
// that is not a picker's answer).
std::optional<std::vector<app::DialogEntry>> entries_of(const std::optional<json>& a, const char* kind) {
    // An empty queue and a scripted null look the same from here on: both mean cancelled.
    if (!a || a->is_null()) return std::nullopt;
    if (a->is_boolean()) {
        std::cerr << "dialog answers: a " << kind << " dialog took " << a->dump() << "; answered as cancelled\n";
        return std::nullopt;
    }
    std::vector<app::DialogEntry> out;
    // A single entry becomes a list of one, so the callers handle one shape only.
    if (a->is_array()) {
        for (const json& e : *a) out.push_back(to_entry(e));
    } else {
        out.push_back(to_entry(*a));
    }
    return out;
}

json filters_of(const std::vector<app::DialogFilter>& filters) {
    json out = json::array();
    for (const auto& f : filters) out.push_back({{"name", f.name}, {"extensions", f.extensions}});
    return out;
}

const char* kind_name(app::MessageKind kind) {
    switch (kind) {
        case app::MessageKind::warning:
            return "warning";
        case app::MessageKind::error:
            return "error";
        case app::MessageKind::info:
            break;
    }
    return "info";
}

}  // namespace

Result<std::vector<json>> DialogScript::parse(std::string_view text) {
    auto parsed = util::json::parse_tree(text);
    if (!parsed) {
        return prv::fail("dialog answers: not valid JSON");
    }
    const json& doc = *parsed;
    if (!doc.is_array()) {
        return prv::fail("dialog answers: expected a JSON array");
    }
    std::vector<json> answers;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const json& a = doc[i];
        bool ok = a.is_null() || a.is_boolean() || is_entry(a);
        if (a.is_array()) {
            // An array needs at least one entry and cannot nest, so [] and [["/a"]] are refused.
            // next_folder and next_save depend on this, since they read the front of the converted
            // list.
            ok = !a.empty();
            for (const json& e : a) {
                ok = ok && is_entry(e);
            }
        }
        if (!ok) {
            // The position counts from zero: ["/a", 5] fails with "entry 1". One bad entry rejects
            // the whole list.
            return prv::fail("dialog answers: entry " + std::to_string(i) +
                             " must be null, true, false, a path, a list of paths or {\"url\": ...}");
        }
        answers.push_back(a);
    }
    return answers;
}

Result<std::vector<json>> DialogScript::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return prv::fail("dialog answers: cannot read " + path);
    }
    // The extra parentheses around the first iterator make this a variable; without them it would
    // parse as a function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(text);
}

void DialogScript::set_answers(std::vector<json> answers) {
    std::lock_guard lock(m_mutex);
    // assign drops answers left over from an earlier script. The log in m_shown is kept.
    m_answers.assign(std::make_move_iterator(answers.begin()), std::make_move_iterator(answers.end()));
}

std::optional<json> DialogScript::take() {
    std::lock_guard lock(m_mutex);
    if (m_answers.empty()) {
        return std::nullopt;
    }
    json a = std::move(m_answers.front());
    m_answers.pop_front();
    return a;
}

void DialogScript::note(json record) {
    std::lock_guard lock(m_mutex);
    m_shown.push_back(std::move(record));
}

json DialogScript::shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

std::optional<std::vector<app::DialogEntry>> DialogScript::next_files(const app::OpenFilesRequest& request) {
    std::optional<json> a = take();
    // The log is written before the answer is judged, so an entry of the wrong kind still shows up
    // in it. A missing answer is logged as null.
    note({{"kind", "files"}, {"title", request.title}, {"multiple", request.multiple},
          {"filters", filters_of(request.filters)}, {"answer", a.value_or(json())}});
    return entries_of(a, "files");
}

std::optional<app::DialogEntry> DialogScript::next_folder(const app::FolderRequest& request) {
    std::optional<json> a = take();
    note({{"kind", "folder"}, {"title", request.title}, {"answer", a.value_or(json())}});
    auto entries = entries_of(a, "folder");
    if (!entries) return std::nullopt;
    // front() is valid because parse refuses empty arrays; further entries of a list are ignored.
    return entries->front();
}

std::optional<app::DialogEntry> DialogScript::next_save(const app::SaveRequest& request) {
    std::optional<json> a = take();
    note({{"kind", "save"}, {"title", request.title}, {"defaultPath", request.default_path},
          {"filters", filters_of(request.filters)}, {"answer", a.value_or(json())}});
    auto entries = entries_of(a, "save");
    if (!entries) return std::nullopt;
    return entries->front();
}

bool DialogScript::next_message(const app::MessageRequest& request) {
    json record = {{"kind", request.cancel_label ? "ask" : "message"}, {"title", request.title},
                   {"message", request.message}, {"messageKind", kind_name(request.kind)},
                   {"okLabel", request.ok_label}};
    // Without a cancel label there is nothing to decide, so the queue is left alone and the next
    // entry stays for the next dialog that asks.
    if (!request.cancel_label) {
        record["answer"] = nullptr;
        note(std::move(record));
        return false;
    }
    record["cancelLabel"] = *request.cancel_label;
    std::optional<json> a = take();
    record["answer"] = a.value_or(json());
    note(std::move(record));
    // A path, list or URL is used up here, so later answers keep their place in the script.
    if (a && !a->is_null() && !a->is_boolean()) {
        std::cerr << "dialog answers: a question took " << a->dump() << "; answered as no\n";
        return false;
    }
    // Both null and an empty queue end here as false.
    return a && a->is_boolean() && a->get<bool>();
}

}  // namespace prv::host
