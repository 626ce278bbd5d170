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

// How much of the file's start each attempt holds; the last one is the
// whole file, within the import limit. Almost every header fits in the first; camera JPEGs with large
// EXIF or profile segments in the second or third.
constexpr std::array<std::uint64_t, 3> k_windows = {4096, 65536, 1 << 20};

}  // namespace

std::optional<Verdict> refuse_by_metadata(std::string_view path, struct stat& metadata) {
    const std::string owned(path);
    if (platform::op_lstat(owned.c_str(), &metadata) != 0) return verdicts::unavailable;
    if (S_ISLNK(metadata.st_mode) || runtime::has_linked_component(std::filesystem::path(owned))) {
        return verdicts::link_refused;
    }
    if (S_ISDIR(metadata.st_mode)) return verdicts::not_file;
    return std::nullopt;
}

bool starts_as_gif(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

bool starts_as_jpeg_xl(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t k_container[12] = {0x00, 0x00, 0x00, 0x0C, 0x4A, 0x58,
                                                      0x4C, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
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

Result<imaging::HeaderFacts> read_file_header_facts(const platform::ReadOnlyFile& file, ImageFormat format) {
    const std::uint64_t size = std::min(file.size(), imaging::k_max_import_bytes);
    std::vector<std::uint8_t> bytes;
    for (std::size_t attempt = 0;; ++attempt) {
        const std::uint64_t want = attempt < k_windows.size() ? std::min(k_windows[attempt], size) : size;
        const std::size_t have = bytes.size();
        bytes.resize(static_cast<std::size_t>(want));
        auto read = platform::read_at(file.fd(), have, std::span(bytes).subspan(have));
        if (!read) return fail("Image dimension read failed: " + read.error().message);
        bytes.resize(have + *read);
        auto facts = imaging::read_header_facts(bytes, format);
        const bool file_read_whole = *read < want - have || bytes.size() >= size;
        if (facts || file_read_whole || imaging::guess_format_by_signature(bytes) != format) return facts;
    }
}

}  // namespace prv::intake::detail
