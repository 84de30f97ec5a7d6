"""Resident memory, threads and descriptors of a running `kroa --headless` that records camera
clips with the drawn test camera (KROA_TEST_CAMERA=miscare) and nothing else busy.

Each round switches guard mode on (the supervisor opens the camera; the drawn square moves
from 6 s to 10 s after that and the clip ends 10 s later), waits until the clip is filed,
switches guard mode off and waits for the camera to close, then prints VmRSS, the thread
count, the open descriptors and the CPU time of the round as a percentage of one core. The run ends after CLIPS clips or MINUTES minutes, whichever
comes first; the last lines give the growth after the first clip and per hour.

    python3 app/bench/guard_rss.py build/release/kroa [--clips 50] [--minutes 30]

Use a build without sanitizers: their shadow memory hides the program's own."""
import argparse
import glob
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))


def process_figures(pid):
    figures = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "Threads"):
                figures[key] = int(value.split()[0])
    figures["fds"] = len(os.listdir("/proc/%d/fd" % pid))
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    figures["cpu_s"] = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return figures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--clips", type=int, default=50)
    ap.add_argument("--minutes", type=float, default=30)
    a = ap.parse_args()
    os.environ["KROA_BINARY"] = os.path.abspath(a.binary)
    from kroa_e2e import IsolatedHome, eventually  # noqa: E402  (reads KROA_BINARY)

    home = IsolatedHome()
    home.env["KROA_TEST_CAMERA"] = "miscare"
    deadline = time.monotonic() + a.minutes * 60
    try:
        proc = home.start()

        def call(name, args="{}"):
            r = home.call(name, args)
            if r.returncode != 0:
                raise RuntimeError("%s: %r" % (name, r.stderr))
            return json.loads(r.stdout)

        inbox = call("stare")["inbox"]

        def clips():
            return len(glob.glob(os.path.join(inbox, "????-??-??", "*_Camera_*.mp4")))

        start = time.monotonic()
        first = None
        print("clip  minutes  VmRSS_KiB  threads  fds  cpu_%", flush=True)
        f = process_figures(proc.pid)
        print("%4d  %7.1f  %9d  %7d  %3d" % (0, 0.0, f["VmRSS"], f["Threads"], f["fds"]), flush=True)
        before = (time.monotonic(), f["cpu_s"])
        for n in range(1, a.clips + 1):
            if time.monotonic() > deadline:
                break
            call("seteaza_paza", '{"on":true,"sens":"mare","zile":0}')
            if not eventually(lambda: clips() >= n, timeout=90):
                raise RuntimeError("no clip %d: %r" % (n, call("stare")["camera_stare"]))
            call("seteaza_paza", '{"on":false,"sens":"mare","zile":0}')
            eventually(lambda: not call("stare")["camera_stare"]["activa"], timeout=30)
            f = process_figures(proc.pid)
            now = time.monotonic()
            minutes = (now - start) / 60
            cpu = 100 * (f["cpu_s"] - before[1]) / (now - before[0])
            before = (now, f["cpu_s"])
            print("%4d  %7.1f  %9d  %7d  %3d  %5.1f" % (n, minutes, f["VmRSS"], f["Threads"], f["fds"], cpu),
                  flush=True)
            if first is None:
                first = (minutes, f)
        if first is not None and n > 1:
            last = process_figures(proc.pid)
            hours = ((time.monotonic() - start) / 60 - first[0]) / 60
            grew = (last["VmRSS"] - first[1]["VmRSS"]) / 1024
            print("after the first clip: %+.1f MiB over %.2f h (%+.1f MiB/h); threads %d -> %d, fds %d -> %d" %
                  (grew, hours, grew / hours if hours > 0 else 0, first[1]["Threads"], last["Threads"],
                   first[1]["fds"], last["fds"]), flush=True)
    finally:
        home.close()


if __name__ == "__main__":
    main()
