/*
 * Checks the rules that split, join and vet paths as plain text. One table runs each path through
 * the file name, stem, extension and parent functions together, so the four answers must fit one
 * another. Two smaller tests cover joining and the texts that cannot be a path.
 */
#include "util/path_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace prv::util {
namespace {

using Opt = std::optional<std::string>;

// Copies the view into an owning string for comparison while keeping an absent part distinct from
// an empty one.
Opt opt(std::optional<std::string_view> v) { return v ? Opt(std::string(*v)) : std::nullopt; }

TEST(PathRules, Components) {
    // Absent and empty differ: `notes.` has an empty extension, `README` none; `photo.jpg` has an
    // empty parent, `/` none. The last dot splits the name unless it is the first character, so
    // `..x` gives stem `.` and extension `x`. Trailing slashes and a final `.` are dropped before
    // the name is taken, but `..` is never a name.
    static const struct {
        const char* path;
        Opt name;
        Opt stem;
        Opt extension;
        Opt parent;
    } cases[] = {
        {"/out/photo.jpg", "photo.jpg", "photo", "jpg", "/out"},
        {"/out/archive.tar.gz", "archive.tar.gz", "archive.tar", "gz", "/out"},
        {"/out/.hidden", ".hidden", ".hidden", std::nullopt, "/out"},
        {"/out/notes.", "notes.", "notes", "", "/out"},
        {"/out/README", "README", "README", std::nullopt, "/out"},
        {"photo.jpg", "photo.jpg", "photo", "jpg", ""},
        {"/out/photos/", "photos", "photos", std::nullopt, "/out"},
        {"/out/photos/.", "photos", "photos", std::nullopt, "/out"},
        {"/out//x.png", "x.png", "x", "png", "/out"},
        {"/out/..", std::nullopt, std::nullopt, std::nullopt, "/out"},
        {"..", std::nullopt, std::nullopt, std::nullopt, ""},
        {"/", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"/photo.jpg", "photo.jpg", "photo", "jpg", "/"},
        {"./photo.jpg", "photo.jpg", "photo", "jpg", "."},
        {"a/./b", "b", "b", std::nullopt, "a"},
        {"/out/..x", "..x", ".", "x", "/out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(opt(path_file_name(c.path)), c.name);
        EXPECT_EQ(opt(path_file_stem(c.path)), c.stem);
        EXPECT_EQ(opt(path_extension(c.path)), c.extension);
        EXPECT_EQ(opt(path_parent(c.path)), c.parent);
    }
}

// A separator is added only when the base is neither empty nor already ends in one.
TEST(PathRules, Join) {
    EXPECT_EQ(path_join("", "a (1).jpg"), "a (1).jpg");
    EXPECT_EQ(path_join("/out", "a.jpg"), "/out/a.jpg");
    EXPECT_EQ(path_join("/", "a.jpg"), "/a.jpg");
}

TEST(PathRules, TextsThatCanNameAPath) {
    using namespace std::string_literals;
    static const struct {
        // The `s` suffix on the literals below keeps embedded NULs. Without it
        // `/out/evil.png\0.jpg` would end at the NUL and wrongly count as usable.
        std::string text;
        bool usable;
    } cases[] = {
        {"/out/photo.jpg", true},
        {"", true},
        {"/out/bad\xFF name\n.jpg", true},  // any other byte may stand in a path
        {"/out/evil.png\0.jpg"s, false},
        {"\0"s, false},
        {"/out/photo.jpg\0"s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(can_name_a_path(c.text), c.usable);
    }
}

}  // namespace
}  // namespace prv::util
