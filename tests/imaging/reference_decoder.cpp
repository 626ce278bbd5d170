/*
 * Runs ImageMagick's convert through the shell on files in a temporary folder and reads the
 * results back into memory. The three functions that call it share one pattern: write the input,
 * run one command with its error output discarded, and take a non-zero exit status as failure.
 * Decoded pixels end up in a ReferencePixels, which reference_image turns into an Image and
 * difference_from_reference compares with our own decode. Callers should look at its error before
 * using the pixels.
 */
#include "imaging/reference_decoder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace prv::imaging::testing {

namespace {

// Binary mode keeps the bytes as they are, and the stream is closed on return, so the data is on
// its way to the file before convert opens it.
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stream-buffer iterators skip no whitespace, so the bytes arrive unchanged. A file that cannot be
// opened gives an empty vector.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::vector<std::uint8_t> convert_with_imagemagick(const std::vector<std::uint8_t>& file, const std::string& options,
                                                   const std::string& format) {
    prv::testing::TempDir dir;
    const auto in = dir / "in";
    const auto out = dir / "out";
    write_bytes(in, file);
    // `options` stands outside the quotes so that the shell splits it into separate arguments. The
    // output name has no extension, so the format prefix is what tells convert what to write.
    const std::string command =
        "convert '" + in.string() + "' " + options + " '" + format + ":" + out.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    return read_bytes(out);
}

std::vector<std::uint8_t> icc_profile_with_imagemagick(const std::vector<std::uint8_t>& file) {
    prv::testing::TempDir dir;
    const auto in = dir / "in";
    const auto out = dir / "profile.icc";
    write_bytes(in, file);
    // The [0] selects the first image, so a file with several frames or pages still leads to a
    // single output file.
    const std::string command = "convert '" + in.string() + "[0]' 'icc:" + out.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    return read_bytes(out);
}

ReferencePixels decode_with_imagemagick(const std::vector<std::uint8_t>& file) {
    prv::testing::TempDir dir;
    const auto in = dir / "in";
    const auto raw = dir / "out.rgba";
    const auto size = dir / "size.txt";
    write_bytes(in, file);
    // One run produces both results: -write saves the raw samples on the way, and the final info
    // output holds the size. The depth and byte order are fixed so that the loop below can read
    // the samples on any machine.
    const std::string command = "convert '" + in.string() + "[0]' -depth 16 -endian MSB -write 'rgba:" + raw.string() +
                                "' -format '%w %h' 'info:" + size.string() + "' 2>/dev/null";
    ReferencePixels result;
    if (std::system(command.c_str()) != 0) {
        result.error = "ImageMagick could not decode the file";
        return result;
    }
    std::ifstream(size) >> result.width >> result.height;
    const std::vector<std::uint8_t> bytes = read_bytes(raw);
    // A pixel takes 8 bytes, four samples of two bytes, so 37 x 21 must give 6216. The check comes
    // before the samples are used because later code indexes them by width and height.
    if (bytes.size() != std::size_t{result.width} * result.height * 8) {
        result.error = "ImageMagick answered an unexpected number of samples";
        return result;
    }
    result.rgba.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < result.rgba.size(); ++i) {
        result.rgba[i] = static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    }
    return result;
}

Image reference_image(const ReferencePixels& reference) {
    if (!reference.error.empty()) return {};
    Image image(reference.width, reference.height, 4, SampleType::u16);
    // A single copy from row 0 fills the whole image, which relies on its rows following one
    // another without padding.
    std::copy(reference.rgba.begin(), reference.rgba.end(), image.row<std::uint16_t>(0));
    return image;
}

double difference_from_reference(const Image& ours, const ReferencePixels& reference) {
    // Real differences start at 0, so -1 cannot be mistaken for one. It does lie below any upper
    // limit, so a caller has to rule it out separately.
    if (ours.width() != reference.width || ours.height() != reference.height) return -1;
    // Brings our image to the layout of the reference first, so grey, 8-bit or float photos are
    // compared sample by sample on the same 16-bit scale.
    const Image rgba = convert(ours, 4, SampleType::u16);
    double largest = 0;
    for (std::uint32_t y = 0; y < rgba.height(); ++y) {
        const std::uint16_t* row = rgba.row<std::uint16_t>(y);
        const std::uint16_t* ref = reference.rgba.data() + std::size_t{y} * rgba.width() * 4;
        for (std::size_t i = 0; i < std::size_t{rgba.width()} * 4; ++i) {
            largest = std::max(largest, std::abs(static_cast<double>(row[i]) - ref[i]));
        }
    }
    return largest;
}

}  // namespace prv::imaging::testing
