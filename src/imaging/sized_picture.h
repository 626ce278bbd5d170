#pragma once
// A resized working copy's picture kept in memory beside its file, so that
// the encoder that follows the resize pass need not read and decode again
// the PNG the pass has just written. The file stays the reference: the
// picture stands in for it only while the file carries the stamp it had
// when it was written, and it is exactly what decoding that file gives.
// Thread safety: file_stamp is stateless; a SizedPicture belongs to one
// photo's encoder at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/decode.h"
#include "imaging/image.h"
#include "util/result.h"

namespace prv::imaging {

// What tells one version of a file from another: its identity, size and
// change times to the nanosecond.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file at `path` (a link at the end is followed); nullopt
// when it cannot be examined.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// A working copy that the resize pass rewrote as PNG.
struct SizedPicture {
    Image image;  // the pixels, as decoding the file gives them (8 or 16 bits, 1 to 4 channels)
    std::optional<std::vector<std::uint8_t>> profile;  // extract_icc_profile of the file's bytes
    FileStamp stamp;  // the file as written
};

// The picture handed over with an encoder's job, when there is one and the
// working copy at `source` still carries its stamp; nullptr otherwise, and
// the encoder reads and decodes the file as usual.
SizedPicture* current_picture(const std::shared_ptr<SizedPicture>& sized, const std::filesystem::path& source);

// The working copy's bytes for its encoder, read as read_source_for_compress
// reads them (its errors unchanged); none when the encoder was handed the
// picture (`handed` not null) and needs no bytes of the file.
Result<std::vector<std::uint8_t>> read_unless_handed(const SizedPicture* handed, const std::filesystem::path& source);

// What decode_source answers for the picture's file (upright as it is, not
// reduced), taking the picture's pixels.
DecodedPhoto take_decoded(SizedPicture& picture);

}  // namespace prv::imaging
