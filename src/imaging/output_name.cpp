#include "imaging/output_name.h"

#include <vector>

namespace prv::imaging {

namespace {

// Path names on Linux are bytes; names we show or write as text replace what
// is not UTF-8 with U+FFFD, one per maximal invalid subsequence (the
// replacement rule of the Unicode standard).
std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char b0 = byte(i);
        if (b0 < 0x80) {
            out += static_cast<char>(b0);
            ++i;
            continue;
        }
        size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        }
        size_t good = 1;  // bytes of the sequence found well-formed so far
        while (good <= need && i + good < s.size()) {
            const unsigned char b = byte(i + good);
            const unsigned char l = good == 1 ? lo : 0x80;
            const unsigned char h = good == 1 ? hi : 0xBF;
            if (b < l || b > h) break;
            ++good;
        }
        if (need > 0 && good == need + 1) {
            out.append(s.substr(i, good));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += good;
    }
    return out;
}

// The final normal component of the path, judged on its text: empty
// components and "." are skipped; a path ending in ".." or made only of a
// root has no file name.
bool final_file_name(std::string_view text, std::string_view& name) {
    std::string_view last;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t slash = text.find('/', pos);
        if (slash == std::string_view::npos) slash = text.size();
        const std::string_view part = text.substr(pos, slash - pos);
        if (!part.empty() && part != ".") last = part;
        pos = slash + 1;
    }
    if (last.empty() || last == "..") return false;
    name = last;
    return true;
}

}  // namespace

Result<std::string> source_stem(const std::filesystem::path& source) {
    const std::string text = source.native();
    std::string_view name;
    if (!final_file_name(text, name)) return fail("Invalid file name (no file stem): " + lossy_utf8(text));
    const size_t dot = name.rfind('.');
    std::string_view stem = name;
    if (dot != std::string_view::npos && dot != 0) stem = name.substr(0, dot);
    return lossy_utf8(stem);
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
