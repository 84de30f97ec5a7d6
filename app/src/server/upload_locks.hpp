// One lock per recording being uploaded, so two connections never append to the same
// staging file at once: the second sees the first one's bytes and is told where to go on.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/guarded.hpp"

namespace kroa {

class UploadLocks {
public:
    // The recording's lock, held while this lives.
    class Held {
    public:
        explicit Held(std::shared_ptr<std::mutex> mu) : mu_(std::move(mu)), lk_(*mu_) {}

    private:
        std::shared_ptr<std::mutex> mu_;  // outlives lk_
        std::unique_lock<std::mutex> lk_;
    };

    // Waits for the recording's lock. Locks nobody holds or waits for are forgotten.
    Held lock(const std::string& sha256);
    std::size_t known() { return locks_.lock()->size(); }

private:
    Guarded<std::map<std::string, std::weak_ptr<std::mutex>>> locks_{"incarcari"};
};

}  // namespace kroa
