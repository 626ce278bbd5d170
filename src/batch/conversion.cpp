/*
 * Replaces TIFF and BMP files in a folder with upright PNG copies and drops the HEIC and AVIF
 * files it has no decoder for. Each file is picked by its extension, read whole, decoded, turned
 * upright, encoded with its colour profile and written under a free name before its source is
 * deleted. The digest map, keyed by file name, follows a converted file to its new name. One
 * file's failure does not stop the others.
 */
#include "batch/conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "batch/file_names.h"
#include "imaging/codecs/bmp.h"
#include "imaging/codecs/tiff.h"
#include "imaging/icc_profile.h"
#include "imaging/orientation.h"
#include "imaging/png/png_writer.h"
#include "platform/file_ops.h"
#include "runtime/event_hook.h"
#include "runtime/file_helpers.h"
#include "util/json.h"
#include "util/sys_error.h"
#include "util/text.h"

namespace prv::batch {

namespace {

// `none` marks an extension that is recognised but cannot be decoded, so such a file takes the
// failure path instead of being passed over.
enum class Decoder { tiff, bmp, none };

struct Candidate {
    Decoder decoder;
    std::string extension;  // lower case
};

// Goes by the name alone, whatever its case: "scan.TIF" gives the TIFF decoder with extension
// "tif". No value means the file is left untouched, as for "photo.png".
std::optional<Candidate> candidate_for(const std::string& name) {
    const NameParts parts = split_name(name);
    if (!parts.extension || !util::is_valid_utf8(*parts.extension)) return std::nullopt;
    std::string extension = util::to_ascii_lower(*parts.extension);
    if (extension == "tif" || extension == "tiff") return Candidate{Decoder::tiff, std::move(extension)};
    if (extension == "bmp") return Candidate{Decoder::bmp, std::move(extension)};
    if (extension == "heic" || extension == "avif") return Candidate{Decoder::none, std::move(extension)};
    return std::nullopt;
}

Result<imaging::Image> decode_for_conversion(std::span<const std::uint8_t> bytes, const Candidate& candidate) {
    Result<imaging::DecodedPhoto> photo = fail("");
    switch (candidate.decoder) {
        case Decoder::tiff: photo = imaging::codecs::tiff_decode(bytes); break;
        case Decoder::bmp: photo = imaging::codecs::bmp_decode(bytes); break;
        case Decoder::none: return fail("No decoder reads ." + candidate.extension + " files");
    }
    if (!photo) return fail(photo.error());
    // The PNG carries no orientation tag: its pixels must already stand
    // upright, or the photo would come out turned.
    return imaging::apply_orientation(std::move(photo->image), photo->orientation);
}

// The PNG carries the source's colour profile, so that a wide-gamut scan
// keeps its colours in every format it is encoded to.
Result<std::vector<std::uint8_t>> encode_png(const imaging::Image& image, std::span<const std::uint8_t> source) {
    // PNG holds 8 and 16-bit samples only; floating-point photos keep their
    // own file rather than lose their range silently.
    if (image.sample_type() == imaging::SampleType::f32) {
        return fail("PNG cannot hold 32-bit floating-point samples");
    }
    // A source without a colour profile gets an empty one, so its absence does not fail the
    // conversion.
    const auto profile = imaging::extract_icc_profile(source).value_or(std::vector<std::uint8_t>{});
    return imaging::png::write_working_png(image, profile);
}

// Creates the PNG under the first free name of the working-name rule and
// writes it; a failure removes what was created. Answers the name used.
Result<std::string> write_new_png(const std::filesystem::path& folder, const std::string& stem,
                                  const std::string& digest, std::span<const std::uint8_t> png) {
    const std::string tag = digest.substr(0, 8);
    // With stem "scan" and a digest starting "ab12cd34", the names tried are "scan.png",
    // "scan~ab12cd34.png", "scan~ab12cd34-1.png", then "-2" and so on. Only a name already taken
    // moves the loop on; any other open error ends it.
    for (std::uint64_t attempt = 0;; ++attempt) {
        std::string name = stem;
        if (attempt > 0) name += "~" + tag;
        if (attempt > 1) name += "-" + std::to_string(attempt - 1);
        name += ".png";
        const std::filesystem::path path = folder / name;
        // O_EXCL makes the check for a free name and the creation one step, so an existing file is
        // not overwritten even if another thread creates it meanwhile.
        const int fd = platform::op_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(util::system_error_text(errno));
        }
        auto written = platform::write_all(fd, png);
        const bool closed = platform::op_close(fd) == 0;
        // Saved at once, because the unlink below may change errno.
        const int close_error = errno;
        // A failed close counts as a failed write, since some file systems report a write error
        // only then.
        if (!written || !closed) {
            platform::op_unlink(path.c_str());
            return fail(written ? util::system_error_text(close_error) : written.error().message);
        }
        return name;
    }
}

}  // namespace

void convert_unsupported_inputs(const std::filesystem::path& folder, std::map<std::string, std::string>& digests,
                                const std::atomic<bool>& cancel, bool emit_events) {
    // The listing is taken before the first PNG is created, so the loop does not meet its own
    // output.
    auto entries = runtime::list_folder_entries(folder);
    if (!entries) return;
    for (const auto& entry : *entries) {
        // Checked between files, so a file already begun is finished and the rest stay as they
        // are.
        if (cancel.load()) return;
        if (!entry.regular_file) continue;
        const std::string name = entry.path.filename().native();
        const std::optional<Candidate> candidate = candidate_for(name);
        if (!candidate) continue;

        auto bytes = platform::read_whole_file(entry.path.native());
        Result<imaging::Image> image =
            bytes ? decode_for_conversion(*bytes, *candidate) : Result<imaging::Image>(fail(bytes.error()));
        if (!image) {
            std::fprintf(stderr, "Failed to open %s for conversion: %s\n", entry.path.c_str(),
                         image.error().message.c_str());
            if (emit_events) {
                const std::string payload_name = util::is_valid_utf8(name) ? name : "unknown";
                runtime::emit_event("file-conversion-failed", util::json::quote(payload_name));
            }
            // An input that cannot be read or decoded is removed, so later steps do not find it in
            // the folder.
            platform::op_unlink(entry.path.c_str());
            continue;
        }

        const NameParts parts = split_name(name);
        const std::string stem = util::is_valid_utf8(parts.stem) ? parts.stem : "image";
        const auto known = digests.find(name);
        // A decoded image implies that the read succeeded, so `bytes` holds a value here. The
        // digest is that of the source file, not of the PNG.
        const std::string digest = known != digests.end() ? known->second : runtime::sha256_bytes_hex(*bytes);
        auto png = encode_png(*image, *bytes);
        Result<std::string> written =
            png ? write_new_png(folder, stem, digest, *png) : Result<std::string>(fail(png.error()));
        if (!written) {
            std::fprintf(stderr, "Failed to convert %s to PNG: %s\n", entry.path.c_str(),
                         written.error().message.c_str());
            // Unlike a decoding failure, this one keeps the source in the folder and sends no
            // event.
            continue;
        }
        // Deleted only once the PNG is written and closed, so a failure before this point does not
        // lose the photo.
        platform::op_unlink(entry.path.c_str());
        if (known != digests.end() && util::is_valid_utf8(name)) {
            // Copied out first, because erasing the entry invalidates `known`.
            std::string moved = known->second;
            digests.erase(known);
            digests[*written] = std::move(moved);
        }
    }
}

}  // namespace prv::batch
