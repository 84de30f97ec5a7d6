// A trash for tests: moves files into one folder and can be told to refuse some.
#pragma once

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/trash.hpp"

namespace kroa::test_support {

class FakeTrash final : public Trash {
public:
    explicit FakeTrash(std::string folder) : folder_(std::move(folder)) {}

    // A path whose file name is in this set is not moved.
    void refuse(const std::string& file_name) {
        std::lock_guard<std::mutex> l(mu_);
        refused_.insert(file_name);
    }
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> l(mu_);
        return calls_;
    }

    std::optional<Failure> move_to_trash(const std::string& path) override {
        std::lock_guard<std::mutex> l(mu_);
        calls_.push_back(path);
        std::string name = path.substr(path.rfind('/') + 1);
        if (refused_.count(name)) return Failure{14, "Permission denied"};
        std::string target = folder_ + "/" + std::to_string(calls_.size()) + "-" + name;
        if (std::rename(path.c_str(), target.c_str()) != 0) return Failure{1, "rename failed"};
        return std::nullopt;
    }

private:
    std::string folder_;
    mutable std::mutex mu_;
    std::set<std::string> refused_;
    std::vector<std::string> calls_;
};

}  // namespace kroa::test_support
