#pragma once
// Shared by the command tests: the process-wide data folder whose working
// and settings folders are set once for the whole test executable, and the
// outcome of one call through the dispatcher as the tests compare it.

#include <filesystem>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/call.h"
#include "app/dispatcher.h"
#include "model/settings_store.h"
#include "runtime/working_folders.h"
#include "support/temp_dir.h"

namespace prv::app::testing {

// How a call was resolved: answered with a JSON value, or rejected with one.
struct Outcome {
    bool ok = false;
    std::string json;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << (outcome.ok ? "answer " : "rejection ") << outcome.json;
}

inline Outcome answer(std::string json) { return {true, std::move(json)}; }
inline Outcome rejection_text(const std::string& text) { return {false, nlohmann::json(text).dump()}; }

// One call through the dispatcher with a JSON payload, waited for.
inline Outcome run_command(const std::string& name, const std::string& payload) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    Call call;
    call.name = name;
    call.payload = nlohmann::json::parse(payload);
    call.resolver = Resolver([promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); });
    EXPECT_TRUE(invoke_handler(std::move(call)));
    return promise->get_future().get();
}

// The folders are set once per process and never released, like the
// application's own set-once values.
inline const std::filesystem::path& data_dir() {
    static prv::testing::TempDir* dir = [] {
        auto* made = new prv::testing::TempDir();
        EXPECT_TRUE(runtime::set_working_folders(made->path()).has_value());
        EXPECT_TRUE(runtime::set_settings_folder(made->path()).has_value());
        if (!model::settings_store_folder()) {
            model::set_settings_store_folder(made->path() / "settings");
        }
        return made;
    }();
    return dir->path();
}

}  // namespace prv::app::testing
