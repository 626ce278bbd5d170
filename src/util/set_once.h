#pragma once
// A value published once and read without a lock from then on, such as the
// process-wide folders that start-up sets and every thread reads.
// Thread safety: every member may be called from any thread. A published
// value is never freed, since a reader may still hold it: one replaced by
// replace_for_testing stays allocated and reachable, so leak checkers do not
// flag it.

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace prv::util {

template <typename T>
class SetOnce {
public:
    // Publishes a copy of `value`. Answers false, changing nothing, when a
    // value was published already.
    bool set(const T& value) {
        auto* fresh = new T(value);
        const T* expected = nullptr;
        if (!m_value.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
            delete fresh;
            return false;
        }
        return true;
    }

    // The published value, or nullptr before set.
    const T* get() const { return m_value.load(std::memory_order_acquire); }

    // For tests: publishes `value`, or nothing, in place of the current one.
    void replace_for_testing(std::optional<T> value) {
        const T* old = m_value.exchange(value ? new T(std::move(*value)) : nullptr, std::memory_order_acq_rel);
        static std::mutex s_retired_mutex;
        static auto* s_retired = new std::vector<const T*>();
        std::lock_guard lock(s_retired_mutex);
        s_retired->push_back(old);
    }

private:
    std::atomic<const T*> m_value{nullptr};
};

}  // namespace prv::util
