#!/usr/bin/env python3
"""How much of a camera clip a crash loses: starts the real `kroa --headless` with the drawn
test camera, kills it with SIGKILL a given time after a clip opened, starts it again (which
files the cut clip) and compares the filed clip's last frame with the moment of the kill.

    KROA_BINARY=build/test/kroa app/bench/guard_crash.py [--runs 20] [--after 4.0]

Prints each run and the smallest, median and largest loss in seconds, and how many runs kept
the whole pre-roll (15 frames). --after 0 kills as soon as the clip shows as open."""
import argparse
import glob
import json
import os
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from kroa_e2e import IsolatedHome, eventually  # noqa: E402


def call(home, name, args="{}"):
    r = home.call(name, args)
    if r.returncode != 0:
        raise RuntimeError(f"{name}: {r.stderr!r}")
    return json.loads(r.stdout)


def frame_times(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                        "-of", "csv=p=0", path], capture_output=True, text=True, timeout=60)
    return sorted(float(t) for t in r.stdout.split() if t and t != "N/A")


def one_run(after_s):
    home = IsolatedHome()
    try:
        home.env["KROA_TEST_CAMERA"] = "miscare"
        proc = home.start()
        inbox = call(home, "stare")["inbox"]
        call(home, "seteaza_paza", '{"on":true,"sens":"mare","zile":0}')
        if not eventually(lambda: call(home, "stare")["camera_stare"]["filmeaza"], timeout=30, step=0.02):
            raise RuntimeError("no clip opened")
        seen_open = time.time()
        partial = glob.glob(os.path.join(inbox, ".kroa-partial", "cam-*.mp4"))[0]
        start_s = int(os.path.basename(partial)[4:-4]) / 1000
        time.sleep(max(0.0, seen_open + after_s - time.time()))
        killed_at = time.time()
        home.stop(proc, signal.SIGKILL)
        proc = home.start()  # files the cut clip
        clips = glob.glob(os.path.join(inbox, "????-??-??", "*_Camera_*.mp4"))
        home.stop(proc)
        times = frame_times(clips[0]) if clips else []
        clip_at_kill = killed_at - start_s
        last = times[-1] if times else -1.0
        return {"open_to_kill": killed_at - seen_open, "clip_at_kill": clip_at_kill, "frames": len(times),
                "loss": clip_at_kill - last if times else clip_at_kill}
    finally:
        home.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--after", type=float, default=4.0, help="seconds from the clip opening to the kill")
    a = ap.parse_args()
    results = []
    for i in range(a.runs):
        r = one_run(a.after)
        results.append(r)
        print(f"run {i + 1:2}: killed {r['open_to_kill']:.2f} s after opening, {r['clip_at_kill']:.2f} s into the "
              f"clip; {r['frames']} frames kept; lost {r['loss']:.2f} s", flush=True)
    losses = [r["loss"] for r in results]
    print(f"loss over {len(losses)} kills: min {min(losses):.2f} s, median {statistics.median(losses):.2f} s, "
          f"max {max(losses):.2f} s; pre-roll kept whole in {sum(r['frames'] >= 15 for r in results)} of "
          f"{len(results)}")


if __name__ == "__main__":
    main()
