/*
 * Holds one atomic flag, created on first use and shared process-wide.
 */
#include "app/process_flags.h"

namespace prv::app {

std::atomic<bool>& folder_picker_open() {
    static std::atomic<bool> flag{false};
    return flag;
}

}  // namespace prv::app
