/*
 * Stages encoded photos in a temporary folder, runs the conversion step over it and checks what is
 * left on disk, in the digest table, on standard error and among the recorded events. stage() puts
 * a file and its digest entry in place under one name, so it has to come before convert(). The
 * step changes the folder and the table in place: a source that converts gives way to a PNG, one
 * that cannot be opened is deleted, and one that cannot be written as PNG stays.
 */
#include "batch/conversion.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "batch_test_support.h"
#include "imaging/decode.h"
#include "imaging/icc_profile.h"
#include "imaging/image_fixtures.h"
#include "platform/file_ops.h"
#include "support/temp_dir.h"

namespace prv::batch {
namespace {

namespace fs = std::filesystem;
namespace fixtures = imaging::fixtures;
using imaging::SampleType;
using testing::EventRecorder;

class ConversionTest : public ::testing::Test {
protected:
    prv::testing::TempDir m_dir;
    // Keyed by working file name. A conversion moves the entry to the PNG's name but keeps the
    // source's digest as its value.
    std::map<std::string, std::string> m_digests;
    std::atomic<bool> m_cancel{false};
    EventRecorder m_recorder;

    fs::path stage(const std::string& name, const fixtures::Bytes& bytes) {
        fixtures::write_file(m_dir / name, bytes);
        // The digest contains the file name, so a test can tell which source an entry came from.
        // Its first eight characters are "digest-o" for any name, which is the tag that shows up
        // in names made unique.
        m_digests[name] = "digest-of-" + name + "-0123456789";
        return m_dir / name;
    }

    // Runs the step and answers what it printed on standard error.
    std::string convert() {
        ::testing::internal::CaptureStderr();
        convert_unsupported_inputs(m_dir.path(), m_digests, m_cancel, true);
        return ::testing::internal::GetCapturedStderr();
    }

    // A failed decode is recorded as a test failure and answered with an empty image, so the
    // caller's later checks still run.
    imaging::Image decode(const std::string& name) {
        auto photo = imaging::decode_source(fixtures::read_file(m_dir / name));
        EXPECT_TRUE(photo.has_value()) << (photo ? "" : photo.error().message);
        return photo ? std::move(photo->image) : imaging::Image();
    }

    // A set, because directory iteration has no fixed order. Subfolders are listed by name too,
    // but not entered.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(m_dir.path())) out.insert(entry.path().filename().string());
        return out;
    }
};

TEST_F(ConversionTest, TiffAndBmpBecomePngWithTheirOwnChannelsDepthAndProfile) {
    // The nine stems differ, since the target is the stem plus ".png" and two equal stems would
    // compete for one name. In grey16.tiff an RGB profile sits on a one-channel image, so the PNG
    // must come out without it.
    static const struct {
        const char* name;
        int channels;
        SampleType type;
        bool bmp;
        const char* profile_space;  // the source's ICC profile, if any
        bool profile_kept;          // the PNG carries it (a profile of another colour family is dropped)
    } cases[] = {
        {"deep.TIFF", 3, SampleType::u16, false, "RGB ", true},
        {"deep-alpha.tif", 4, SampleType::u16, false, nullptr, false},
        {"grey.tif", 1, SampleType::u8, false, "GRAY", true},
        {"grey16.tiff", 1, SampleType::u16, false, "RGB ", false},
        {"rgba.tif", 4, SampleType::u8, false, "RGB ", true},
        {"grey-alpha.tif", 2, SampleType::u8, false, nullptr, false},
        {"picture.bmp", 3, SampleType::u8, true, nullptr, false},
        {"Picture2.BMP", 4, SampleType::u8, true, nullptr, false},
        {"profiled.bmp", 3, SampleType::u8, true, "RGB ", true},
    };
    const auto profile_of = [](const char* space) {
        return space != nullptr ? fixtures::icc_profile(space) : fixtures::Bytes{};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const imaging::Image original = fixtures::gradient(40, 30, c.channels, c.type);
        const fixtures::Bytes profile = profile_of(c.profile_space);
        // The profile is tested first because it needs the largest header: profiled.bmp gets 124
        // bytes although it has 3 channels, Picture2.BMP gets 108 for its alpha mask, and
        // picture.bmp gets the plain 40.
        const std::uint32_t bmp_header = !profile.empty() ? 124u : c.channels == 4 ? 108u : 40u;
        const fixtures::Bytes bytes =
            c.bmp ? fixtures::encode_bmp(original, {.bpp = c.channels == 4 ? 32 : 24, .header = bmp_header,
                                                    .bitfields = c.channels == 4, .alpha = c.channels == 4,
                                                    .icc_profile = profile})
                  : fixtures::encode_tiff(original, {.icc_profile = profile});
        stage(c.name, bytes);
    }
    const std::string err = convert();
    EXPECT_EQ(err, "");
    EXPECT_TRUE(m_recorder.events().empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = fs::path(c.name).stem().string();
        EXPECT_FALSE(fs::exists(m_dir / c.name));
        const imaging::Image converted = decode(stem + ".png");
        const imaging::Image original = fixtures::gradient(40, 30, c.channels, c.type);
        EXPECT_EQ(converted.channels(), c.channels);
        EXPECT_EQ(converted.sample_type(), c.type);
        // Pixels are compared only when both images have the same layout; a mismatch has already
        // been reported by the two checks above.
        if (converted.channels() == original.channels() && converted.sample_type() == original.sample_type()) {
            EXPECT_EQ(fixtures::max_difference(converted, original), 0.0);
        }
        const auto carried = imaging::extract_icc_profile(fixtures::read_file(m_dir / (stem + ".png")));
        EXPECT_EQ(carried.has_value(), c.profile_kept);
        if (carried && c.profile_kept) {
            EXPECT_EQ(*carried, profile_of(c.profile_space));
        }
        EXPECT_EQ(m_digests.count(c.name), 0u);
        // The digest is carried over, not computed from the PNG: "grey.png" maps to the digest of
        // "grey.tif".
        EXPECT_EQ(m_digests.at(stem + ".png"), "digest-of-" + std::string(c.name) + "-0123456789");
    }
}

TEST_F(ConversionTest, AnOrientedTiffIsWrittenUpright) {
    // Orientation 6 is a quarter turn, so 40 by 30 stored pixels must be written as 30 by 40.
    stage("turned.tif", fixtures::encode_tiff(fixtures::gradient(40, 30, 3, SampleType::u8), 6));
    EXPECT_EQ(convert(), "");
    const imaging::Image converted = decode("turned.png");
    EXPECT_EQ(converted.width(), 30u);
    EXPECT_EQ(converted.height(), 40u);
}

TEST_F(ConversionTest, FilesThatCannotBeOpenedAreDroppedWithTheEvent) {
    const fs::path heic = stage("x.heic", fixtures::bytes("....ftypheic...."));
    // PNG bytes under a .bmp name: the extension selects the file for conversion, and opening it
    // then fails on the content.
    const fs::path fake_bmp = stage("fake.bmp", fixtures::encode_png(fixtures::ramp(4, 4, 3)));
    const std::string err = convert();
    EXPECT_NE(err.find("Failed to open " + heic.string() + " for conversion: "), std::string::npos) << err;
    EXPECT_NE(err.find("Failed to open " + fake_bmp.string() + " for conversion: "), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
    EXPECT_EQ(names(), std::set<std::string>{});
    const auto events = m_recorder.named("file-conversion-failed");
    ASSERT_EQ(events.size(), 2u);
    // Compared as a set because the folder may be walked in either order. The payload is a JSON
    // string, so the quotes belong to it.
    std::set<std::string> payloads = {events[0].payload, events[1].payload};
    EXPECT_EQ(payloads, (std::set<std::string>{"\"x.heic\"", "\"fake.bmp\""}));
    // The table keeps the entries of the deleted copies.
    EXPECT_EQ(m_digests.count("x.heic"), 1u);
}

TEST_F(ConversionTest, AFloatTiffStaysWithItsLine) {
    // This file can be opened, but its samples do not fit a PNG. That is why it stays in the
    // folder and no event is sent, unlike a file that cannot be opened.
    const fs::path tiff = stage("float.tif", fixtures::encode_tiff(fixtures::gradient(8, 8, 3, SampleType::f32)));
    const std::string err = convert();
    EXPECT_EQ(err, "Failed to convert " + tiff.string() + " to PNG: PNG cannot hold 32-bit floating-point samples\n");
    EXPECT_EQ(names(), std::set<std::string>{"float.tif"});
    EXPECT_TRUE(m_recorder.events().empty());
    EXPECT_EQ(m_digests.count("float.tif"), 1u);
}

TEST_F(ConversionTest, ThePngNeverReplacesAnotherWorkingCopy) {
    const fixtures::Bytes staged_png = fixtures::encode_png(fixtures::ramp(5, 5, 3));
    stage("photo.png", staged_png);
    // The wanted name photo.png is taken, and so is the tagged photo~digest-o.png below, so the
    // counter is added and the result is photo~digest-o-1.png.
    stage("photo.tif", fixtures::encode_tiff(fixtures::ramp(6, 6, 3)));
    stage("photo~digest-o.png", staged_png);  // the first tagged name is taken too
    EXPECT_EQ(convert(), "");
    EXPECT_EQ(fixtures::read_file(m_dir / "photo.png"), staged_png);
    // A width of 6 shows that the pixels came from the TIFF, as the staged PNGs are 5 wide.
    EXPECT_EQ(decode("photo~digest-o-1.png").width(), 6u);
    EXPECT_EQ(m_digests.at("photo.png"), "digest-of-photo.png-0123456789");
    EXPECT_EQ(m_digests.at("photo~digest-o-1.png"), "digest-of-photo.tif-0123456789");
    EXPECT_EQ(m_digests.count("photo.tif"), 0u);
}

TEST_F(ConversionTest, AFailedWriteLeavesNoPartialPngAndKeepsTheSource) {
    const fs::path tiff = stage("photo.tif", fixtures::encode_tiff(fixtures::gradient(64, 64, 3, SampleType::u8)));
    std::string err;
    {
        // Raised after stage(), which has to write the source successfully, and ended before the
        // folder is checked.
        platform::ScopedFault fault({platform::FileOp::write, ENOSPC, "", 0, -1});
        err = convert();
    }
    EXPECT_EQ(err, "Failed to convert " + tiff.string() + " to PNG: No space left on device (os error 28)\n");
    EXPECT_EQ(names(), std::set<std::string>{"photo.tif"});
    EXPECT_EQ(m_digests.count("photo.tif"), 1u);
}

TEST_F(ConversionTest, OtherEntriesAndACancelLeaveTheFolderAlone) {
    // A name that is nothing but ".tif" has no extension in std::filesystem terms, so it is not
    // taken for a TIFF. The directory below does have the extension but is not a file.
    stage(".tif", fixtures::encode_tiff(fixtures::ramp(4, 4, 3)));
    stage("a.jpg", fixtures::encode_jpeg(fixtures::ramp(4, 4, 3)));
    fs::create_directory(m_dir / "sub.tif");
    EXPECT_EQ(convert(), "");
    EXPECT_EQ(names(), (std::set<std::string>{".tif", "a.jpg", "sub.tif"}));

    stage("b.bmp", fixtures::encode_bmp(fixtures::ramp(4, 4, 3)));
    // b.bmp would be converted otherwise, so its survival shows that a flag raised beforehand
    // stops the step.
    m_cancel = true;
    EXPECT_EQ(convert(), "");
    EXPECT_EQ(names(), (std::set<std::string>{".tif", "a.jpg", "sub.tif", "b.bmp"}));
    EXPECT_TRUE(m_recorder.events().empty());
}

}  // namespace
}  // namespace prv::batch
