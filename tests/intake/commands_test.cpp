// The intake commands as the front end calls them: JSON in through the
// dispatcher, JSON out.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "intake_fixtures.h"
#include "platform/threads.h"
#include "saving/export_journal.h"
#include "support/temp_dir.h"
#include "util/base64.h"

namespace prv::intake {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// What a command answered: `json` is the text handed to the resolver, whether `ok` reports success
// or failure.
struct Outcome {
    bool ok = false;
    std::string json;
};

// Turns the dispatcher's callback into a plain return value: the resolver fulfils a promise and
// this function waits for it.
Outcome call(const std::string& name, const nlohmann::json& arguments) {
    // Shared with the resolver callback, which may run on another thread: the promise then
    // outlives set_value even if this function has already returned.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    app::Call c;
    c.name = name;
    c.payload = arguments;
    c.window_label = "main";
    c.resolver = app::Resolver([promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); });
    app::dispatch(std::move(c));
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return answer.get();
}

// The nice value of each of the process's threads whose name starts with
// `prefix`.
std::vector<int> nice_of_threads(const std::string& prefix) {
    std::vector<int> values;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (!name.starts_with(prefix)) continue;
        // A thread name may itself hold spaces or parentheses, so the fields are counted from the
        // last ')' and not from the start of the line.
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        // Fields after the name in parentheses: state is field 3, nice field 19.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        // The loop has no body: it overwrites this string with fields 3 to 19 in turn, 17 reads,
        // and leaves the nice value in it.
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        values.push_back(std::stoi(field));
    }
    return values;
}

class IntakeCommands : public ::testing::Test {
protected:
    prv::testing::TempDir dir;
};

TEST_F(IntakeCommands, InspectLowersItsOwnJobButNotTheIoPool) {
    // PNG content under a .JPG name: the format is taken from the bytes, which yields the mismatch
    // flag and the corrected name photo.png.
    write_file(dir / "photo.JPG", png_photo(6, 4));
    const auto outcome = call("inspect_image_file", {{"path", (dir / "photo.JPG").string()}});
    ASSERT_TRUE(outcome.ok) << outcome.json;
    // Compared as text, so the order and spelling of the fields are fixed as well as their values.
    EXPECT_EQ(outcome.json, R"({"path":")" + (dir / "photo.JPG").string() +
                                R"(","originalFilename":"photo.JPG","status":"ready","detectedSupportedFormat":"png",)"
                                R"("canonicalExtension":"png","correctedWorkingFilename":"photo.png",)"
                                R"("extensionMismatch":true,"width":6,"height":4,"category":"ready",)"
                                R"("reason":"Ready to optimize."})");
    // The inspection's blocking thread stays below normal; the I/O pool it
    // read through, built by that job, does not.
    const auto blocking = nice_of_threads("prv-blocking");
    // One thread with the lowered value is enough; others with the same prefix may have another.
    EXPECT_NE(std::find(blocking.begin(), blocking.end(), 5), blocking.end());
    const auto io = nice_of_threads("prv-io-");
    // Without this the loop below would pass by checking nothing.
    ASSERT_FALSE(io.empty());
    // Measured against the test's own thread and not against 0, as the whole process may have been
    // started with another nice value.
    for (int nice : io) EXPECT_EQ(nice, platform::current_thread_nice()) << "as the test's own thread";
}

TEST_F(IntakeCommands, Preflights) {
    write_file(dir / "alpha.png", png_photo(60, 40, 4));
    const std::string path = (dir / "alpha.png").string();
    const nlohmann::json options = {{"format", "jpeg"}, {"maxWidth", 1000}, {"maxHeight", 1000}};
    // One expected text for the path call and both data calls, so the three ways in must report
    // alike.
    const std::string finding =
        R"([{"path":")" + path +
        R"(","fileName":"alpha.png","issues":[{"severity":"warning","message":"This photo has transparent areas that will become solid when saved as JPEG."}]}])";

    // In the JSON library a brace list made up of string-led pairs becomes an object and other
    // lists an array, so {path} is an array of one.
    auto outcome = call("preflight_images", {{"paths", {path}}, {"options", options}, {"presetId", nullptr}});
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.json, finding);

    const std::string url = "data:image/png;base64," + util::base64_encode(png_photo(60, 40, 4));
    // Image data has no path of its own; the sourceKey comes back as the finding's path.
    outcome = call("preflight_image_data",
                   {{"images", {{{"data", url}, {"filename", "alpha.png"}, {"sourceKey", path}}}}, {"options", options}});
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.json, finding);
    // The record's array form.
    outcome = call("preflight_image_data", {{"images", {{url, "alpha.png", path}}}, {"options", options}});
    EXPECT_EQ(outcome.json, finding);

    // Same photo and format without the two size limits, and no finding is expected. The missing
    // presetId is not the cause, as the data calls leave it out too.
    outcome = call("preflight_images", {{"paths", {path}}, {"options", {{"format", "jpeg"}}}});
    EXPECT_EQ(outcome.json, "[]");
}

TEST_F(IntakeCommands, ScanSkipsWhatTheJournalInTheDataFolderLists) {
    fs::create_directory(dir / "chosen");
    write_file(dir / "chosen" / "kept.txt", {});
    write_file(dir / "chosen" / "saved.jpg", {});
    // Has to precede the scan, which looks for the journal under this data folder. Pointing it
    // into the temporary folder also keeps the user's own journal out of the test.
    ASSERT_EQ(setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1), 0);
    ASSERT_TRUE(saving::write_exported_paths(dir / "xdg" / "com.pravolin.app",
                                             std::vector<std::string>{(dir / "chosen" / "saved.jpg").string()}));
    const auto outcome = call("scan_image_folder", {{"path", (dir / "chosen").string()}});
    ASSERT_TRUE(outcome.ok);
    const auto answer = nlohmann::json::parse(outcome.json);
    // Two entries are visited, the journal lists saved.jpg, and one file remains. The skipped one
    // still counts as visited.
    EXPECT_EQ(answer["files"].size(), 1u);
    EXPECT_EQ(answer["entriesVisited"], 2);
    EXPECT_EQ(answer["skippedPriorExports"], 1);
    EXPECT_EQ(answer["category"], "complete");
}

}  // namespace
}  // namespace prv::intake
