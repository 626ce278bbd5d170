#pragma once
// Internal to saving: one temporary file's entry in this process's ledger of
// temporary files (saving/temp_ledger.h), as the no-overwrite writer keeps
// it from before the file is created until its name is durably gone.
// Thread safety: a TempRecord belongs to one thread at a time; the ledger
// behind it serialises what it must.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_ops.h"

namespace prv::saving::detail {

class Ledger;

class TempRecord {
public:
    // An entry still open when its record goes is left open in the ledger
    // (the name may still be there): only done() closes it.
    TempRecord() = default;

    // Records that `path` is about to be created, and flushes the ledger to
    // the device before answering (records of several threads share one
    // flush). When the ledger is off or cannot be written, the record is
    // empty and every call on it does nothing: the save goes on unrecorded.
    static TempRecord before_creating(const std::string& path);
    // The same for several paths, with one flush for all (one record each,
    // in order; all empty when the ledger is off or cannot be written).
    static std::vector<TempRecord> before_creating_all(const std::vector<std::string>& paths);

    // Records which file was created, and the folder it was created in.
    void created(const platform::FileIdentity& file, const platform::FileIdentity& folder);

    // Closes the entry: the name is gone, durably (the caller flushed its
    // folder after the move or the removal), or was never created.
    void done();

    bool is_open() const { return m_ledger != nullptr; }

private:
    std::shared_ptr<Ledger> m_ledger;
    std::uint64_t m_id = 0;
};

// Flushes a folder's entries to the device (a move or removal inside it is
// then durable); failures are ignored, as there is nothing left to undo.
void sync_folder(const std::string& folder);

}  // namespace prv::saving::detail
