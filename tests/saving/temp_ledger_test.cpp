// The ledger of temporary files: what a process that ended without closing
// its entries leaves is removed by the next sweep, and nothing else ever is.

#include "saving/temp_ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "saving/atomic_writer.h"
#include "saving/detail/temp_record.h"
#include "saving/staged_export.h"
#include "saving_test_support.h"

namespace prv::saving {
namespace {

using detail::TempRecord;
using prv::testing::TempDir;
using namespace prv::saving::testing;

// Runs `work` in a child process that then ends at once, as a killed one
// would: no destructor runs and its ledger is left unlocked.
void in_ended_process(const std::function<void()>& work) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A failed expectation in here would mark only the child's copy of the test state. The
        // work has to report trouble through its exit code instead, which the parent checks below.
        work();
        ::_exit(0);
    }
    int status = 0;
    // Waiting makes sure the child is really gone, and its lock on the ledger with it, before the
    // caller sweeps.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Uses lstat so that a link is identified as itself and not as the file it leads to.
platform::FileIdentity identity(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return platform::identity_of(info);
}

// How far the writer got before its process ended.
enum class Reached { recorded, created, identified, closed };

// A temporary file's life up to `reached`, as the writer leads it.
void record(const std::filesystem::path& path, Reached reached) {
    // The name is recorded before the file exists. In the other order, a process killed between
    // the two steps would leave a file that no ledger names.
    TempRecord entry = TempRecord::before_creating(path.string());
    // This and the later early returns destroy entry without done(). The cases below depend on the
    // record staying open even then.
    if (reached == Reached::recorded) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    // An exit code other than 0 makes the parent's check in in_ended_process fail.
    if (fd < 0) ::_exit(3);
    ::close(fd);
    if (reached == Reached::created) return;
    // Noting both the file and its folder lets a later sweep tell this very file from another one
    // that has taken its name.
    entry.created(identity(path), identity(path.parent_path()));
    if (reached == Reached::identified) return;
    ::unlink(path.c_str());
    // Closed only after the file is gone. Closing first would leave an unrecorded file if the
    // process ended in between.
    entry.done();
}

std::vector<std::string> ledgers_in(const std::filesystem::path& data) {
    const auto folder = data / k_temp_ledger_folder_name;
    return std::filesystem::exists(folder) ? names_in(folder) : std::vector<std::string>{};
}

// Keeps the ledgers in m_data apart from the swept files in m_folder, so that listing one never
// shows the other.
class TempLedgerTest : public ::testing::Test {
protected:
    void SetUp() override { replace_temp_ledger_dir_for_testing(m_data.path()); }
    void TearDown() override { replace_temp_ledger_dir_for_testing(std::nullopt); }

    TempDir m_data;
    TempDir m_folder;
};

// A noted leftover is removed only if the name still leads to the same file. One that was never
// noted has no identity to compare, so it goes only while it is empty and has no second name.
// Neither a closed entry nor a recorded name outside the writer's pattern leads to a removal.
TEST_F(TempLedgerTest, TheSweepRemovesOnlyWhatEndedWritersLeft) {
    const auto temp = m_folder / ".pravolin_Ab3xY9.tmp";
    const auto users = m_folder / "photo.jpg";
    const Bytes their_bytes = jpeg_bytes(50, 4);
    using Change = std::function<void()>;
    const struct {
        const char* name;
        std::filesystem::path recorded;
        Reached reached;
        Change afterwards;  // what happened to the name after the process ended
        bool removed;
    } cases[] = {
        {"a leftover the writer noted", temp, Reached::identified, [] {}, true},
        {"a leftover made before the writer noted it", temp, Reached::created, [] {}, true},
        {"killed before creating it", temp, Reached::recorded, [] {}, false},
        {"its name now a link to the user's file", temp, Reached::identified,
         [&] {
             std::filesystem::remove(temp);
             std::filesystem::create_symlink(users, temp);
         },
         false},
        {"its name now a folder", temp, Reached::identified,
         [&] {
             std::filesystem::remove(temp);
             std::filesystem::create_directory(temp);
         },
         false},
        {"its name taken over by another file", temp, Reached::identified,
         [&] {
             // The new file is made while the old one still exists, so the two cannot share an
             // inode number. Deleting first could let the number be reused, and the files might
             // then look the same.
             write_bytes(m_folder / "theirs", their_bytes);
             std::filesystem::rename(m_folder / "theirs", temp);
         },
         false},
        {"not noted, and written into since", temp, Reached::created, [&] { write_bytes(temp, their_bytes); }, false},
        {"not noted, and linked by another name", temp, Reached::created,
         [&] { std::filesystem::create_hard_link(temp, m_folder / "kept"); }, false},
        {"done with, and the name taken since", temp, Reached::closed, [&] { write_bytes(temp, their_bytes); },
         false},
        {"a recorded name of another pattern", m_folder / "shot.tmp", Reached::identified, [] {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_folder.path());
        std::filesystem::create_directories(m_folder.path());
        write_bytes(users, jpeg_bytes(40, 1));
        in_ended_process([&] { record(c.recorded, c.reached); });
        c.afterwards();
        const auto before = names_in(m_folder.path());
        // symlink_status looks at the name itself; a plain exists() would follow the link to the
        // user's file. A writer killed before creating its file leaves nothing, so was_there is
        // false and the name must still be absent after the sweep.
        const bool was_there = std::filesystem::exists(std::filesystem::symlink_status(c.recorded));

        EXPECT_EQ(sweep_recorded_temp_files(), c.removed ? 1u : 0u);
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(c.recorded)), was_there && !c.removed);
        if (!c.removed) {
            // Comparing the whole listing also catches the removal of some other file, such as the
            // second name made by the hard link.
            EXPECT_EQ(names_in(m_folder.path()), before);
        }
        EXPECT_EQ(read_bytes(users), jpeg_bytes(40, 1));
        // The ended process's ledger is gone with what it recorded.
        EXPECT_TRUE(ledgers_in(m_data.path()).empty());
    }
}

TEST_F(TempLedgerTest, LiveWritersAndUnrecordedNamesAreLeftAlone) {
    // A file of the writer's pattern that no ledger names: perhaps the user's.
    const auto unrecorded = m_folder / ".pravolin_ZZZZZZ.tmp";
    write_bytes(unrecorded, jpeg_bytes());
    // This process's own write in flight, and another live process's.
    const auto ours = m_folder / ".pravolin_live01.tmp";
    // This entry stays open in the running process during both sweeps, so its file has to survive
    // them.
    TempRecord entry = TempRecord::before_creating(ours.string());
    write_bytes(ours, {});
    entry.created(identity(ours), identity(m_folder.path()));
    // The pipe tells the parent when the child has recorded its file. Without it the sweep could
    // run before there was anything to spare.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const auto theirs = m_folder / ".pravolin_live02.tmp";
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        // The child then waits in pause(), because its ledger counts as live only while the
        // process is running.
        record(theirs, Reached::identified);
        const char go = 1;
        (void)!::write(ready[1], &go, 1);
        ::pause();
        ::_exit(0);
    }
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);

    EXPECT_EQ(sweep_recorded_temp_files(), 0u);
    EXPECT_TRUE(std::filesystem::exists(unrecorded));
    EXPECT_TRUE(std::filesystem::exists(ours));
    EXPECT_TRUE(std::filesystem::exists(theirs));

    // Once the other process ends, the next sweep removes its leftover.
    ::kill(other, SIGKILL);
    // The signal alone does not mean that the process has ended. The sweep may treat its ledger as
    // left over only after this wait.
    ASSERT_EQ(::waitpid(other, nullptr, 0), other);
    EXPECT_EQ(sweep_recorded_temp_files(), 1u);
    EXPECT_FALSE(std::filesystem::exists(theirs));
    EXPECT_TRUE(std::filesystem::exists(ours));
    EXPECT_TRUE(std::filesystem::exists(unrecorded));
    std::filesystem::remove(ours);
    entry.done();
    ::close(ready[0]);
    ::close(ready[1]);
}

// A folder that cannot be found may come back, like a drive that is plugged in again, so the entry
// is kept and not taken as done. Renaming the folder away and back leaves the identities of folder
// and file unchanged, and the second sweep can then remove the file.
TEST_F(TempLedgerTest, LeftoversInAFolderOutOfReachWaitForIt) {
    const auto drive = m_folder / "drive";
    const auto temp = drive / ".pravolin_Ab3xY9.tmp";
    std::filesystem::create_directories(drive);
    in_ended_process([&] { record(temp, Reached::identified); });
    std::filesystem::rename(drive, m_folder / "unplugged");
    EXPECT_EQ(sweep_recorded_temp_files(), 0u);
    EXPECT_EQ(ledgers_in(m_data.path()).size(), 1u);
    std::filesystem::rename(m_folder / "unplugged", drive);
    EXPECT_EQ(sweep_recorded_temp_files(), 1u);
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_TRUE(ledgers_in(m_data.path()).empty());

    // Not for ever: an entry recorded over 30 days ago is dropped.
    const auto ledgers = m_data / k_temp_ledger_folder_name;
    const std::string path = (m_folder / "gone/.pravolin_Ab3xY9.tmp").string();
    std::string hex;
    // Each byte of the path becomes two hex digits, so "/" (0x2F) is written as 2f. The byte is
    // read as unsigned because a negative char would give a negative index after the shift.
    for (const unsigned char c : path) {
        static const char* const k_digits = "0123456789abcdef";
        hex += k_digits[c >> 4];
        hex += k_digits[c & 0x0F];
    }
    const auto written_at = [](long days_ago) { return std::to_string(::time(nullptr) - days_ago * 24 * 60 * 60); };
    write_text(ledgers / "recent.ledger", "+ 1 " + written_at(29) + " " + hex + "\n");
    // Days are turned into seconds (86,400 each), which puts the two entries at 29 and 31 days, on
    // either side of the limit. Both name a folder that does not exist. The older one is dropped
    // with its ledger, but the sweep still returns 0 because no file was removed.
    write_text(ledgers / "old.ledger", "+ 1 " + written_at(31) + " " + hex + "\n");
    EXPECT_EQ(sweep_recorded_temp_files(), 0u);
    EXPECT_EQ(ledgers_in(m_data.path()), std::vector<std::string>{"recent.ledger"});
}

TEST_F(TempLedgerTest, TheLedgerStaysSmallHoweverLongTheProcessWrites) {
    const auto ledger_size = [this] {
        std::uintmax_t size = 0;
        for (const std::string& name : ledgers_in(m_data.path())) {
            size += std::filesystem::file_size(m_data / k_temp_ledger_folder_name / name);
        }
        return size;
    };
    // One entry stays open throughout, so the ledger is never simply
    // emptied; long names make each record large (about 4 KB).
    std::string folder = m_folder.path().string();
    // Ten levels of 201 characters give a path of over 2,000 bytes, and hex doubles that to the 4
    // KB of a record. The folders are never created, since an entry only records a name.
    for (int depth = 0; depth < 10; ++depth) folder += "/" + std::string(200, 'f');
    TempRecord pinned = TempRecord::before_creating(folder + "/.pravolin_pinned.tmp");
    std::uintmax_t largest = 0;
    for (int i = 0; i < 400; ++i) {
        TempRecord entry = TempRecord::before_creating(folder + "/.pravolin_" + std::to_string(i) + ".tmp");
        entry.done();
        // Measured in every round, so a peak that is trimmed away later still counts. Without
        // trimming, 400 records of about 4 KB would come to some 1.6 MB, far above the limit of
        // 307,200 bytes.
        largest = std::max(largest, ledger_size());
    }
    EXPECT_LT(largest, 300u * 1024);
    EXPECT_EQ(ledgers_in(m_data.path()).size(), 1u);
    pinned.done();
    // Once the last open entry is closed there is nothing left to keep, and the ledger shrinks to
    // nothing.
    EXPECT_EQ(ledger_size(), 0u);
}

TEST_F(TempLedgerTest, TheWriterClosesItsEntriesWhetherItSavesOrFails) {
    ASSERT_TRUE(write_atomic_noclobber((m_folder / "a.jpg").string(), model::OutputFormat::jpeg, jpeg_bytes()));
    // PNG bytes declared as JPEG fail the write, which must close its entry just as a successful
    // one does.
    ASSERT_FALSE(write_atomic_noclobber((m_folder / "b.jpg").string(), model::OutputFormat::jpeg, png_bytes()));
    // An export records its photos' names ahead: those it never writes (a
    // staged output gone missing, a bad signature) are closed all the same.
    TempDir staging;
    StagedExport job;
    job.destination = (m_folder / "export").string();
    job.staging_folder = staging.path();
    for (const char* name : {"x_compressed.jpg", "gone_compressed.jpg", "bad_compressed.jpg"}) {
        model::CompressionResult result;
        result.compressedPath = (staging / name).string();
        job.results.push_back(result);
    }
    write_bytes(staging / "x_compressed.jpg", jpeg_bytes());
    write_bytes(staging / "bad_compressed.jpg", png_bytes());
    auto report = commit_staged_outputs(job);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->outcomes[0].saveResult);
    EXPECT_TRUE(report->outcomes[1].saveError);
    EXPECT_TRUE(report->outcomes[2].saveError);
    EXPECT_EQ(names_in(m_folder / "export"), std::vector<std::string>{"x_compressed.jpg"});
    // Here the writer itself runs in a process that ends right after a complete save. The entry
    // was closed by then, so c.jpg must stay and the sweep finds nothing to remove.
    in_ended_process([&] {
        if (!write_atomic_noclobber((m_folder / "c.jpg").string(), model::OutputFormat::jpeg, jpeg_bytes())) {
            ::_exit(3);
        }
    });
    EXPECT_EQ(sweep_recorded_temp_files(), 0u);
    // The exact list also shows that no temporary file remains next to the saved ones.
    EXPECT_EQ(names_in(m_folder.path()), (std::vector<std::string>{"a.jpg", "c.jpg", "export"}));
    // Only this process's own ledger is left, empty.
    const auto ledgers = ledgers_in(m_data.path());
    ASSERT_EQ(ledgers.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(m_data / k_temp_ledger_folder_name / ledgers[0]), 0u);
}

}  // namespace
}  // namespace prv::saving
