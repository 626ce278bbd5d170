#pragma once
// Internal to saving: a new temporary file holding a whole text, flushed to
// the device and closed, ready to be moved into place (the journal and the
// batch manifest).
// Thread safety: re-entrant.

#include <string>
#include <string_view>

#include "util/result.h"

namespace prv::saving::detail {

// Creates a new file in `folder` named `prefix`, six random characters and
// `suffix`, writes `text`, flushes and closes it, and answers its path. On
// failure the file is removed and the error is the system's text (creation
// and write failures followed by " at path " and the quoted path).
Result<std::string> write_flushed_temp(const std::string& folder, std::string_view prefix, std::string_view suffix,
                                       std::string_view text);

}  // namespace prv::saving::detail
