"""The windowed program: its window and page, the command bridge, the page kept to its own
origin, closing and showing again, the page's storage, and the tray."""
import hashlib
import http.server
import glob
import json
import math
import os
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kroa_desktop as kd  # noqa: E402
from kroa_e2e import IsolatedHome, eventually, whole_fragment  # noqa: E402
from pulse_e2e import PulseServer  # noqa: E402

SKIP = kd.enter_desktop_session(__file__)


class WindowCase(unittest.TestCase):
    def setUp(self):
        self.home = IsolatedHome()
        self.addCleanup(self.home.close)

    def windowed(self, *args, script=None, debug=True):
        k = kd.Windowed(self.home, *args, script=script, debug=debug)
        self.addCleanup(k.kill)
        return k

    def xwindows(self):
        x = kd.XWindows()
        self.addCleanup(x.close)
        return x

    def dark_desktop(self):
        """The desktop's settings portal, saying the user prefers dark; its input takes
        "set N" to change that."""
        portal = subprocess.Popen([sys.executable, os.path.join(kd.HERE, "fake_portal.py"), "1"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(portal.wait, 10)
        self.addCleanup(portal.stdout.close)
        self.addCleanup(portal.stdin.close)
        self.addCleanup(portal.terminate)
        self.assertEqual(portal.stdout.readline().strip(), "ready")
        return portal

    def skip_if_missing(self, answer, command):
        if answer == f"Command {command} not found":
            self.skipTest(f"`{command}` is not in this build's command table")


@unittest.skipIf(SKIP, SKIP)
class PageTest(WindowCase):
    def test_window_shows_the_page_and_the_bridge_rejects_with_the_error_text(self):
        k = self.windowed(script="""
            const k = window.__KROA__, out = {href: location.href};
            try { await k.core.invoke('nu_exista', {}); out.unknown = 'resolved'; } catch (e) { out.unknown = e; }
            try { await k.core.invoke('arata_fisier', {}); out.args = 'resolved'; } catch (e) { out.args = e; }
            try { window.__KROA__ = null; } catch (_) { }
            out.kept = typeof window.__KROA__.core.invoke === 'function' && typeof window.__KROA__.dialog.open === 'function';
            out.logo = document.querySelector('img').naturalWidth;
            return out;""")
        out, _ = k.script_result()
        self.assertEqual(out["href"], "kroa://app/index.html")
        self.assertEqual(out["unknown"], "Command nu_exista not found")
        self.assertEqual(out["args"], "invalid args `cale` for command `arata_fisier`: "
                                      "command arata_fisier missing required key cale")
        self.assertTrue(out["kept"])
        self.assertGreater(out["logo"], 0)

        x = self.xwindows()
        w = x.find("Kroa")
        self.assertTrue(x.wait_viewable(w, True))
        self.assertEqual(x.size(w), (1180, 780))
        self.assertEqual(x.min_size(w), (760, 520))
        colours = kd.screenshot_colours(os.path.join(self.home.root, "ecran.png"), 50)
        self.assertGreaterEqual(colours, 50, "the screen is blank")

    def test_stare_round_trip_and_the_time_to_the_first_answer(self):
        k = self.windowed(script="""
            let s;
            try { s = await window.__KROA__.core.invoke('stare'); } catch (e) { return {err: e}; }
            // The page draws the answers of its own polling.
            for (let i = 0; i < 50 && document.getElementById('ver').textContent === ''; ++i)
                await new Promise((r) => setTimeout(r, 100));
            return {stare: s, shown: {ver: document.getElementById('ver').textContent,
                                      srv: document.getElementById('srv').textContent}};""")
        out, seconds = k.script_result()
        self.skip_if_missing(out.get("err"), "stare")
        print(f"\nwindow: first `stare` answered in the page {seconds * 1000:.0f} ms after the start",
              file=sys.stderr)
        self.assertIsInstance(out["stare"], dict)
        r = self.home.call("stare")
        self.assertEqual(r.returncode, 0, r.stderr)
        from_call = json.loads(r.stdout)
        self.assertEqual(sorted(out["stare"]), sorted(from_call))
        self.assertEqual(out["shown"]["ver"], "v" + from_call["versiune"])
        self.assertIn(from_call["server"]["pc"], out["shown"]["srv"])

    def test_the_page_starts_without_script_errors_in_the_system_language(self):
        # The script runs when the page has loaded. A start-up stopped by an error would leave
        # the days or the live list unasked; errors of the polls after it are caught here.
        script = """
            const errors = [];
            window.addEventListener('error', (e) => errors.push(String(e.message)));
            window.addEventListener('unhandledrejection', (e) => errors.push(String(e.reason)));
            const { S } = await import(new URL('state.js', location.href));
            for (let i = 0; i < 100 && (document.getElementById('ver').textContent === '' || !S.liveUltim); ++i)
                await new Promise((r) => setTimeout(r, 100));
            await new Promise((r) => setTimeout(r, 2500));
            return {lang: document.documentElement.lang, ver: document.getElementById('ver').textContent,
                    tab: document.querySelector('.tab[data-tab=ziua] span').textContent,
                    days: Array.from(document.getElementById('z-alege').options, (o) => o.value),
                    live: S.liveUltim !== null, logo: document.querySelector('.brand img').naturalWidth, errors};"""
        for language, lang, tab in [("de_DE.UTF-8", "de", "Tag"), ("ro", "ro", "Ziua"), ("fr_FR", "en", "Day")]:
            with self.subTest(language=language):
                home = IsolatedHome()
                self.addCleanup(home.close)
                home.env["LANGUAGE"] = language
                day = os.path.join(home.root, "Documents", "Kroa", "2024-05-01")
                os.makedirs(day)
                with open(os.path.join(day, "07-05-09_Tel_12s_v55.wav"), "wb") as f:
                    f.write(b"RIFF" + bytes(40))
                k = kd.Windowed(home, script=script)
                self.addCleanup(k.kill)
                out, _ = k.script_result()
                self.assertEqual((out["lang"], out["tab"]), (lang, tab))
                self.assertTrue(out["ver"].startswith("v") and out["live"], out)
                self.assertEqual(out["logo"], 128)
                self.assertIn("2024-05-01", out["days"])
                self.assertEqual(out["errors"], [])
                self.assertEqual(k.stop(), 0)

    def test_audio_arrives_as_the_files_bytes(self):
        day = os.path.join(self.home.root, "Documents", "Kroa", "2024-05-01")
        os.makedirs(day)
        path = os.path.join(day, "07-05-09_Tel_12s_v55.wav")
        data = b"RIFF" + os.urandom(4 << 20) + b"\x00\xff"
        with open(path, "wb") as f:
            f.write(data)
        k = self.windowed(script=f"""
            const out = {{}};
            try {{
                const t0 = performance.now();
                const b = await window.__KROA__.core.invoke('audio', {{cale: {json.dumps(path)}}});
                out.ms = performance.now() - t0;
                out.kind = Object.prototype.toString.call(b);
                out.size = b.byteLength;
                const h = await crypto.subtle.digest('SHA-256', b);
                out.sha256 = Array.from(new Uint8Array(h), (x) => x.toString(16).padStart(2, '0')).join('');
            }} catch (e) {{ out.err = e; }}
            try {{ await window.__KROA__.core.invoke('audio', {{cale: {json.dumps(path + '.nu')}}}); }}
            catch (e) {{ out.missing = e; }}
            return out;""")
        out, _ = k.script_result()
        self.skip_if_missing(out.get("err"), "audio")
        self.assertNotIn("err", out)
        self.assertEqual(out["kind"], "[object ArrayBuffer]")
        self.assertEqual(out["size"], len(data))
        self.assertEqual(out["sha256"], hashlib.sha256(data).hexdigest())
        self.assertEqual(out["missing"], "fisier necunoscut")
        started = time.monotonic()
        r = self.home.call("audio", json.dumps({"cale": path}))
        call_ms = (time.monotonic() - started) * 1000
        self.assertEqual(r.stdout, data)
        print(f"\naudio of {len(data) >> 20} MiB: page bridge {out['ms']:.0f} ms, "
              f"`kroa --call` (process start included) {call_ms:.0f} ms, "
              f"ratio {out['ms'] / call_ms:.2f}", file=sys.stderr)

    def test_local_storage_survives_a_restart(self):
        value = "v-" + os.urandom(6).hex()
        k = self.windowed(script=f"""
            localStorage.setItem('kroa_test', '{value}');
            return localStorage.getItem('kroa_test');""")
        self.assertEqual(k.script_result()[0], value)
        self.assertEqual(k.stop(), 0)
        k = self.windowed(script="return localStorage.getItem('kroa_test');")
        self.assertEqual(k.script_result()[0], value)


@unittest.skipIf(SKIP, SKIP)
class StartTest(WindowCase):
    def test_without_a_display_kroa_cannot_start(self):
        env = {k: v for k, v in self.home.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        r = subprocess.run([kd.BINARY], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 101, r.stderr)
        self.assertTrue(r.stderr.startswith("Kroa nu a putut porni: "), r.stderr)
        # It ended before it became the running instance.
        self.assertEqual(self.home.call("__ping").returncode, 2)

    def test_the_test_script_runs_only_with_kroa_debug(self):
        k = self.windowed(script="return 'ran';", debug=False)
        k.wait_ready()
        x = self.xwindows()
        self.assertTrue(x.wait_viewable(x.find("Kroa"), True))
        time.sleep(2)
        self.assertNotIn("test script", k.log())


def tone_wav(seconds=2, rate=16000, hz=440):
    """A phone's recording: 16-bit mono PCM, a tone at a third of full scale."""
    n = seconds * rate
    pcm = b"".join(struct.pack("<h", int(10000 * math.sin(2 * math.pi * hz * i / rate))) for i in range(n))
    return (b"RIFF" + struct.pack("<I", 36 + len(pcm)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(pcm)) + pcm)


@unittest.skipIf(SKIP, SKIP)
class MediaTest(WindowCase):
    """What the page plays, decoded and played by the window's own engine (WebKitGTK through
    GStreamer): a recording as the player prepares it and a camera clip as Kroa writes it.
    Muted, since the window lets sound start only from the user's own click."""

    def camera_clip(self):
        # A clip of the drawn test camera, filed when a headless Kroa stops during guard mode.
        self.home.env["KROA_TEST_CAMERA"] = "miscare"
        proc = self.home.start()
        try:
            r = self.home.call("seteaza_paza", '{"on":true,"sens":"mare","zile":0}')
            self.assertEqual(r.returncode, 0, r.stderr)

            def filming():
                got = self.home.call("stare")
                return got.returncode == 0 and json.loads(got.stdout)["camera_stare"]["filmeaza"]
            self.assertTrue(eventually(filming, timeout=30))
            # Stopped once the clip holds a whole fragment, so that it has frames to play.
            staging = os.path.join(self.home.root, "Documents", "Kroa", ".kroa-partial", "cam-*.mp4")
            self.assertTrue(eventually(lambda: any(whole_fragment(p) for p in glob.glob(staging)), timeout=20),
                            glob.glob(staging))
        finally:
            self.assertEqual(self.home.stop(proc), 0)
            del self.home.env["KROA_TEST_CAMERA"]
        clips = glob.glob(os.path.join(self.home.root, "Documents", "Kroa", "????-??-??", "*_Camera_*.mp4"))
        self.assertEqual(len(clips), 1, clips)
        return clips[0]

    def test_a_recording_and_a_clip_play(self):
        clip = self.camera_clip()
        # The desktop's sound server, with a silent output for the window's sound to go to.
        pulse = PulseServer(with_input=False)
        self.addCleanup(pulse.close)
        self.assertTrue(pulse.started, pulse.problem)
        self.home.env.update(pulse.env)
        day = os.path.join(self.home.root, "Documents", "Kroa", "2024-05-01")
        os.makedirs(day)
        wav = os.path.join(day, "07-05-09_Tel_2s_v60.wav")
        with open(wav, "wb") as f:
            f.write(tone_wav())
        k = self.windowed(script=f"""
            const k = window.__KROA__.core, out = {{}};
            const {{ pregatesteSunet }} = await import(new URL('sound.js', location.href));
            const played = (el) => new Promise((done) => {{
                const t0 = performance.now();
                const look = () => {{
                    if (el.error) done('error ' + el.error.code);
                    else if (el.currentTime > 0.2) done('played');
                    else if (performance.now() - t0 > 20000) done('stuck at ' + el.currentTime);
                    else setTimeout(look, 50);
                }};
                look();
            }});
            async function play(el, bytes, type) {{
                el.src = URL.createObjectURL(new Blob([bytes], {{type}}));
                // play() may stay unsettled while the pipeline waits: the position decides.
                el.play().catch((e) => {{ el.dataset.refused = e.name; }});
                const r = await played(el);
                return el.dataset.refused ? 'play ' + el.dataset.refused : r;
            }}
            const a = new Audio();
            a.muted = true;
            out.wav = await play(a, pregatesteSunet(await k.invoke('audio', {{cale: {json.dumps(wav)}}})), 'audio/wav');
            out.wav_seconds = a.duration;
            const v = document.createElement('video');
            v.muted = true;
            document.body.append(v);
            out.clip = await play(v, await k.invoke('video', {{cale: {json.dumps(clip)}}}), 'video/mp4');
            out.size = [v.videoWidth, v.videoHeight];
            return out;""")
        out, _ = k.script_result(timeout=120)
        self.assertEqual(out["wav"], "played", out)
        self.assertEqual(out["clip"], "played", out)
        self.assertAlmostEqual(out["wav_seconds"], 2.0, delta=0.05)
        self.assertEqual(out["size"], [640, 360])


class _Recorder(http.server.BaseHTTPRequestHandler):
    seen = []

    def do_GET(self):
        _Recorder.seen.append(self.path)
        self.send_response(200)
        self.end_headers()
        self.wfile.write(b"<script>window.webkit.messageHandlers.kroa.postMessage(['invoke','stare','{}'])</script>")

    def log_message(self, *args):
        pass


@unittest.skipIf(SKIP, SKIP)
class ConfinementTest(WindowCase):
    def setUp(self):
        super().setUp()
        _Recorder.seen = []
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Recorder)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)
        self.handler = kd.FakeDefaultHandler(self.home, [
            f"x-scheme-handler/{scheme}" for scheme in ("http", "https", "mailto", "tel", "ftp")])

    def test_outside_addresses_never_load_and_links_go_to_the_system(self):
        base = f"http://127.0.0.1:{self.server.server_address[1]}"
        k = self.windowed(script=f"""
            const base = '{base}', out = {{}};
            function link(href, target) {{
                const a = document.createElement('a');
                a.href = href; a.textContent = href;
                if (target) a.target = target;
                document.body.appendChild(a);
                return a;
            }}
            link(base + '/blank', '_blank').click();
            link('https://example.invalid/plain').click();
            link('ftp://example.invalid/never', '_blank').click();
            link('mailto:cineva@example.invalid', '_blank').click();
            link(base + '/ctrl').dispatchEvent(new MouseEvent('click', {{bubbles: true, cancelable: true, ctrlKey: true}}));
            link(base + '/alt', '_blank').dispatchEvent(new MouseEvent('click', {{bubbles: true, cancelable: true, altKey: true}}));
            out.popup = window.open(base + '/popup') === null;
            const f = document.createElement('iframe');
            f.src = base + '/frame';
            document.body.appendChild(f);
            const s = document.createElement('script');
            s.textContent = 'window.__inline = 1';
            document.body.appendChild(s);
            location.href = base + '/navigation';
            await new Promise((r) => setTimeout(r, 2500));
            out.href = location.href;
            out.inline = window.__inline === 1;
            try {{ await window.__KROA__.core.invoke('nu_exista'); }} catch (e) {{ out.bridge = e; }}
            return out;""")
        out, _ = k.script_result()
        self.assertEqual(out["href"], "kroa://app/index.html")
        self.assertTrue(out["popup"], "a new window was opened")
        self.assertFalse(out["inline"], "an inline script ran")
        self.assertEqual(out["bridge"], "Command nu_exista not found")
        self.assertEqual(_Recorder.seen, [], "the window loaded an outside address")
        self.assertEqual(self.handler.opened(4), sorted([
            base + "/blank", "https://example.invalid/plain", "mailto:cineva@example.invalid", base + "/ctrl"]))
        self.assertIn("navigation refused: " + base + "/navigation", k.log())


@unittest.skipIf(SKIP, SKIP)
class CloseAndShowTest(WindowCase):
    def test_closing_hides_and_a_second_launch_shows_again(self):
        k = self.windowed()
        k.wait_ready()
        x = self.xwindows()
        w = x.find("Kroa")
        self.assertTrue(x.wait_viewable(w, True))
        for second_launch in (["--ascuns"], []):
            x.request_close(w)
            self.assertTrue(x.wait_viewable(w, False), "the window did not hide")
            self.assertIsNone(k.proc.poll())
            r = self.home.call("__ping")
            self.assertEqual((r.returncode, r.stderr), (1, b"Command __ping not found\n"))
            r = self.home.call("stare")
            if r.stderr != b"Command stare not found\n":
                self.assertEqual(r.returncode, 0, r.stderr)
            started = time.monotonic()
            r = self.home.run(*second_launch, timeout=20)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertLess(time.monotonic() - started, 10)
            self.assertTrue(x.wait_viewable(w, True), f"not shown after a launch with {second_launch}")
        self.assertEqual(k.stop(), 0)

    def test_hidden_start_then_shown_by_a_second_launch(self):
        # Looked at once the page has loaded: a window that were to show would be shown by then.
        k = self.windowed("--ascuns", script="return 'loaded';")
        k.wait_ready()
        x = self.xwindows()
        self.assertEqual(k.script_result()[0], "loaded")
        try:
            w = x.find("Kroa", timeout=1)
            self.assertFalse(x.viewable(w))
        except AssertionError as e:
            self.assertIn("no window", str(e))
        self.assertEqual(self.home.run(timeout=20).returncode, 0)
        w = x.find("Kroa")
        self.assertTrue(x.wait_viewable(w, True))


@unittest.skipIf(SKIP, SKIP)
class TrayTest(WindowCase):
    TEXTS = {
        "ro": ["Deschide Kroa", "Deschide folderul", "Ieșire (oprește primirea)"],
        "de": ["Kroa öffnen", "Ordner öffnen", "Beenden (Empfang stoppen)"],
    }
    TIPS = {"ro": "Kroa – primește zgomotele de acasă", "de": "Kroa – empfängt die Geräusche von zu Hause"}

    def start_with_tray(self, *args):
        host = kd.TrayHost()
        self.addCleanup(host.close)
        k = self.windowed(*args)
        # A slow start under load is not a missing item: the item's own wait starts once the
        # program answers.
        k.wait_ready()
        try:
            name, path = host.next_item()
        except AssertionError as e:
            raise AssertionError(f"{e}\n{k.log()}") from None
        return k, name, path, kd.dbus_property(name, path, "org.kde.StatusNotifierItem", "Menu")

    def test_menu_texts_in_the_interface_language_and_after_a_change(self):
        self.home.env["LANGUAGE"] = "ro_MD"
        k, name, path, menu = self.start_with_tray("--ascuns")
        r = self.home.call("seteaza_limba", "{}")
        if r.stderr == b"Command seteaza_limba not found\n":
            self.skipTest("this build has no interface language yet (`seteaza_limba`)")
        items = kd.menu_labels(name, menu)
        self.assertEqual([label for _, label in items], self.TEXTS["ro"])
        self.assertEqual(kd.dbus_property(name, path, "org.kde.StatusNotifierItem", "Title"), self.TIPS["ro"])

        r = self.home.call("seteaza_limba", json.dumps({"limba": "de"}))
        self.assertEqual(r.returncode, 0, r.stderr)
        deadline = time.monotonic() + 5
        while kd.menu_labels(name, menu) != list(zip([i for i, _ in items], self.TEXTS["de"])):
            self.assertLess(time.monotonic(), deadline, kd.menu_labels(name, menu))
            time.sleep(0.1)
        self.assertEqual(kd.dbus_property(name, path, "org.kde.StatusNotifierItem", "Title"), self.TIPS["de"])

    def test_items_open_the_window_and_the_folder_middle_click_shows_and_quit_exits_0(self):
        handler = kd.FakeDefaultHandler(self.home, ["inode/directory"])
        k, name, path, menu = self.start_with_tray("--ascuns")
        ids = [i for i, _ in kd.menu_labels(name, menu)]
        self.assertEqual(len(ids), 3)
        x = self.xwindows()
        kd.menu_click(name, menu, ids[0])
        w = x.find("Kroa")
        self.assertTrue(x.wait_viewable(w, True))
        x.request_close(w)
        self.assertTrue(x.wait_viewable(w, False))
        kd.item_call(name, path, "SecondaryActivate")
        self.assertTrue(x.wait_viewable(w, True))
        # The folder item makes the recordings folder again and opens it.
        inbox = os.path.join(self.home.root, "Documents", "Kroa")
        self.assertFalse(os.path.exists(inbox))
        kd.menu_click(name, menu, ids[1])
        # GIO hands a local folder over as its path.
        self.assertEqual([a.removeprefix("file://") for a in handler.opened(1)], [inbox])
        self.assertTrue(os.path.isdir(inbox))
        kd.menu_click(name, menu, ids[2], ends_program=True)
        self.assertEqual(k.proc.wait(timeout=15), 0)


@unittest.skipIf(SKIP, SKIP)
class ColourSchemeTest(WindowCase):
    def test_the_page_follows_the_desktops_dark_preference(self):
        portal = self.dark_desktop()
        # The page notes every state of its dark preference until it has turned light again,
        # and says on its console when it has seen dark, so the desktop turns light only then.
        k = self.windowed(script="""
            const m = matchMedia('(prefers-color-scheme: dark)'), seen = [m.matches];
            if (m.matches) console.log('kroa-test: dark seen');
            await new Promise((done) => {
                m.addEventListener('change', () => {
                    seen.push(m.matches);
                    if (m.matches) console.log('kroa-test: dark seen');
                    if (!m.matches && seen.includes(true)) done();
                });
                setTimeout(done, 60000);
            });
            return seen;""")
        self.assertEqual(portal.stdout.readline().strip(), "read")
        k.wait_ready()
        k.wait_line("kroa-test: dark seen", timeout=40, anywhere=True)
        portal.stdin.write("set 2\n")
        portal.stdin.flush()
        self.assertEqual(portal.stdout.readline().strip(), "changed")
        seen, _ = k.script_result(timeout=70)
        self.assertIn(True, seen)
        self.assertEqual(seen[-1], False, seen)


# Run in the window: turns on what shows more controls (the PC microphone, the camera and its
# guard, an account, the schedule's editor), then brings every stretch of the Day and Settings
# pages into view in turn. For each it logs the form controls fully in the window that carry a
# text or a mark, and waits until the test has taken its picture (the test makes an empty day
# folder for picture n, seen through `zile`). When the controls moved meanwhile (a status or a
# new day that came late on a loaded machine), the same stretch is logged and taken again.
CONTROLS_SCRIPT = r"""
const k = window.__KROA__.core, wait = (ms) => new Promise((r) => setTimeout(r, ms));
const { S } = await import(new URL('state.js', location.href));
const dark = matchMedia('(prefers-color-scheme: dark)');
for (let i = 0; i < 300 && (!S.ultim || !S.ziDate || dark.matches !== WANT_DARK); ++i) await wait(100);
if (dark.matches !== WANT_DARK) return 'the colour scheme did not come';
await k.invoke('seteaza_microfon_pc', {on: true, nume: '', prag: 55});
await k.invoke('seteaza_camera', {on: true, nume: ''});
await k.invoke('seteaza_paza', {on: true, sens: 'medie', zile: 30});
await k.invoke('seteaza_web', {utilizator: 'ana', parola: 'parola-ana'});
for (let i = 0; i < 100 && !(S.ultim.paza_camera && S.ultim.web && S.ultim.web.conturi.length); ++i) await wait(100);
const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
const pictureDay = (n) => '1999-' + String(1 + Math.floor((n - 1) / 28)).padStart(2, '0') + '-' + String(1 + (n - 1) % 28).padStart(2, '0');
async function taken(n) {
    const day = pictureDay(n);
    for (let i = 0; i < 1200; ++i) {
        if ((await k.invoke('zile')).some((d) => d.zi === day)) return;
        await wait(100);
    }
    throw new Error('no picture of view ' + n);
}
function controls() {
    const out = [];
    for (const el of document.querySelectorAll('select, input, button, textarea')) {
        if (el.disabled || !el.checkVisibility()) continue;
        const kind = el.tagName === 'INPUT' ? el.type : el.tagName.toLowerCase();
        if (el.tagName === 'INPUT' && !['checkbox', 'radio', 'text', 'password', 'time', 'number'].includes(kind)) continue;
        if ((kind === 'button' && !/[\p{L}\p{N}]/u.test(el.textContent)) ||
            (['text', 'password', 'time', 'number', 'textarea'].includes(kind) && !(el.value || el.placeholder))) continue;
        const r = el.getBoundingClientRect();
        if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight || r.width < 8 || r.height < 8) continue;
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (!hit || !el.contains(hit)) continue;
        const name = el.id || (el.textContent || el.value || el.placeholder || '').trim().slice(0, 20);
        out.push([kind + ' ' + name, r.left, r.top, r.width, r.height]);
    }
    return out;
}
let n = 0;
for (const tab of ['ziua', 'setari']) {
    document.querySelector('.tab[data-tab=' + tab + ']').click();
    if (tab === 'setari') document.getElementById('prog-orar').click();
    const main = document.querySelector('main');
    for (let top = 0, end = false; !end; top += main.clientHeight - 60) {
        for (let tries = 0, again = true; again; ++tries) {
            main.scrollTo({top, behavior: 'instant'});
            await frames();
            await wait(300);
            end = main.scrollTop + main.clientHeight >= main.scrollHeight - 1;
            const seen = controls();
            console.log('kroa-test: view ' + JSON.stringify({n: ++n, tab, controls: seen}));
            await taken(n);
            // The tenth try stands whatever moved.
            again = JSON.stringify(controls()) !== JSON.stringify(seen) && tries < 9;
            console.log('kroa-test: after ' + JSON.stringify({n, again, done: end && tab === 'setari' && !again}));
        }
    }
}
return n;
"""


def _ppm(path):
    """Width, height and the RGB bytes of a binary PPM."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError(f"not an 8-bit PPM: {fields}")
    return int(fields[1]), int(fields[2]), data[at + 1:]


def settled_picture(window, path, timeout=20):
    """A picture of the window once two taken 0.5 s apart agree: the engine may still be
    drawing what just scrolled into view."""
    last = None
    deadline = time.monotonic() + timeout
    while True:
        subprocess.run(["import", "-window", window, "-depth", "8", path], check=True, timeout=30)
        picture = _ppm(path)
        if picture == last or time.monotonic() > deadline:
            return picture
        last = picture
        time.sleep(0.5)


def _luminance(rgb):
    def lin(v):
        v /= 255
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)


def drawn_contrast(picture, box, inset):
    """The contrast the engine drew inside box (x, y, w, h): its commonest colour (the
    control's ground) against the colour furthest from it in luminance that covers at least
    four pixels (its text or mark). None when only one colour is there."""
    width, height, rgb = picture
    x0, y0 = math.ceil(box[0]) + inset, math.ceil(box[1]) + inset
    x1 = min(width, math.floor(box[0] + box[2]) - inset)
    y1 = min(height, math.floor(box[1] + box[3]) - inset)
    counts = {}
    for y in range(y0, y1):
        row = rgb[3 * (y * width + x0):3 * (y * width + x1)]
        for i in range(0, len(row), 3):
            c = row[i:i + 3]
            counts[c] = counts.get(c, 0) + 1
    if not counts:
        return None
    ground = max(counts, key=counts.get)
    lg = _luminance(ground)
    best = None
    for c, count in counts.items():
        if count < 4 or c == ground:
            continue
        a, b = sorted((lg, _luminance(c)), reverse=True)
        ratio = (a + 0.05) / (b + 0.05)
        best = ratio if best is None else max(best, ratio)
    return best


@unittest.skipIf(SKIP, SKIP)
class ControlContrastTest(WindowCase):
    """The form controls as the window's own engine (WebKitGTK) draws them, measured in pictures
    of the window: a theme's colours under the page's own give unreadable selects there while
    chromium draws them well."""
    maxDiff = None

    def weak_controls(self, dark):
        if dark:
            self.dark_desktop()
        inbox = os.path.join(self.home.root, "Documents", "Kroa")
        today = os.path.join(inbox, time.strftime("%Y-%m-%d"))
        os.makedirs(today)
        for name in ("07-05-09_Tel Ana_12s_v55.wav", "07-30-00_PC_3s_v70.wav"):
            with open(os.path.join(today, name), "wb") as f:
                f.write(tone_wav(1))
        k = self.windowed(script=CONTROLS_SCRIPT.replace("WANT_DARK", "true" if dark else "false"))
        x = self.xwindows()
        w = x.find("Kroa")
        self.assertTrue(x.wait_viewable(w, True))
        scheme = "dark" if dark else "light"
        weak, measured, n = [], 0, 0
        while True:
            n += 1
            line, _ = k.wait_line(f'kroa-test: view {{"n":{n},', timeout=120, anywhere=True)
            view = json.loads(line[line.index("kroa-test: view ") + len("kroa-test: view "):])
            picture = os.path.join(self.home.root, f"controls-{scheme}-{n}.ppm")
            pixels = settled_picture(hex(w.id), picture)
            keep = os.environ.get("KROA_E2E_PICTURES")
            if keep:  # to look at by eye
                os.makedirs(keep, exist_ok=True)
                subprocess.run(["convert", picture, os.path.join(keep, f"window-{scheme}-{n}.png")], check=True, timeout=30)
            os.makedirs(os.path.join(inbox, f"1999-{1 + (n - 1) // 28:02d}-{1 + (n - 1) % 28:02d}"))
            # A view whose controls moved while it was taken is taken again, and not measured.
            line, _ = k.wait_line(f'kroa-test: after {{"n":{n},', timeout=120, anywhere=True)
            after = json.loads(line[line.index("kroa-test: after ") + len("kroa-test: after "):])
            if after["again"]:
                continue
            for what, *box in view["controls"]:
                mark = what.startswith(("checkbox", "radio"))
                if what.startswith("select"):
                    box[2] -= 24  # its text, not its arrow
                ratio = drawn_contrast(pixels, box, 0 if mark else 3)
                if ratio is None:
                    weak.append(f"{scheme} {view['tab']} {what}: nothing drawn in it")
                    continue
                measured += 1
                if ratio < 4.5:
                    weak.append(f"{scheme} {view['tab']} {what}: {ratio:.2f}:1")
            if after["done"]:
                break
        self.assertEqual(k.script_result()[0], n)
        return weak, measured

    def test_every_control_reads_in_the_light_scheme(self):
        weak, measured = self.weak_controls(dark=False)
        self.assertGreater(measured, 30)
        self.assertEqual(weak, [])

    def test_every_control_reads_in_the_dark_scheme(self):
        weak, measured = self.weak_controls(dark=True)
        self.assertGreater(measured, 30)
        self.assertEqual(weak, [])


@unittest.skipIf(SKIP, SKIP)
class DialogTest(WindowCase):
    def test_open_dialog_gives_the_chosen_file_or_folder_or_null(self):
        kits = os.path.join(self.home.root, "Kituri")
        os.makedirs(kits)
        kit = os.path.join(kits, "Acasă.kroakit")
        with open(kit, "w") as f:
            f.write("{}")
        # Keys typed into GTK's own dialog on a loaded machine have once given another path
        # (the folder part lost): the page then asks again, at most three times.
        k = self.windowed(script=f"""
            const d = window.__KROA__.dialog, out = [];
            const asks = [[{{title: 'Alege kitul', filters: [{{name: 'Kit Kroa', extensions: ['kroakit']}}]}}, {json.dumps(kit)}],
                          [{{directory: true, title: 'Alege folderul'}}, {json.dumps(kits)}]];
            for (const [options, wanted] of asks) {{
                let got;
                for (let i = 0; i < 3 && got !== wanted; ++i) got = await d.open(options);
                out.push(got);
            }}
            out.push(await d.open({{title: 'Renunta'}}));
            return out;""")
        # The first dialog comes only once the program has started and its page has loaded.
        k.wait_ready()
        kd.answer_dialog_until("Alege kitul", kit, "Alege folderul", timeout=40)
        kd.answer_dialog_until("Alege folderul", kits + "/", "Renunta")
        kd.answer_dialog("Renunta")
        out, _ = k.script_result()
        self.assertEqual(out, [kit, kits, None])


@unittest.skipIf(SKIP, SKIP)
class NotificationTest(WindowCase):
    def test_a_new_phone_raises_a_notification_with_its_name_escaped(self):
        from phone_client import HttpsPhone, discover
        watch = kd.NotifyWatch()
        self.addCleanup(watch.close)
        self.home.env["LANGUAGE"] = "de"
        k = self.windowed("--ascuns")
        k.wait_ready()
        found = discover(port=self.home.discovery_port, timeout=5.0)
        self.assertIsNotNone(found, "the phone server did not answer discovery")
        phone = HttpsPhone(found["port"], found["amprenta"], device_id="tel-notify-0001",
                           key="cheie-notify-0123456789abcdef")
        r = phone.hello(nume='Tel <b>&"eu"</b>', model="Test")
        self.assertEqual(r.status, 200, r.body)
        calls = watch.calls(1)
        self.assertEqual(len(calls), 1, watch.text)
        app_name, icon, title, body = calls[0][:4]
        self.assertEqual(app_name, "Kroa")
        self.assertTrue(icon.endswith(".png"), icon)
        self.assertEqual(title, "Kroa: neues Handy")
        # The register cleans the name first; what is left must reach the body escaped.
        r = self.home.call("stare")
        self.assertEqual(r.returncode, 0, r.stderr)
        nume = json.loads(r.stdout)["telefoane"][0]["nume"]
        self.assertIn("&", nume)
        escaped = (nume.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
                   .replace('"', "&quot;").replace("'", "&#39;"))
        self.assertEqual(body, escaped + " möchte Aufnahmen senden. Öffne Kroa, um es anzunehmen.")


if __name__ == "__main__":
    unittest.main()
