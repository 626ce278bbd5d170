#include "util/path_rules.h"

#include <vector>

namespace prv::util {

namespace {

enum class Kind { root, current, parent, normal };

struct Component {
    Kind kind;
    std::size_t begin;
    std::size_t end;
};

// Splits on '/', dropping empty and "." components except a "." that
// starts a relative path (it names the current folder itself).
std::vector<Component> components(std::string_view path) {
    std::vector<Component> out;
    std::size_t pos = 0;
    if (!path.empty() && path[0] == '/') {
        out.push_back({Kind::root, 0, 1});
        pos = 1;
    }
    bool first = out.empty();
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string_view::npos) next = path.size();
        const std::string_view part = path.substr(pos, next - pos);
        if (part == ".") {
            if (first) out.push_back({Kind::current, pos, next});
        } else if (part == "..") {
            out.push_back({Kind::parent, pos, next});
        } else if (!part.empty()) {
            out.push_back({Kind::normal, pos, next});
        }
        if (!part.empty()) first = false;
        pos = next + 1;
    }
    return out;
}

struct NameParts {
    std::string_view stem;
    std::optional<std::string_view> extension;
};

// The name split at its last point: a point that is the name's first
// character does not count, and ".." is all stem.
NameParts split_name(std::string_view name) {
    if (name == "..") return {name, std::nullopt};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

std::optional<std::string_view> path_file_name(std::string_view path) {
    // The last component that is neither empty nor ".", found from the end
    // without splitting the whole path (the folder scan asks this of every
    // file's path).
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view part = path.substr(begin, end - begin);
        if (!part.empty() && part != ".") {
            if (part == "..") return std::nullopt;
            return part;
        }
        if (slash == std::string_view::npos) break;
        end = slash;
    }
    return std::nullopt;
}

std::optional<std::string_view> path_file_stem(std::string_view path) {
    const auto name = path_file_name(path);
    if (!name) return std::nullopt;
    return split_name(*name).stem;
}

std::optional<std::string_view> path_extension(std::string_view path) {
    const auto name = path_file_name(path);
    if (!name) return std::nullopt;
    return split_name(*name).extension;
}

std::optional<std::string_view> path_parent(std::string_view path) {
    const auto comps = components(path);
    if (comps.empty() || comps.back().kind == Kind::root) return std::nullopt;
    if (comps.size() == 1) return path.substr(0, 0);
    const Component& previous = comps[comps.size() - 2];
    return path.substr(0, previous.end);
}

bool can_name_a_path(std::string_view text) { return text.find('\0') == std::string_view::npos; }

std::string path_join(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

}  // namespace prv::util
