#pragma once
// Shared by the batch tests: a test's own working folders and environment
// (its own pool, cancel flag, memory probe and fake encoders), a recorder
// for the events the runtime sends, and a fake encoder that counts how many
// photos it holds at once, fails with chosen texts and can raise the cancel
// flag on its k-th call.
// Thread safety: the recorder and the fake encoder are called from pool
// threads and lock their own state.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch/batch_engine.h"
#include "model/compression.h"
#include "runtime/event_hook.h"
#include "support/temp_dir.h"
#include "util/thread_pool.h"

namespace prv::batch::testing {

namespace fs = std::filesystem;

struct Event {
    std::string name;
    std::string payload;
    nlohmann::json json() const { return nlohmann::json::parse(payload); }
};

// Records every event the runtime emits while it lives.
class EventRecorder {
public:
    EventRecorder() {
        runtime::set_event_emitter([this](std::string_view name, std::string payload) {
            std::lock_guard lock(m_mutex);
            m_events.push_back({std::string(name), std::move(payload)});
        });
    }
    ~EventRecorder() { runtime::set_event_emitter(nullptr); }

    std::vector<Event> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<Event> named(const std::string& name) const {
        std::vector<Event> out;
        for (auto& event : events()) {
            if (event.name == name) out.push_back(event);
        }
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& event : events()) out.push_back(event.name);
        return out;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;  // guarded by m_mutex
};

// A per-file encoder stand-in. Every call answers a result named after the
// source, unless the source's file name has a chosen failure text.
class FakeEncoder {
public:
    std::map<std::string, std::string> failures;  // file name -> error text
    std::chrono::milliseconds hold{0};            // how long each call takes
    int cancel_on_call = 0;                       // raise the flag on this call (1-based); 0: never
    int wait_for_in_flight = 0;                   // hold the first this-many calls until all are in flight
    std::atomic<bool>* cancel = nullptr;

    Result<model::CompressionResult> encode(const fs::path& source, std::uint64_t run_id) {
        int call = 0;
        {
            std::unique_lock lock(m_mutex);
            call = ++m_calls;
            ++m_in_flight;
            m_max_in_flight = std::max(m_max_in_flight, m_in_flight);
            m_sources.push_back(source);
            m_changed.notify_all();
            if (call <= wait_for_in_flight) {
                m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_in_flight >= wait_for_in_flight; });
            }
        }
        if (cancel_on_call == call && cancel != nullptr) cancel->store(true);
        if (hold.count() > 0) std::this_thread::sleep_for(hold);
        {
            std::lock_guard lock(m_mutex);
            --m_in_flight;
        }
        const std::string name = source.filename().string();
        if (auto failure = failures.find(name); failure != failures.end()) return fail(failure->second);
        model::CompressionResult result;
        result.originalPath = source.string();
        result.compressedPath = (source.parent_path() / (source.stem().string() + "_compressed.webp")).string();
        result.originalSize = 100;
        result.compressedSize = 40;
        result.reductionPercent = 60.0f;
        result.runId = run_id;
        return result;
    }

    // Back to no calls seen (the knobs stay).
    void reset() {
        std::lock_guard lock(m_mutex);
        m_calls = m_in_flight = m_max_in_flight = 0;
        m_sources.clear();
    }

    int calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    int max_in_flight() const {
        std::lock_guard lock(m_mutex);
        return m_max_in_flight;
    }
    std::vector<fs::path> sources() const {
        std::lock_guard lock(m_mutex);
        return m_sources;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;          // guarded by m_mutex
    int m_in_flight = 0;      // guarded by m_mutex
    int m_max_in_flight = 0;  // guarded by m_mutex
    std::vector<fs::path> m_sources;  // guarded by m_mutex
};

// A test's folders and environment. The pool has `threads` workers; the
// memory probe reports `available_memory` and records the pauses' sleeps.
class BatchFixture : public ::testing::Test {
protected:
    prv::testing::TempDir m_dir;
    std::atomic<bool> m_cancel{false};
    FakeEncoder m_encoder;
    EventRecorder m_recorder;
    std::unique_ptr<util::ThreadPool> m_pool;
    std::optional<std::uint64_t> m_available_memory = 8ull << 30;
    std::vector<std::chrono::milliseconds> m_sleeps;  // written on pool threads under m_sleep_mutex
    std::mutex m_sleep_mutex;

    void SetUp() override {
        fs::create_directories(input());
        m_encoder.cancel = &m_cancel;
        use_pool(4);
    }

    fs::path input() const { return m_dir / "images/input"; }
    fs::path output() const { return m_dir / "images/output"; }

    void use_pool(std::size_t threads) {
        util::ThreadPoolOptions options;
        options.threads = threads;
        m_pool = std::move(*util::ThreadPool::create(std::move(options)));
    }

    // Stages a file with the given bytes in the input folder.
    fs::path stage(const std::string& name, const std::string& bytes = "photo") {
        std::ofstream(input() / name, std::ios::binary) << bytes;
        return input() / name;
    }

    BatchEnvironment environment(runtime::HardwareTier tier = runtime::HardwareTier::mid) {
        BatchEnvironment environment;
        environment.input_folder = input();
        environment.output_folder = output();
        environment.tier = tier;
        environment.pool = m_pool.get();
        environment.cancel = &m_cancel;
        environment.memory.available_memory = [this] { return m_available_memory; };
        environment.memory.sleep = [this](std::chrono::milliseconds duration) {
            std::lock_guard lock(m_sleep_mutex);
            m_sleeps.push_back(duration);
        };
        environment.encoders.webp = [this](const imaging::WebpJob& job) {
            m_webp_jobs.push_back_locked(job);
            return m_encoder.encode(job.source, job.run_id);
        };
        environment.encoders.jpeg = [this](const imaging::JpegJob& job) {
            m_jpeg_jobs.push_back_locked(job);
            return m_encoder.encode(job.source, job.run_id);
        };
        environment.encoders.png = [this](const imaging::LosslessJob& job) {
            m_png_jobs.push_back_locked(job);
            return m_encoder.encode(job.source, job.run_id);
        };
        return environment;
    }

    template <typename T>
    struct Locked {
        std::mutex mutex;
        std::vector<T> items;  // guarded by mutex
        void push_back_locked(const T& item) {
            std::lock_guard lock(mutex);
            items.push_back(item);
        }
        std::vector<T> copy() {
            std::lock_guard lock(mutex);
            return items;
        }
    };
    Locked<imaging::WebpJob> m_webp_jobs;
    Locked<imaging::JpegJob> m_jpeg_jobs;
    Locked<imaging::LosslessJob> m_png_jobs;
};

}  // namespace prv::batch::testing
