#include "imaging/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "runtime/io_pool.h"
#include "util/sys_error.h"

namespace prv::imaging {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads at most `limit` bytes of the file. The import road asks for one byte
// more than it accepts, so a file that grew after its size was checked is
// still caught without reading the rest of it.
Result<std::vector<std::uint8_t>> read_bounded(const std::filesystem::path& path, std::uint64_t limit) {
    Fd f;
    do {
        f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (f.fd < 0 && errno == EINTR);
    if (f.fd < 0) return fail(util::os_error(errno));
    // Sized from the file's length (plus one byte, to see a file that grew),
    // read straight into the buffer, grown only if the file keeps growing.
    struct stat st {};
    std::uint64_t expected = 0;
    if (::fstat(f.fd, &st) == 0 && st.st_size > 0) expected = static_cast<std::uint64_t>(st.st_size);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::min<std::uint64_t>(expected + 1, limit)));
    std::size_t used = 0;
    while (used < limit) {
        if (used == out.size()) {
            out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(out.size() * 2, 1 << 16), limit)));
        }
        const ssize_t got = ::read(f.fd, out.data() + used, out.size() - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(util::os_error(errno));
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    out.resize(used);
    return out;
}

Result<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path) { return runtime::io_pool_read(path); }

enum class Road { import, compress };

Result<std::vector<std::uint8_t>> read_source(const std::filesystem::path& path, Road road) {
    // The file the path names is judged, following a link at its end: a
    // link's own size says nothing about the photo behind it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return fail("Image read failed: metadata: " + util::system_error_text(errno));
    }
    if (st.st_size == 0) return fail(k_cloud_placeholder_text);
    if (road == Road::import && static_cast<std::uint64_t>(st.st_size) > k_max_import_bytes) {
        return fail(k_source_too_large_text);
    }
    auto bytes = road == Road::import ? read_bounded(path, k_max_import_bytes + 1) : read_whole(path);
    if (!bytes) return fail("Image read failed: " + bytes.error().message);
    if (bytes->empty()) return fail(k_cloud_placeholder_text);
    if (road == Road::import && bytes->size() > k_max_import_bytes) return fail(k_source_too_large_text);
    return bytes;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_source_for_import(const std::filesystem::path& path) {
    return read_source(path, Road::import);
}

Result<std::vector<std::uint8_t>> read_source_for_compress(const std::filesystem::path& path) {
    return read_source(path, Road::compress);
}

}  // namespace prv::imaging
