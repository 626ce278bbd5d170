#include "runtime/io_pool.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace prv::runtime {
namespace {

std::set<std::string> io_thread_names() {
    std::set<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("prv-io-")) names.insert(name);
    }
    return names;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(IoPool, BuiltOnFirstUseWithNamedThreads) {
    const bool built_before = !io_thread_names().empty();
    testing::TempDir dir;
    std::ofstream(dir / "a") << "x";
    ASSERT_TRUE(io_pool_read(dir / "a"));
    std::set<std::string> expected;
    for (std::size_t i = 0; i < io_pool_thread_count(hardware_profile()); ++i) {
        expected.insert("prv-io-" + std::to_string(i));
    }
    EXPECT_EQ(io_thread_names(), expected) << (built_before ? "(pool was built by an earlier test)" : "");
}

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
        callers.emplace_back([&, i] {
            const auto path = dir / ("f" + std::to_string(i));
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
