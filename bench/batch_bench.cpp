// The batch bench's worker: one whole batch through the command dispatcher,
// with the real compute pool and encoders, over the photos of a folder.
// Prints one JSON line: wall seconds, CPU seconds and peak resident memory
// of this process, and the output files.
//
//   prv_batch_bench --input DIR --work DIR --method webp|jpeg|png
//                   [--box 2048] [--quality 75] [--threads 4]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "app/call.h"
#include "app/dispatcher.h"
#include "app/events.h"
#include "model/settings_store.h"
#include "runtime/compute_pool.h"
#include "runtime/working_folders.h"

namespace fs = std::filesystem;

namespace {

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The peak resident size of this program's own memory (VmHWM). The
// rusage maximum would not do: Linux carries it over from the process that
// forked this one (the Python runner, which holds decoded photos).
long peak_kib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

// Events are counted, not kept: a real host queues them for the page.
class CountingSink : public prv::app::EventSink {
public:
    void deliver(std::string, std::string) override {}
};

}  // namespace

int main(int argc, char** argv) {
    std::string input, work, method = "webp";
    unsigned box = 2048, threads = 4;
    float quality = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--input") input = value;
        if (key == "--work") work = value;
        if (key == "--method") method = value;
        if (key == "--box") box = static_cast<unsigned>(std::stoul(value));
        if (key == "--quality") quality = std::stof(value);
        if (key == "--threads") threads = static_cast<unsigned>(std::stoul(value));
    }
    if (input.empty() || work.empty()) {
        std::fprintf(stderr, "usage: prv_batch_bench --input DIR --work DIR --method webp|jpeg|png\n");
        return 2;
    }
    fs::remove_all(work);
    if (!prv::runtime::set_working_folders(work) || !prv::runtime::set_settings_folder(work)) return 1;
    prv::model::set_settings_store_folder(fs::path(work) / "settings");
    for (const auto& entry : fs::directory_iterator(input)) {
        if (entry.is_regular_file()) fs::copy_file(entry.path(), prv::runtime::working_input_dir() / entry.path().filename());
    }
    prv::app::set_event_sink(std::make_shared<CountingSink>());
    prv::runtime::start_compute_pool(threads);

    nlohmann::json args = {{"maxWidth", box}, {"maxHeight", box}, {"stripExif", true}, {"runId", 1}};
    std::string command = "webp_compression";
    if (method == "webp") {
        args["lossless"] = false;
        args["quality"] = quality < 0 ? 75.0f : quality;
    } else if (method == "jpeg") {
        command = "lossy_compression";
        args["quality"] = quality < 0 ? 80.0f : quality;
    } else {
        command = "lossless_compression";
    }

    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    auto answered = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = answered->get_future();
    prv::app::Call call;
    call.name = command;
    call.payload = args;
    call.window_label = "main";
    call.resolver = prv::app::Resolver([answered](bool ok, std::string json) { answered->set_value({ok, std::move(json)}); });
    prv::app::invoke_handler(std::move(call));
    const auto [ok, answer] = future.get();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu_before;
    if (!ok) {
        std::fprintf(stderr, "batch failed: %s\n", answer.c_str());
        return 1;
    }
    nlohmann::json outputs = nlohmann::json::array();
    for (const auto& result : nlohmann::json::parse(answer)) {
        outputs.push_back({{"source", result["originalPath"]}, {"output", result["compressedPath"]},
                           {"error", result["error"]}});
    }
    const nlohmann::json report = {{"wall", wall}, {"cpu", cpu}, {"peak_kib", peak_kib()}, {"outputs", outputs}};
    std::printf("%s\n", report.dump().c_str());
    return 0;
}
