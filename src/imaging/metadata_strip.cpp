/*
 * Cuts EXIF blocks out of JPEG, PNG and WebP bytes by copying what lies around them.
 * strip_metadata_checked picks the container from its leading bytes. The JPEG and PNG finders hand
 * strip_ranges a list of byte ranges, where nullopt stands for a broken structure and an empty
 * list for no EXIF. WebP is rebuilt chunk by chunk instead, because its header carries a total
 * size and its VP8X chunk carries flags that must agree with what remains.
 */
#include "imaging/metadata_strip.h"

#include "imaging/detail/container_walk.h"
#include "util/byte_order.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace prv::imaging {

namespace {

using Bytes = std::span<const std::uint8_t>;

// A half-open byte range [begin, end) of the input.
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The length test comes first, so a tag that would run past the end answers false without being
// read.
bool has_tag(Bytes data, std::size_t offset, std::string_view tag) {
    return offset + tag.size() <= data.size() && std::memcmp(data.data() + offset, tag.data(), tag.size()) == 0;
}

// The ranges must be ascending and must not overlap, since each copy runs from the end of the last
// removed range to the start of the next. For 100 bytes without [10, 20) and [50, 60) it copies 0
// to 10, 20 to 50 and 60 to 100, which leaves 80.
std::vector<std::uint8_t> copy_without(Bytes data, const std::vector<Range>& removed) {
    std::vector<std::uint8_t> out;
    out.reserve(data.size());
    std::size_t at = 0;
    for (const Range& range : removed) {
        out.insert(out.end(), data.begin() + at, data.begin() + range.begin);
        at = range.end;
    }
    out.insert(out.end(), data.begin() + at, data.end());
    return out;
}

// The EXIF segments of a JPEG, or nullopt when its segment structure is
// broken. The whole file is walked, so segments between progressive scans
// are seen too.
std::optional<std::vector<Range>> jpeg_exif_segments(Bytes data) {
    // The explicit length keeps the two NUL bytes; built from the literal alone, the view would
    // end at "Exif".
    static constexpr std::string_view k_exif_id{"Exif\0\0", 6};
    const detail::JpegWalk walk = detail::walk_jpeg_segments(data, detail::JpegWalkScope::whole_file);
    if (!walk.sound) return std::nullopt;
    std::vector<Range> exif;
    for (const detail::JpegSegment& segment : walk.segments) {
        // The payload starts after two marker bytes and two length bytes, so a match needs at
        // least 10 bytes. The marker alone is not enough, because XMP also travels in APP1 and has
        // to stay.
        if (segment.marker == 0xE1 && segment.end - segment.begin >= 4 + k_exif_id.size() &&
            has_tag(data, segment.begin + 4, k_exif_id)) {
            exif.push_back({segment.begin, segment.end});
        }
    }
    return exif;
}

// Walks forward from the signature, so the ranges come out in the order copy_without needs. The
// walk ends at IEND or at the end of the data, and whatever follows IEND is neither checked nor
// removed.
std::optional<std::vector<Range>> png_exif_chunks(Bytes data) {
    std::vector<Range> exif;
    const std::size_t n = data.size();
    std::size_t offset = 8;
    while (offset < n) {
        // Length, type and CRC take 12 bytes even when a chunk has no data.
        if (offset + 12 > n) return std::nullopt;
        const std::uint64_t length = util::load_be32(data.data() + offset);
        if (length > 0x7FFF'FFFF) return std::nullopt;
        // The sum is made in 64 bits, so a large length cannot wrap past the test below. A chunk
        // at offset 8 with 20 data bytes ends at 40.
        const std::uint64_t end = offset + 12 + length;
        if (end > n) return std::nullopt;
        if (has_tag(data, offset + 4, "eXIf")) exif.push_back({offset, static_cast<std::size_t>(end)});
        const bool last = has_tag(data, offset + 4, "IEND");
        offset = static_cast<std::size_t>(end);
        if (last) break;
    }
    return exif;
}

StrippedBytes strip_webp(Bytes data) {
    const detail::RiffWalk walk = detail::walk_riff_chunks(data);
    if (!walk.sound) return {{data.begin(), data.end()}, StripOutcome::unparsed};
    const auto& chunks = walk.chunks;
    const auto is = [](std::string_view tag) { return [tag](const detail::RiffChunk& c) { return c.tag == tag; }; };
    if (std::none_of(chunks.begin(), chunks.end(), is("EXIF"))) return {{data.begin(), data.end()}, StripOutcome::none_found};

    const bool needs_extended = std::any_of(chunks.begin(), chunks.end(), [](const detail::RiffChunk& c) {
        return c.tag == "ICCP" || c.tag == "ALPH" || c.tag == "ANIM" || c.tag == "XMP ";
    });
    std::vector<std::uint8_t> out;
    out.reserve(data.size());
    // The 12-byte RIFF header is copied with its old size, which is corrected once the kept chunks
    // are in place.
    out.insert(out.end(), data.begin(), data.begin() + 12);
    for (const detail::RiffChunk& c : chunks) {
        if (c.tag == "EXIF") continue;
        if (c.tag == "VP8X" && !needs_extended) continue;
        const std::size_t start = out.size();
        out.insert(out.end(), data.begin() + c.begin, data.begin() + c.end);
        // The flags are the first payload byte, behind the 4-byte tag and 4-byte size; the length
        // test covers a VP8X without payload. Only the copy in `out` changes, never the input.
        if (c.tag == "VP8X" && c.end - c.begin > 8) out[start + 8] &= static_cast<std::uint8_t>(~0x08);
    }
    // The RIFF size leaves out the first 8 bytes and is taken before the trailing bytes are
    // appended, so those stay outside the container. With 1000 bytes in `out` it is 992, stored
    // low byte first as E0 03 00 00.
    const std::uint32_t riff_size = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riff_size >> (8 * i));
    out.insert(out.end(), data.begin() + walk.riff_end, data.end());
    return {std::move(out), StripOutcome::removed};
}

StrippedBytes strip_ranges(Bytes data, const std::optional<std::vector<Range>>& exif) {
    if (!exif) return {{data.begin(), data.end()}, StripOutcome::unparsed};
    if (exif->empty()) return {{data.begin(), data.end()}, StripOutcome::none_found};
    return {copy_without(data, *exif), StripOutcome::removed};
}

}  // namespace

StrippedBytes strip_metadata_checked(Bytes bytes, bool strip) {
    if (!strip) return {{bytes.begin(), bytes.end()}, StripOutcome::not_asked};
    static constexpr std::uint8_t k_png_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= 5 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        return strip_ranges(bytes, jpeg_exif_segments(bytes));
    }
    if (bytes.size() >= 8 && std::equal(std::begin(k_png_signature), std::end(k_png_signature), bytes.begin())) {
        return strip_ranges(bytes, png_exif_chunks(bytes));
    }
    // The 13th byte means that something follows the 12-byte header.
    if (bytes.size() >= 13 && has_tag(bytes, 0, "RIFF") && has_tag(bytes, 8, "WEBP")) return strip_webp(bytes);
    return {{bytes.begin(), bytes.end()}, StripOutcome::unparsed};
}

std::vector<std::uint8_t> strip_metadata(Bytes bytes, bool strip) {
    return strip_metadata_checked(bytes, strip).bytes;
}

}  // namespace prv::imaging
