// Wrappers of the commands whose bodies belong to other subsystems: each
// reads its arguments in the table's order, calls the body and answers.

#include <string>

#include "app/detail/args.h"
#include "app/detail/command_support.h"
#include "app/detail/commands.h"
#include "app/detail/subsystem_calls.h"
#include "vault/vault_commands.h"
#include "vault/verify.h"

namespace prv::app::detail {

// The pattern of the wrappers here: a local per argument, a take that either fills it or ends the
// call, then the body. The early return keeps the body from seeing a local that was not read.
void folder_has_files(Call& call) {
    ArgReader args(call.name, call.payload);
    std::string path;
    if (!take(call, args.path("path"), path)) return;
    finish(call, subsystems::folder_has_files(path));
}

// Reads "destination" with args.path, where the export reads its own with args.text, so a path
// refused by the reader ends the call here and not inside the body.
void check_existing_files(Call& call) {
    ArgReader args(call.name, call.payload);
    std::string destination;
    if (!take(call, args.path("destination"), destination)) return;
    finish(call, subsystems::check_existing_files(destination));
}

void save_single_compressed_image(Call& call) {
    ArgReader args(call.name, call.payload);
    std::string compressed_path;
    std::string destination_path;
    std::map<std::string, std::string> rename_map;
    // Its paths are refused by the save itself when they hold a NUL, with a
    // save error whose kind the page reads.
    if (!take(call, args.text("compressedPath"), compressed_path)) return;
    if (!take(call, args.text("destinationPath"), destination_path)) return;
    if (!take(call, args.text_map("renameMap"), rename_map)) return;
    // The save gets all three values as read, since the checks on its paths are its own. Changing
    // the readers above to args.path would replace its typed save errors with plain argument
    // errors.
    auto saved = subsystems::save_single_compressed_image(compressed_path, destination_path, rename_map);
    // The one command whose failure is an object: the page reads its kind.
    if (!saved) {
        call.resolver.reject(model::to_json(saved.error()));
        return;
    }
    // The saved value is JSON text already; json_string around it would hand the page a quoted
    // string.
    answer(call, std::move(*saved));
}

// The body returns its text directly and has no failure value, so the result goes to answer and
// not through finish, which handles outcomes that can fail.
void request_bypass(Call& call) { answer(call, vault::request_bypass_command()); }

void get_presets(Call& call) { finish(call, subsystems::get_presets()); }

void probe_writable_folder(Call& call) {
    ArgReader args(call.name, call.payload);
    std::string path;
    if (!take(call, args.path("path"), path)) return;
    finish(call, subsystems::probe_writable_folder(path));
}

// The optional is handed on whole, so the body can tell a call without "sourcePaths" from one with
// an empty list.
void discover_save_locations(Call& call) {
    ArgReader args(call.name, call.payload);
    std::optional<std::vector<std::string>> source_paths;
    if (!take(call, args.optional_paths("sourcePaths"), source_paths)) return;
    finish(call, subsystems::discover_save_locations(source_paths));
}

void get_downloads_folder(Call& call) { finish(call, subsystems::get_downloads_folder()); }

void get_vault_status(Call& call) { answer(call, vault::get_vault_status()); }

void verify_vault_now(Call& call) { finish(call, vault::verify_vault_now()); }

// All three arguments are read before the vault is touched, so a bad "verificationMethod" cannot
// leave the enabled flag or the backup path changed on its own.
void set_vault_settings(Call& call) {
    ArgReader args(call.name, call.payload);
    // This starting value does not reach the vault: either the read replaces it or the call ends.
    bool enabled = false;
    std::optional<std::string> backup_path;
    std::string verification_method;
    if (!take(call, args.boolean("vaultEnabled"), enabled)) return;
    if (!take(call, args.optional_path("backupPath"), backup_path)) return;
    // Checked here only for being text; the method's name is passed on unexamined.
    if (!take(call, args.text("verificationMethod"), verification_method)) return;
    finish(call, vault::set_vault_settings(enabled, backup_path, verification_method));
}

// A call without "limit" passes an empty optional instead of a number chosen here. Only the
// argument read can fail in this wrapper, so the history goes straight to answer.
void get_backup_history(Call& call) {
    ArgReader args(call.name, call.payload);
    std::optional<std::uint64_t> limit;
    if (!take(call, args.optional_count("limit"), limit)) return;
    answer(call, vault::get_backup_history(limit));
}

void check_bypass_status(Call& call) { answer(call, vault::check_bypass_status_command()); }

// Quality is read with the non-optional reader whatever "lossless" says, so a lossless call has to
// carry a quality as well. The batch is filled in place, and a failed read discards it half-filled
// before anything runs.
void webp_compression(Call& call) {
    ArgReader args(call.name, call.payload);
    subsystems::WebpBatchArgs batch;
    if (!take(call, args.boolean("lossless"), batch.lossless)) return;
    if (!take(call, args.float32("quality"), batch.quality)) return;
    if (!take(call, args.optional_u32("maxWidth"), batch.max_width)) return;
    if (!take(call, args.optional_u32("maxHeight"), batch.max_height)) return;
    if (!take(call, args.boolean("stripExif"), batch.strip_exif)) return;
    if (!take(call, args.u64("runId"), batch.run_id)) return;
    if (!take(call, args.optional_boolean("formatExplicitlyRequested"), batch.format_explicitly_requested)) return;
    finish(call, subsystems::run_webp_batch(batch));
}

// Has no "lossless" argument, so a bad quality is the first failure met. "jpegDpi" is read last
// and may be absent, in which case the batch carries no density.
void lossy_compression(Call& call) {
    ArgReader args(call.name, call.payload);
    subsystems::JpegBatchArgs batch;
    if (!take(call, args.float32("quality"), batch.quality)) return;
    if (!take(call, args.optional_u32("maxWidth"), batch.max_width)) return;
    if (!take(call, args.optional_u32("maxHeight"), batch.max_height)) return;
    if (!take(call, args.boolean("stripExif"), batch.strip_exif)) return;
    if (!take(call, args.u64("runId"), batch.run_id)) return;
    if (!take(call, args.optional_u16("jpegDpi"), batch.jpeg_dpi)) return;
    finish(call, subsystems::run_jpeg_batch(batch));
}

// Takes neither a quality nor a density, only size limits, the metadata choice and the run number.
// A page that sends the other batches' arguments gets no error from these reads, as they are not
// looked up.
void lossless_compression(Call& call) {
    ArgReader args(call.name, call.payload);
    subsystems::PngBatchArgs batch;
    if (!take(call, args.optional_u32("maxWidth"), batch.max_width)) return;
    if (!take(call, args.optional_u32("maxHeight"), batch.max_height)) return;
    if (!take(call, args.boolean("stripExif"), batch.strip_exif)) return;
    if (!take(call, args.u64("runId"), batch.run_id)) return;
    finish(call, subsystems::run_png_batch(batch));
}

// The path is read before the job starts, so a bad argument costs no worker. The lambda borrows
// path from this frame, which holds only while the job ends before run_blocking_job returns.
void inspect_image_file(Call& call) {
    ArgReader args(call.name, call.payload);
    std::string path;
    if (!take(call, args.path("path"), path)) return;
    finish(call, run_blocking_job("Image inspection worker failed: ",
                                  [&path] { return subsystems::inspect_image_file(path); }));
}

// The job's outcome passes through finish like a direct call's; the text given here names the
// failing work, which separates a failed scan from a failed inspection.
void scan_image_folder(Call& call) {
    ArgReader args(call.name, call.payload);
    std::string path;
    if (!take(call, args.path("path"), path)) return;
    finish(call,
           run_blocking_job("Folder scan worker failed: ", [&path] { return subsystems::scan_image_folder(path); }));
}

// The image stays base64 text throughout this wrapper: nothing is decoded, so text that is not
// valid base64 still reaches the body.
void get_moondream_advice(Call& call) {
    ArgReader args(call.name, call.payload);
    std::string image;
    if (!take(call, args.text("imageBase64"), image)) return;
    finish(call, subsystems::get_moondream_advice(image));
}

// Builds no ArgReader, so whatever payload the page sends is ignored.
void list_models(Call& call) { finish(call, subsystems::list_models()); }

void check_ollama(Call& call) { finish(call, subsystems::check_ollama()); }

}  // namespace prv::app::detail
