#pragma once
// Scripted answers for the browser host's file and folder pickers, so tests
// can drive the dialogs. The file (--dialog-answers FILE) holds a JSON array;
// each picker shown takes the next entry, in order:
//   null                      the user cancelled
//   "/abs/path"               one chosen path
//   ["/a.jpg", "/b.png"]      several chosen paths (a folder picker takes the first)
//   {"url": "file:///a.jpg"}  a chosen entry given as a URL (also inside arrays)
// When the queue is empty every picker answers "cancelled".
// Thread safety: next_files and next_folder may be called from any thread.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "util/result.h"

namespace prv::host {

class DialogScript {
public:
    DialogScript() = default;

    // Reads the answers from JSON text. Errors name what is wrong.
    static Result<std::vector<nlohmann::json>> parse(std::string_view text);
    // Reads the answers from a file.
    static Result<std::vector<nlohmann::json>> load(const std::string& path);

    void set_answers(std::vector<nlohmann::json> answers);

    // The next answer for an open-files dialog; nullopt when cancelled.
    std::optional<std::vector<app::DialogEntry>> next_files();
    // The next answer for a folder dialog; nullopt when cancelled.
    std::optional<app::DialogEntry> next_folder();

private:
    std::optional<nlohmann::json> take();

    std::mutex m_mutex;
    std::deque<nlohmann::json> m_answers;  // guarded by m_mutex
};

}  // namespace prv::host
