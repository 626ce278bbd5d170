// The inspection and the per-item check over one set of files: both refuse
// the same kinds, but the per-item check reads only the first 64 bytes and
// the header, and the differences show in the results.

#include "intake/inspect.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "intake/preflight_item.h"
#include "platform/file_ops.h"
#include "intake_fixtures.h"
#include "support/temp_dir.h"

namespace prv::intake {
namespace {

using namespace testing;
using model::InspectStatus;
using model::SupportedFormat;
namespace fs = std::filesystem;

// What one of the two checks should say of one file; expected_result() turns it into a whole
// InspectResult. An empty field means that the value must be absent, except for corrected, which
// falls back to the file's own name.
struct Expect {
    InspectStatus status;
    std::string category;
    std::string reason;
    std::optional<SupportedFormat> format;
    std::optional<std::string> corrected;  // none: the file's own name
    bool mismatch = false;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
};

// A refusal carries no size and no new name. The format is given when the file was recognised
// before it was refused, as for a multi-page TIFF; a GIF or JPEG XL is refused without one.
Expect refused(InspectStatus status, std::string category, std::string reason,
               std::optional<SupportedFormat> format = std::nullopt) {
    return {status, std::move(category), std::move(reason), format, std::nullopt, false, {}, {}};
}
Expect unavailable() { return refused(InspectStatus::unreadable, "unavailable", k_unavailable); }
Expect link() { return refused(InspectStatus::unreadable, "link_refused", k_link_refused); }
Expect unsupported(const std::string& reason, std::optional<SupportedFormat> format = std::nullopt) {
    return refused(InspectStatus::unsupported, "unsupported_format", reason, format);
}
Expect corrupt(SupportedFormat format, std::optional<std::string> corrected = std::nullopt, bool mismatch = false) {
    return {InspectStatus::corrupt, "decode_failed", k_decode_failed, format, std::move(corrected), mismatch, {}, {}};
}
Expect ready(SupportedFormat format, std::uint32_t width, std::uint32_t height,
             std::optional<std::string> corrected = std::nullopt, bool mismatch = false) {
    return {InspectStatus::ready, "ready", k_ready, format, std::move(corrected), mismatch, width, height};
}
// The per-item check's pass: the same facts, another category and reason.
Expect candidate(Expect e) {
    // The status stays ready, so only the category and reason tell a passed per-item check from a
    // passed inspection.
    e.category = "candidate";
    e.reason = k_candidate;
    return e;
}
// The status is the same as for a missing file, so the category is what tells the two apart.
Expect too_large(std::optional<SupportedFormat> format = std::nullopt, std::optional<std::string> corrected = {}) {
    Expect e = refused(InspectStatus::unreadable, "too_large", k_too_large, format);
    e.corrected = std::move(corrected);
    return e;
}

// Fills in the whole result, so a value that a check sets where none belongs fails as well as a
// wrong one. The canonical extension follows from the format and stays empty without one.
model::InspectResult expected_result(const std::string& path, const std::string& file_name, const Expect& e) {
    model::InspectResult r;
    r.path = path;
    r.originalFilename = file_name;
    r.status = e.status;
    r.detectedSupportedFormat = e.format;
    if (e.format) r.canonicalExtension = std::string(model::canonical_extension(*e.format));
    r.correctedWorkingFilename = e.corrected.value_or(file_name);
    r.extensionMismatch = e.mismatch;
    r.width = e.width;
    r.height = e.height;
    r.category = e.category;
    r.reason = e.reason;
    return r;
}

class IntakeChecks : public ::testing::Test {
protected:
    prv::testing::TempDir dir;
};

TEST_F(IntakeChecks, InspectionAndPerItemCheckOfEachKindOfFile) {
    using F = SupportedFormat;
    const Bytes png = png_photo(6, 4);
    const Bytes jpeg = jpeg_photo(6, 4);
    fs::create_directory(dir / "album");
    // linked-album is a link in the middle of a path, link.jpg one at its end, and dangling.jpg
    // one whose target does not exist. The first two lead to good JPEGs, so the link itself can be
    // the only reason to refuse them.
    fs::create_directory(dir / "real-album");
    write_file(dir / "real-album" / "x.jpg", jpeg);
    fs::create_directory_symlink(dir / "real-album", dir / "linked-album");
    write_file(dir / "target.jpg", jpeg);
    fs::create_symlink(dir / "target.jpg", dir / "link.jpg");
    fs::create_symlink(dir / "gone.jpg", dir / "dangling.jpg");
    // This must not fail quietly: a missing file answers "unavailable" just as a FIFO does, so the
    // row would pass without testing anything.
    ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);

    // The rows where the two expectations differ mark the limits of the per-item check. In
    // near.png the acTL chunk starts at offset 33, inside the 64-byte prefix; in far.png 60 bytes
    // of filler move it to offset 93, where only the inspection finds it.
    const struct {
        const char* name;     // inside the test's folder unless absolute
        std::optional<Bytes> bytes;  // none: made above, or missing
        Expect inspected;
        Expect checked;
        // Needed where the name has a folder in front or is not valid UTF-8. The bytes 0xFF and
        // 0xFE each show as one replacement character, and the working name proposed for that file
        // drops them for the stem "image".
        const char* file_name = nullptr;  // the expected originalFilename when not `name`
    } cases[] = {
        {"missing.jpg", std::nullopt, unavailable(), unavailable()},
        {"album", std::nullopt, refused(InspectStatus::unreadable, "not_file", k_not_file),
         refused(InspectStatus::unreadable, "not_file", k_not_file)},
        {"link.jpg", std::nullopt, link(), link()},
        {"linked-album/x.jpg", std::nullopt, link(), link(), "x.jpg"},
        {"dangling.jpg", std::nullopt, link(), link()},
        {"pipe.jpg", std::nullopt, unavailable(), unavailable()},
        {"/dev/null", std::nullopt, unavailable(), unavailable(), "null"},
        // An empty file fails the whole read, but has no signature in its prefix.
        {"empty.jpg", Bytes{}, unavailable(), unsupported(k_not_a_photo)},
        {"notes.txt", imaging::fixtures::bytes("shopping list"), unsupported(k_not_a_photo),
         unsupported(k_not_a_photo)},
        {"photo.JPG", png, ready(F::png, 6, 4, "photo.png", true), candidate(ready(F::png, 6, 4, "photo.png", true))},
        {"photo.jfif", jpeg, ready(F::jpeg, 6, 4), candidate(ready(F::jpeg, 6, 4))},
        {"photo.jpe", jpeg, ready(F::jpeg, 6, 4), candidate(ready(F::jpeg, 6, 4))},
        {"photo.JPEG", jpeg, ready(F::jpeg, 6, 4), candidate(ready(F::jpeg, 6, 4))},
        // Stored 6 x 4 and turned upright by its orientation: the inspection
        // decodes and reports the photo as it shows, the header-only check
        // as it is stored.
        {"turned.jpg", jpeg_photo(6, 4, 6), ready(F::jpeg, 4, 6), candidate(ready(F::jpeg, 6, 4))},
        {"IMG_0001", jpeg, ready(F::jpeg, 6, 4, "IMG_0001.jpg", true),
         candidate(ready(F::jpeg, 6, 4, "IMG_0001.jpg", true))},
        {".hidden", jpeg, ready(F::jpeg, 6, 4, ".hidden.jpg", true),
         candidate(ready(F::jpeg, 6, 4, ".hidden.jpg", true))},
        {"notes.", png, ready(F::png, 6, 4, "notes.png", true), candidate(ready(F::png, 6, 4, "notes.png", true))},
        {"\xff\xfe.jpg", png, ready(F::png, 6, 4, "image.png", true),
         candidate(ready(F::png, 6, 4, "image.png", true)), "\ufffd\ufffd.jpg"},
        {"scan.tif", tiff_photo(6, 4), ready(F::tiff, 6, 4), candidate(ready(F::tiff, 6, 4))},
        {"pages.tif", tiff_photo(6, 4, 3), unsupported(k_multipage, F::tiff), unsupported(k_multipage, F::tiff)},
        {"photo.png", gif_photo(6, 4), unsupported(k_gif), unsupported(k_gif)},
        {"codestream.jpg", jpeg_xl_codestream(), unsupported(k_jpeg_xl), unsupported(k_jpeg_xl)},
        {"container.png", jpeg_xl_container(), unsupported(k_jpeg_xl), unsupported(k_jpeg_xl)},
        {"near.png", animated_png(), unsupported(k_animated_png), unsupported(k_animated_png)},
        // Beyond the first 64 bytes only the inspection sees the animation.
        {"far.png", animated_png(60), unsupported(k_animated_png), candidate(ready(F::png, 6, 4))},
        {"moving.webp", animated_webp(), unsupported(k_animated_webp), unsupported(k_animated_webp)},
        {"broken.jpg", broken_jpeg(), corrupt(F::jpeg), corrupt(F::jpeg)},
        // A failed measurement keeps the file's own name; a failed decode
        // still names the file for its format.
        {"first64.png", Bytes(jpeg.begin(), jpeg.begin() + 64), corrupt(F::jpeg, "first64.jpg", true),
         corrupt(F::jpeg)},
        {"photo.avif", avif_start(), corrupt(F::avif), corrupt(F::avif)},
        // The decoder's side limit applies to the inspection only.
        {"wide.png", png_photo(40000, 100, 1), too_large(F::png), candidate(ready(F::png, 40000, 100))},
        {"edge.png", png_photo(32768, 100, 1), ready(F::png, 32768, 100), candidate(ready(F::png, 32768, 100))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.name[0] == '/' ? std::string(c.name) : (dir / c.name).string();
        // An empty Bytes{} still counts as given, so empty.jpg is created with no content. Only
        // nullopt leaves the path alone.
        if (c.bytes) write_file(path, *c.bytes);
        const std::string file_name = c.file_name != nullptr ? c.file_name : c.name;
        // A name that is not text shows as its lossy text, in the path too.
        const bool plain = std::string_view(c.name).find('/') == std::string_view::npos;
        // Only a name without a slash is put together again from its lossy text. For
        // linked-album/x.jpg or /dev/null, file_name is just the last component, and joining it to
        // the test's folder would give a path that was not checked.
        const std::string shown_path = plain ? (dir / file_name).string() : path;
        {
            SCOPED_TRACE("inspection");
            const auto got = inspect_image_file(path);
            EXPECT_EQ(model::to_json(got), model::to_json(expected_result(shown_path, file_name, c.inspected)));
        }
        {
            SCOPED_TRACE("per-item check");
            // Nothing is written between the two calls, so both checks judge the same file.
            const auto got = preflight_item(path);
            EXPECT_EQ(model::to_json(got), model::to_json(expected_result(shown_path, file_name, c.checked)));
        }
    }
}

TEST_F(IntakeChecks, TheImportSizeLimit) {
    // 209,715,200 bytes are 200 x 1024 x 1024, and a file of exactly that size is still accepted.
    // Sparse files read as zeros, which match no photo signature, so a file that passes the size
    // limit ends as unsupported_format.
    sparse_file(dir / "over.bin", 209'715'201);
    sparse_file(dir / "at.bin", 209'715'200);
    const std::string over = (dir / "over.bin").string();
    const std::string at = (dir / "at.bin").string();
    {
        // The per-item check refuses by the metadata alone: it never opens the file.
        platform::ScopedFault no_open({.op = platform::FileOp::open, .error = EACCES, .times = -1});
        // With open failing, the larger file still gets its size answer, while the one at the
        // limit passes the size check and then cannot be opened. If the file were opened before
        // its size was checked, both would be "unavailable".
        EXPECT_EQ(preflight_item(over).category, "too_large");
        EXPECT_EQ(preflight_item(at).category, "unavailable");
    }
    EXPECT_EQ(preflight_item(at).category, "unsupported_format");
    EXPECT_EQ(inspect_image_file(over).category, "too_large");
    EXPECT_EQ(inspect_image_file(at).category, "unsupported_format");
}

TEST_F(IntakeChecks, HeadersFarIntoTheFileAreStillMeasured) {
    using imaging::fixtures::cat;
    using imaging::fixtures::jpeg_segment;
    const Bytes jpeg = jpeg_photo(6, 4);
    // Puts the segments right after the two-byte start marker and keeps the rest of the photo as
    // it was, so the frame header only moves back. Three segments move it by about 195,000 bytes,
    // twenty by about 1,300,000. A segment has a 16-bit length that also counts its own two bytes,
    // so 65,000 bytes of data still fit into one.
    const auto with_segments = [&](int count) {
        Bytes out(jpeg.begin(), jpeg.begin() + 2);
        for (int i = 0; i < count; ++i) out = cat({out, jpeg_segment(0xE2, Bytes(65000, static_cast<std::uint8_t>(i)))});
        out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
        return out;
    };
    for (int segments : {3, 20}) {
        SCOPED_TRACE(std::to_string(segments) + " segments of 65,000 bytes before the frame header");
        write_file(dir / "big-exif.jpg", with_segments(segments));
        // The size stands in the frame header, so the search has to go on far past the 64-byte
        // prefix.
        const auto checked = preflight_item((dir / "big-exif.jpg").string());
        EXPECT_EQ(checked.category, "candidate");
        EXPECT_EQ(checked.width, 6u);
        EXPECT_EQ(checked.height, 4u);
    }
}

// Without the fault this three-page file is refused as multi-page. Here the whole-file read fails
// once, and the check goes on as if there were one page instead of refusing; later reads work
// again and give the size. The fault has to hit the second read alone: failing the first would
// take away the prefix that shows the file to be a TIFF.
TEST_F(IntakeChecks, ATiffThatCannotBeReadWholeIsMeasuredLikeOnePage) {
    write_file(dir / "pages.tif", tiff_photo(6, 4, 3));
    const std::string path = (dir / "pages.tif").string();
    // The first read is the 64-byte prefix, the second the whole file.
    platform::ScopedFault fault({.op = platform::FileOp::read, .error = EIO, .skip = 1, .times = 1});
    const auto checked = preflight_item(path);
    EXPECT_EQ(checked.category, "candidate");
    EXPECT_EQ(checked.detectedSupportedFormat, model::SupportedFormat::tiff);
    EXPECT_EQ(checked.width, 6u);
}

}  // namespace
}  // namespace prv::intake
