#pragma once
// A temporary folder owned by one test, removed with everything in it when the
// object goes away. Not thread-safe; each test makes its own.

#include <filesystem>
#include <string_view>

namespace prv::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Path of `name` inside the folder (nothing is created).
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

}  // namespace prv::testing
