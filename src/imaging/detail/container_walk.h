#pragma once
// The marker-segment walk of a JPEG and the chunk walk of a WebP's RIFF
// container. The colour-profile reader and the metadata stripper both walk
// files with these, so the two always agree on where a file's segments and
// chunks are, and stripping can never change the profile a reader finds.
// Thread safety: pure functions over their input; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace prv::imaging::detail {

// One JPEG marker segment: [begin, end) runs from the FF of its marker
// (after any fill bytes) to the end of its payload, which starts at
// begin + 4.
struct JpegSegment {
    std::uint8_t marker = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

enum class JpegWalkScope : std::uint8_t {
    headers,     // up to the first start of scan, which ends the walk
    whole_file,  // through every scan, up to the end-of-image marker
};

struct JpegWalk {
    std::vector<JpegSegment> segments;  // in file order
    bool sound = true;  // false: the walk met bytes that are no segment and stopped there
};

// The marker segments of `data`, a JPEG (FF D8 ...), from offset 2. Fill
// bytes (FF FF ...) before a marker belong to no segment; the standalone
// markers (01, D0-D7) are stepped over. With `whole_file`, the entropy-coded
// data after each start of scan is stepped over to the next marker (FF 00
// is a stuffed byte, FF D0-D7 a restart marker), so segments between
// progressive scans are seen too; the walk ends soundly at the end-of-image
// marker (whatever follows belongs to no segment), at the end of the data
// between segments, or in scan data that runs to the end. A segment that
// runs past the data, a length below 2, a stray SOI or 00 marker, or a byte
// that is not FF where a marker belongs ends it unsoundly; the segments met
// before stay.
JpegWalk walk_jpeg_segments(std::span<const std::uint8_t> data, JpegWalkScope scope);

// One RIFF chunk: [begin, end) holds its 8-byte header, its payload of
// `size` bytes and its pad byte.
struct RiffChunk {
    std::string_view tag;  // the 4 tag bytes, inside the walked data
    std::size_t begin = 0;
    std::uint32_t size = 0;
    std::size_t end = 0;
};

struct RiffWalk {
    std::vector<RiffChunk> chunks;  // in file order
    std::size_t riff_end = 0;       // where the chunks end: 8 + the RIFF size, at most the data's length
    bool sound = true;              // false: a size does not fit and the walk stopped there
};

// The chunks of `data`, a "RIFF" size "WEBP" file of at least 12 bytes,
// from offset 12 up to where the RIFF size says the container ends: bytes
// after it belong to no chunk. A RIFF size below 4 or past the data, or a
// chunk that runs past the container's end, makes the walk unsound; the
// chunks that fit before it stay. A last chunk of odd size whose pad byte
// is missing is taken as it is.
RiffWalk walk_riff_chunks(std::span<const std::uint8_t> data);

}  // namespace prv::imaging::detail
