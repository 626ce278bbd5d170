// A save killed at any moment never leaves a partial file under a final name
// and never harms an existing file; the temporary files a kill leaves in the
// user's folder are recorded, and the next start (or the next export)
// removes them and nothing else. Child processes save over and over (one
// file at a time, or whole exports) and are killed with SIGKILL at random
// points.

#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "saving/atomic_writer.h"
#include "saving/staged_export.h"
#include "saving/temp_ledger.h"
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

// Starts `work` in a child process, lets it run for `delay` after it said
// it is ready, and kills it.
void kill_while_running(const std::function<void()>& work, std::chrono::microseconds delay) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        const char go = 1;
        if (::write(pipe_fds[1], &go, 1) != 1) ::_exit(2);
        work();
        ::_exit(3);
    }
    ::close(pipe_fds[1]);
    char go = 0;
    ASSERT_EQ(::read(pipe_fds[0], &go, 1), 1);
    ::close(pipe_fds[0]);
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with " << status;
}

// The longest of three timed runs of `work`.
std::chrono::microseconds longest_of_three(const std::function<void()>& work) {
    std::chrono::microseconds longest{0};
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
    }
    return longest;
}

// A file of the writer's name pattern that the user made: never ours.
constexpr const char* k_users_lookalike = ".pravolin_USER00.tmp";

TEST(CrashSafety, KilledSavesLeaveOnlyWholeFilesAndTheirLeftoversGoAtTheNextStart) {
    constexpr int k_runs = 200;
    const Bytes existing = jpeg_bytes(1000, 5);
    const Bytes payload = jpeg_bytes(256 * 1024, 7);
    // Kill points spread over about three saves, however fast this machine
    // (or this build) saves.
    std::chrono::microseconds one_save{0};
    {
        RunFolder timing;
        one_save = longest_of_three([&] {
            ASSERT_TRUE(write_atomic_noclobber((timing / "t.jpg").string(), model::OutputFormat::jpeg, payload));
        });
    }
    std::mt19937 random(20240611);
    std::uniform_int_distribution<long> delay_us(0, 3 * one_save.count() + 100);
    int leftovers = 0;
    int saved = 0;
    for (int run = 0; run < k_runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        RunFolder dir;
        RunFolder data;
        replace_temp_ledger_dir_for_testing(data.path());
        const auto target = dir / "photo.jpg";
        write_bytes(target, existing);
        write_bytes(dir / k_users_lookalike, existing);

        kill_while_running(
            [&] {
                for (;;) {
                    if (!write_atomic_noclobber(target.string(), model::OutputFormat::jpeg, payload)) ::_exit(3);
                }
            },
            std::chrono::microseconds(delay_us(random)));
        for (const std::string& name : names_in(dir.path())) {
            if (is_temp_name(name) && name != k_users_lookalike) ++leftovers;
        }

        // The next start.
        sweep_recorded_temp_files();
        replace_temp_ledger_dir_for_testing(std::nullopt);
        for (const std::string& name : names_in(dir.path())) {
            if (name == "photo.jpg" || name == k_users_lookalike) {
                EXPECT_EQ(read_bytes(dir / name), existing) << name;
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

TEST(CrashSafety, KilledExportsLeaveNoTemporaryFileAfterTheNextStart) {
    constexpr int k_runs = 30;
    constexpr int k_photos = 40;
    RunFolder data;
    RunFolder staging;
    RunFolder destination;
    replace_temp_ledger_dir_for_testing(data.path());
    StagedExport job;
    job.destination = destination.path().string();
    job.staging_folder = staging.path();
    job.strip_exif = true;
    std::vector<Bytes> staged;
    for (int i = 0; i < k_photos; ++i) {
        staged.push_back(jpeg_bytes(48 * 1024, static_cast<std::uint8_t>(i)));
        const auto path = staging / ("p" + std::to_string(i) + "_compressed.jpg");
        write_bytes(path, staged.back());
        model::CompressionResult result;
        result.compressedPath = path.string();
        job.results.push_back(std::move(result));
    }
    const Bytes existing = jpeg_bytes(500, 99);
    write_bytes(destination / "p0_compressed.jpg", existing);
    write_bytes(destination / k_users_lookalike, existing);

    RunFolder timing;
    StagedExport timed = job;
    const auto one_export = longest_of_three([&] {
        std::filesystem::remove_all(timing.path());
        timed.destination = timing.path().string();
        ASSERT_TRUE(commit_staged_outputs(timed));
    });
    std::mt19937 random(20240612);
    std::uniform_int_distribution<long> delay_us(0, 2 * one_export.count() + 100);
    int leftovers = 0;
    for (int run = 0; run < k_runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto before = names_in(destination.path());
        // Each export first removes what the one killed before it left.
        kill_while_running(
            [&] {
                for (;;) {
                    if (!commit_staged_outputs(job)) ::_exit(3);
                }
            },
            std::chrono::microseconds(delay_us(random)));
        int left_by_this_kill = 0;
        for (const std::string& name : names_in(destination.path())) {
            if (!is_temp_name(name) || name == k_users_lookalike) continue;
            ++leftovers;
            if (std::find(before.begin(), before.end(), name) == before.end()) ++left_by_this_kill;
        }
        // No more than the export has in flight at once.
        EXPECT_LE(left_by_this_kill, static_cast<int>(InFlightLimit{}.photos));
    }
    EXPECT_GT(leftovers, 0);

    // The next start.
    sweep_recorded_temp_files();
    replace_temp_ledger_dir_for_testing(std::nullopt);
    int saved = 0;
    for (const std::string& name : names_in(destination.path())) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(is_temp_name(name) && name != k_users_lookalike);
        if (name == "p0_compressed.jpg" || name == k_users_lookalike) {
            EXPECT_EQ(read_bytes(destination / name), existing);
            continue;
        }
        // "p<i>_compressed.jpg" or "p<i>_compressed (<n>).jpg": whole.
        const int photo = std::stoi(name.substr(1));
        ASSERT_TRUE(photo >= 0 && photo < k_photos);
        EXPECT_EQ(read_bytes(destination / name), staged[static_cast<std::size_t>(photo)]) << "not whole";
        ++saved;
    }
    EXPECT_GT(saved, 0);
}

}  // namespace
}  // namespace prv::saving
