#!/usr/bin/env python3
"""The web page server beside nginx, by hand (not in CI).

Starts `kroa --headless` in a temporary home (its web page server on 127.0.0.1:47895) and
nginx on a free loopback port serving the same app.js with keep-alive off, then runs wrk
against both in the same run, one after the other, each for a bounded time:

  /app.js     kroa and nginx side by side: requests per second, their ratio, and p99
  /api/zile   kroa alone (signed in), with the nginx app.js figures as the reference

It also checks that the program's thread count comes back to where it started once the
load is over, and that 200 idle connections do not stop a real request.

Installs nothing: it names what is missing (wrk, nginx, a built kroa) and stops.
  KROA_BINARY   the program (default build/release/kroa, else build/test/kroa)
  BENCH_SECONDS seconds per wrk run (default 5)
"""
import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WEB_PORT = 47895
SECONDS = int(os.environ.get("BENCH_SECONDS", "5"))
THREADS, CONNECTIONS = 2, 32


def find_binary():
    given = os.environ.get("KROA_BINARY")
    if given:
        return given if os.access(given, os.X_OK) else None
    for b in ("build/release/kroa", "build/test/kroa"):
        p = os.path.join(ROOT, b)
        if os.access(p, os.X_OK):
            return p
    return None


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def wrk(url, headers=()):
    args = ["wrk", f"-t{THREADS}", f"-c{CONNECTIONS}", f"-d{SECONDS}s", "--timeout", "5s", "--latency",
            "-H", "Connection: close"]
    for h in headers:
        args += ["-H", h]
    out = subprocess.run(args + [url], capture_output=True, text=True, timeout=SECONDS + 60).stdout
    rps = re.search(r"Requests/sec:\s+([\d.]+)", out)
    p99 = re.search(r"^\s+99%\s+([\d.]+)(us|ms|s)\s*$", out, re.M)
    errors = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", out)
    scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}
    return {
        "rps": float(rps.group(1)) if rps else 0.0,
        "p99_ms": float(p99.group(1)) * scale[p99.group(2)] if p99 else float("nan"),
        "non2xx": int(errors.group(1)) if errors else 0,
        "raw": out,
    }


def threads_of(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return -1


def main():
    missing = [t for t in ("wrk", "nginx") if shutil.which(t) is None and not os.path.exists(f"/usr/sbin/{t}")]
    binary = find_binary()
    if binary is None:
        missing.append("a built kroa (cmake --build build/release, or set KROA_BINARY)")
    if missing:
        print("missing: " + ", ".join(missing) + " (e.g. apt-get install wrk nginx-light); nothing was run")
        return 2
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"

    home = tempfile.mkdtemp(prefix="kroa-bench-web-")
    env = dict(os.environ)
    for var, sub in (("HOME", ""), ("XDG_DATA_HOME", ".local/share"), ("XDG_CONFIG_HOME", ".config"),
                     ("XDG_RUNTIME_DIR", "run")):
        path = os.path.join(home, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[var] = path
    day = os.path.join(home, "Documents", "Kroa", "2024-05-01")
    os.makedirs(day)
    for i in range(20):
        with open(os.path.join(day, f"08-{i:02d}-00_Tel_3s_v60.wav"), "wb") as f:
            f.write(b"RIFF" + bytes(40))

    procs = []
    try:
        kroa = subprocess.Popen([binary, "--headless"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(kroa)
        if not wait_port(WEB_PORT):
            print(f"kroa's web page server did not come up on {WEB_PORT} (is another program holding it?)")
            return 1
        for _ in range(100):
            r = subprocess.run([binary, "--call", "seteaza_web", '{"utilizator":"bench","parola":"parola-bench"}'],
                               env=env, capture_output=True)
            if r.returncode == 0:
                break
            time.sleep(0.1)
        c = http.client.HTTPConnection("127.0.0.1", WEB_PORT, timeout=10)
        c.request("POST", "/api/intra", json.dumps({"utilizator": "bench", "parola": "parola-bench"}),
                  {"Content-Type": "application/json"})
        res = c.getresponse()
        res.read()
        cookie = (res.getheader("Set-Cookie") or "").split(";")[0]
        if res.status != 200 or not cookie:
            print(f"sign-in failed: {res.status}")
            return 1

        conf_dir = os.path.join(home, "nginx")
        os.makedirs(conf_dir)
        nport = free_port()
        conf = os.path.join(conf_dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""daemon off;
worker_processes auto;
pid {conf_dir}/nginx.pid;
error_log {conf_dir}/error.log;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path {conf_dir}; proxy_temp_path {conf_dir}; fastcgi_temp_path {conf_dir};
  uwsgi_temp_path {conf_dir}; scgi_temp_path {conf_dir};
  server {{
    listen 127.0.0.1:{nport};
    location = /app.js {{ root {ROOT}/src; default_type "text/javascript; charset=utf-8"; }}
  }}
}}
""")
        ng = subprocess.Popen([nginx, "-c", conf, "-p", conf_dir], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(ng)
        if not wait_port(nport):
            print("nginx did not come up")
            return 1

        time.sleep(0.5)
        threads_before = threads_of(kroa.pid)
        ref = wrk(f"http://127.0.0.1:{nport}/app.js")
        app = wrk(f"http://127.0.0.1:{WEB_PORT}/app.js")
        zile = wrk(f"http://127.0.0.1:{WEB_PORT}/api/zile", headers=[f"Cookie: {cookie}"])

        # Finished connection threads wait up to 30 s for more work, then end.
        deadline = time.monotonic() + 45
        threads_after = threads_of(kroa.pid)
        while threads_after > threads_before and time.monotonic() < deadline:
            time.sleep(1)
            threads_after = threads_of(kroa.pid)

        idle = [socket.create_connection(("127.0.0.1", WEB_PORT)) for _ in range(200)]
        t0 = time.monotonic()
        c = http.client.HTTPConnection("127.0.0.1", WEB_PORT, timeout=5)
        c.request("GET", "/robots.txt")
        ok = c.getresponse().status == 200
        answered_ms = (time.monotonic() - t0) * 1000
        for s in idle:
            s.close()

        print(f"wrk -t{THREADS} -c{CONNECTIONS} -d{SECONDS}s, Connection: close, {binary}")
        print(f"{'':22}{'req/s':>12}{'p99 ms':>10}{'non-2xx':>9}")
        for name, r in (("nginx /app.js", ref), ("kroa /app.js", app), ("kroa /api/zile", zile)):
            print(f"{name:22}{r['rps']:>12.0f}{r['p99_ms']:>10.2f}{r['non2xx']:>9}")
        ratio = app["rps"] / ref["rps"] if ref["rps"] else float("nan")
        print(f"ratio kroa/nginx /app.js: {ratio:.2f} (target >= 1.0)")
        print(f"ratio kroa /api/zile / nginx /app.js: {zile['rps'] / ref['rps'] if ref['rps'] else float('nan'):.2f}")
        print(f"threads: {threads_before} before, {threads_after} after "
              f"({'back to the start' if threads_after <= threads_before else 'NOT back'})")
        print(f"200 idle connections: a real request answered {'200' if ok else 'FAILED'} in {answered_ms:.0f} ms")
        return 0
    finally:
        for p in procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
