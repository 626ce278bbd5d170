/*
 * Checks the three stages that turn a received file name into a working name: cleaning a bare
 * name, cleaning a full name while keeping its extension, and making the result unique within a
 * batch. The tables pin exact results, including the byte limits and the order of the cleaning
 * steps. The uniqueness cases share one set of taken names and therefore depend on their order.
 */
#include "batch/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace prv::batch {
namespace {

std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(SanitizeFileName, CleansByWindowsRules) {
    static const struct {
        const char* label;
        std::string input;
        std::string expected;
    } cases[] = {
        {"plain", "IMG_0042", "IMG_0042"},
        {"only spaces and dots", " . .. ", "image"},
        {"empty", "", "image"},
        {"con", "con", "_con"},
        {"CON", "CON", "_CON"},
        {"COM1", "COM1", "_COM1"},
        {"lpt9", "lpt9", "_lpt9"},
        {"COM10 is not reserved", "COM10", "COM10"},
        {"COM0 is not reserved", "COM0", "COM0"},
        {"con-1 is not reserved", "con-1", "con-1"},
        {"two replacements collapse", "a<>b", "a_b"},
        {"runs collapse each on its own", "a__ __b", "a_ _b"},
        {"spaces collapse", "a   b", "a b"},
        {"tab vanishes", "a\tb", "ab"},
        {"line break vanishes", "a\nb", "ab"},
        {"C1 control vanishes", "a\xC2\x85" "b", "ab"},
        {"DEL vanishes", "a\x7F" "b", "ab"},
        {"every forbidden character", "a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j"},
        {"trimmed dots and underscores", "._report_.", "report"},
        {"letters of other scripts pass", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
        {"300 letters", repeat("a", 300), repeat("a", 255)},
        {"100 three-byte characters", repeat("\xE6\x97\xA5", 100), repeat("\xE6\x97\xA5", 85)},
        {"a trailing dot exposed by the cut stays", repeat("a", 254) + ".b", repeat("a", 254) + "."},
        {"trimmed down to a reserved name", "_con_", "_con"},
        {"the prefix counts towards the length", "lpt1", "_lpt1"},
        {"only forbidden characters", "???", "image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(sanitize_file_name(c.input), c.expected);
    }
}

TEST(CleanedWorkingName, KeepsTheExtensionAndCleansTheStem) {
    // Both slash and backslash separate folders, and only the last part counts. The stem is
    // cleaned on its own, so "what?" becomes "what_" and then loses the underscore before ".jpg"
    // is put back.
    static const struct {
        const char* filename;
        const char* expected;
    } cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"scan.TIFF", "scan.TIFF"},
        {"holiday/beach.png", "beach.png"},
        {"C:\\Users\\me\\shot.webp", "shot.webp"},
        {"folder/", "folder"},
        {"a/..", "image"},
        {".jpg", "jpg"},
        {"photo.", "photo"},
        {"", "image"},
        {"con.jpg", "_con.jpg"},
        {"what?.jpg", "what.jpg"},
        {"a?b.jpg", "a_b.jpg"},
        {"archive.tar.gz", "archive.tar.gz"},
        {"a.j\x01pg", "a.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        EXPECT_EQ(cleaned_working_name(c.filename), c.expected);
    }
    // A NUL in the extension would otherwise cut the file name short.
    EXPECT_EQ(cleaned_working_name(std::string("a.jp\0g", 6)), "a.jpg");
}

TEST(UniqueWorkingName, TagsRepeatedNamesWithTheDigest) {
    // Both digests have the 64 characters of a SHA-256 in hex, but just the first eight go into a
    // name.
    const std::string digest1 = "0a1b2c3d" + std::string(56, 'e');
    const std::string digest2 = "99887766" + std::string(56, 'f');
    const auto repeated = [](std::string_view text, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) out += text;
        return out;
    };
    // Names that reach the length limit are cut between characters and
    // tagged with the digest; the extension stays.
    const std::size_t room = k_max_working_name_bytes - 9 - 4;  // "~" and the tag, ".jpg"
    // This name is exactly at the limit and passes unchanged; the next is one byte longer and has
    // to be shortened.
    const std::string longest = std::string(k_max_working_name_bytes - 4, 'a') + ".jpg";
    const std::string one_over = std::string(k_max_working_name_bytes - 3, 'b') + ".jpg";
    const std::string cjk = repeated("\u5546\u54c1", 40) + ".jpg";  // 80 characters of 3 bytes
    // A pair takes 6 bytes. When 3 or more bytes are left after the whole pairs, one more
    // character fits; a smaller rest is left unused rather than splitting a character.
    const std::string cjk_cut = repeated("\u5546\u54c1", room / 6) + (room % 6 >= 3 ? "\u5546" : "");
    const std::string camera = repeated("\U0001F4F7", 60) + ".png";  // 4-byte characters
    // Filled by unique_working_name itself and kept across the rows, so a repeated row gets a
    // different name. Reordering the rows changes the expected results.
    std::set<std::string> taken;
    // For "photo.jpg" the plain name goes first, then the tag, then the tag with -1 and -2;
    // another digest starts again with its bare tag. A name shortened and tagged once is tagged a
    // second time when it is taken, as the second one_over row shows.
    const struct {
        std::string cleaned;
        bool second_digest;
        std::string expected;
    } cases[] = {
        {"photo.jpg", false, "photo.jpg"},
        {"photo.jpg", false, "photo~0a1b2c3d.jpg"},
        {"photo.jpg", false, "photo~0a1b2c3d-1.jpg"},
        {"photo.jpg", false, "photo~0a1b2c3d-2.jpg"},
        {"photo.jpg", true, "photo~99887766.jpg"},
        {"Photo.jpg", false, "Photo.jpg"},  // letter case counts
        {"scan", false, "scan"},
        {"scan", false, "scan~0a1b2c3d"},
        {"photo~0a1b2c3d.jpg", true, "photo~0a1b2c3d~99887766.jpg"},
        {longest, false, longest},
        {one_over, false, std::string(room, 'b') + "~0a1b2c3d.jpg"},
        {one_over, false, std::string(room, 'b') + "~0a1b2c3d~0a1b2c3d.jpg"},
        {one_over, true, std::string(room, 'b') + "~99887766.jpg"},
        {cjk, false, cjk_cut + "~0a1b2c3d.jpg"},
        {camera, false, repeated("\U0001F4F7", room / 4) + "~0a1b2c3d.png"},
        {"a." + std::string(k_max_working_name_bytes, 'x'), false, "a~0a1b2c3d"},  // an extension of no use
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string name = unique_working_name(c.cleaned, c.second_digest ? digest2 : digest1, taken);
        EXPECT_EQ(name, c.expected);
        // The longest output name made from it still fits the file system.
        EXPECT_LE(split_name(name).stem.size() + std::string_view("_compressed (9999).webp").size(), 255u);
    }
}

}  // namespace
}  // namespace prv::batch
