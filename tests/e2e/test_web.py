"""The web page server of the real program on 127.0.0.1 (a port of the test's own): its status, sign-in, a session
kept across a restart, the commands that end sessions, and a port someone else holds."""
import http.client
import json
import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from kroa_e2e import IsolatedHome  # noqa: E402



def request(port, method, path, body=None, cookie=None, headers=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    headers = dict(headers or {})
    if cookie:
        headers["Cookie"] = cookie
    c.request(method, path, body=body, headers=headers)
    r = c.getresponse()
    data = r.read()
    c.close()
    return r.status, r.getheader("Set-Cookie"), data


def sign_in(port, user, password, headers=None):
    """A sign-in as the page sends it (JSON), with further or other header lines."""
    status, cookie, body = request(port, "POST", "/api/intra", json.dumps({"utilizator": user, "parola": password}),
                                   headers={"Content-Type": "application/json", **(headers or {})})
    return status, (cookie or "").split(";")[0], body


class WebServerTest(unittest.TestCase):
    def setUp(self):
        self.home = IsolatedHome()

    def tearDown(self):
        self.home.close()

    def stare(self):
        r = self.home.call("stare")
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def test_sign_in_sessions_and_commands(self):
        proc = self.home.start()
        self.assertEqual(self.stare()["web"]["pagina"], {"ruleaza": True, "port": self.home.web_port, "eroare": ""})
        self.assertEqual(request(self.home.web_port, "GET", "/robots.txt")[2], b"User-agent: *\nDisallow: /\n")
        status, _, body = request(self.home.web_port, "GET", "/api/eu")
        self.assertEqual(status, 401)
        self.assertEqual(json.loads(body)["configurat"], False)

        r = self.home.call("seteaza_web", '{"utilizator":"ana","parola":"parola-ana"}')
        self.assertEqual(r.returncode, 0, r.stderr)
        status, cookie, body = sign_in(self.home.web_port, "Ana", "parola-ana")
        self.assertEqual((status, json.loads(body)), (200, {"ok": True, "utilizator": "ana"}))
        self.assertEqual(request(self.home.web_port, "GET", "/api/eu", cookie=cookie)[0], 200)
        sessions = os.path.join(self.home.data_folder, "sesiuni-web.json")
        self.assertEqual(os.stat(sessions).st_mode & 0o777, 0o600)

        # The session outlives the program.
        self.assertEqual(self.home.stop(proc), 0)
        proc = self.home.start()
        status, _, body = request(self.home.web_port, "GET", "/api/zile", cookie=cookie)
        self.assertEqual((status, json.loads(body)), (200, []))

        # The status the web page gets has no web accounts, tunnel, kit or update members.
        status, _, body = request(self.home.web_port, "GET", "/api/stare", cookie=cookie)
        seen = json.loads(body)
        self.assertEqual(status, 200)
        for gone in ("web", "kit", "kit_eroare", "cf_token", "cf_token_eroare", "cf_domeniu", "actualizare",
                     "actualizari_auto"):
            self.assertNotIn(gone, seen)

        # A new password ends the account's sessions; so does web_iesire_toti for everyone.
        self.home.call("seteaza_web", '{"utilizator":"ana","parola":"parola-noua"}')
        self.assertEqual(request(self.home.web_port, "GET", "/api/eu", cookie=cookie)[0], 401)
        cookie = sign_in(self.home.web_port, "ana", "parola-noua")[1]
        r = self.home.call("web_iesire_toti")
        self.assertEqual((r.returncode, r.stdout), (0, b"null\n"))
        self.assertEqual(request(self.home.web_port, "GET", "/api/eu", cookie=cookie)[0], 401)
        cookie = sign_in(self.home.web_port, "ana", "parola-noua")[1]
        self.home.call("sterge_cont_web", '{"utilizator":"ANA"}')
        self.assertEqual(request(self.home.web_port, "GET", "/api/eu", cookie=cookie)[0], 401)
        with open(sessions) as f:
            self.assertEqual(f.read(), "{}")

    def test_only_the_pages_own_names_and_posts_are_taken(self):
        self.home.start()
        port = self.home.web_port
        self.assertIsNone(json.loads(self.home.call("seteaza_web", '{"utilizator":"ana","parola":"parola-ana"}').stdout))
        # A page elsewhere that rebinds its name to 127.0.0.1 gets nothing, not even the place's name.
        for host in ("evil.example", "evil.example:%d" % port, "casa.exemplu.ro"):
            status, _, body = request(port, "GET", "/api/eu", headers={"Host": host})
            self.assertEqual((status, json.loads(body)), (421, {"eroare": "gazda necunoscuta"}), host)
            self.assertEqual(sign_in(port, "ana", "parola-ana", {"Host": host})[0], 421, host)
        # The tunnel's host name in the settings is the page's own.
        r = self.home.call("seteaza_tunel", json.dumps({"on": False, "nume": "", "adresa": "https://Casa.Exemplu.ro/",
                                                       "token": None}))
        self.assertEqual(r.returncode, 0, r.stderr)
        status, cookie, _ = sign_in(port, "ana", "parola-ana", {"Host": "casa.exemplu.ro",
                                                                 "Origin": "https://casa.exemplu.ro"})
        self.assertEqual(status, 200)
        self.assertEqual(request(port, "GET", "/api/zile", cookie=cookie, headers={"Host": "casa.exemplu.ro"})[0], 200)
        self.assertEqual(request(port, "GET", "/api/zile", cookie=cookie, headers={"Host": "evil.example"})[0], 421)
        # A form of another site neither signs in nor uses up the owner's tries.
        form = {"Content-Type": "text/plain", "Origin": "http://evil.example"}
        for _ in range(6):
            status, _, body = sign_in(port, "ana", "gresita", form)
            self.assertEqual((status, json.loads(body)), (403, {"eroare": "cerere straina"}))
        self.assertEqual(sign_in(port, "ana", "parola-ana")[0], 200)
        # Made-up addresses buy no more than ten wrong tries of one name.
        answers = [sign_in(port, "ana", "gresita", {"cf-connecting-ip": "10.9.0.%d" % i})[0] for i in range(12)]
        self.assertEqual(answers, [403] * 10 + [429] * 2)
        status, _, body = sign_in(port, "ana", "parola-ana")
        self.assertEqual((status, json.loads(body)["eroare"]), (429, "blocat"))

    def test_a_taken_port_is_in_the_status(self):
        holder = socket.socket()
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind(("127.0.0.1", self.home.web_port))
        holder.listen(1)
        try:
            self.home.start()
            pagina = self.stare()["web"]["pagina"]
            self.assertFalse(pagina["ruleaza"])
            self.assertEqual(pagina["port"], self.home.web_port)
            self.assertTrue(pagina["eroare"].startswith(f"port {self.home.web_port}: "), pagina["eroare"])
            self.assertIn("(os error 98)", pagina["eroare"])
        finally:
            holder.close()


if __name__ == "__main__":
    unittest.main()
