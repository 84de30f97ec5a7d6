"""Helpers for the tests of the windowed program: a private X display and session bus, the
program with its page driven by a test script, X window queries, a tray host and a
notification watcher."""
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import threading
import time

from kroa_e2e import BINARY

HERE = os.path.dirname(os.path.abspath(__file__))
NEEDED = ("Xvfb", "dbus-run-session", "import", "convert", "xdotool", "dbus-monitor", "gdbus")


def start_display(timeout=30):
    """An X server of its own: Xvfb takes the first free display number itself and writes it
    back once it accepts connections, so runs side by side never pick the same one. Gives the
    process and the DISPLAY value."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x900x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + timeout
    while not number.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([read_end], [], [], left)[0]:
            break
        piece = os.read(read_end, 16)
        if not piece:
            break
        number += piece
    os.close(read_end)
    if not number.strip().isdigit():
        proc.kill()
        proc.wait()
        raise AssertionError("Xvfb did not start")
    return proc, ":" + number.decode().strip()


def enter_desktop_session(test_file):
    """Runs the test file again inside its own X display and session bus, unless it already
    runs there. Gives the reason when the tools are missing (the tests are then skipped)."""
    if os.environ.get("KROA_E2E_DESKTOP") == "1":
        return None
    missing = [t for t in NEEDED if shutil.which(t) is None]
    if missing:
        return "missing " + ", ".join(missing)
    # The system's Python carries the GObject and Xlib bindings (python3-gi, python3-xlib).
    python = sys.executable
    if subprocess.run([python, "-c", "import gi, Xlib"], capture_output=True).returncode != 0:
        python = "/usr/bin/python3"
    xvfb, display = start_display()
    env = dict(os.environ, KROA_E2E_DESKTOP="1", DISPLAY=display)
    for var in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(var, None)
    try:
        code = subprocess.call(["dbus-run-session", "--", python, os.path.abspath(test_file)]
                               + sys.argv[1:], env=env)
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
    sys.exit(code)


class Windowed:
    """The windowed program (KROA_DEBUG=1), its log and the page's console read as they come."""

    def __init__(self, home, *args, script=None, debug=True):
        env = dict(home.env, KROA_DEBUG="1" if debug else "")
        if script is not None:
            env["KROA_TEST_SCRIPT"] = script
        self.home = home
        self.started = time.monotonic()
        # The page's console goes to standard output in debug mode: one pipe keeps the order.
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen([BINARY, *args], env=env, stdout=write_end, stderr=write_end)
        os.close(write_end)
        self.out = os.fdopen(read_end, "rb")
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.out:
            with self.cond:
                self.lines.append((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\n")))
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def log(self):
        with self.cond:
            return "\n".join(line for _, line in self.lines)

    def wait_line(self, prefix, timeout=90, anywhere=False):
        """The first log line that starts with prefix (or holds it, anywhere), and when it came."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for t, line in self.lines:
                    if line.startswith(prefix) or (anywhere and prefix in line):
                        return line, t
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc.poll() is not None and not self._more()):
                    raise AssertionError(f"no log line {prefix!r}; log:\n{self.log()}")
                self.cond.wait(min(left, 0.2))

    def _more(self):
        return not self.out.closed and self.proc.returncode is None

    def script_result(self, timeout=90):
        """The test script's value, and the seconds from the start until it came."""
        line, t = self.wait_line("kroa: test script", timeout)
        if not line.startswith("kroa: test script: "):
            raise AssertionError(line + "\n" + self.log())
        return json.loads(line[len("kroa: test script: "):]), t - self.started

    def wait_ready(self, timeout=90):
        """Until the running instance answers calls (setup has run)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError(f"kroa ended with {self.proc.returncode}:\n{self.log()}")
            if self.home.answers():
                return
            time.sleep(0.1)
        raise AssertionError("kroa did not answer within the time")

    def stop(self, sig=signal.SIGTERM, timeout=15):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        return self.proc.wait(timeout=timeout)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.out.close()


class FakeDefaultHandler:
    """The system's default program for the given types (URL schemes as
    "x-scheme-handler/https", folders as "inode/directory") in the home's XDG folders: it
    only writes down each address it is given."""

    def __init__(self, home, types):
        self.path = os.path.join(home.root, "deschise.txt")
        handler = os.path.join(home.root, "handler.sh")
        with open(handler, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.path}"\n')
        os.chmod(handler, 0o755)
        apps = os.path.join(home.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "kroa-test-handler.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test handler\nNoDisplay=true\n"
                    f"Exec={handler} %u\nMimeType=" + "".join(t + ";" for t in types) + "\n")
        with open(os.path.join(home.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(f"{t}=kroa-test-handler.desktop\n" for t in types))

    def opened(self, want, timeout=10):
        """The addresses handed over, sorted, once there are want of them (or the time is up)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and len(self._read()) < want:
            time.sleep(0.1)
        time.sleep(0.5)  # anything more that was on its way
        return sorted(self._read())

    def _read(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path) as f:
            return f.read().split()


# ---- X windows ---------------------------------------------------------------------------------

def _xlib():
    from Xlib import X, display, protocol  # noqa: F401  (python3-xlib)
    return X, display, protocol


class XWindows:
    def __init__(self):
        X, display, _ = _xlib()
        self.X = X
        self.d = display.Display()

    def find(self, name="Kroa", timeout=30):
        """The top-level window whose title is exactly name."""
        deadline = time.monotonic() + timeout
        while True:
            for w in self.d.screen().root.query_tree().children:
                try:
                    if w.get_wm_name() == name:
                        return w
                except Exception:  # a window that went away meanwhile
                    pass
            if time.monotonic() > deadline:
                raise AssertionError(f"no window {name!r}")
            time.sleep(0.1)

    def close(self):
        self.d.close()

    def viewable(self, w):
        return w.get_attributes().map_state == self.X.IsViewable

    def wait_viewable(self, w, want, timeout=15):
        deadline = time.monotonic() + timeout
        while self.viewable(w) != want:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def size(self, w):
        g = w.get_geometry()
        return g.width, g.height

    def min_size(self, w):
        hints = w.get_wm_normal_hints()
        return hints.min_width, hints.min_height

    def request_close(self, w):
        """What a window manager sends when the user closes the window."""
        _, _, protocol = _xlib()
        protocols = self.d.intern_atom("WM_PROTOCOLS")
        delete = self.d.intern_atom("WM_DELETE_WINDOW")
        ev = protocol.event.ClientMessage(window=w, client_type=protocols,
                                          data=(32, [delete, self.X.CurrentTime, 0, 0, 0]))
        w.send_event(ev)
        self.d.flush()


def keys_for(text):
    """Gives each character of text beyond ASCII a spare key of the keyboard map. Without one,
    xdotool maps a spare key only while it types the character and puts the map back at
    once; a program that reads the new map late then loses the character."""
    _, display, _ = _xlib()
    d = display.Display()
    try:
        first = d.display.info.min_keycode
        keymap = d.get_keyboard_mapping(first, d.display.info.max_keycode - first + 1)
        spare = [first + i for i, syms in enumerate(keymap) if not any(syms)]
        width = len(keymap[0])
        for ch in sorted({c for c in text if ord(c) > 127}):
            sym = 0x01000000 | ord(ch)  # the keysym of a Unicode character
            if any(sym in syms for syms in keymap):
                continue
            d.change_keyboard_mapping(spare.pop(), [(sym,) * width])
        d.sync()
    finally:
        d.close()


def windows_named(title):
    """The ids of the shown windows with exactly that title."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True,
                          text=True).stdout.split()


def type_into_dialog(wid, path=None):
    """Types path into the dialog wid and presses Enter, or presses Escape when no path is given."""
    time.sleep(0.7)  # the dialog takes the keyboard once it is drawn
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True, timeout=10)
    if path is None:
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)
        return
    keys_for(path)
    # Whatever a try before left in the location field is replaced. The first character opens
    # the location field, which must be there for the rest.
    subprocess.run(["xdotool", "key", "ctrl+a"], check=True, timeout=10)
    subprocess.run(["xdotool", "type", path[0]], check=True, timeout=10)
    time.sleep(0.5)
    subprocess.run(["xdotool", "type", "--delay", "10", path[1:]], check=True, timeout=30)
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)


def answer_dialog(title, path=None, timeout=20):
    """Waits for a shown window with that title (an open dialog), then answers it as
    type_into_dialog does."""
    deadline = time.monotonic() + timeout
    while not (shown := windows_named(title)):
        if time.monotonic() > deadline:
            raise AssertionError(f"no dialog {title!r}")
        time.sleep(0.2)
    type_into_dialog(shown[0], path)


def answer_dialog_until(title, path, next_title, timeout=20):
    """Answers the dialog with that title until a dialog with next_title shows: again when
    the page opens it anew (a wrong path came back) and when it stays open for 8 s after an
    answer (keys typed on a loaded machine were lost)."""
    deadline = time.monotonic() + timeout
    answered = {}
    while not windows_named(next_title):
        if time.monotonic() > deadline:
            raise AssertionError(f"no dialog {next_title!r} after {title!r} (answered {len(answered)} times)")
        for wid in windows_named(title):
            if time.monotonic() - answered.get(wid, -1e9) > 8:
                type_into_dialog(wid, path)
                answered[wid] = time.monotonic()
        time.sleep(0.2)


def screenshot_colours(path, at_least, timeout=15):
    """Takes pictures of the whole screen until one has at least that many colours (the
    page may still be drawing); gives the count of the last one."""
    deadline = time.monotonic() + timeout
    while True:
        subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
        out = subprocess.run(["convert", path, "-format", "%k", "info:"], check=True,
                             capture_output=True, text=True, timeout=30).stdout
        colours = int(out.strip())
        if colours >= at_least or time.monotonic() > deadline:
            return colours
        time.sleep(0.5)


# ---- session bus: a tray host and a notification watcher ------------------------------------

class TrayHost:
    """A StatusNotifierWatcher on the session bus (tray_host.py) that reports every item
    that registers with it."""

    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "tray_host.py")],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if line.strip() != "ready":
            raise AssertionError("the tray host did not start: " + line)

    def next_item(self, timeout=30):
        """(bus name, object path) of the next registered item."""
        if not select.select([self.proc.stdout], [], [], timeout)[0]:
            raise AssertionError("no tray item registered")
        line = self.proc.stdout.readline().split()
        if len(line) != 3 or line[0] != "item":
            raise AssertionError(f"tray host: {line}")
        return line[1], line[2]

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


def _bus():
    from gi.repository import Gio
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def dbus_property(name, path, iface, prop):
    from gi.repository import GLib, Gio
    r = _bus().call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (iface, prop)), None, Gio.DBusCallFlags.NONE, 5000, None)
    return r.unpack()[0]


def menu_labels(name, menu_path):
    """The labels of the menu's top items, with their ids, in order."""
    from gi.repository import GLib, Gio
    r = _bus().call_sync(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                         GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
    _, (_, _, children) = r.unpack()
    return [(c[0], c[1].get("label", "")) for c in children]


def menu_click(name, menu_path, item_id, ends_program=False):
    """Clicks a menu item. An item that ends the program may end it before the menu answers
    the click; the caller then checks how the program ended."""
    from gi.repository import GLib, Gio
    try:
        _bus().call_sync(name, menu_path, "com.canonical.dbusmenu", "Event",
                         GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)),
                         None, Gio.DBusCallFlags.NONE, 5000, None)
    except GLib.Error as e:
        if not (ends_program and "NoReply" in e.message):
            raise


def item_call(name, path, method):
    from gi.repository import GLib, Gio
    _bus().call_sync(name, path, "org.kde.StatusNotifierItem", method, GLib.Variant("(ii)", (0, 0)),
                     None, Gio.DBusCallFlags.NONE, 5000, None)


NOTIFICATION_DAEMON = "/usr/lib/notification-daemon/notification-daemon"


class NotifyWatch:
    """A notification server on the session bus, and a watch on the calls of its Notify."""

    def __init__(self):
        # The daemon has no D-Bus activation file: it is started here.
        self.daemon = subprocess.Popen([NOTIFICATION_DAEMON], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        rule = "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"
        self.proc = subprocess.Popen(["dbus-monitor", "--session", rule], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.text = ""
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        # Until the server owns its name and the monitor's match rule is in place.
        deadline = time.monotonic() + 10
        while subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                              "--object-path", "/org/freedesktop/DBus", "--method",
                              "org.freedesktop.DBus.GetNameOwner", "org.freedesktop.Notifications"],
                             capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                raise AssertionError("the notification server did not start")
            time.sleep(0.1)
        time.sleep(0.3)

    def _read(self):
        for raw in self.proc.stdout:
            with self.cond:
                self.text += raw.decode("utf-8", "replace")
                self.cond.notify_all()

    def calls(self, want=1, timeout=20):
        """The string arguments of the Notify calls seen, once there are want of them."""
        deadline = time.monotonic() + timeout
        with self.cond:
            # A call counts once its last argument (the int32 timeout) has been read too:
            # dbus-monitor's lines arrive in pieces.
            while self._complete_calls() < want and time.monotonic() < deadline:
                self.cond.wait(0.2)
            out = []
            for call in self.text.split("member=Notify")[1:]:
                strings = [line.strip()[len('string "'):-1] for line in call.splitlines()
                           if line.strip().startswith('string "')]
                out.append(strings)
            return out

    def _complete_calls(self):
        return sum(1 for call in self.text.split("member=Notify")[1:]
                   if any(line.strip().startswith("int32 ") for line in call.splitlines()))

    def close(self):
        for p in (self.proc, self.daemon):
            p.terminate()
            p.wait(timeout=10)
        self.proc.stdout.close()
