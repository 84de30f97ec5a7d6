"""Start with the system: switched on once, at the first start, and never again after."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from kroa_e2e import BINARY, IsolatedHome  # noqa: E402


class AutostartTest(unittest.TestCase):
    def setUp(self):
        self.home = IsolatedHome()
        self.addCleanup(self.home.close)

    def test_first_start_only(self):
        marker = os.path.join(self.home.data_folder, ".pornire-automata")
        self.assertEqual(self.home.stop(self.home.start()), 0)
        with open(marker, "rb") as f:
            self.assertEqual(f.read(), b"1")
        with open(self.home.autostart_entry) as f:
            entry = f.read()
        exe = os.path.realpath(BINARY)
        self.assertIn(f"\nExec={exe} --ascuns\n", entry)
        self.assertEqual(os.stat(self.home.data_folder).st_mode & 0o777, 0o700)

        # The user switches it off; later starts leave it off.
        proc = self.home.start()
        r = self.home.call("seteaza_pornire", '{"on":false}')
        self.assertEqual((r.returncode, r.stdout), (0, b"null\n"), r.stderr)
        self.assertFalse(os.path.exists(self.home.autostart_entry))
        self.assertEqual(self.home.stop(proc), 0)
        self.assertEqual(self.home.stop(self.home.start()), 0)
        self.assertFalse(os.path.exists(self.home.autostart_entry))

        # Switching it on again from the page writes the entry back.
        proc = self.home.start()
        r = self.home.call("seteaza_pornire", '{"on":true}')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists(self.home.autostart_entry))
        self.assertEqual(self.home.stop(proc), 0)

        # Without the marker the next start switches it on again.
        os.remove(self.home.autostart_entry)
        os.remove(marker)
        self.assertEqual(self.home.stop(self.home.start()), 0)
        self.assertTrue(os.path.exists(self.home.autostart_entry))


if __name__ == "__main__":
    unittest.main()
