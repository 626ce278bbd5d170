/*
 * Makes a uniquely named folder under the system's temporary directory and removes the whole tree
 * on destruction.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace prv::testing {

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so the pattern must be mutable.
    std::string pattern = (std::filesystem::temp_directory_path() / "prv-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    // With an error_code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace prv::testing
