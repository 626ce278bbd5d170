#include "platform/threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace prv::platform {

namespace {

constexpr int k_below_normal_nice = 5;

}  // namespace

void set_current_thread_name(std::string_view name) {
    std::string cut(name.substr(0, 15));  // the kernel keeps 15 bytes
    pthread_setname_np(pthread_self(), cut.c_str());
}

void set_current_thread_below_normal_priority() {
    // On Linux the nice value of a thread id applies to that thread alone.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, tid, k_below_normal_nice);
}

int current_thread_nice() {
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    return getpriority(PRIO_PROCESS, tid);
}

}  // namespace prv::platform
