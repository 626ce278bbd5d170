#include "imaging/source.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "runtime/io_pool.h"
#include "util/sys_error.h"

namespace prv::imaging {

namespace {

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
    // The import road reads one byte more than it accepts, so a file that
    // grew after its size was checked is still caught without reading the
    // rest of it.
    auto bytes = road == Road::import ? runtime::io_pool_read(path, k_max_import_bytes + 1) : runtime::io_pool_read(path);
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
