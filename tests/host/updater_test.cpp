/*
 * Checks self-update from its parts upward: version order, minisign keys and signatures, manifest
 * reading, the choice between replacing the executable and leaving it to the package manager, and
 * then the whole Updater. Signer makes real keys and signature files with libsodium, while
 * FakeTransport stands for the network and notes what was asked of it. In the Updater tests, offer
 * fills the transport's table, check reads the manifest from it, and download_and_install must
 * either put the verified package in place of the executable or leave the folder as it was.
 */
#include "host/common/updater.h"

#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/common/minisign.h"
#include "support/temp_dir.h"
#include "util/base64.h"

namespace prv::host {
namespace {

// The span only views the text, which must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string base64(std::string_view text) { return util::base64_encode(text); }

// A minisign key pair made in the test, writing keys and signatures in the
// tool's file formats.
class Signer {
public:
    Signer() {
        // sodium_init gives 0 the first time and 1 once the library is ready, so a second Signer
        // in the same process passes too; only a negative result is a failure.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(m_public, m_secret);
        randombytes_buf(m_key_id, sizeof m_key_id);
    }

    // The Base64 form of the two-line public-key file, as the build keeps it.
    std::string public_key_setting() const {
        // The key line is 2 bytes of algorithm mark, 8 of key id and 32 of public key, 42 in all.
        // It is encoded once as a line of the file, and then the whole file is encoded again.
        std::string key_line = "Ed";
        key_line.append(reinterpret_cast<const char*>(m_key_id), 8);
        key_line.append(reinterpret_cast<const char*>(m_public), 32);
        return base64("untrusted comment: minisign public key\n" + base64(key_line) + "\n");
    }

    // The text of a .minisig file over `data`.
    std::string sign(std::string_view data, const std::string& comment = "timestamp:1700000000\tfile:pravolin") const {
        std::uint8_t digest[crypto_generichash_BYTES_MAX];
        // This is minisign's prehashed form: the signature covers the 64-byte BLAKE2b digest of
        // the data, not the data itself. The capital "ED" mark below tells a verifier so, whereas
        // the key line keeps "Ed".
        crypto_generichash(digest, sizeof digest, bytes_of(data).data(), data.size(), nullptr, 0);
        std::uint8_t sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, digest, sizeof digest, m_secret);
        std::string sig_line = "ED";
        sig_line.append(reinterpret_cast<const char*>(m_key_id), 8);
        sig_line.append(reinterpret_cast<const char*>(sig), sizeof sig);
        // The second signature covers the 64 raw bytes of the first followed by the trusted
        // comment, without its label or line end. That ties the comment to this signature, so
        // changing either one breaks the check.
        std::string signed_comment(reinterpret_cast<const char*>(sig), sizeof sig);
        signed_comment += comment;
        std::uint8_t global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, bytes_of(signed_comment).data(), signed_comment.size(), m_secret);
        return "untrusted comment: signature from minisign secret key\n" + base64(sig_line) + "\ntrusted comment: " +
               comment + "\n" + base64(std::string_view(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
    }

private:
    std::uint8_t m_public[crypto_sign_PUBLICKEYBYTES];
    std::uint8_t m_secret[crypto_sign_SECRETKEYBYTES];
    std::uint8_t m_key_id[8];
};

// Answers fetches from a table and notes every address asked for.
class FakeTransport : public UpdateTransport {
public:
    Result<std::string> fetch(const std::string& url, std::size_t max_bytes) override {
        // The address is noted before the lookup, so a request that fails still counts as asked.
        asked.push_back(url);
        auto it = answers.find(url);
        if (it == answers.end()) return fail("Could not fetch " + url + ": not found");
        // An answer of exactly max_bytes still passes.
        if (it->second.size() > max_bytes) return fail("Could not fetch " + url + ": the answer is larger than expected");
        return it->second;
    }
    // Maps an address to its answer; an address without an entry plays a failed download.
    std::map<std::string, std::string> answers;
    // Kept in the order of asking, with repeats, so tests can pin the exact sequence of requests.
    std::vector<std::string> asked;
};

constexpr const char* k_endpoint = "https://downloads.example/latest.json";
constexpr const char* k_package_url = "https://downloads.example/pravolin-1.1.0";

// The manifest holds a single platform entry, by default the one for the machine running the test;
// naming another platform gives a manifest with nothing for this machine. The signature file is
// encoded whole, so even a nonsense one travels as valid Base64 and fails only when it is read as
// a signature.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature_file,
                     const std::string& platform = update_platform()) {
    nlohmann::json doc = {{"version", version},
                          {"notes", "Faster saving."},
                          {"pub_date", "2025-03-01T10:00:00Z"},
                          {"platforms", {{platform, {{"url", url}, {"signature", base64(signature_file)}}}}}};
    return doc.dump();
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SemVer, ParsesAndOrders) {
    // The order is the sign of a compared with b. Numbers compare by value, so 1.0.9 comes before
    // 1.0.15 and beta.2 before beta.11, where a comparison of text would say the opposite. A
    // pre-release comes before its own release, a numeric part before a word, and build data after
    // the plus sign does not count.
    static const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"1.0.15", "1.0.15", 0},       {"1.0.16", "1.0.15", 1},        {"1.0.9", "1.0.15", -1},
        {"2.0.0", "1.99.99", 1},       {"1.1.0", "1.0.15", 1},         {"1.0.16-beta.1", "1.0.15", 1},
        {"1.0.15-rc.1", "1.0.15", -1}, {"1.0.0-alpha", "1.0.0-alpha.1", -1}, {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1}, {"1.0.0-rc.1", "1.0.0-beta.11", 1}, {"1.0.15+build.7", "1.0.15", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        auto a = parse_semver(c.a);
        auto b = parse_semver(c.b);
        ASSERT_TRUE(a && b);
        const int order = compare_semver(*a, *b);
        // Reduces any comparison result to -1, 0 or 1, so only its sign matters: -7 gives 0 - 1 =
        // -1.
        EXPECT_EQ((order > 0) - (order < 0), c.order);
    }
    // Besides wrong counts of parts, these cover leading zeros (also in a numeric pre-release
    // part), empty parts, a stray blank or prefix, and a 20-digit number too large for 64 bits.
    for (const char* bad : {"", "1", "1.0", "1.0.15.2", "v1.0.15", "01.0.15", "1.0.x", "1.0.15-", "1.0.15-01",
                            "1.0.15+", "1..15", "1.0.15 ", "-1.0.15", "1.0.15-a..b", "99999999999999999999.0.0"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_semver(bad));
    }
}

TEST(Minisign, AcceptsTheToolsOwnSignature) {
    // Made with minisign 0.11 (key without a password, prehashed signature).
    const std::string key =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMTZGQzIwNzMyQ0Y5RTgzMQpSV1F4NlBrc2N5RDhGdVFKWE1Z"
        "QzNZSW5GSkd0OXl3djFvQXlMZnMzVm9NUHA1MTNqQ05kNmVJRAo=";
    const std::string signature =
        "untrusted comment: signature from minisign secret key\n"
        "RUQx6PkscyD8FoIYJWLbg5yNP92hIfbV9cA2ExcrLyk5ezCvH1AI1xypZqJgk2CeoemEHTzHXYhFxjE38D3aM0iGngTNpxsdTwA=\n"
        "trusted comment: timestamp:1700000000\tfile:pkg\thashed\n"
        "U7h/uUDCxAbDKs/oMmUqGYbN4XzPV49joz9cVZcnxgaYfjiJzgM1TrPylfSNkjKtZg0w23b6G2IsOWpk/cspCg==\n";
    auto parsed = parse_minisign_key(key);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_TRUE(verify_minisign(bytes_of("pravolin update package\n"), signature, *parsed));
    // Only the last byte differs, so the length cannot give the change away.
    EXPECT_FALSE(verify_minisign(bytes_of("pravolin update package!"), signature, *parsed));
}

TEST(Minisign, RefusesMalformedKeys) {
    Signer signer;
    const std::string good = signer.public_key_setting();
    auto decoded = util::base64_decode(good);
    ASSERT_TRUE(decoded);
    // The decoded two-line text, from which a case below cuts the first line to leave a key line
    // that is correct but stands alone.
    const std::string file(decoded->begin(), decoded->end());
    static const struct {
        const char* name;
        std::string setting;
    } cases[] = {
        {"empty", ""},
        {"not base64", "not base64!"},
        {"key line only", base64(file.substr(file.find('\n') + 1))},
        {"short key", base64("untrusted comment: k\n" + base64("Edshort") + "\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = parse_minisign_key(c.setting);
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error().message, "The updater's public key is malformed");
    }
    // The undamaged setting parses, so the refusals above come from the damage done in each case.
    EXPECT_TRUE(parse_minisign_key(good));
}

TEST(Manifest, Reading) {
    Signer signer;
    // What was signed does not matter here: reading a manifest only hands the signature on, and no
    // package is at hand to check it against.
    const std::string sig = signer.sign("x");
    // The ok flag says whether reading succeeds, and update whether it then offers anything. A
    // null error means that only the failure is checked, not its wording.
    static const struct {
        const char* name;
        std::string text;
        bool ok;
        bool update;
        const char* error;
    } cases[] = {
        {"newer", manifest("1.1.0", k_package_url, sig), true, true, nullptr},
        {"equal", manifest("1.0.15", k_package_url, sig), true, false, nullptr},
        {"downgrade", manifest("1.0.14", k_package_url, sig), true, false, nullptr},
        {"pre-release of the current", manifest("1.0.15-rc.2", k_package_url, sig), true, false, nullptr},
        {"plain-HTTP package", manifest("1.1.0", "http://downloads.example/p", sig), false, false,
         "The update package address must use https: http://downloads.example/p"},
        {"other platform only", manifest("1.1.0", k_package_url, sig, "windows-x86_64"), false, false,
         nullptr},
        {"not semantic", manifest("1.1", k_package_url, sig), false, false,
         "The update manifest's version is not a semantic version: 1.1"},
        {"not json", "<html>", false, false, nullptr},
        {"no version", R"({"platforms":{}})", false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The current version is 1.0.15, so 1.0.15-rc.2 counts as older and offers nothing. Not
        // being newer is a success with an empty optional; only a manifest that cannot be used is
        // an error.
        auto read = read_manifest(c.text, "1.0.15", update_platform());
        ASSERT_EQ(bool(read), c.ok) << (read ? "" : read.error().message);
        if (!c.ok) {
            if (c.error != nullptr) {
                EXPECT_EQ(read.error().message, c.error);
            }
            // A failed result holds no value, so the checks below must not run.
            continue;
        }
        ASSERT_EQ(read->has_value(), c.update);
        if (c.update) {
            EXPECT_EQ((*read)->version, "1.1.0");
            EXPECT_EQ((*read)->notes, "Faster saving.");
            EXPECT_EQ((*read)->url, k_package_url);
            // The manifest carried the signature in Base64; it must come back as the file's plain
            // text.
            EXPECT_EQ((*read)->signature, sig);
        }
    }
}

void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(UpdateRoute, ThePackageManagersCopyIsNotReplaced) {
    prv::testing::TempDir dir;
    const auto lists = dir / "dpkg-info";
    const auto bin = dir / "usr-bin";
    const auto exe = bin / "pravolin";
    std::filesystem::create_directories(bin);
    write_text(exe, "executable");
    // Another spelling of the same folder, as /bin is of /usr/bin.
    std::filesystem::create_directory_symlink(bin, dir / "bin");
    // Same file name in a different folder: a package that owns that copy must not stop this one
    // from updating itself.
    const std::string elsewhere = (dir / "opt" / "pravolin").string();

    // A list counts when its name is the package's, alone or followed by a colon and an
    // architecture, and one of its lines leads to this executable, if need be through a linked
    // folder. The last two cases do list the executable, but under names that merely begin like
    // the package's.
    static const struct {
        const char* name;
        const char* list;  // file name in the lists folder, or none
        std::string text;
        UpdateRoute route;
    } cases[] = {
        {"no list", nullptr, "", UpdateRoute::self},
        {"listed", "pravolin.list", "/.\n/usr\n" + exe.string() + "\n", UpdateRoute::package_manager},
        {"listed for one architecture", "pravolin:amd64.list", exe.string() + "\n", UpdateRoute::package_manager},
        {"listed through a linked folder", "pravolin.list", (dir / "bin" / "pravolin").string() + "\n",
         UpdateRoute::package_manager},
        {"the package's copy is another", "pravolin.list", elsewhere + "\n", UpdateRoute::self},
        {"another package's list", "pravolin-extras.list", exe.string() + "\n", UpdateRoute::self},
        {"an unqualified prefix", "pravolinx:amd64.list", exe.string() + "\n", UpdateRoute::self},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lists folder is made anew so that a list from one case cannot decide the next.
        std::filesystem::remove_all(lists);
        std::filesystem::create_directory(lists);
        if (c.list != nullptr) write_text(lists / c.list, c.text);
        EXPECT_EQ(update_route(exe, lists, "pravolin"), c.route);
    }
}

TEST(UpdateRoute, AnExecutableTheUserMayNotWriteIsNotReplaced) {
    prv::testing::TempDir dir;
    const auto bin = dir / "bin";
    const auto exe = bin / "pravolin";
    std::filesystem::create_directory(bin);
    write_text(exe, "executable");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(bin.c_str(), 0755);
    ::chmod(exe.c_str(), 0755);
    // With no lists folder and everything writable the answer is self, so the different answer
    // below can come only from the lost write permission.
    EXPECT_EQ(update_route(exe, dir / "no-lists", "pravolin"), UpdateRoute::self);

    // The files stay ours; another user may read and run them, not write
    // them. Root may write anything, so the check runs as nobody.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports by exit code, since a failed check in it would not reach the parent's test
    // run: 0 for the expected route, 1 for another, 2 when the permissions could not be set up. It
    // leaves by _exit so that no destructor in the child deletes the folder the parent still uses.
    if (child == 0) {
        // Root switches to user 65534 for good, in the child alone. Any other user takes write
        // permission from both the folder and the file, because replacing a file by a rename
        // depends on the folder's permission, not the file's.
        const bool dropped = ::geteuid() == 0 ? ::setresuid(65534, 65534, 65534) == 0
                                              : ::chmod(bin.c_str(), 0555) == 0 && ::chmod(exe.c_str(), 0555) == 0;
        if (!dropped) ::_exit(2);
        ::_exit(update_route(exe, dir / "no-lists", "pravolin") == UpdateRoute::package_manager ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(bin.c_str(), 0755);
    // The folder is writable again by now: a child that was not root changed the mode on disk,
    // where it outlasts the child, and the file in it could not be deleted at cleanup.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

class UpdaterTest : public ::testing::Test {
protected:
    // Mode 0750 is not what a newly created file would get by default, so a test can tell whether
    // an install carried the old permissions over.
    void SetUp() override {
        m_exe = m_dir / "pravolin";
        std::ofstream(m_exe, std::ios::binary) << "old executable";
        ::chmod(m_exe.c_str(), 0750);
        m_transport = std::make_shared<FakeTransport>();
    }

    Updater make(std::string endpoint = k_endpoint) {
        UpdaterConfig config;
        config.endpoint = std::move(endpoint);
        config.public_key = m_signer.public_key_setting();
        config.current_version = "1.0.15";
        config.install_path = m_exe;
        // This folder does not exist until a test creates it, so the route is self by default.
        config.package_lists = m_dir / "dpkg-info";
        return Updater(std::move(config), m_transport);
    }

    // Replaces any earlier offer at the same addresses. The package is served even at a plain-HTTP
    // address, so a refusal there cannot be mistaken for a failed download.
    void offer(const std::string& package, const std::string& signature_file, const std::string& version = "1.1.0",
               const std::string& url = k_package_url) {
        m_transport->answers[k_endpoint] = manifest(version, url, signature_file);
        m_transport->answers[url] = package;
    }

    // The folder holds only the old executable, unchanged (and the package
    // lists when a test made them).
    void expect_untouched() {
        EXPECT_EQ(read_file(m_exe), "old executable");
        std::size_t entries = 0;
        // Each comparison adds 1 for an entry other than the package lists, so a temporary file
        // left behind would make the count 2.
        for (const auto& e : std::filesystem::directory_iterator(m_dir.path())) entries += e.path() != m_dir / "dpkg-info";
        EXPECT_EQ(entries, 1u);
    }

    // The update `updater`'s check finds; a test that finds none fails.
    UpdateInfo checked(Updater& updater) {
        auto found = updater.check();
        EXPECT_TRUE(found && found->has_value()) << (found ? "no update" : found.error().message);
        // A failed expectation does not stop the test, so an empty update is returned rather than
        // reading a value that is not there.
        return found && found->has_value() ? **found : UpdateInfo{};
    }

    prv::testing::TempDir m_dir;
    std::filesystem::path m_exe;
    Signer m_signer;
    // Shared with the updaters, so a test can change the answers or clear the log after an updater
    // was made.
    std::shared_ptr<FakeTransport> m_transport;
};

TEST_F(UpdaterTest, InstallsAVerifiedPackageOverTheExecutable) {
    const std::string package = "new executable, version 1.1.0";
    offer(package, m_signer.sign(package));
    Updater updater = make();
    const UpdateInfo update = checked(updater);
    EXPECT_EQ(update.version, "1.1.0");
    EXPECT_EQ(update.date, "2025-03-01T10:00:00Z");

    auto installed = updater.download_and_install();
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(read_file(m_exe), package);
    struct stat info {};
    ASSERT_EQ(::stat(m_exe.c_str(), &info), 0);
    // The mask drops the file-type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0750u);  // the old file's permissions
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left beside it
    // Two requests in all: the install goes by the manifest the check fetched and does not ask for
    // it again.
    EXPECT_EQ(m_transport->asked, (std::vector<std::string>{k_endpoint, k_package_url}));
}

TEST_F(UpdaterTest, LeavesThePackageManagersCopyToThePackageManager) {
    const std::string package = "new executable, version 1.1.0";
    offer(package, m_signer.sign(package));
    Updater updater = make();
    EXPECT_EQ(checked(updater).route, UpdateRoute::self);

    // dpkg installs this very file as the package's.
    std::filesystem::create_directory(m_dir / "dpkg-info");
    write_text(m_dir / "dpkg-info" / "pravolin.list", "/.\n" + m_exe.string() + "\n");
    // The log now starts with the install, whose refusal must come before any request.
    m_transport->asked.clear();
    auto installed = updater.download_and_install();  // found as the program's own a moment ago
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "This copy of Pravolin is updated by the system's package manager");
    EXPECT_TRUE(m_transport->asked.empty());

    // Here the list is in place before the check. The newer version is still reported, so the user
    // can be told of it, but with the package manager's route, and installing is refused as
    // before.
    Updater packaged = make();
    const UpdateInfo update = checked(packaged);
    EXPECT_EQ(update.version, "1.1.0");
    EXPECT_EQ(update.route, UpdateRoute::package_manager);
    installed = packaged.download_and_install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "This copy of Pravolin is updated by the system's package manager");
    EXPECT_EQ(m_transport->asked, (std::vector<std::string>{k_endpoint}));  // the check's, no package
    expect_untouched();
}

TEST_F(UpdaterTest, RefusesWhatDoesNotVerifyAndChangesNothing) {
    const std::string package = "new executable, version 1.1.0";
    const std::string good = m_signer.sign(package);
    // A second key pair with its own random key id, which is how its signature is recognised as
    // another key's.
    Signer other;
    std::string altered_comment = good;
    // Both texts are 13 characters long and the package's own signature stays good, so only the
    // signature over the trusted comment can notice the change.
    altered_comment.replace(altered_comment.find("file:pravolin"), 13, "file:pravolix");
    std::string flipped = good;
    {
        // One bit of the signature itself changed.
        const std::size_t line = flipped.find('\n') + 1;
        // The decoded line starts with 2 bytes of mark and 8 of key id, so byte 20 lies inside the
        // signature. The key id still matches, and the failure must come from the signature check
        // itself.
        auto sig = util::base64_decode(flipped.substr(line, flipped.find('\n', line) - line));
        ASSERT_TRUE(sig);
        (*sig)[20] ^= 1;
        flipped.replace(line, flipped.find('\n', line) - line, util::base64_encode(*sig));
    }
    // The expected texts differ by cause, so a case that failed at the wrong step would be
    // noticed.
    static const struct {
        const char* name;
        std::string package;
        std::string signature;
        const char* error;
    } cases[] = {
        {"bad signature", package, flipped, "The update signature does not match the package"},
        {"another key", package, other.sign(package), "The update was signed with another key"},
        {"truncated package", package.substr(0, package.size() - 3), good,
         "The update signature does not match the package"},
        {"trusted comment altered", package, altered_comment, "The update signature's trusted comment was altered"},
        {"signature not a minisig", package, "garbage", "The update signature is malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offer(c.package, c.signature);
        Updater updater = make();
        // No check was made first, so this call has to find the update by itself before it can
        // fetch and refuse the package.
        auto installed = updater.download_and_install();
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().message, c.error);
        expect_untouched();
    }
}

TEST_F(UpdaterTest, NoUpdateWhenNotNewerAndNothingFetchedWhenOff) {
    // The same version, an older patch and an older major version: none may be offered, even with
    // a properly signed package.
    for (const char* version : {"1.0.15", "1.0.14", "0.9.0"}) {
        SCOPED_TRACE(version);
        offer("pkg", m_signer.sign("pkg"), version);
        Updater updater = make();
        auto found = updater.check();
        ASSERT_TRUE(found) << found.error().message;
        EXPECT_FALSE(found->has_value());
        auto installed = updater.download_and_install();
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error().message, "No update is available");
        expect_untouched();
    }

    // The loop above left its requests in the log.
    m_transport->asked.clear();
    // An empty endpoint turns updating off: the check succeeds with nothing found, the install
    // fails, and neither asks the transport for anything.
    Updater off = make("");
    auto found = off.check();
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->has_value());
    EXPECT_FALSE(off.download_and_install());
    EXPECT_TRUE(m_transport->asked.empty());
}

TEST_F(UpdaterTest, RefusesPlainHttpAddresses) {
    offer("pkg", m_signer.sign("pkg"), "1.1.0", "http://downloads.example/pravolin-1.1.0");
    Updater updater = make();
    auto found = updater.check();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().message, "The update package address must use https: http://downloads.example/pravolin-1.1.0");
    EXPECT_FALSE(updater.download_and_install());
    expect_untouched();
    // The manifest itself may be fetched, as its address uses https; the package address it names
    // must never be asked for.
    for (const auto& url : m_transport->asked) EXPECT_NE(url, "http://downloads.example/pravolin-1.1.0");

    m_transport->asked.clear();
    // Here the endpoint itself is plain HTTP, so the refusal has to come before the first request.
    Updater plain = make("http://downloads.example/latest.json");
    auto refused = plain.check();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "The update endpoint must use https: http://downloads.example/latest.json");
    EXPECT_TRUE(m_transport->asked.empty());
}

}  // namespace
}  // namespace prv::host
