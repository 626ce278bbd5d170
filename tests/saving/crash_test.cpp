// A save killed at any moment never leaves a partial file under a final name
// and never harms an existing file: a child process saves over and over and
// is killed with SIGKILL at a random point; only ".pravolin_*.tmp" leftovers
// may remain.

#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "saving/atomic_writer.h"
#include "saving_test_support.h"

namespace prv::saving {
namespace {

using namespace prv::saving::testing;

// A folder for one run: in memory where the machine offers it, since the
// property under test (what a killed process leaves) does not depend on the
// device and flushing to a disk would only make the runs slow.
class RunFolder {
public:
    RunFolder() {
        std::string pattern = (std::filesystem::is_directory("/dev/shm") ? std::string("/dev/shm")
                                                                         : std::filesystem::temp_directory_path().string()) +
                              "/prv-crash-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        m_path = pattern;
    }
    ~RunFolder() { std::filesystem::remove_all(m_path); }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

[[noreturn]] void save_until_killed(const std::string& target, const Bytes& payload, int ready_fd) {
    const char go = 1;
    if (::write(ready_fd, &go, 1) != 1) ::_exit(2);
    for (;;) {
        if (!write_atomic_noclobber(target, model::OutputFormat::jpeg, payload)) ::_exit(3);
    }
}

TEST(CrashSafety, KilledSavesLeaveOnlyWholeFilesAndTemporaryLeftovers) {
    constexpr int k_runs = 200;
    const Bytes existing = jpeg_bytes(1000, 5);
    const Bytes payload = jpeg_bytes(256 * 1024, 7);
    // Kill points spread over about three saves, however fast this machine
    // (or this build) saves.
    std::chrono::microseconds one_save{0};
    {
        RunFolder timing;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            ASSERT_TRUE(write_atomic_noclobber((timing / "t.jpg").string(), model::OutputFormat::jpeg, payload));
            one_save = std::max(one_save, std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - start));
        }
    }
    std::mt19937 random(20240611);
    std::uniform_int_distribution<long> delay_us(0, 3 * one_save.count() + 100);
    int leftovers = 0;
    int saved = 0;
    for (int run = 0; run < k_runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        RunFolder dir;
        const auto target = dir / "photo.jpg";
        write_bytes(target, existing);

        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            save_until_killed(target.string(), payload, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);
        char go = 0;
        ASSERT_EQ(::read(pipe_fds[0], &go, 1), 1);
        ::close(pipe_fds[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with " << status;

        for (const std::string& name : names_in(dir.path())) {
            if (is_temp_name(name)) {
                ++leftovers;
                continue;
            }
            if (name == "photo.jpg") {
                EXPECT_EQ(read_bytes(dir / name), existing);
                continue;
            }
            ASSERT_TRUE(name.starts_with("photo (") && name.ends_with(").jpg")) << name;
            EXPECT_EQ(read_bytes(dir / name), payload) << name << " is not whole";
            ++saved;
        }
    }
    // The kill points must have landed both between and inside saves.
    EXPECT_GT(saved, 0);
    EXPECT_GT(leftovers, 0);
}

}  // namespace
}  // namespace prv::saving
