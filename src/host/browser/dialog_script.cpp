#include "host/browser/dialog_script.h"

#include <fstream>
#include <iterator>

#include "util/json.h"

namespace prv::host {

namespace {

using nlohmann::json;

bool is_entry(const json& v) {
    return v.is_string() || (v.is_object() && v.size() == 1 && v.contains("url") && v["url"].is_string());
}

app::DialogEntry to_entry(const json& v) {
    if (v.is_string()) {
        return {app::DialogEntry::Kind::path, v.get<std::string>()};
    }
    return {app::DialogEntry::Kind::url, v["url"].get<std::string>()};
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
        bool ok = a.is_null() || is_entry(a);
        if (a.is_array()) {
            ok = !a.empty();
            for (const json& e : a) {
                ok = ok && is_entry(e);
            }
        }
        if (!ok) {
            return prv::fail("dialog answers: entry " + std::to_string(i) +
                             " must be null, a path, a list of paths or {\"url\": ...}");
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
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(text);
}

void DialogScript::set_answers(std::vector<json> answers) {
    std::lock_guard lock(m_mutex);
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

std::optional<std::vector<app::DialogEntry>> DialogScript::next_files() {
    std::optional<json> a = take();
    if (!a || a->is_null()) {
        return std::nullopt;
    }
    std::vector<app::DialogEntry> out;
    if (a->is_array()) {
        for (const json& e : *a) {
            out.push_back(to_entry(e));
        }
    } else {
        out.push_back(to_entry(*a));
    }
    return out;
}

std::optional<app::DialogEntry> DialogScript::next_folder() {
    std::optional<json> a = take();
    if (!a || a->is_null()) {
        return std::nullopt;
    }
    return to_entry(a->is_array() ? a->front() : *a);
}

}  // namespace prv::host
