#pragma once
// The pictures the resize pass of one import call hands to that call's
// encoders: each resized working copy's pixels, kept in memory within a
// byte budget, so that its encoder need not read and decode the PNG the
// pass has just written. What does not fit the budget is simply read from
// its file, as every working copy used to be; nothing observable depends on
// which photos were kept.
// Thread safety: every member may be called from any thread.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "imaging/sized_picture.h"
#include "runtime/hardware_profile.h"

namespace prv::batch {

// The budget for a machine of `tier`: 16 MiB for each photo it has in
// flight (2, 4 or 8), so the pictures held grow with the photos a batch
// works on at once, never with the batch's size. A photo sent alone, as
// the front end sends them, always finds room for a picture of 2048 x 2048
// pixels with alpha.
std::size_t sized_picture_budget(runtime::HardwareTier tier);

class SizedPictures {
public:
    explicit SizedPictures(std::size_t budget_bytes) : m_budget(budget_bytes) {}

    // Keeps the picture of the working copy at `path` when its pixels fit
    // in what is left of the budget, taking it; answers whether it was kept
    // (when not, `picture` is left as it was). A picture with no pixels is
    // never kept.
    bool keep(const std::filesystem::path& path, imaging::SizedPicture&& picture);

    // The picture kept for `path`, handed over: it leaves the store, and its
    // bytes no longer count against the budget. nullptr when none was kept.
    std::shared_ptr<imaging::SizedPicture> take(const std::filesystem::path& path);

    std::size_t held_bytes() const;

private:
    mutable std::mutex m_mutex;
    const std::size_t m_budget;
    std::size_t m_held = 0;                                                     // guarded by m_mutex
    std::map<std::filesystem::path, std::shared_ptr<imaging::SizedPicture>> m_pictures;  // guarded by m_mutex
};

}  // namespace prv::batch
