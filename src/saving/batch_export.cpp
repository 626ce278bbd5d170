/*
 * Runs a staged export through the caller's job runner, then journals the paths its report lists
 * as saved. A data folder that cannot be found or a journal write that fails is written to stderr,
 * and neither turns the export into an error.
 */
#include "saving/batch_export.h"

#include <cstdio>

#include "runtime/working_folders.h"
#include "saving/export_journal.h"

namespace prv::saving {

Saved<model::ExportReport> export_compressed_images(ExportArguments arguments, const ExportJobRunner& run_job,
                                                    const AppDataFolder& app_data_folder) {
    const auto data = app_data_folder();
    if (!data) {
        std::fprintf(stderr,
                     "[pravolin] batch manifest app data directory resolution failed (informational only; output "
                     "files unaffected): %s\n",
                     data.error().message.c_str());
    }
    // std::function may copy its callable, so the job captures a shared pointer: the copies work
    // on the same state, which lives as long as the last of them.
    auto job = std::make_shared<StagedExport>(StagedExport{std::move(arguments)});
    if (data) job->manifest_folder = *data / "manifests";
    job->staging_folder = runtime::working_output_dir();

    auto report = run_job([job] { return export_job(*job); });
    if (!report) return report;

    // Outcomes without a saveResult add no path, and when none has one the journal is left
    // untouched.
    std::vector<std::string> saved;
    for (const model::SaveOutcome& outcome : report->outcomes) {
        if (outcome.saveResult) saved.push_back(outcome.saveResult->finalPath);
    }
    if (saved.empty()) return report;
    if (data) {
        if (auto written = write_exported_paths(*data, saved); !written) {
            std::fprintf(stderr,
                         "[pravolin] export history record failed (informational only; output files unaffected): %s\n",
                         written.error().message.c_str());
        }
    } else {
        for (const std::string& path : saved) record_exported_paths(path);
    }
    return report;
}

}  // namespace prv::saving
