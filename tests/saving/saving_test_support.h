#pragma once
// Shared by the saving tests: byte buffers that carry each format's
// signature, file helpers, and the process-wide working folders (set once
// per test executable, like the application's own set-once values).

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/settings_store.h"
#include "runtime/working_folders.h"
#include "support/temp_dir.h"

namespace prv::saving::testing {

using Bytes = std::vector<std::uint8_t>;

// A JPEG-shaped buffer: FF D8, `size - 4` bytes of a pattern seeded by
// `seed`, FF D9.
inline Bytes jpeg_bytes(std::size_t size = 64, std::uint8_t seed = 1) {
    Bytes b(std::max<std::size_t>(size, 4));
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    b[0] = 0xFF;
    b[1] = 0xD8;
    b[b.size() - 2] = 0xFF;
    b[b.size() - 1] = 0xD9;
    return b;
}

inline Bytes png_bytes(std::size_t size = 64) {
    Bytes b(std::max<std::size_t>(size, 8), 0x42);
    const std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::copy(signature, signature + 8, b.begin());
    return b;
}

inline Bytes webp_bytes(std::size_t size = 64) {
    Bytes b(std::max<std::size_t>(size, 12), 0x11);
    const char* riff = "RIFF\0\0\0\0WEBP";
    std::copy(riff, riff + 12, b.begin());
    return b;
}

inline Bytes read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The names directly inside a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline bool is_temp_name(const std::string& name) {
    return name.size() == 20 && name.starts_with(".pravolin_") && name.ends_with(".tmp");
}

// The application data folder of this test executable, with its working
// folders set once.
inline const std::filesystem::path& data_dir() {
    static prv::testing::TempDir* dir = [] {
        auto* made = new prv::testing::TempDir();
        EXPECT_TRUE(runtime::set_working_folders(made->path()).has_value());
        // Settings are read where no strip flag is given.
        std::filesystem::create_directories(made->path() / "settings");
        if (!model::settings_store_folder()) model::set_settings_store_folder(made->path() / "settings");
        return made;
    }();
    return dir->path();
}

inline const std::filesystem::path& staging_dir() {
    data_dir();
    return runtime::working_output_dir();
}

}  // namespace prv::saving::testing
