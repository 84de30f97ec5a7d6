#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/opener.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

// A file manager on a private session bus that records what it was asked to show.
class FakeFileManager {
public:
    explicit FakeFileManager(const std::string& address) {
        thread_ = std::thread([this, address] { serve(address); });
        std::unique_lock<std::mutex> l(mu_);
        cv_.wait(l, [this] { return ready_; });
    }
    ~FakeFileManager() {
        g_main_loop_quit(loop_);
        thread_.join();
    }
    std::vector<std::string> shown() {
        std::lock_guard<std::mutex> l(mu_);
        return shown_;
    }

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* inv, gpointer self) {
        auto* fm = static_cast<FakeFileManager*>(self);
        if (std::string(method) == "ShowItems") {
            GVariantIter* it = nullptr;
            const gchar* startup = nullptr;
            g_variant_get(params, "(as&s)", &it, &startup);
            const gchar* uri = nullptr;
            std::lock_guard<std::mutex> l(fm->mu_);
            while (g_variant_iter_loop(it, "&s", &uri)) fm->shown_.push_back(uri);
            g_variant_iter_free(it);
        }
        g_dbus_method_invocation_return_value(inv, nullptr);
    }

    void serve(const std::string& address) {
        GMainContext* ctx = g_main_context_new();
        g_main_context_push_thread_default(ctx);
        loop_ = g_main_loop_new(ctx, FALSE);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.FileManager1", 0u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (r) g_variant_unref(r);
        {
            std::lock_guard<std::mutex> l(mu_);
            ready_ = true;
        }
        cv_.notify_all();
        g_main_loop_run(loop_);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_dbus_node_info_unref(node);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(ctx);
        g_main_context_unref(ctx);
    }

    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::mutex mu_;
    std::condition_variable cv_;
    bool ready_ = false;
    std::vector<std::string> shown_;
};

struct Launched {
    std::vector<std::string> uris;
    GioOpener::Launch fn() {
        return [this](const std::string& uri) {
            uris.push_back(uri);
            return ok_status();
        };
    }
};

TEST(PlatformOpener, RevealsThroughTheFileManagerElseOpensTheFolder) {
    GTestDBus* dbus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(dbus);
    std::string address = g_test_dbus_get_bus_address(dbus);
    test_support::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", address);
    {
        Launched launched;
        GioOpener opener(launched.fn());
        // No file manager on the bus: the folder is opened instead; the file never is.
        ASSERT_TRUE(opener.show_file("/home/ana/Kroa/2024-05-01/08-00-00_Hol_3s_v5.wav").ok());
        EXPECT_EQ(launched.uris, std::vector<std::string>{"file:///home/ana/Kroa/2024-05-01"});

        FakeFileManager fm(address);
        launched.uris.clear();
        ASSERT_TRUE(opener.show_file("/home/ana/Kroa/a b#.wav").ok());
        EXPECT_EQ(fm.shown(), std::vector<std::string>{"file:///home/ana/Kroa/a%20b%23.wav"});
        EXPECT_TRUE(launched.uris.empty());
    }
    g_test_dbus_down(dbus);
    g_object_unref(dbus);
}

TEST(PlatformOpener, FoldersAndAddresses) {
    test_support::ScopedEnv env("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    Launched launched;
    GioOpener opener(launched.fn());
    EXPECT_TRUE(opener.open_folder("/home/ana/Documents/Kroa").ok());
    EXPECT_TRUE(opener.open_address("https://kroa.example/ajutor").ok());
    EXPECT_TRUE(opener.open_address("MAILTO:ana@example.ro").ok());
    EXPECT_TRUE(opener.open_address("tel:+40700000000").ok());
    EXPECT_EQ(launched.uris, (std::vector<std::string>{"file:///home/ana/Documents/Kroa", "https://kroa.example/ajutor",
                                                       "MAILTO:ana@example.ro", "tel:+40700000000"}));
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "/usr/bin/kroa"})
        EXPECT_FALSE(opener.open_address(refused).ok()) << refused;
    EXPECT_FALSE(opener.show_file("relativ/fisier.wav").ok());
    EXPECT_EQ(launched.uris.size(), 4u);
}

}  // namespace
}  // namespace kroa
