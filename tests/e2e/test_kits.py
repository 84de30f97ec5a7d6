"""Places made through a loopback stand-in for the Cloudflare API (HTTPS with a CA of the
test's own): the token check, a kit made by `fa_kit` on one PC, its register line, and the
same kit opened with `kroa FILE.kroakit` on another PC, applied, and signed in with."""
import http.client
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest
import uuid

sys.path.insert(0, os.path.dirname(__file__))
from kroa_e2e import IsolatedHome, eventually  # noqa: E402

TOKEN = "cf-admin-token-123"
TUNNEL_TOKEN = "eyJ" + "A" * 90 + "=="


def make_ca(folder):
    """A CA and a certificate for 127.0.0.1 signed by it, made with the openssl tool."""
    def run(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, capture_output=True)
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
        "-subj", "/CN=Kroa e2e CA", "-keyout", "ca.key", "-out", "ca.pem")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=127.0.0.1",
        "-keyout", "server.key", "-out", "server.csr")
    with open(os.path.join(folder, "ext.cnf"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2",
        "-extfile", "ext.cnf", "-out", "server.pem")
    return os.path.join(folder, "ca.pem")


class FakeCloudflare:
    """The API's requests that Kroa sends, over one zone "exemplu.ro", with the tunnels and
    DNS records it is asked to make. Every request is kept as (method, path, auth, body)."""
    ZONE = "0123456789abcdef0123456789abcdef"
    ACCOUNT = "fedcba9876543210fedcba9876543210"

    def __init__(self, folder):
        self.requests = []
        self.tunnels = {}   # name -> id
        self.records = {}   # host -> (id, body)
        fake = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def handle_any(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length).decode() if length else ""
                fake.requests.append((self.command, self.path, self.headers.get("Authorization"), body))
                result = fake.answer(self.command, self.path, json.loads(body) if body else None)
                out = json.dumps({"success": True, "errors": [], "result": result}).encode()
                if self.headers.get("Authorization") != "Bearer " + TOKEN:
                    out = json.dumps({"success": False, "errors": [{"code": 10000, "message": "Authentication error"}]}).encode()
                    self.send_response(403)
                else:
                    self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(out)))
                self.end_headers()
                self.wfile.write(out)

            do_GET = do_POST = do_PUT = handle_any

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
        self.server.socket = ctx.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def base(self):
        return f"https://127.0.0.1:{self.server.server_address[1]}/client/v4"

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def answer(self, method, path, body):
        path = path.removeprefix("/client/v4")
        acc = f"/accounts/{self.ACCOUNT}/cfd_tunnel"
        if path == "/zones?name=exemplu.ro":
            return [{"id": self.ZONE, "name": "exemplu.ro", "account": {"id": self.ACCOUNT}}]
        if path.startswith("/zones?"):
            return []
        if path == acc + "?is_deleted=false&per_page=50":
            return [{"id": i, "name": n} for n, i in self.tunnels.items()]
        if path.startswith(acc + "?is_deleted=false&name="):
            name = path.split("name=", 1)[1]
            return [{"id": self.tunnels[name], "name": name}] if name in self.tunnels else []
        if method == "POST" and path == acc:
            self.tunnels[body["name"]] = str(uuid.uuid4())
            return {"id": self.tunnels[body["name"]], "name": body["name"]}
        if path.endswith("/configurations") or (method == "PUT" and "/dns_records/" in path):
            return {}
        records = f"/zones/{self.ZONE}/dns_records"
        if path.startswith(records + "?name="):
            host = path.split("name=", 1)[1]
            return [dict(self.records[host][1], id=self.records[host][0])] if host in self.records else []
        if method == "POST" and path == records:
            self.records[body["name"]] = (uuid.uuid4().hex, body)
            return {}
        if path.endswith("/token"):
            return TUNNEL_TOKEN
        return None


def web_post(port, path, body):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request("POST", path, body=body, headers={"Content-Type": "application/json"})
    r = c.getresponse()
    r.read()
    c.close()
    return r.status


class KitsTest(unittest.TestCase):
    def setUp(self):
        self.certs = tempfile.mkdtemp(prefix="kroa-e2e-ca-")
        ca = make_ca(self.certs)
        self.api = FakeCloudflare(self.certs)
        self.admin = IsolatedHome()
        self.place = IsolatedHome()
        for home in (self.admin, self.place):
            home.env["KROA_TEST_CF_API"] = self.api.base
            home.env["KROA_TEST_CF_CA"] = ca

    def tearDown(self):
        self.admin.close()
        self.place.close()
        self.api.close()
        shutil.rmtree(self.certs, ignore_errors=True)

    def call(self, home, name, args=None):
        r = home.call(name, json.dumps(args) if args is not None else None, timeout=60)
        return r.returncode, (json.loads(r.stdout) if r.returncode == 0 else r.stderr.decode().strip())

    def test_a_kit_made_here_opens_and_applies_on_another_pc(self):
        self.admin.start()
        self.assertEqual(self.call(self.admin, "fa_kit", {"loc": "Casa"}), (1, "kit|fara cheie API"))
        self.assertEqual(self.call(self.admin, "seteaza_cf", {"token": "wrong", "domeniu": "exemplu.ro"}), (0, None))
        self.assertEqual(self.call(self.admin, "verifica_cf"),
                         (1, "cf|403 Forbidden: Authentication error (10000)"))
        self.assertEqual(self.call(self.admin, "seteaza_cf", {"token": TOKEN, "domeniu": "exemplu.ro"}), (0, None))
        self.assertEqual(self.call(self.admin, "verifica_cf"), (0, "exemplu.ro \u00b7 0"))
        self.assertEqual(self.call(self.admin, "locuri"), (0, []))

        code, made = self.call(self.admin, "fa_kit", {"loc": "Țara Bârsei"})
        self.assertEqual(code, 0, made)
        kits = os.path.join(self.admin.root, "Documents", "Kroa-Kituri")
        self.assertEqual(made["fisier"], os.path.join(kits, "Kroa-Țara Bârsei.kroakit"))
        self.assertEqual(made["adresa"], "tara-barsei.exemplu.ro")
        self.assertEqual(made["utilizator"], "tara-barsei")
        self.assertEqual(os.stat(made["fisier"]).st_mode & 0o777, 0o600)
        self.assertEqual(list(self.api.tunnels), ["kroa-tara-barsei"])
        self.assertEqual(self.call(self.admin, "verifica_cf"), (0, "exemplu.ro \u00b7 1"))
        code, places = self.call(self.admin, "locuri")
        self.assertEqual(code, 0)
        self.assertEqual([(p["loc"], p["adresa"]) for p in places], [("Țara Bârsei", "tara-barsei.exemplu.ro")])
        # The token went only into the Authorization header.
        for method, path, auth, body in self.api.requests:
            self.assertNotIn(TOKEN, path + body)

        # Another PC: a later launch hands the file to the running program.
        self.place.start()
        kit = os.path.join(self.place.root, "Kroa-Țara Bârsei.kroakit")
        shutil.copy(made["fisier"], kit)
        self.assertEqual(self.place.run(kit).returncode, 0)
        pending = eventually(lambda: json.loads(self.place.call("stare").stdout)["kit"])
        self.assertEqual(pending, {"fisier": kit, "loc": "Țara Bârsei", "adresa": "tara-barsei.exemplu.ro",
                                   "conturi": ["tara-barsei"]})
        self.assertEqual(self.call(self.place, "aplica_kit"), (0, "Țara Bârsei"))
        self.assertEqual(self.call(self.place, "aplica_kit"), (1, "kit|niciun kit"))
        with open(os.path.join(self.place.data_folder, "setari.json")) as f:
            settings = json.load(f)
        self.assertEqual(settings["loc_nume"], "Țara Bârsei")
        self.assertTrue(settings["tunel"])
        self.assertEqual(settings["tunel_adresa"], "tara-barsei.exemplu.ro")
        self.assertNotIn(TUNNEL_TOKEN, json.dumps(settings), "the token is kept protected")
        status = json.loads(self.place.call("stare").stdout)
        self.assertTrue(status["web"]["tunel_token"])
        self.assertTrue(status["web"]["tunel_stare"]["pornit"])
        # The password shown once at the admin's PC opens the place's web page.
        port = self.place.web_port
        self.assertEqual(web_post(port, "/api/intra", json.dumps({"utilizator": "tara-barsei", "parola": "gresita"})), 403)
        self.assertEqual(web_post(port, "/api/intra", json.dumps({"utilizator": "tara-barsei", "parola": made["parola"]})), 200)

    def test_a_second_kit_for_the_same_place_reuses_its_tunnel(self):
        self.admin.start()
        self.assertEqual(self.call(self.admin, "seteaza_cf", {"token": TOKEN, "domeniu": "Exemplu.RO."}), (0, None))
        code, first = self.call(self.admin, "fa_kit", {"loc": "Cluj/Est"})
        self.assertEqual(code, 0, first)
        before = len(self.api.requests)
        code, second = self.call(self.admin, "fa_kit", {"loc": "Cluj/Est"})
        self.assertEqual(code, 0, second)
        again = [(m, p.split("?")[0].rsplit("/", 1)[-1]) for m, p, _, _ in self.api.requests[before:]]
        self.assertNotIn(("POST", "cfd_tunnel"), again)
        self.assertIn(("PUT", [r for r in self.api.records.values()][0][0]), again)
        self.assertEqual(first["fisier"], second["fisier"])
        self.assertTrue(first["fisier"].endswith("/Kroa-Cluj-Est.kroakit"))
        self.assertNotEqual(first["parola"], second["parola"])
        code, places = self.call(self.admin, "locuri")
        self.assertEqual([p["adresa"] for p in places], ["cluj-est.exemplu.ro"] * 2)

    def test_a_place_name_no_kit_could_hold_is_refused_before_anything_is_made(self):
        self.admin.start()
        self.assertEqual(self.call(self.admin, "seteaza_cf", {"token": TOKEN, "domeniu": "exemplu.ro"}), (0, None))
        refused = (1, "nume_loc|numele locului are cel mult 40 de caractere, fara caractere de control")
        for name in ("Casa Mare de la tara, langa padurea mare 1", "Casa\tMare", "Casa \x1b[2JMare"):
            self.assertEqual(self.call(self.admin, "fa_kit", {"loc": name}), refused, repr(name))
        self.assertEqual(self.api.requests, [])
        self.assertFalse(os.path.exists(os.path.join(self.admin.root, "Documents", "Kroa-Kituri")))
        self.assertEqual(self.call(self.admin, "locuri"), (0, []))
        # Forty characters make a kit, and that kit opens on another PC.
        code, made = self.call(self.admin, "fa_kit", {"loc": "Casa Mare de la tara, langa padurea mare"})
        self.assertEqual(code, 0, made)
        self.place.start()
        self.assertEqual(self.call(self.place, "alege_kit", {"cale": made["fisier"]}), (0, None))
        status = json.loads(self.place.call("stare").stdout)
        self.assertEqual((status["kit_eroare"], status["kit"]["loc"]), ("", "Casa Mare de la tara, langa padurea mare"))


if __name__ == "__main__":
    unittest.main()
