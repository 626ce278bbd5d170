#pragma once
// One running instance per user: the first launch listens on a Unix socket
// in a private (0700) runtime folder; a later launch hands its arguments and
// working folder over to it and ends. Only peers of the same user are heard.
// Thread safety: claim_single_instance is called once from the main thread;
// the handler it is given runs on the listener thread; InstanceGuard's
// destructor stops that thread and may be called from any thread but the
// listener's own.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace prv::app {

class AppHandle;

// What a later launch hands over: its whole argument list (program path
// first) and its working folder, byte for byte.
struct SecondLaunch {
    std::vector<std::string> args;
    std::string cwd;
};

// Kept by the first instance for as long as it runs: holds the instance lock
// and the listening socket; its destruction removes the socket.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
};

struct ClaimOutcome {
    // Set for the first instance; null when this launch handed over.
    std::unique_ptr<InstanceGuard> guard;
    bool handed_over() const { return guard == nullptr; }
};

// The private runtime folder for `identifier`: $XDG_RUNTIME_DIR (when it is
// an absolute path to an existing folder) or /tmp, joined with "<identifier>-<uid>". Created with
// mode 0700 when missing. Fails when the folder is a link, is not a folder,
// belongs to another user, or stays open to others.
Result<std::filesystem::path> instance_folder(std::string_view identifier);

// Becomes the one instance in `folder` (created 0700 when missing), or hands
// `self` over to the instance already running there. The first instance
// receives each later launch on a listener thread and passes it to
// `on_launch` there (the caller posts it to its UI thread); a peer whose user
// differs from ours is dropped unheard, as is a malformed or oversized
// message. A second launch waits until the running instance has taken its
// message. Errors: the folder is unsafe, or neither role could be taken.
Result<ClaimOutcome> claim_single_instance(const std::filesystem::path& folder, const SecondLaunch& self,
                                           std::function<void(SecondLaunch)> on_launch);

// A path from a later launch as the running instance must read it: a
// relative path is joined to the later launch's own working folder `folder`
// ("." and empty components dropped, ".." kept as written); an absolute or
// empty path, or any path when `folder` is not absolute, comes back as
// given.
std::string resolve_launch_path(std::string_view folder, std::string_view path);

// The running instance's answer to a later launch, on the UI thread: its
// arguments after the program path, unfiltered, with relative paths resolved
// against the later launch's working folder (resolve_launch_path), become
// one "file-association-open" event when there are any,
// and are appended to the pending open paths while the front end has not yet
// taken that list; then the window "main", when it exists, is un-minimised
// and focused. Every failure is ignored.
void on_second_instance(AppHandle& handle, const SecondLaunch& launch);

// "file-association-open" with `paths` as a JSON array of texts (text that is
// not valid UTF-8 has U+FFFD in place of each bad sequence).
void emit_file_association_open(const std::vector<std::string>& paths);

}  // namespace prv::app
