"""Resident memory of a running `kroa --headless` while phones upload recordings.

Starts the given program in a temporary home, accepts one phone, uploads N different
recordings (each: GET /v1/have, then PUT /v1/fisier) from C threads at once, each thread
connecting from an address of its own (127.0.0.2, 127.0.0.3, ...: the server caps the
connections of one address), and prints the program's VmRSS after every STEP uploads.
Memory that grows with every upload once the program has warmed up shows as a rising
column; the index of received recordings grows by one hash per upload by design.

    python3 app/bench/upload_rss.py build/release/kroa [--uploads 10000] [--concurrency 50]
                                    [--size 16384] [--step 1000]

Needs the phone ports (47880-47890) free, like the end-to-end tests."""
import argparse
import hashlib
import os
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for %d" % pid)


def recording(n, size):
    seed = hashlib.sha256(b"kroa-rss-%d" % n).digest()
    return (seed * (size // len(seed) + 1))[:size]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--uploads", type=int, default=10000)
    ap.add_argument("--concurrency", type=int, default=50)
    ap.add_argument("--size", type=int, default=16384)
    ap.add_argument("--step", type=int, default=1000)
    a = ap.parse_args()
    os.environ["KROA_BINARY"] = os.path.abspath(a.binary)
    from phone_e2e import RunningKroa  # noqa: E402  (reads KROA_BINARY)

    kroa = RunningKroa().start()
    try:
        kroa.accepted_phone(1, "Bench")
        pid = kroa.proc.pid
        done = 0
        failed = {}
        lock = threading.Lock()
        local = threading.local()
        sources = iter(range(a.concurrency))

        def phone():
            if not hasattr(local, "phone"):
                with lock:
                    n = next(sources)
                local.phone = kroa.phone(1)
                local.phone.source = "127.0.%d.%d" % (n // 250, 2 + n % 250)
            return local.phone
        marks = []
        start_rss = rss_kib(pid)
        t0 = time.monotonic()

        def one(n):
            nonlocal done
            why = None
            try:
                r = phone().upload(recording(n, a.size), nume="Bench.wav", data_ms=1717243200000 + n)
                if r.status != 200 or r.json().get("stare") != "complet":
                    why = "%d %s" % (r.status, r.body[:60])
            except OSError as e:
                why = type(e).__name__
            with lock:
                done += 1
                if why is not None:
                    failed[why] = failed.get(why, 0) + 1
                if done % a.step == 0:
                    marks.append((done, rss_kib(pid), time.monotonic() - t0))

        with ThreadPoolExecutor(a.concurrency) as pool:
            list(pool.map(one, range(a.uploads)))

        print("uploads of %d bytes, %d at once; RSS at start %d KiB; failed: %s"
              % (a.size, a.concurrency, start_rss, sum(failed.values())))
        for why, count in sorted(failed.items()):
            print("  %6d  %s" % (count, why))
        print("%8s %10s %12s %14s" % ("uploads", "RSS KiB", "since 1st", "seconds"))
        first = marks[0][1] if marks else start_rss
        for n, rss, secs in marks:
            print("%8d %10d %+12d %14.1f" % (n, rss, rss - first, secs))
        if len(marks) >= 2:
            per = (marks[-1][1] - first) * 1024.0 / (marks[-1][0] - marks[0][0])
            print("growth after the first %d uploads: %.1f bytes per upload" % (marks[0][0], per))
    finally:
        kroa.close()


if __name__ == "__main__":
    main()
