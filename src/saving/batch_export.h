#pragma once
// The batch export command: finds the manifest folder, runs the staged
// export commit as a blocking job, records every saved path in the export
// journal at once and answers the report.
// Thread safety: re-entrant; called from a command task.

#include <filesystem>
#include <functional>

#include "model/saving.h"
#include "saving/save_errors.h"
#include "saving/staged_export.h"

namespace prv::saving {

// Runs a job on the blocking pool and waits for it; a job that fails
// (throws) must come back as kind unknown, "Save worker failed: <text>".
using ExportJobRunner =
    std::function<Saved<model::ExportReport>(std::function<Saved<model::ExportReport>()> job)>;

// Where the application data folder is (asked anew at every call).
using AppDataFolder = std::function<Result<std::filesystem::path>()>;

// The command body: without an application data folder, writes "[pravolin]
// batch manifest app data directory resolution failed (informational only;
// output files unaffected): <error>" and goes on without a manifest; runs
// export_job through `run_job` with the working output folder as staging
// folder and "<data>/manifests" as manifest folder; rejects with the job's
// error; records the final paths of every saved photo in the journal (once
// with the data folder, "[pravolin] export history record failed
// (informational only; output files unaffected): …" on failure; or one by
// one through record_exported_paths when there is no data folder); answers
// the report.
Saved<model::ExportReport> export_compressed_images(ExportArguments arguments, const ExportJobRunner& run_job,
                                                    const AppDataFolder& app_data_folder);

}  // namespace prv::saving
