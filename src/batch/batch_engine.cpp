#include "batch/batch_engine.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>

#include "batch/sized_pictures.h"
#include "imaging/output_name.h"
#include "runtime/compute_pool.h"
#include "runtime/event_hook.h"
#include "runtime/file_helpers.h"
#include "runtime/process_flags.h"
#include "runtime/working_folders.h"
#include "util/text.h"
#include "util/thread_pool.h"
#include "vault/backup.h"

namespace prv::batch {

namespace {

// The photos of one run_photos call: the cursor that starts them in index
// order, the slots that bound how many are in flight, and the pool threads
// no photo runs on, which running photos may claim. Lives on the caller's
// stack until every runner has finished.
class PhotoRunner {
public:
    PhotoRunner(const BatchEnvironment& environment, std::size_t count, const PhotoWork& work)
        : m_environment(environment),
          m_count(count),
          m_work(work),
          m_slots(static_cast<std::ptrdiff_t>(runtime::photos_in_flight(environment.tier))) {}

    std::size_t size() const { return m_count; }
    bool skipped_any() const { return m_skipped.load(); }

    // The pool threads that run no runner of this call at all.
    void set_unused_threads(std::size_t threads) { m_spare_base.store(threads); }

    // Takes photos from the shared cursor until none is left; several
    // runners share one call. The cursor keeps the photos starting in index
    // order, however the pool schedules the runners.
    void run_photos() {
        for (;;) {
            const std::size_t index = m_cursor.fetch_add(1);
            if (index >= m_count) break;
            run_photo(index);
        }
        // This runner's thread goes back to the pool, free for a photo
        // still running to claim.
        m_spare_base.fetch_add(1);
    }

private:
    // One spare thread for the calling photo, when one is unclaimed. The
    // spare count only grows while the call runs, so claims never exceed it.
    bool claim_spare_thread() {
        std::size_t claimed = m_spare_claimed.load();
        while (claimed < m_spare_base.load()) {
            if (m_spare_claimed.compare_exchange_weak(claimed, claimed + 1)) return true;
        }
        return false;
    }

    void run_photo(std::size_t index) {
        if (m_environment.cancel->load()) {
            m_skipped.store(true);
            return;
        }
        m_slots.acquire();
        // A photo that waited for its slot while the call was cancelled has
        // not started yet: skip it too rather than start work nobody wants.
        if (m_environment.cancel->load()) {
            m_skipped.store(true);
            m_slots.release();
            return;
        }
        bool claimed = false;
        const SpareThread spare = [&] {
            if (!claimed) claimed = claim_spare_thread();
            return claimed;
        };
        m_work(index, spare);
        if (claimed) m_spare_claimed.fetch_sub(1);
        std::this_thread::yield();
        m_slots.release();
    }

    const BatchEnvironment& m_environment;
    const std::size_t m_count;
    const PhotoWork& m_work;
    std::counting_semaphore<> m_slots;
    std::atomic<std::size_t> m_cursor{0};
    std::atomic<bool> m_skipped{false};
    std::atomic<std::size_t> m_spare_base{0};     // pool threads free of this call's runners
    std::atomic<std::size_t> m_spare_claimed{0};  // of those, claimed by running photos
};

// Runs the photo loop on up to one pool thread per photo and waits for
// every runner. Without a pool, or when the pool refuses every runner (it
// is shutting down), the caller's thread runs the photos itself.
void run_on_pool(util::ThreadPool* pool, PhotoRunner& run) {
    const std::size_t wanted = pool == nullptr ? 0 : std::min(pool->size(), run.size());
    if (pool != nullptr) run.set_unused_threads(pool->size() - wanted);
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t running = 0;  // guarded by mutex
    for (std::size_t i = 0; i < wanted; ++i) {
        {
            std::lock_guard lock(mutex);
            ++running;
        }
        const bool queued = pool->submit([&] {
            run.run_photos();
            std::lock_guard lock(mutex);
            if (--running == 0) finished.notify_all();
        });
        if (!queued) {
            std::lock_guard lock(mutex);
            --running;
        }
    }
    std::unique_lock lock(mutex);
    if (running == 0) {
        lock.unlock();
        run.run_photos();
        return;
    }
    finished.wait(lock, [&] { return running == 0; });
}

// One batch's shared state: what every photo reads and the counters they
// advance. Lives on the driver's stack until every photo has finished.
class BatchRun {
public:
    BatchRun(const BatchEnvironment& environment, std::uint64_t run_id, const PhotoEncoder& encode,
             std::vector<std::filesystem::path> files)
        : m_environment(environment),
          m_run_id(run_id),
          m_encode(encode),
          m_files(std::move(files)),
          m_results(m_files.size()) {}

    std::size_t size() const { return m_files.size(); }

    std::vector<model::CompressionResult> take_results() {
        std::vector<model::CompressionResult> results;
        results.reserve(m_results.size());
        for (auto& result : m_results) {
            if (result) results.push_back(std::move(*result));
        }
        return results;
    }

    // One photo that took its slot: the low-memory pause, its start event,
    // the encode, its end event and "image_done".
    void run_photo(std::size_t index, const SpareThread& spare) {
        runtime::pause_on_low_memory(m_environment.memory);
        const std::uint64_t ordinal = m_started.fetch_add(1) + 1;
        emit_progress(m_completed.load(), ordinal);

        const std::filesystem::path& source = m_files[index];
        Result<model::CompressionResult> encoded = encode(source, spare);
        model::CompressionResult result;
        if (encoded) {
            result = std::move(*encoded);
            emit_progress(m_completed.fetch_add(1) + 1, ordinal);
        } else {
            std::string error = photo_error_text(std::move(encoded.error().message));
            emit_failed_progress(m_completed.fetch_add(1) + 1, ordinal, error);
            result = failed_photo_result(source, m_run_id, std::move(error));
        }
        runtime::emit_event("image_done", model::to_json(result));
        m_results[index] = std::move(result);
    }

private:
    void emit_progress(std::uint64_t current, std::uint64_t started) {
        model::CompressionProgress progress;
        progress.current = current;
        progress.started = started;
        progress.total = m_files.size();
        runtime::emit_event("compression_progress", model::to_json(progress));
    }

    void emit_failed_progress(std::uint64_t current, std::uint64_t started, const std::string& error) {
        model::CompressionProgress progress;
        progress.current = current;
        progress.started = started;
        progress.total = m_files.size();
        progress.error = error;
        runtime::emit_event("compression_progress", model::to_json(progress));
    }

    Result<model::CompressionResult> encode(const std::filesystem::path& source, const SpareThread& spare) {
        // A throwing encoder must cost only its own photo, never the batch:
        // the runner would stop and the driver wait for it forever.
        try {
            return m_encode(source, spare);
        } catch (const std::bad_alloc&) {
            return fail("Out of memory while compressing this photo");
        } catch (const std::exception& error) {
            return fail(std::string("Compression failed: ") + error.what());
        } catch (...) {
            return fail("Compression failed");
        }
    }

    const BatchEnvironment& m_environment;
    const std::uint64_t m_run_id;
    const PhotoEncoder& m_encode;
    const std::vector<std::filesystem::path> m_files;
    // One slot per photo; each is written by the one runner that took the
    // photo and read by the driver after every runner has finished.
    std::vector<std::optional<model::CompressionResult>> m_results;
    std::atomic<std::uint64_t> m_started{0};
    std::atomic<std::uint64_t> m_completed{0};
};

}  // namespace

Encoders imaging_encoders() {
    Encoders encoders;
    encoders.webp = [](const imaging::WebpJob& job) { return imaging::compress_webp_file_dispatch(job); };
    encoders.jpeg = [](const imaging::JpegJob& job) { return imaging::compress_jpeg_file(job); };
    encoders.png = [](const imaging::LosslessJob& job) { return imaging::compress_png_file(job); };
    return encoders;
}

BatchEnvironment process_environment() {
    BatchEnvironment environment;
    environment.input_folder = runtime::working_input_dir();
    environment.output_folder = runtime::working_output_dir();
    environment.tier = runtime::hardware_profile().tier;
    environment.pool = runtime::compute_pool();
    environment.memory = runtime::system_memory_probe();
    environment.cancel = &runtime::cancel_requested();
    environment.encoders = imaging_encoders();
    environment.vault_backup = vault::backup_before_compression;
    environment.sized_picture_budget = sized_picture_budget(environment.tier);
    return environment;
}

std::string photo_error_text(std::string text) {
    if (text.find("Illegal start bytes") != std::string::npos) return k_wrong_file_type_text;
    if (text.find("Format error decoding") != std::string::npos) return k_damaged_file_text;
    return text;
}

model::CompressionResult failed_photo_result(const std::filesystem::path& source, std::uint64_t run_id,
                                             std::string error) {
    model::CompressionResult result;
    result.originalPath = util::lossy_utf8(source.native());
    result.compressedPath = result.originalPath;
    result.runId = run_id;
    result.error = std::move(error);
    return result;
}

bool run_photos(const BatchEnvironment& environment, std::size_t count, const PhotoWork& work) {
    PhotoRunner runner(environment, count, work);
    run_on_pool(environment.pool, runner);
    return !runner.skipped_any();
}

Result<std::vector<model::CompressionResult>> run_batch(const BatchEnvironment& environment, std::uint64_t run_id,
                                                        const PhotoEncoder& encode) {
    if (auto created = imaging::create_output_folder(environment.output_folder); !created) {
        return fail(created.error().message);
    }
    auto files = runtime::list_regular_files(environment.input_folder);
    if (!files) return fail("Failed to read input dir: " + files.error().message);

    BatchRun run(environment, run_id, encode, std::move(*files));
    model::CompressionProgress opening;
    opening.total = run.size();
    runtime::emit_event("compression_progress", model::to_json(opening));
    run_photos(environment, run.size(), [&run](std::size_t index, const SpareThread& spare) {
        run.run_photo(index, spare);
    });

    if (environment.cancel->load()) return std::vector<model::CompressionResult>{};
    return run.take_results();
}

namespace {

// The job fields every encoder takes, from any of the three argument sets.
template <typename Job, typename Args>
Job job_for(const Args& args, const std::filesystem::path& source, const BatchEnvironment& environment) {
    Job job;
    job.source = source;
    job.output_folder = environment.output_folder;
    job.max_width = args.max_width;
    job.max_height = args.max_height;
    job.strip_exif = args.strip_exif;
    job.run_id = args.run_id;
    if (environment.sized_pictures != nullptr) job.sized = environment.sized_pictures->take(source);
    return job;
}

}  // namespace

Result<std::vector<model::CompressionResult>> run_webp_batch(const WebpBatchArgs& args,
                                                             const BatchEnvironment& environment) {
    return run_batch(environment, args.run_id, [&](const std::filesystem::path& source, const SpareThread& spare) {
        auto job = job_for<imaging::WebpJob>(args, source, environment);
        job.spare_thread = spare;
        job.quality = args.quality;
        job.lossless = args.lossless;
        job.format_explicitly_requested = args.format_explicitly_requested.value_or(false);
        return environment.encoders.webp(job);
    });
}

Result<std::vector<model::CompressionResult>> run_jpeg_batch(const JpegBatchArgs& args,
                                                             const BatchEnvironment& environment) {
    return run_batch(environment, args.run_id, [&](const std::filesystem::path& source, const SpareThread& spare) {
        auto job = job_for<imaging::JpegJob>(args, source, environment);
        job.spare_thread = spare;
        job.quality = args.quality;
        job.dpi = args.jpeg_dpi;
        return environment.encoders.jpeg(job);
    });
}

Result<std::vector<model::CompressionResult>> run_png_batch(const PngBatchArgs& args,
                                                            const BatchEnvironment& environment) {
    return run_batch(environment, args.run_id, [&](const std::filesystem::path& source, const SpareThread&) {
        return environment.encoders.png(job_for<imaging::LosslessJob>(args, source, environment));
    });
}

}  // namespace prv::batch
