#include "platform/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace prv::platform {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(FileOps, WholeFileRoundTrip) {
    testing::TempDir dir;
    const std::string path = (dir / "a.bin").string();
    ASSERT_TRUE(write_whole_file(path, bytes_of("hello")));
    ASSERT_TRUE(write_whole_file(path, bytes_of("hi")));  // truncates
    const auto read = read_whole_file(path);
    ASSERT_TRUE(read);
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
    ScopedFault fault({FileOp::stat, EIO, "", 1, 2});
    struct stat info {};
    EXPECT_EQ(op_stat(dir.path().c_str(), &info), 0);   // skipped
    EXPECT_EQ(op_stat(dir.path().c_str(), &info), -1);  // fails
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
    EXPECT_EQ(op_rename_noreplace(from.c_str(), to.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(*read_whole_file(to), bytes_of("old"));

    ASSERT_EQ(op_unlink(to.c_str()), 0);
    EXPECT_EQ(op_rename_noreplace(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(*read_whole_file(to), bytes_of("new"));
    EXPECT_NE(access(from.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace prv::platform
