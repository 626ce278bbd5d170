// The batch commands through the dispatcher, JSON in and JSON out, with the
// process's own working folders, compute pool and encoders.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/call.h"
#include "app/command_test_support.h"
#include "app/dispatcher.h"
#include "batch_test_support.h"
#include "imaging/decode.h"
#include "imaging/image_fixtures.h"
#include "runtime/compute_pool.h"
#include "runtime/file_helpers.h"
#include "runtime/hardware_profile.h"
#include "runtime/process_flags.h"
#include "runtime/working_folders.h"

namespace prv::batch {
namespace {

namespace fs = std::filesystem;
namespace fixtures = imaging::fixtures;
using app::testing::answer;
using app::testing::Outcome;
using app::testing::rejection_text;
using testing::EventRecorder;

// Sends one command through the dispatcher and waits for its answer, which may come from another
// thread. The promise is shared because the resolver's callback must keep it alive and may be
// copied. A refusal is returned as an ordinary Outcome with `ok` false, so tests can compare it
// with rejection_text. An answer that takes more than 60 seconds fails the test.
Outcome call(const std::string& name, const std::string& payload) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    app::Call call;
    call.name = name;
    call.payload = nlohmann::json::parse(payload);
    call.window_label = "main";
    call.resolver = app::Resolver([promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); });
    EXPECT_TRUE(app::invoke_handler(std::move(call)));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
}

// These tests use the folders, settings and cancel flag of the whole process, so state outlives a
// test unless it is cleared here. The recorder is a member, so it listens from before SetUp until
// the test object is destroyed.
class BatchCommandsTest : public ::testing::Test {
protected:
    EventRecorder m_recorder;

    void SetUp() override {
        app::testing::data_dir();
        fs::remove_all(runtime::working_input_dir());
        fs::create_directories(runtime::working_input_dir());
        // The output folder is removed and not made again, because the batch creates it. The
        // settings folder is emptied so that commands run on defaults unless a payload overrides
        // them.
        fs::remove_all(runtime::working_output_dir());
        fs::remove_all(runtime::settings_dir().value());
        fs::create_directories(runtime::settings_dir().value());
        runtime::cancel_requested() = false;
    }
    // Lowers the flag even when a test stops early at a failed assertion, so that no later test in
    // the process starts with a cancel raised.
    void TearDown() override { runtime::cancel_requested() = false; }

    static fs::path stage(const std::string& name, const fixtures::Bytes& bytes) {
        fixtures::write_file(runtime::working_input_dir() / name, bytes);
        return runtime::working_input_dir() / name;
    }
};

// The nice value of every thread of this process whose name begins with
// `prefix`, read from /proc.
std::vector<int> nice_of_threads_named(const std::string& prefix) {
    std::vector<int> values;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm_file(task.path() / "comm");
        std::string comm;
        std::getline(comm_file, comm);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Linux keeps at most 15 characters of a thread name, so a longer prefix would never
        // match.
        if (comm.rfind(prefix, 0) != 0) continue;
        std::ifstream stat_file(task.path() / "stat");
        // The name in this line may itself hold spaces or parentheses, so the fields are counted
        // from the last closing parenthesis; the 2 skips it and the space behind it.
        std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
        // Fields after the name in parentheses begin with field 3 (state);
        // field 19 is the nice value.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        // Each read overwrites the last one. Seventeen reads, for fields 3 to 19, leave the nice
        // value in `field`.
        for (int i = 3; i <= 19; ++i) fields >> field;
        values.push_back(std::stoi(field));
    }
    return values;
}

TEST_F(BatchCommandsTest, DirectCommandsRunRealPhotosAndAnswerInListingOrder) {
    // At 640 by 480 this photo has to shrink to meet the 320 limit, while the 300 by 200 logo
    // already fits.
    stage("photo.jpg", fixtures::encode_jpeg(fixtures::gradient(640, 480, 3, imaging::SampleType::u8), 95));
    stage("logo.png", fixtures::encode_png(fixtures::gradient(300, 200, 4, imaging::SampleType::u8)));

    const Outcome outcome = call("webp_compression",
                                 R"({"lossless":false,"quality":75,"maxWidth":320,"maxHeight":320,"stripExif":true,)"
                                 R"("runId":9})");
    ASSERT_TRUE(outcome.ok) << outcome.json;
    const auto results = nlohmann::json::parse(outcome.json);
    ASSERT_EQ(results.size(), 2u);
    // Listed again after the batch. The comparison by index works because the output goes to
    // another folder and the input stays unchanged.
    const auto listing = runtime::list_input_folder();
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i]["originalPath"], listing[i].string());
        EXPECT_EQ(results[i]["runId"], 9);
        EXPECT_TRUE(results[i]["error"].is_null());
        const fs::path output = results[i]["compressedPath"].get<std::string>();
        EXPECT_EQ(output.parent_path(), runtime::working_output_dir());
        // The size is read from the written file and not from the answer, so the limit is checked
        // on the real output and the reported width is checked against it.
        const auto size = imaging::read_image_dimensions(fixtures::read_file(output));
        ASSERT_TRUE(size.has_value());
        EXPECT_LE(std::max(size->width, size->height), 320u);
        EXPECT_EQ(results[i]["compressedWidth"], size->width);
    }
    EXPECT_EQ(m_recorder.named("image_done").size(), 2u);
    // Only handle_compression sends this event; the direct commands leave it out.
    EXPECT_TRUE(m_recorder.named("machine_mode").empty());
}

TEST_F(BatchCommandsTest, ACancelLeftUpByAnEarlierRunDoesNotEmptyALaterCommand) {
    stage("photo.png", fixtures::encode_png(fixtures::gradient(64, 48, 3, imaging::SampleType::u8)));
    static const struct {
        const char* command;
        const char* payload;
    } cases[] = {
        {"lossless_compression", R"({"stripExif":true,"runId":1})"},
        {"lossy_compression", R"({"quality":80,"stripExif":true,"runId":1})"},
        {"webp_compression", R"({"lossless":true,"quality":80,"stripExif":true,"runId":1})"},
        {"handle_compression", R"({"runId":1,"emitMachineModeEvent":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Raised anew for each command, because the command before has lowered it. A batch that
        // still saw the flag would answer an empty list, so one result shows that it was lowered
        // before the photos ran.
        runtime::cancel_requested() = true;
        const Outcome outcome = call(c.command, c.payload);
        ASSERT_TRUE(outcome.ok) << outcome.json;
        EXPECT_EQ(nlohmann::json::parse(outcome.json).size(), 1u);
        EXPECT_FALSE(runtime::cancel_requested().load());
    }
}

// A direct command passes the batch error on as it is, while handle_compression puts the name of
// the method in front. Without settings that method is WebP; the override "lossy" selects JPEG and
// changes the prefix with it.
TEST_F(BatchCommandsTest, AnUnlistableInputFolderIsRefusedWithAndWithoutTheMethodPrefix) {
    fs::remove_all(runtime::working_input_dir());
    const std::string listing_error = "Failed to read input dir: No such file or directory (os error 2)";
    EXPECT_EQ(call("lossless_compression", R"({"stripExif":true,"runId":1})"), rejection_text(listing_error));
    EXPECT_EQ(call("handle_compression", R"({"runId":1,"emitMachineModeEvent":false})"),
              rejection_text("WebP compression failed: " + listing_error));
    EXPECT_EQ(call("handle_compression",
                   R"({"runId":1,"emitMachineModeEvent":false,"settingsOverride":{"method":"lossy"}})"),
              rejection_text("JPEG compression failed: " + listing_error));
}

TEST_F(BatchCommandsTest, HandleCompressionAnswersOneResultPerPhotoWithTheOverride) {
    stage("a.png", fixtures::encode_png(fixtures::gradient(80, 60, 3, imaging::SampleType::u8)));
    // Staged files are not filtered by extension or content, so this one is counted and gets a
    // result with an error, while the command as a whole succeeds.
    stage("b.bin", fixtures::bytes("not a photo at all"));
    const Outcome outcome = call("handle_compression",
                                 R"({"runId":4,"emitMachineModeEvent":true,)"
                                 R"("settingsOverride":{"method":"lossy","compression_quality":70}})");
    ASSERT_TRUE(outcome.ok) << outcome.json;
    const auto results = nlohmann::json::parse(outcome.json);
    ASSERT_EQ(results.size(), 2u);
    int failed = 0;
    for (const auto& result : results) {
        if (!result["error"].is_null()) {
            ++failed;
            // The result with the error must belong to the file that is no photo; the other must
            // carry the .jpg name that shows the "lossy" override was applied.
            EXPECT_EQ(result["originalPath"], (runtime::working_input_dir() / "b.bin").string());
        } else {
            EXPECT_TRUE(result["compressedPath"].get<std::string>().ends_with("a_compressed.jpg"));
        }
    }
    EXPECT_EQ(failed, 1);
    ASSERT_EQ(m_recorder.named("machine_mode").size(), 1u);
    // Listeners learn the mode before the first progress event, and only once for the batch, not
    // once for each photo.
    EXPECT_EQ(m_recorder.names().front(), "machine_mode");
}

TEST_F(BatchCommandsTest, AnEnabledVaultBacksTheStagedPhotosUpBeforeTheBatch) {
    const fixtures::Bytes photo = fixtures::encode_png(fixtures::gradient(40, 30, 3, imaging::SampleType::u8));
    stage("photo.png", photo);
    // A temporary folder outside the working folders, which must outlive the call because the
    // backup is read from it afterwards.
    prv::testing::TempDir vault;
    // Built as a JSON value and not as text, so that the path is escaped correctly whatever
    // characters it holds.
    const nlohmann::json payload = {{"runId", 2},
                                    {"emitMachineModeEvent", true},
                                    {"settingsOverride", {{"vault_enabled", true}, {"backup_path", vault.path().string()}}}};
    const Outcome outcome = call("handle_compression", payload.dump());
    ASSERT_TRUE(outcome.ok) << outcome.json;
    // The backup is a byte-for-byte copy of the original under the same name, not the compressed
    // result.
    EXPECT_EQ(fixtures::read_file(vault / "photo.png"), photo);
    const auto names = m_recorder.names();
    ASSERT_GE(names.size(), 3u);
    // The backup is finished before the batch announces itself, so the originals are already
    // stored when the first photo is touched.
    EXPECT_EQ(names[0], "auto_backup_completed");
    EXPECT_EQ(names[1], "machine_mode");
    EXPECT_EQ(names[2], "compression_progress");
}

// The compute pool's workers run below normal priority and read files
// through the I/O pool; the I/O threads must not inherit that priority.
TEST_F(BatchCommandsTest, TheIoPoolRunsAtNormalPriorityAfterABatchOnTheComputePool) {
    // Without a compute pool the photos would not run on workers of lowered priority, and the test
    // would prove nothing.
    runtime::start_compute_pool(2);
    ASSERT_NE(runtime::compute_pool(), nullptr);
    stage("photo.jpg", fixtures::encode_jpeg(fixtures::gradient(200, 150, 3, imaging::SampleType::u8), 90));
    const Outcome outcome = call("lossy_compression", R"({"quality":80,"stripExif":true,"runId":1})");
    ASSERT_TRUE(outcome.ok) << outcome.json;

    // Read after the batch, when its file reads have brought the I/O threads into being. On Linux
    // a new thread takes over the nice value of the thread that creates it, so threads first made
    // from a compute worker would show a value above 0.
    const std::vector<int> io = nice_of_threads_named("prv-io-");
    // An empty list would let the loop below pass without checking a single thread, for example
    // after the threads were renamed.
    ASSERT_FALSE(io.empty());
    for (int nice : io) EXPECT_EQ(nice, 0);
}

}  // namespace
}  // namespace prv::batch
