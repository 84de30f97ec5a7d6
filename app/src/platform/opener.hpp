// The system's handlers for folders and addresses, and revealing a file in the file manager.
// A file itself is never opened or run.
#pragma once

#include <functional>
#include <string>

#include "base/result.hpp"

namespace kroa {

class Opener {
public:
    virtual ~Opener() = default;
    // Opens a folder in the file manager.
    virtual Status open_folder(const std::string& path) = 0;
    // Opens an http:, https:, mailto: or tel: address with its handler; other schemes are refused.
    virtual Status open_address(const std::string& uri) = 0;
    // Shows the file selected in its folder (the file manager's ShowItems over D-Bus), else
    // opens its folder.
    virtual Status show_file(const std::string& path) = 0;
};

// Through GIO: the default handler of a URI, and the session bus for ShowItems.
class GioOpener final : public Opener {
public:
    // Hands a URI to its default handler; the system's error text on failure.
    using Launch = std::function<Status(const std::string& uri)>;
    explicit GioOpener(Launch launch = launch_default_for_uri);

    Status open_folder(const std::string& path) override;
    Status open_address(const std::string& uri) override;
    Status show_file(const std::string& path) override;

    static Status launch_default_for_uri(const std::string& uri);

private:
    Launch launch_;
};

}  // namespace kroa
