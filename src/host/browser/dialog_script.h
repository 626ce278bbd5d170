#pragma once
// Scripted answers for the browser host's dialogs, so tests can drive them,
// and a record of every dialog shown. The file (--dialog-answers FILE)
// holds a JSON array; each dialog that asks for an answer takes the next
// entry, in order:
//   null                      the user cancelled (a question: answered "no")
//   "/abs/path"               one chosen path
//   ["/a.jpg", "/b.png"]      several chosen paths (a folder or save dialog
//                             takes the first)
//   {"url": "file:///a.jpg"}  a chosen entry given as a URL (also inside arrays)
//   true / false              a question's answer (the OK button, or not)
// A message with one button takes no entry. When the queue is empty every
// dialog answers as cancelled; an entry of the wrong kind (a path for a
// question, a boolean for a picker) is consumed, answered as cancelled and
// noted on standard error.
// Thread safety: every member may be called from any thread.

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

    // Replaces the queue of answers.
    void set_answers(std::vector<nlohmann::json> answers);

    // The next answer for an open-files dialog; nullopt when cancelled.
    std::optional<std::vector<app::DialogEntry>> next_files(const app::OpenFilesRequest& request = {});
    // The next answer for a folder dialog; nullopt when cancelled.
    std::optional<app::DialogEntry> next_folder(const app::FolderRequest& request = {});
    // The next answer for a save dialog; nullopt when cancelled.
    std::optional<app::DialogEntry> next_save(const app::SaveRequest& request);
    // A message (no entry taken, answers false) or a question (true only
    // for a scripted true).
    bool next_message(const app::MessageRequest& request);

    // Every dialog shown so far, in order: {"kind": "files" | "folder" |
    // "save" | "message" | "ask", "title", ... what it showed, "answer": the
    // entry it took (null when none)}.
    nlohmann::json shown() const;

private:
    std::optional<nlohmann::json> take();
    void note(nlohmann::json record);

    mutable std::mutex m_mutex;
    std::deque<nlohmann::json> m_answers;  // guarded by m_mutex
    nlohmann::json m_shown = nlohmann::json::array();  // guarded by m_mutex
};

}  // namespace prv::host
