#include "imaging/metadata_strip.h"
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

bool has_tag(Bytes data, std::size_t offset, std::string_view tag) {
    return offset + tag.size() <= data.size() && std::memcmp(data.data() + offset, tag.data(), tag.size()) == 0;
}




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

bool is_standalone_marker(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// The EXIF segments of a JPEG, or nullopt when its segment structure is
// broken. Entropy-coded data after each start of scan is stepped over up to
// the next marker, so segments between progressive scans are seen too.
std::optional<std::vector<Range>> jpeg_exif_segments(Bytes data) {
    static constexpr std::string_view k_exif_id{"Exif\0\0", 6};
    std::vector<Range> exif;
    const std::size_t n = data.size();
    std::size_t offset = 2;
    while (offset < n) {
        if (data[offset] != 0xFF) return std::nullopt;
        std::size_t at = offset;
        while (at + 1 < n && data[at + 1] == 0xFF) ++at;  // fill bytes stay where they are
        if (at + 1 >= n) return std::nullopt;
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xD9) break;  // end of image: whatever follows is copied as it is
        if (is_standalone_marker(marker)) {
            offset = at + 2;
            continue;
        }
        if (marker == 0x00 || marker == 0xD8 || at + 4 > n) return std::nullopt;
        const std::size_t length = util::load_be16(data.data() + at + 2);
        const std::size_t end = at + 2 + length;
        if (length < 2 || end > n) return std::nullopt;
        if (marker == 0xE1 && length - 2 >= k_exif_id.size() && has_tag(data, at + 4, k_exif_id)) {
            exif.push_back({at, end});
        }
        offset = end;
        if (marker != 0xDA) continue;
        // Entropy-coded data: FF 00 is a stuffed byte and FF D0..D7 a restart
        // marker; any other FF starts the next segment.
        while (offset + 1 < n) {
            if (data[offset] == 0xFF) {
                const std::uint8_t next = data[offset + 1];
                if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) break;
                offset += 2;
            } else {
                ++offset;
            }
        }
        if (offset + 1 >= n) break;  // scan data runs to the end of the file
    }
    return exif;
}

std::optional<std::vector<Range>> png_exif_chunks(Bytes data) {
    std::vector<Range> exif;
    const std::size_t n = data.size();
    std::size_t offset = 8;
    while (offset < n) {
        if (offset + 12 > n) return std::nullopt;
        const std::uint64_t length = util::load_be32(data.data() + offset);
        if (length > 0x7FFF'FFFF) return std::nullopt;
        const std::uint64_t end = offset + 12 + length;
        if (end > n) return std::nullopt;
        if (has_tag(data, offset + 4, "eXIf")) exif.push_back({offset, static_cast<std::size_t>(end)});
        const bool last = has_tag(data, offset + 4, "IEND");
        offset = static_cast<std::size_t>(end);
        if (last) break;
    }
    return exif;
}

struct RiffChunk {
    std::string_view tag;
    Range range;  // header, payload and pad byte
};

StrippedBytes strip_webp(Bytes data) {
    const StrippedBytes unchanged{{data.begin(), data.end()}, StripOutcome::unparsed};
    const std::uint64_t riff_end = 8 + static_cast<std::uint64_t>(util::load_le32(data.data() + 4));
    if (riff_end < 12 || riff_end > data.size()) return unchanged;
    std::vector<RiffChunk> chunks;
    std::uint64_t offset = 12;
    while (offset < riff_end) {
        if (offset + 8 > riff_end) return unchanged;
        const std::uint64_t size = util::load_le32(data.data() + offset + 4);
        if (offset + 8 + size > riff_end) return unchanged;
        // A last chunk of odd size whose pad byte is missing is tolerated.
        const std::uint64_t end = std::min(offset + 8 + size + size % 2, riff_end);
        chunks.push_back({std::string_view(reinterpret_cast<const char*>(data.data()) + offset, 4),
                          {static_cast<std::size_t>(offset), static_cast<std::size_t>(end)}});
        offset = end;
    }

    const auto is = [](std::string_view tag) { return [tag](const RiffChunk& c) { return c.tag == tag; }; };
    if (std::none_of(chunks.begin(), chunks.end(), is("EXIF"))) return {{data.begin(), data.end()}, StripOutcome::none_found};

    const bool needs_extended = std::any_of(chunks.begin(), chunks.end(), [](const RiffChunk& c) {
        return c.tag == "ICCP" || c.tag == "ALPH" || c.tag == "ANIM" || c.tag == "XMP ";
    });
    std::vector<std::uint8_t> out;
    out.reserve(data.size());
    out.insert(out.end(), data.begin(), data.begin() + 12);
    for (const RiffChunk& c : chunks) {
        if (c.tag == "EXIF") continue;
        if (c.tag == "VP8X" && !needs_extended) continue;
        const std::size_t start = out.size();
        out.insert(out.end(), data.begin() + c.range.begin, data.begin() + c.range.end);
        if (c.tag == "VP8X" && c.range.end - c.range.begin > 8) out[start + 8] &= static_cast<std::uint8_t>(~0x08);
    }
    const std::uint32_t riff_size = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riff_size >> (8 * i));
    out.insert(out.end(), data.begin() + riff_end, data.end());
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
    if (bytes.size() >= 13 && has_tag(bytes, 0, "RIFF") && has_tag(bytes, 8, "WEBP")) return strip_webp(bytes);
    return {{bytes.begin(), bytes.end()}, StripOutcome::unparsed};
}

std::vector<std::uint8_t> strip_metadata(Bytes bytes, bool strip) {
    return strip_metadata_checked(bytes, strip).bytes;
}

}  // namespace prv::imaging
