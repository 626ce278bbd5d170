#pragma once
// Naming a photo's format from its content, never its file name, and the
// structural tests for animated PNG and WebP and multi-page TIFF. Every test
// reads a bounded number of header bytes, allocates nothing and never fails.
// Thread safety: pure functions; callable from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "model/intake.h"

namespace prv::imaging {

// The signature table shared with the decoder dispatch.
enum class ImageFormat : std::uint8_t { png, jpeg, gif, webp, tiff, dds, bmp, ico, hdr, avif, openexr, qoi, pnm, farbfeld };

// Lower-case name of a format ("png", "jpeg", "gif", ...).
std::string_view image_format_name(ImageFormat format);

// The leading-byte name: "jxl", "png", "jpeg", "bmp", "tiff", "webp" or
// "avif"; nullopt when none applies.
std::optional<std::string_view> sniff_image_format(std::span<const std::uint8_t> bytes);

// The photo format: the sniffed name, else the signature table; nullopt for
// JPEG XL, other formats and unknown bytes.
std::optional<model::SupportedFormat> detect_photo_format(std::span<const std::uint8_t> bytes);

// The first row of the signature table whose (masked) bytes match, or
// nullopt.
std::optional<ImageFormat> guess_format_by_signature(std::span<const std::uint8_t> bytes);

// True for a PNG whose acTL chunk comes before its first IDAT (within the
// first 64 chunks).
bool is_animated_png(std::span<const std::uint8_t> bytes);

// True for a RIFF/WEBP file with an ANIM chunk or a VP8X animation flag
// before its first image chunk (within the first 32 chunks).
bool is_animated_webp(std::span<const std::uint8_t> bytes);

// True for a classic TIFF with at least two chained image directories (at
// most 100 are walked).
bool is_multipage_tiff(std::span<const std::uint8_t> bytes);

}  // namespace prv::imaging
