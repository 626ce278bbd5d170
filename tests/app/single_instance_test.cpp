/*
 * Exercises the hand-over between launches over a real Unix socket in a temporary folder, and then
 * what the first launch does with the arguments it hears. A claim either becomes the first
 * instance, which listens and passes each SecondLaunch to its handler, or is handed over to the
 * one already listening. Inbox gathers what the handler gets, while FakeHandle and the recording
 * event sink show the window requests and events that follow. Two tests write to the socket by
 * hand, to send malformed messages or to speak as another user.
 */
#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_handle.h"
#include "app/events.h"
#include "app/pending_open_paths.h"
#include "support/temp_dir.h"

namespace prv::app {
namespace {

// Collects the launches the first instance hears.
class Inbox {
public:
    void push(SecondLaunch launch) {
        std::lock_guard lock(m_mutex);
        m_launches.push_back(std::move(launch));
        m_cv.notify_all();
    }
    // Returns a copy made under the lock, because the handler pushes from the listener's side
    // while the test thread reads.
    std::vector<SecondLaunch> launches() {
        std::lock_guard lock(m_mutex);
        return m_launches;
    }
    // The handler keeps a bare pointer to this Inbox, so the Inbox has to be declared before the
    // claim that uses it and is then destroyed after it.
    std::function<void(SecondLaunch)> handler() {
        return [this](SecondLaunch l) { push(std::move(l)); };
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<SecondLaunch> m_launches;
};

// The default folder is the base for relative paths: b.jpg is expected as /somewhere/b.jpg once
// resolved.
SecondLaunch launch_of(std::vector<std::string> args, std::string cwd = "/somewhere") {
    return SecondLaunch{std::move(args), std::move(cwd)};
}

TEST(SingleInstance, LaterLaunchesHandTheirArgumentsToTheFirst) {
    testing::TempDir tmp;
    // The folder does not exist yet; the claim has to create it, with the mode checked below.
    const auto folder = tmp / "run";
    Inbox inbox;
    auto first = claim_single_instance(folder, launch_of({"/usr/bin/pravolin"}), inbox.handler());
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_FALSE(first->handed_over());

    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Arguments must arrive byte for byte. In the third row the byte e9 is not valid UTF-8 and the
    // last argument is empty, yet neither may be altered or dropped.
    static const struct {
        const char* name;
        std::vector<std::string> args;
        std::string cwd;
    } cases[] = {
        {"no arguments", {"pravolin"}, "/home/u"},
        {"two photos in order", {"pravolin", "/p/b.jpg", "a.png"}, "/home/u/Pictures"},
        {"relative, spaces, not UTF-8", {"pravolin", "my photo.jpg", "caf\xe9.png", ""}, "/tmp/x y"},
        {"identity lookalikes", {"pravolin", "--PRV-E2E-IDENTITY", "--prv-e2e-identity=x"}, "/"},
    };
    std::size_t expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The later launch gets its own inbox, so a launch handled on the wrong side would leave
        // the first inbox one short.
        Inbox unused;
        auto second = claim_single_instance(folder, launch_of(c.args, c.cwd), unused.handler());
        ASSERT_TRUE(second) << second.error().message;
        EXPECT_TRUE(second->handed_over());
        ++expected;
        // The hand-over is acknowledged only after the handler ran.
        auto got = inbox.launches();
        ASSERT_EQ(got.size(), expected);
        EXPECT_EQ(got.back().args, c.args);
        EXPECT_EQ(got.back().cwd, c.cwd);
    }
}

TEST(SingleInstance, TheNextFirstInstanceStartsCleanAfterTheFirstEnds) {
    testing::TempDir tmp;
    const auto folder = tmp / "run";
    Inbox inbox;
    {
        // The inner scope ends this claim before the next one is made; were it still alive, the
        // next claim would be handed over to it.
        auto first = claim_single_instance(folder, launch_of({"pravolin"}), inbox.handler());
        ASSERT_TRUE(first);
        ASSERT_FALSE(first->handed_over());
    }
    // A socket file left by a crashed instance must not stop the next start.
    { std::ofstream(folder / "instance.sock") << "stale"; }
    auto again = claim_single_instance(folder, launch_of({"pravolin"}), inbox.handler());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_FALSE(again->handed_over());
    // A further launch shows that the new instance really listens, not merely that it could claim
    // a folder with a plain file in the socket's place.
    auto second = claim_single_instance(folder, launch_of({"pravolin", "x.jpg"}), inbox.handler());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->handed_over());
}

TEST(SingleInstance, MalformedMessagesAreDroppedAndTheListenerGoesOn) {
    testing::TempDir tmp;
    const auto folder = tmp / "run";
    Inbox inbox;
    auto first = claim_single_instance(folder, launch_of({"pravolin"}), inbox.handler());
    ASSERT_TRUE(first);

    // A message is a four-byte length, lowest byte first, then a body that ends in a zero byte.
    // The rows announce 2147483647 bytes, 0 bytes, 3 bytes ending in c, and 16 bytes of which 3
    // are sent. The string lengths are explicit, 4 + 3 = 7 for the last two, because a plain
    // literal would be cut at its first zero byte.
    static const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"length beyond the cap", std::string("\xff\xff\xff\x7f", 4) + "x"},
        {"zero length", std::string(4, '\0')},
        {"body without its terminator", std::string("\x03\0\0\0abc", 7)},
        {"truncated body", std::string("\x10\0\0\0abc", 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, (folder / "instance.sock").c_str());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        // MSG_NOSIGNAL makes a peer that has already hung up an error return; without it SIGPIPE
        // could end the whole test program.
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        ::shutdown(fd, SHUT_WR);
        // Only the write side is shut down. A listener waiting for the 16 announced bytes sees the
        // end of the stream after 3, while this side can still read an answer.
        char ack = 0;
        EXPECT_LE(::recv(fd, &ack, 1, 0), 0);  // closed (or reset) without an acknowledgement
        ::close(fd);
    }
    // No malformed message reached the handler, so the valid launch sent next has to be the only
    // one recorded.
    EXPECT_TRUE(inbox.launches().empty());
    auto good = claim_single_instance(folder, launch_of({"pravolin", "ok.jpg"}), inbox.handler());
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->handed_over());
    ASSERT_EQ(inbox.launches().size(), 1u);
}

TEST(SingleInstance, UnsafeFoldersAreRefused) {
    testing::TempDir tmp;
    std::filesystem::create_directory(tmp / "real");
    std::filesystem::create_directory_symlink(tmp / "real", tmp / "link");
    { std::ofstream(tmp / "file") << "x"; }
    Inbox inbox;
    static const struct {
        const char* name;
        const char* folder;
    } cases[] = {
        {"a link to a folder", "link"},
        {"a plain file", "file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto claimed = claim_single_instance(tmp / c.folder, launch_of({"pravolin"}), inbox.handler());
        EXPECT_FALSE(claimed);
    }
    // A folder left open to others is made private again.
    std::filesystem::create_directory(tmp / "open");
    ::chmod((tmp / "open").c_str(), 0777);
    // The chmod above is needed because the umask may narrow the mode of a new folder. The claim
    // succeeds here, unlike for the link and the file, and takes the mode from 0777 to 0700.
    auto claimed = claim_single_instance(tmp / "open", launch_of({"pravolin"}), inbox.handler());
    ASSERT_TRUE(claimed);
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "open").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SingleInstance, InstanceFolderFollowsTheRuntimeFolder) {
    testing::TempDir tmp;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the setenv calls below may invalidate the pointer from getenv. The pointer
    // itself then serves only to tell an unset variable from an empty one.
    const std::string saved_value = saved != nullptr ? saved : "";
    // The process id keeps test runs at the same time apart, since two of the cases work in the
    // shared /tmp.
    const std::string id = "prv-test-" + std::to_string(::getpid());
    // For process 4242 and user 1000 this is prv-test-4242-1000; instance_folder is given only the
    // first part and has to add the user id.
    const std::string leaf = id + "-" + std::to_string(::geteuid());
    static const struct {
        const char* name;
        bool under_runtime;  // else under /tmp
        const char* runtime;  // nullptr: the temporary folder
    } cases[] = {
        {"an existing absolute folder", true, nullptr},
        {"a relative path", false, "relative/run"},
        {"a folder that does not exist", false, "/nonexistent/prv/run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("XDG_RUNTIME_DIR", c.runtime != nullptr ? c.runtime : tmp.path().c_str(), 1);
        auto folder = instance_folder(id);
        ASSERT_TRUE(folder) << folder.error().message;
        const std::filesystem::path expected = (c.under_runtime ? tmp.path() : std::filesystem::path("/tmp")) / leaf;
        EXPECT_EQ(*folder, expected);
        struct stat st {};
        ASSERT_EQ(::stat(folder->c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The last two cases both lead to the same folder under /tmp; removing it makes each case
        // create its own.
        std::filesystem::remove(*folder);
    }
    if (saved != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST(SingleInstance, PeersOfAnotherUserAreNotHeard) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    testing::TempDir tmp;
    const auto folder = tmp / "run";
    Inbox inbox;
    auto first = claim_single_instance(folder, launch_of({"pravolin"}), inbox.handler());
    ASSERT_TRUE(first);
    // Open the way to the socket so that only the credential check stands.
    ::chmod(tmp.path().c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    ::chmod((folder / "instance.sock").c_str(), 0666);

    // The other user needs a process of its own, because this one could not return to root after
    // giving it up. The child leaves through _exit, so it runs neither the destructors of tmp and
    // first nor the test framework's own ending.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, since setgid would be refused once the user is no longer root. The
        // exit codes tell the failures apart: 3 for the ids, 4 for the connection, 6 for an
        // acknowledgement that did come back.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, (folder / "instance.sock").c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) ::_exit(4);
        // The message is well formed, so only its sender can be the reason for silence. The length
        // 0x0b is 11: the folder / with its zero byte is 2 and pravolin with its own is 9. The
        // four length bytes bring the total to 15.
        const std::string msg("\x0b\0\0\0/\0pravolin\0", 15);
        // The instance may hang up before the message is even sent; either
        // way no acknowledgement may come back.
        if (::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(msg.size())) ::_exit(0);
        char ack = 0;
        ::_exit(::recv(fd, &ack, 1, 0) <= 0 ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(inbox.launches().empty());
}

// Records the window requests of the hand-over.
class FakeHandle : public AppHandle {
public:
    bool has_main = true;
    std::vector<std::string> calls;

    bool has_window(std::string_view label) override { return has_main && label == k_main_window; }
    void set_window_icon(std::string_view label) override { calls.push_back("icon " + std::string(label)); }
    Result<void> show_window(std::string_view label) override {
        calls.push_back("show " + std::string(label));
        return {};
    }
    Result<void> focus_window(std::string_view label) override {
        calls.push_back("focus " + std::string(label));
        return {};
    }
    Result<void> unminimize_window(std::string_view label) override {
        calls.push_back("unminimize " + std::string(label));
        return fail("refused");  // an error here is ignored
    }
    Result<void> close_window(std::string_view label) override {
        calls.push_back("close " + std::string(label));
        return {};
    }
    std::optional<std::vector<DialogEntry>> pick_files(const OpenFilesRequest&) override { return std::nullopt; }
    std::optional<DialogEntry> pick_folder(const FolderRequest&) override { return std::nullopt; }
};

TEST(OnSecondInstance, AnnouncesPathsAndBringsTheMainWindowForward) {
    auto sink = std::make_shared<RecordingEventSink>();
    set_event_sink(sink);
    // The first argument, the program name, is not announced. Without paths there is no event, but
    // the window still comes forward. In the last row the byte ff is not valid UTF-8 and turns
    // into U+FFFD, the bytes ef bf bd, in the JSON text.
    static const struct {
        const char* name;
        bool has_main;
        std::vector<std::string> args;
        std::vector<RecordingEventSink::Event> events;
        std::vector<std::string> calls;
    } cases[] = {
        {"no arguments", true, {"pravolin"}, {}, {"unminimize main", "focus main"}},
        {"two paths in order, the relative one in the later launch's folder",
         true,
         {"pravolin", "b.jpg", "/a/c.png"},
         {{"file-association-open", R"(["/somewhere/b.jpg","/a/c.png"])"}},
         {"unminimize main", "focus main"}},
        {"no main window", false, {"pravolin", "/x.jpg"}, {{"file-association-open", R"(["/x.jpg"])"}}, {}},
        {"not UTF-8", true, {"p", "/a\xff.jpg"}, {{"file-association-open", "[\"/a\xef\xbf\xbd.jpg\"]"}},
         {"unminimize main", "focus main"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink->clear();
        FakeHandle handle;
        handle.has_main = c.has_main;
        on_second_instance(handle, launch_of(c.args));
        EXPECT_EQ(sink->events(), c.events);
        EXPECT_EQ(handle.calls, c.calls);
    }
    set_event_sink(nullptr);
}

TEST(OnSecondInstance, RelativePathsAreReadInTheLaterLaunchsFolder) {
    // Dot parts and doubled slashes disappear, but a parent part stays: if shop is a link,
    // dropping shop/.. could name a different place. An absolute or empty path comes back as it
    // is, and so does a relative one when the folder is empty or not absolute, since nothing
    // anchors it.
    static const struct {
        const char* name;
        const char* folder;
        const char* path;
        const char* expected;
    } cases[] = {
        {"a bare name", "/home/u/shop", "bag.png", "/home/u/shop/bag.png"},
        {"a name with blanks", "/home/u/my shop", "red bag.png", "/home/u/my shop/red bag.png"},
        {"below a subfolder", "/home/u", "shop/bag.png", "/home/u/shop/bag.png"},
        {"dot components and doubled slashes", "/home/u", "./shop//./bag.png", "/home/u/shop/bag.png"},
        {"parent components kept as written", "/home/u/shop", "../bag.png", "/home/u/shop/../bag.png"},
        {"the folder itself", "/home/u/shop", ".", "/home/u/shop"},
        {"a subfolder named with its slash", "/home/u", "shop/", "/home/u/shop/"},
        {"from the root folder", "/", "bag.png", "/bag.png"},
        {"a folder ending in a slash", "/home/u/", "bag.png", "/home/u/bag.png"},
        {"not UTF-8", "/home/caf\xe9", "b\xff.png", "/home/caf\xe9/b\xff.png"},
        {"an option-like name is a file too", "/home/u", "-x.png", "/home/u/-x.png"},
        {"an absolute path", "/home/u", "/srv/bag.png", "/srv/bag.png"},
        {"an empty argument", "/home/u", "", ""},
        {"no working folder", "", "bag.png", "bag.png"},
        {"a working folder that is not absolute", "home/u", "bag.png", "bag.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_launch_path(c.folder, c.path), c.expected);
    }

    // The hand-over applies it to every path, in order.
    auto sink = std::make_shared<RecordingEventSink>();
    set_event_sink(sink);
    FakeHandle handle;
    on_second_instance(handle, launch_of({"pravolin", "bag.png", "/a/b.jpg", "shop"}, "/home/u/x y"));
    EXPECT_EQ(sink->events(), (std::vector<RecordingEventSink::Event>{
                                  {"file-association-open", R"(["/home/u/x y/bag.png","/a/b.jpg","/home/u/x y/shop"])"}}));
    set_event_sink(nullptr);
}

TEST(OnSecondInstance, PathsAreKeptUntilTheFrontEndFirstTakesTheList) {
    // A take marks the list as taken for the whole process: start from a
    // list never taken, and leave one for the tests after this.
    reset_pending_open_paths();
    FakeHandle handle;
    on_second_instance(handle, launch_of({"pravolin", "early.jpg", "/b.png"}));
    EXPECT_EQ(take_pending_open_paths(), (std::vector<std::string>{"/somewhere/early.jpg", "/b.png"}));
    // Once the list has been taken, new paths are no longer stored, so the second take does not
    // find late.jpg.
    on_second_instance(handle, launch_of({"pravolin", "late.jpg"}));
    EXPECT_TRUE(take_pending_open_paths().empty());
    reset_pending_open_paths();
}

}  // namespace
}  // namespace prv::app
