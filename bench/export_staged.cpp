// The export bench's worker: commits every file of a staging folder into an
// empty destination with the staged export (checks, read, recorded
// temporary file, no-overwrite write with flush and read-back digest,
// manifest), and prints the seconds it took; optionally with another limit
// of photos in flight. bench/export_bench.py runs it beside cp and sync.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "saving/staged_export.h"
#include "saving/temp_ledger.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 7) {
        std::fprintf(stderr, "usage: %s STAGING DESTINATION DATA [IN-FLIGHT-PHOTOS THREADS MIB]\n", argv[0]);
        return 2;
    }
    if (argc == 7) {
        prv::saving::InFlightLimit limit;
        limit.photos = std::stoul(argv[4]);
        limit.threads = std::stoul(argv[5]);
        limit.bytes = std::stoull(argv[6]) * 1024 * 1024;
        prv::saving::set_in_flight_limit_for_testing(limit);
    }
    // As in the application: the manifest and the ledger of temporary files
    // live in the application data folder.
    prv::saving::set_temp_ledger_dir(argv[3]);
    prv::saving::StagedExport job;
    job.staging_folder = argv[1];
    job.destination = argv[2];
    job.manifest_folder = std::filesystem::path(argv[3]) / "manifests";
    job.strip_exif = true;
    for (const auto& entry : std::filesystem::directory_iterator(job.staging_folder)) {
        prv::model::CompressionResult result;
        result.compressedPath = entry.path().string();
        result.originalPath = result.compressedPath;
        result.compressedSize = entry.file_size();
        result.originalSize = result.compressedSize * 3;
        job.results.push_back(std::move(result));
    }
    const auto start = std::chrono::steady_clock::now();
    auto report = prv::saving::commit_staged_outputs(job);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!report) {
        std::fprintf(stderr, "%s\n", report.error().message.c_str());
        return 1;
    }
    for (const auto& outcome : report->outcomes) {
        if (outcome.saveError) {
            std::fprintf(stderr, "%s: %s\n", outcome.compressedPath.c_str(), outcome.saveError->message.c_str());
            return 1;
        }
    }
    std::printf("%.6f %zu\n", took.count(), report->outcomes.size());
    return 0;
}
