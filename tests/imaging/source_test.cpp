/*
 * Checks how a photo's bytes are read on two roads: import, which caps the size, and compression,
 * which reads the same oversized file in full. Source files are made in a temporary folder, then
 * read by path or, on the import road, also through a file opened beforehand. The tests compare
 * the returned bytes or the error text, so both roads must agree on links, missing files and empty
 * ones.
 */
#include "imaging/source.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace prv::imaging {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& content) {
    // The stream is a temporary, destroyed at the end of this statement; that flushes and closes
    // the file before the caller reads it.
    std::ofstream(path, std::ios::binary) << content;
}

// A sparse file of `size` bytes: large sizes cost no disk.
void sized_file(const fs::path& path, std::uint64_t size) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    // A failed ASSERT returns from this helper alone, so the calling test carries on to its own
    // checks.
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

TEST(Source, SizeLimitOnTheImportRoadOnly) {
    prv::testing::TempDir dir;
    static const struct {
        const char* name;
        std::uint64_t size;
        bool import_ok;
    } cases[] = {
        {"exactly 200 MiB", 209'715'200, true},
        {"one byte more", 209'715'201, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "big.bin";
        sized_file(path, c.size);
        auto opened = platform::open_regular_file(path.string());
        ASSERT_TRUE(opened.has_value());
        // The path and the open file go through separate overloads, and both must put the limit at
        // the same byte: 200 * 1024 * 1024 = 209715200 passes, one more is refused.
        for (bool by_path : {true, false}) {
            SCOPED_TRACE(by_path ? "by path" : "an open file");
            auto bytes = by_path ? read_source_for_import(path) : read_source_for_import(*opened);
            if (c.import_ok) {
                ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
                EXPECT_EQ(bytes->size(), c.size);
            } else {
                ASSERT_FALSE(bytes.has_value());
                EXPECT_EQ(bytes.error().message, k_source_too_large_text);
            }
        }
        // The compress road has no such cap: even the 209715201-byte file must come back whole.
        auto bytes = read_source_for_compress(path);
        ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
        EXPECT_EQ(bytes->size(), c.size);
        fs::remove(path);
    }
}

TEST(Source, EmptyMissingAndLinkedFiles) {
    prv::testing::TempDir dir;
    write_file(dir / "empty.jpg", "");
    // The space after the last \xff ends that escape; a hex digit there would be taken into it.
    write_file(dir / "photo.jpg", "\xff\xd8\xff photo bytes");
    fs::create_symlink(dir / "photo.jpg", dir / "link.jpg");
    fs::create_symlink(dir / "empty.jpg", dir / "link-to-empty.jpg");
    fs::create_symlink(dir / "gone.jpg", dir / "dangling.jpg");
    fs::create_directory(dir / "folder");

    static const struct {
        const char* name;
        const char* file;
        const char* error;  // nullptr: read succeeds
        bool exact = true;  // false: the error starts with the text
    } cases[] = {
        {"empty file", "empty.jpg", k_cloud_placeholder_text},
        {"missing file", "nothing.jpg", "Image read failed: metadata: No such file or directory (os error 2)"},
        {"link to a photo reads the photo", "link.jpg", nullptr},
        {"link to an empty file", "link-to-empty.jpg", k_cloud_placeholder_text},
        {"dangling link", "dangling.jpg", "Image read failed: metadata: No such file or directory (os error 2)"},
        {"a folder", "folder", "Image read failed: ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both roads run over the same rows, so a difference in their error texts shows up here.
        for (bool import_road : {true, false}) {
            SCOPED_TRACE(import_road ? "import" : "compress");
            auto bytes = import_road ? read_source_for_import(dir / c.file) : read_source_for_compress(dir / c.file);
            if (c.error == nullptr) {
                ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
                EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "\xff\xd8\xff photo bytes");
            } else if (c.exact) {
                ASSERT_FALSE(bytes.has_value());
                EXPECT_EQ(bytes.error().message, c.error);
            } else {
                ASSERT_FALSE(bytes.has_value());
                // For a folder just the start of the text is pinned; the reason after it is left
                // open.
                EXPECT_TRUE(bytes.error().message.starts_with(c.error)) << bytes.error().message;
            }
        }
    }
}

TEST(Source, OpenFilesOnTheImportRoad) {
    prv::testing::TempDir dir;
    write_file(dir / "empty.jpg", "");
    write_file(dir / "photo.jpg", "\xff\xd8\xff photo bytes");
    auto empty = platform::open_regular_file((dir / "empty.jpg").string());
    auto photo = platform::open_regular_file((dir / "photo.jpg").string());
    // Both files must be open before either is dereferenced below.
    ASSERT_TRUE(empty && photo);
    auto none = read_source_for_import(*empty);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message, k_cloud_placeholder_text);
    auto bytes = read_source_for_import(*photo);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "\xff\xd8\xff photo bytes");
    // A file emptied after it was opened reads as the placeholder too.
    fs::resize_file(dir / "photo.jpg", 0);
    // The open file refers to the file itself, not to its content at opening time, so the cut to 0
    // bytes made through the path is seen here, after an earlier full read.
    auto emptied = read_source_for_import(*photo);
    ASSERT_FALSE(emptied.has_value());
    EXPECT_EQ(emptied.error().message, k_cloud_placeholder_text);
}

}  // namespace
}  // namespace prv::imaging
