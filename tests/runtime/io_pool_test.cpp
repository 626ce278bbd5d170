/*
 * Sends reads and writes through the I/O pool and checks the content, the error text and the error
 * number that come back. The pool is shared by the whole process and outlives the test that built
 * it, so the thread checks must hold in whatever order the tests run. Threads are recognised by
 * name through /proc/self/task, which ties these tests to Linux. Failures come from missing files,
 * a folder, a bad descriptor or an injected read error.
 */
#include "runtime/io_pool.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "platform/file_ops.h"
#include "support/temp_dir.h"

namespace prv::runtime {
namespace {

// Lists the names of this process's live threads and keeps those of the pool. Being a set, it
// would count two threads of the same name once.
std::set<std::string> io_thread_names() {
    std::set<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread may end between the listing and this open. The name then stays empty and is
        // filtered out by the prefix test.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("prv-io-")) names.insert(name);
    }
    return names;
}

// Goes through the range constructor, which converts each char to an unsigned byte, so '\x89'
// becomes 0x89 even where char is signed.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(IoPool, BuiltOnFirstUseWithNamedThreads) {
    // Taken before the read below, which would build the pool. It serves only to explain a
    // failure.
    const bool built_before = !io_thread_names().empty();
    testing::TempDir dir;
    std::ofstream(dir / "a") << "x";
    ASSERT_TRUE(io_pool_read(dir / "a"));
    std::set<std::string> expected;
    // The expected count comes from the same profile the pool is sized by, so the test fits
    // machines of each tier.
    for (std::size_t i = 0; i < io_pool_thread_count(hardware_profile()); ++i) {
        expected.insert("prv-io-" + std::to_string(i));
    }
    EXPECT_EQ(io_thread_names(), expected) << (built_before ? "(pool was built by an earlier test)" : "");
}

// Row order matters: the last row repeats a good read right after the failed one, to show that an
// error does not stop the pool's threads from serving the next request.
TEST(IoPool, Reads) {
    testing::TempDir dir;
    std::ofstream(dir / "empty");
    std::ofstream(dir / "photo") << "\x89PNG data";
    static const struct {
        const char* name;
        const char* file;
        bool ok;
        std::string content;
    } cases[] = {
        {"empty file", "empty", true, ""},
        {"content", "photo", true, "\x89PNG data"},
        {"missing", "missing", false, ""},
        {"after a failure the pool still works", "photo", true, "\x89PNG data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = io_pool_read(dir / c.file);
        ASSERT_EQ(read.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*read, bytes_of(c.content));
        } else {
            EXPECT_EQ(read.error().message, "No such file or directory (os error 2)");
            EXPECT_EQ(read.error().kind, ENOENT);
        }
    }
}

// The limit cuts the content without an error: of 10 bytes, a limit of 4 answers "0123", and
// limits of 10 and 11 both answer everything. A result as long as the limit therefore does not
// tell whether more followed. For /dev/zero the limit is what ends the read at all.
TEST(IoPool, BoundedReads) {
    testing::TempDir dir;
    std::ofstream(dir / "empty");
    std::ofstream(dir / "photo") << "0123456789";
    std::filesystem::create_directory(dir / "folder");
    static const struct {
        const char* name;
        std::string path;  // relative to the test's folder unless absolute
        std::uint64_t max_bytes;
        bool ok;
        std::string content;
    } cases[] = {
        {"limit above the size", "photo", 100, true, "0123456789"},
        {"limit one above the size", "photo", 11, true, "0123456789"},
        {"limit equal to the size", "photo", 10, true, "0123456789"},
        {"limit below the size answers the start", "photo", 4, true, "0123"},
        {"limit of zero", "photo", 0, true, ""},
        {"empty file", "empty", 5, true, ""},
        {"a file that never ends stops at the limit", "/dev/zero", 100'000, true, std::string(100'000, '\0')},
        {"missing", "missing", 5, false, ""},
        {"a folder", "folder", 5, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = c.path.starts_with('/') ? std::filesystem::path(c.path) : dir / c.path;
        const auto read = io_pool_read(path, c.max_bytes);
        ASSERT_EQ(read.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*read, bytes_of(c.content));
        } else {
            // The same texts and kinds as the whole-file read.
            const auto whole = io_pool_read(path);
            ASSERT_FALSE(whole);
            EXPECT_EQ(read.error().message, whole.error().message);
            EXPECT_EQ(read.error().kind, whole.error().kind);
        }
    }
}

// The file opens normally and the read fails, so the caller must get the error rather than empty
// or shortened content.
TEST(IoPool, BoundedReadReportsAFailedRead) {
    testing::TempDir dir;
    std::ofstream(dir / "photo") << "0123456789";
    platform::ScopedFault fault({.op = platform::FileOp::read, .error = EIO, .times = -1});
    const auto read = io_pool_read(dir / "photo", 100);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "Input/output error (os error 5)");
    EXPECT_EQ(read.error().kind, EIO);
}

TEST(IoPool, BoundedReadOfAnOpenFile) {
    testing::TempDir dir;
    std::ofstream(dir / "photo") << "0123456789";
    auto file = platform::open_regular_file((dir / "photo").string());
    ASSERT_TRUE(file);
    EXPECT_EQ(*io_pool_read_open_file(file->fd(), 100), bytes_of("0123456789"));
    // The second read of the same descriptor starts again at the first byte, so the answer does
    // not depend on where the previous read stopped. The descriptor also stays open in between;
    // `file` still owns it.
    EXPECT_EQ(*io_pool_read_open_file(file->fd(), 4), bytes_of("0123"));
    // -1 is never an open descriptor, so the system answers EBADF.
    const auto closed = io_pool_read_open_file(-1, 4);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().kind, EBADF);
}

// A repeated start must leave the expected thread names in place, whether or not an earlier test
// has already built the pool.
TEST(IoPool, StartingThePoolBuildsItsThreads) {
    start_io_pool();
    start_io_pool();
    EXPECT_EQ(io_thread_names().size(), io_pool_thread_count(hardware_profile()));
}

// Empty data still creates a file. A second write replaces the whole content: "short" after 27
// bytes must leave 5 bytes, with no tail of the old text. Missing parent folders are not created.
TEST(IoPool, Writes) {
    testing::TempDir dir;
    ASSERT_TRUE(io_pool_write(dir / "zero", {}));
    EXPECT_TRUE(std::filesystem::exists(dir / "zero"));
    EXPECT_EQ(std::filesystem::file_size(dir / "zero"), 0u);

    ASSERT_TRUE(io_pool_write(dir / "out", bytes_of("a much longer first content")));
    ASSERT_TRUE(io_pool_write(dir / "out", bytes_of("short")));
    EXPECT_EQ(*io_pool_read(dir / "out"), bytes_of("short"));

    const auto missing_folder = io_pool_write(dir / "no-such-folder" / "x", bytes_of("x"));
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error().message, "No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

TEST(IoPool, ManyCallersAllGetTheirOwnAnswers) {
    testing::TempDir dir;
    std::vector<std::thread> callers;
    std::atomic<int> good{0};
    for (int i = 0; i < 8; ++i) {
        // `i` is captured by value because the loop changes it while the threads run. The other
        // captures are references, which holds because the threads are joined before the test
        // ends.
        callers.emplace_back([&, i] {
            const auto path = dir / ("f" + std::to_string(i));
            // Length and letter differ for each caller (caller 3 writes 1,003 times 'd'), so an
            // answer handed to the wrong caller fails the comparison.
            const std::string content(1000 + i, static_cast<char>('a' + i));
            if (!io_pool_write(path, bytes_of(content))) return;
            const auto read = io_pool_read(path);
            if (read && *read == bytes_of(content)) ++good;
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(good.load(), 8);
}

}  // namespace
}  // namespace prv::runtime
