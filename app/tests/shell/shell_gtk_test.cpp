// The GTK shell's notifications, against a notification server of the test's own on a
// private session bus.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <string>
#include <vector>

#include "application/app_config.hpp"
#include "shell/shell_gtk_internal.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

constexpr const char* kNotificationsXml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>)";

struct Shown {
    std::string app, icon, summary, body;
};

// Owns org.freedesktop.Notifications on the bus and keeps every Notify; it answers on the
// test's thread while wait() turns the main context.
class FakeNotificationServer {
public:
    explicit FakeNotificationServer(const char* address) {
        conn_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        info_ = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
        static const GDBusInterfaceVTable vtable{&FakeNotificationServer::on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(conn_, "/org/freedesktop/Notifications", info_->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        own_ = g_bus_own_name_on_connection(
            conn_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeNotificationServer*>(self)->owned_ = true; },
            nullptr, this, nullptr);
        wait([this] { return owned_; });
    }
    ~FakeNotificationServer() {
        g_bus_unown_name(own_);
        g_dbus_node_info_unref(info_);
        g_object_unref(conn_);
    }

    template <class Pred>
    bool wait(Pred done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
        return done();
    }

    std::vector<Shown> shown;

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
        auto* self = static_cast<FakeNotificationServer*>(self_ptr);
        if (g_strcmp0(method, "Notify") == 0) {
            const gchar *app, *icon, *summary, *body;
            g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, nullptr, &icon, &summary, &body, nullptr, nullptr,
                          nullptr);
            self->shown.push_back({app, icon, summary, body});
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
        } else if (g_strcmp0(method, "GetCapabilities") == 0) {
            const gchar* caps[] = {"body", "body-markup", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (g_strcmp0(method, "GetServerInformation") == 0) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "kroa", "1", "1.2"));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    GDBusConnection* conn_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint own_ = 0;
    bool owned_ = false;
};

TEST(ShellGtk, NotificationBodiesAreEscapedForMarkupTitlesAreNot) {
    test_support::TempDir dir;
    test_support::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    {
        FakeNotificationServer server(g_test_dbus_get_bus_address(bus));
        auto config = build_app_context();
        ASSERT_TRUE(config.ok());
        GtkShell shell(*config, false);

        struct Case {
            const char* body;
            const char* escaped;
        };
        const Case cases[] = {
            {"Tel <b>&\"eu\"</b> vrea", "Tel &lt;b&gt;&amp;&quot;eu&quot;&lt;/b&gt; vrea"},
            {"Ana's <i>phone", "Ana&apos;s &lt;i&gt;phone"},
            {"Pixel 7 wants", "Pixel 7 wants"},
        };
        for (const Case& c : cases) shell.notify("Kroa: <new> phone", c.body);
        ASSERT_TRUE(server.wait([&] { return server.shown.size() == std::size(cases); })) << server.shown.size();
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Shown& s = server.shown[i];  // shown in the order asked
            EXPECT_EQ(s.app, "Kroa");
            EXPECT_EQ(s.summary, "Kroa: <new> phone");
            EXPECT_EQ(s.body, cases[i].escaped);
            EXPECT_EQ(test_support::read_file(s.icon), std::string(config->icon_png)) << s.icon;
        }
    }
    // libnotify keeps the bus connection it made for the rest of the process: the bus is
    // stopped without waiting for that connection to go (which unref would do).
    g_test_dbus_stop(bus);
}

}  // namespace
}  // namespace kroa
