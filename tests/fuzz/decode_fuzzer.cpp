// The whole decode of a source from its bytes: the header read, the limits,
// the format's decoder and the orientation. Beyond not crashing, leaking or
// overrunning, a decoded photo must agree with its header and stay inside
// the limits.

#include "fuzz/fuzz_target.h"

#include <span>

#include "imaging/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace prv::imaging;
    const std::span<const std::uint8_t> bytes(data, size);
    auto dimensions = read_image_dimensions(bytes);
    auto photo = decode_source(bytes);
    if (!photo) {
        if (!photo.error().message.starts_with("Image ")) prv::fuzz::fuzz_failure("an error text without its prefix");
        return 0;
    }
    if (!dimensions) prv::fuzz::fuzz_failure("a photo decoded whose header could not be read");
    const Image& image = photo->image;
    const bool turned = photo->orientation >= 5;
    const std::uint32_t w = turned ? image.height() : image.width();
    const std::uint32_t h = turned ? image.width() : image.height();
    if (w != dimensions->width || h != dimensions->height) prv::fuzz::fuzz_failure("pixels that disagree with the header");
    if (!check_decode_limits(*dimensions)) prv::fuzz::fuzz_failure("a photo beyond the limits");
    if (photo->orientation < 1 || photo->orientation > 8) prv::fuzz::fuzz_failure("an orientation outside 1..8");
    if (image.channels() < 1 || image.channels() > 4 || image.size_bytes() == 0) prv::fuzz::fuzz_failure("an empty photo");
    return 0;
}
