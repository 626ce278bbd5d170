/*
 * Lets an encoder work from a picture held in memory for as long as its file on disk has not
 * changed. current_picture compares stamps, a pointer it returns makes read_unless_handed skip the
 * read, and take_decoded moves the pixels out, so it comes last.
 */
#include "imaging/sized_picture.h"

#include <sys/stat.h>

#include "imaging/source.h"
#include "platform/file_ops.h"

namespace prv::imaging {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat info {};
    if (platform::op_stat(path.c_str(), &info) != 0) return std::nullopt;
    constexpr std::int64_t k_ns = 1'000'000'000;
    FileStamp stamp;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * k_ns + info.st_mtim.tv_nsec;
    stamp.changed_ns = static_cast<std::int64_t>(info.st_ctim.tv_sec) * k_ns + info.st_ctim.tv_nsec;
    return stamp;
}

SizedPicture* current_picture(const std::shared_ptr<SizedPicture>& sized, const std::filesystem::path& source) {
    // write_working_copy empties the image when it must not stand in for the file, so an empty one
    // counts as no picture.
    if (!sized || sized->image.empty()) return nullptr;
    const auto stamp = file_stamp(source);
    if (!stamp || *stamp != sized->stamp) return nullptr;
    return sized.get();
}

Result<std::vector<std::uint8_t>> read_unless_handed(const SizedPicture* handed, const std::filesystem::path& source) {
    if (handed != nullptr) return std::vector<std::uint8_t>{};
    return read_source_for_compress(source);
}

DecodedPhoto take_decoded(SizedPicture& picture) {
    DecodedPhoto photo;
    // Size and span are read before the move below takes the image they describe.
    photo.full_size = {picture.image.width(), picture.image.height()};
    photo.span = whole_span(picture.image);
    photo.orientation = 1;
    photo.image = std::move(picture.image);
    return photo;
}

}  // namespace prv::imaging
