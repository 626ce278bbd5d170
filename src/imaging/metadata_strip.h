#pragma once
// Removing the EXIF block (camera data, GPS position, capture time) from a
// JPEG, PNG or WebP about to be delivered, leaving everything else (XMP, ICC
// profiles, density, text) byte for byte in place so that stripping never
// changes how a photo looks. Our own container walk: nothing is decoded or
// re-serialised.
// Thread safety: pure functions over their input; any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace prv::imaging {

// What strip_metadata_checked found.
enum class StripOutcome : std::uint8_t {
    not_asked,   // strip was false: the bytes were not looked at
    removed,     // at least one EXIF block was removed
    none_found,  // a well-formed JPEG, PNG or WebP without EXIF: bytes unchanged
    unparsed,    // not a JPEG, PNG or WebP, or a damaged container: bytes
                 // unchanged, and any EXIF they hold is still there
};

struct StrippedBytes {
    std::vector<std::uint8_t> bytes;
    StripOutcome outcome = StripOutcome::not_asked;
};

// The bytes without their EXIF block when `strip` is true:
// - JPEG (FF D8 FF, at least 5 bytes): every APP1 segment whose payload is at
//   least 6 bytes and begins "Exif\0\0" (anywhere in the file);
// - PNG (the 8-byte signature): every "eXIf" chunk (other chunks keep their
//   CRCs);
// - WebP (RIFF....WEBP, at least 13 bytes): every "EXIF" chunk, with the RIFF
//   size brought up to date; VP8X stays with its EXIF flag (0x08) cleared
//   while an ICCP, ALPH, ANIM or "XMP " chunk remains, else it is removed and
//   the file becomes a simple WebP.
// Everything else, bytes between or after segments and chunks included, is
// copied in order. A container without EXIF comes back identical. Never fails.
StrippedBytes strip_metadata_checked(std::span<const std::uint8_t> bytes, bool strip);

// strip_metadata_checked's bytes alone.
std::vector<std::uint8_t> strip_metadata(std::span<const std::uint8_t> bytes, bool strip);

}  // namespace prv::imaging
