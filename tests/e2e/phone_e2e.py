"""Shared by the phone end-to-end tests: a running `kroa --headless` on the phone ports, and
phones that say hello and get accepted through `--call`."""
import json
import os
import signal
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from kroa_e2e import IsolatedHome  # noqa: E402
from phone_client import DISCOVERY_PORT, HttpsPhone, UdpPhone  # noqa: E402

TCP_PORTS = range(47881, 47891)


def ports_in_use():
    """The phone ports some other program holds now (the tests of the defaults need them free)."""
    busy = []
    for port in TCP_PORTS:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # As the server binds: connections of earlier runs still closing do not count.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("0.0.0.0", port))
        except OSError:
            busy.append(port)
        finally:
            s.close()
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        u.bind(("0.0.0.0", DISCOVERY_PORT))
    except OSError:
        busy.append(DISCOVERY_PORT)
    finally:
        u.close()
    return busy


class RunningKroa:
    """kroa --headless in its own home; the local time is UTC so day folders are known. Its
    HTTPS and discovery ports are its own; default_ports=True is for the tests of the program's own ports, which need them all
    free."""

    def __init__(self, default_ports=False, **env):
        if default_ports:
            busy = ports_in_use()
            if busy:
                raise unittest.SkipTest("phone ports held by another program: %s" % busy)
        self.home = IsolatedHome(default_ports=default_ports)
        self.home.env["TZ"] = "UTC"
        self.home.env.update(env)
        self.proc = None

    def start(self):
        self.proc = self.home.start()
        return self

    def close(self):
        """Stops kroa with SIGTERM; a quit that is not clean (a sanitizer's leak report among
        others) fails the test that closes it."""
        try:
            if self.proc is not None and self.proc.poll() is None:
                self.proc.send_signal(signal.SIGTERM)
                _, errs = self.proc.communicate(timeout=30)
                if self.proc.returncode != 0:
                    raise AssertionError("kroa quit with %d: %s" % (
                        self.proc.returncode, errs.decode("utf-8", "replace")[-4000:]))
        finally:
            self.home.close()

    def call(self, name, args=None):
        r = self.home.call(name, None if args is None else json.dumps(args))
        if r.returncode != 0:
            raise AssertionError("%s failed: %r" % (name, r.stderr))
        return r.stdout

    def stare(self):
        return json.loads(self.call("stare"))

    def server(self):
        return self.stare()["server"]

    @property
    def discovery_port(self):
        return self.home.discovery_port

    def udp(self):
        """A phone's UDP socket aimed at this program's discovery port."""
        return UdpPhone(port=self.discovery_port)

    def phone(self, n, nume=None):
        """A phone with a fresh id and key (not yet introduced)."""
        s = self.server()
        return HttpsPhone(s["port"], s["amprenta"], device_id="tel-e2e-%04d" % n,
                          key="cheie-e2e-secreta-%04d" % n, timeout=20)

    def accepted_phone(self, n, nume):
        """A phone that said hello as nume and was accepted."""
        p = self.phone(n)
        r = p.hello(nume=nume)
        assert r.status == 200, r
        assert json.loads(self.call("accepta", {"id": p.device_id})) is True
        return p


def wait_for(fn, timeout=30.0, step=0.02):
    """fn() until it gives something true; that value, or the last one after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        v = fn()
        if v or time.monotonic() >= deadline:
            return v
        time.sleep(step)
