"""Helpers shared by the end-to-end tests: the program's path and an isolated home."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

BINARY = os.environ.get("KROA_BINARY", "build/test/kroa")


def eventually(check, timeout=20.0, step=0.2):
    """Calls check until it gives something true or the timeout passes; gives its last result."""
    deadline = time.monotonic() + timeout
    while True:
        got = check()
        if got or time.monotonic() > deadline:
            return got
        time.sleep(step)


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
        self.procs = []

    @property
    def data_folder(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "com.dalvorn.kroa")

    @property
    def autostart_entry(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "autostart", "com.dalvorn.kroa.desktop")

    @property
    def socket_path(self):
        return os.path.join(self.env["XDG_RUNTIME_DIR"], "com.dalvorn.kroa.sock")

    def run(self, *args, timeout=30):
        return subprocess.run([BINARY, *args], env=self.env, capture_output=True,
                              text=True, timeout=timeout)

    def call(self, name, args=None, timeout=30):
        """One command call through `kroa --call`; gives the finished process."""
        argv = [BINARY, "--call", name] + ([args] if args is not None else [])
        return subprocess.run(argv, env=self.env, capture_output=True, timeout=timeout)

    def start(self, *args):
        """Starts `kroa --headless ARGS` and waits until it answers calls."""
        proc = subprocess.Popen([BINARY, "--headless", *args], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(proc)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                out, errs = proc.communicate()
                raise AssertionError(f"kroa ended at start with {proc.returncode}: {errs!r}")
            # An unknown name is answered by the running dispatcher once setup is done.
            r = self.call("__ping", timeout=10)
            if r.returncode == 1 and r.stderr == b"Command __ping not found\n":
                return proc
            time.sleep(0.05)
        raise AssertionError("kroa did not come up within 20 s")

    def stop(self, proc, sig=signal.SIGTERM, timeout=10):
        """Sends sig and gives the exit code."""
        proc.send_signal(sig)
        try:
            proc.wait(timeout=timeout)
        finally:
            proc.stdout.close()
            proc.stderr.close()
        return proc.returncode

    def close(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
                proc.stdout.close()
                proc.stderr.close()
        shutil.rmtree(self.root, ignore_errors=True)
