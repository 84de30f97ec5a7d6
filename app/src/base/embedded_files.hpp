// Files the build links into the program as bytes (app/cmake/incbin.cmake).
#pragma once

#include <span>
#include <string_view>

namespace kroa {

struct EmbeddedFile {
    std::string_view path;   // "/app.js"
    std::string_view bytes;
};

// Every file of the page folder (src/), in the order of their names.
std::span<const EmbeddedFile> page_folder_files();

// The content type a page file is served with, from its name's extension.
std::string_view page_content_type(std::string_view path);

}  // namespace kroa
