"""Resident memory of a running `kroa --headless` while browsers download a clip from the
web page server.

Starts the given program in a temporary home with one camera clip of SIZE bytes in today's
folder, signs in, and has READERS clients download the clip (GET /api/video) at once, ROUNDS
times. Prints the program's VmRSS before, the highest seen while the downloads ran, and
SETTLE seconds after the last one; beside it, as the reference measured in the same run, the
same downloads of a clip of 16 KiB, whose replies cost only their connections.

    python3 app/bench/web_rss.py build/release/kroa [--readers 32] [--size 16777216]
                                 [--rounds 2] [--settle 20]

Figures from a sanitizer build include the sanitizer's own bookkeeping; use a release build
for the absolute numbers."""
import argparse
import http.client
import json
import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, HERE)
from upload_rss import rss_kib  # noqa: E402


def request(port, method, path, body=None, headers=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    c.request(method, path, body=body, headers=headers or {})
    r = c.getresponse()
    data = r.read()
    c.close()
    return r.status, r.getheader("Set-Cookie"), data


def download(port, path, cookie, sizes, i):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    c.request("GET", path, headers={"Cookie": cookie})
    r = c.getresponse()
    n = 0
    while True:
        chunk = r.read(1 << 16)
        if not chunk:
            break
        n += len(chunk)
    c.close()
    sizes[i] = (r.status, n)


def measure(pid, port, path, size, cookie, readers, rounds, settle):
    """RSS before, the peak while `rounds` rounds of `readers` parallel downloads ran, and
    after `settle` seconds; and whether every download came whole (200 and `size` bytes)."""
    before = rss_kib(pid)
    peak = before
    whole = True
    for _ in range(rounds):
        sizes = [None] * readers
        threads = [threading.Thread(target=download, args=(port, path, cookie, sizes, i)) for i in range(readers)]
        for t in threads:
            t.start()
        while any(t.is_alive() for t in threads):
            peak = max(peak, rss_kib(pid))
            time.sleep(0.01)
        for t in threads:
            t.join()
        whole = whole and all(s == (200, size) for s in sizes)
    time.sleep(settle)
    return before, peak, rss_kib(pid), whole


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--readers", type=int, default=32)
    ap.add_argument("--size", type=int, default=16 << 20)
    ap.add_argument("--rounds", type=int, default=2)
    ap.add_argument("--settle", type=float, default=20.0)
    a = ap.parse_args()
    os.environ["KROA_BINARY"] = os.path.abspath(a.binary)
    from kroa_e2e import IsolatedHome  # noqa: E402  (reads KROA_BINARY)

    home = IsolatedHome()
    try:
        proc = home.start()
        inbox = json.loads(home.call("stare").stdout)["inbox"]
        day = time.strftime("%Y-%m-%d")
        os.makedirs(os.path.join(inbox, day), exist_ok=True)
        clips = {}
        for label, size in (("reference", 16 << 10), ("clip", a.size)):
            path = os.path.join(inbox, day, "10-00-%02d_Camera_6s_m12.mp4" % len(clips))
            with open(path, "wb") as f:
                block = os.urandom(1 << 20)
                left = size
                while left > 0:
                    f.write(block[:min(left, len(block))])
                    left -= len(block)
            clips[label] = (path, size)
        home.call("seteaza_web", '{"utilizator":"ana","parola":"parola-ana"}')
        status, cookie, _ = request(home.web_port, "POST", "/api/intra",
                                    json.dumps({"utilizator": "ana", "parola": "parola-ana"}),
                                    {"Content-Type": "application/json"})
        if status != 200:
            raise SystemExit("sign-in answered %d" % status)
        cookie = cookie.split(";")[0]
        print("%d readers at once, %d rounds; RSS in KiB" % (a.readers, a.rounds))
        print("%-10s %12s %10s %10s %10s %12s %12s %6s" %
              ("download", "bytes", "before", "peak", "after", "peak growth", "after growth", "whole"))
        for label in ("reference", "clip"):
            path, size = clips[label]
            target = "/api/video?cale=" + path.replace("%", "%25").replace(" ", "%20")
            before, peak, after, whole = measure(proc.pid, home.web_port, target, size, cookie, a.readers,
                                                 a.rounds, a.settle)
            print("%-10s %12d %10d %10d %10d %+12d %+12d %6s" %
                  (label, size, before, peak, after, peak - before, after - before, whole))
    finally:
        home.close()


if __name__ == "__main__":
    main()
