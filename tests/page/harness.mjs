// The page's test harness: a real `kroa --headless` in a temporary home, the page's files
// served from src/ to Debian's chromium, and the window's bridge global put in by an init
// script whose calls reach the program over its single-instance socket.
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(HERE, '..', '..');
const SRC = path.join(ROOT, 'src');
export const BINARY = process.env.KROA_BINARY || path.join(ROOT, 'build', 'test', 'kroa');
export const ARTIFACTS = process.env.KROA_PAGE_ARTIFACTS || path.join(os.tmpdir(), 'kroa-page-artifacts');
const CHROMIUM = process.env.KROA_CHROMIUM || '/usr/bin/chromium';

// Every page test runs at one fixed moment of a fixed zone, so "today" never depends on the
// wall clock: 1 May 2024, 10:00 in Bucharest.
export const ZONE = 'Europe/Bucharest';
export const START = new Date('2024-05-01T10:00:00+03:00');
export const TODAY = '2024-05-01';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Programs and phone clients still running when the test process ends (a crash, a timeout)
// are ended with it.
const children = new Set();
process.on('exit', () => {
  for (const c of children) if (c.exitCode === null) c.kill('SIGKILL');
});
function child(proc) {
  children.add(proc);
  proc.once('exit', () => children.delete(proc));
  return proc;
}

// ---- The program ---------------------------------------------------------------------------

// One call over the single-instance socket: 'C', the item count, each item with its length
// (little-endian 32-bit); the answer is a kind byte ('J', 'B' or 'E') and 64-bit length.
function callSocket(socketPath, name, argsJson) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const sock = net.createConnection(socketPath);
    sock.on('connect', () => {
      const items = [Buffer.from(name, 'utf8'), Buffer.from(argsJson, 'utf8')];
      const head = Buffer.alloc(5);
      head.write('C', 0, 'latin1');
      head.writeUInt32LE(items.length, 1);
      const parts = [head];
      for (const it of items) {
        const len = Buffer.alloc(4);
        len.writeUInt32LE(it.length, 0);
        parts.push(len, it);
      }
      sock.write(Buffer.concat(parts));
    });
    sock.on('data', (d) => chunks.push(d));
    sock.on('error', reject);
    sock.on('end', () => {
      const all = Buffer.concat(chunks);
      if (all.length < 9) return reject(new Error(`kroa closed the call ${name} without an answer`));
      const kind = String.fromCharCode(all[0]);
      const len = Number(all.readBigUInt64LE(1));
      if (all.length !== 9 + len) return reject(new Error(`kroa answered ${name} with a cut answer`));
      resolve({ kind, data: all.subarray(9) });
    });
  });
}

// A port nothing holds now, drawn below the system's ephemeral range (32768 and up), so the
// outgoing sockets of tests running beside this one cannot take it before the program binds it.
async function freePort(tryBind) {
  for (;;) {
    const port = 20000 + Math.floor(Math.random() * 12000);
    if (await tryBind(port)) return port;
  }
}

function freeUdpPort() {
  return freePort((port) => new Promise((resolve) => {
    const s = dgram.createSocket('udp4');
    s.once('error', () => { s.close(); resolve(false); });
    s.bind(port, '0.0.0.0', () => s.close(() => resolve(true)));
  }));
}

function freeTcpPort() {
  return freePort((port) => new Promise((resolve) => {
    const s = net.createServer();
    s.once('error', () => resolve(false));
    s.listen(port, '127.0.0.1', () => s.close(() => resolve(true)));
  }));
}

export class Kroa {
  // Starts `kroa --headless` in a fresh home; `days` maps "YYYY-MM-DD" to recording names
  // that are written there as short WAV files before the start; `files` maps paths inside the
  // recordings folder to their contents (level logs, labels, clips, particular WAVs). Its
  // phone and web ports are its own (the test-only KROA_TEST_HTTPS_PORT,
  // KROA_TEST_DISCOVERY_PORT and KROA_TEST_WEB_PORT), so test files and the end-to-end tests
  // run side by side; its web page is at k.webUrl.
  static async start({ days = {}, files = {}, env = {} } = {}) {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kroa-page-'));
    const webPort = await freeTcpPort();
    const e = {
      ...process.env, TZ: ZONE, KROA_TEST_HTTPS_PORT: '0',
      KROA_TEST_DISCOVERY_PORT: String(await freeUdpPort()), KROA_TEST_WEB_PORT: String(webPort), ...env,
    };
    for (const [name, sub] of [['HOME', ''], ['XDG_DATA_HOME', '.local/share'],
      ['XDG_CONFIG_HOME', '.config'], ['XDG_RUNTIME_DIR', 'run']]) {
      const p = path.join(root, sub);
      fs.mkdirSync(p, { recursive: true, mode: 0o700 });
      e[name] = p;
    }
    for (const v of ['LANGUAGE', 'LC_ALL', 'LC_MESSAGES', 'LANG']) if (!(v in env)) delete e[v];
    const inbox = path.join(root, 'Documents', 'Kroa');
    for (const [day, names] of Object.entries(days)) {
      fs.mkdirSync(path.join(inbox, day), { recursive: true });
      for (const n of names) fs.writeFileSync(path.join(inbox, day, n), wav(8000, 0.25));
    }
    for (const [name, content] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(inbox, name)), { recursive: true });
      fs.writeFileSync(path.join(inbox, name), content);
    }
    const k = new Kroa(root, e, inbox);
    k.webUrl = `http://127.0.0.1:${webPort}/`;
    k.proc = child(spawn(BINARY, ['--headless'], { env: e, stdio: ['ignore', 'ignore', 'pipe'] }));
    k.proc.stderr.on('data', (d) => { k.log += d; });
    const deadline = Date.now() + 60000;
    for (;;) {
      if (k.proc.exitCode !== null) throw new Error(`kroa ended at start: ${k.log}`);
      try {
        const r = await k.raw('__ping', {});
        if (r.kind === 'E' && r.data.toString() === 'Command __ping not found') return k;
      } catch (_) {
        // not listening yet
      }
      if (Date.now() > deadline) throw new Error(`kroa did not come up: ${k.log}`);
      await sleep(50);
    }
  }

  constructor(root, env, inbox) {
    this.root = root;
    this.env = env;
    this.inbox = inbox;
    this.log = '';
  }

  // args: an object, or the arguments' JSON text as it is.
  raw(name, args) {
    const text = typeof args === 'string' ? args : JSON.stringify(args ?? {});
    return callSocket(path.join(this.env.XDG_RUNTIME_DIR, 'com.dalvorn.kroa.sock'), name, text);
  }

  // A JSON answer, or the error text thrown.
  async call(name, args) {
    const r = await this.raw(name, args);
    if (r.kind === 'E') throw new Error(r.data.toString('utf8'));
    if (r.kind !== 'J') throw new Error(`${name} answered bytes`);
    return JSON.parse(r.data.toString('utf8'));
  }

  async stop() {
    this.phones?.close();
    if (this.proc && this.proc.exitCode === null) {
      const ended = new Promise((r) => this.proc.once('exit', r));
      this.proc.kill('SIGTERM');
      await Promise.race([ended, sleep(10000)]);
      if (this.proc.exitCode === null) this.proc.kill('SIGKILL');
    }
    fs.rmSync(this.root, { recursive: true, force: true });
  }

  // A phone saying hello to this program, through the end-to-end tests' phone client run by
  // one Python process for the whole program's life.
  async phoneHello(deviceId, key, fields) {
    const s = await this.call('stare');
    if (!this.phones) this.phones = new PhoneClient();
    const r = await this.phones.hello({ port: s.server.port, amprenta: s.server.amprenta, id: deviceId, key, fields });
    if (r.status !== 200) throw new Error(`hello answered ${r.status}: ${r.body}`);
    return JSON.parse(r.body);
  }

  // A signed live report ('L' datagram) from a phone that said hello: fields n (level),
  // r (recording), p (threshold), a (can send sound). The answer {privit, sunet, tok}, or
  // null when the program stays silent.
  async phoneLive(deviceId, key, fields) {
    if (!this.phones) this.phones = new PhoneClient();
    this.liveT = (this.liveT || 0) + 1;
    const r = await this.phones.send({ op: 'live', port: Number(this.env.KROA_TEST_DISCOVERY_PORT), id: deviceId, key, t: this.liveT, fields });
    if (r.status !== 200) throw new Error(`live report failed: ${r.body}`);
    return JSON.parse(r.body);
  }

  // Live sound ('A' datagrams) with the token of a live report's answer, at most 2,000
  // samples per datagram.
  async phoneSound(tok, samples) {
    for (let i = 0; i < samples.length; i += 2000) {
      const r = await this.phones.send({ op: 'audio', port: Number(this.env.KROA_TEST_DISCOVERY_PORT), tok, samples: samples.slice(i, i + 2000) });
      if (r.status !== 200) throw new Error(`live sound failed: ${r.body}`);
    }
  }
}

const PHONE_CLIENT = `
import json, sys
sys.path.insert(0, sys.argv[1])
from phone_client import HttpsPhone, UdpPhone
udp = None
for line in sys.stdin:
    a = json.loads(line)
    try:
        op = a.get("op", "hello")
        if op == "hello":
            r = HttpsPhone(a["port"], a["amprenta"], device_id=a["id"], key=a["key"]).hello(**a["fields"])
            out = {"status": r.status, "body": r.body.decode("utf-8")}
        else:
            if udp is None:
                udp = UdpPhone(port=a["port"])
            if op == "live":
                out = {"status": 200, "body": json.dumps(udp.live_control(a["id"], a["key"], a["t"], **a["fields"]))}
            else:
                udp.live_audio(a["tok"], a["samples"])
                out = {"status": 200, "body": "null"}
    except Exception as e:
        out = {"status": 0, "body": repr(e)}
    print(json.dumps(out), flush=True)
`;

class PhoneClient {
  constructor() {
    const python = process.env.KROA_PYTHON || (fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3');
    this.proc = child(spawn(python, ['-c', PHONE_CLIENT, path.join(ROOT, 'tests', 'e2e')], { stdio: ['pipe', 'pipe', 'inherit'] }));
    this.waiting = [];
    let buffered = '';
    this.proc.stdout.on('data', (d) => {
      buffered += d;
      for (let nl; (nl = buffered.indexOf('\n')) >= 0;) {
        const line = buffered.slice(0, nl);
        buffered = buffered.slice(nl + 1);
        this.waiting.shift()(JSON.parse(line));
      }
    });
  }

  hello(request) {
    return this.send(request);
  }

  send(request) {
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      this.proc.stdin.write(JSON.stringify(request) + '\n');
    });
  }

  close() {
    this.proc.stdin.end();
  }
}

// A short mono 16-bit WAV: a quiet tone.
export function wav(rate, seconds) {
  const n = Math.round(rate * seconds);
  const b = Buffer.alloc(44 + 2 * n);
  b.write('RIFF', 0, 'latin1');
  b.writeUInt32LE(36 + 2 * n, 4);
  b.write('WAVEfmt ', 8, 'latin1');
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write('data', 36, 'latin1');
  b.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(3000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + 2 * i);
  return b;
}

// ---- The page's files ----------------------------------------------------------------------

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.png': 'image/png',
};

// The page's modules keep their names to themselves; the tests reach them as the page's
// globals: every module's exports (read only), the shared state S and the functions the page
// parts offer each other by name (setting one of these changes what the page sees and calls).
const GLOBALS = 'kroa-test-globals.js';
function globalsModule() {
  const mods = fs.readdirSync(SRC).filter((f) => f.endsWith('.js') && f !== 'web.js').sort();
  return `${mods.map((f, i) => `import * as m${i} from './${f}';`).join('\n')}
import { S } from './state.js';
import { parti } from './format.js';
const put = (name, get, set) => Object.defineProperty(window, name, { get, set, configurable: true });
for (const m of [${mods.map((_, i) => `m${i}`).join(', ')}]) {
  for (const k of Object.keys(m)) put(k, () => m[k], () => { throw new TypeError(\`\${k} is read-only\`); });
}
for (const k of Object.keys(S)) put(k, () => S[k], (v) => { S[k] = v; });
for (const k of Object.keys(parti)) put(k, () => parti[k], (v) => { parti[k] = v; });
`;
}

// The page's files from src/; with `globals` the page also loads, after its own entry module,
// the module that makes the page's names reachable from the tests.
export async function servePage({ globals = true } = {}) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(SRC, path.basename(name));
    const type = (f) => TYPES[path.extname(f)] || 'application/octet-stream';
    if (globals && name === GLOBALS) {
      res.writeHead(200, { 'Content-Type': type(GLOBALS), 'Cache-Control': 'no-store' });
      res.end(globalsModule());
      return;
    }
    if (path.basename(name) !== name || !fs.existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    let body = fs.readFileSync(file);
    if (globals && name === 'index.html') {
      body = body.toString('utf8').replace('</body>', `<script type="module" src="${GLOBALS}"></script>\n</body>`);
    }
    res.writeHead(200, { 'Content-Type': type(file), 'Cache-Control': 'no-store' });
    res.end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

// ---- The browser ---------------------------------------------------------------------------

export function launchBrowser() {
  // Noises and live sound start without a click, as they do in the window.
  return chromium.launch({ executablePath: CHROMIUM, args: ['--disable-gpu', '--no-first-run', '--autoplay-policy=no-user-gesture-required'] });
}

// The window's bridge global, as the shell injects it. Byte answers come over as base64.
function bridgeScript() {
  const pending = [];
  window.__kroaDialog = pending;
  const invoke = async (name, args) => {
    const r = await window.__kroaCall(String(name), JSON.stringify(args ?? {}), Date.now());
    if ('e' in r) throw r.e;
    if ('j' in r) return JSON.parse(r.j);
    const bin = atob(r.b);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out.buffer;
  };
  // The open dialog answers what the test put in the queue, else as if cancelled; the
  // options it was opened with are kept in order.
  const opened = [];
  window.__kroaDialogOpened = opened;
  const open = async (options) => {
    opened.push(options ?? null);
    return pending.length ? pending.shift() : null;
  };
  const api = Object.freeze({ core: Object.freeze({ invoke }), dialog: Object.freeze({ open }) });
  Object.defineProperty(window, '__KROA__', { value: api, enumerable: false, configurable: false, writable: false });
}

// One page in chromium for a test file, against a program. Its fake clock stands still at
// START until a test moves it. p.log holds every command the page called as {name, args, t},
// t on the page's clock (and c.json, not enumerated, the arguments' text); p.errors the page's uncaught errors. p.opts may hold, for a
// command's nth call: alter(name, value, nth) to change its JSON answer before the page sees
// it, hold(name, args, nth) giving a promise the call waits for (a held call is not waited for
// by settle), answer(name, args, nth) giving the answer itself ({j: json text}, {b: base64}
// or {e: error text}). p.reload(kroa, opts) starts the page again, on another program if
// given, with empty storage and log.
export async function openPage(browser, kroa, site, opts = {}) {
  const context = await browser.newContext({ viewport: { width: 1180, height: 780 }, colorScheme: 'light', timezoneId: ZONE, locale: 'ro-RO' });
  const page = await context.newPage();
  const asked = {};
  let pending = 0;
  const p = { page, context, kroa, opts, log: [], errors: [] };
  page.on('pageerror', (e) => p.errors.push(String(e)));
  await page.exposeBinding('__kroaCall', async (_source, name, argsJson, t) => {
    const args = JSON.parse(argsJson);
    const nth = (asked[name] = (asked[name] || 0) + 1);
    const entry = { name, args, t };
    // The arguments' text as the page sent it (a 64-bit number survives only there).
    Object.defineProperty(entry, 'json', { value: argsJson });
    p.log.push(entry);
    const o = p.opts;
    const held = o.hold && o.hold(name, args, nth);
    if (held) await held;
    pending++;
    try {
      const given = o.answer && o.answer(name, args, nth);
      if (given) return given;
      const r = await p.kroa.raw(name, argsJson);
      const text = r.data.toString('utf8');
      if (r.kind === 'E') return { e: text };
      if (r.kind === 'B') return { b: r.data.toString('base64') };
      return { j: o.alter ? JSON.stringify(o.alter(name, JSON.parse(text), nth)) : text };
    } catch (e) {
      return { e: String(e.message || e) };
    } finally {
      pending--;
    }
  });
  // Until every command asked for has been answered and the page has taken the answers.
  p.settle = async () => {
    for (let quiet = 0; quiet < 2;) {
      await until(() => pending === 0, 'the answers to the page');
      await page.evaluate(() => 0);
      quiet = pending === 0 ? quiet + 1 : 0;
    }
  };
  p.reload = async (other, o = {}) => {
    await p.settle();
    await page.evaluate(() => localStorage.clear());
    if (other) p.kroa = other;
    p.opts = o;
    p.log.length = 0;
    p.errors.length = 0;
    for (const k of Object.keys(asked)) delete asked[k];
    await page.goto(site.url);
    await started(p);
  };
  await page.addInitScript(bridgeScript);
  await page.clock.install({ time: START.getTime() - 60000 });
  await page.clock.pauseAt(START);
  await page.goto(site.url);
  return p;
}

// Run in a page (page.evaluate): makes a day of 300 noises from 3 sources, with labels, notes
// and a full day of levels, the page's current day, without drawing it.
export function loadDayOf300() {
  const surse = ['Ana', 'Bogdan', 'PC'];
  const zi = '2024-04-20';
  const ev = Array.from({ length: 300 }, (_, i) => {
    const sec = 3600 + i * 240;
    const hms = [Math.floor(sec / 3600), Math.floor(sec / 60) % 60, sec % 60].map((x) => String(x).padStart(2, '0'));
    return { ora: hms.join(':'), sec, durata: 3 + (i % 20), varf: 50 + (i % 40), telefon: surse[i % 3], cale: `/x/${zi}/${i}.wav`,
      marime: 1000, etichete: i % 7 ? [] : ['caine'], sunete: [['Dog', 60]], nota: i % 11 ? '' : 'o notă' };
  });
  const niveluri = surse.map((telefon) => ({ telefon, puncte: Array.from({ length: 1440 }, (_, m) => [m, 30 + (m % 17), 40 + (m % 23), 0]) }));
  ziCurenta = zi;
  ziDate = { zi, niveluri, evenimente: ev, clipuri: [] };
}

// The page on its own, with the real clock (so performance.now measures) and a bridge that
// answers every command with an error: for the page's pure computations and their timing.
// `web` makes it the web page's (KROA_WEB set, as web.js does). In it, kroaMedian(runs, fn)
// gives the median time of fn in milliseconds over that many runs, after one run to warm up.
export async function bareSheet(browser, site, { web = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 1180, height: 780 }, timezoneId: ZONE, locale: 'ro-RO' });
  const page = await context.newPage();
  await page.addInitScript((isWeb) => {
    const invoke = async (name) => { throw new Error(`${name}: no program here`); };
    Object.defineProperty(window, '__KROA__', { value: Object.freeze({ core: Object.freeze({ invoke }) }) });
    if (isWeb) window.KROA_WEB = true;
    window.kroaMedian = (runs, fn) => {
      fn();
      const times = [];
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        fn();
        times.push(performance.now() - t0);
      }
      times.sort((a, b) => a - b);
      return times[Math.floor(runs / 2)];
    };
  }, web);
  await page.goto(site.url);
  return page;
}

// The page as browsers get it: from the program's own web page server, with web.js as its
// bridge and nothing injected. p.requests holds every request the page sent to the server as
// {method, path, status} (status once answered).
export async function openWebPage(browser, url, { locale = 'ro-RO' } = {}) {
  const context = await browser.newContext({ viewport: { width: 1180, height: 780 }, colorScheme: 'light', timezoneId: ZONE, locale });
  const page = await context.newPage();
  const p = { page, context, requests: [], errors: [] };
  page.on('pageerror', (e) => p.errors.push(String(e)));
  page.on('request', (r) => {
    const u = new URL(r.url());
    const entry = { method: r.method(), path: u.pathname + u.search, status: null };
    p.requests.push(entry);
    r.response().then((res) => { entry.status = res ? res.status() : 0; }, () => { entry.status = 0; });
  });
  await page.clock.install({ time: START.getTime() - 60000 });
  await page.clock.pauseAt(START);
  await page.goto(url);
  return p;
}

// What a test file needs: the browser, the page's files and a program, with the page started
// on it; closed by s.close().
export async function session(program = {}) {
  const [browser, site, kroa] = await Promise.all([launchBrowser(), servePage(), Kroa.start(program)]);
  const p = await openPage(browser, kroa, site);
  await started(p);
  const close = async () => {
    await browser.close();
    await site.close();
    await kroa.stop();
  };
  return { browser, site, kroa, p, close };
}

// Waits until `check()` holds, polling in real time (the page's clock may be stopped).
// A check that throws because the page is navigating (a reload after signing out) is
// asked again; any other error, or one that lasts to the deadline, is thrown.
export async function until(check, what, ms = 30000) {
  const deadline = Date.now() + ms;
  for (;;) {
    try {
      const v = await check();
      if (v) return v;
    } catch (e) {
      if (!/Execution context was destroyed|navigat/i.test(String(e?.message)) || Date.now() > deadline) throw e;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

// The commands `keep` lets through that the page called from log entry `from` on, once at least
// `count` of them have come and been answered: a command the page calls only after an earlier
// answer has been taken may come after a first settle.
export async function calledSince(p, from, count, keep = () => true) {
  const kept = () => p.log.slice(from).filter(keep);
  await until(() => kept().length >= count, `${count} commands since entry ${from}`);
  await p.settle();
  return kept();
}

// The start-up is done when the first `live` has been asked for and answered.
export async function started(p) {
  await until(() => p.log.some((c) => c.name === 'live'), 'the start-up sequence');
  await p.settle();
}

// Advances the page's clock, lets the timers' commands be answered and gives the commands
// called meanwhile.
export async function advance(p, ms) {
  const before = p.log.length;
  await p.page.clock.runFor(ms);
  await p.settle();
  return p.log.slice(before);
}

export function artifact(name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, name);
}
