#pragma once
// The lossless PNG optimiser: reads a PNG held in memory, checks every
// chunk's CRC, inflates and unfilters its image data within the decode
// limits, stores the same pixels in the smallest form it finds (bit depth,
// colour type, palette, transparency), refilters and recompresses them with
// libdeflate, and keeps only the chunks that matter for display.
// Thread safety: re-entrant; calls on different threads share nothing but
// read-only tables (each thread keeps its own libdeflate state).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "imaging/image.h"
#include "imaging/png/png_writer.h"
#include "runtime/hardware_profile.h"
#include "util/result.h"

namespace prv::imaging::png {

// light: libdeflate level 5; strong: libdeflate level 10. Neither
// compresses the whole image once per filter choice: the rows are filtered
// once, by the heuristic of RowFilter::automatic unless told otherwise.
enum class OptimiseLevel : std::uint8_t { light, strong };

// 5 or 10.
int deflate_level(OptimiseLevel level);

// strong for tier high, light for low and mid.
OptimiseLevel level_for_tier(runtime::HardwareTier tier);

struct OptimiseOptions {
    OptimiseLevel level = OptimiseLevel::light;
    RowFilter filter = RowFilter::automatic;
};

// Whether an ancillary chunk survives optimisation: "cICP", "iCCP", "sRGB",
// "pHYs", "acTL", "fcTL" and "fdAT". Every other ancillary chunk ("eXIf",
// text and time chunks among them) is dropped; the critical chunks are
// rebuilt.
bool is_kept_chunk(std::string_view type);

// The optimised file. Pixels never change: a decoder gives the same RGBA
// (at the same sample precision) for every pixel. The result's header,
// palette, transparency and image data are never larger together than the
// input's: when recompression does not win, the input's own are kept.
// Interlaced input comes out non-interlaced. An animated PNG (acTL) keeps
// its colour type, bit depth and palette, since its frames share them;
// an interlaced animated PNG keeps its image data as it is. With a colour
// profile (iCCP), colour never becomes grey and grey never becomes a
// palette, since a profile only fits one of the two.
// Errors (no prefix): the texts of read_chunks, parse_header and
// check_header_limits; "Unsupported critical PNG chunk XXXX"; "Missing PLTE
// chunk"; "Invalid PLTE chunk"; "Missing PNG image data"; "Truncated PNG
// image data"; "Corrupt PNG image data"; "PNG image data is larger than its
// header declares"; "Invalid PNG row filter"; "Out of memory".
Result<std::vector<std::uint8_t>> optimise_png(std::span<const std::uint8_t> png, const OptimiseOptions& options = {});

// The PNG for a transparent photo with a print density: the photo as 8-bit
// RGBA, IHDR, pHYs (phys_for_dpi), IDAT and IEND, then optimised at `level`
// (pHYs survives). Errors: "Failed to encode PNG header: ..." or "Failed to
// encode PNG pixels: ..." followed by the writer's text, "Failed to
// optimize PNG: " followed by the optimiser's text.
Result<std::vector<std::uint8_t>> encode_png_with_density(const Image& image, std::uint16_t dpi, OptimiseLevel level);

}  // namespace prv::imaging::png
