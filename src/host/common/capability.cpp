#include "host/common/capability.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "util/text.h"

#ifndef PRV_SITE_URL
#define PRV_SITE_URL "https://pravolin.com"
#endif
#ifndef PRV_COMPATIBILITY_URL
#define PRV_COMPATIBILITY_URL "https://pravolin.com/compatibility"
#endif

namespace prv::host {

namespace {

// Every grant is for the window "main" and local pages only. Of the
// framework's services only those the front end calls are granted (and
// built); the file metadata query is among them because the front end needs
// it to tell a folder from a file, and it answers only the kind.
constexpr std::string_view k_granted[] = {
    "plugin:app|version",
    "plugin:dialog|ask",
    "plugin:dialog|message",
    "plugin:dialog|open",
    "plugin:dialog|save",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:fs|stat",
    "plugin:opener|open_url",
    "plugin:process|restart",
    "plugin:store|delete",
    "plugin:store|get",
    "plugin:store|load",
    "plugin:store|save",
    "plugin:store|set",
    "plugin:updater|check",
    "plugin:updater|download_and_install",
    "plugin:window|close",
    "plugin:window|destroy",
};

const UrlPattern k_allow_list[] = {
    {PRV_COMPATIBILITY_URL},
    {PRV_SITE_URL "/**"},
};

struct UrlParts {
    std::string scheme_and_host;  // lower-cased "https://host[:port]"
    std::string rest;             // from the first "/", "?" or "#" on
};

// Splits an absolute https address. Nothing for anything that a browser
// might read another way than we do.
std::optional<UrlParts> split_https(std::string_view url) {
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F || c == '\\') return std::nullopt;
    }
    constexpr std::string_view k_scheme = "https://";
    if (url.size() <= k_scheme.size() || !util::equals_ascii_case_insensitive(url.substr(0, k_scheme.size()), k_scheme)) {
        return std::nullopt;
    }
    const std::string_view after = url.substr(k_scheme.size());
    const std::size_t end = std::min(after.find_first_of("/?#"), after.size());
    const std::string_view authority = after.substr(0, end);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
    UrlParts parts;
    parts.scheme_and_host = "https://" + util::to_ascii_lower(authority);
    parts.rest = std::string(after.substr(end));
    return parts;
}

}  // namespace

bool is_service_key(std::string_view name) {
    return name.starts_with("plugin:");
}

bool service_granted(std::string_view key, std::string_view window_label, bool local_page) {
    if (!local_page || window_label != "main") {
        return false;
    }
    return std::find(std::begin(k_granted), std::end(k_granted), key) != std::end(k_granted);
}

std::span<const UrlPattern> opener_allow_list() {
    return k_allow_list;
}

bool url_allowed(std::string_view url, std::span<const UrlPattern> allow) {
    const auto asked = split_https(url);
    if (!asked) return false;
    for (const UrlPattern& entry : allow) {
        std::string_view pattern = entry.pattern;
        const bool subtree = pattern.ends_with("/**");
        if (subtree) pattern.remove_suffix(3);
        const auto allowed = split_https(pattern);
        if (!allowed || allowed->scheme_and_host != asked->scheme_and_host) continue;
        if (subtree) {
            // The root itself, or any page below it: the asked remainder
            // must continue the root's path at a "/" (or a query or fragment
            // of the root page).
            const std::string& root = allowed->rest;
            if (asked->rest == root) return true;
            if (asked->rest.starts_with(root)) {
                const char next = asked->rest[root.size()];
                if (next == '/' || next == '?' || next == '#') return true;
            }
        } else if (asked->rest == allowed->rest) {
            return true;
        }
    }
    return false;
}

}  // namespace prv::host
