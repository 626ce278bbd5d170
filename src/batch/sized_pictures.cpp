/*
 * Holds resized pictures under their working-copy path, with m_held kept equal to the pixel bytes
 * in the map and never above the budget. One mutex covers both, so keep and take change them
 * together.
 */
#include "batch/sized_pictures.h"

namespace prv::batch {

std::size_t sized_picture_budget(runtime::HardwareTier tier) {
    return runtime::photos_in_flight(tier) * (std::size_t{16} << 20);
}

bool SizedPictures::keep(const std::filesystem::path& path, imaging::SizedPicture&& picture) {
    const std::size_t bytes = picture.image.size_bytes();
    if (picture.image.empty()) return false;
    std::lock_guard lock(m_mutex);
    // Subtracting cannot wrap, since m_held never exceeds m_budget. A replacement must fit beside
    // the picture it replaces, whose bytes are given back only below.
    if (bytes > m_budget - m_held) return false;
    auto& slot = m_pictures[path];
    if (slot) m_held -= slot->image.size_bytes();
    slot = std::make_shared<imaging::SizedPicture>(std::move(picture));
    m_held += bytes;
    return true;
}

std::shared_ptr<imaging::SizedPicture> SizedPictures::take(const std::filesystem::path& path) {
    std::lock_guard lock(m_mutex);
    const auto found = m_pictures.find(path);
    if (found == m_pictures.end()) return nullptr;
    std::shared_ptr<imaging::SizedPicture> picture = std::move(found->second);
    m_pictures.erase(found);
    m_held -= picture->image.size_bytes();
    return picture;
}

std::size_t SizedPictures::held_bytes() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

}  // namespace prv::batch
