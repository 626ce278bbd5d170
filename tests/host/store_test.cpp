/*
 * Exercises StoreFiles on a real temporary folder: values are set and read through the store,
 * reach disk on save, and are read back by another store over the same folder. The fixture gives
 * each store a callback that yields that folder, so several stores in one test work on the same
 * files. Checks look at the folder from outside, by sorted names and exact bytes, so a leftover
 * temporary file or a changed neighbour fails a test just as a wrong value does.
 */
#include "host/common/store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

namespace prv::host {
namespace {

using nlohmann::json;

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as empty text, so a
// missing file shows up as a mismatch.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Directory iteration has no set order, so the names are sorted before they are compared with a
// fixed list. Subfolders are listed by name but not entered.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class StoreTest : public ::testing::Test {
protected:
    // The callback holds the fixture's address, so a store made here must not outlive the test.
    StoreFiles make() {
        return StoreFiles([this]() -> Result<std::filesystem::path> { return m_dir.path(); });
    }
    prv::testing::TempDir m_dir;
};

TEST_F(StoreTest, KeepsValuesUntilSavedAndReadsThemBack) {
    StoreFiles store = make();
    ASSERT_TRUE(store.load("hints.json"));
    EXPECT_TRUE(names_in(m_dir.path()).empty());  // loading creates nothing
    // The outer result tells whether the store could be used, the inner optional whether the key
    // is there. An absent key is therefore a success holding nothing, and reading a value takes
    // two dereferences.
    auto absent = store.get("hints.json", "hint_saveall");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());

    ASSERT_TRUE(store.set("hints.json", "hint_saveall", true));
    ASSERT_TRUE(store.set("hints.json", "nested", json{{"a", json::array({1, 2})}}));
    EXPECT_EQ(**store.get("hints.json", "hint_saveall"), json(true));
    ASSERT_TRUE(store.set("hints.json", "cleared", nullptr));
    EXPECT_TRUE(store.get("hints.json", "cleared")->has_value());  // a stored null is there
    ASSERT_TRUE(store.remove("hints.json", "cleared"));
    ASSERT_TRUE(store.save("hints.json"));
    // Comparing the whole text also pins the compact form, and shows that the key removed before
    // the save never reached the file.
    EXPECT_EQ(read_file(m_dir / "hints.json"), R"({"hint_saveall":true,"nested":{"a":[1,2]}})");

    auto removed = store.remove("hints.json", "nested");
    ASSERT_TRUE(removed);
    // The flag tells whether there was a key to remove: true here, false for the repeat below, and
    // neither is an error.
    EXPECT_TRUE(*removed);
    EXPECT_FALSE(*store.remove("hints.json", "nested"));
    ASSERT_TRUE(store.save("hints.json"));
    EXPECT_EQ(names_in(m_dir.path()), std::vector<std::string>{"hints.json"});  // no temporary file left

    // A later launch reads what was saved.
    StoreFiles again = make();
    // No load comes first: get has to read the file by itself.
    EXPECT_EQ(**again.get("hints.json", "hint_saveall"), json(true));
    EXPECT_FALSE(again.get("hints.json", "nested")->has_value());
}

TEST_F(StoreTest, SetsAsideAFileThatCannotBeUsed) {
    // The last two are well-formed JSON refused for their shape: 200 nested arrays, and an object
    // whose 8 bytes around the filler put it 8 bytes over the size limit.
    static const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"not JSON", "{\"hint_saveall\": tru"},
        {"an array", "[true]"},
        {"a string", "\"hint_saveall\""},
        {"too deep", std::string(200, '[') + std::string(200, ']')},
        {"too large", "{\"a\":\"" + std::string(StoreFiles::k_max_file_bytes, 'x') + "\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, so the count of one below can only mean this
        // case's file under its new name, with no hints.json left behind.
        std::filesystem::remove_all(m_dir.path());
        std::filesystem::create_directory(m_dir.path());
        std::ofstream(m_dir / "hints.json", std::ios::binary) << c.content;
        StoreFiles store = make();
        auto value = store.get("hints.json", "hint_saveall");
        ASSERT_TRUE(value) << value.error().message;
        EXPECT_FALSE(value->has_value());
        auto names = names_in(m_dir.path());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(names[0].starts_with("hints.malformed.") && names[0].ends_with(".json")) << names[0];
        EXPECT_EQ(read_file(m_dir / names[0]), c.content);  // kept as it was

        ASSERT_TRUE(store.set("hints.json", "hint_saveall", true));
        ASSERT_TRUE(store.save("hints.json"));
        EXPECT_EQ(read_file(m_dir / "hints.json"), R"({"hint_saveall":true})");
    }
}

TEST_F(StoreTest, ReachesTheTipsFileAlone) {
    // The core's own files sit beside the tips file; the page's store must
    // neither read, set aside nor replace any of them.
    const std::string journal = "{\"paths\":[\"" + std::string(StoreFiles::k_max_file_bytes, 'p') + "\"]}";
    // This is valid JSON but over the size limit, and the next file is no JSON at all. The store
    // would set either aside if it treated them as its own, so finding both unchanged shows that
    // they were left alone.
    std::ofstream(m_dir / "exported_paths.json", std::ios::binary) << journal;
    std::ofstream(m_dir / "other.json", std::ios::binary) << "not JSON";
    StoreFiles store = make();
    static const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"the export journal", "exported_paths.json"},
        {"the settings", "settings/settings.json"},
        {"the settings by a parent step", "../settings/settings.json"},
        {"another file of the folder", "other.json"},
        {"the window state", ".window-state.json"},
        {"an absolute path", "/etc/hints.json"},
        {"a subfolder", "a/hints.json"},
        {"another letter case", "Hints.json"},
        {"a trailing blank", "hints.json "},
        {"a longer name", "hints.json.bak"},
        {"no extension", "hints"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string refusal = std::string("Store file not allowed: ") + c.path + " (the store holds hints.json only)";
        auto loaded = store.load(c.path);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message, refusal);
        auto got = store.get(c.path, "paths");
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message, refusal);
        EXPECT_FALSE(store.set(c.path, "paths", json::array()));
        EXPECT_FALSE(store.remove(c.path, "paths"));
        EXPECT_FALSE(store.save(c.path));
    }
    // The exact list also proves that no refused set or save created a file.
    EXPECT_EQ(names_in(m_dir.path()), (std::vector<std::string>{"exported_paths.json", "other.json"}));
    EXPECT_EQ(read_file(m_dir / "exported_paths.json"), journal);
    EXPECT_EQ(read_file(m_dir / "other.json"), "not JSON");

    // The lone byte E9 is not valid UTF-8, so the message must carry the replacement character,
    // bytes EF BF BD, in its place.
    auto odd = store.load("caf\xe9.json");
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().message, "Store file not allowed: caf\xef\xbf\xbd.json (the store holds hints.json only)");
    EXPECT_TRUE(store.load("hints.json"));
}

TEST_F(StoreTest, ConcurrentSavesNeverInterleaveAndTheNewestWins) {
    StoreFiles first = make();
    constexpr int k_threads = 6;
    constexpr int k_rounds = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. A failed
        // assertion in here ends only its own thread's work, not the test.
        threads.emplace_back([&first, t] {
            for (int i = 0; i < k_rounds; ++i) {
                // A value large enough that a torn write would show.
                ASSERT_TRUE(first.set("hints.json", "writer" + std::to_string(t), std::string(4096, char('a' + t))));
                ASSERT_TRUE(first.set("hints.json", "round" + std::to_string(t), i));
                ASSERT_TRUE(first.save("hints.json"));
            }
        });
    }
    for (auto& th : threads) th.join();
    // All threads have finished, so this save must hold the last value of each.
    ASSERT_TRUE(first.save("hints.json"));

    // Parsing throws on torn text. Each thread wrote only its own two keys, so every round must
    // read 39, the last of 0 to 39, whatever the order of the saves.
    auto saved = json::parse(read_file(m_dir / "hints.json"));
    for (int t = 0; t < k_threads; ++t) {
        EXPECT_EQ(saved["round" + std::to_string(t)], k_rounds - 1);
        EXPECT_EQ(saved["writer" + std::to_string(t)], std::string(4096, char('a' + t)));
    }
    EXPECT_EQ(names_in(m_dir.path()), std::vector<std::string>{"hints.json"});
}

}  // namespace
}  // namespace prv::host
