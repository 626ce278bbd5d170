#pragma once
// The bodies of the intake commands as the command layer calls them: each
// answers the command's JSON text. Inspection, scan and both preflights are
// meant to run as blocking jobs; none of them rejects (every problem with a
// file is inside the answer), so a job that throws is the job failing.
// Thread safety: re-entrant.

#include <optional>
#include <string>
#include <vector>

#include "model/compression.h"
#include "model/intake.h"

namespace prv::intake {

// `get_presets`: the sixteen presets.
std::string get_presets_answer();

// `inspect_image_file`: lowers the calling thread to below-normal priority
// for good (the I/O pool is started first, so its threads keep normal
// priority), then inspects the path.
std::string inspect_image_file_answer(const std::string& path);

// `scan_image_folder`: finds the application data folder for the export
// journal (none found: nothing is skipped as a prior export), then runs the
// scan job, which lowers the calling thread as the inspection does.
std::string scan_image_folder_answer(const std::string& path);

// `preflight_images` and `preflight_image_data`, at the caller's priority.
std::string preflight_images_answer(const std::vector<std::string>& paths, const model::CompressOptions& options,
                                    const std::optional<std::string>& preset_id);
std::string preflight_image_data_answer(const std::vector<model::PreflightImageData>& images,
                                        const model::CompressOptions& options,
                                        const std::optional<std::string>& preset_id);

}  // namespace prv::intake
