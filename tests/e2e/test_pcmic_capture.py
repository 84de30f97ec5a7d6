"""The PC microphone in the running program against a PulseAudio server of the test's own:
device list, a missing device, a clip of speech filed in today's folder, the open clip
finished when the program is stopped, and an output's monitor that is never taken as an
input."""
import json
import os
import re
import struct
import subprocess
import sys
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(__file__))
from kroa_e2e import IsolatedHome, eventually  # noqa: E402
from pulse_e2e import MIC, PulseServer, tool  # noqa: E402

CLIP_NAME = re.compile(r"^\d{2}-\d{2}-\d{2}_PC_(\d+)s_v(\d+)\.wav$")
PRAG = 40


def wav_seconds(path):
    """The length of a clip whose header agrees with its size; fails otherwise."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    assert struct.unpack_from("<I", data, 4)[0] == len(data) - 8, "RIFF size does not match the file"
    with wave.open(path) as w:
        frames, rate, width, channels = w.getnframes(), w.getframerate(), w.getsampwidth(), w.getnchannels()
    assert 44 + frames * width * channels == len(data), "data size does not match the file"
    return frames / rate


class Calls:
    def start_program(self, pulse):
        self.home = IsolatedHome()
        self.addCleanup(self.home.close)
        self.home.env.update(pulse.env)
        self.proc = self.home.start()

    def ok(self, name, args="{}"):
        r = self.home.call(name, args)
        self.assertEqual(r.returncode, 0, (name, r.stderr))
        return json.loads(r.stdout)

    def microfon(self):
        return self.ok("stare")["microfon"]

    def switch_on(self, name):
        self.assertIsNone(self.ok("seteaza_microfon_pc", json.dumps({"on": True, "nume": name, "prag": PRAG})))


class PcMicrophoneTest(Calls, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = [t for t in ("pactl", "paplay", "espeak-ng") if tool(t) is None]
        if missing:
            raise AssertionError(f"{missing} are needed (scripts/install-deps.sh)")
        cls.pulse = PulseServer()
        if not cls.pulse.started:
            raise unittest.SkipTest(cls.pulse.problem)
        cls.speech = cls.say("speech.wav", "Kroa asculta. Unu, doi, trei, patru.")
        cls.long_speech = cls.say("long.wav", " ".join(["Kroa asculta casa, camera cu camera."] * 6))

    @classmethod
    def tearDownClass(cls):
        cls.pulse.close()

    @classmethod
    def say(cls, name, text):
        path = os.path.join(cls.pulse.dir, name)
        subprocess.run([tool("espeak-ng"), "-w", path, text], check=True, capture_output=True)
        with wave.open(path) as w:
            return path, w.getnframes() / w.getframerate()

    def setUp(self):
        self.start_program(self.pulse)

    def test_devices_and_a_missing_one(self):
        self.assertIn(MIC, self.ok("microfoane_pc"))
        self.switch_on("Nimic")
        self.assertTrue(eventually(lambda: self.microfon()["eroare"] == "lipsa|Nimic"), self.microfon())
        self.assertFalse(self.microfon()["asculta"])

    def test_speech_is_filed_and_quitting_files_the_open_clip(self):
        inbox = self.ok("stare")["inbox"]
        self.switch_on(MIC)
        self.assertTrue(eventually(lambda: self.microfon()["asculta"]), self.microfon())
        status = self.microfon()
        self.assertEqual((status["microfon"], status["eroare"]), (MIC, ""))
        self.assertTrue(eventually(lambda: self.microfon()["nivel"] >= 0), self.microfon())

        time.sleep(3.5)  # fills the 3 s before a clip's start
        today = time.strftime("%Y-%m-%d")
        speech, speech_s = self.speech
        self.assertEqual(self.pulse.play(speech).wait(timeout=60), 0)

        def clips():
            day = os.path.join(inbox, today)
            return sorted(n for n in os.listdir(day) if CLIP_NAME.match(n)) if os.path.isdir(day) else []

        # A clip ends after 6 s of quiet.
        self.assertTrue(eventually(lambda: clips(), timeout=30), self.microfon())
        events = [e for e in self.ok("zi", json.dumps({"zi": today}))["evenimente"] if "_PC_" in e["cale"]]
        self.assertEqual(len(events), 1, events)
        self.assertEqual([os.path.basename(events[0]["cale"])], clips())
        first = os.path.join(inbox, today, clips()[0])
        self.assertAlmostEqual(wav_seconds(first), 3 + speech_s + 6, delta=1.5)
        self.assertGreaterEqual(int(CLIP_NAME.match(clips()[0]).group(2)), PRAG)

        # Stopped while a long sound plays: the open clip is finished and filed.
        long_speech, long_s = self.long_speech
        self.assertGreater(long_s, 12)
        time.sleep(3.5)  # the 3 s before a clip fill again after a clip
        started = time.monotonic()
        player = self.pulse.play(long_speech)
        self.addCleanup(player.wait)
        self.addCleanup(player.kill)
        time.sleep(4)
        self.assertTrue(eventually(lambda: self.microfon()["nivel"] >= PRAG, timeout=30), self.microfon())
        played = time.monotonic() - started
        self.assertEqual(self.home.stop(self.proc), 0)
        self.assertIsNone(player.poll(), "the sound ended before the program was stopped")
        filed = clips()
        self.assertEqual(len(filed), 2, filed)
        last = os.path.join(inbox, today, filed[1])
        seconds = wav_seconds(last)
        self.assertAlmostEqual(seconds, 3 + played, delta=1.5)
        self.assertAlmostEqual(int(CLIP_NAME.match(filed[1]).group(1)), seconds, delta=1)


class MonitorOnlyTest(Calls, unittest.TestCase):
    """The sound server's only source is the monitor of an output: what the PC plays."""

    def setUp(self):
        pulse = PulseServer(with_input=False)
        self.addCleanup(pulse.close)
        if not pulse.started:
            raise unittest.SkipTest(pulse.problem)
        self.start_program(pulse)

    def test_the_default_input_is_missing(self):
        self.assertEqual(self.ok("microfoane_pc"), [])
        self.switch_on("")
        self.assertTrue(eventually(lambda: self.microfon()["eroare"] == "lipsa|"), self.microfon())
        status = self.microfon()
        self.assertEqual((status["asculta"], status["microfon"]), (False, ""))


if __name__ == "__main__":
    unittest.main()
