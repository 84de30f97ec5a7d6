"""Starts over files that went bad, and a data folder that cannot be written: the server's
identity, the protected Cloudflare token and the index of received recordings. Nothing is
lost, the start says what it did, and a phone never has to send a recording twice."""
import glob
import hashlib
import json
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from kroa_e2e import IsolatedHome  # noqa: E402
from phone_client import sha256_hex  # noqa: E402
from phone_e2e import RunningKroa  # noqa: E402

WHEN_MS = 1717243200000  # 2024-06-01 12:00:00 UTC


def recording(n, size=40000):
    """Bytes that stand for a recording: different for every n."""
    out = bytearray()
    block = 0
    while len(out) < size:
        out += hashlib.sha256(b"%d/%d" % (n, block)).digest()
        block += 1
    return bytes(out[:size])


def make_unreadable(path):
    """The file cannot be read by the program: mode 000, or, for root (who reads anything),
    a folder in its place."""
    if os.geteuid() == 0:
        os.remove(path)
        os.mkdir(path)
    else:
        os.chmod(path, 0)


def cut_short(path):
    """The file as a crash in the middle of writing it would leave it."""
    data = read(path)
    with open(path, "wb") as f:
        f.write(data[:50])


def garbage(path):
    with open(path, "wb") as f:
        f.write(b"\x30\x03\x02\x01\x00")


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Run:
    """One start of kroa --headless in a home: its status, then SIGTERM, its exit code and log."""

    def __init__(self, home):
        self.home = home
        self.proc = home.start()

    def stare(self):
        r = self.home.call("stare")
        assert r.returncode == 0, r.stderr
        return json.loads(r.stdout)

    def call(self, name, args):
        r = self.home.call(name, json.dumps(args))
        assert r.returncode == 0, (name, r.stderr)
        return json.loads(r.stdout)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        _, err = self.proc.communicate(timeout=30)
        return self.proc.returncode, err.decode("utf-8", "replace")


class Identity(unittest.TestCase):
    def test_bad_certificate_or_key_is_set_aside_and_the_start_says_so(self):
        cases = [
            ("cheie.der", garbage, "cheie.der is damaged ("),
            ("certificat.der", cut_short, "certificat.der is damaged ("),
            ("certificat.der", make_unreadable, "certificat.der cannot be read: "),
            ("cheie.der", make_unreadable, "cheie.der cannot be read: "),
        ]
        for name, damage, why in cases:
            with self.subTest(file=name, why=why):
                home = IsolatedHome()
                self.addCleanup(home.close)
                first = Run(home)
                old = first.stare()["server"]["amprenta"]
                self.assertEqual(first.stop()[0], 0)
                folder = home.data_folder
                before = {n: read(os.path.join(folder, n)) for n in ("certificat.der", "cheie.der")}
                damage(os.path.join(folder, name))
                unreadable = damage is make_unreadable
                damaged = None if unreadable else read(os.path.join(folder, name))

                second = Run(home)
                new = second.stare()["server"]["amprenta"]
                code, log = second.stop()
                self.assertEqual(code, 0, log)
                self.assertNotEqual(new, old)
                with open(os.path.join(folder, "certificat.der"), "rb") as f:
                    self.assertEqual(sha256_hex(f.read()), new)
                # The log names the file, why, and where the old pair went; no bare library text.
                lines = [l for l in log.splitlines() if why in l]
                self.assertEqual(len(lines), 1, log)
                self.assertTrue(lines[0].startswith("kroa: " + why), lines[0])
                self.assertIn("set aside as certificat.der.stricat-", lines[0])
                self.assertIn("cheie.der.stricat-", lines[0])
                # Both old files are kept: the one that went bad as it is, the other whole. An
                # unreadable one, made readable again, is the old identity, one rename away.
                for n, content in before.items():
                    kept = glob.glob(os.path.join(folder, n + ".stricat-*"))
                    self.assertEqual(len(kept), 1, n)
                    if n == name and unreadable and os.geteuid() == 0:
                        self.assertTrue(os.path.isdir(kept[0]))
                        continue
                    if n == name and unreadable:
                        os.chmod(kept[0], 0o600)
                    self.assertEqual(read(kept[0]), damaged if n == name and damaged is not None else content)


class CloudflareToken(unittest.TestCase):
    def test_token_survives_a_key_file_problem_and_opens_again_when_the_key_is_back(self):
        def missing(path):
            os.remove(path)

        def damaged(path):
            with open(path, "wb") as f:
                f.write(b"scurt")

        def key_state(path):
            if not os.path.exists(path):
                return None
            if os.path.isdir(path):
                return "folder"
            return read(path) if os.access(path, os.R_OK) else "mode 000"

        for problem in (missing, make_unreadable, damaged):
            with self.subTest(problem=problem.__name__):
                home = IsolatedHome()
                self.addCleanup(home.close)
                run = Run(home)
                self.assertIsNone(run.call("seteaza_cf", {"token": "cf-e2e-0123456789", "domeniu": "exemplu.ro"}))
                self.assertTrue(run.stare()["cf_token"])
                self.assertEqual(run.stop()[0], 0)
                settings = os.path.join(home.data_folder, "setari.json")
                stored = json.loads(read(settings))["cf_token"]
                self.assertTrue(stored.startswith("kroa-secret1:"))
                key = os.path.join(home.env["XDG_CONFIG_HOME"], "com.dalvorn.kroa", "cheie")
                good_key = read(key)

                problem(key)
                before = key_state(key)
                run = Run(home)
                # The start and a save of another setting keep the token as it was stored.
                self.assertEqual(json.loads(read(settings)).get("cf_token"), stored)
                self.assertIsNone(run.call("seteaza_limba", {"limba": "en"}))
                self.assertEqual(json.loads(read(settings)).get("cf_token"), stored)
                s = run.stare()
                self.assertFalse(s["cf_token"])
                self.assertTrue(s["cf_token_eroare"].startswith("cheie|"), s["cf_token_eroare"])
                self.assertEqual(run.stop()[0], 0)
                self.assertEqual(json.loads(read(settings)).get("cf_token"), stored)
                # No new key was made over (or in place of) the old one.
                self.assertEqual(key_state(key), before)

                # The key back: the token opens again.
                if os.path.isdir(key):
                    os.rmdir(key)
                elif os.path.exists(key):
                    os.remove(key)
                with open(key, "wb") as f:
                    f.write(good_key)
                os.chmod(key, 0o600)
                run = Run(home)
                s = run.stare()
                self.assertTrue(s["cf_token"])
                self.assertEqual(s["cf_token_eroare"], "")
                self.assertEqual(run.stop()[0], 0)


class ReceivedIndex(unittest.TestCase):
    def setUp(self):
        self.kroa = RunningKroa()
        self.addCleanup(self.kroa.close)

    def restart(self):
        self.assertEqual(self.kroa.home.stop(self.kroa.proc), 0)
        self.kroa.start()

    def test_no_recording_is_filed_twice_when_primite_cannot_be_written(self):
        primite = os.path.join(self.kroa.home.data_folder, "primite.txt")
        # A start after a crash that cut the last line short of its line end.
        os.makedirs(self.kroa.home.data_folder, mode=0o700, exist_ok=True)
        earlier = recording(0)
        with open(primite, "w") as f:
            f.write(sha256_hex(earlier))
        self.kroa.start()
        self.kroa.accepted_phone(1, "Hol")
        phone = self.kroa.phone(1)
        first = recording(1)
        self.assertEqual(phone.upload(first, nume="Hol.wav", data_ms=WHEN_MS).json()["stare"], "complet")

        # primite.txt cannot be written (a folder in its place): the upload is filed, its
        # reply unchanged, the status shows why, and the PC knows the recording.
        os.remove(primite)
        os.mkdir(primite)
        second = recording(2)
        r = phone.upload(second, nume="Hol.wav", data_ms=WHEN_MS)
        self.assertEqual((r.status, r.json()["stare"]), (200, "complet"))
        shown = self.kroa.stare().get("primite_eroare")
        self.assertEqual(phone.upload(second, nume="Hol.wav", data_ms=WHEN_MS).json(), {"stare": "exista"})
        # Writable again by the quit: it is written whole then.
        os.rmdir(primite)
        self.restart()
        phone = self.kroa.phone(1)
        for data in (earlier, first, second):
            self.assertEqual(phone.have(sha256_hex(data)).json(), {"stare": "exista"})
        self.assertTrue(shown.startswith("scriere|primite.txt: "), shown)
        self.assertEqual(self.kroa.stare()["primite_eroare"], "")

        # A full disk: the next filing writes the whole index anew and the error goes.
        os.remove(primite)
        os.symlink("/dev/full", primite)
        third, fourth = recording(3), recording(4)
        self.assertEqual(phone.upload(third, nume="Hol.wav", data_ms=WHEN_MS).json()["stare"], "complet")
        shown = self.kroa.stare().get("primite_eroare")
        self.assertEqual(phone.upload(fourth, nume="Hol.wav", data_ms=WHEN_MS).json()["stare"], "complet")
        shown_after = self.kroa.stare().get("primite_eroare")
        self.restart()
        phone = self.kroa.phone(1)
        for data in (earlier, first, second, third, fourth):
            self.assertEqual(phone.upload(data, nume="Hol.wav", data_ms=WHEN_MS).json(), {"stare": "exista"})
        day = os.path.join(self.kroa.stare()["inbox"], "2024-06-01")
        self.assertEqual(len(os.listdir(day)), 4)
        self.assertEqual(shown, "scriere|primite.txt: No space left on device (os error 28)")
        self.assertEqual(shown_after, "")


if __name__ == "__main__":
    unittest.main()
