#include "imaging/output_name.h"

#include "util/path_rules.h"
#include "util/text.h"

namespace prv::imaging {

Result<std::string> source_stem(const std::filesystem::path& source) {
    const std::string& text = source.native();
    const auto stem = util::path_file_stem(text);
    if (!stem) return fail("Invalid file name (no file stem): " + util::lossy_utf8(text));
    return util::lossy_utf8(*stem);
}

std::string strip_compressed_suffix(std::string_view stem) {
    while (stem.ends_with(k_compressed_suffix)) stem.remove_suffix(k_compressed_suffix.size());
    return std::string(stem);
}

Result<std::string> output_file_name(const std::filesystem::path& source, std::string_view extension) {
    auto stem = source_stem(source);
    if (!stem) return fail(stem.error());
    std::string name = strip_compressed_suffix(*stem);
    name += k_compressed_suffix;
    name += '.';
    name += extension;
    return name;
}

Result<std::filesystem::path> output_path(const std::filesystem::path& source,
                                          const std::filesystem::path& output_folder, std::string_view extension) {
    auto name = output_file_name(source, extension);
    if (!name) return fail(name.error());
    return output_folder / *name;
}

}  // namespace prv::imaging
