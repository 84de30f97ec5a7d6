"""Helpers shared by the end-to-end tests: the program's path and an isolated home."""
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

from phone_client import DISCOVERY_PORT

BINARY = os.environ.get("KROA_BINARY", "build/test/kroa")
PROGRAM_MODULE = "kroa-program.so"
WINDOW_MODULE = "kroa-window.so"


def copy_program(folder, modules=(PROGRAM_MODULE,)):
    """A copy of the program in folder with the named modules of the build beside it; gives
    the copy's path."""
    build = os.path.dirname(os.path.abspath(BINARY))
    program = os.path.join(folder, "kroa")
    shutil.copy2(BINARY, program)
    for module in modules:
        shutil.copy2(os.path.join(build, module), os.path.join(folder, module))
    return program


def _free_port(kind, host):
    """A port of `kind` nothing holds now, drawn below the system's ephemeral range (32768 and
    up), so the outgoing sockets of tests running beside this one cannot take it before the
    program binds it."""
    while True:
        port = random.randrange(20000, 32000)
        with socket.socket(socket.AF_INET, kind) as s:
            try:
                s.bind((host, port))
            except OSError:
                continue
            return port


def free_udp_port():
    return _free_port(socket.SOCK_DGRAM, "0.0.0.0")


def eventually(check, timeout=20.0, step=0.2):
    """Calls check until it gives something true or the timeout passes; gives its last result."""
    deadline = time.monotonic() + timeout
    while True:
        got = check()
        if got or time.monotonic() > deadline:
            return got
        time.sleep(step)


def whole_fragment(path):
    """Whether the MP4 at path holds a complete fragment: a whole 'mdat' box after a 'moof'."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return False
    at, seen_moof = 0, False
    while at + 8 <= len(data):
        size, kind = struct.unpack_from(">I4s", data, at)
        if size == 1 and at + 16 <= len(data):
            size = struct.unpack_from(">Q", data, at + 8)[0]
        if size < 8 or at + size > len(data):
            return False
        seen_moof = seen_moof or kind == b"moof"
        if kind == b"mdat" and seen_moof:
            return True
        at += size
    return False


def gone(pid):
    """The process has ended (a zombie nobody reaps counts as ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def free_tcp_port():
    return _free_port(socket.SOCK_STREAM, "127.0.0.1")


class IsolatedHome:
    """A temporary HOME with its own XDG folders, so each test sees a fresh user.

    Its programs take ports of their own (the test-only settings KROA_TEST_HTTPS_PORT, here
    any free port, KROA_TEST_DISCOVERY_PORT and KROA_TEST_WEB_PORT), so tests can run side by side;
    default_ports=True keeps the program's own ports, for the tests of the defaults, which run
    alone."""

    def __init__(self, default_ports=False):
        self.root = tempfile.mkdtemp(prefix="kroa-e2e-")
        self.env = dict(os.environ)
        for var, sub in (("HOME", ""), ("XDG_DATA_HOME", ".local/share"),
                         ("XDG_CONFIG_HOME", ".config"), ("XDG_RUNTIME_DIR", "run")):
            path = os.path.join(self.root, sub) if sub else self.root
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[var] = path
        self.env.pop("KROA_TEST_HTTPS_PORT", None)
        self.env.pop("KROA_TEST_DISCOVERY_PORT", None)
        self.env.pop("KROA_TEST_WEB_PORT", None)
        self.discovery_port = DISCOVERY_PORT
        self.web_port = 47895
        if not default_ports:
            self.web_port = free_tcp_port()
            self.env["KROA_TEST_WEB_PORT"] = str(self.web_port)
            self.env["KROA_TEST_HTTPS_PORT"] = "0"
            self.discovery_port = free_udp_port()
            self.env["KROA_TEST_DISCOVERY_PORT"] = str(self.discovery_port)
        self.procs = []
        # The program its runs start; a test may point it at a copy elsewhere.
        self.binary = BINARY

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
        return subprocess.run([self.binary, *args], env=self.env, capture_output=True,
                              text=True, timeout=timeout)

    def call(self, name, args=None, timeout=30):
        """One command call through `kroa --call`; gives the finished process."""
        argv = [self.binary, "--call", name] + ([args] if args is not None else [])
        return subprocess.run(argv, env=self.env, capture_output=True, timeout=timeout)

    def answers(self, timeout=10):
        """Whether the running instance answers calls: an unknown name is answered by its
        dispatcher once setup is done. A call still unanswered after timeout (a loaded
        machine) counts as not yet."""
        try:
            r = self.call("__ping", timeout=timeout)
        except subprocess.TimeoutExpired:
            return False
        return r.returncode == 1 and r.stderr == b"Command __ping not found\n"

    def start(self, *args):
        """Starts `kroa --headless ARGS` and waits until it answers calls."""
        proc = subprocess.Popen([self.binary, "--headless", *args], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(proc)
        deadline = time.monotonic() + 60  # a sanitizer build on a loaded machine starts slowly
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                out, errs = proc.communicate()
                raise AssertionError(f"kroa ended at start with {proc.returncode}: {errs!r}")
            if self.answers():
                return proc
            time.sleep(0.05)
        raise AssertionError("kroa did not come up within 60 s")

    def stop(self, proc, sig=signal.SIGTERM, timeout=30):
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
