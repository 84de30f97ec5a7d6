"""The desktop's settings portal for the tests: answers org.freedesktop.appearance
color-scheme with the number given on the command line, prints "ready", then "read" at each
read; a line "set N" on its input changes the value and announces it."""
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.portal.Settings">
<method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
<method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
<signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
<property name="version" type="u" access="read"/>
</interface></node>"""
IFACE = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
PATH = "/org/freedesktop/portal/desktop"
state = {"scheme": int(sys.argv[1]), "conn": None}


def on_call(conn, sender, path, iface, method, params, invocation):
    ns, key = params.unpack()
    if (ns, key) != ("org.freedesktop.appearance", "color-scheme"):
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "not found")
        return
    print("read", flush=True)
    value = GLib.Variant("u", state["scheme"])
    # Read wraps the value once more than ReadOne, as the first version of the portal did.
    out = GLib.Variant("v", value) if method == "Read" else value
    invocation.return_value(GLib.Variant("(v)", (out,)))


def on_get(conn, sender, path, iface, prop):
    return GLib.Variant("u", 2)


def on_input(channel, condition):
    line = channel.readline()
    if not line:
        return False
    words = line.split()
    if len(words) == 2 and words[0] == "set":
        state["scheme"] = int(words[1])
        state["conn"].emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                                  GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                                         GLib.Variant("u", state["scheme"]))))
        state["conn"].flush_sync(None)
        print("changed", flush=True)
    return True


def on_bus(conn, name):
    state["conn"] = conn
    conn.register_object(PATH, IFACE, on_call, on_get, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                 on_bus, lambda c, n: print("ready", flush=True), lambda c, n: sys.exit(1))
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN,
                  on_input)
GLib.MainLoop().run()
