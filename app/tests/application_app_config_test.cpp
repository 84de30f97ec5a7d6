#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "application/app_config.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

// The page folder beside the application directory.
const std::filesystem::path kPageDir = std::filesystem::path(KROA_TEST_DATA) / ".." / ".." / ".." / "src";

TEST(ApplicationAppConfig, PageFilesAreTheFilesOfThePageFolderInNameOrder) {
    auto config = build_app_context();
    ASSERT_TRUE(config.ok()) << config.error();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(kPageDir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(config->page_files.size(), names.size());
    struct Row {
        const char* path;
        const char* type;
    };
    const Row types[] = {{"/app.js", "text/javascript; charset=utf-8"},
                         {"/texts.js", "text/javascript; charset=utf-8"},
                         {"/style.css", "text/css; charset=utf-8"},
                         {"/iconita.png", "image/png"},
                         {"/index.html", "text/html; charset=utf-8"},
                         {"/web.js", "text/javascript; charset=utf-8"}};
    for (const Row& r : types) {
        const PageFile* f = find_page_file(*config, r.path);
        ASSERT_NE(f, nullptr) << r.path;
        EXPECT_EQ(f->content_type, r.type) << r.path;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const PageFile& f = config->page_files[i];
        EXPECT_EQ(f.path, "/" + names[i]);
        // Byte for byte what lies in the folder, binary files included.
        EXPECT_EQ(f.bytes, test_support::read_file(kPageDir / names[i])) << f.path;
    }
    EXPECT_EQ(config->icon_png.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
}

TEST(ApplicationAppConfig, IdentityAndWindow) {
    auto config = build_app_context();
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config->product_name, "Kroa");
    EXPECT_EQ(config->identifier, "com.dalvorn.kroa");
    EXPECT_EQ(config->description.size(), 76u);
    const WindowConfig& w = config->window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Kroa");
    EXPECT_EQ(w.page, "/index.html");
    EXPECT_EQ(std::pair(w.width, w.height), std::pair(1180, 780));
    EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(760, 520));
}

TEST(ApplicationAppConfig, BuiltOnItsOwnThreadTheSame) {
    auto here = build_app_context();
    auto there = build_app_context_on_thread();
    ASSERT_TRUE(there.ok()) << there.error();
    ASSERT_EQ(there->page_files.size(), here->page_files.size());
    for (std::size_t i = 0; i < here->page_files.size(); ++i) {
        EXPECT_EQ(there->page_files[i].path, here->page_files[i].path);
        EXPECT_EQ(there->page_files[i].bytes.data(), here->page_files[i].bytes.data());
    }
}

TEST(ApplicationAppConfig, FindsOnlyExactPaths) {
    auto config = build_app_context();
    ASSERT_TRUE(config.ok());
    ASSERT_NE(find_page_file(*config, "/web.js"), nullptr);
    EXPECT_EQ(find_page_file(*config, "/web.js")->path, "/web.js");
    for (const char* p : {"web.js", "/WEB.JS", "/web.js/", "/", "", "/../src/web.js", "/index.html?x=1"})
        EXPECT_EQ(find_page_file(*config, p), nullptr) << p;
}

TEST(ApplicationAppConfig, AppOriginAndOpenerSchemes) {
    struct Case {
        const char* uri;
        bool app;
        bool opener;
    };
    const Case cases[] = {
        {"kroa://app/index.html", true, false},
        {"kroa://app/", true, false},
        {"kroa://app", false, false},
        {"kroa://app.evil/index.html", false, false},
        {"kroa://apps/index.html", false, false},
        {"kroa://other/app/", false, false},
        {"KROA://app/index.html", false, false},
        {"http://app/index.html", false, true},
        {"https://example.com/", false, true},
        {"HTTPS://example.com/", false, true},
        {"mailto:a@b.ro", false, true},
        {"tel:+40700000000", false, true},
        {"file:///etc/passwd", false, false},
        {"ftp://example.com/", false, false},
        {"javascript:alert(1)", false, false},
        {"data:text/html,x", false, false},
        {"httpx://example.com/", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_app_uri(c.uri), c.app) << c.uri;
        EXPECT_EQ(is_opener_scheme(c.uri), c.opener) << c.uri;
    }
}

// The window's policy keeps every rule of the web page's and adds its own.
TEST(ApplicationAppConfig, WindowPolicyIsAtLeastAsStrictAsTheWebPages) {
    const std::string web =
        "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
        "media-src 'self' blob:; frame-ancestors 'none'";
    const std::string window(kWindowCsp);
    EXPECT_EQ(window.substr(0, web.size()), web);
    for (const char* rule : {"object-src 'none'", "base-uri 'none'", "frame-src 'none'"})
        EXPECT_NE(window.find(rule), std::string::npos) << rule;
    EXPECT_EQ(window.find("unsafe-eval"), std::string::npos);
    EXPECT_EQ(window.find("script-src"), std::string::npos);  // scripts fall back to 'self'
}

}  // namespace
}  // namespace kroa
