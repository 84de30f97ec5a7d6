"""Single instance, argument hand-over, `--call` and the stop signals."""
import fcntl
import json
import os
import signal
import socket
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from kroa_e2e import BINARY, IsolatedHome, eventually  # noqa: E402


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

    def test_a_relative_kit_path_is_read_in_the_folder_of_the_launch(self):
        # The running instance works in a folder of its own; a later launch names the kit
        # relative to where it was started.
        elsewhere = os.path.join(self.home.root, "elsewhere")
        kits = os.path.join(self.home.root, "kits")
        os.makedirs(elsewhere)
        os.makedirs(os.path.join(kits, "sub"))
        kit = {"kroakit": 1, "loc": "Casa", "adresa": "casa.exemplu.ro", "tunel_token": "eyJ" + "A" * 60,
               "conturi": [{"utilizator": "casa", "parola": "pbkdf2-sha256$1$c2FyZQ$aGFzaA"}],
               "creat": "2024-05-01 10:00"}
        for folder in (kits, os.path.join(kits, "sub")):
            with open(os.path.join(folder, "Kroa-Casa.kroakit"), "w") as f:
                json.dump(kit, f)
        here = os.getcwd()
        os.chdir(elsewhere)
        try:
            self.home.start()
        finally:
            os.chdir(here)
        real = os.path.realpath(kits)
        for cwd, arg, want in ((kits, "Kroa-Casa.kroakit", os.path.join(real, "Kroa-Casa.kroakit")),
                               (self.home.root, "kits/sub/Kroa-Casa.kroakit",
                                os.path.join(os.path.realpath(self.home.root), "kits/sub/Kroa-Casa.kroakit")),
                               (elsewhere, os.path.join(kits, "Kroa-Casa.kroakit"), os.path.join(kits, "Kroa-Casa.kroakit"))):
            r = subprocess.run([self.home.binary, arg], env=self.home.env, cwd=cwd, capture_output=True,
                               text=True, timeout=30)
            self.assertEqual(r.returncode, 0, r.stderr)
            status = eventually(lambda: (lambda s: s if s["kit"] or s["kit_eroare"] else None)(
                json.loads(self.home.call("stare").stdout)))
            self.assertIsNotNone(status, arg)
            self.assertEqual((status["kit_eroare"], status["kit"] and status["kit"]["fisier"]), ("", want), arg)
            self.assertEqual(self.home.call("renunta_kit").returncode, 0)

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

    def test_runtime_folder_open_to_others_is_refused(self):
        os.chmod(self.home.env["XDG_RUNTIME_DIR"], 0o777)
        want = b"may be written by other users (mode 0777); refusing to use it"
        r = self.home.call("stare")
        self.assertEqual(r.returncode, 1)
        self.assertIn(want, r.stderr)
        r = self.home.run("--headless", timeout=15)
        self.assertEqual(r.returncode, 1)
        self.assertIn(want, r.stderr.encode())
        self.assertFalse(os.path.exists(self.home.socket_path))

    def test_socket_of_another_user_gets_nothing(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to listen as another user; "
                          "the check itself runs in PlatformSingleInstance.ListenerOfAnotherUserGetsNothing")
        # Another user holds the lock and listens on the socket before Kroa starts. (Made by
        # root in the user's own folder: a squatter would need a folder open to others, which
        # is refused before any socket is looked at.)
        lock = os.open(os.path.join(self.home.env["XDG_RUNTIME_DIR"], "com.dalvorn.kroa.lock"),
                       os.O_RDWR | os.O_CREAT, 0o600)
        squat = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        squat.bind(self.home.socket_path)
        ready_r, ready_w = os.pipe()
        got_r, got_w = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.setgid(65534)
                os.setuid(65534)
                fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                squat.listen(4)   # the listener's credentials are taken here
                squat.settimeout(15)
                os.write(ready_w, b"1")
                received = b""
                for _ in range(2):   # the call, then the second launch
                    conn, _ = squat.accept()
                    conn.settimeout(15)
                    while True:
                        piece = conn.recv(65536)
                        if not piece:
                            break
                        received += piece
                    conn.close()
                os.write(got_w, struct.pack("<I", len(received)) + received)
            finally:
                os._exit(0)
        os.close(lock)
        squat.close()
        self.assertEqual(os.read(ready_r, 1), b"1")
        held = b"is held by another user (uid 65534); nothing was sent to it"
        r = self.home.call("seteaza_web", json.dumps({"utilizator": "ana", "parola": "secreta-1234"}))
        self.assertEqual(r.returncode, 1)
        self.assertIn(held, r.stderr)
        r = self.home.run("--headless", os.path.join(self.home.root, "Acasa.kroakit"), timeout=30)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"the arguments were not handed over: the socket " + self.home.socket_path.encode(),
                      r.stderr.encode())
        self.assertIn(held, r.stderr.encode())
        os.waitpid(pid, 0)
        n = struct.unpack("<I", os.read(got_r, 4))[0]
        self.assertEqual(n, 0, os.read(got_r, n) if n else b"")

    def test_busy_instance_says_so(self):
        self.home.start()
        idle = []
        try:
            for _ in range(64):
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(self.home.socket_path)
                idle.append(s)
            r = self.home.call("stare")
            self.assertEqual((r.returncode, r.stderr),
                             (1, b"kroa: the running instance is busy: too many calls are open; try again\n"))
        finally:
            for s in idle:
                s.close()
        deadline = time.monotonic() + 10
        while True:
            r = self.home.call("__ping")
            if r.stderr == b"Command __ping not found\n" or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(r.stderr, b"Command __ping not found\n")


if __name__ == "__main__":
    unittest.main()
