/*
 * Creates, writes, flushes and closes a temporary file in that order, removing it if a later step
 * fails; on success the caller owns the file at the returned path.
 */
#include "saving/detail/flushed_temp.h"

#include <cerrno>
#include <cstdint>
#include <span>

#include "platform/file_ops.h"
#include "util/sys_error.h"

namespace prv::saving::detail {

Result<std::string> write_flushed_temp(const std::string& folder, std::string_view prefix, std::string_view suffix,
                                       std::string_view text) {
    auto temp = platform::create_temp_file(folder, prefix, suffix);
    if (!temp) return fail(temp.error().message);
    const auto discard = [&] {
        platform::op_close(temp->fd);
        platform::op_unlink(temp->path.c_str());
    };
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto written = platform::write_all(temp->fd, bytes); !written) {
        discard();
        return fail(platform::at_path(written.error().message, temp->path));
    }
    if (platform::op_fsync(temp->fd) != 0) {
        // Saved first, because the close and unlink in discard can overwrite errno.
        const int error = errno;
        discard();
        return fail(util::system_error_text(error));
    }
    // discard is not used here: Linux releases the descriptor even when close fails, and closing
    // that number again could hit a file another thread has just opened.
    if (platform::op_close(temp->fd) != 0) {
        const int error = errno;
        platform::op_unlink(temp->path.c_str());
        return fail(util::system_error_text(error));
    }
    return std::move(temp->path);
}

}  // namespace prv::saving::detail
