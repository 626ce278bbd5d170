/*
 * Covers the Linux side of the platform layer: XDG folders, memory figures, thread name and
 * priority, symbolic links, and handing a folder to the file manager. The folder functions take
 * their environment lookup as a callable, so those tests supply made-up variables without touching
 * the process. Launching a handler does depend on the real PATH, so those tests replace it for the
 * length of one call and then put it back. Parsing is checked on fixed text, with one live reading
 * of the machine beside it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "platform/folders.h"
#include "platform/links.h"
#include "platform/open_folder.h"
#include "platform/system_info.h"
#include "platform/threads.h"
#include "support/temp_dir.h"

namespace prv::platform {
namespace {

TEST(ApplicationDataFolder, FollowsTheXdgRules) {
    static const struct {
        const char* name;
        std::map<std::string, std::string> env;
        const char* expected;
    } cases[] = {
        {"XDG_DATA_HOME wins", {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/com.pravolin.app"},
        {"relative XDG_DATA_HOME is ignored", {{"XDG_DATA_HOME", "rel"}, {"HOME", "/home/u"}},
         "/home/u/.local/share/com.pravolin.app"},
        {"HOME default", {{"HOME", "/home/u"}}, "/home/u/.local/share/com.pravolin.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Behaves like getenv, returning nullptr for a variable that is not set. The returned
        // pointers stay valid because they point into the static table.
        const auto folder = application_data_folder([&](const char* key) -> const char* {
            const auto it = c.env.find(key);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->string(), c.expected);
    }
    // Without HOME the password database still knows a home folder.
    const auto fallback = application_data_folder([](const char*) -> const char* { return nullptr; });
    ASSERT_TRUE(fallback);
    // The home folder depends on the account running the test, so only the last component is
    // compared.
    EXPECT_EQ(fallback->filename(), "com.pravolin.app");
}

TEST(UserKnownFolder, ReadsTheXdgUserDirectories) {
    prv::testing::TempDir dir;
    const std::string home = dir.path().string();
    std::filesystem::create_directories(dir / ".config");
    // The first entry needs $HOME expanded. In the second the file itself contains \" around the
    // word best, which must be read as plain quotes.
    std::ofstream(dir / ".config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                   << "XDG_DOWNLOAD_DIR=\"$HOME/Telechargements\"\n"
                                                   << "XDG_PICTURES_DIR=\"/srv/photos/my \\\"best\\\"\"\n";
    std::filesystem::create_directories(dir / "cfg");
    // Neither entry may be used: the first path is relative, and the second key merely begins like
    // XDG_PICTURES_DIR. A loose prefix match would return "/no".
    std::ofstream(dir / "cfg/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"relative/x\"\nXDG_PICTURESX_DIR=\"/no\"\n";
    static const struct {
        const char* name;
        KnownFolder folder;
        // When this is unset the file is looked up in .config below HOME; "cfg" points to the
        // second file instead.
        const char* config_home;  // nullptr: unset
        std::string expected;
    } cases[] = {
        {"Downloads from $HOME/…", KnownFolder::downloads, nullptr, home + "/Telechargements"},
        {"Pictures absolute with escapes", KnownFolder::pictures, nullptr, "/srv/photos/my \"best\""},
        {"relative entry falls back", KnownFolder::downloads, "cfg", home + "/Downloads"},
        {"missing entry falls back", KnownFolder::pictures, "cfg", home + "/Pictures"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept outside the lookup because the lambda returns a pointer into it, which must outlive
        // the lambda call.
        const std::string config = c.config_home ? (dir / c.config_home).string() : std::string();
        const auto folder = user_known_folder(c.folder, [&](const char* key) -> const char* {
            if (std::string_view(key) == "HOME") return home.c_str();
            if (std::string_view(key) == "XDG_CONFIG_HOME" && c.config_home) return config.c_str();
            return nullptr;
        });
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->string(), c.expected);
    }
}

TEST(Meminfo, ParsesTotalAndAvailable) {
    static const struct {
        const char* name;
        const char* text;
        bool ok;
        // In bytes, whereas the text counts in units of 1024: 819200 kB becomes 838860800. MemFree
        // does not stand in for a missing MemAvailable line; the parse fails instead.
        std::uint64_t total;
        std::uint64_t available;
    } cases[] = {
        {"typical", "MemTotal:       16384000 kB\nMemFree:  1 kB\nMemAvailable:    819200 kB\n", true,
         16384000ull * 1024, 819200ull * 1024},
        {"no available line", "MemTotal: 100 kB\nMemFree: 50 kB\n", false, 0, 0},
        {"empty", "", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto status = parse_meminfo(c.text);
        ASSERT_EQ(status.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(status->total_bytes, c.total);
            EXPECT_EQ(status->available_bytes, c.available);
        }
    }
    const auto live = memory_status();
    ASSERT_TRUE(live);
    // Real figures differ between machines, so being above zero is as much as can be expected.
    EXPECT_GT(live->total_bytes, 0u);
    EXPECT_GT(logical_processor_count(), 0u);
}

TEST(Threads, NameAndBelowNormalPriority) {
    // Uses a thread of its own because Linux keeps the nice value per thread, and raising it
    // usually cannot be undone without privileges.
    std::thread worker([] {
        set_current_thread_name("prv-a-very-long-thread-name");
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        // Linux thread names hold 15 characters plus the terminator, and pthread_setname_np
        // rejects longer ones instead of cutting them. The helper must therefore shorten the name
        // first.
        EXPECT_STREQ(buffer, "prv-a-very-long");
        const int before = current_thread_nice();
        set_current_thread_below_normal_priority();
        // A thread that already runs at, say, 10 keeps that value; it is not brought back to 5.
        EXPECT_EQ(current_thread_nice(), std::max(before, 5));
    });
    worker.join();
    // Only the worker was lowered.
    EXPECT_LT(current_thread_nice(), 5);
}

TEST(Links, SymbolicLinksAreLinked) {
    testing::TempDir dir;
    std::ofstream(dir / "file") << "x";
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "file", dir / "file-link");
    std::filesystem::create_directory_symlink(dir / "folder", dir / "folder-link");
    // The target does not exist, so this case passes only if the link itself is examined and not
    // what it points to.
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    static const struct {
        const char* name;
        bool linked;
    } cases[] = {
        {"file", false}, {"folder", false}, {"file-link", true}, {"folder-link", true}, {"dangling", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto linked = is_symbolic_link(dir / c.name);
        // Checks that the query succeeded, not that the path is a link; the answer is the value
        // inside. A missing path is an error, not a "no".
        ASSERT_TRUE(linked);
        EXPECT_EQ(*linked, c.linked);
    }
    const auto missing = is_symbolic_link(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ENOENT);
}

TEST(OpenFolder, FileUriEscapesBytes) {
    static const struct {
        const char* path;
        const char* uri;
    } cases[] = {
        {"/home/u/Pictures", "file:///home/u/Pictures"},
        {"/home/u/My Photos/50%", "file:///home/u/My%20Photos/50%25"},
        {"/tmp/caf\xC3\xA9#?", "file:///tmp/caf%C3%A9%23%3F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Escaping works on bytes, so the two UTF-8 bytes of the accented letter become %C3%A9.
        // Slashes stay, while # and ? must be escaped because they would otherwise start a
        // fragment or a query.
        EXPECT_EQ(file_uri(c.path), c.uri);
    }
}

TEST(OpenFolder, StartsTheHandlerWithOneUriArgumentAndNoShell) {
    testing::TempDir dir;
    const auto bin = dir / "bin";
    std::filesystem::create_directory(bin);
    const auto record = dir / "args.txt";
    {
        // The enclosing block closes the stream, so the script is completely written before
        // anything runs it.
        std::ofstream script(bin / "xdg-open");
        // Records the argument count and then each argument on its own line. Writing to a .part
        // file and renaming it means the wait below never sees a half-written record. The script
        // calls /bin/mv by its full path because PATH will hold only the test's folder.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string() << ".part'\n/bin/mv '"
               << record.string() << ".part' '" << record.string() << "'\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const auto folder = dir / "My $(touch pwned) folder";
    std::filesystem::create_directory(folder);

    // Copied into a string because setenv may invalidate the pointer from getenv; the null check
    // is needed because a string cannot be built from a null pointer.
    const std::string saved_path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    setenv("PATH", bin.c_str(), 1);
    const auto opened = open_folder_in_file_manager(folder);
    setenv("PATH", saved_path.c_str(), 1);
    ASSERT_TRUE(opened) << opened.error().message;

    // The handler may still be running when the call returns, so wait for its record: up to 1000
    // rounds of 10 ms, about ten seconds.
    for (int i = 0; i < 1000 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(record);
    std::string count;
    std::string argument;
    std::getline(in, count);
    std::getline(in, argument);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, file_uri(folder));
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(OpenFolder, MissingHandlerIsTheSystemText) {
    const std::string saved_path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    testing::TempDir dir;
    // The new folder is empty, so the search for the handler finds nothing, and that failure must
    // come back to the caller as an error.
    setenv("PATH", dir.path().c_str(), 1);
    const auto opened = open_folder_in_file_manager(dir.path());
    setenv("PATH", saved_path.c_str(), 1);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace prv::platform
