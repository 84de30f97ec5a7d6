#include "platform/trash.hpp"

#include <gio/gio.h>

namespace kroa {

namespace {

class GioTrash final : public Trash {
public:
    std::optional<Failure> move_to_trash(const std::string& path) override {
        GFile* file = g_file_new_for_path(path.c_str());
        GError* error = nullptr;
        gboolean moved = g_file_trash(file, nullptr, &error);
        g_object_unref(file);
        if (moved) return std::nullopt;
        Failure f;
        f.code = error ? error->code : -1;
        f.text = error && error->message ? error->message : "trash failed";
        if (error) g_error_free(error);
        return f;
    }
};

}  // namespace

std::shared_ptr<Trash> gio_trash() {
    static const std::shared_ptr<Trash> trash = std::make_shared<GioTrash>();
    return trash;
}

}  // namespace kroa
