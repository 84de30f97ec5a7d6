#include "base/embedded_files.hpp"

namespace kroa {

std::string_view page_content_type(std::string_view path) {
    struct Type {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr Type kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".png", "image/png"},
    };
    for (const Type& t : kTypes)
        if (path.ends_with(t.extension)) return t.type;
    return "application/octet-stream";
}

}  // namespace kroa
