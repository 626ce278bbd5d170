#pragma once
// The self-updater: reads the release manifest from the build's endpoint,
// offers a newer version for this platform, and installs it by replacing
// our own executable once the package's minisign signature checks out. A
// copy the system's package manager installed is never replaced: its
// updates come through the package manager.
// Thread safety: check and download_and_install may be called from any
// thread (they block on the network; never call them on the UI thread).
// The update found by the last check sits behind one lock; installations
// are serialised.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace prv::host {

// How the updater fetches a manifest or a package. Answers the body of a
// successful answer (at most `max_bytes`, else an error) or an error text.
class UpdateTransport {
public:
    virtual ~UpdateTransport() = default;
    virtual Result<std::string> fetch(const std::string& url, std::size_t max_bytes) = 0;
};

// The platform's HTTP client, HTTPS only (at most 5 redirects, HTTPS too),
// with certificate and host name checks, 20 s to connect, a 60 s stall limit
// and the size cap. A status outside 200..299 fails with "Could not fetch
// <url>: the server answered <status>"; the client's own failures pass
// through as it words them.
std::shared_ptr<UpdateTransport> make_https_transport(std::string user_agent);

// A semantic version: MAJOR.MINOR.PATCH, an optional "-" pre-release and an
// optional "+" build part (ignored when comparing).
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;
};
std::optional<SemVer> parse_semver(std::string_view text);
// Negative, zero or positive as `a` precedes, equals or follows `b`.
int compare_semver(const SemVer& a, const SemVer& b);

// The manifest's key of this build's platform, e.g. "linux-x86_64".
std::string update_platform();

// Who brings an installed copy its updates.
enum class UpdateRoute {
    self,             // the updater replaces the executable
    package_manager,  // the system's package manager; the updater writes nothing
};

// The route for the executable at `executable`: the package manager when
// dpkg lists it among the files of `package` (`<package_lists>/<package>.list`,
// or `<package>:<architecture>.list`), or when the user may not write the
// executable or its folder (an update is written beside it and renamed over
// it); the updater itself otherwise. A list that cannot be read lists
// nothing.
UpdateRoute update_route(const std::filesystem::path& executable, const std::filesystem::path& package_lists,
                         std::string_view package);

struct UpdaterConfig {
    std::string endpoint;        // https address of the manifest; empty: updates off
    std::string public_key;      // Base64 of the minisign public-key file
    std::string current_version; // "1.0.15"
    std::filesystem::path install_path;  // the executable an update replaces
    std::string platform = update_platform();
    // Where dpkg keeps each installed package's file list, and the name of
    // ours (see update_route).
    std::filesystem::path package_lists = "/var/lib/dpkg/info";
    std::string package_name = "pravolin";
};

// An update the manifest offers.
struct UpdateInfo {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string url;        // https address of the package (the new executable)
    std::string signature;  // the package's .minisig text
    // How this copy takes it (set by Updater::check; always `self` without
    // an install path).
    UpdateRoute route = UpdateRoute::self;
};

// Reads a manifest: {"version", "notes"?, "pub_date"?, "platforms":
// {"<platform>": {"url", "signature" (Base64 of the .minisig file)}}}.
// Nothing when the version is not newer than `current`; an error when the
// text is not such a manifest, the version is not semantic, the platform has
// no entry or its package address is not https.
Result<std::optional<UpdateInfo>> read_manifest(std::string_view text, std::string_view current,
                                                std::string_view platform);

class Updater {
public:
    static constexpr std::size_t k_max_manifest_bytes = 1u << 20;
    static constexpr std::size_t k_max_package_bytes = 256u << 20;

    Updater(UpdaterConfig config, std::shared_ptr<UpdateTransport> transport);

    // Fetches the manifest and answers the newer update, if any. With an
    // empty endpoint nothing is fetched and the answer is nothing.
    Result<std::optional<UpdateInfo>> check();

    // Installs the update the last check found (checking first when none
    // was found yet): downloads it, verifies its signature with the public
    // key, then writes it beside the executable and renames it over it. A
    // failed download or check leaves the disk as it was. A copy whose route
    // is the package manager fetches and writes nothing: "This copy of
    // Pravolin is updated by the system's package manager".
    Result<void> download_and_install();

private:
    const UpdaterConfig m_config;
    const std::shared_ptr<UpdateTransport> m_transport;
    std::mutex m_mutex;
    std::optional<UpdateInfo> m_found;  // guarded by m_mutex
    std::mutex m_install_mutex;         // held by the one installation running
};

}  // namespace prv::host
