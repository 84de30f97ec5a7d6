"""What one `kroa --call stare` costs, against a running `kroa --headless`, next to the same
number of `/bin/true` runs measured in the same run (interleaved, so both see the same load),
and the resident memory of `kroa --headless` once it answers calls.

    python3 app/bench/call_latency.py build/release/kroa [OTHER_KROA ...] [--calls 50]

Each program given is measured in turn, each in a temporary home with its own instance
(several programs: e.g. a build before and after a change). Wall time is from spawning the
client to reaping it. A call's RSS is the client's peak as GNU time reports it: the rusage of a
child spawned from this Python process would count the Python process's own pages, which the
child shares until it runs the program."""
import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from kroa_e2e import IsolatedHome  # noqa: E402
from upload_rss import rss_kib  # noqa: E402


def peak_rss_kib(argv, env):
    """The peak RSS in KiB of one run, from GNU time (a small parent)."""
    r = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], env=env, capture_output=True, text=True)
    return int(r.stderr.strip().splitlines()[-1])


def timed_run(argv, env):
    """(seconds, exit code) of one run, its output discarded."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        t0 = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=[
            (os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
        _, status, _ = os.wait4(pid, 0)
        seconds = time.perf_counter() - t0
    finally:
        os.close(devnull)
    return seconds, os.waitstatus_to_exitcode(status)


def measure(binary, calls):
    home = IsolatedHome()
    home.binary = os.path.abspath(binary)
    try:
        proc = home.start()
        started_rss = rss_kib(proc.pid)
        call = [home.binary, "--call", "stare"]
        true = ["/bin/true"]
        for _ in range(3):  # warm the page cache for both
            timed_run(call, home.env)
            timed_run(true, home.env)
        kroa_runs, true_runs = [], []
        for _ in range(calls):
            kroa_runs.append(timed_run(call, home.env))
            true_runs.append(timed_run(true, home.env))
        failed = sum(1 for r in kroa_runs if r[1] != 0)
        rss = [(peak_rss_kib(call, home.env), peak_rss_kib(true, home.env)) for _ in range(5)]
        home.stop(proc)
        return started_rss, kroa_runs, true_runs, failed, rss
    finally:
        home.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binaries", nargs="+")
    ap.add_argument("--calls", type=int, default=50)
    a = ap.parse_args()
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("call_latency: GNU time (/usr/bin/time, Debian package time) is needed for the RSS")
    print("%-40s %12s %12s %8s %14s %14s %16s" % ("program", "call ms", "/bin/true ms", "ratio",
                                                  "call RSS MiB", "true RSS MiB", "headless RSS MiB"))
    for binary in a.binaries:
        started_rss, kroa_runs, true_runs, failed, rss = measure(binary, a.calls)
        call_ms = statistics.median(r[0] for r in kroa_runs) * 1000
        true_ms = statistics.median(r[0] for r in true_runs) * 1000
        call_rss = statistics.median(r[0] for r in rss) / 1024
        true_rss = statistics.median(r[1] for r in rss) / 1024
        print("%-40s %12.2f %12.2f %8.1f %14.1f %14.1f %16.1f" % (
            binary[-40:], call_ms, true_ms, call_ms / true_ms, call_rss, true_rss, started_rss / 1024))
        if failed:
            print("  %d of %d calls failed" % (failed, a.calls))
    print("medians of %d calls each; targets: a call <= 20 ms and <= 15 MiB" % a.calls)


if __name__ == "__main__":
    main()
