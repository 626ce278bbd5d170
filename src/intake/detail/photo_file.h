#pragma once
// Reading just enough of a photo file: its first bytes, and its header as a
// decoder reads it, from an open regular file.
// Thread safety: re-entrant; each call reads only the file it is given.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "imaging/decode.h"
#include "imaging/format_detect.h"
#include "intake/inspect_result.h"
#include "platform/file_ops.h"
#include "util/result.h"

namespace prv::intake::detail {

// An allocator whose resize leaves new bytes uninitialised: they are read
// into at once, and zeroing a window of a file first costs as much again.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
};

// The bytes read so far from a file's start. One buffer can serve file
// after file (clear it between them), keeping its memory.
using FileStart = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// The first checks of every intake check of one path, none of which reads
// the file: its metadata (read without following a link) must be readable,
// neither the path nor a folder above it may be a link, and it may not be a
// folder. Answers the refusal, or nothing and the metadata.
std::optional<Verdict> refuse_by_metadata(std::string_view path, struct stat& metadata);

// Content tests the image decoders are never asked about.
bool starts_as_gif(std::span<const std::uint8_t> bytes);
bool starts_as_jpeg_xl(std::span<const std::uint8_t> bytes);

// The decoder a file name asks for, by its ASCII lower-cased extension:
// jpg, jpe, jpeg, jfif; png, apng; gif; webp; tif, tiff; bmp; avif. None
// for any other extension, or none.
std::optional<imaging::ImageFormat> format_from_extension(std::string_view path);

// The header facts of an open file as the decoder for `format` reads them,
// from as little of the file's start as it needs. `start` holds what has
// been read from the file's start so far (possibly nothing) and grows: a
// few kilobytes first, then more (up to the whole file, within the import
// limit) only while the refusal may be for want of bytes, that is while the
// bytes carry that format's signature. Errors: read_header_facts's text, or
// "Image dimension read failed: " and the system's text of a failed read.
Result<imaging::HeaderFacts> read_file_header_facts(const platform::ReadOnlyFile& file, imaging::ImageFormat format,
                                                    FileStart& start);

// The first window of the file's start that read_file_header_facts tries.
inline constexpr std::size_t k_first_window = 4096;

// Reads from the file's start until `start` holds `want` bytes (at most the
// size the file had when it was opened) or the file ends. Errors: the
// system's text.
Result<void> read_start(const platform::ReadOnlyFile& file, FileStart& start, std::uint64_t want);

}  // namespace prv::intake::detail
