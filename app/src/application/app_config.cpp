#include "application/app_config.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "base/embedded_files.hpp"

namespace kroa {

// Linked in from app/icons by the build (app/cmake/incbin.cmake).
extern "C" const char kroa_icon_png_start[];
extern "C" const char kroa_icon_png_end[];

namespace {

// The configuration is built on a thread of its own with this fixed stack, so however deep
// its building recurses it never depends on the main thread's stack limit (ulimit -s may
// be far lower). Today's building is shallow; the thread costs a moment at start.
constexpr std::size_t kConfigStack = 8u * 1024u * 1024u;

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

struct ConfigJob {
    Result<AppConfig> result = err("config|not built");
};

void* config_thread_main(void* arg) {
    auto* job = static_cast<ConfigJob*>(arg);
    try {
        job->result = build_app_context();
    } catch (const std::exception& e) {
        job->result = err(std::string("config|") + e.what());
    }
    return nullptr;
}

}  // namespace

const std::vector<PageFile>& embedded_page_files() {
    static const std::vector<PageFile> files = [] {
        std::vector<PageFile> out;
        for (const EmbeddedFile& f : page_folder_files()) out.push_back({f.path, page_content_type(f.path), f.bytes});
        return out;
    }();
    return files;
}

Result<AppConfig> build_app_context() {
    AppConfig config;
    config.page_files = embedded_page_files();
    config.icon_png = std::string_view(kroa_icon_png_start, static_cast<std::size_t>(kroa_icon_png_end - kroa_icon_png_start));
    for (const PageFile& f : config.page_files)
        if (f.bytes.empty()) return err("config|empty page file " + std::string(f.path));
    if (find_page_file(config, config.window.page) == nullptr) return err("config|no start page");
    if (config.icon_png.empty()) return err("config|no icon");
    return config;
}

Result<AppConfig> build_app_context_on_thread() {
    ConfigJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kConfigStack);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, &config_thread_main, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        std::abort();
    }
    pthread_setname_np(thread, "configurare");
    pthread_join(thread, nullptr);
    return std::move(job.result);
}

const PageFile* find_page_file(const AppConfig& config, std::string_view path) {
    for (const PageFile& f : config.page_files)
        if (f.path == path) return &f;
    return nullptr;
}

bool is_app_uri(std::string_view uri) {
    constexpr std::string_view prefix = "kroa://app/";
    return uri.substr(0, prefix.size()) == prefix;
}

bool is_opener_scheme(std::string_view uri) {
    for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"})
        if (starts_with_nocase(uri, scheme)) return true;
    return false;
}

}  // namespace kroa
