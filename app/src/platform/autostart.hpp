// Start with the system: the user's XDG autostart entry, which launches Kroa with "--ascuns".
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace kroa {

class Autostart {
public:
    virtual ~Autostart() = default;
    // Whether the start with the system is switched on; the system's error text when the
    // entry cannot be read.
    virtual Result<bool> enabled() = 0;
    virtual Status set_enabled(bool on) = 0;
};

// "On" means the entry file exists and does not say Hidden=true.
class XdgAutostart final : public Autostart {
public:
    // entry: the .desktop file's path; program: the absolute path the entry launches.
    XdgAutostart(std::string entry, std::string program);
    // ~/.config/autostart/com.dalvorn.kroa.desktop (honouring XDG_CONFIG_HOME).
    static std::string default_entry_path();

    Result<bool> enabled() override;
    Status set_enabled(bool on) override;

    // The whole entry file that switching on writes.
    std::string entry_text() const;

private:
    std::string entry_;
    std::string program_;
};

// One argument of an Exec line, quoted and escaped as desktop entries require.
std::string desktop_exec_arg(std::string_view arg);

}  // namespace kroa
