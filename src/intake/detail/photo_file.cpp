/*
 * Judges a photo file as cheaply as possible: first from its metadata, then from its name, then
 * from a growing run of its first bytes. The header reader asks read_start to extend a buffer the
 * caller owns and parses the whole buffer again after each extension, so bytes already read are
 * not fetched twice. The buffer must hold bytes of the same file, starting at offset zero.
 */
#include "intake/detail/photo_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <array>
#include <string>

#include "imaging/source.h"
#include "runtime/file_helpers.h"
#include "util/path_rules.h"
#include "util/text.h"

namespace prv::intake::detail {

namespace {

using imaging::ImageFormat;

struct ExtensionRow {
    std::string_view extension;
    ImageFormat format;
};

// Rows are matched exactly against a lower-cased extension, so a row with a capital letter would
// never be found.
constexpr std::array<ExtensionRow, 12> k_extensions = {{
    {"jpg", ImageFormat::jpeg},
    {"jpe", ImageFormat::jpeg},
    {"jpeg", ImageFormat::jpeg},
    {"jfif", ImageFormat::jpeg},
    {"png", ImageFormat::png},
    {"apng", ImageFormat::png},
    {"gif", ImageFormat::gif},
    {"webp", ImageFormat::webp},
    {"tif", ImageFormat::tiff},
    {"tiff", ImageFormat::tiff},
    {"bmp", ImageFormat::bmp},
    {"avif", ImageFormat::avif},
}};


}  // namespace

std::optional<Verdict> refuse_by_metadata(std::string_view path, struct stat& metadata) {
    const std::string owned(path);
    if (platform::op_lstat(owned.c_str(), &metadata) != 0) return verdicts::unavailable;
    // The link test comes before the folder test, so a path reached through a linked folder is
    // refused as a link even when it names a folder itself.
    if (S_ISLNK(metadata.st_mode) || runtime::has_linked_component(std::filesystem::path(owned))) {
        return verdicts::link_refused;
    }
    // Only folders are refused by kind here; other special files pass and are left to the step
    // that opens the file.
    if (S_ISDIR(metadata.st_mode)) return verdicts::not_file;
    return std::nullopt;
}

bool starts_as_gif(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

bool starts_as_jpeg_xl(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t k_container[12] = {0x00, 0x00, 0x00, 0x0C, 0x4A, 0x58,
                                                      0x4C, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
    // The length is tested before the bytes are compared, so a short or empty buffer is never read
    // past its end.
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), k_container, 12) == 0) return true;
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0x0A;
}

std::optional<ImageFormat> format_from_extension(std::string_view path) {
    const auto extension = util::path_extension(path);
    if (!extension) return std::nullopt;
    const std::string lower = util::to_ascii_lower(*extension);
    for (const ExtensionRow& row : k_extensions) {
        if (row.extension == lower) return row.format;
    }
    return std::nullopt;
}

Result<void> read_start(const platform::ReadOnlyFile& file, FileStart& start, std::uint64_t want) {
    // Never past the size the file had when it was opened: a smaller file is
    // then read in one call.
    want = std::min(want, file.size());
    const std::size_t have = start.size();
    if (want <= have) return {};
    // The buffer grows before the read and is cut back after it, because the new bytes are
    // uninitialised until the read fills them. With 4096 bytes held and 65536 wanted, 61440 are
    // read at offset 4096. A failed read leaves the earlier 4096 as they were.
    start.resize(static_cast<std::size_t>(want));
    auto read = platform::read_at(file.fd(), have, std::span(start).subspan(have));
    start.resize(have + (read ? *read : 0));
    if (!read) return fail(read.error());
    return {};
}

Result<imaging::HeaderFacts> read_file_header_facts(const platform::ReadOnlyFile& file, ImageFormat format,
                                                    FileStart& start) {
    const std::uint64_t size = std::min(file.size(), imaging::k_max_import_bytes);
    // Almost every header fits in the first window, a camera JPEG with a
    // large EXIF or profile segment in the second or third.
    const std::array<std::uint64_t, 4> windows = {k_first_window, 65536, 1 << 20, size};
    Result<imaging::HeaderFacts> facts = fail("Image dimension read failed: nothing read");
    bool parsed = false;
    for (std::uint64_t window : windows) {
        const std::uint64_t want = std::min(window, size);
        // The first pass parses even when the buffer already covers its window. If a caller passes
        // in 65536 bytes, the 4096 pass parses them all and the 65536 pass is skipped as it would
        // add nothing.
        if (parsed && want <= start.size()) continue;
        if (auto read = read_start(file, start, want); !read) {
            return fail("Image dimension read failed: " + read.error().message);
        }
        parsed = true;
        facts = imaging::read_header_facts(start, format);
        // A buffer shorter than asked for means the file ended early. For a 10000-byte file the
        // second window is cut to 10000, which reaches the size and ends the loop.
        const bool file_ended = start.size() < want || start.size() >= size;
        // More bytes never help a format without a decoder (an AVIF file
        // would otherwise be read whole only to be refused).
        if (facts || file_ended || !imaging::has_decoder(format) || imaging::guess_format_by_signature(start) != format) {
            break;
        }
    }
    return facts;
}

}  // namespace prv::intake::detail
