"""The phone link of a running kroa: discovery, introduction, uploads and live listening, driven
by a phone client over the network and by `kroa --call`."""
import hashlib
import json
import os
import socket
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from phone_client import MAGIC, UdpPhone, parse_reply, read_to_end, sha256_hex  # noqa: E402
from phone_e2e import RunningKroa, wait_for  # noqa: E402

MIB = 1 << 20
WHEN_MS = 1717243200000  # 2024-06-01 12:00:00 UTC


def wav(size):
    """A mono 16 kHz WAV file of exactly size bytes, its samples not repeating."""
    data_len = size - 44
    head = b"RIFF" + struct.pack("<I", size - 8) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, 16000, 32000, 2, 16) + b"data" + struct.pack("<I", data_len)
    body = bytearray()
    block = 0
    while len(body) < data_len:
        body += hashlib.sha256(block.to_bytes(8, "little")).digest()
        block += 1
    return head + bytes(body[:data_len])


def setUpModule():
    global KROA
    KROA = RunningKroa().start()


def tearDownModule():
    KROA.close()


class Discovery(unittest.TestCase):
    def test_answer_names_the_certificate_and_wrong_magic_gets_nothing(self):
        with KROA.udp() as u:
            u.send(MAGIC + b"?")
            raw = u.receive(10.0)
            self.assertIsNotNone(raw)
            answer = json.loads(raw, object_pairs_hook=lambda kv: kv)
            self.assertEqual([k for k, _ in answer], ["amprenta", "app", "pc", "port", "versiune"])
            answer = dict(answer)
            with open(os.path.join(KROA.home.data_folder, "certificat.der"), "rb") as f:
                self.assertEqual(answer["amprenta"], sha256_hex(f.read()))
            server = KROA.server()
            self.assertEqual((answer["app"], answer["port"], answer["pc"]),
                             ("Kroa", server["port"], server["pc"]))
            # The TLS server shows the announced certificate.
            KROA.phone(0).connect().close()

            u.send(b"KROa?")
            self.assertIsNone(u.receive(0.5))

    def test_answered_at_once_while_oversized_datagrams_arrive(self):
        stop = threading.Event()

        def flood():  # 20 datagrams a second, each longer than the PC reads
            with KROA.udp() as u:
                while not stop.is_set():
                    u.send(MAGIC + b"?" + b"x" * 5000)
                    stop.wait(0.05)

        flooder = threading.Thread(target=flood)
        flooder.start()
        try:
            time.sleep(1.0)
            with KROA.udp() as u:
                for i in range(10):
                    start = time.monotonic()
                    found = u.discover(timeout=5.0)
                    self.assertIsNotNone(found, i)
                    # Pausing for each oversized datagram would fall seconds behind.
                    self.assertLess(time.monotonic() - start, 1.5, i)
                    time.sleep(0.3)
        finally:
            stop.set()
            flooder.join()


class Introduction(unittest.TestCase):
    def test_new_phone_waits_until_accepted_and_a_wrong_key_is_refused(self):
        p = KROA.phone(1)
        r = p.hello(nume="Sufragerie")
        self.assertEqual((r.status, r.json()["stare"]), (200, "asteptare"))
        self.assertEqual(json.loads(KROA.call("accepta", {"id": p.device_id})), True)
        self.assertEqual(p.hello().json()["stare"], "acceptat")
        view = [t for t in KROA.stare()["telefoane"] if t["id"] == p.device_id]
        self.assertEqual([(t["nume"], t["stare"]) for t in view], [("Sufragerie", "acceptat")])

        wrong = p.hello(key="alta-cheie-secreta-99")
        self.assertEqual((wrong.status, wrong.json()), (403, {"eroare": "cheie gresita"}))
        self.assertEqual(p.hello().json()["stare"], "acceptat")

    def test_eleventh_waiting_phone_is_turned_away(self):
        def waiting():
            return [t["id"] for t in KROA.stare()["telefoane"] if t["stare"] == "asteptare"]
        added = []
        try:
            n = 100
            while len(waiting()) < 10:
                p = KROA.phone(n)
                self.assertEqual(p.hello().status, 200)
                added.append(p.device_id)
                n += 1
            r = KROA.phone(n).hello()
            self.assertEqual(r.status, 429)
            self.assertEqual(r.json(), {"eroare": "prea multe telefoane noi in asteptare"})
            self.assertNotIn(KROA.phone(n).device_id, [t["id"] for t in KROA.stare()["telefoane"]])
        finally:
            for device_id in added:
                KROA.call("elimina", {"id": device_id})


class Upload(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.phone = KROA.accepted_phone(2, "Bucatarie")
        cls.inbox = KROA.stare()["inbox"]

    def staging(self, sha):
        return os.path.join(self.inbox, ".kroa-partial", sha + ".part")

    def cut_chunk(self, data, offset, chunk, sent):
        """A chunk of `chunk` bytes at offset whose connection ends after `sent` bytes."""
        sha = sha256_hex(data)
        head = ("PUT /v1/fisier?sha256=%s&offset=%d HTTP/1.1\r\nHost: kroa.local\r\n"
                "X-Kroa-Device: %s\r\nX-Kroa-Key: %s\r\nX-Kroa-Marime: %d\r\n"
                "X-Kroa-Nume: Hol.wav\r\nX-Kroa-Data: %d\r\nContent-Length: %d\r\n\r\n" % (
                    sha, offset, self.phone.device_id, self.phone.key, len(data), WHEN_MS, chunk))
        tls = self.phone.connect()
        tls.sendall(head.encode() + data[offset:offset + sent])
        tls.close()

    def test_cut_upload_resumes_and_is_filed_once(self):
        data = wav(5 * MIB)
        sha = sha256_hex(data)
        for i in range(2):
            r = self.phone.put_chunk(sha, i * MIB, len(data), data[i * MIB:(i + 1) * MIB],
                                     nume="Hol.wav", data_ms=WHEN_MS)
            self.assertEqual((r.status, r.json()), (200, {"stare": "partial", "primit": (i + 1) * MIB}))
        self.cut_chunk(data, 2 * MIB, MIB, MIB // 2)

        # The PC keeps what arrived of the cut chunk (the part of it the server had read).
        def received():
            j = self.phone.have(sha).json()
            return j if j["primit"] == 2 * MIB + MIB // 2 else None
        j = wait_for(received) or self.phone.have(sha).json()
        self.assertEqual(j["stare"], "lipsa")
        self.assertGreaterEqual(j["primit"], 2 * MIB)
        self.assertLessEqual(j["primit"], 2 * MIB + MIB // 2)

        # A chunk from the wrong place is answered with where to go on.
        r = self.phone.put_chunk(sha, MIB, len(data), data[MIB:2 * MIB], nume="Hol.wav", data_ms=WHEN_MS)
        self.assertEqual((r.status, r.json()), (409, {"stare": "partial", "primit": j["primit"]}))

        last = self.phone.upload(data, nume="Hol.wav", data_ms=WHEN_MS)
        want = os.path.join(self.inbox, "2024-06-01", "12-00-00_Bucatarie_Hol.wav")
        self.assertEqual((last.status, last.json()), (200, {"stare": "complet", "cale": want}))
        with open(want, "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertEqual(os.listdir(os.path.dirname(want)), ["12-00-00_Bucatarie_Hol.wav"])
        self.assertFalse(os.path.exists(self.staging(sha)))
        with open(os.path.join(KROA.home.data_folder, "primite.txt")) as f:
            self.assertIn(sha, f.read().split())

        again = self.phone.upload(data, nume="Hol.wav", data_ms=WHEN_MS)
        self.assertEqual((again.status, again.json()), (200, {"stare": "exista"}))
        self.assertEqual(len(os.listdir(os.path.dirname(want))), 1)
        phone = [t for t in KROA.stare()["telefoane"] if t["id"] == self.phone.device_id][0]
        self.assertEqual((phone["fisiere"], phone["octeti"]), (1, len(data)))

    def test_wrong_hash_leaves_no_partial_file(self):
        data = wav(64 * 1024)
        claimed = sha256_hex(b"something else")
        r = self.phone.put_chunk(claimed, 0, len(data), data, nume="Gresit.wav", data_ms=WHEN_MS)
        self.assertEqual(r.status, 422)
        self.assertFalse(os.path.exists(self.staging(claimed)))
        self.assertEqual(self.phone.have(claimed).json(), {"stare": "lipsa", "primit": 0})

    def test_refused_chunks(self):
        sha = sha256_hex(b"refused chunks")
        auth = [("X-Kroa-Device", self.phone.device_id), ("X-Kroa-Key", self.phone.key)]
        no_size = self.phone.request("PUT", "/v1/fisier", body=b"12345", query={"sha256": sha})
        self.assertEqual((no_size.status, no_size.json()), (400, {"eroare": "marime lipsa"}))
        # Too big a chunk is refused from its head alone, before any of the body is read.
        head = ("PUT /v1/fisier?sha256=%s HTTP/1.1\r\nHost: kroa.local\r\n%sX-Kroa-Marime: 200000000\r\n"
                "Content-Length: 67108865\r\n\r\n" % (sha, "".join("%s: %s\r\n" % h for h in auth)))
        tls = self.phone.connect()
        try:
            tls.sendall(head.encode())
            raw = b""
            while b"\r\n\r\n" not in raw:
                piece = tls.recv(4096)
                if not piece:
                    break
                raw += piece
        finally:
            tls.close()
        self.assertTrue(raw.startswith(b"HTTP/1.1 413"), raw[:80])
        self.assertFalse(os.path.exists(self.staging(sha)))


class Live(unittest.TestCase):
    def test_phone_sound_comes_back_through_asculta(self):
        phone = KROA.accepted_phone(3, "Dormitor")

        def listen(dupa):
            raw = KROA.call("asculta", {"sursa": "Dormitor", "dupa": dupa})
            n = (len(raw) - 8) // 2
            return struct.unpack("<Q", raw[:8])[0], list(struct.unpack("<%dh" % n, raw[8:]))

        with KROA.udp() as u:
            first = u.live_control(phone.device_id, phone.key, t=1, n=42, r=0, p=55, a=1)
            self.assertIsNotNone(first)
            self.assertEqual(len(first["tok"]), 16)
            live = json.loads(KROA.call("live"))
            self.assertEqual(list(live), ["acum", "surse"])
            self.assertIn({"inregistreaza": False, "ms": live["surse"][0]["ms"], "nivel": 42,
                           "nume": "Dormitor", "prag": 55, "sunet": True}, live["surse"])
            # A report signed with another key is ignored.
            self.assertIsNone(u.live_control(phone.device_id, phone.key, t=2, a=1, timeout=0.3,
                                             sign_with=sha256_hex("alta")))

            seq, samples = listen(0)
            self.assertEqual(samples, [])
            second = u.live_control(phone.device_id, phone.key, t=3, n=40, r=0, p=55, a=1)
            self.assertEqual((second["privit"], second["sunet"], second["tok"]), (True, True, first["tok"]))
            sent = [(i * 37) % 2000 - 1000 for i in range(320)]
            u.live_audio(first["tok"], sent)
            got = wait_for(lambda: listen(seq)[1])
            self.assertEqual(got, sent)
            # A datagram with another token is not taken.
            u.live_audio("0" * 16, [1, 2, 3])
            newest, _ = listen(seq)
            time.sleep(0.2)
            self.assertEqual(listen(newest), (newest, []))

    def test_listen_refuses_a_negative_dupa(self):
        r = KROA.home.call("asculta", json.dumps({"sursa": "Dormitor", "dupa": -1}))
        self.assertEqual((r.returncode, r.stdout), (1, b""))


class StalledBody(unittest.TestCase):
    def test_hello_cut_short_is_answered_at_the_body_deadline(self):
        tls = KROA.phone(5).connect()
        try:
            tls.settimeout(200)
            start = time.monotonic()
            tls.sendall(b"POST /v1/hello HTTP/1.1\r\nHost: kroa.local\r\nContent-Length: 100\r\n\r\n"
                        b'{"device_id":"tel-taiat"')
            reply = parse_reply(read_to_end(tls))
            elapsed = time.monotonic() - start
        finally:
            tls.close()
        self.assertEqual((reply.status, reply.json()), (400, {"eroare": "corp lipsa"}))
        # A small body read whole must come within 30 s (before the 60 s read time-out); the
        # answer follows at once, not after a second wait.
        self.assertGreater(elapsed, 27)
        self.assertLess(elapsed, 55)


class IdleConnections(unittest.TestCase):
    def test_silent_connections_of_one_peer_do_not_hold_up_a_phone(self):
        # The silent peer is 127.0.0.2, the phone 127.0.0.1: two addresses of one machine.
        port = KROA.server()["port"]
        for count in (200, 600):
            idle = []
            try:
                for _ in range(count):
                    idle.append(socket.create_connection(("127.0.0.1", port), timeout=5,
                                                         source_address=("127.0.0.2", 0)))
                phone = KROA.phone(4)
                start = time.monotonic()
                r = phone.ping()
                elapsed = time.monotonic() - start
                self.assertEqual(r.status, 200, count)
                # Held up, it would wait for the 15 s head deadline of the silent ones.
                self.assertLess(elapsed, 1.5, count)
            finally:
                for s in idle:
                    s.close()


if __name__ == "__main__":
    unittest.main()
