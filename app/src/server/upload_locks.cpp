#include "server/upload_locks.hpp"

namespace kroa {

UploadLocks::Held UploadLocks::lock(const std::string& sha256) {
    std::shared_ptr<std::mutex> mu;
    {
        auto locks = locks_.lock();
        std::erase_if(*locks, [](const auto& kv) { return kv.second.expired(); });
        std::weak_ptr<std::mutex>& slot = (*locks)[sha256];
        mu = slot.lock();
        if (!mu) {
            mu = std::make_shared<std::mutex>();
            slot = mu;
        }
    }
    return Held(std::move(mu));  // waits outside the map's lock
}

}  // namespace kroa
