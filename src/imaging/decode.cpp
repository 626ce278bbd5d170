/*
 * Chooses a codec by format, turns its exceptions into error texts and delivers the photo upright.
 * The main path measures the photo from its header, tests the pixel limits, decodes, and checks
 * the decoded size against the measured one. Only then does it rotate the pixels and swap the
 * reported sizes to match. Codecs work in stored orientation and merely report the EXIF value, so
 * sizes are comparable with the header until that last step.
 */
#include "imaging/decode.h"

#include <exception>
#include <new>
#include <string>

#include "imaging/codecs/bmp.h"
#include "imaging/codecs/gif.h"
#include "imaging/codecs/jpeg.h"
#include "imaging/codecs/png.h"
#include "imaging/codecs/tiff.h"
#include "imaging/codecs/webp.h"
#include "imaging/format_detect.h"
#include "imaging/orientation.h"

namespace prv::imaging {

namespace {

// Changes only a leading ASCII a to z, so "tiff" becomes "Tiff"; an empty name or any other first
// character is left alone.
std::string capitalised(std::string_view name) {
    std::string s(name);
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// A new format needs a case here, in header_facts_of, in decode_with and in has_decoder. Where one
// is left out, the default refuses the format or reports it as having no decoder.
Result<Dimensions> dimensions_of(ImageFormat format, std::span<const std::uint8_t> bytes) {
    switch (format) {
        case ImageFormat::jpeg: return codecs::jpeg_dimensions(bytes);
        case ImageFormat::png: return codecs::png_dimensions(bytes);
        case ImageFormat::webp: return codecs::webp_dimensions(bytes);
        case ImageFormat::tiff: return codecs::tiff_dimensions(bytes);
        case ImageFormat::gif: return codecs::gif_dimensions(bytes);
        case ImageFormat::bmp: return codecs::bmp_dimensions(bytes);
        default: return fail("The image format " + capitalised(image_format_name(format)) + " is not supported");
    }
}

// Four codecs report alpha themselves. For JPEG and GIF it follows from the format, so only the
// size is read.
Result<HeaderFacts> header_facts_of(ImageFormat format, std::span<const std::uint8_t> bytes) {
    switch (format) {
        case ImageFormat::png: return codecs::png_header_facts(bytes);
        case ImageFormat::webp: return codecs::webp_header_facts(bytes);
        case ImageFormat::tiff: return codecs::tiff_header_facts(bytes);
        case ImageFormat::bmp: return codecs::bmp_header_facts(bytes);
        // Our JPEG decoder answers grey or RGB, our GIF decoder RGBA.
        case ImageFormat::jpeg:
        case ImageFormat::gif: {
            auto size = dimensions_of(format, bytes);
            if (!size) return fail(size.error());
            return HeaderFacts{*size, format == ImageFormat::gif};
        }
        default: return fail("The image format " + capitalised(image_format_name(format)) + " is not supported");
    }
}

// The target reaches only the JPEG and WebP codecs; the others decode whole and leave the later
// resample to do all the shrinking.
Result<DecodedPhoto> decode_with(ImageFormat format, std::span<const std::uint8_t> bytes,
                                 const ResampleTarget& target) {
    switch (format) {
        case ImageFormat::jpeg: return codecs::jpeg_decode(bytes, target);
        case ImageFormat::png: return codecs::png_decode(bytes);
        case ImageFormat::webp: return codecs::webp_decode(bytes, target);
        case ImageFormat::tiff: return codecs::tiff_decode(bytes);
        case ImageFormat::gif: return codecs::gif_decode(bytes);
        case ImageFormat::bmp: return codecs::bmp_decode(bytes);
        default: return fail("The image format " + capitalised(image_format_name(format)) + " is not supported");
    }
}

// The codec wrappers are the fence for exceptions from std and third-party
// code (an allocation failure, say): they become decoder texts.
template <typename F>
auto fenced(F&& f) -> decltype(f()) {
    // `f` must return a Result, since the failures below convert to its type. bad_alloc derives
    // from std::exception, so it has to be caught first or it would surface with the library's own
    // wording.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return fail("Memory limit exceeded");
    } catch (const std::exception& e) {
        return fail(std::string(e.what()));
    }
}

}  // namespace

// Sides are tested before the pixel count, so a 40000×10 photo is refused for its width although
// it has only 400,000 pixels.
Result<void> check_decode_limits(Dimensions d) {
    if (d.width > k_max_side || d.height > k_max_side) {
        return fail("Image dimensions too large: " + std::to_string(d.width) + "\u00d7" + std::to_string(d.height) +
                    " exceeds the " + std::to_string(k_max_side) + " pixel limit.");
    }
    const std::uint64_t pixels = std::uint64_t{d.width} * d.height;
    if (pixels > k_max_pixels) {
        // Both counts are divided as integers and round down: 12500×10100 is 126,250,000 pixels
        // and reads as 126 million.
        return fail("Image too large: " + std::to_string(pixels / 1'000'000) + " million pixels exceeds the " +
                    std::to_string(k_max_pixels / 1'000'000) + " million pixel limit.");
    }
    return {};
}

Result<Dimensions> read_image_dimensions(std::span<const std::uint8_t> bytes) {
    // The content's signature picks the codec here, while read_header_facts takes the caller's
    // word for the format.
    auto format = guess_format_by_signature(bytes);
    if (!format) return fail("Image dimension read failed: The image format could not be determined");
    auto d = fenced([&] { return dimensions_of(*format, bytes); });
    if (!d) return fail("Image dimension read failed: " + d.error().message);
    return d;
}

bool has_decoder(ImageFormat format) {
    switch (format) {
        case ImageFormat::jpeg:
        case ImageFormat::png:
        case ImageFormat::webp:
        case ImageFormat::tiff:
        case ImageFormat::gif:
        case ImageFormat::bmp: return true;
        default: return false;
    }
}

Result<HeaderFacts> read_header_facts(std::span<const std::uint8_t> bytes, ImageFormat format) {
    // No signature test comes first, so bytes of another format fail inside the chosen codec and
    // get the same prefix as other header errors.
    auto facts = fenced([&] { return header_facts_of(format, bytes); });
    if (!facts) return fail("Image dimension read failed: " + facts.error().message);
    return facts;
}

bool worth_reducing(Dimensions photo, Dimensions target) {
    // Without this a zero side would pass the comparison below, and a decoder would be asked for
    // an empty image.
    if (target.width == 0 || target.height == 0) return false;
    // Widened so that doubling a large target cannot wrap. For a 4000×3000 photo, 2000×1500
    // passes, while 2001×1500 fails because 4002 exceeds 4000.
    return std::uint64_t{target.width} * 2 <= photo.width && std::uint64_t{target.height} * 2 <= photo.height;
}

Dimensions jpeg_scaled_size(Dimensions photo, std::uint32_t eighths) {
    const auto scaled = [eighths](std::uint32_t side) {
        // Adding 7 before dividing by 8 rounds up: a side of 1001 at 3 eighths gives 3010 / 8 =
        // 376. A non-zero side therefore never shrinks to zero.
        return static_cast<std::uint32_t>((std::uint64_t{side} * eighths + 7) / 8);
    };
    return {scaled(photo.width), scaled(photo.height)};
}

std::uint32_t jpeg_reduced_eighths(Dimensions photo, Dimensions target) {
    if (!worth_reducing(photo, target)) return 8;
    // Goes upward so the first fit is the smallest decode. For 4000×3000 toward 800×600 the output
    // must reach 1600×1200: 3 eighths gives 1500×1125, too small, and 4 gives 2000×1500, so 4 is
    // returned.
    for (std::uint32_t eighths = 1; eighths < 8; ++eighths) {
        const Dimensions scaled = jpeg_scaled_size(photo, eighths);
        if (std::uint64_t{scaled.width} >= std::uint64_t{target.width} * 2 &&
            std::uint64_t{scaled.height} >= std::uint64_t{target.height} * 2) {
            return eighths;
        }
    }
    // Reached when even 7 eighths is too small: a 4000-wide photo wanted at 1900 needs 3800, but 7
    // eighths gives 3500.
    return 8;
}

Result<DecodedPhoto> decode_source_toward(std::span<const std::uint8_t> bytes, const ResampleTarget& target) {
    auto d = read_image_dimensions(bytes);
    if (!d) return fail(d.error());
    // Tested on the header's size, before the codec is asked for any pixels.
    if (auto ok = check_decode_limits(*d); !ok) return fail(ok.error());
    // Cannot be empty: read_image_dimensions succeeded, and it makes the same guess on the same
    // bytes first.
    const ImageFormat format = *guess_format_by_signature(bytes);
    auto photo = fenced([&] { return decode_with(format, bytes, target); });
    if (!photo) return fail("Image decode failed: " + photo.error().message);
    // Decoders that cannot reduce leave the full size and span to be read off
    // the image.
    if (photo->full_size == Dimensions{}) photo->full_size = {photo->image.width(), photo->image.height()};
    // Filled in before the pixels are turned, so the span is in stored orientation like the rest
    // and the swap at the end applies to it too.
    if (photo->span == PhotoSpan{}) photo->span = whole_span(photo->image);
    // The header read above and the decoder must agree, or the limits that
    // were tested were not the limits of these pixels. A reduced image is
    // never larger than its photo.
    const bool reduced_within = photo->image.width() <= d->width && photo->image.height() <= d->height;
    // The full size must match exactly, while the image is only bounded by it: a 4000×3000 photo
    // decoded at 1600×1200 passes, provided the codec reports 4000×3000 as its full size.
    if (photo->full_size != *d || !reduced_within) {
        return fail("Image decode failed: Format error decoding " + capitalised(image_format_name(format)) +
                    ": image size differs from its header");
    }
    // Turning the pixels happens outside `fenced`, so an allocation failure here needs its own
    // handler to give the same text as one inside a codec.
    try {
        photo->image = apply_orientation(std::move(photo->image), photo->orientation);
    } catch (const std::bad_alloc&) {
        return fail("Image decode failed: Memory limit exceeded");
    }
    // Orientations 5 to 8 exchange the axes: a photo stored as 4000×3000 with orientation 6 is
    // reported as 3000×4000. This must follow the header comparison, which uses stored sizes.
    // `orientation` keeps its value as a record and must not be applied again.
    if (photo->orientation >= 5 && photo->orientation <= 8) {
        photo->full_size = {photo->full_size.height, photo->full_size.width};
        photo->span = {photo->span.height, photo->span.width};
    }
    return photo;
}

Result<DecodedPhoto> decode_source(std::span<const std::uint8_t> bytes) { return decode_source_toward(bytes, {}); }

}  // namespace prv::imaging
