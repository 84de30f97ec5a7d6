"""The tunnel of `kroa --headless` with a fake tunnel client first on its PATH: the client
follows the settings, and no client outlives the program."""
import json
import os
import shutil
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from kroa_e2e import IsolatedHome, gone  # noqa: E402

FAKE = os.environ.get("KROA_FAKE_CLOUDFLARED", "build/test/kroa_fake_cloudflared")


def eventually(pred, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if pred():
            return True
        time.sleep(0.05)
    return False


class TunnelTest(unittest.TestCase):
    def setUp(self):
        self.home = IsolatedHome()
        self.bin = os.path.join(self.home.root, "bin")
        os.makedirs(self.bin)
        shutil.copy(FAKE, os.path.join(self.bin, "cloudflared"))
        os.chmod(os.path.join(self.bin, "cloudflared"), 0o755)
        with open(os.path.join(self.bin, "script.txt"), "w") as f:
            f.write("say 2024-05-01T10:00:00Z INF Registered tunnel connection connIndex=0\n")
        self.home.env["PATH"] = self.bin + os.pathsep + self.home.env.get("PATH", "/usr/bin:/bin")

    def tearDown(self):
        for pid in self.runs():
            if not gone(pid):
                os.kill(pid, signal.SIGKILL)
        self.home.close()

    def runs(self):
        try:
            with open(os.path.join(self.bin, "runs.txt")) as f:
                return [int(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def wait_run(self, n):
        self.assertTrue(eventually(lambda: len(self.runs()) >= n and os.path.exists(
            os.path.join(self.bin, f"run-{self.runs()[n - 1]}.txt"))), f"run {n} did not come")
        pid = self.runs()[n - 1]
        with open(os.path.join(self.bin, f"run-{pid}.txt")) as f:
            args = [line[4:].rstrip("\n") for line in f if line.startswith("arg ")]
        return pid, args

    def ok(self, name, args="{}"):
        r = self.home.call(name, args)
        self.assertEqual(r.returncode, 0, (name, r.stderr))
        return json.loads(r.stdout)

    def tunnel_state(self):
        return self.ok("stare")["web"]["tunel_stare"]

    def set_tunnel(self, on, name):
        self.assertIsNone(self.ok("seteaza_tunel", json.dumps(
            {"on": on, "nume": name, "adresa": "casa.exemplu.ro", "token": None})))

    def test_the_client_follows_the_settings_and_ends_with_kroa(self):
        proc = self.home.start()
        self.set_tunnel(True, "casa")
        self.assertEqual(self.tunnel_state(), {"pornit": False, "conectat": False, "eroare": "fara_parola"})
        self.assertIsNone(self.ok("seteaza_web", '{"utilizator":"ana","parola":"parola-lunga"}'))
        first, args = self.wait_run(1)
        self.assertEqual(args[-2:], ["run", "casa"])
        self.assertTrue(eventually(lambda: self.tunnel_state() == {
            "pornit": True, "conectat": True, "eroare": ""}), self.tunnel_state())
        pid_file = os.path.join(self.home.data_folder, "tunel.pid")
        with open(pid_file) as f:
            self.assertEqual(f.read(), str(first))

        # New settings restart the client with them.
        self.set_tunnel(True, "birou")
        self.assertTrue(gone(first))
        second, args = self.wait_run(2)
        self.assertEqual(args[-1], "birou")

        # Switched off: no client.
        self.set_tunnel(False, "birou")
        self.assertTrue(gone(second))
        self.assertFalse(os.path.exists(pid_file))
        self.assertEqual(self.tunnel_state(), {"pornit": False, "conectat": False, "eroare": ""})

        # Quitting ends a running client.
        self.set_tunnel(True, "birou")
        third, _ = self.wait_run(3)
        self.assertEqual(self.home.stop(proc), 0)
        self.assertTrue(gone(third))
        self.assertFalse(os.path.exists(pid_file))

    def test_a_client_left_by_a_killed_kroa_is_ended_at_the_next_start(self):
        proc = self.home.start()
        self.assertIsNone(self.ok("seteaza_web", '{"utilizator":"ana","parola":"parola-lunga"}'))
        self.set_tunnel(True, "casa")
        left, _ = self.wait_run(1)
        # A program that cannot clean up leaves its client running.
        self.home.stop(proc, signal.SIGKILL)
        self.assertFalse(gone(left))

        proc = self.home.start()
        self.assertTrue(eventually(lambda: gone(left)), "the leftover client still runs")
        fresh, _ = self.wait_run(2)
        self.assertEqual(self.home.stop(proc), 0)
        self.assertTrue(gone(fresh))


if __name__ == "__main__":
    unittest.main()
