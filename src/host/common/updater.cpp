/*
 * Finds a newer release, decides whether this copy may replace itself, and swaps the executable.
 * check() fetches the manifest, lets read_manifest compare versions and pick the platform's entry,
 * and keeps the outcome in m_found. download_and_install() starts from that outcome, or calls
 * check() when there is none, then fetches the package, verifies its signature in memory and only
 * then replaces the file. m_mutex covers m_found alone and is not held during a fetch, whereas
 * m_install_mutex is held for the whole installation.
 */
#include "host/common/updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <span>

#include <nlohmann/json.hpp>

#include "host/common/minisign.h"
#include "platform/file_ops.h"
#include "util/base64.h"
#include "util/json.h"

namespace prv::host {

namespace {

using nlohmann::json;

constexpr std::string_view k_none = "No update is available";
constexpr std::string_view k_package_managed = "This copy of Pravolin is updated by the system's package manager";

bool is_https(std::string_view url) {
    return url.size() > 8 && url.substr(0, 8) == "https://";
}

std::optional<std::uint64_t> numeric(std::string_view part) {
    // No leading zeros, digits only.
    if (part.empty() || (part.size() > 1 && part.front() == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars stops at the first character that is no digit, so "12a" is caught by the end
    // test; a number too large for 64 bits is caught by the error code.
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
}

bool identifier_ok(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    }
    return true;
}

bool all_digits(std::string_view id) {
    // An empty text would count as digits too; the identifiers that split_identifiers accepts are
    // never empty.
    return id.find_first_not_of("0123456789") == std::string_view::npos;
}

// The dot-separated identifiers of a pre-release or build part; false when
// one is empty or holds other characters than letters, digits and '-'.
bool split_identifiers(std::string_view text, std::vector<std::string>& out) {
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        // Without a further dot the count is npos and the rest of the text is taken. A trailing
        // dot, as in "rc.", leaves an empty last identifier, which is refused.
        const std::string_view id = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (!identifier_ok(id)) return false;
        out.emplace_back(id);
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// The pointer leads into `object` and is valid only while that object lives unchanged.
const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
    const json* value = member(object, key);
    // A missing key and an explicit null both mean absent; a value of any other type than text
    // makes the whole manifest fail.
    if (value == nullptr || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return fail(std::string("The update manifest could not be read: `") + key +
                                         "` is not a text");
    return std::optional<std::string>(value->get<std::string>());
}

bool writable(const std::filesystem::path& path) {
    // AT_EACCESS asks with the effective user and group, the ones that count when the file is
    // really written; plain access() would ask with the real ones.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a == b) return true;
    std::error_code ec_a;
    std::error_code ec_b;
    // Resolves symbolic links and also accepts a path whose last parts do not exist. An error on
    // either side counts as a different file.
    const auto canonical_a = std::filesystem::weakly_canonical(a, ec_a);
    const auto canonical_b = std::filesystem::weakly_canonical(b, ec_b);
    return !ec_a && !ec_b && canonical_a == canonical_b;
}

bool list_names(const std::filesystem::path& list, const std::filesystem::path& executable) {
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        const std::filesystem::path listed(line);
        // Only a line naming a file of the same name can be the executable,
        // however its folders are spelled (/bin is /usr/bin on Debian).
        if (listed.filename() == executable.filename() && same_file_name(listed, executable)) return true;
    }
    return false;
}

// Whether dpkg lists `executable` among the files of `package`: its list is
// "<package>.list", or "<package>:<architecture>.list" for a package that
// may be installed for several architectures.
bool dpkg_lists(const std::filesystem::path& executable, const std::filesystem::path& lists, std::string_view package) {
    const std::string plain = std::string(package) + ".list";
    // The colon belongs to the prefix: for the package "pravolin", "pravolin:amd64.list" is looked
    // into while "pravolin-data.list", another package's list, is passed over.
    const std::string qualified = std::string(package) + ":";
    std::error_code ec;
    if (list_names(lists / plain, executable)) return true;
    // The error-code forms keep a missing or unreadable folder from throwing; the loop then ends
    // and the executable counts as not listed.
    for (std::filesystem::directory_iterator it(lists, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(qualified) && name.ends_with(".list") && list_names(it->path(), executable)) return true;
    }
    return false;
}

}  // namespace

UpdateRoute update_route(const std::filesystem::path& executable, const std::filesystem::path& package_lists,
                         std::string_view package) {
    // The permission test comes first, so the package lists are read only for a copy the user
    // could replace.
    if (!writable(executable) || !writable(executable.parent_path())) return UpdateRoute::package_manager;
    if (dpkg_lists(executable, package_lists, package)) return UpdateRoute::package_manager;
    return UpdateRoute::self;
}

// Cuts the text from its end: the build part, then the pre-release, then the three numbers.
// "1.2.0-rc.1+5" gives build "5", pre-release "rc" and "1", and 1, 2, 0. The plus must be handled
// before the dash, since in "1.0.0+a-b" the dash belongs to the build part.
std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer version;
    std::vector<std::string> build;
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        // The build identifiers are checked for form and then dropped; leading zeros are allowed
        // in them.
        if (!split_identifiers(text.substr(plus + 1), build)) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        if (!split_identifiers(text.substr(dash + 1), version.prerelease)) return std::nullopt;
        // Numeric pre-release identifiers have no leading zeros.
        for (const auto& id : version.prerelease) {
            // This also refuses a numeric identifier that does not fit 64 bits, so compare_semver
            // can read each one parsed here.
            if (all_digits(id) && !numeric(id)) return std::nullopt;
        }
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto value = numeric(text.substr(0, dot));
        if (!value) return std::nullopt;
        *parts[i] = *value;
        text = i < 2 ? text.substr(dot + 1) : std::string_view();
    }
    return version;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
        if (x != y) return x < y ? -1 : 1;
    }
    // A pre-release comes before the release itself.
    if (a.prerelease.empty() != b.prerelease.empty()) return a.prerelease.empty() ? 1 : -1;
    // The first differing pair decides. Numeric identifiers compare as numbers, so "rc.2" precedes
    // "rc.10", which text order would turn round.
    for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
        const std::string& x = a.prerelease[i];
        const std::string& y = b.prerelease[i];
        const bool xn = all_digits(x);
        const bool yn = all_digits(y);
        if (xn && yn) {
            const auto xv = numeric(x).value_or(0);
            const auto yv = numeric(y).value_or(0);
            if (xv != yv) return xv < yv ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1;  // numeric identifiers come first
        } else if (x != y) {
            // Compares byte by byte, so capitals come before small letters.
            return x < y ? -1 : 1;
        }
    }
    if (a.prerelease.size() == b.prerelease.size()) return 0;
    // All shared identifiers are equal here, and the shorter list comes first: "rc" precedes
    // "rc.1".
    return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

// Chosen when the program is compiled, so a 32-bit build on a 64-bit system still asks for the
// 32-bit package.
std::string update_platform() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
    return "linux-unknown";
#endif
}

Result<std::optional<UpdateInfo>> read_manifest(std::string_view text, std::string_view current,
                                                std::string_view platform) {
    auto tree = util::json::parse_tree(text);
    if (!tree) return fail("The update manifest could not be read: " + tree.error().message);
    const json& doc = *tree;
    const json* version = doc.is_object() ? member(doc, "version") : nullptr;
    if (version == nullptr || !version->is_string()) {
        return fail(std::string("The update manifest could not be read: it has no `version`"));
    }
    const std::string offered = version->get<std::string>();
    const auto offered_version = parse_semver(offered);
    if (!offered_version) return fail("The update manifest's version is not a semantic version: " + offered);
    // The version is judged before the remaining fields, so a manifest without a newer version
    // answers nothing even if its platform entry is missing. With "1.0.15" running, an offered
    // "1.0.9" is older because 9 < 15. A current version that does not parse also gives no update
    // instead of an error.
    const auto current_version = parse_semver(current);
    // An equal version or a downgrade is no update.
    if (!current_version || compare_semver(*offered_version, *current_version) <= 0) {
        return std::optional<UpdateInfo>();
    }

    UpdateInfo info;
    info.version = offered;
    auto notes = optional_text(doc, "notes");
    if (!notes) return fail(notes.error());
    info.notes = std::move(*notes);
    auto date = optional_text(doc, "pub_date");
    if (!date) return fail(date.error());
    info.date = std::move(*date);

    const json* platforms = member(doc, "platforms");
    const json* entry = platforms != nullptr && platforms->is_object() ? member(*platforms, std::string(platform).c_str())
                                                                       : nullptr;
    if (entry == nullptr || !entry->is_object()) {
        return fail("The update manifest has no package for " + std::string(platform));
    }
    const json* url = member(*entry, "url");
    const json* signature = member(*entry, "signature");
    if (url == nullptr || !url->is_string() || signature == nullptr || !signature->is_string()) {
        return fail("The update manifest's entry for " + std::string(platform) + " needs `url` and `signature`");
    }
    info.url = url->get<std::string>();
    if (!is_https(info.url)) return fail("The update package address must use https: " + info.url);
    // Only the Base64 layer is undone here; whether the signature fits the package is settled by
    // verify_minisign at installation.
    auto signature_file = util::base64_decode(signature->get<std::string>());
    if (!signature_file) return fail(std::string("The update signature is malformed"));
    info.signature.assign(signature_file->begin(), signature_file->end());
    return std::optional<UpdateInfo>(std::move(info));
}

Updater::Updater(UpdaterConfig config, std::shared_ptr<UpdateTransport> transport)
    : m_config(std::move(config)), m_transport(std::move(transport)) {}

Result<std::optional<UpdateInfo>> Updater::check() {
    if (m_config.endpoint.empty()) return std::optional<UpdateInfo>();
    if (!is_https(m_config.endpoint)) return fail("The update endpoint must use https: " + m_config.endpoint);
    auto text = m_transport->fetch(m_config.endpoint, k_max_manifest_bytes);
    if (!text) return fail(text.error());
    auto found = read_manifest(*text, m_config.current_version, m_config.platform);
    if (!found) return fail(found.error());
    if (*found && !m_config.install_path.empty()) {
        (*found)->route = update_route(m_config.install_path, m_config.package_lists, m_config.package_name);
    }
    std::lock_guard lock(m_mutex);
    // An answer of "no update" overwrites an earlier find, while a failed check returned above and
    // leaves it in place.
    m_found = *found;
    return found;
}

Result<void> Updater::download_and_install() {
    if (m_config.install_path.empty()) return fail(std::string("This program does not install updates"));
    // A second call fails at once instead of waiting for a download that may be as large as 256
    // MiB. The lock is released on every return path.
    std::unique_lock install(m_install_mutex, std::try_to_lock);
    if (!install.owns_lock()) return fail("An update is already being installed");
    // Asked here rather than taken from the check: the package manager may
    // have installed this copy since.
    if (update_route(m_config.install_path, m_config.package_lists, m_config.package_name) ==
        UpdateRoute::package_manager) {
        return fail(std::string(k_package_managed));
    }
    // The key is checked before anything is fetched: without it nothing can
    // be trusted.
    auto key = parse_minisign_key(m_config.public_key);
    if (!key) return fail(key.error());

    std::optional<UpdateInfo> update;
    {
        // Works on a copy, so a check() running meanwhile cannot change the update halfway
        // through. The block must end before the call to check() below, which locks the same
        // non-recursive mutex.
        std::lock_guard lock(m_mutex);
        update = m_found;
    }
    if (!update) {
        auto found = check();
        if (!found) return fail(found.error());
        update = std::move(*found);
    }
    if (!update) return fail(std::string(k_none));
    if (!is_https(update->url)) return fail("The update package address must use https: " + update->url);

    auto package = m_transport->fetch(update->url, k_max_package_bytes);
    if (!package) return fail(package.error());
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package->data()),
                                              package->size());
    // The bytes verified are the same buffer that is written below, and nothing is written to disk
    // before this passes. `bytes` only views `package`, which must stay alive and unchanged until
    // the write is done.
    if (auto verified = verify_minisign(bytes, update->signature, *key); !verified) return fail(verified.error());

    // The new executable keeps the old one's permissions.
    struct stat info {};
    const std::string target = m_config.install_path.string();
    mode_t mode = 0755;
    // The mask keeps the read, write and execute bits and drops the file type and the set-user-ID,
    // set-group-ID and sticky bits: 0100755 becomes 0755. If stat fails, the default 0755 stands.
    if (::stat(target.c_str(), &info) == 0) mode = info.st_mode & 0777;
    if (auto written = platform::replace_file(target, bytes, mode); !written) {
        return fail("The update could not be installed at " + target + ": " + written.error().message);
    }
    std::lock_guard lock(m_mutex);
    // Forgotten only after success: a failed installation can be retried without a new check,
    // while the next call after a successful one begins with check().
    m_found.reset();
    return {};
}

}  // namespace prv::host
