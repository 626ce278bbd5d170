#pragma once
// What the vault's answers and events share: the time object and path texts
// of their generic JSON objects.

#include <filesystem>
#include <string>

#include "model/vault.h"
#include "util/json.h"
#include "util/text.h"

namespace prv::vault::detail {

// A path as text; bytes that are not UTF-8 become U+FFFD.
inline std::string display_path(const std::filesystem::path& path) { return util::lossy_utf8(path.native()); }

// {"nanos_since_epoch","secs_since_epoch"}: a generic object keeps its keys
// sorted, nested ones included.
inline util::json::Tree time_tree(const model::SystemTime& time) {
    return {{"secs_since_epoch", time.secs_since_epoch}, {"nanos_since_epoch", time.nanos_since_epoch}};
}

}  // namespace prv::vault::detail
