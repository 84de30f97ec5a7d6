"""The program lives in kroa-program.so and its window in kroa-window.so, beside the launcher
`kroa`: `--version` and `--call` run without either, `--headless` and a later launch's
hand-over without the window, and a module that cannot be had says which file is wrong."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kroa_e2e import BINARY, WINDOW_MODULE, IsolatedHome, copy_program  # noqa: E402

MODULE = os.path.join(os.path.dirname(os.path.abspath(BINARY)), WINDOW_MODULE)
DESKTOP_LIBRARIES = (WINDOW_MODULE, "libgtk-3", "libwebkit2gtk", "libgst", "libnotify", "libayatana")


def mapped_files(pid):
    with open(f"/proc/{pid}/maps") as f:
        return {line.split()[-1] for line in f if "/" in line}


class WindowModuleTest(unittest.TestCase):
    def setUp(self):
        self.home = IsolatedHome()
        self.addCleanup(self.home.close)

    def program_alone(self, modules=("kroa-program.so",)):
        """A copy of the program in a folder of its own, with only these modules beside it."""
        folder = os.path.join(self.home.root, "alone")
        os.mkdir(folder)
        return copy_program(folder, modules)

    def test_the_module_is_built_beside_the_program(self):
        self.assertTrue(os.path.isfile(MODULE), MODULE)

    def test_headless_maps_no_desktop_library(self):
        proc = self.home.start()
        self.assertEqual(self.home.call("stare").returncode, 0)
        mapped = mapped_files(proc.pid)
        for name in DESKTOP_LIBRARIES:
            self.assertFalse([m for m in mapped if name in m], name)

    def test_version_call_and_hand_over_run_without_the_module(self):
        program = self.program_alone()
        proc = self.home.start()
        self.home.binary = program
        r = self.home.run("--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        r = self.home.call("stare")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(b"{"), r.stdout)
        # A later launch that would show a window hands its arguments over instead.
        r = self.home.run("--ascuns")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIsNone(proc.poll(), "the running instance goes on")

    def test_version_and_call_run_without_the_program_module(self):
        program = self.program_alone(modules=())
        proc = self.home.start()
        self.home.binary = program
        r = self.home.run("--version")
        self.assertEqual((r.returncode, r.stdout.startswith("kroa ")), (0, True), r)
        r = self.home.call("stare")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(b"{"), r.stdout)
        self.assertIsNone(proc.poll(), "the running instance goes on")

    def test_a_start_without_the_program_module_names_it(self):
        self.home.binary = self.program_alone(modules=())
        r = self.home.run("--headless")
        self.assertEqual(r.returncode, 1, r.stderr)
        module = os.path.join(os.path.dirname(self.home.binary), "kroa-program.so")
        self.assertIn(f"the program module {module} cannot be loaded", r.stderr)
        self.assertIn("reinstall", r.stderr)
        self.assertFalse(os.path.exists(self.home.socket_path), "no instance was left running")

    def test_headless_runs_without_the_module(self):
        self.home.binary = self.program_alone()
        proc = self.home.start()
        self.assertEqual(self.home.call("stare").returncode, 0)
        self.assertEqual(self.home.stop(proc), 0)

    def test_a_window_without_a_usable_module_names_it_and_suggests_headless(self):
        program = self.program_alone()
        module = os.path.join(os.path.dirname(program), "kroa-window.so")
        zlib = next(p for p in ("/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1")
                    if os.path.exists(p))

        def missing():
            pass

        def not_a_library():
            with open(module, "wb") as f:
                f.write(b"not a shared library\n")

        def another_library():
            shutil.copy(zlib, module)

        for name, place, why in ((missing.__name__, missing, "No such file"),
                                 (not_a_library.__name__, not_a_library, "kroa-window.so"),
                                 (another_library.__name__, another_library, "kroa_window_make_shell")):
            with self.subTest(name):
                if os.path.exists(module):
                    os.remove(module)
                place()
                self.home.binary = program
                r = self.home.run()
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(f"the window module {module} cannot be loaded", r.stderr)
                self.assertIn(why, r.stderr)
                self.assertIn("--headless", r.stderr)
                self.assertFalse(os.path.exists(self.home.socket_path), "no instance was left running")


if __name__ == "__main__":
    unittest.main()
