"""Many misbehaving peers on loopback addresses against the real program's two servers: idle
connections from twenty addresses, then two thousand slow connections that open again whenever
they are closed. Meanwhile a phone's ping and a signed-in visitor's request are each answered
within a second, every time; afterwards the program's threads and descriptors are back to what
they were before the first connection."""
import http.client
import json
import os
import resource
import selectors
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from kroa_e2e import IsolatedHome, eventually  # noqa: E402
from phone_client import HttpsPhone  # noqa: E402

PEERS = ["127.0.0.%d" % i for i in range(2, 22)]  # twenty addresses; the probes come from 127.0.0.1
IDLE_PER_SERVER = 600
SLOW_PER_SERVER = 1000
PROBES = 25
ANSWER_LIMIT_S = 1.5  # a tenth of the 15 s head deadline a held-up answer waits for


def counts(pid):
    """The process's threads and open descriptors."""
    with open("/proc/%d/status" % pid) as f:
        threads = next(int(line.split()[1]) for line in f if line.startswith("Threads:"))
    return threads, len(os.listdir("/proc/%d/fd" % pid))


def connect_from(source, port):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(2.0)
    s.connect(("127.0.0.1", port))
    return s


class SlowCrowd(threading.Thread):
    """Connections spread over the peers' addresses and both servers. Each sends a few bytes
    every `every` seconds and never finishes its head; one the program closes is opened again
    after `pause` seconds."""

    def __init__(self, ports, per_port, every=2.0, pause=1.0):
        super().__init__(daemon=True)
        self.ports = ports
        self.every = every
        self.pause = pause
        self.sel = selectors.DefaultSelector()
        self.stopping = threading.Event()
        self.slots = [(ports[i % len(ports)], PEERS[(i // len(ports)) % len(PEERS)])
                      for i in range(per_port * len(ports))]
        self.socks = [None] * len(self.slots)
        self.due = [0.0] * len(self.slots)  # next send, or the time to open again
        self.opened = 0
        self.closed_by_program = 0

    def _open(self, i, now):
        port, source = self.slots[i]
        try:
            s = connect_from(source, port)
        except OSError:
            self.due[i] = now + self.pause
            return
        s.setblocking(False)
        self.sel.register(s, selectors.EVENT_READ, i)
        self.socks[i] = s
        self.opened += 1
        self._send(i, s, now, first=True)

    def _send(self, i, s, now, first=False):
        web = self.slots[i][0] == self.ports[-1]
        if web:
            data = b"GET /api/zile HTTP/1.1\r\n" if first else b"X-Slow: 1\r\n"
        else:
            data = b"\x16\x03\x01" if first else b"\x00"  # a TLS record that never ends
        try:
            s.send(data)
        except OSError:
            self._drop(i, now)
            return
        self.due[i] = now + self.every

    def _drop(self, i, now):
        s = self.socks[i]
        if s is not None:
            self.sel.unregister(s)
            s.close()
            self.socks[i] = None
        self.due[i] = now + self.pause

    def run(self):
        for i in range(len(self.slots)):
            if self.stopping.is_set():
                break
            self._open(i, time.monotonic())
        while not self.stopping.is_set():
            for key, _ in self.sel.select(timeout=0.05):
                i = key.data
                try:
                    got = self.socks[i].recv(4096)
                except OSError:
                    got = b""
                if not got:
                    self.closed_by_program += 1
                    self._drop(i, time.monotonic())
            now = time.monotonic()
            for i, when in enumerate(self.due):
                if when > now:
                    continue
                if self.socks[i] is None:
                    self._open(i, now)
                else:
                    self._send(i, self.socks[i], now)

    def finish(self):
        self.stopping.set()
        self.join(timeout=30)
        for i in range(len(self.socks)):
            self._drop(i, 0)


class ManyPeersTest(unittest.TestCase):
    def setUp(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        need = 2 * SLOW_PER_SERVER + 2 * IDLE_PER_SERVER + 200
        if hard != resource.RLIM_INFINITY and hard < need:
            self.skipTest("the descriptor limit %d is below the %d this test opens" % (hard, need))
        if soft != resource.RLIM_INFINITY and soft < need:
            resource.setrlimit(resource.RLIMIT_NOFILE, (need, hard))
        self.home = IsolatedHome()

    def tearDown(self):
        self.home.close()

    def probe(self, what):
        """Runs the phone's ping and the visitor's request PROBES times each; the slowest
        answer of each and how many were right and in time."""
        phone = HttpsPhone(self.phone_port, self.amprenta, timeout=5.0)
        worst = {"ping": 0.0, "web": 0.0}
        good = {"ping": 0, "web": 0}
        for _ in range(PROBES):
            t0 = time.monotonic()
            try:
                ok = phone.ping().status == 200
            except OSError:
                ok = False
            took = time.monotonic() - t0
            worst["ping"] = max(worst["ping"], took)
            good["ping"] += ok and took < ANSWER_LIMIT_S

            t0 = time.monotonic()
            try:
                c = http.client.HTTPConnection("127.0.0.1", self.home.web_port, timeout=5.0)
                c.request("GET", "/api/zile", headers={"Cookie": self.cookie})
                r = c.getresponse()
                ok = r.status == 200 and json.loads(r.read()) == []
                c.close()
            except (OSError, http.client.HTTPException):
                ok = False
            took = time.monotonic() - t0
            worst["web"] = max(worst["web"], took)
            good["web"] += ok and took < ANSWER_LIMIT_S
        print("%s: ping %d/%d (slowest %.0f ms), web %d/%d (slowest %.0f ms)" % (
            what, good["ping"], PROBES, worst["ping"] * 1000, good["web"], PROBES, worst["web"] * 1000))
        self.assertEqual(good, {"ping": PROBES, "web": PROBES}, what)

    def test_idle_and_slow_crowds_never_keep_a_phone_or_a_visitor_waiting(self):
        started = time.monotonic()
        proc = self.home.start()
        start = counts(proc.pid)
        stare = json.loads(self.home.call("stare").stdout)
        self.phone_port = stare["server"]["port"]
        self.amprenta = stare["server"]["amprenta"]
        r = self.home.call("seteaza_web", '{"utilizator":"ana","parola":"parola-ana"}')
        self.assertEqual(r.returncode, 0, r.stderr)
        c = http.client.HTTPConnection("127.0.0.1", self.home.web_port, timeout=10)
        c.request("POST", "/api/intra", body=json.dumps({"utilizator": "ana", "parola": "parola-ana"}),
                  headers={"Content-Type": "application/json"})
        reply = c.getresponse()
        reply.read()
        self.assertEqual(reply.status, 200)
        self.cookie = reply.getheader("Set-Cookie").split(";")[0]
        c.close()

        # Six hundred idle connections on each server, thirty from each of twenty addresses
        # (within the phones' share per address): more than either server's cap.
        idle = [connect_from(PEERS[i % len(PEERS)], port)
                for port in (self.phone_port, self.home.web_port) for i in range(IDLE_PER_SERVER)]
        # Each server holds its cap of 512, each connection with its socket and a watch on it.
        held = eventually(lambda: counts(proc.pid)[1] - start[1] >= 2 * 2 * 512, timeout=30, step=0.1)
        self.assertTrue(held, "the servers took the idle connections (%s)" % (counts(proc.pid),))
        print("idle crowd held: threads %d, descriptors %d (at start %d, %d)" % (*counts(proc.pid), *start))
        self.probe("600 idle connections per server from 20 addresses")
        for s in idle:
            s.close()

        crowd = SlowCrowd([self.phone_port, self.home.web_port], SLOW_PER_SERVER)
        crowd.start()
        try:
            self.assertTrue(eventually(lambda: crowd.opened >= 2 * SLOW_PER_SERVER, timeout=20, step=0.1),
                            "the crowd opened only %d connections" % crowd.opened)
            # Let the crowd be closed and come back a few times before the probes.
            eventually(lambda: crowd.closed_by_program >= SLOW_PER_SERVER, timeout=5, step=0.1)
            peak = counts(proc.pid)
            self.probe("2000 slow reconnecting connections")
            print("slow crowd: %d opened, %d closed by the program; threads %d, descriptors %d" % (
                crowd.opened, crowd.closed_by_program, *peak))
        finally:
            crowd.finish()

        # Connection threads left waiting for work end after 30 s without any.
        back = eventually(lambda: counts(proc.pid) == start, timeout=45, step=0.5)
        self.assertTrue(back, "threads and descriptors %s, at start %s" % (counts(proc.pid), start))
        print("back to start after %.0f s in all: threads %d, descriptors %d" % (
            time.monotonic() - started, *start))


if __name__ == "__main__":
    unittest.main()
