import re
import sys
import unittest

sys.path.insert(0, __import__("os").path.dirname(__file__))
from kroa_e2e import IsolatedHome  # noqa: E402


class VersionTest(unittest.TestCase):
    def test_version_prints_and_exits_zero(self):
        home = IsolatedHome()
        try:
            r = home.run("--version")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertRegex(r.stdout, re.compile(r"^kroa \d+\.\d+\.\d+\n$"))
        finally:
            home.close()


if __name__ == "__main__":
    unittest.main()
