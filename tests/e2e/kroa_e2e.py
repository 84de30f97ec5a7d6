"""Helpers shared by the end-to-end tests: the program's path and an isolated home."""
import os
import shutil
import subprocess
import tempfile

BINARY = os.environ.get("KROA_BINARY", "build/test/kroa")


class IsolatedHome:
    """A temporary HOME with its own XDG folders, so each test sees a fresh user."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kroa-e2e-")
        self.env = dict(os.environ)
        for var, sub in (("HOME", ""), ("XDG_DATA_HOME", ".local/share"),
                         ("XDG_CONFIG_HOME", ".config"), ("XDG_RUNTIME_DIR", "run")):
            path = os.path.join(self.root, sub) if sub else self.root
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[var] = path

    def run(self, *args, timeout=30):
        return subprocess.run([BINARY, *args], env=self.env, capture_output=True,
                              text=True, timeout=timeout)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)
