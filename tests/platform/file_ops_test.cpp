/*
 * Checks the file operations against real files in a fresh temporary folder per test. Whole-file
 * writes and reads set up and inspect the content, while the op_ wrappers are called directly
 * where the raw return value and errno matter. Failures that are hard to provoke on a real disk
 * come from a ScopedFault, which makes matching calls fail while it is in scope. Errors are
 * compared by message and by kind, where kind carries the errno value.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace prv::platform {
namespace {

// The iterators cannot convert to a byte, so the braces pick the range constructor and copy the
// characters; no terminating zero is added.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(FileOps, WholeFileRoundTrip) {
    testing::TempDir dir;
    const std::string path = (dir / "a.bin").string();
    ASSERT_TRUE(write_whole_file(path, bytes_of("hello")));
    ASSERT_TRUE(write_whole_file(path, bytes_of("hi")));  // truncates
    const auto read = read_whole_file(path);
    ASSERT_TRUE(read);
    // Overwriting in place without truncation would leave "hillo".
    EXPECT_EQ(*read, bytes_of("hi"));

    const auto missing = read_whole_file((dir / "missing").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
    EXPECT_EQ(missing.error().kind, ENOENT);
}

TEST(FileOps, InjectedFaultsFailTheChosenCalls) {
    testing::TempDir dir;
    const std::string path = (dir / "target.txt").string();
    static const struct {
        const char* name;
        // The initialisers give operation, errno, a piece of the path, calls to skip, and calls to
        // fail. "target" matches because the file is target.txt, while "elsewhere" does not occur
        // in the path.
        InjectedFault fault;
        int expected_errno;
    } cases[] = {
        {"open refused", {FileOp::open, EACCES, "target", 0, 1}, EACCES},
        {"write on full disk", {FileOp::write, ENOSPC, "", 0, 1}, ENOSPC},
        {"close fails", {FileOp::close, EIO, "", 0, 1}, EIO},
        {"fault for another path does not fire", {FileOp::open, EACCES, "elsewhere", 0, 1}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that its destructor removes the fault before the next case
        // installs its own.
        ScopedFault fault(c.fault);
        const auto written = write_whole_file(path, bytes_of("x"));
        if (c.expected_errno == 0) {
            EXPECT_TRUE(written);
        } else {
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error().kind, c.expected_errno);
        }
    }
    // Faults are gone once cleared.
    EXPECT_TRUE(write_whole_file(path, bytes_of("x")));
}

TEST(FileOps, SkipAndTimesCountCalls) {
    testing::TempDir dir;
    const std::string path = (dir / "f").string();
    // Skip 1, then fail 2: of the four calls below, the first passes, the second and third return
    // -1, and the fourth reaches the real stat again.
    ScopedFault fault({FileOp::stat, EIO, "", 1, 2});
    // The struct keyword is needed because stat is also the name of a function.
    struct stat info {};
    EXPECT_EQ(op_stat(dir.path().c_str(), &info), 0);   // skipped
    EXPECT_EQ(op_stat(dir.path().c_str(), &info), -1);  // fails
    // Read errno before the next wrapper call, which may change it.
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(op_stat(dir.path().c_str(), &info), -1);  // fails
    EXPECT_EQ(op_stat(dir.path().c_str(), &info), 0);   // used up
}

TEST(FileOps, RenameNoReplaceRefusesAnExistingTarget) {
    testing::TempDir dir;
    const std::string from = (dir / "from").string();
    const std::string to = (dir / "to").string();
    ASSERT_TRUE(write_whole_file(from, bytes_of("new")));
    ASSERT_TRUE(write_whole_file(to, bytes_of("old")));
    // A plain rename would silently replace the target; here the call must fail and leave the old
    // content alone.
    EXPECT_EQ(op_rename_noreplace(from.c_str(), to.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(*read_whole_file(to), bytes_of("old"));

    ASSERT_EQ(op_unlink(to.c_str()), 0);
    EXPECT_EQ(op_rename_noreplace(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(*read_whole_file(to), bytes_of("new"));
    // The old name must be gone too, which tells a move from a copy or a second hard link.
    EXPECT_NE(access(from.c_str(), F_OK), 0);
}

TEST(FileOps, OpenRegularFileRefusesEverythingElseWithoutWaiting) {
    testing::TempDir dir;
    ASSERT_TRUE(write_whole_file((dir / "photo").string(), bytes_of("0123456789")));
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    // The target is the same regular file that opens in the first case, so the refusal can only be
    // due to the link itself.
    std::filesystem::create_symlink(dir / "photo", dir / "link");
    static const struct {
        const char* name;
        const char* path;  // inside the test's folder unless absolute
        std::string error;  // empty: opens
        int kind;
    } cases[] = {
        {"a regular file", "photo", "", 0},
        {"a FIFO without a writer (an open that waited would never return)", "fifo", "Not a regular file", EINVAL},
        {"a folder", "folder", "Not a regular file", EINVAL},
        {"a character device", "/dev/null", "Not a regular file", EINVAL},
        {"a link to a regular file", "link", "Too many levels of symbolic links (os error 40)", ELOOP},
        {"missing", "missing", "No such file or directory (os error 2)", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool absolute = c.path[0] == '/';
        const std::string path = absolute ? std::string(c.path) : (dir / c.path).string();
        // By path, and by name inside the open folder.
        const int folder = ::open(absolute ? "/dev" : dir.path().c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(folder, 0);
        // Inside the folder only the last component is used: "/dev/null" becomes "null" below the
        // open /dev, while "photo" stays as it is.
        const std::string name = absolute ? std::filesystem::path(c.path).filename().string() : c.path;
        // Both ways of opening must give the same outcome, down to the message and kind.
        for (bool inside : {false, true}) {
            auto file = inside ? open_regular_file_at(folder, name) : open_regular_file(path);
            if (c.error.empty()) {
                ASSERT_TRUE(file) << file.error().message;
                EXPECT_GE(file->fd(), 0);
                EXPECT_EQ(file->size(), 10u);
                continue;
            }
            ASSERT_FALSE(file);
            EXPECT_EQ(file.error().message, c.error);
            EXPECT_EQ(file.error().kind, c.kind);
        }
        ::close(folder);
    }
}

TEST(FileOps, ReadsOfAnOpenFile) {
    testing::TempDir dir;
    const std::string path = (dir / "photo").string();
    ASSERT_TRUE(write_whole_file(path, bytes_of("0123456789")));
    auto file = open_regular_file(path);
    ASSERT_TRUE(file);
    // The buffer's size is the most one read_at call can return, so four bytes here.
    std::vector<std::uint8_t> buffer(4);
    static const struct {
        const char* name;
        std::uint64_t offset;
        std::size_t count;
        std::string content;
    } at_cases[] = {
        {"from the start", 0, 4, "0123"},
        {"from the middle", 3, 4, "3456"},
        {"cut short by the end", 8, 2, "89"},
        {"past the end", 20, 0, ""},
    };
    for (const auto& c : at_cases) {
        SCOPED_TRACE(c.name);
        // With ten bytes in the file, offset 8 leaves 2 to read. Offset 20 lies beyond the end and
        // gives a successful read of 0 bytes, not an error.
        auto read = read_at(file->fd(), c.offset, buffer);
        ASSERT_TRUE(read);
        ASSERT_EQ(*read, c.count);
        // Only the first count bytes are compared; the buffer is shared by the cases, so its tail
        // may still hold bytes from an earlier one.
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.count)), c.content);
    }
    // The bounded whole read starts at the beginning whatever was read before.
    ASSERT_EQ(lseek(file->fd(), 5, SEEK_SET), 5);
    EXPECT_EQ(*read_open_file_at_most(file->fd(), 100), bytes_of("0123456789"));
    // A file longer than the limit is cut to it and still counts as success.
    EXPECT_EQ(*read_open_file_at_most(file->fd(), 3), bytes_of("012"));
    {
        // A count of -1 does not run out after one call: the same fault fails both the whole read
        // and the read_at below.
        ScopedFault fault({.op = FileOp::read, .error = EIO, .times = -1});
        auto failed = read_open_file_at_most(file->fd(), 100);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, EIO);
        EXPECT_FALSE(read_at(file->fd(), 0, buffer));
    }
    // Moving the file hands the descriptor over; only the last owner closes it.
    const int fd = file->fd();
    platform::ReadOnlyFile moved = std::move(*file);
    EXPECT_EQ(moved.fd(), fd);
    // The emptied object holds -1, so its destructor has no descriptor to close a second time.
    EXPECT_EQ(file->fd(), -1);
}

}  // namespace
}  // namespace prv::platform
