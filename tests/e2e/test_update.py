"""Updates installed by a running `kroa --headless` that lies in a version folder, from a
loopback HTTPS update server. Every package is made by scripts/publish-update.sh and signed
by the real minisign with a key made here, whose public key the program is given.

A good package (this build, installed as `cmake --install` lays it out) is unpacked into a
new version folder and its program started headless like the old one; once it answers,
~/.local/bin/kroa is switched to it, the caller of the install hears so, and the old one
quits. A package whose program exits at once, hangs or cannot open a display is taken back:
the old program goes on with its socket and servers, the link and the autostart entry are as
they were, the failed version's folder is kept aside and the error names what the new program
said last. An old program that ends while the new one is on trial leaves the old version to
start, and no process of the new one."""
import base64
import http.server
import json
import os
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(__file__))
from kroa_e2e import BINARY, IsolatedHome, copy_program, eventually, gone  # noqa: E402

SOURCE = os.environ.get("KROA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PUBLISH = os.path.join(SOURCE, "scripts", "publish-update.sh")


def openssl(*args):
    return subprocess.run(["openssl", *args], capture_output=True, check=True).stdout


def listener_pid(socket_path):
    """The process listening on the single-instance socket."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(socket_path)
        pid, _, _ = struct.unpack("3i", s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i")))
    return pid


class UpdateServer:
    """A loopback HTTPS server of the files in `folder`, and the minisign key its updates are
    signed with; `env` is what the program is told about both."""

    def __init__(self, home):
        root = home.root
        self.folder = os.path.join(root, "served")
        os.makedirs(self.folder)
        cert = os.path.join(root, "cert.pem")
        keyfile = os.path.join(root, "key.pem")
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", keyfile, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1")
        folder = self.folder

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = os.path.join(folder, os.path.basename(self.path))
                body = None
                if os.path.isfile(path):
                    with open(path, "rb") as f:
                        body = f.read()
                self.send_response(200 if body is not None else 404)
                self.send_header("Content-Length", str(len(body or b"")))
                self.end_headers()
                self.wfile.write(body or b"")

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, keyfile)
        self.server.socket = ctx.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.base = f"https://127.0.0.1:{self.server.server_address[1]}"

        # A key without a password, as `minisign -G -W` makes it.
        self.secret = os.path.join(root, "minisign.key")
        public = os.path.join(root, "minisign.pub")
        subprocess.run(["minisign", "-G", "-W", "-p", public, "-s", self.secret], check=True,
                       capture_output=True)
        with open(public, "rb") as f:
            pubkey = base64.b64encode(f.read()).decode()
        home.env.update({"KROA_TEST_UPDATE_ENDPOINT": self.base + "/latest.json",
                         "KROA_TEST_UPDATE_KEY": pubkey, "KROA_TEST_UPDATE_CA": cert})

    def publish(self, version, tree=None):
        """Publishes `version` with the script: the tree given, else this build installed."""
        env = dict(os.environ, KROA_UPDATE_BASE_URL=self.base, KROA_PUBLISH_ANY_VERSION="1",
                   KROA_UPDATE_NOTES="Note")
        if tree:
            env["KROA_PUBLISH_TREE"] = tree
        else:
            # The build the tests run: nothing is compiled again.
            env["KROA_PUBLISH_BUILD_DIR"] = os.path.dirname(os.path.abspath(BINARY))
        r = subprocess.run([PUBLISH, version, self.folder, self.secret], env=env, capture_output=True,
                           text=True, timeout=240)
        if r.returncode != 0:
            raise AssertionError(f"publish-update.sh failed: {r.stdout}\n{r.stderr}")

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class InstalledCopy(unittest.TestCase):
    """An installed 0.5.0 that runs headless, the program link and start with the system
    pointing at it as the first install by hand left them."""

    def setUp(self):
        self.home = IsolatedHome()
        self.server = UpdateServer(self.home)
        self.versions = os.path.join(self.home.data_folder, "versiuni")
        self.installed = os.path.join(self.versions, "0.5.0", "bin", "kroa")
        os.makedirs(os.path.dirname(self.installed))
        copy_program(os.path.dirname(self.installed))
        self.link = os.path.join(self.home.env["HOME"], ".local", "bin", "kroa")
        os.makedirs(os.path.dirname(self.link))
        os.symlink(self.installed, self.link)
        self.new_pid = None
        self.old = None

    def tearDown(self):
        if self.new_pid and not gone(self.new_pid):
            os.kill(self.new_pid, 9)
        if self.old and self.old.poll() is None:
            self.old.kill()
            self.old.wait()
        self.server.close()
        self.home.close()

    def start_old(self):
        self.old = subprocess.Popen([self.installed, "--headless"], env=self.home.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(eventually(self.home.answers), "the installed copy did not come up")

    def check(self):
        checked = self.home.call("verifica_actualizare")
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertEqual(json.loads(checked.stdout)["noua"], "0.6.0")


class UpdateInstallTest(InstalledCopy):
    def test_the_new_version_runs_headless_like_the_old_one_which_then_quits(self):
        self.server.publish("0.6.0")
        self.start_old()
        self.check()
        # Start with the system (switched on by the first start) launches the program link.
        with open(self.home.autostart_entry) as f:
            self.assertIn(f"\nExec={self.link} --ascuns\n", f.read())

        # The caller hears that the install went well before the old program quits.
        r = self.home.call("instaleaza_actualizare", timeout=120)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b"null\n", b""))
        self.assertEqual(self.old.wait(timeout=90), 0)

        # The new one holds the single instance, started headless from the new folder.
        self.assertTrue(eventually(self.home.answers, timeout=40), "the new version does not answer")
        self.new_pid = listener_pid(self.home.socket_path)
        program = os.path.join(self.versions, "0.6.0", "bin", "kroa")
        self.assertEqual(os.readlink(f"/proc/{self.new_pid}/exe"), program)
        with open(f"/proc/{self.new_pid}/cmdline", "rb") as f:
            self.assertEqual(f.read().split(b"\0")[1:-1], [b"--headless"])

        self.assertEqual(os.readlink(self.link), program)
        self.assertEqual(sorted(os.listdir(self.versions)), ["0.5.0", "0.6.0"])
        with open(self.home.autostart_entry) as f:
            self.assertIn(f"\nExec={self.link} --ascuns\n", f.read())
        status = json.loads(self.home.call("stare").stdout)["actualizare"]
        self.assertEqual(status, {"noua": "", "note": "", "verificat_la": 0, "instaleaza": False, "eroare": ""})


class UpdateTakenBackTest(InstalledCopy):
    def test_a_new_version_that_does_not_start_leaves_the_old_one_running(self):
        self.home.env["KROA_TEST_RESTART_DEADLINE_MS"] = "3000"
        real = os.path.abspath(BINARY)
        cases = [
            ("exits at once", "exit 3\n", "noua versiune s-a oprit la pornire (cod 3)"),
            ("hangs", "exec sleep 600\n", "noua versiune nu a raspuns in 3 s"),
            # This build, started hidden with its window where there is no display.
            ("cannot open a display", f"exec env -u DISPLAY -u WAYLAND_DISPLAY '{real}' --ascuns\n",
             "noua versiune s-a oprit la pornire (cod "),
        ]
        # What each said last on its standard error, in the error text.
        said = {"cannot open a display": ', ultimul mesaj: "Kroa nu a putut porni: '}
        self.start_old()
        with open(self.home.autostart_entry, "rb") as f:
            entry = f.read()
        for name, body, why in cases:
            with self.subTest(name):
                tree = tempfile.mkdtemp(dir=self.home.root)
                os.makedirs(os.path.join(tree, "bin"))
                program = os.path.join(tree, "bin", "kroa")
                with open(program, "w") as f:
                    f.write("#!/bin/sh\n" + body)
                os.chmod(program, 0o755)
                # A package must carry the program's modules beside it.
                for module in ("kroa-program.so", "kroa-window.so"):
                    with open(os.path.join(tree, "bin", module), "wb") as f:
                        f.write(b"module stand-in")
                self.server.publish("0.6.0", tree)
                self.check()

                r = self.home.call("instaleaza_actualizare", timeout=90)
                self.assertEqual(r.returncode, 1, r.stdout)
                error = r.stderr.decode().strip()
                self.assertTrue(error.startswith(f"actualizare|versiunea 0.6.0 nu a pornit ({why}"), error)
                self.assertIn("merge mai departe versiunea 0.5.0", error)
                if name in said:
                    self.assertIn(said[name], error)
                else:
                    self.assertNotIn("ultimul mesaj", error)

                # The old program goes on, with its socket, its servers and its status.
                self.assertIsNone(self.old.poll())
                self.assertEqual(listener_pid(self.home.socket_path), self.old.pid)
                status = json.loads(self.home.call("stare").stdout)
                self.assertEqual(status["actualizare"]["eroare"], error)
                self.assertFalse(status["actualizare"]["instaleaza"])
                with urllib.request.urlopen(f"http://127.0.0.1:{self.home.web_port}/", timeout=10) as page:
                    self.assertEqual(page.status, 200)
                self.assertTrue(status["server"]["ruleaza"])

                # Everything the install changed is as it was; the failed version is kept aside.
                self.assertEqual(os.readlink(self.link), self.installed)
                with open(self.home.autostart_entry, "rb") as f:
                    self.assertEqual(f.read(), entry)
                folders = sorted(os.listdir(self.versions))
                self.assertEqual(len(folders), 2, folders)
                self.assertEqual(folders[0], "0.5.0")
                self.assertTrue(folders[1].startswith("0.6.0.esuat-"), folders)
                self.assertIn(os.path.join(self.versions, folders[1]), error)
                with open(os.path.join(self.versions, folders[1], "bin", "kroa")) as f:
                    self.assertEqual(f.read(), "#!/bin/sh\n" + body)


def written_pid(path):
    """The pid a script wrote into path, once it has written the whole line."""
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return None
    return int(text) if text.endswith("\n") else None


class UpdateEndedMidTrialTest(InstalledCopy):
    """The old program ends while the new version has not answered yet, as log-out,
    shutdown or a power cut would end it: the link and start with the system still launch
    the old version, no process of the new one is left, and the next start answers."""

    def test_the_old_program_ending_mid_trial_leaves_the_old_version_to_start(self):
        for sig in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=sig.name):
                self.start_old()
                with open(self.home.autostart_entry, "rb") as f:
                    entry = f.read()
                # A new version that never answers; a child of its own too.
                marks = tempfile.mkdtemp(dir=self.home.root)
                tree = tempfile.mkdtemp(dir=self.home.root)
                os.makedirs(os.path.join(tree, "bin"))
                program = os.path.join(tree, "bin", "kroa")
                with open(program, "w") as f:
                    f.write(f"#!/bin/sh\nsleep 600 &\necho $! > '{marks}/child'\necho $$ > '{marks}/trial'\n"
                            "exec sleep 600\n")
                os.chmod(program, 0o755)
                for module in ("kroa-program.so", "kroa-window.so"):
                    with open(os.path.join(tree, "bin", module), "wb") as f:
                        f.write(b"module stand-in")
                self.server.publish("0.6.2", tree)
                checked = self.home.call("verifica_actualizare")
                self.assertEqual(json.loads(checked.stdout)["noua"], "0.6.2", checked.stderr)

                install = subprocess.Popen([self.home.binary, "--call", "instaleaza_actualizare"], env=self.home.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                trial = eventually(lambda: written_pid(os.path.join(marks, "trial")), timeout=60)
                self.assertTrue(trial, "the new version was not started")
                child = written_pid(os.path.join(marks, "child"))
                self.old.send_signal(sig)
                self.old.wait(timeout=60)
                install.wait(timeout=60)

                # The link and start with the system launch the old version, as before.
                self.assertEqual(os.readlink(self.link), self.installed)
                with open(self.home.autostart_entry, "rb") as f:
                    self.assertEqual(f.read(), entry)
                # The new version's process is gone; a stop signal also ended what it started.
                self.assertTrue(eventually(lambda: gone(trial), timeout=30), "the new version is still running")
                if sig == signal.SIGTERM:
                    self.assertTrue(eventually(lambda: gone(child), timeout=30), "its child is still running")
                else:
                    os.kill(child, signal.SIGKILL)

                # What the next log-in would run: the program link, which answers.
                self.old = subprocess.Popen([self.link, "--headless"], env=self.home.env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.assertTrue(eventually(self.home.answers, timeout=60), "the next start does not answer")
                self.assertEqual(os.readlink(f"/proc/{listener_pid(self.home.socket_path)}/exe"), self.installed)
                self.old.terminate()
                self.assertEqual(self.old.wait(timeout=60), 0)


if __name__ == "__main__":
    unittest.main()
