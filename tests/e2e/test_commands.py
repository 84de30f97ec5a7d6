"""Commands through `kroa --call` against a running `kroa --headless`."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from kroa_e2e import IsolatedHome  # noqa: E402

INT64_MAX = 9223372036854775807
TEXT_ORDER = ["server", "versiune", "apk", "acum", "inbox", "accepta_automat", "limba",
              "limba_efectiva", "pornire_cu_windows", "pc_microfon", "pc_microfon_nume", "pc_prag",
              "camera", "camera_nume", "camera_stare", "paza_camera", "paza_sens", "clip_zile",
              "actualizari_auto", "actualizare", "kit", "kit_eroare", "cf_token", "cf_token_eroare",
              "cf_domeniu", "microfon", "etichete_ramase", "telefoane", "web", "program",
              "program_acum", "pauza_pana", "pauza_mereu", "primite_eroare"]


class CommandsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = IsolatedHome()
        cls.proc = cls.home.start()

    @classmethod
    def tearDownClass(cls):
        cls.home.stop(cls.proc)
        cls.home.close()

    def ok(self, name, args="{}"):
        r = self.home.call(name, args)
        self.assertEqual(r.returncode, 0, (name, r.stderr))
        return json.loads(r.stdout)

    def refused(self, name, args):
        r = self.home.call(name, args)
        self.assertEqual((r.returncode, r.stdout), (1, b""), name)
        return r.stderr.decode()

    def stare(self):
        r = self.home.call("stare")
        self.assertEqual(r.returncode, 0, r.stderr)
        text = r.stdout.decode()
        self.assertTrue(text.endswith("}\n"))   # --call ends the JSON text with one line feed
        return text[:-1]

    def test_status_text_form_keeps_declaration_order(self):
        text = self.stare()
        self.assertTrue(text.startswith('{"server":{"pc":'), text[:40])
        # Compact: writing the same members compactly gives the same text.
        self.assertEqual(json.dumps(json.loads(text), separators=(",", ":"), ensure_ascii=False), text)
        got = list(json.loads(text))
        self.assertEqual(got, TEXT_ORDER)
        self.assertEqual(list(json.loads(text)["web"]),
                         ["conturi", "surse", "pagina", "tunel", "tunel_nume", "tunel_adresa",
                          "tunel_token", "tunel_token_eroare", "tunel_stare", "loc"])

    def test_missing_argument_text(self):
        err = self.refused("zi", "{}")
        self.assertEqual(err, "invalid args `zi` for command `zi`: command zi missing required key zi\n")

    def test_days_and_deleting_to_the_trash(self):
        inbox = json.loads(self.stare())["inbox"]
        day = os.path.join(inbox, "2024-05-02")
        os.makedirs(day, exist_ok=True)
        wav = os.path.join(day, "09-00-00_Hol_3s_v50.wav")
        with open(wav, "wb") as f:
            f.write(b"RIFF-test")
        self.assertEqual(self.ok("zile")[0], {"zi": "2024-05-02", "zgomote": 1, "secunde": 3})
        r = self.home.call("audio", json.dumps({"cale": wav}))
        self.assertEqual((r.returncode, r.stdout), (0, b"RIFF-test"))
        self.assertEqual(self.ok("sterge_zgomote", json.dumps({"cai": [wav]})), 1)
        self.assertFalse(os.path.exists(wav))
        trash = os.path.join(self.home.env["XDG_DATA_HOME"], "Trash", "files")
        self.assertIn("09-00-00_Hol_3s_v50.wav", os.listdir(trash))

    def test_pause(self):
        self.assertIsNone(self.ok("seteaza_pauza", '{"minute":-1}'))
        s = json.loads(self.stare())
        self.assertEqual(s["pauza_pana"], INT64_MAX)
        self.assertIs(s["pauza_mereu"], True)
        err = self.refused("seteaza_pauza", '{"minute":1.5}')
        self.assertTrue(err.startswith("invalid args `minute` for command `seteaza_pauza`: "), err)
        s = json.loads(self.stare())
        self.assertEqual((s["pauza_pana"], s["pauza_mereu"]), (INT64_MAX, True))
        self.ok("seteaza_pauza", '{"minute":0}')
        s = json.loads(self.stare())
        self.assertEqual((s["pauza_pana"], s["pauza_mereu"]), (0, False))

    def test_guard_days_and_language(self):
        self.ok("seteaza_paza", '{"on":true,"sens":"mare","zile":5000}')
        s = json.loads(self.stare())
        self.assertEqual((s["paza_camera"], s["paza_sens"], s["clip_zile"]), (True, "mare", 3650))
        self.ok("seteaza_limba", '{"limba":"EN"}')
        self.assertEqual(json.loads(self.stare())["limba"], "auto")
        self.ok("seteaza_limba", '{"limba":"de"}')
        s = json.loads(self.stare())
        self.assertEqual((s["limba"], s["limba_efectiva"]), ("de", "de"))
        with open(os.path.join(self.home.data_folder, "setari.json")) as f:
            self.assertEqual(json.load(f)["limba"], "de")

    def test_kit_handed_over_by_a_second_launch(self):
        missing = os.path.join(self.home.root, "Lipsa.KROAKIT")
        r = self.home.run(missing, timeout=15)
        self.assertEqual(r.returncode, 0)
        s = json.loads(self.stare())
        self.assertIsNone(s["kit"])
        self.assertEqual(s["kit_eroare"], "kit|No such file or directory (os error 2)")

        kit = os.path.join(self.home.root, "Kroa-Acasa.kroakit")
        with open(kit, "w") as f:
            json.dump({"kroakit": 1, "loc": "Acasă", "adresa": "acasa.exemplu.ro",
                       "tunel_token": "T" * 60,
                       "conturi": [{"utilizator": "mama", "parola": "pbkdf2-sha256$150000$a$b"}]}, f)
        r = self.home.run("--ascuns", kit, timeout=15)
        self.assertEqual(r.returncode, 0)
        s = json.loads(self.stare())
        self.assertEqual(s["kit"], {"fisier": kit, "loc": "Acasă", "adresa": "acasa.exemplu.ro",
                                    "conturi": ["mama"]})
        self.assertEqual(s["kit_eroare"], "")


if __name__ == "__main__":
    unittest.main()
