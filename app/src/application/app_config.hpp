// The application's fixed configuration: its identity, the window "main", the page files
// embedded at build time and the security rules of the window's page. Built once at start
// on a thread of its own; nothing in it changes while the program runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace kroa {

struct PageFile {
    std::string_view path;          // "/index.html"
    std::string_view content_type;  // "text/html; charset=utf-8"
    std::string_view bytes;
};

struct WindowConfig {
    std::string_view label = "main";
    std::string_view title = "Kroa";
    std::string_view page = "/index.html";
    int width = 1180;
    int height = 780;
    int min_width = 760;
    int min_height = 520;
};

struct AppConfig {
    std::string_view product_name = "Kroa";
    std::string_view version = KROA_VERSION;
    std::string_view identifier = "com.dalvorn.kroa";
    std::string_view description =
        "Kroa - zgomotele de acasa, de pe telefon si microfonul PC-ului, pe un grafic";
    std::string_view authors = "Dalvorn";
    std::string_view package_name = "kroa";
    WindowConfig window;
    // Every file of the page folder, in the order of their names.
    std::vector<PageFile> page_files;
    // The window's and the tray's icon (PNG).
    std::string_view icon_png;
};

// The scheme and origin the window's page is served from.
inline constexpr std::string_view kAppScheme = "kroa";
inline constexpr std::string_view kAppOrigin = "kroa://app";

// The content security policy of the window's page: the web page's own, tightened (no
// plugins, no <base>, no frames, forms only to the page itself).
inline constexpr std::string_view kWindowCsp =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "media-src 'self' blob:; frame-ancestors 'none'; frame-src 'none'; object-src 'none'; "
    "base-uri 'none'; form-action 'self'";

// The page folder's files as linked in, in the order of their names.
const std::vector<PageFile>& embedded_page_files();

// Builds the record; fails when the embedded files are not what the window needs.
Result<AppConfig> build_app_context();

// build_app_context on a thread with an 8 MiB stack, waited for. A thread that cannot be
// started stops the process ("unable to create thread with 8MiB stack").
Result<AppConfig> build_app_context_on_thread();

// The page file at an exact path, or null.
const PageFile* find_page_file(const AppConfig& config, std::string_view path);

// The address belongs to the window's own page: kroa://app/ and nothing else.
bool is_app_uri(std::string_view uri);

// Schemes that a click may hand to the system's default handler.
bool is_opener_scheme(std::string_view uri);

}  // namespace kroa
