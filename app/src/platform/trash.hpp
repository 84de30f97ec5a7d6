// The user's trash: files the user deletes can be brought back from the desktop's Trash.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace kroa {

class Trash {
public:
    virtual ~Trash() = default;
    // Moves one file (an absolute path, no links) to the trash. The error carries the
    // system's text and a numeric code for the user's message.
    struct Failure {
        int code = 0;
        std::string text;
    };
    virtual std::optional<Failure> move_to_trash(const std::string& path) = 0;
};

// The freedesktop Trash of the file's file system, through GIO.
std::shared_ptr<Trash> gio_trash();

}  // namespace kroa
