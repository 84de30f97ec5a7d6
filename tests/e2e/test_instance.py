"""Single instance, argument hand-over, `--call` and the stop signals."""
import os
import signal
import socket
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from kroa_e2e import BINARY, IsolatedHome  # noqa: E402


class InstanceTest(unittest.TestCase):
    def setUp(self):
        self.home = IsolatedHome()
        self.addCleanup(self.home.close)

    def test_call_without_a_running_instance_exits_2(self):
        r = self.home.call("stare", "{}")
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, b"")

    def test_stop_signals_end_the_instance_with_0(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            proc = self.home.start()
            self.assertTrue(os.path.exists(self.home.socket_path))
            self.assertEqual(os.stat(self.home.socket_path).st_mode & 0o777, 0o600)
            self.assertEqual(self.home.stop(proc, sig), 0, sig)
            self.assertFalse(os.path.exists(self.home.socket_path))
            self.assertEqual(self.home.call("stare").returncode, 2)

    def test_unknown_names_and_bad_json(self):
        self.home.start()
        cases = [("Stare", "{}", b"Command Stare not found\n"),
                 ("stare ", "{}", b"Command stare  not found\n"),
                 ("arata_fisier", "{}",
                  b"invalid args `cale` for command `arata_fisier`: command arata_fisier "
                  b"missing required key cale\n")]
        for name, args, want in cases:
            r = self.home.call(name, args)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (1, b"", want), name)
        r = self.home.call("arata_fisier", "{nu e json")
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.startswith(b"invalid args: the arguments are not JSON: "), r.stderr)

    def test_second_launch_hands_over_and_exits_0(self):
        proc = self.home.start()
        started = time.monotonic()
        r = self.home.run(os.path.join(self.home.root, "Acasa.KROAKIT"), "--ascuns", timeout=15)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertLess(time.monotonic() - started, 10)
        self.assertIsNone(proc.poll(), "the first instance keeps running")
        # A second headless launch is a later launch too: it does not take over.
        r = self.home.run("--headless", timeout=15)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIsNone(proc.poll())

    def test_peer_of_another_user_is_refused(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to act as another user")
        proc = self.home.start()
        # Let the other user reach the socket, so that only the credentials check stands.
        path = self.home.env["XDG_RUNTIME_DIR"]
        for p in (self.home.root, path):
            os.chmod(p, 0o755)
        os.chmod(self.home.socket_path, 0o666)
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read_end)
            code = b"?"
            try:
                os.setgid(65534)
                os.setuid(65534)
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.settimeout(5)
                s.connect(self.home.socket_path)
                name, args = b"__ping", b"{}"
                # Once connected: an answer is "A"; a closed or reset connection is "R".
                code = b"R"
                try:
                    s.sendall(b"C" + struct.pack("<I", 2) + struct.pack("<I", len(name)) + name
                              + struct.pack("<I", len(args)) + args)
                    if s.recv(64):
                        code = b"A"
                except (BrokenPipeError, ConnectionResetError):
                    pass
            except OSError:
                code = b"E"   # could not even connect
            os.write(write_end, code)
            os._exit(0)
        os.close(write_end)
        os.waitpid(pid, 0)
        got = os.read(read_end, 1)
        os.close(read_end)
        self.assertEqual(got, b"R")
        self.assertIsNone(proc.poll())
        # The instance still answers its own user.
        self.assertEqual(self.home.call("__ping").stderr, b"Command __ping not found\n")


if __name__ == "__main__":
    unittest.main()
