/*
 * Asks the system for its processor count, AVX2 support and memory sizes, answering 0, false or
 * nullopt when a fact is not available. memory_status reads /proc/meminfo into a string and leaves
 * its meaning to parse_meminfo, which opens no file and so works on any text.
 */
#include "platform/system_info.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace prv::platform {

std::uint64_t logical_processor_count() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

bool cpu_supports_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

std::optional<MemoryStatus> parse_meminfo(std::string_view text) {
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> available;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline leaves the text empty, which ends the loop after that
        // line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, colon);
        std::string_view rest = line.substr(colon + 1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        std::uint64_t value = 0;
        const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        // Lines whose value is not a number, or does not fit 64 bits, are skipped and do not fail
        // the parse.
        if (ec != std::errc{}) continue;
        std::string_view unit(ptr, static_cast<std::size_t>(rest.data() + rest.size() - ptr));
        while (!unit.empty() && unit.front() == ' ') unit.remove_prefix(1);
        // "MemTotal:   2048 kB" leaves the unit "kB" and gives 2097152 bytes; with any other unit
        // text the number is taken as it stands.
        const std::uint64_t bytes = unit == "kB" ? value * 1024 : value;
        if (key == "MemTotal") total = bytes;
        if (key == "MemAvailable") available = bytes;
    }
    if (!total || !available) return std::nullopt;
    return MemoryStatus{*total, *available};
}

std::optional<MemoryStatus> memory_status() {
    std::ifstream file("/proc/meminfo");
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (!file && !file.eof()) return std::nullopt;
    return parse_meminfo(text.str());
}

}  // namespace prv::platform
