// The saving commands through the dispatcher: JSON in, JSON out.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "app/dispatcher.h"
#include "command_test_support.h"
#include "runtime/working_folders.h"
#include "saving/export_journal.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace prv::app {
namespace {

namespace fs = std::filesystem;

using testing::answer;
using testing::Outcome;
using testing::rejection_text;

// Sends saving commands to the dispatcher by name and compares the JSON they answer, along with
// the files and journal entries they leave. `run` parses the payload, hands the dispatcher a
// resolver that fulfils a promise, and waits for that answer. The fixture stages one small PNG as
// the file to save and gives each test its own destination and journal folders, while `object` and
// `result_json` build payload text. Steps within a test depend on their order, since a file saved
// earlier takes the name that a later save asks for.
Outcome run(const std::string& name, const std::string& payload) {
    // Shared with the resolver's callback, so the promise stays alive until both sides have let go
    // of it, whichever thread gives the answer.
    auto promise = std::make_shared<std::promise<Outcome>>();
    Call call;
    call.name = name;
    call.window_label = "main";
    // Malformed payload text throws here, before the dispatcher is called.
    call.payload = nlohmann::json::parse(payload);
    // A promise can be set once only; a second answer to the same call would throw from set_value.
    call.resolver = Resolver([promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); });
    EXPECT_TRUE(invoke_handler(std::move(call)));
    // Waits without a time limit, so a command run through here has to answer.
    return promise->get_future().get();
}

// Every value becomes a JSON string, with quotes and backslashes in paths escaped by dump().
// Starting from an object rather than null makes an empty list give "{}". Payloads with booleans,
// lists or nested objects have to be written out by hand.
std::string object(std::initializer_list<std::pair<const char*, std::string>> members) {
    nlohmann::json value = nlohmann::json::object();
    for (const auto& [key, text] : members) value[key] = text;
    return value.dump();
}

class SavingCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An output stream does not create missing folders, so the folder must exist before the
        // staged file is written. An existing folder is no error.
        fs::create_directories(runtime::working_output_dir());
        m_compressed = (runtime::working_output_dir() / "shoe_compressed.png").string();
        // Starts with the eight-byte PNG signature. Binary mode matters because the signature
        // contains line-ending bytes that a text stream may translate on Windows.
        std::ofstream(m_compressed, std::ios::binary) << "\x89PNG\r\n\x1a\n-rest-of-a-png";
        saving::replace_export_journal_dir_for_testing(m_journal.path());
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the override is cleared
        // while the journal folder object still exists.
        saving::replace_export_journal_dir_for_testing(std::nullopt);
        fs::remove(m_compressed);
    }

    // Member initialisers run before SetUp, so data_dir() has been called by the time SetUp asks
    // for the working output folder.
    const fs::path& m_data = testing::data_dir();
    prv::testing::TempDir m_destination;
    prv::testing::TempDir m_journal;
    std::string m_compressed;
};

// Repeats one payload to show the renaming, then changes only the destination's extension to get
// an error.
TEST_F(SavingCommandsTest, SaveSingleAnswersASaveResultOrRejectsWithAnObject) {
    const std::string destination = (m_destination / "shoe_compressed.png").string();
    const std::string payload = R"({"compressedPath":)" + util::json::quote(m_compressed) +
                                R"(,"destinationPath":)" + util::json::quote(destination) + R"(,"renameMap":{}})";
    EXPECT_EQ(run("save_single_compressed_image", payload),
              answer(R"({"requestedPath":)" + util::json::quote(destination) + R"(,"finalPath":)" +
                     util::json::quote(destination) + R"(,"renamed":false})"));
    const std::string numbered = (m_destination / "shoe_compressed (1).png").string();
    // The same payload again works because the first save left the staged file in place. The name
    // is now taken, so " (1)" goes before the extension; `requestedPath` keeps the name asked for
    // and `finalPath` holds the one used.
    EXPECT_EQ(run("save_single_compressed_image", payload),
              answer(R"({"requestedPath":)" + util::json::quote(destination) + R"(,"finalPath":)" +
                     util::json::quote(numbered) + R"(,"renamed":true})"));
    // Both saves were recorded, the renamed one as well.
    EXPECT_EQ(saving::read_exported_paths(m_journal.path()).size(), 2u);

    // The source is still the PNG, so it is the destination's extension that is refused. The
    // rejection is an object with a `kind`, not a plain string.
    const std::string gif = R"({"compressedPath":)" + util::json::quote(m_compressed) + R"(,"destinationPath":)" +
                            util::json::quote((m_destination / "x.gif").string()) + R"(,"renameMap":{}})";
    EXPECT_EQ(run("save_single_compressed_image", gif),
              (Outcome{false, R"({"kind":"unsupported_format","message":"Unsupported format: gif"})"}));
}

TEST_F(SavingCommandsTest, FolderQueriesAndProbe) {
    const std::string folder = m_destination.path().string();
    // The same two queries run before and after the folder is filled, so neither can pass with a
    // fixed answer.
    EXPECT_EQ(run("folder_has_files", object({{"path", folder}})), answer("false"));
    EXPECT_EQ(run("check_existing_files", object({{"destination", folder}})), answer("[]"));
    std::ofstream(m_destination / "a.jpg") << "x";
    // The subfolder is there to be left out: the list below names the file alone.
    fs::create_directories(m_destination / "sub");
    EXPECT_EQ(run("folder_has_files", object({{"path", folder}})), answer("true"));
    EXPECT_EQ(run("check_existing_files", object({{"destination", folder}})), answer(R"(["a.jpg"])"));

    // Neither "new" nor "deep" exists yet. The probe creates both, and the check after it relies
    // on that.
    EXPECT_EQ(run("probe_writable_folder", object({{"path", (m_destination / "new/deep").string()}})),
              answer(R"({"writable":true,"category":"writable"})"));
    EXPECT_TRUE(fs::is_directory(m_destination / "new/deep"));
    // An unusable path is a successful answer with a category, not a rejection, and so is the
    // empty path below.
    EXPECT_EQ(run("probe_writable_folder", object({{"path", (m_destination / "a.jpg").string()}})),
              answer(R"({"writable":false,"category":"path_is_file"})"));
    EXPECT_EQ(run("probe_writable_folder", object({{"path", ""}})),
              answer(R"({"writable":false,"category":"invalid_path"})"));
}

TEST_F(SavingCommandsTest, LocationsAndDownloads) {
    // A null list and an absent key must both mean that there are no source photos.
    for (const char* payload : {R"({"sourcePaths":null})", "{}"}) {
        SCOPED_TRACE(payload);
        const Outcome outcome = run("discover_save_locations", payload);
        // Stops here on a rejection, because the lines below parse the answer as a list.
        ASSERT_TRUE(outcome.ok) << outcome.json;
        const auto list = nlohmann::json::parse(outcome.json);
        ASSERT_TRUE(list.is_array());
        // Which locations exist depends on the machine, so the loop checks only that none is
        // labelled as a source folder.
        for (const auto& location : list) {
            EXPECT_NE(location["label"], "Source folder");
        }
    }
    // The source photo's folder is offered after the fixed ones.
    const Outcome with_source =
        run("discover_save_locations", R"({"sourcePaths":[)" + util::json::quote(m_compressed) + "]}");
    ASSERT_TRUE(with_source.ok);
    const auto list = nlohmann::json::parse(with_source.json);
    // back() on an empty array is undefined, so an empty list has to end the test first.
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back()["label"], "Source folder");
    EXPECT_EQ(list.back()["path"], runtime::working_output_dir().string());

    const Outcome downloads = run("get_downloads_folder", "{}");
    ASSERT_TRUE(downloads.ok);
    // The folder differs between machines, so only the form is checked: a JSON string opens with a
    // quote.
    EXPECT_EQ(downloads.json.front(), '"');
}

// Builds one entry for `results`. The run id is the last key and the closing brace is added after
// it, so leaving the id out still gives valid JSON that lacks just that field.
std::string result_json(const std::string& compressed_path, bool with_run_id = true) {
    std::string text = R"({"originalPath":"/p/shoe.png","compressedPath":)" + util::json::quote(compressed_path) +
                       R"(,"originalSize":400,"compressedSize":100,"reductionPercent":75.0,"compressedWidth":1,)"
                       R"("compressedHeight":1,"alreadyOptimised":false)";
    if (with_run_id) text += R"(,"runId":1)";
    return text + "}";
}

TEST_F(SavingCommandsTest, ExportAnswersItsReportOrRejectsWithAnObject) {
    const std::string destination = util::json::quote(m_destination.path().string());
    // Nothing to export is a success with no outcomes, not an error.
    EXPECT_EQ(run("export_compressed_images",
                  R"({"destination":)" + destination + R"(,"results":[],"renameMap":{},"relativePathMap":{}})"),
              answer(R"({"outcomes":[],"cleanupWarning":false})"));
    EXPECT_EQ(run("export_compressed_images",
                  R"({"destination":)" + destination + R"(,"results":[],"stripExif":"yes","renameMap":{},"relativePathMap":{}})"),
              rejection_text("invalid args `stripExif` for command `export_compressed_images`: invalid type: string "
                             "\"yes\", expected a boolean"));
    // A null `stripExif` is accepted, unlike the text "yes" above, so the error moves on to the
    // missing `renameMap`.
    EXPECT_EQ(run("export_compressed_images",
                  R"({"destination":)" + destination + R"(,"results":[],"stripExif":null,"relativePathMap":{}})"),
              rejection_text("invalid args `renameMap` for command `export_compressed_images`: command "
                             "export_compressed_images missing required key renameMap"));
    const Outcome missing_run_id =
        run("export_compressed_images", R"({"destination":)" + destination + R"(,"results":[)" +
                                            result_json(m_compressed, false) + R"(],"renameMap":{},"relativePathMap":{}})");
    EXPECT_FALSE(missing_run_id.ok);
    // Looks for the part that names the missing field and leaves the rest of the message open.
    EXPECT_NE(missing_run_id.json.find("missing field `runId`"), std::string::npos);
    // One name of 241 characters; the message repeats both the length and the whole path. The
    // doubled backslash is JSON escaping for a single one.
    EXPECT_EQ(run("export_compressed_images", R"({"destination":")" + std::string(241, 'd') +
                                                  R"(","results":[],"renameMap":{},"relativePathMap":{}})"),
              (Outcome{false, R"({"kind":"path_too_long","message":"Path is too long (241): ')" + std::string(241, 'd') +
                                  R"x('. Move your files closer to the root drive (e.g. C:\\Images) and try again."})x"}));

    // The same file twice in one call. The calls above saved nothing, so the first copy gets the
    // plain name and the second becomes "shoe_compressed (1).png". Outcomes keep the order of the
    // results, and both report the same requested path.
    const Outcome saved = run("export_compressed_images", R"({"destination":)" + destination + R"(,"results":[)" +
                                                              result_json(m_compressed) + "," +
                                                              result_json(m_compressed) +
                                                              R"(],"renameMap":{},"relativePathMap":{}})");
    const std::string first = (m_destination / "shoe_compressed.png").string();
    const std::string second = (m_destination / "shoe_compressed (1).png").string();
    EXPECT_EQ(saved, answer(R"({"outcomes":[{"compressedPath":)" + util::json::quote(m_compressed) +
                            R"(,"saveResult":{"requestedPath":)" + util::json::quote(first) + R"(,"finalPath":)" +
                            util::json::quote(first) + R"(,"renamed":false}},{"compressedPath":)" +
                            util::json::quote(m_compressed) + R"(,"saveResult":{"requestedPath":)" +
                            util::json::quote(first) + R"(,"finalPath":)" + util::json::quote(second) +
                            R"(,"renamed":true}}],"cleanupWarning":false})"));
}

}  // namespace
}  // namespace prv::app
