// The export bench's worker: commits every file of a staging folder into an
// empty destination with the staged export (checks, read, no-overwrite
// write with flush and read-back digest, manifest), and prints the seconds
// it took. bench/export_bench.py runs it beside cp and sync.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "saving/staged_export.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s STAGING DESTINATION MANIFESTS\n", argv[0]);
        return 2;
    }
    prv::saving::StagedExport job;
    job.staging_folder = argv[1];
    job.destination = argv[2];
    job.manifest_folder = std::filesystem::path(argv[3]);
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
