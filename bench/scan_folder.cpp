// Scans one folder tree with the program's folder scan, for the scan bench:
//   prv_scan_folder [--entry-limit N] [--file-limit N] PATH
//   prv_scan_folder --system-calls-only PATH
// Prints one line of JSON: the scan's counters and the seconds the scan took
// (the process's own start-up excluded). The second form makes only the
// system calls any scan that reads each file's start must make (list, stat,
// open, fstat, read 4 KiB, close), as a floor to compare with.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "intake/folder_scan.h"

namespace {

std::size_t system_calls_only(int folder_fd) {
    DIR* dir = ::fdopendir(folder_fd);
    if (dir == nullptr) return 0;
    std::size_t files = 0;
    static char buffer[4096];
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' && (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0))) {
            continue;
        }
        struct stat metadata {};
        if (::fstatat(::dirfd(dir), entry->d_name, &metadata, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(metadata.st_mode)) {
            const int sub = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) files += system_calls_only(sub);
            continue;
        }
        const int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::fstat(fd, &metadata) == 0 && ::pread(fd, buffer, sizeof buffer, 0) >= 0) ++files;
        ::close(fd);
    }
    ::closedir(dir);
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t entry_limit = prv::intake::k_scan_entry_limit;
    std::uint64_t file_limit = prv::intake::k_scan_file_limit;
    std::string path;
    bool floor_only = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--system-calls-only") {
            floor_only = true;
        } else if (arg == "--entry-limit" && i + 1 < argc) {
            entry_limit = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--file-limit" && i + 1 < argc) {
            file_limit = std::strtoull(argv[++i], nullptr, 10);
        } else if (path.empty()) {
            path = arg;
        } else {
            path.clear();
            break;
        }
    }
    if (path.empty()) {
        std::fputs("usage: prv_scan_folder [--entry-limit N] [--file-limit N] [--system-calls-only] PATH\n", stderr);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    if (floor_only) {
        const std::size_t files = system_calls_only(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("{\"filesRead\":%zu,\"seconds\":%.6f}\n", files, took.count());
        return 0;
    }
    const auto result = prv::intake::summarize_scan(path, entry_limit, file_limit, std::nullopt);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::size_t candidates = 0;
    for (const auto& file : result.files) candidates += file.category == "candidate" ? 1 : 0;
    std::printf(
        "{\"results\":%zu,\"candidates\":%zu,\"entriesVisited\":%llu,\"filesVisited\":%llu,\"truncated\":%s,"
        "\"category\":\"%s\",\"seconds\":%.6f}\n",
        result.files.size(), candidates, static_cast<unsigned long long>(result.entriesVisited),
        static_cast<unsigned long long>(result.filesVisited), result.truncated ? "true" : "false",
        result.category.c_str(), took.count());
    return 0;
}
