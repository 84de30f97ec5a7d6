"""The camera in the running program with the drawn test camera (KROA_TEST_CAMERA=miscare,
a setting for tests only): pictures for the page, a clip of the moving square filed in its
day folder and listed by the day view, an open clip filed when the program is stopped, and
the clip a crash cut off filed at the next start."""
import glob
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from kroa_e2e import IsolatedHome, eventually, whole_fragment  # noqa: E402

CLIP_NAME = re.compile(r"^(\d{2})-(\d{2})-(\d{2})_Camera_(\d+)s_m(\d+)\.mp4$")


def jpeg_size(data):
    """Width and height from a JPEG's first frame header; fails on anything else."""
    assert data[:2] == b"\xff\xd8", data[:4]
    i = 2
    while i + 9 < len(data):
        assert data[i] == 0xFF, i
        marker, length = data[i + 1], struct.unpack_from(">H", data, i + 2)[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack_from(">HH", data, i + 5)
            return width, height
        i += 2 + length
    raise AssertionError("no frame header")


class CameraCalls:
    """Calls to the running program for a test case with a `home`."""

    def ok(self, name, args="{}"):
        r = self.home.call(name, args)
        self.assertEqual(r.returncode, 0, (name, r.stderr))
        return json.loads(r.stdout)

    def camera(self):
        return self.ok("stare")["camera_stare"]


class GuardModeTest(CameraCalls, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("ffprobe") is None:
            raise AssertionError("ffprobe is needed (scripts/install-deps.sh)")

    def setUp(self):
        self.home = IsolatedHome()
        self.addCleanup(self.home.close)
        self.home.env["KROA_TEST_CAMERA"] = "miscare"
        self.proc = self.home.start()
        self.inbox = self.ok("stare")["inbox"]

    def clips(self):
        return sorted(glob.glob(os.path.join(self.inbox, "????-??-??", "*_Camera_*.mp4")))

    def probe(self, path):
        r = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                            "format=format_name,duration:stream=codec_name,width,height,nb_read_frames",
                            "-of", "json", path], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def test_pictures_for_the_page(self):
        self.assertEqual(self.ok("camere_pc"), ["Kroa test camera"])
        r = self.home.call("imagine_camera")
        self.assertEqual((r.returncode, r.stderr), (1, b"oprita\n"))
        self.assertIsNone(self.ok("seteaza_camera", '{"on":true,"nume":""}'))
        r = self.home.call("imagine_camera")
        self.assertEqual((r.returncode, r.stderr), (1, b"porneste\n"))

        def picture():
            got = self.home.call("imagine_camera")
            return got.stdout if got.returncode == 0 else None
        data = eventually(picture, timeout=15)
        self.assertIsNotNone(data, self.camera())
        self.assertEqual(jpeg_size(data), (640, 360))
        status = self.camera()
        self.assertEqual((status["activa"], status["eroare"], status["paza"]), (True, "", False))

    def test_a_moving_square_is_filed_as_one_clip(self):
        self.assertIsNone(self.ok("seteaza_paza", '{"on":true,"sens":"medie","zile":30}'))
        # The supervisor opens the camera; the square moves from 6 s to 10 s after that, and
        # the clip ends 10 s after the last motion.
        self.assertTrue(eventually(lambda: self.camera()["filmeaza"], timeout=20), self.camera())
        status = self.camera()
        self.assertTrue(status["activa"] and status["paza"], status)
        self.assertTrue(eventually(lambda: self.clips() and not self.camera()["filmeaza"], timeout=30),
                        self.camera())
        clips = self.clips()
        self.assertEqual(len(clips), 1, clips)
        self.assertEqual(self.camera()["paza_eroare"], "")
        clip = clips[0]
        name = CLIP_NAME.match(os.path.basename(clip))
        self.assertIsNotNone(name, clip)
        self.assertGreaterEqual(int(name.group(4)), 10, "pre-roll, motion and 10 s of quiet")
        self.assertGreater(int(name.group(5)), 0)

        probe = self.probe(clip)
        self.assertIn("mp4", probe["format"]["format_name"])
        stream = probe["streams"][0]
        self.assertEqual((stream["codec_name"], stream["width"], stream["height"]), ("h264", 640, 360))
        self.assertGreater(int(stream["nb_read_frames"]), 50)

        # The day view of the folder the clip went to lists it.
        day = os.path.basename(os.path.dirname(clip))
        listed = self.ok("zi", json.dumps({"zi": day}))["clipuri"]
        self.assertEqual([c["cale"] for c in listed], [clip])
        r = self.home.call("video", json.dumps({"cale": clip}))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(clip, "rb") as f:
            self.assertEqual(r.stdout, f.read())

    def test_stopping_files_the_open_clip(self):
        self.assertIsNone(self.ok("seteaza_paza", '{"on":true,"sens":"mare","zile":0}'))
        self.assertTrue(eventually(lambda: self.camera()["filmeaza"], timeout=20), self.camera())
        # Stopped once the clip holds frames past its pre-roll: a whole fragment is written.
        staging = os.path.join(self.inbox, ".kroa-partial", "cam-*.mp4")
        self.assertTrue(eventually(lambda: any(whole_fragment(p) for p in glob.glob(staging)), timeout=20),
                        glob.glob(staging))
        self.assertEqual(self.home.stop(self.proc), 0)
        clips = self.clips()
        self.assertEqual(len(clips), 1, clips)
        self.assertEqual(glob.glob(os.path.join(self.inbox, ".kroa-partial", "cam-*.mp4")), [])
        stream = self.probe(clips[0])["streams"][0]
        self.assertEqual(stream["codec_name"], "h264")
        self.assertGreaterEqual(int(stream["nb_read_frames"]), 15, "at least the pre-roll")

    def test_a_clip_cut_by_a_crash_is_filed_at_the_next_start(self):
        self.assertIsNone(self.ok("seteaza_paza", '{"on":true,"sens":"mare","zile":0}'))
        self.assertTrue(eventually(lambda: self.camera()["filmeaza"], timeout=20), self.camera())
        staging = os.path.join(self.inbox, ".kroa-partial")
        partials = glob.glob(os.path.join(staging, "cam-*.mp4"))
        self.assertEqual(len(partials), 1, partials)
        partial = partials[0]
        self.assertTrue(eventually(lambda: whole_fragment(partial), timeout=20), os.path.getsize(partial))
        self.home.stop(self.proc, signal.SIGKILL)
        self.assertEqual(self.clips(), [], "nothing filed before the crash")

        self.home.start()
        # Filed while the program starts, before guard mode opens the camera again.
        self.ok("seteaza_paza", '{"on":false,"sens":"mare","zile":0}')
        clips = self.clips()
        self.assertEqual(len(clips), 1, clips)
        self.assertEqual(glob.glob(os.path.join(staging, "cam-*")), [])
        start = time.localtime(int(os.path.basename(partial)[4:-4]) / 1000)
        name = CLIP_NAME.match(os.path.basename(clips[0]))
        self.assertIsNotNone(name, clips[0])
        self.assertEqual(os.path.basename(os.path.dirname(clips[0])), time.strftime("%Y-%m-%d", start))
        self.assertEqual(name.group(1, 2, 3), tuple(time.strftime("%H %M %S", start).split()))
        self.assertEqual(name.group(5), "0", "the peak is not known after a crash")
        stream = self.probe(clips[0])["streams"][0]
        self.assertEqual(stream["codec_name"], "h264")
        frames = int(stream["nb_read_frames"])
        self.assertGreaterEqual(frames, 15, "at least the pre-roll")
        # The length counts whole seconds to the last frame kept. The file's duration is no
        # measure of it: it runs on to the end of the last frame's 200 ms.
        r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                            "-of", "csv=p=0", clips[0]], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        last_frame_s = max(float(t) for t in r.stdout.split())
        self.assertEqual(int(name.group(4)), max(1, int(last_frame_s + 1e-6)), last_frame_s)


    def test_a_crash_in_a_clips_first_second_keeps_its_preroll(self):
        self.assertIsNone(self.ok("seteaza_paza", '{"on":true,"sens":"mare","zile":0}'))
        # Killed as soon as the clip shows as open: its whole pre-roll is on disk by then.
        self.assertTrue(eventually(lambda: self.camera()["filmeaza"], timeout=20, step=0.05), self.camera())
        self.home.stop(self.proc, signal.SIGKILL)
        staging = os.path.join(self.inbox, ".kroa-partial")
        partials = glob.glob(os.path.join(staging, "cam-*.mp4"))
        self.assertEqual(len(partials), 1, partials)
        partial = partials[0]
        self.assertTrue(whole_fragment(partial), os.path.getsize(partial))
        start = time.localtime(int(os.path.basename(partial)[4:-4]) / 1000)
        day = os.path.join(self.inbox, time.strftime("%Y-%m-%d", start))

        # A clip that cannot be filed at the start stays, and the page is told.
        with open(day, "w") as f:
            f.write("a file where the day folder goes")
        proc = self.home.start()
        self.ok("seteaza_paza", '{"on":false,"sens":"mare","zile":0}')
        error = self.camera()["paza_eroare"]
        self.assertIn(os.path.basename(partial), error)
        self.assertIn("video|Not a directory (os error 20)", error)
        self.assertEqual(glob.glob(os.path.join(staging, "cam-*")), [partial])
        self.assertEqual(self.home.stop(proc), 0)

        os.remove(day)
        self.home.start()
        self.assertEqual(self.camera()["paza_eroare"], "")
        clips = self.clips()
        self.assertEqual(len(clips), 1, clips)
        self.assertEqual(glob.glob(os.path.join(staging, "cam-*")), [])
        stream = self.probe(clips[0])["streams"][0]
        self.assertGreaterEqual(int(stream["nb_read_frames"]), 15, "the whole pre-roll")



class FullDiskTest(CameraCalls, unittest.TestCase):
    """The recordings folder on a small tmpfs that fills while a clip is recorded."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to mount a small tmpfs")
        self.home = IsolatedHome()
        self.addCleanup(self.home.close)
        self.inbox = os.path.join(self.home.root, "small-disk")
        os.makedirs(self.inbox)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=3m", "tmpfs", self.inbox], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", self.inbox], check=False)
        self.home.env["KROA_TEST_CAMERA"] = "miscare"
        self.home.start()

    def fill(self, leave):
        """Fills the disk but for `leave` bytes."""
        st = os.statvfs(self.inbox)
        with open(os.path.join(self.inbox, "filler"), "wb") as f:
            f.write(b"\0" * (st.f_bavail * st.f_frsize - leave))

    def test_a_disk_filling_mid_clip_keeps_what_was_written(self):
        self.assertIsNone(self.ok("seteaza_inbox", json.dumps({"cale": self.inbox})))
        self.assertIsNone(self.ok("seteaza_paza", '{"on":true,"sens":"mare","zile":0}'))
        self.assertTrue(eventually(lambda: self.camera()["filmeaza"], timeout=20, step=0.05), self.camera())
        self.fill(4096)
        self.assertTrue(eventually(lambda: not self.camera()["filmeaza"], timeout=30), self.camera())
        self.assertEqual(self.camera()["paza_eroare"], "video|No space left on device (os error 28)")
        self.assertEqual(glob.glob(os.path.join(self.inbox, ".kroa-partial", "cam-*")), [])
        clips = glob.glob(os.path.join(self.inbox, "????-??-??", "*_Camera_*.mp4"))
        self.assertEqual(len(clips), 1, clips)
        # Filed as it was on disk, fragments and all: the copy with the index in front did not fit.
        self.assertTrue(whole_fragment(clips[0]))
        # Every frame decoded, without a fault. (ffmpeg's own re-timing to a fixed rate would
        # complain of frames that a loaded machine handed over a millisecond apart.)
        r = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames",
                            "-of", "csv=p=0", clips[0]], capture_output=True, text=True, timeout=60)
        self.assertEqual((r.returncode, r.stderr), (0, ""), "decodes without a fault")
        self.assertGreaterEqual(int(r.stdout.strip()), 15, "at least the pre-roll")


if __name__ == "__main__":
    unittest.main()
