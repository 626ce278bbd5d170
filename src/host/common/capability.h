#pragma once
// The access list built into the program: which framework services a page
// may call over the bridge, from which window, and which addresses the
// opener may hand to the browser. Only the main window's own (local) pages
// hold grants; the splash page and any remote page hold none.
// Thread safety: pure functions over constant data.

#include <span>
#include <string>
#include <string_view>

namespace prv::host {

// True when `key` ("plugin:<kind>|<command>") is granted to a page of the
// window labelled `window_label`; `local_page` says whether the page is one
// of our own embedded pages.
bool service_granted(std::string_view key, std::string_view window_label, bool local_page);

// True for a framework service key, i.e. a name beginning with "plugin:".
bool is_service_key(std::string_view name);

// One entry of the opener's allow-list: an exact address, or, when it ends
// in "/**", every page below the address before it.
struct UrlPattern {
    std::string pattern;
};

// The opener's allow-list of this build: the compatibility page (exact) and
// the maker's site root followed by "/**" (build settings
// PRV_COMPATIBILITY_URL and PRV_SITE_URL).
std::span<const UrlPattern> opener_allow_list();

// True when `url` may be opened in the browser under `allow`: an https
// address without user name or password, control characters, blanks or
// backslashes, whose scheme and host match a pattern exactly (compared
// without regard to case) and whose remainder equals the exact pattern's or
// lies below the site pattern's root. Everything else (other schemes such
// as http:, mailto:, file: and javascript:, lookalike hosts, other ports) is
// refused.
bool url_allowed(std::string_view url, std::span<const UrlPattern> allow);

}  // namespace prv::host
