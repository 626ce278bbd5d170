/*
 * Saves small images with write_atomic_noclobber into real temporary folders and compares the
 * returned outcome or error with what the folder holds afterwards. The cases follow a save through
 * its path checks, signature check, temporary file, move to a free name and read-back. Failures a
 * disk would not give on demand come from a ScopedFault, which acts while the object lives, or
 * from the after-persist hook, which runs between the move and the read-back. The hook is shared
 * state, so the test that sets it must clear it. Message texts are compared too, so rewording one
 * in the writer breaks tests here.
 */
#include "saving/atomic_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "runtime/file_helpers.h"
#include "saving/path_guard.h"
#include "saving_test_support.h"
#include "util/text.h"

namespace prv::saving {
namespace {

using model::OutputFormat;
using model::SaveErrorKind;
using prv::testing::TempDir;
using namespace prv::saving::testing;

// The same target is asked for twice while photo.jpg is taken. The first save gets photo (1).jpg,
// and as that file stays, the second has to go on to photo (2).jpg.
TEST(AtomicWriter, TakenNamesAreNumberedAndNeverTouched) {
    TempDir dir;
    const auto target = (dir / "photo.jpg").string();
    const Bytes existing = jpeg_bytes(40, 9);
    write_bytes(target, existing);
    static const char* const expected[] = {"photo (1).jpg", "photo (2).jpg"};
    for (const char* name : expected) {
        SCOPED_TRACE(name);
        // The new file has 100 bytes and the existing one 40, so a save that wrote into the wrong
        // file would show in the length as well as in the content.
        const Bytes bytes = jpeg_bytes(100, 3);
        auto saved = write_atomic_noclobber(target, OutputFormat::jpeg, bytes);
        ASSERT_TRUE(saved) << saved.error().message;
        // The outcome keeps the name asked for beside the name used, and renamed tells the caller
        // that the two differ.
        EXPECT_EQ(saved->requested_path, target);
        EXPECT_EQ(saved->final_path, (dir / name).string());
        EXPECT_TRUE(saved->renamed);
        EXPECT_EQ(saved->sha256, runtime::sha256_bytes_hex(bytes));
        EXPECT_FALSE(saved->verification_warning);
        EXPECT_EQ(read_bytes(dir / name), bytes);
    }
    EXPECT_EQ(read_bytes(target), existing);
    // The order is by byte: the space in "photo (1).jpg" sorts before the dot in "photo.jpg".
    // Comparing the whole list also shows that no temporary file stayed behind.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"photo (1).jpg", "photo (2).jpg", "photo.jpg"}));
}

TEST(AtomicWriter, FreshTargetInMissingFoldersWithReadableMode) {
    TempDir dir;
    // The mask belongs to the whole process and differs between machines, so it is fixed for this
    // one save. It is put back before the first ASSERT, which would leave the function early and
    // keep the changed mask for later tests.
    const mode_t old_mask = ::umask(022);
    const auto target = (dir / "a/b/c/shot.webp").string();
    auto saved = write_atomic_noclobber(target, OutputFormat::webp, webp_bytes());
    ::umask(old_mask);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->final_path, target);
    EXPECT_FALSE(saved->renamed);
    EXPECT_EQ(read_bytes(target), webp_bytes());
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // 0644 is 0666 with the bits of the 022 mask cleared. A temporary file made with owner-only
    // mode 0600 and moved as it is would fail here.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(names_in(dir / "a/b/c"), std::vector<std::string>{"shot.webp"});
}

// Two kinds of link end differently. A link to an existing file is recognised and refused by name,
// while a dangling one gets as far as the move and fails there.
TEST(AtomicWriter, LinksAtTheTarget) {
    TempDir dir;
    const Bytes linked_to = png_bytes(30);
    write_bytes(dir / "real.png", linked_to);
    std::filesystem::create_symlink(dir / "real.png", dir / "link.png");
    auto refused = write_atomic_noclobber((dir / "link.png").string(), OutputFormat::png, png_bytes(90));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              (model::SaveError{SaveErrorKind::symlink_refused,
                                "Refusing to overwrite symlink at target: " + (dir / "link.png").string()}));
    // Following the link would have put the new 90-byte image into real.png, so the 30 bytes there
    // must be unchanged and the link itself must still be a link.
    EXPECT_EQ(read_bytes(dir / "real.png"), linked_to);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png"));

    // A dangling link holds the name while every lookup calls it free: the
    // move's own error ends the call instead of an endless retry.
    std::filesystem::create_symlink(dir / "gone.png", dir / "dangling.png");
    auto stuck = write_atomic_noclobber((dir / "dangling.png").string(), OutputFormat::png, png_bytes(90));
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error(), (model::SaveError{SaveErrorKind::unknown, "persist_noclobber: File exists (os error 17)"}));
    // Writing through the dangling link would have created the file it points to.
    EXPECT_FALSE(std::filesystem::exists(dir / "gone.png"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"dangling.png", "link.png", "real.png"}));
}

TEST(AtomicWriter, TargetHoldingANulIsRefusedBeforeTheFileSystem) {
    TempDir dir;
    // Cut at the NUL, the target would name evil.png, in another format.
    const std::string target = (dir / "evil.png").string() + std::string(1, '\0') + ".jpg";
    // The NUL is added as a std::string of length 1 because a C string literal would end at it.
    // The target therefore really is longer than "evil.png" and ends in ".jpg".
    auto refused = write_atomic_noclobber(target, OutputFormat::jpeg, jpeg_bytes());
    ASSERT_FALSE(refused);
    // This error shares its kind with paths that are too long, so only the message tells the two
    // apart.
    EXPECT_EQ(refused.error(), (model::SaveError{SaveErrorKind::path_too_long,
                                                 "The destination path holds a NUL character, which no path can hold."}));
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// Bytes must match the declared format before anything is written. The rows sit on both sides of
// the limits: 3 and 4 bytes for JPEG, 11 and 12 for WebP, 7 and 8 for PNG.
TEST(AtomicWriter, SignatureCheck) {
    static const struct {
        const char* name;
        OutputFormat format;
        Bytes bytes;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"PNG bytes declared JPEG", OutputFormat::jpeg, png_bytes(64), "atomic-write integrity check failed: 64 bytes, format Jpeg"},
        {"empty buffer", OutputFormat::jpeg, {}, "atomic-write integrity check failed: 0 bytes, format Jpeg"},
        {"JPEG without its end marker", OutputFormat::jpeg, {0xFF, 0xD8, 0x00}, "atomic-write integrity check failed: 3 bytes, format Jpeg"},
        {"smallest JPEG shape", OutputFormat::jpeg, {0xFF, 0xD8, 0xFF, 0xD9}, nullptr},
        {"short RIFF as WebP", OutputFormat::webp, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B'}, "atomic-write integrity check failed: 11 bytes, format Webp"},
        {"four-byte RIFF as WebP", OutputFormat::webp, {'R', 'I', 'F', 'F'}, "atomic-write integrity check failed: 4 bytes, format Webp"},
        {"WebP", OutputFormat::webp, webp_bytes(12), nullptr},
        {"seven PNG signature bytes", OutputFormat::png, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}, "atomic-write integrity check failed: 7 bytes, format Png"},
        {"PNG", OutputFormat::png, png_bytes(8), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row lets the emptiness check below speak for this call alone: a
        // refused buffer leaves neither a target nor a temporary file.
        TempDir dir;
        // The extension .img fits none of the formats, so the verdict comes from the format
        // argument and the bytes, not from the name.
        auto saved = write_atomic_noclobber((dir / "out.img").string(), c.format, c.bytes);
        if (c.message == nullptr) {
            EXPECT_TRUE(saved);
            continue;
        }
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), (model::SaveError{SaveErrorKind::integrity_failed, c.message}));
        EXPECT_TRUE(names_in(dir.path()).empty());
    }
}

// A path over the limit is saved under a shortened name: the start of the stem, then "~", eight
// hex digits of the hash of the full requested path, then the extension. Hashing the full path
// keeps two long names with the same beginning apart.
TEST(AtomicWriter, ShortensLongNames) {
    TempDir dir;
    // The long folder name uses up part of the path, so how much of the stem survives depends on
    // the folder as well as on the file name.
    const std::string folder = (dir / std::string(60, 'f')).string();
    static const struct {
        const char* name;
        std::string file_name;
        const char* extension;  // of the saved name; "" for none
    } cases[] = {
        {"long ASCII stem", std::string(250, 's') + ".jpg", "jpg"},
        {"long stem of two-byte characters", [] {
             std::string s;
             for (int i = 0; i < 200; ++i) s += "\xC3\xA9";
             return s + ".jpg";
         }(), "jpg"},
        {"no extension", std::string(250, 'n'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder + "/" + c.file_name;
        // Makes sure the guard really rejects the requested path. Otherwise the save would go
        // through under its own name and test nothing about shortening.
        ASSERT_FALSE(check_path_length(target));
        auto saved = write_atomic_noclobber(target, OutputFormat::jpeg, jpeg_bytes());
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_TRUE(saved->renamed);
        // Together with the lower bound below, this leaves a length of 227 or 228 bytes. With a
        // two-byte character, the cut may have to give up one byte more so as not to split it,
        // hence the two values.
        EXPECT_LT(saved->final_path.size(), 229u);
        const std::string suffix = "~" + runtime::sha256_bytes_hex(target).substr(0, 8);
        std::string tail = suffix;
        // For a .jpg name the tail is "~", 8 digits and ".jpg", 13 bytes in all. Without an
        // extension it is 9 bytes, with no dot added.
        if (*c.extension != '\0') tail += std::string(".") + c.extension;
        EXPECT_TRUE(saved->final_path.ends_with(tail)) << saved->final_path;
        // The stem keeps as much as fits, cut at a character boundary.
        EXPECT_GE(saved->final_path.size(), 227u);
        EXPECT_TRUE(util::is_valid_utf8(saved->final_path));
        EXPECT_EQ(read_bytes(saved->final_path), jpeg_bytes());
        std::filesystem::remove(saved->final_path);
    }

    // The folder part alone exceeds the 228 bytes seen above, so no file name, however short,
    // could fit and the save is refused.
    const std::string too_deep = (dir / std::string(230, 'd')).string() + "/photo.jpg";
    auto refused = write_atomic_noclobber(too_deep, OutputFormat::jpeg, jpeg_bytes());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (model::SaveError{SaveErrorKind::path_too_long,
                                                 "The destination folder path is too long even after shortening the filename."}));
}

// Numbering makes a name longer, so a target that passed the guard can lead to a candidate that
// does not. The call then ends with the guard's error instead of saving under a path over the
// limit.
TEST(AtomicWriter, NumberedNameRefusedByTheGuard) {
    TempDir dir;
    // photo.jpg fits in 240 units; "photo (1).jpg" does not.
    const std::string folder = dir.path().string() + "/";
    // Fills the path to exactly 240. With a folder part of 30 characters the padding is 240 - 30 -
    // 10 = 200, and "/photo.jpg" adds the last 10. "/photo (1).jpg" has 14 characters and would
    // make it 244.
    const std::string padding(240 - folder.size() - std::string("/photo.jpg").size(), 'p');
    const std::string target = folder + padding + "/photo.jpg";
    ASSERT_TRUE(check_path_length(target));
    write_bytes(target, jpeg_bytes(10));
    auto refused = write_atomic_noclobber(target, OutputFormat::jpeg, jpeg_bytes());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SaveErrorKind::path_too_long);
    // The message must be the one the guard gives for the numbered candidate, not for the path
    // that was asked for.
    EXPECT_EQ(refused.error().message, check_path_length(folder + padding + "/photo (1).jpg").error().message);
    EXPECT_EQ(names_in(folder + padding), std::vector<std::string>{"photo.jpg"});
}

TEST(AtomicWriter, ReadBack) {
    TempDir dir;
    const Bytes bytes = jpeg_bytes(500);
    {
        // The saved file cannot be opened again: still saved, with a warning.
        platform::ScopedFault fault({platform::FileOp::open, EACCES, "/kept.jpg", 0, 1});
        auto saved = write_atomic_noclobber((dir / "kept.jpg").string(), OutputFormat::jpeg, bytes);
        ASSERT_TRUE(saved) << saved.error().message;
        // With no read-back there is no confirmed digest, so the field stays empty and the warning
        // says why. The save still counts, since the file is already in place.
        EXPECT_EQ(saved->sha256, "");
        EXPECT_EQ(saved->verification_warning,
                  "The saved file could not be verified: I/O error: Permission denied (os error 13)");
        EXPECT_EQ(read_bytes(dir / "kept.jpg"), bytes);
    }
    // The saved file reads back other than written: refused, and removed only
    // while the name still holds the file this call wrote.
    const Bytes theirs = jpeg_bytes(300, 8);
    // Not static, unlike the other tables in these tests: the second lambda refers to dir and
    // theirs, which end with this run of the test.
    const struct {
        const char* name;
        std::function<void(const std::string&)> after_persist;
        const char* message;
        std::vector<std::string> left;
    } cases[] = {
        {"changed in place",
         [](const std::string& path) {
             // Opening for both reading and writing keeps the existing content. Replacing one byte
             // at offset 10 leaves the length at 500, so a size comparison would miss it and the
             // digest has to find it.
             std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(10);
             f.put('\x55');
         },
         "The saved file did not read back as written (SHA-256 mismatch), so it was removed.", {"kept.jpg"}},
        {"the name taken over by another program's file",
         [&](const std::string& path) {
             // The rename puts a different file under the name the call has just used. Removing by
             // name at this point would delete the other program's file.
             write_bytes(dir / "theirs.tmp", theirs);
             std::filesystem::rename(dir / "theirs.tmp", path);
         },
         "The saved file did not read back as written (SHA-256 mismatch); another file has taken its name since and "
         "was left as it is.",
         {"bad.jpg", "kept.jpg"}},
    };
    // The order of the rows matters. The first leaves bad.jpg free again, while the second leaves
    // a file there, and a later row would be saved as "bad (1).jpg". kept.jpg is from the block
    // above.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set_after_persist_hook_for_testing(c.after_persist);
        auto corrupt = write_atomic_noclobber((dir / "bad.jpg").string(), OutputFormat::jpeg, bytes);
        // Cleared before the checks, because a failed ASSERT returns at once and would leave the
        // hook to act on later saves.
        set_after_persist_hook_for_testing(nullptr);
        ASSERT_FALSE(corrupt);
        EXPECT_EQ(corrupt.error(), (model::SaveError{SaveErrorKind::integrity_failed, c.message}));
        EXPECT_EQ(names_in(dir.path()), c.left);
    }
    EXPECT_EQ(read_bytes(dir / "bad.jpg"), theirs);
}

TEST(AtomicWriter, FailedStepsAreClassifiedAndLeaveNoTemporaryFile) {
    using platform::FileOp;
    // The rows go through the steps in the order they run: look at the target, create the folder,
    // open, write, flush, move. Different system errors share one kind where they mean the same to
    // the user, such as ENOSPC and EDQUOT for a full disk.
    static const struct {
        const char* name;
        platform::InjectedFault fault;
        bool existing_target;
        SaveErrorKind kind;
        const char* message_start;
    } cases[] = {
        {"target attributes unreadable", {FileOp::lstat, EACCES, "/out.jpg"}, true, SaveErrorKind::permission_denied,
         "symlink_metadata at target: Permission denied (os error 13)"},
        {"folder not created", {FileOp::mkdir, EROFS}, false, SaveErrorKind::permission_denied,
         "create destination directory: Read-only file system (os error 30)"},
        {"folder's drive gone", {FileOp::mkdir, ENOMEDIUM}, false, SaveErrorKind::folder_missing,
         "create destination directory: No medium found (os error 123)"},
        {"temporary file on a full disk", {FileOp::open, ENOSPC, ".pravolin_"}, false, SaveErrorKind::disk_full,
         "create tempfile: No space left on device (os error 28) at path \""},
        {"write over quota", {FileOp::write, EDQUOT}, false, SaveErrorKind::disk_full,
         "write temp file: Disk quota exceeded (os error 122) at path \""},
        {"flush fails", {FileOp::fsync, EIO}, false, SaveErrorKind::unknown, "sync temp file: Input/output error (os error 5)"},
        {"share gone at the move", {FileOp::rename_noreplace, ESTALE}, false, SaveErrorKind::folder_missing,
         "persist_noclobber: Stale file handle (os error 116)"},
        {"folder removed before the move", {FileOp::rename_noreplace, ENOENT}, false, SaveErrorKind::folder_missing,
         "persist_noclobber: No such file or directory (os error 2)"},
        {"name too long for the file system", {FileOp::rename_noreplace, ENAMETOOLONG}, false,
         SaveErrorKind::path_too_long, "persist_noclobber: File name too long (os error 36)"},
        {"read-only at the move", {FileOp::rename_noreplace, EROFS}, false, SaveErrorKind::permission_denied,
         "persist_noclobber: Read-only file system (os error 30)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto folder = dir / "sub";
        // Only the first row starts with a file in "sub". In the others the folder is missing, so
        // the save has to create it and the mkdir faults have something to hit.
        if (c.existing_target) write_bytes(folder / "out.jpg", jpeg_bytes(8));
        Saved<AtomicWriteOutcome> saved;
        {
            // The fault ends with this block, so the checks below look at the folder with working
            // file operations.
            platform::ScopedFault fault(c.fault);
            saved = write_atomic_noclobber((folder / "out.jpg").string(), OutputFormat::jpeg, jpeg_bytes());
        }
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().kind, c.kind);
        // Tests that the message starts with the given text. Some messages go on with the path of
        // the temporary file, which the table cannot know.
        EXPECT_EQ(saved.error().message.rfind(c.message_start, 0), 0u) << saved.error().message;
        // When creating the folder failed there is nothing to list.
        if (std::filesystem::exists(folder)) {
            for (const auto& name : names_in(folder)) EXPECT_FALSE(is_temp_name(name)) << name;
        }
    }
}

TEST(AtomicWriter, CopiesIntoANewFileWhereTheFileSystemCannotMoveWithoutReplacing) {
    TempDir dir;
    write_bytes(dir / "photo.png", png_bytes(20));
    // The fault lives to the end of the test, so both saves meet a file system that refuses the
    // move. The copy used instead must keep the same promises: take the next free number and leave
    // existing files alone.
    platform::ScopedFault fault({platform::FileOp::rename_noreplace, EPERM, "", 0, -1});
    for (const char* name : {"photo (1).png", "photo (2).png"}) {
        SCOPED_TRACE(name);
        auto saved = write_atomic_noclobber((dir / "photo.png").string(), OutputFormat::png, png_bytes(300));
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(saved->final_path, (dir / name).string());
        EXPECT_EQ(read_bytes(dir / name), png_bytes(300));
    }
    EXPECT_EQ(read_bytes(dir / "photo.png"), png_bytes(20));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"photo (1).png", "photo (2).png", "photo.png"}));
}

}  // namespace
}  // namespace prv::saving
