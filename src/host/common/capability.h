#pragma once
// The access list built into the program: which framework services a page
// may call over the bridge, from which window. Only the main window's own
// (local) pages hold grants; the splash page and any remote page hold none.
// Thread safety: pure functions over constant data.

#include <string_view>

namespace prv::host {

// True when `key` ("plugin:<kind>|<command>") is granted to a page of the
// window labelled `window_label`; `local_page` says whether the page is one
// of our own embedded pages.
bool service_granted(std::string_view key, std::string_view window_label, bool local_page);

// True for a framework service key, i.e. a name beginning with "plugin:".
bool is_service_key(std::string_view name);

}  // namespace prv::host
