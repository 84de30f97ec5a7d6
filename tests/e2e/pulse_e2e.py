"""A PulseAudio server of the test's own: a silent output ("kroa_test") whose monitor is
remapped into an input named "KroaTestMic", so sound played into the output is captured.
Without the input the output's monitor is the server's only source."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

SINK = "kroa_test"
MIC = "KroaTestMic"


def tool(name):
    return shutil.which(name)


class PulseServer:
    def __init__(self, with_input=True):
        self.dir = tempfile.mkdtemp(prefix="kroa-pulse-")
        self.log_path = os.path.join(self.dir, "pulseaudio.log")
        socket = os.path.join(self.dir, "native")
        # What the program and the pulse tools need to reach this server.
        self.env = {"PULSE_SERVER": "unix:" + socket, "PULSE_RUNTIME_PATH": self.dir}
        self.proc = None
        self.problem = None
        daemon = tool("pulseaudio")
        if daemon is None:
            self.problem = "pulseaudio is not installed (scripts/install-deps.sh)"
            return
        os.makedirs(os.path.join(self.dir, "config"), exist_ok=True)
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir,
                   XDG_CONFIG_HOME=os.path.join(self.dir, "config"))
        with open(self.log_path, "ab") as log:
            self.proc = subprocess.Popen(
                [daemon, "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                 "--realtime=no", "--high-priority=no", "--log-target=stderr",
                 "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                 f"--load=module-null-sink sink_name={SINK} format=s16le rate=44100 channels=2 "
                 "sink_properties=device.description=KroaTestSink"]
                + ([f"--load=module-remap-source source_name=kroa_mic master={SINK}.monitor "
                    f"source_properties=device.description={MIC}"] if with_input else []),
                env=env, stdout=log, stderr=log)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                break
            if self.run("pactl", "info").returncode == 0:
                return
            time.sleep(0.1)
        self.problem = "pulseaudio did not start: " + self.log()[-2000:]
        self.close()

    @property
    def started(self):
        return self.problem is None

    def log(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def run(self, *argv, timeout=60):
        return subprocess.run([tool(argv[0]) or argv[0], *argv[1:]], env=dict(os.environ, **self.env),
                              capture_output=True, timeout=timeout)

    def play(self, wav):
        """Starts playing a WAV file into the silent output; gives the process."""
        return subprocess.Popen([tool("paplay"), f"--device={SINK}", wav], env=dict(os.environ, **self.env),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
