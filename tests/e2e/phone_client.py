"""A phone as Kroa's peers see it: UDP discovery and live datagrams, and the HTTPS protocol
under /v1/ with the PC's certificate pinned by its SHA-256 ("amprenta").

Test code for the end-to-end tests; only the standard library."""
import hashlib
import json
import socket
import ssl
import struct
import urllib.parse

DISCOVERY_PORT = 47880
MAGIC = b"KROA"


def sha256_hex(data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return hashlib.sha256(data).hexdigest()


class PinError(Exception):
    """The server's certificate is not the one the discovery announced."""


# UDP -------------------------------------------------------------------------------------

class UdpPhone:
    """One UDP socket, like a phone's: discovery, live control and live audio."""

    def __init__(self, host="127.0.0.1", port=DISCOVERY_PORT, bind_port=0):
        self.addr = (host, port)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("0.0.0.0", bind_port))

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, datagram):
        self.sock.sendto(datagram, self.addr)

    def receive(self, timeout=1.0):
        """The next datagram's bytes, or None when none comes in time."""
        self.sock.settimeout(timeout)
        try:
            data, _ = self.sock.recvfrom(65536)
            return data
        except (socket.timeout, ConnectionRefusedError):
            return None

    def discover(self, timeout=10.0, payload=b""):
        """The PC's discovery answer as a dict (amprenta, app, pc, port, versiune), or None."""
        self.send(MAGIC + b"?" + payload)
        data = self.receive(timeout)
        return None if data is None else json.loads(data.decode("utf-8"))

    def live_control(self, device_id, key, t, n=-1, r=-1, p=-1, a=-1, timeout=10.0, sign_with=None):
        """Sends a signed 'L' report; the answer {privit, sunet, tok} or None (silently refused).
        sign_with overrides the key hash used for the signature (to send a wrong one)."""
        key_hash = sign_with if sign_with is not None else sha256_hex(key)
        report = {"d": device_id, "n": n, "r": r, "p": p, "t": t, "a": a}
        report["s"] = live_signature(key_hash, device_id, n, r, p, t, a)
        self.send(MAGIC + b"L" + json.dumps(report).encode("utf-8"))
        data = self.receive(timeout)
        return None if data is None else json.loads(data.decode("utf-8"))

    def live_audio(self, token, samples):
        """Sends an 'A' datagram: the 16-byte token, then 16-bit little-endian samples."""
        tok = token.encode("utf-8") if isinstance(token, str) else token
        self.send(MAGIC + b"A" + tok[:16].ljust(16, b"\0") + struct.pack("<%dh" % len(samples), *samples))


def live_signature(key_hash, device_id, n, r, p, t, a):
    return sha256_hex("|".join([key_hash, device_id] + [str(v) for v in (n, r, p, t, a)]))


def discover(host="127.0.0.1", port=DISCOVERY_PORT, timeout=10.0):
    with UdpPhone(host, port) as u:
        return u.discover(timeout)


# HTTPS -----------------------------------------------------------------------------------

class Reply:
    def __init__(self, status, reason, headers, body):
        self.status = status
        self.reason = reason
        self.headers = headers  # list of (name, value), as sent
        self.body = body

    def header(self, name):
        for n, v in self.headers:
            if n.lower() == name.lower():
                return v
        return None

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def __repr__(self):
        return "Reply(%d %s, %r)" % (self.status, self.reason, self.body[:200])


class HttpsPhone:
    """The phone's HTTPS side. Every request opens its own connection, as the phone does."""

    def __init__(self, port, amprenta, host="127.0.0.1", device_id=None, key=None, timeout=30.0,
                 source=None):
        self.host = host
        self.source = source  # the local address to connect from (another peer), or None
        self.port = port
        self.amprenta = amprenta
        self.device_id = device_id
        self.key = key
        self.timeout = timeout
        self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        # The certificate is self-signed; it is pinned by its fingerprint instead.
        self.ctx.check_hostname = False
        self.ctx.verify_mode = ssl.CERT_NONE
        self.ctx.minimum_version = ssl.TLSVersion.TLSv1_2

    def connect(self):
        """A TLS socket to the PC whose certificate matches amprenta."""
        raw = socket.create_connection((self.host, self.port), timeout=self.timeout,
                                       source_address=None if self.source is None else (self.source, 0))
        tls = self.ctx.wrap_socket(raw, server_hostname="kroa.local")
        der = tls.getpeercert(binary_form=True)
        if self.amprenta is not None and sha256_hex(der) != self.amprenta:
            tls.close()
            raise PinError("certificate %s is not %s" % (sha256_hex(der), self.amprenta))
        return tls

    def exchange(self, raw_request, body_chunks=()):
        """Sends raw bytes (and further body pieces), reads until the server closes. Returns the
        raw answer bytes, b"" when the server closed without one."""
        tls = self.connect()
        try:
            tls.sendall(raw_request)
            for piece in body_chunks:
                tls.sendall(piece)
            return read_to_end(tls)
        finally:
            tls.close()

    def request(self, method, path, body=b"", headers=None, auth=True, query=None):
        """One request; the parsed Reply. Device headers are added when auth and known."""
        if query:
            path = path + "?" + urllib.parse.urlencode(query)
        lines = ["%s %s HTTP/1.1" % (method, path), "Host: kroa.local"]
        hdrs = list(headers or [])
        if auth and self.device_id is not None:
            hdrs += [("X-Kroa-Device", self.device_id), ("X-Kroa-Key", self.key)]
        if body is not None and (body or method in ("POST", "PUT")):
            hdrs.append(("Content-Length", str(len(body))))
        lines += ["%s: %s" % (n, v) for n, v in hdrs]
        raw = ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8") + (body or b"")
        return parse_reply(self.exchange(raw))

    # The routes --------------------------------------------------------------------------

    def ping(self):
        return self.request("GET", "/v1/ping", body=None, auth=False)

    def hello(self, device_id=None, key=None, **fields):
        """POST /v1/hello with device_id and key (defaults: this phone's) and further fields."""
        obj = {"device_id": device_id if device_id is not None else self.device_id,
               "key": key if key is not None else self.key}
        obj.update(fields)
        return self.request("POST", "/v1/hello", body=json.dumps(obj).encode("utf-8"), auth=False)

    def niveluri(self, zi, randuri):
        body = json.dumps({"zi": zi, "randuri": randuri}).encode("utf-8")
        return self.request("POST", "/v1/niveluri", body=body)

    def have(self, sha256):
        return self.request("GET", "/v1/have", body=None, query={"sha256": sha256})

    def put_chunk(self, sha256, offset, marime, data, nume=None, data_ms=None, extra_headers=()):
        hdrs = [("X-Kroa-Marime", str(marime))]
        if nume is not None:
            hdrs.append(("X-Kroa-Nume", urllib.parse.quote(nume)))
        if data_ms is not None:
            hdrs.append(("X-Kroa-Data", str(data_ms)))
        hdrs += list(extra_headers)
        q = {"sha256": sha256}
        if offset is not None:
            q["offset"] = str(offset)
        return self.request("PUT", "/v1/fisier", body=data, headers=hdrs, query=q)

    def upload(self, data, nume=None, data_ms=None, chunk=1 << 20):
        """Uploads a whole recording, resuming where the PC says; the last Reply."""
        sha = sha256_hex(data)
        state = self.have(sha)
        if state.status != 200:
            return state
        j = state.json()
        if j.get("stare") == "exista":
            return state
        offset = j.get("primit", 0)
        while True:
            piece = data[offset:offset + chunk]
            reply = self.put_chunk(sha, offset, len(data), piece, nume=nume, data_ms=data_ms)
            j = reply.json() if reply.body else {}
            if reply.status in (200, 409) and j.get("stare") == "partial" and j["primit"] < len(data):
                offset = j["primit"]
                continue
            return reply


def read_to_end(tls):
    out = bytearray()
    while True:
        try:
            data = tls.recv(65536)
        except (ssl.SSLEOFError, ConnectionResetError):
            break
        if not data:
            break
        out += data
    return bytes(out)


def parse_reply(raw):
    """A Reply from raw answer bytes; None when there was no answer."""
    if not raw:
        return None
    head, _, body = raw.partition(b"\r\n\r\n")
    lines = head.decode("utf-8", "replace").split("\r\n")
    version, status, reason = lines[0].split(" ", 2)
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.append((name, value.strip()))
    return Reply(int(status), reason, headers, body)
