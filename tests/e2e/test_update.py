"""An update installed by a running `kroa --headless` that lies in a version folder, from a
loopback HTTPS update server with a signing key made here: the package is unpacked into a
new version folder, ~/.local/bin/kroa switched to it, the new program started with
--ascuns, and the old one quits so that the new one becomes the running instance."""
import base64
import http.server
import io
import json
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from kroa_e2e import BINARY, IsolatedHome, eventually, gone  # noqa: E402


def openssl(*args, data=None):
    return subprocess.run(["openssl", *args], input=data, capture_output=True, check=True).stdout


class Signer:
    """minisign's formats, with an Ed25519 key made by the openssl command."""

    def __init__(self, folder):
        self.key = os.path.join(folder, "sign.pem")
        openssl("genpkey", "-algorithm", "ed25519", "-out", self.key)
        raw = openssl("pkey", "-in", self.key, "-pubout", "-outform", "DER")[-32:]
        self.id = os.urandom(8)
        text = ("untrusted comment: minisign public key\n" +
                base64.b64encode(b"Ed" + self.id + raw).decode() + "\n")
        self.setting = base64.b64encode(text.encode()).decode()

    def _sign(self, message):
        with tempfile.NamedTemporaryFile() as f:
            f.write(message)
            f.flush()
            return openssl("pkeyutl", "-sign", "-rawin", "-inkey", self.key, "-in", f.name)

    def signature(self, data, trusted):
        sig = self._sign(data)
        glob = self._sign(sig + trusted.encode())
        text = ("untrusted comment: signature from minisign secret key\n" +
                base64.b64encode(b"Ed" + self.id + sig).decode() + "\ntrusted comment: " + trusted + "\n" +
                base64.b64encode(glob).decode() + "\n")
        return base64.b64encode(text.encode()).decode()


def package(script):
    """A .tar.gz of an installed copy whose bin/kroa is `script`, with a stand-in for its
    window module beside it."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        for name, data in (("bin/kroa", script.encode()), ("bin/kroa-window.so", b"window stand-in")):
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o755
            tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


class UpdateInstallTest(unittest.TestCase):
    def setUp(self):
        self.home = IsolatedHome()
        root = self.home.root
        self.new_pid = None
        self.old = None
        self.started = os.path.join(root, "started.txt")
        # The server: a certificate for 127.0.0.1 the program is told to trust.
        self.cert = os.path.join(root, "cert.pem")
        keyfile = os.path.join(root, "key.pem")
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                "-keyout", keyfile, "-out", self.cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1")
        self.files = {}
        files = self.files

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = files.get(self.path)
                self.send_response(200 if body is not None else 404)
                self.send_header("Content-Length", str(len(body or b"")))
                self.end_headers()
                self.wfile.write(body or b"")

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.cert, keyfile)
        self.server.socket = ctx.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        base = f"https://127.0.0.1:{self.server.server_address[1]}"

        # The new version: a program that notes how it was started and runs this build's Kroa.
        signer = Signer(root)
        pkg = package(f"#!/bin/sh\necho \"$$ $* $KROA_RESTART_AFTER\" >> '{self.started}'\n"
                      f"exec '{os.path.abspath(BINARY)}' --headless \"$@\"\n")
        files["/kroa-0.6.0.tar.gz"] = pkg
        files["/latest.json"] = json.dumps({
            "version": "0.6.0", "notes": "Note", "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {"linux-x86_64": {"url": base + "/kroa-0.6.0.tar.gz",
                                           "signature": signer.signature(pkg, "version:0.6.0")}}}).encode()
        self.home.env.update({"KROA_TEST_UPDATE_ENDPOINT": base + "/latest.json",
                              "KROA_TEST_UPDATE_KEY": signer.setting, "KROA_TEST_UPDATE_CA": self.cert})

        # The installed copy that runs now.
        self.versions = os.path.join(self.home.data_folder, "versiuni")
        self.installed = os.path.join(self.versions, "0.5.0", "bin", "kroa")
        os.makedirs(os.path.dirname(self.installed))
        shutil.copy(BINARY, self.installed)

    def tearDown(self):
        if self.new_pid and not gone(self.new_pid):
            os.kill(self.new_pid, signal.SIGTERM)
            if not eventually(lambda: gone(self.new_pid), timeout=15):
                os.kill(self.new_pid, signal.SIGKILL)
        self.server.shutdown()
        self.server.server_close()
        if self.old and self.old.poll() is None:
            self.old.kill()
            self.old.wait()
        self.home.close()
        shutil.rmtree(self.home.root, ignore_errors=True)

    def test_install_switches_the_link_and_hands_over_to_the_new_version(self):
        old = subprocess.Popen([self.installed, "--headless"], env=self.home.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.old = old
        self.assertTrue(eventually(self.home.answers), "the installed copy did not come up")

        # Start with the system (switched on by the first start) launches the program link,
        # which every update switches, not this version's folder.
        link = os.path.join(self.home.env["HOME"], ".local", "bin", "kroa")
        with open(self.home.autostart_entry) as f:
            self.assertIn(f"\nExec={link} --ascuns\n", f.read())

        checked = self.home.call("verifica_actualizare")
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertEqual(json.loads(checked.stdout)["noua"], "0.6.0")

        # The old program quits once the new one runs: its answer may never come.
        try:
            self.home.call("instaleaza_actualizare", timeout=60)
        except subprocess.TimeoutExpired:
            pass
        self.assertEqual(old.wait(timeout=60), 0)

        self.assertTrue(eventually(lambda: os.path.exists(self.started)), "the new version did not start")
        with open(self.started) as f:
            pid, *args = f.read().split()
        self.new_pid = int(pid)
        self.assertEqual(args, ["--ascuns", str(old.pid)])
        # The new one took over the single instance.
        self.assertTrue(eventually(self.home.answers, timeout=40), "the new version does not answer")
        self.assertFalse(gone(self.new_pid))

        self.assertEqual(os.readlink(link), os.path.join(self.versions, "0.6.0", "bin", "kroa"))
        self.assertEqual(sorted(os.listdir(self.versions)), ["0.5.0", "0.6.0"])
        with open(self.home.autostart_entry) as f:
            self.assertIn(f"\nExec={link} --ascuns\n", f.read())
        status = json.loads(self.home.call("stare").stdout)["actualizare"]
        self.assertEqual(status, {"noua": "", "note": "", "verificat_la": 0, "instaleaza": False, "eroare": ""})


if __name__ == "__main__":
    unittest.main()
