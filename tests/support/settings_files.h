#pragma once
// What the settings tests of the model and of the commands compare files
// with: the default settings file byte for byte, and a whole-file reader.
// Thread safety: re-entrant.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace prv::testing {

// settings.json as a save of the default settings writes it: two-space
// indent, fields in declaration order, no final line feed.
inline constexpr const char* k_default_settings_file =
    "{\n"
    "  \"compression_quality\": 75.0,\n"
    "  \"method\": \"webp_lossy\",\n"
    "  \"strip_exif\": true,\n"
    "  \"auto_rename\": false,\n"
    "  \"output_folder\": null,\n"
    "  \"send_diagnostics\": false,\n"
    "  \"vault_enabled\": false,\n"
    "  \"backup_path\": null,\n"
    "  \"verification_method\": \"checksum\",\n"
    "  \"last_verified\": null,\n"
    "  \"backup_history\": []\n"
    "}";

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace prv::testing
