/*
 * Splits JPEG and RIFF bytes into lists of offset ranges, copying no payload. The JPEG walk
 * alternates between two states: at a marker, where it reads a segment, and inside scan data,
 * where skip_scan_data finds the next marker. On damage both walks keep the ranges found so far
 * and clear `sound`, so a caller can still use the front of a broken file. Chunk tags are views
 * into the input, which must outlive the result.
 */
#include "imaging/detail/container_walk.h"

#include <algorithm>

#include "util/byte_order.h"

namespace prv::imaging::detail {

namespace {

bool is_standalone_marker(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

constexpr std::uint8_t k_start_of_scan = 0xDA;
constexpr std::uint8_t k_end_of_image = 0xD9;

// The offset of the FF that ends the entropy-coded data starting at
// `offset`, or the data's length when the scan runs to the end.
std::size_t skip_scan_data(std::span<const std::uint8_t> data, std::size_t offset) {
    const std::size_t n = data.size();
    while (offset + 1 < n) {
        if (data[offset] == 0xFF) {
            const std::uint8_t next = data[offset + 1];
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) return offset;
            offset += 2;
        } else {
            ++offset;
        }
    }
    return n;
}

}  // namespace

JpegWalk walk_jpeg_segments(std::span<const std::uint8_t> data, JpegWalkScope scope) {
    JpegWalk walk;
    const std::size_t n = data.size();
    // Moves the walk out, so it may only be used as a return expression: nothing may touch `walk`
    // afterwards.
    const auto broken = [&walk]() -> JpegWalk {
        walk.sound = false;
        return std::move(walk);
    };
    std::size_t offset = 2;
    while (offset < n) {
        if (data[offset] != 0xFF) return broken();
        std::size_t at = offset;
        while (at + 1 < n && data[at + 1] == 0xFF) ++at;
        if (at + 1 >= n) return broken();
        const std::uint8_t marker = data[at + 1];
        if (marker == k_end_of_image) break;
        if (is_standalone_marker(marker)) {
            offset = at + 2;
            continue;
        }
        if (marker == k_start_of_scan && scope == JpegWalkScope::headers) break;
        if (marker == 0x00 || marker == 0xD8 || at + 4 > n) return broken();
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // ends at 20 and has 14 payload bytes.
        const std::size_t length = util::load_be16(data.data() + at + 2);
        const std::size_t end = at + 2 + length;
        if (length < 2 || end > n) return broken();
        walk.segments.push_back({marker, at, end});
        offset = end;
        if (marker == k_start_of_scan) offset = skip_scan_data(data, offset);
    }
    return walk;
}

RiffWalk walk_riff_chunks(std::span<const std::uint8_t> data) {
    RiffWalk walk;
    // Added in 64 bits, so a size near the 32-bit limit cannot wrap to a small end.
    const std::uint64_t declared_end = 8 + static_cast<std::uint64_t>(util::load_le32(data.data() + 4));
    walk.riff_end = static_cast<std::size_t>(std::min<std::uint64_t>(declared_end, data.size()));
    if (declared_end < 12 || declared_end > data.size()) walk.sound = false;
    std::uint64_t offset = 12;
    while (offset < walk.riff_end) {
        if (offset + 8 > walk.riff_end) {
            walk.sound = false;
            break;
        }
        const std::uint32_t size = util::load_le32(data.data() + offset + 4);
        if (offset + 8 + size > walk.riff_end) {
            walk.sound = false;
            break;
        }
        // Five bytes at offset 12 end at 26 with their pad byte, or at 25 when the container stops
        // there.
        const std::uint64_t end = std::min<std::uint64_t>(offset + 8 + size + size % 2, walk.riff_end);
        walk.chunks.push_back({std::string_view(reinterpret_cast<const char*>(data.data()) + offset, 4),
                               static_cast<std::size_t>(offset), size, static_cast<std::size_t>(end)});
        offset = end;
    }
    return walk;
}

}  // namespace prv::imaging::detail
