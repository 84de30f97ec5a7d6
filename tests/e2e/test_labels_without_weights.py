"""A program built without the classifier's weights labels nothing: the remaining count
stays -1 and no day folder gets an etichete.json."""
import json
import os
import sys
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(__file__))
from kroa_e2e import BINARY, IsolatedHome  # noqa: E402


def built_with_weights():
    cache = os.path.join(os.path.dirname(os.path.abspath(BINARY)), "CMakeCache.txt")
    if not os.path.exists(cache):
        return None
    with open(cache) as f:
        for line in f:
            if line.startswith("KROA_YAMNET_BIN:"):
                return line.split("=", 1)[1].strip() != ""
    return False


class LabelsWithoutWeightsTest(unittest.TestCase):
    def setUp(self):
        weights = built_with_weights()
        if weights is None:
            self.skipTest(f"no CMakeCache.txt next to {BINARY}: cannot tell whether it has the weights")
        if weights:
            self.skipTest("this build has the classifier's weights")
        self.home = IsolatedHome()
        self.addCleanup(self.home.close)

    def stare(self):
        r = self.home.call("stare")
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def test_nothing_is_labelled(self):
        proc = self.home.start()
        inbox = self.stare()["inbox"]
        self.home.stop(proc)

        # A recording old enough to be labelled at once, waiting before the program starts.
        day = os.path.join(inbox, "2024-05-02")
        os.makedirs(day, exist_ok=True)
        wav = os.path.join(day, "09-00-00_PC_2s_v70.wav")
        with wave.open(wav, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(16000)
            w.writeframes(bytes(2 * 32000))
        old = time.time() - 3600
        os.utime(wav, (old, old))

        proc = self.home.start()
        # Nothing to wait for: the labeller's first pass comes at once and would label the
        # file. The pause lets it come; on a slow machine the check gets weaker, never wrong.
        time.sleep(3)
        self.assertEqual(self.stare()["etichete_ramase"], -1)
        self.assertEqual(sorted(os.listdir(day)), ["09-00-00_PC_2s_v70.wav"])
        self.assertEqual(self.home.stop(proc), 0)


if __name__ == "__main__":
    unittest.main()
