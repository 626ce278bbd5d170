/*
 * Runs the batch drivers and run_photos over a temporary folder with fake encoders, so that
 * counts, order and event texts can be checked without real image work. A test stages files, sets
 * the fake encoder's knobs, runs a batch, then compares the returned results with the recorded
 * events and the encoder's own counters. Pool and knobs must be set before the run, because
 * environment() takes a raw pointer to the current pool and the pool threads read the knobs
 * without a lock. Tests that loop over cases share one fixture, so they clear whatever the
 * previous case left behind.
 */
#include "batch/batch_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <condition_variable>
#include <set>
#include <thread>

#include "batch_test_support.h"
#include "runtime/file_helpers.h"

namespace prv::batch {
namespace {

using testing::BatchFixture;
using testing::Event;
namespace fs = std::filesystem;

class BatchEngineTest : public BatchFixture {
protected:
    // Builds a fresh environment on each call, so a pool chosen with use_pool just before is the
    // one used. The run id 7 set here is what the tests expect to find again in the results.
    Result<std::vector<model::CompressionResult>> run_webp(runtime::HardwareTier tier = runtime::HardwareTier::mid) {
        return run_webp_batch({.quality = 75.0f, .strip_exif = true, .run_id = 7}, environment(tier));
    }
};

// An empty folder is a success with no results, not an error. The output folder is created all the
// same, and the one event tells a listener that the total is 0.
TEST_F(BatchEngineTest, EmptyFolderSendsOnlyTheOpeningProgress) {
    auto results = run_webp();
    ASSERT_TRUE(results.has_value());
    EXPECT_TRUE(results->empty());
    const auto events = m_recorder.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "compression_progress");
    // Compared as text, so the order of the keys and the absence of an "error" key are checked
    // too.
    EXPECT_EQ(events[0].payload, R"({"current":0,"started":0,"total":0})");
    EXPECT_TRUE(fs::is_directory(output()));
}

TEST_F(BatchEngineTest, OnlyRegularFilesAreCounted) {
    stage("a.jpg");
    fs::create_directory(input() / "sub");
    fs::create_directory(m_dir / "elsewhere");
    fs::create_directory_symlink(m_dir / "elsewhere", input() / "folder-link");
    // The target is never created, so this link dangles and has no file type to be judged by.
    fs::create_symlink(m_dir / "missing.jpg", input() / "dangling.jpg");
    std::ofstream(m_dir / "target.png") << "x";
    fs::create_symlink(m_dir / "target.png", input() / "file-link.png");

    auto results = run_webp();
    ASSERT_TRUE(results.has_value());
    // A link to a file is judged by its target, so it counts; folders, links
    // to folders and dangling links do not.
    EXPECT_EQ(results->size(), 2u);
    // The total is fixed before the first photo starts, so the opening event must already leave
    // out the folder and the links that do not count.
    EXPECT_EQ(m_recorder.events().front().payload, R"({"current":0,"started":0,"total":2})");
    std::set<std::string> names;
    // Pool threads may take the two photos in either order, so the names are compared as a set.
    for (const auto& source : m_encoder.sources()) names.insert(source.filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a.jpg", "file-link.png"}));
}

// A failed encode still gives a successful batch: the driver turns the error into a result for
// that photo. Two kinds of decoder text are replaced by a fixed sentence, and other texts pass
// through unchanged. The match is case-sensitive and finds its phrase behind different prefixes,
// as the first two cases show.
TEST_F(BatchEngineTest, DecoderTextsBecomeSentencesThatNameTheCause) {
    static const struct {
        const char* label;
        const char* text;
        const char* mapped;  // nullptr: unchanged
    } cases[] = {
        // The decoder was picked by the content: the data inside is broken.
        {"format error", "Image decode failed: Format error decoding Png: bad chunk", k_damaged_file_text},
        {"a JPEG cut inside its header", "Image dimension read failed: Format error decoding Jpeg: premature end",
         k_damaged_file_text},
        {"illegal start bytes", "Image decode failed: Illegal start bytes: 8950", k_wrong_file_type_text},
        {"lower case is not the decoder's text", "format error decoding png", nullptr},
        {"another failure", "Failed to write output: No space left on device (os error 28)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        m_recorder.clear();
        fs::remove_all(input());
        fs::create_directories(input());
        const fs::path photo = stage("photo.jpg");
        // The key is the bare file name, which the fake encoder looks up after it has counted the
        // call.
        m_encoder.failures = {{"photo.jpg", c.text}};

        auto results = run_webp();
        ASSERT_TRUE(results.has_value());
        ASSERT_EQ(results->size(), 1u);
        const std::string expected = c.mapped != nullptr ? std::string(c.mapped) : std::string(c.text);
        const model::CompressionResult& result = results->front();
        EXPECT_EQ(result.error, expected);
        EXPECT_EQ(result.originalPath, photo.string());
        // A failed photo has no output file, so both paths name the source. The size 0 shows that
        // the driver filled in this result, since the fake encoder reports 100 for a success.
        EXPECT_EQ(result.compressedPath, photo.string());
        EXPECT_EQ(result.runId, 7u);
        EXPECT_EQ(result.originalSize, 0u);
        EXPECT_EQ(result.deliveredSource, model::DeliveredSource::encoded);

        const auto progress = m_recorder.named("compression_progress");
        // One photo gives three progress events: the opening, its start and its end. The end
        // carries the same mapped error text as the result.
        ASSERT_EQ(progress.size(), 3u);
        EXPECT_EQ(progress[2].json(), (nlohmann::json{{"current", 1}, {"started", 1}, {"total", 1}, {"error", expected}}));
        const auto done = m_recorder.named("image_done");
        ASSERT_EQ(done.size(), 1u);
        // The event carries the same JSON as the result in the returned list, so a listener that
        // builds its view from events ends up with the same data.
        EXPECT_EQ(done[0].payload, model::to_json(result));
    }
}

TEST_F(BatchEngineTest, TheWrongFileTypeSentenceIsExact) {
    // The escaped bytes are the UTF-8 form of a long dash, so the check does not depend on the
    // encoding of this source file. The space after the last escape matters too: a hex digit there
    // would be read as part of it.
    EXPECT_STREQ(k_wrong_file_type_text,
                 "WRONG_FILE_TYPE: This file couldn't be read \xE2\x80\x94 it may be mislabelled (e.g. a PNG saved as "
                 ".jpg). Try renaming it with the correct extension and drop it in again.");
}

// With fewer photos than pool threads, the threads no runner takes are
// spare: photos running together claim one each while any is left, and a
// photo asking again keeps the answer it had.
TEST_F(BatchEngineTest, PhotosClaimThePoolThreadsNoPhotoRunsOn) {
    static const struct {
        std::size_t threads;  // 0: no pool, the caller's thread runs the photos
        int photos;
        // How many photos get a spare thread: the smaller of the photo count and the threads left
        // over. Six threads with three photos leave three, one for each; four threads with three
        // photos leave one, so two photos are refused.
        int granted;
    } cases[] = {
        {4, 1, 1}, {4, 2, 2}, {4, 3, 1}, {4, 4, 0}, {6, 3, 3}, {0, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.photos) + " photos");
        fs::remove_all(input());
        fs::create_directories(input());
        for (int i = 0; i < c.photos; ++i) stage("p" + std::to_string(i) + ".jpg");
        // The pool must be replaced before environment() is called, because the environment keeps
        // only a raw pointer to it.
        if (c.threads > 0) use_pool(c.threads);
        BatchEnvironment env = environment();
        if (c.threads == 0) env.pool = nullptr;
        // Every photo claims only once all are running (one at a time
        // without a pool), so the answers do not hang on timing.
        const int together = c.threads == 0 ? 1 : c.photos;
        std::mutex mutex;
        std::condition_variable changed;
        // One counter serves both meeting points: it reaches `together` when all photos are
        // running and twice that when all have asked. With three photos the waits end at 3 and at
        // 6.
        int arrived = 0, granted = 0, steady = 0;
        // Replaces the fixture's encoder with one that asks for a spare thread. It uses this
        // loop's locals by reference, so it may only be called while run_webp_batch is running.
        env.encoders.webp = [&](const imaging::WebpJob& job) -> Result<model::CompressionResult> {
            {
                std::unique_lock lock(mutex);
                ++arrived;
                changed.notify_all();
                // The five-second limit turns a photo that never arrives into a failed count below
                // instead of a test that hangs.
                changed.wait_for(lock, std::chrono::seconds(5), [&] { return arrived >= together; });
            }
            const bool first = job.spare_thread();
            // A repeated question must not take a second thread, nor change a refusal into a
            // grant. `steady` counts the photos whose two answers agree.
            const bool again = job.spare_thread();
            {
                std::lock_guard lock(mutex);
                granted += first ? 1 : 0;
                steady += first == again ? 1 : 0;
            }
            // Each photo holds its claim until all have asked.
            std::unique_lock lock(mutex);
            ++arrived;
            changed.notify_all();
            // Without this wait a photo could end early and give its thread back, and a later one
            // could claim it, so `granted` would come out too high. Without a pool the photos run
            // one by one and there is nobody to wait for.
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return arrived >= together * 2 || c.threads == 0; });
            model::CompressionResult result;
            result.originalPath = job.source.string();
            return result;
        };
        auto results = run_webp_batch({.quality = 75.0f, .run_id = 7}, env);
        ASSERT_TRUE(results.has_value());
        EXPECT_EQ(results->size(), static_cast<std::size_t>(c.photos));
        EXPECT_EQ(granted, c.granted);
        EXPECT_EQ(steady, c.photos);
    }
}

// Checks the limit from both sides: the encoder waits until the allowed number of photos is
// inside, and the highest count seen must then equal that number exactly.
TEST_F(BatchEngineTest, TierLimitsThePhotosInFlightAndEachOrdinalIsUsedOnce) {
    static const struct {
        runtime::HardwareTier tier;
        int photos;
        int limit;
    } cases[] = {
        {runtime::HardwareTier::low, 3, 2},
        {runtime::HardwareTier::mid, 6, 4},
    };
    // Six threads are more than either limit, so the tier's slots hold the photos back and not the
    // size of the pool.
    use_pool(6);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(runtime::tier_text(c.tier)));
        m_recorder.clear();
        fs::remove_all(input());
        fs::create_directories(input());
        for (int i = 0; i < c.photos; ++i) stage("p" + std::to_string(i) + ".png");
        // The encoder holds back calls by their number, so the count must restart for each case.
        // Without this the second case would begin at call 4, after the three photos of the first,
        // and only that one call would wait for company.
        m_encoder.reset();
        // Keeps each photo inside long enough for one too many to overlap with the others and show
        // up in the maximum.
        m_encoder.hold = std::chrono::milliseconds(20);
        m_encoder.wait_for_in_flight = c.limit;  // the slots must let this many in together

        auto results = run_webp(c.tier);
        ASSERT_TRUE(results.has_value());
        EXPECT_EQ(results->size(), static_cast<std::size_t>(c.photos));
        EXPECT_EQ(m_encoder.max_in_flight(), c.limit);

        // Each photo's ordinal appears in exactly two events: its start, then
        // its end; the ends carry `current` 1..N once each (in any order: the
        // count and the event are two steps, and photos end together).
        const auto progress = m_recorder.named("compression_progress");
        // One opening event plus a start and an end for each photo, so six photos give 13.
        ASSERT_EQ(progress.size(), 1u + 2u * c.photos);
        std::map<int, int> seen;
        std::vector<int> ends;
        // Starts at 1 to skip the opening event, whose `started` is 0 and belongs to no photo.
        for (std::size_t i = 1; i < progress.size(); ++i) {
            const auto payload = progress[i].json();
            EXPECT_EQ(payload["total"], c.photos);
            const int ordinal = payload["started"].get<int>();
            // A photo sends its start before its end, so the second sighting of an ordinal is the
            // end, and its `current` is the number of photos finished.
            if (++seen[ordinal] == 2) ends.push_back(payload["current"].get<int>());
        }
        // As many different ordinals as photos, each within 1 to the photo count, means that none
        // is missing and none is shared.
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(c.photos));
        for (const auto& [ordinal, count] : seen) {
            EXPECT_GE(ordinal, 1);
            EXPECT_LE(ordinal, c.photos);
            EXPECT_EQ(count, 2);
        }
        std::sort(ends.begin(), ends.end());
        std::vector<int> one_to_n(c.photos);
        for (int i = 0; i < c.photos; ++i) one_to_n[i] = i + 1;
        EXPECT_EQ(ends, one_to_n);
    }
}

// run_photos on its own (the resize pass runs its copies with it): each
// photo runs once, no more than the tier's slots at once, and the answer
// says whether a cancel skipped any.
TEST_F(BatchEngineTest, RunPhotosStartsInOrderWithinTheSlotsAndReportsASkip) {
    static const struct {
        runtime::HardwareTier tier;
        std::size_t photos;
        std::size_t cancel_after;  // raise the flag when this many photos have run; 0: never
        std::size_t limit;
    } cases[] = {
        {runtime::HardwareTier::low, 7, 0, 2},
        {runtime::HardwareTier::mid, 9, 0, 4},
        {runtime::HardwareTier::mid, 9, 1, 4},
    };
    use_pool(6);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(runtime::tier_text(c.tier)) + ", cancel after " + std::to_string(c.cancel_after));
        // The flag belongs to the fixture and nothing in run_photos' contract here lowers it, so
        // each case starts by clearing it.
        m_cancel = false;
        std::mutex mutex;
        std::vector<std::size_t> started;  // guarded by mutex
        std::size_t in_flight = 0, most = 0, done = 0;  // guarded by mutex
        const auto photo = [&](std::size_t index, const SpareThread&) {
            {
                std::lock_guard lock(mutex);
                started.push_back(index);
                // The photo counts itself in before the maximum is taken, so a photo running alone
                // gives 1.
                most = std::max(most, ++in_flight);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::lock_guard lock(mutex);
            --in_flight;
            // `done` is at least 1 when compared, so a `cancel_after` of 0 never matches and the
            // flag stays down. The flag goes up under the mutex, before the photo that raises it
            // returns and frees its slot.
            if (++done == c.cancel_after) m_cancel = true;
        };
        // The callback gets an index and not a path, so no files are staged and the encoders in
        // the environment play no part.
        const bool every_photo_ran = run_photos(environment(c.tier), c.photos, photo);
        EXPECT_EQ(every_photo_ran, c.cancel_after == 0);
        EXPECT_LE(most, c.limit);
        // Dropping duplicates must not shrink the list: an index handed to two threads would make
        // the set smaller.
        EXPECT_EQ(std::set<std::size_t>(started.begin(), started.end()).size(), started.size());
        if (c.cancel_after == 0) {
            EXPECT_EQ(started.size(), c.photos);
        } else {
            // With four slots at most four photos have started when the first one ends and raises
            // the flag, so some of the nine are left to skip. The exact number depends on timing,
            // hence only "fewer".
            EXPECT_LT(started.size(), c.photos);
        }
    }
}

// Photos finish in whatever order the threads allow, yet result i must belong to file i of the
// listing. The failing photo keeps its place as well, so errors are neither dropped nor moved to
// the end.
TEST_F(BatchEngineTest, ResultsKeepTheListingOrder) {
    for (int i = 0; i < 12; ++i) stage("photo" + std::to_string(i) + ".jpg");
    m_encoder.failures = {{"photo3.jpg", "broken"}};
    m_encoder.hold = std::chrono::milliseconds(5);
    auto results = run_webp(runtime::HardwareTier::high);
    ASSERT_TRUE(results.has_value());
    // The expected order comes from the listing helper and not from sorted names, where "photo10"
    // would come before "photo2".
    const auto listing = runtime::list_regular_files(input());
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(results->size(), listing->size());
    for (std::size_t i = 0; i < listing->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*results)[i].originalPath, (*listing)[i].string());
    }
}

TEST_F(BatchEngineTest, CancelLetsPhotosInFlightFinishAndSkipsTheRest) {
    use_pool(4);
    for (int i = 0; i < 10; ++i) stage("p" + std::to_string(i) + ".jpg");
    // Tier low: two photos hold slots; the second to start raises the flag
    // while both are being encoded; the two other pool threads wait for a
    // slot.
    m_encoder.wait_for_in_flight = 2;
    // Call 2 can only leave its wait once both photos are in flight, so the flag goes up while the
    // first is still inside. The hold then keeps both there for a while after it.
    m_encoder.cancel_on_call = 2;
    m_encoder.hold = std::chrono::milliseconds(30);

    auto results = run_webp(runtime::HardwareTier::low);
    ASSERT_TRUE(results.has_value());
    // A cancelled batch is a success with an empty list, even though two photos were encoded and
    // sent their image_done events.
    EXPECT_TRUE(results->empty());
    EXPECT_EQ(m_encoder.calls(), 2);
    EXPECT_TRUE(m_cancel.load());  // the driver never lowers it

    const auto events = m_recorder.events();
    ASSERT_EQ(events.size(), 1u + 2u * 3u);  // opening, then start, end, done for each of the two
    EXPECT_EQ(m_recorder.named("image_done").size(), 2u);
    for (const auto& event : m_recorder.named("compression_progress")) {
        // A photo skipped by the cancel sends no start, so no ordinal above 2 is ever used.
        EXPECT_LE(event.json()["started"].get<int>(), 2);
    }
}

TEST_F(BatchEngineTest, EachPhotoPausesStartsEndsAndIsDoneInThisOrder) {
    // A single worker runs the photos one after the other, which makes the whole sequence of
    // events predictable.
    use_pool(1);
    stage("a.jpg");
    stage("b.jpg");
    // One byte less than 800 MiB (838,860,800), the highest value that still pauses; the next test
    // uses the exact 800 MiB.
    m_available_memory = 838'860'799;  // at the threshold: pause

    auto results = run_webp();
    ASSERT_TRUE(results.has_value());
    const std::vector<std::string> per_photo = {"low_memory_pause", "compression_progress", "compression_progress",
                                                "image_done"};
    std::vector<std::string> expected = {"compression_progress"};
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), per_photo.begin(), per_photo.end());
    // Nine names: the opening, then four for each photo. The pause comes before the start event,
    // so a photo that waits for memory is not yet shown as started.
    EXPECT_EQ(m_recorder.names(), expected);
    EXPECT_EQ(m_recorder.named("low_memory_pause").front().payload, "null");
    // Memory stays low for the whole test, so exactly two sleeps show that a photo pauses once and
    // then goes on, instead of waiting until memory returns. The fixture records the sleeps
    // without really waiting.
    EXPECT_EQ(m_sleeps, (std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(500))));

    const auto progress = m_recorder.named("compression_progress");
    // `current` counts finished photos and `started` is the photo's ordinal, so a start raises
    // only the second number and an end only the first: 0/1, 1/1, 1/2, 2/2.
    EXPECT_EQ(progress[1].payload, R"({"current":0,"started":1,"total":2})");
    EXPECT_EQ(progress[2].payload, R"({"current":1,"started":1,"total":2})");
    EXPECT_EQ(progress[3].payload, R"({"current":1,"started":2,"total":2})");
    EXPECT_EQ(progress[4].payload, R"({"current":2,"started":2,"total":2})");
}

TEST_F(BatchEngineTest, MemoryAboveTheThresholdOrUnknownDoesNotPause) {
    stage("a.jpg");
    // Exactly 800 MiB is enough, and a probe that cannot tell the amount must not slow the batch
    // down.
    for (std::optional<std::uint64_t> available : {std::optional<std::uint64_t>(838'860'800), std::optional<std::uint64_t>()}) {
        m_recorder.clear();
        m_available_memory = available;
        ASSERT_TRUE(run_webp().has_value());
        EXPECT_TRUE(m_recorder.named("low_memory_pause").empty());
    }
    EXPECT_TRUE(m_sleeps.empty());
}

// Both folders are checked before the opening event, so a listener never sees a batch begin that
// cannot run. The numbers in the texts are the Linux error codes ENOTDIR (20) and ENOENT (2).
TEST_F(BatchEngineTest, UnusableFoldersFailBeforeAnyEvent) {
    static const struct {
        const char* label;
        bool output_is_file;
        bool input_missing;
        const char* expected;
    } cases[] = {
        {"output folder cannot be created", true, false, "Failed to create output dir: Not a directory (os error 20)"},
        {"input folder cannot be listed", false, true, "Failed to read input dir: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        m_recorder.clear();
        fs::remove_all(output());
        fs::create_directories(input());
        // The temporary stream closes at the end of this statement, so a plain file stands where
        // the folder should be before the batch runs.
        if (c.output_is_file) std::ofstream(output()) << "file";
        if (c.input_missing) fs::remove_all(input());
        auto results = run_webp();
        ASSERT_FALSE(results.has_value());
        EXPECT_EQ(results.error().message, c.expected);
        EXPECT_TRUE(m_recorder.events().empty());
        // Clears away the plain file or folder at the output path, so the next case does not meet
        // it.
        fs::remove_all(output());
    }
}

TEST_F(BatchEngineTest, AThrowingEncoderCostsOnlyItsPhoto) {
    stage("a.jpg");
    stage("b.jpg");
    BatchEnvironment env = environment();
    env.encoders.webp = [this](const imaging::WebpJob& job) -> Result<model::CompressionResult> {
        // The exception leaves the encoder on a pool thread. It has to be caught around the one
        // photo, so that the other still gets its result and the batch still answers.
        if (job.source.filename() == "a.jpg") throw std::runtime_error("boom");
        return m_encoder.encode(job.source, job.run_id);
    };
    auto results = run_webp_batch({.run_id = 3}, env);
    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(results->size(), 2u);
    int failed = 0;
    for (const auto& result : *results) {
        if (result.error) {
            ++failed;
            // The text of the exception follows a fixed prefix, so it reaches the user the same
            // way as an ordinary encoder error.
            EXPECT_EQ(*result.error, "Compression failed: boom");
        }
    }
    EXPECT_EQ(failed, 1);
}

TEST_F(BatchEngineTest, WithoutAPoolThePhotosRunOnTheCaller) {
    stage("a.jpg");
    stage("b.jpg");
    BatchEnvironment env = environment();
    env.pool = nullptr;
    auto results = run_webp_batch({.run_id = 1}, env);
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(results->size(), 2u);
    // With nobody to share the work, the second photo starts only when the first has ended.
    EXPECT_EQ(m_encoder.max_in_flight(), 1);
}

// Four runs over one photo, each with its own run id, so a recorded job can be traced to the run
// that made it. Each encoder has its own job list, and the list sizes also show that no driver
// called another's encoder.
TEST_F(BatchEngineTest, EachDriverHandsItsValuesToItsEncoder) {
    const fs::path photo = stage("a.jpg");
    ASSERT_TRUE(run_webp_batch({.lossless = true,
                                .quality = 61.5f,
                                .max_width = 800,
                                .max_height = 600,
                                .strip_exif = false,
                                .run_id = 11,
                                .format_explicitly_requested = true},
                               environment())
                    .has_value());
    // The height is left out on purpose: it must arrive as "no limit" and not as 0. The PNG run
    // below does the same with the width.
    ASSERT_TRUE(run_jpeg_batch({.quality = 80.0f, .max_width = 100, .strip_exif = true, .run_id = 12, .jpeg_dpi = 300},
                               environment())
                    .has_value());
    ASSERT_TRUE(run_png_batch({.max_height = 50, .strip_exif = true, .run_id = 13}, environment()).has_value());
    ASSERT_TRUE(run_webp_batch({.run_id = 14}, environment()).has_value());

    const auto webp = m_webp_jobs.copy();
    ASSERT_EQ(webp.size(), 2u);
    EXPECT_EQ(webp[0].source, photo);
    EXPECT_EQ(webp[0].output_folder, output());
    EXPECT_TRUE(webp[0].lossless);
    EXPECT_EQ(webp[0].quality, 61.5f);
    EXPECT_EQ(webp[0].max_width, 800u);
    EXPECT_EQ(webp[0].max_height, 600u);
    EXPECT_FALSE(webp[0].strip_exif);
    EXPECT_EQ(webp[0].run_id, 11u);
    EXPECT_TRUE(webp[0].format_explicitly_requested);
    // The second WebP job comes from run 14, which sets nothing but its id.
    EXPECT_FALSE(webp[1].format_explicitly_requested);  // absent counts as false

    const auto jpeg = m_jpeg_jobs.copy();
    ASSERT_EQ(jpeg.size(), 1u);
    EXPECT_EQ(jpeg[0].quality, 80.0f);
    EXPECT_EQ(jpeg[0].max_width, 100u);
    EXPECT_EQ(jpeg[0].max_height, std::nullopt);
    // The parameter is called `jpeg_dpi` in the batch and `dpi` in the job, so this pairing is
    // easy to lose when fields are copied.
    EXPECT_EQ(jpeg[0].dpi, 300u);
    EXPECT_EQ(jpeg[0].run_id, 12u);

    const auto png = m_png_jobs.copy();
    ASSERT_EQ(png.size(), 1u);
    EXPECT_EQ(png[0].max_width, std::nullopt);
    EXPECT_EQ(png[0].max_height, 50u);
    EXPECT_TRUE(png[0].strip_exif);
    EXPECT_EQ(png[0].run_id, 13u);
}

}  // namespace
}  // namespace prv::batch
