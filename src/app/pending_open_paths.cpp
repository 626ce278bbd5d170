/*
 * Keeps paths in one process-wide list until they are taken, with a flag that records whether a
 * take has ever happened. The flag closes only the conditional store; the plain store still
 * appends afterwards.
 */
#include "app/pending_open_paths.h"

#include <mutex>

namespace prv::app {

namespace {
std::mutex g_pending_mutex;
std::vector<std::string> g_pending;  // guarded by g_pending_mutex
bool g_taken_once = false;           // guarded by g_pending_mutex
}  // namespace

void store_pending_open_paths(const std::vector<std::string>& paths) {
    std::lock_guard lock(g_pending_mutex);
    g_pending.insert(g_pending.end(), paths.begin(), paths.end());
}

bool store_pending_open_paths_before_first_take(const std::vector<std::string>& paths) {
    std::lock_guard lock(g_pending_mutex);
    if (g_taken_once) {
        return false;
    }
    g_pending.insert(g_pending.end(), paths.begin(), paths.end());
    return true;
}

std::vector<std::string> take_pending_open_paths() {
    std::lock_guard lock(g_pending_mutex);
    // Set even when the list is empty, and under the same lock as the swap, so a conditional store
    // either lands in this take or is refused.
    g_taken_once = true;
    std::vector<std::string> taken;
    taken.swap(g_pending);
    return taken;
}

void reset_pending_open_paths() {
    std::lock_guard lock(g_pending_mutex);
    g_pending.clear();
    g_taken_once = false;
}

}  // namespace prv::app
