#pragma once
// Carrying a photo's ICC colour profile: capturing it from a JPEG's APP2
// "ICC_PROFILE" segments, a WebP's ICCP chunk, a PNG's iCCP chunk, a TIFF's
// profile tag or a BMP's embedded profile, writing it into an encoded
// WebP's RIFF container, and giving a lossy WebP with alpha the extended
// header it needs. Byte-level only: no files, no pixels.
// Thread safety: any thread. inject_icc_profile assembles its output in a
// buffer owned by the calling thread, so concurrent calls share nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace prv::imaging {

// The source's ICC profile, or nullopt when it carries none.
// JPEG (FF D8, at least 6 bytes): the APP2 segments before the start of scan
// whose payload begins "ICC_PROFILE\0" followed by a sequence number and a
// count; the data after those 14 bytes, ordered by sequence number (equal
// numbers keep their file order) and concatenated. One collected segment is
// enough for a profile, even an empty one. The segments are walked exactly
// as strip_metadata walks them (fill bytes before a marker are skipped).
// WebP (RIFF....WEBP, at least 20 bytes), when no JPEG segment was found:
// the payload of the first ICCP chunk that lies wholly within the container
// (the end the RIFF size gives, or the data's end when that comes first).
// PNG (the signature): the profile of an iCCP chunk before PLTE and IDAT,
// with a sound CRC, a name of 1 to 79 bytes and compression method 0,
// inflated (at most 16 MiB, the most a JPEG can carry), as PNG decoders
// take it. The working copies the program writes as PNG carry the profile
// of their source this way.
// TIFF (II*\0 or MM\0*): the first directory's ICC profile tag.
// BMP ("BM"): the profile a version 5 header embeds.
// Malformed segments or chunks end the search; this never fails.
std::optional<std::vector<std::uint8_t>> extract_icc_profile(std::span<const std::uint8_t> source);

// `webp` with `profile` stored in an ICCP chunk right after the VP8X chunk:
// a simple lossy or lossless file ("VP8 "/"VP8L" first) gains a VP8X chunk
// (flags 0x20, canvas `width` x `height`, the size the encoder was given); an
// extended file gets 0x20 added to its VP8X flags. The RIFF size is updated.
// When the bytes cannot take the profile, one warning line goes to standard
// error and the bytes come back unchanged:
//   "Warning: invalid WebP RIFF header, cannot inject ICC"
//   "Warning: truncated WebP, cannot inject ICC"
//   "Warning: truncated VP8X chunk, cannot inject ICC"
//   "Warning: unknown WebP chunk type, cannot inject ICC"
std::vector<std::uint8_t> inject_icc_profile(std::span<const std::uint8_t> webp,
                                             std::span<const std::uint8_t> profile, std::uint32_t width,
                                             std::uint32_t height);

// A WebP whose first chunk is ALPH (alpha without the extended header it
// requires) gains an 18-byte VP8X chunk (flags 0x10, canvas `width` x
// `height`) after the RIFF header, with the RIFF size updated. Any other byte
// string comes back unchanged.
std::vector<std::uint8_t> ensure_vp8x_for_alpha(std::span<const std::uint8_t> webp, std::uint32_t width,
                                                std::uint32_t height);

// False when `profile` is recognisably an ICC profile (the "acsp" signature at
// byte 36) whose data colour space (bytes 16-19) is not RGB, such as the grey
// or CMYK profile of a grey or CMYK JPEG. Our encoders always write RGB
// pixels, and a grey or CMYK profile on them would make colour-managed
// viewers misread every pixel. Anything else, unrecognised bytes included,
// counts as fitting: it is carried byte for byte as before.
bool icc_profile_fits_rgb(std::span<const std::uint8_t> profile);

// The same test for pixels of `channels` (1..4): a grey profile ("GRAY")
// fits grey and grey with alpha, an RGB one RGB and RGBA.
bool icc_profile_fits(std::span<const std::uint8_t> profile, int channels);

}  // namespace prv::imaging
