#include "imaging/source.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "runtime/io_pool.h"
#include "util/sys_error.h"

namespace prv::imaging {

namespace {

enum class Road { import, compress };

// The checks of a file's size before it is read, and of the bytes read.
Result<void> check_size(std::uint64_t size, Road road) {
    if (size == 0) return fail(k_cloud_placeholder_text);
    if (road == Road::import && size > k_max_import_bytes) return fail(k_source_too_large_text);
    return {};
}

Result<std::vector<std::uint8_t>> checked_bytes(Result<std::vector<std::uint8_t>> bytes, Road road) {
    if (!bytes) return fail("Image read failed: " + bytes.error().message);
    if (bytes->empty()) return fail(k_cloud_placeholder_text);
    if (road == Road::import && bytes->size() > k_max_import_bytes) return fail(k_source_too_large_text);
    return bytes;
}

Result<std::vector<std::uint8_t>> read_source(const std::filesystem::path& path, Road road) {
    // The file the path names is judged, following a link at its end: a
    // link's own size says nothing about the photo behind it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return fail("Image read failed: metadata: " + util::system_error_text(errno));
    }
    if (auto ok = check_size(static_cast<std::uint64_t>(st.st_size), road); !ok) return fail(ok.error());
    // The import road reads one byte more than it accepts, so a file that
    // grew after its size was checked is still caught without reading the
    // rest of it.
    return checked_bytes(road == Road::import ? runtime::io_pool_read(path, k_max_import_bytes + 1)
                                              : runtime::io_pool_read(path),
                         road);
}

}  // namespace

Result<std::vector<std::uint8_t>> read_source_for_import(const std::filesystem::path& path) {
    return read_source(path, Road::import);
}

Result<std::vector<std::uint8_t>> read_source_for_import(const platform::ReadOnlyFile& file) {
    if (auto ok = check_size(file.size(), Road::import); !ok) return fail(ok.error());
    return checked_bytes(runtime::io_pool_read_open_file(file.fd(), k_max_import_bytes + 1), Road::import);
}

Result<std::vector<std::uint8_t>> read_source_for_compress(const std::filesystem::path& path) {
    return read_source(path, Road::compress);
}

}  // namespace prv::imaging
