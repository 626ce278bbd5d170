/*
 * Keeps one process-wide shared handle behind a mutex; readers get their own shared_ptr copy, so
 * replacing the handle cannot destroy it mid-use.
 */
#include "app/app_handle.h"

#include <mutex>

namespace prv::app {

namespace {
std::mutex g_handle_mutex;
std::shared_ptr<AppHandle> g_handle;  // guarded by g_handle_mutex
}  // namespace

void set_app_handle(std::shared_ptr<AppHandle> handle) {
    std::lock_guard lock(g_handle_mutex);
    g_handle = std::move(handle);
}

std::shared_ptr<AppHandle> app_handle() {
    std::lock_guard lock(g_handle_mutex);
    return g_handle;
}

}  // namespace prv::app
