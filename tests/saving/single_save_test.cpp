/*
 * Checks the saving of one compressed file, from the pure name rules up to whole saves on a real
 * disk. Three table tests cover how a stem is taken from a path, which stems Windows accepts, and
 * how a rename map turns a destination into a target path. The fixture tests then call
 * save_single_compressed_image on files below staging_dir() and compare the result or error, the
 * destination folder and the export journal. The journal folder is replaced in SetUp and put back
 * in TearDown, and the open hook is cleared right after the save it was set for, so that neither
 * reaches a later test.
 */
#include "saving/single_save.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "saving/export_journal.h"
#include "saving_test_support.h"

namespace prv::saving {
namespace {

using model::SaveErrorKind;
using prv::testing::TempDir;
using namespace prv::saving::testing;

// Only the last extension comes off, then a "_compressed" ending in either case, so
// shoe.red_compressed.webp gives shoe.red. A leading point does not start an extension, which
// keeps .hidden whole. There is no stem when nothing is left, when the path names no file, or when
// the name is not valid UTF-8 (the \xFF byte).
TEST(SingleSave, SourceStem) {
    static const struct {
        const char* path;
        const char* stem;  // nullptr: none
    } cases[] = {
        {"/o/photo_compressed.jpg", "photo"},
        {"/o/photo_COMPRESSED.jpg", "photo"},
        {"/o/_compressed.jpg", nullptr},
        {"/o/shoe.red_compressed.webp", "shoe.red"},
        {"/o/plain.png", "plain"},
        {"/o/.hidden", ".hidden"},
        {"/o/..", nullptr},
        {"/", nullptr},
        {"/o/bad\xFF_compressed.jpg", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto stem = source_stem(c.path);
        // An empty optional compares unequal to a null pointer, so a missing stem needs its own
        // check.
        if (c.stem == nullptr) {
            EXPECT_FALSE(stem);
        } else {
            EXPECT_EQ(stem, c.stem);
        }
    }
}

// Device names are refused in either case, after leading blanks and also before a point, so "
// aux", "con .x" and "PRN.txt" all fail. COM and LPT are reserved only with exactly one digit from
// 1 to 9, superscripts such as \xC2\xB3 included; COM0, COM10 and a bare COM pass. A blank or
// point is refused at the end of a stem but not inside it, and leading blanks are accepted.
TEST(SingleSave, WindowsStemRules) {
    // The length limit counts UTF-16 units, not bytes. The emoji in the last two rows takes four
    // bytes in UTF-8 but two units, so 253 + 2 = 255 passes and 254 + 2 = 256 fails, while the
    // byte counts are 257 and 258.
    static const struct {
        std::string value;
        bool valid;
    } cases[] = {
        {"shoe-red", true},
        {"CON", false},
        {"nul", false},
        {" aux", false},
        {"COM1", false},
        {"lpt9", false},
        {"COM\xC2\xB3", false},
        {"LPT\xC2\xB9", false},
        {"PRN.txt", false},
        {"con .x", false},
        {"COM0", true},
        {"COM10", true},
        {"LPT12", true},
        {"COM", true},
        {"CONSOLE", true},
        {"a.b", true},
        {"  leading blanks", true},
        {"shoe ", false},
        {"shoe.", false},
        {".", false},
        {"..", false},
        {" \xE3\x80\x80 ", false},  // white space only, ideographic space included
        {"a/b", false},
        {"a\\b", false},
        {"a:b", false},
        {"a*b", false},
        {"a?b", false},
        {"a\"b", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"tab\there", false},
        {std::string(255, 'x'), true},
        {std::string(256, 'x'), false},
        {std::string(253, 'x') + "\xF0\x9F\x98\x80", true},   // 255 units
        {std::string(254, 'x') + "\xF0\x9F\x98\x80", false},  // 256 units
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(is_valid_windows_stem(c.value), c.valid);
    }
}

// The map is searched by the whole compressed path first and then by source stem, and a stem
// counts only if exactly one entry has it. In the third row both keys have the stem photo, so
// neither value is used and the destination keeps its name. A missing entry and an empty value
// also leave the destination alone; a value that breaks the Windows rules is an error.
TEST(SingleSave, ResolveRequestedName) {
    const std::string refused = "The requested filename is not valid on Windows.";
    static const struct {
        const char* name;
        const char* destination;
        const char* compressed;
        // Values are stems, and the extension is taken from the destination. The key
        // photo_compressed.png with the value shoe therefore gives shoe.jpg for a .jpg
        // destination, and the value a.b gives a.b.jpg, because its point is not read as an
        // extension.
        RenameMap map;
        const char* target;  // nullptr: refused
    } cases[] = {
        {"exact key", "/d/photo_compressed.jpg", "/o/photo_compressed.jpg", {{"/o/photo_compressed.jpg", "shoe-red"}},
         "/d/shoe-red.jpg"},
        {"the one entry with the same source stem", "/d/photo_compressed.jpg", "/o/photo_compressed.jpg",
         {{"/elsewhere/photo_compressed.png", "shoe"}}, "/d/shoe.jpg"},
        {"two entries with the same source stem", "/d/photo_compressed.jpg", "/o/photo_compressed.jpg",
         {{"/a/photo_compressed.png", "one"}, {"/b/photo.webp", "two"}}, "/d/photo_compressed.jpg"},
        {"the exact key wins over stems", "/d/photo_compressed.jpg", "/o/photo_compressed.jpg",
         {{"/a/photo_compressed.png", "one"}, {"/o/photo_compressed.jpg", "exact"}}, "/d/exact.jpg"},
        {"stems compare with case", "/d/photo_compressed.jpg", "/o/photo_compressed.jpg",
         {{"/a/Photo_compressed.png", "x"}}, "/d/photo_compressed.jpg"},
        {"no source stem: no lookup", "/d/_compressed.jpg", "/o/_compressed.jpg", {{"/o/_compressed.jpg", "x"}},
         "/d/_compressed.jpg"},
        {"no entry", "/d/p.jpg", "/o/p_compressed.jpg", {}, "/d/p.jpg"},
        {"empty value", "/d/p.jpg", "/o/p_compressed.jpg", {{"/o/p_compressed.jpg", ""}}, "/d/p.jpg"},
        {"refused value", "/d/p.jpg", "/o/p_compressed.jpg", {{"/o/p_compressed.jpg", "CON"}}, nullptr},
        {"a point inside the value", "/d/p.jpg", "/o/p_compressed.jpg", {{"/o/p_compressed.jpg", "a.b"}}, "/d/a.b.jpg"},
        {"leading blanks stay", "/d/p.jpg", "/o/p_compressed.jpg", {{"/o/p_compressed.jpg", "  x"}}, "/d/  x.jpg"},
        {"destination without an extension", "/d/noext", "/o/p_compressed.jpg", {{"/o/p_compressed.jpg", "v"}}, "/d/v"},
        {"destination without a folder", "p.webp", "/o/p_compressed.webp", {{"/o/p_compressed.webp", "v"}}, "v.webp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = resolve_requested_name(c.destination, c.compressed, c.map);
        if (c.target == nullptr) {
            ASSERT_FALSE(target);
            // A refused name is reported with the kind unknown, so only the message tells it apart
            // from other failures of that kind.
            EXPECT_EQ(target.error(), (model::SaveError{SaveErrorKind::unknown, refused}));
        } else {
            ASSERT_TRUE(target) << target.error().message;
            EXPECT_EQ(*target, c.target);
        }
    }
}

// Gives each test its own staging subfolder, journal and destination, so that names taken or paths
// recorded by one test cannot change what another sees.
class SingleSaveCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // The save accepts files only from below staging_dir(), so a temporary folder elsewhere
        // would be refused. The test's name keeps the subfolders apart.
        m_staging = staging_dir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(m_staging);
        replace_export_journal_dir_for_testing(m_journal.path());
    }
    // This runs before the members are destroyed, so the override is dropped while m_journal still
    // exists.
    void TearDown() override {
        replace_export_journal_dir_for_testing(std::nullopt);
        std::filesystem::remove_all(m_staging);
    }
    // The returned string serves both as the path to save and as a rename key, so the exact-key
    // lookup finds it.
    std::string staged(const std::string& name, const Bytes& bytes) {
        write_bytes(m_staging / name, bytes);
        return (m_staging / name).string();
    }

    std::filesystem::path m_staging;
    TempDir m_journal;
    TempDir m_destination;
};

// Saves the same file twice with the same rename. The first save takes shoe-red.jpg; the second
// finds that name in use and must get " (1)" instead of overwriting it.
TEST_F(SingleSaveCommand, SavesRenamesNumbersAndRecords) {
    const std::string compressed = staged("photo_compressed.jpg", jpeg_bytes(200));
    const std::string destination = (m_destination / "photo_compressed.jpg").string();
    const RenameMap rename{{compressed, "shoe-red"}};

    auto first = save_single_compressed_image(compressed, destination, rename);
    ASSERT_TRUE(first) << first.error().message;
    const std::string expected = (m_destination / "shoe-red.jpg").string();
    // renamed stays false although the map changed the name: requestedPath is already the target
    // after the rename, and the flag tells only whether a clash forced a different final name.
    EXPECT_EQ(*first, (model::SaveResult{expected, expected, false, std::nullopt}));
    EXPECT_EQ(model::to_json(*first),
              "{\"requestedPath\":\"" + expected + "\",\"finalPath\":\"" + expected + "\",\"renamed\":false}");
    EXPECT_EQ(read_bytes(expected), jpeg_bytes(200));

    auto second = save_single_compressed_image(compressed, destination, rename);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(second->finalPath, (m_destination / "shoe-red (1).jpg").string());
    EXPECT_TRUE(second->renamed);

    // The journal must hold the path really written, so the second entry is the numbered one. The
    // size of 2 rules out an extra entry for the name that was asked for.
    const ExportedPathSet journal = read_exported_paths(m_journal.path());
    EXPECT_TRUE(path_in_exported_set(expected, journal));
    EXPECT_TRUE(path_in_exported_set(second->finalPath, journal));
    EXPECT_EQ(journal.size(), 2u);
    // The compressed file stays for later saves.
    EXPECT_EQ(read_bytes(compressed), jpeg_bytes(200));
}

// Each case must fail with the right kind and leave nothing behind. Messages are compared by their
// start only, because some go on with a path or a length.
TEST_F(SingleSaveCommand, Refusals) {
    // This file is valid, so the later cases that use it fail for their name or destination alone.
    // In the last one it is saved as .jpg, and the message reports its 64 bytes against the
    // declared format.
    const std::string good = staged("good_compressed.png", png_bytes());
    std::filesystem::create_symlink(good, m_staging / "link_compressed.png");
    std::filesystem::create_directories(m_staging / "folder.png");
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a save that
    // opened it in blocking mode would hang the test.
    ASSERT_EQ(::mkfifo((m_staging / "pipe.png").c_str(), 0600), 0);
    TempDir outside;
    write_bytes(outside / "theirs.png", png_bytes());
    // This file is never created, so the expected error also shows that the length is checked
    // before the file is looked up. The name itself has 244 characters, within the usual limit of
    // 255 for one name.
    const std::string long_path = m_staging.string() + "/" + std::string(240, 'l') + ".png";
    // One byte over the limit, without holding it on disk (a sparse file).
    const std::string over_limit = staged("big_compressed.png", png_bytes());
    // The limit of 200 MB means 200 * 1024 * 1024 = 209,715,200 bytes, and one byte more is
    // already refused.
    std::filesystem::resize_file(over_limit, k_max_saved_file_bytes + 1);
    const std::string dest = (m_destination / "out.png").string();
    write_bytes(staging_dir().parent_path() / "escaped_compressed.png", png_bytes());
    // The path starts with the working output folder as text, but its two parent steps lead from
    // the test's subfolder to the folder above staging_dir(). The file does exist there, so the
    // refusal is about its place and not about a missing file.
    const std::string escaped = (m_staging / "../../escaped_compressed.png").string();
    static const struct {
        const char* name;
        std::string compressed;
        std::string destination;
        RenameMap rename;
        SaveErrorKind kind;
        std::string message_start;
    } cases[] = {
        {"compressed path too long", long_path, dest, {}, SaveErrorKind::path_too_long, "Path is too long ("},
        {"a link", (m_staging / "link_compressed.png").string(), dest, {}, SaveErrorKind::symlink_refused,
         "Refusing to follow symlink at compressed_path: " + (m_staging / "link_compressed.png").string()},
        {"missing", (m_staging / "gone.png").string(), dest, {}, SaveErrorKind::source_missing,
         "read compressed bytes: No such file or directory (os error 2)"},
        {"a folder", (m_staging / "folder.png").string(), dest, {}, SaveErrorKind::staging_refused,
         "The file to save is not a regular file: "},
        {"a FIFO does not block", (m_staging / "pipe.png").string(), dest, {}, SaveErrorKind::staging_refused,
         "The file to save is not a regular file: "},
        {"outside the working output folder", (outside / "theirs.png").string(), dest, {},
         SaveErrorKind::staging_refused, "The file to save is not in the working output folder: "},
        {"out of it by parent steps", escaped, dest, {}, SaveErrorKind::staging_refused,
         "The file to save is not in the working output folder: "},
        {"the working output folder itself", staging_dir().string(), dest, {}, SaveErrorKind::staging_refused,
         "The file to save is not a regular file: "},
        {"over 209,715,200 bytes", over_limit, dest, {}, SaveErrorKind::staging_refused,
         "The file to save is larger than 200 MB and cannot be saved: "},
        {"rename refused", good, dest, {{good, "a|b"}}, SaveErrorKind::unknown,
         "The requested filename is not valid on Windows."},
        {"destination names no format", good, (m_destination / "out.gif").string(), {},
         SaveErrorKind::unsupported_format, "Unsupported format: gif"},
        {"destination without an extension", good, (m_destination / "out").string(), {},
         SaveErrorKind::unsupported_format, "Unsupported format: "},
        {"declared format does not match the bytes", good, (m_destination / "out.jpg").string(), {},
         SaveErrorKind::integrity_failed, "atomic-write integrity check failed: 64 bytes, format Jpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = save_single_compressed_image(c.compressed, c.destination, c.rename);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, c.kind);
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the message begins with the expected text.
        EXPECT_EQ(saved.error().message.rfind(c.message_start, 0), 0u) << saved.error().message;
    }
    EXPECT_TRUE(names_in(m_destination.path()).empty());
    EXPECT_TRUE(read_exported_paths(m_journal.path()).empty());
    // This file lies above the test's own subfolder, so TearDown would not remove it.
    std::filesystem::remove(staging_dir().parent_path() / "escaped_compressed.png");
}

// Where the file to save lies is judged through handles: a folder on its way
// that is (or becomes, just before the open) a link to a decoy elsewhere is
// refused, and the decoy is never saved.
TEST_F(SingleSaveCommand, LinkedFoldersOnTheWayAreRefused) {
    // The second argument sets the real file (1) apart from the decoy (2). They have the same
    // size, so only the content can show which one was saved.
    const std::string compressed = staged("x_compressed.jpg", jpeg_bytes(100, 1));
    const std::filesystem::path working_output = staging_dir();
    enum class When { before_the_call, before_the_open };
    const std::string linked_on_the_way = "The file to save is reached through a link: " + compressed;
    // The working output folder and the one above it give different messages depending on the
    // moment. A link already there is found when the folder itself is checked; one that appears
    // just before the open gets past that check and is caught on the way to the file.
    const struct {
        const char* name;
        std::filesystem::path swapped;  // replaced by a link to a decoy copy of itself
        When when;
        SaveErrorKind kind;
        std::string message;
    } cases[] = {
        {"the working output folder", working_output, When::before_the_call, SaveErrorKind::staging_refused,
         "The working output folder is reached through a link, so nothing is saved from it."},
        {"a folder above it", working_output.parent_path(), When::before_the_call, SaveErrorKind::staging_refused,
         "The working output folder is reached through a link, so nothing is saved from it."},
        {"the file's own folder", m_staging, When::before_the_call, SaveErrorKind::staging_refused, linked_on_the_way},
        {"the working output folder, racing", working_output, When::before_the_open, SaveErrorKind::staging_refused,
         linked_on_the_way},
        {"a folder above it, racing", working_output.parent_path(), When::before_the_open,
         SaveErrorKind::staging_refused, linked_on_the_way},
        {"the file's own folder, racing", m_staging, When::before_the_open, SaveErrorKind::staging_refused,
         linked_on_the_way},
        {"the file itself, racing", compressed, When::before_the_open, SaveErrorKind::symlink_refused,
         "Refusing to follow symlink at compressed_path: " + compressed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir decoys;
        // The path of the file below the swapped item. It is "." when the file itself is swapped,
        // and then the decoy is a plain file instead of a folder. In the other cases the decoy
        // repeats the same subfolders, so the link leads to a file that exists and the refusal
        // cannot come from a missing one.
        const std::filesystem::path below = std::filesystem::path(compressed).lexically_relative(c.swapped);
        const std::filesystem::path decoy = decoys / "copy";
        write_bytes(below == "." ? decoy : decoy / below, jpeg_bytes(100, 2));
        const std::filesystem::path aside = c.swapped.string() + ".real";
        const auto swap = [&] {
            std::filesystem::rename(c.swapped, aside);
            std::filesystem::create_symlink(decoy, c.swapped);
        };
        if (c.when == When::before_the_call) swap();
        if (c.when == When::before_the_open) set_before_open_hook_for_testing([&](const std::string&) { swap(); });
        auto saved = save_single_compressed_image(compressed, (m_destination / "out.jpg").string(), {});
        set_before_open_hook_for_testing(nullptr);
        // Removing a link leaves its target alone. The real item goes back before the assertions,
        // because a failed ASSERT leaves the test at once and staging_dir() would stay swapped for
        // the tests that follow.
        std::filesystem::remove(c.swapped);
        std::filesystem::rename(aside, c.swapped);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), (model::SaveError{c.kind, c.message}));
        EXPECT_TRUE(names_in(m_destination.path()).empty());
    }
    // With all links undone the same call succeeds and saves the real bytes, which shows that the
    // links alone caused the refusals.
    auto saved = save_single_compressed_image(compressed, (m_destination / "out.jpg").string(), {});
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(read_bytes(m_destination / "out.jpg"), jpeg_bytes(100, 1));
}

TEST_F(SingleSaveCommand, ReadBackFailureIsAWarning) {
    const std::string compressed = staged("w_compressed.webp", webp_bytes(99));
    const std::string destination = (m_destination / "w_compressed.webp").string();
    // The fault is bound to the final path, so the write goes through and only the later open of
    // the finished file fails. By then the file is in place, which is why the save succeeds and
    // the error moves into verificationWarning.
    platform::ScopedFault fault({platform::FileOp::open, EIO, destination, 0, 1});
    auto saved = save_single_compressed_image(compressed, destination, {});
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->verificationWarning, "The saved file could not be verified: I/O error: Input/output error (os error 5)");
    EXPECT_NE(model::to_json(*saved).find("\"verificationWarning\":"), std::string::npos);
}

}  // namespace
}  // namespace prv::saving
