// Playback processing: the louder and cleaner sound of noises played.
import { $, apel, citeste, pastreaza } from './format.js';

// The noises arrive quiet and carry the room's steady background. Before playing, a copy of
// the WAV's bytes may be cleaned (the background learned from the noise's own quietest frames
// is subtracted per frequency, everything under 90 Hz cut) and then raised so that its loud
// ordinary samples come close to full scale. The file on disk never changes.

const CURATA_CAT = 2.0;
const CURATA_PODEA = 0.07;
// Samples are little-endian: on such a machine (every usual one) typed arrays copy them whole.
const CAPAT_MIC = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

// The samples of a mono 16-bit WAV, or null when the bytes are not one (played as they are).
function pcmWav(buf) {
  if (!(buf instanceof ArrayBuffer) || buf.byteLength < 44) return null;
  const dv = new DataView(buf);
  const patru = (at) => String.fromCharCode(dv.getUint8(at), dv.getUint8(at + 1), dv.getUint8(at + 2), dv.getUint8(at + 3));
  if (patru(0) !== 'RIFF' || dv.getUint16(34, true) !== 16 || dv.getUint16(22, true) !== 1) return null;
  const rate = dv.getUint32(24, true);
  let at = 12;
  for (;;) {
    if (at + 8 > buf.byteLength) return null;
    if (patru(at) === 'data') break;
    at += 8 + dv.getUint32(at + 4, true);
  }
  const start = at + 8;
  const n = Math.floor(Math.min(dv.getUint32(at + 4, true), buf.byteLength - start) / 2);
  let s;
  if (CAPAT_MIC && start % 2 === 0) {
    s = new Int16Array(buf.slice(start, start + 2 * n));
  } else {
    s = new Int16Array(n);
    for (let i = 0; i < n; i++) s[i] = dv.getInt16(start + 2 * i, true);
  }
  return { start, n, rate, s };
}

function cuEsantioane(buf, view, s) {
  const out = buf.slice(0);
  if (CAPAT_MIC && view.start % 2 === 0) {
    new Int16Array(out, view.start, view.n).set(s);
  } else {
    const dv = new DataView(out);
    for (let i = 0; i < view.n; i++) dv.setInt16(view.start + 2 * i, s[i], true);
  }
  return out;
}

// Rounded with halves up, within the 16-bit range.
function esantion(v) {
  const r = Math.floor(v + 0.5);
  return r < -32768 ? -32768 : r > 32767 ? 32767 : r;
}

export function mareste(buf) {
  const w = pcmWav(buf);
  if (!w) return buf;
  const numar = new Uint32Array(32769);
  for (let i = 0; i < w.n; i++) numar[Math.abs(w.s[i])]++;
  let rest = Math.floor(w.n * 0.001);
  let v = 32768;
  while (v > 0 && rest >= numar[v]) {
    rest -= numar[v];
    v--;
  }
  const gain = Math.min(40, 30000 / Math.max(1, v));
  if (gain < 1.2) return buf;
  const s = new Int16Array(w.n);
  for (let i = 0; i < w.n; i++) s[i] = esantion(w.s[i] * gain);
  return cuEsantioane(buf, w, s);
}

// Per size: bit-reversal order, cosines and sines; built once for the page's life.
const tabeleFft = new Map();

function tabelaFft(N) {
  let t = tabeleFft.get(N);
  if (t) return t;
  const rev = new Uint32Array(N);
  for (let i = 1, j = 0; i < N; i++) {
    let bit = N >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
    rev[i] = j;
  }
  const cos = new Float64Array(N / 2);
  const sin = new Float64Array(N / 2);
  for (let k = 0; k < N / 2; k++) {
    cos[k] = Math.cos((2 * Math.PI * k) / N);
    sin[k] = Math.sin((2 * Math.PI * k) / N);
  }
  t = { rev, cos, sin };
  tabeleFft.set(N, t);
  return t;
}

function fft(re, im, invers) {
  const N = re.length;
  const { rev, cos, sin } = tabelaFft(N);
  for (let i = 1; i < N; i++) {
    const j = rev[i];
    if (i < j) {
      let t = re[i]; re[i] = re[j]; re[j] = t;
      t = im[i]; im[i] = im[j]; im[j] = t;
    }
  }
  const semn = invers ? 1 : -1;
  for (let len = 2; len <= N; len <<= 1) {
    const h = len >> 1;
    const pas = N / len;
    // The butterflies of one twiddle factor together: the same sums, fewer table reads.
    for (let k = 0; k < h; k++) {
      const wr = cos[k * pas];
      const wi = semn * sin[k * pas];
      for (let a = k; a < N; a += len) {
        const b = a + h;
        const tr = wr * re[b] - wi * im[b];
        const ti = wr * im[b] + wi * re[b];
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
  if (invers) {
    for (let i = 0; i < N; i++) {
      re[i] /= N;
      im[i] /= N;
    }
  }
}

export function curataFond(buf) {
  const w = pcmWav(buf);
  if (!w || w.n < 4096) return buf;
  const { n, s } = w;
  const N = w.rate >= 32000 ? 1024 : 512;
  const H = N / 2;
  const K = N / 2 + 1;
  const fer = new Float32Array(N);
  for (let i = 0; i < N; i++) fer[i] = Math.sqrt(0.5 - 0.5 * Math.cos((2 * Math.PI * i) / N));
  const F = Math.ceil(n / H) + 1;
  const re = new Float64Array(N);
  const im = new Float64Array(N);
  // The windowed frame f into re, im cleared.
  const cadru = (f) => {
    const o = f * H - H;
    for (let i = 0; i < N; i++) {
      const j = o + i;
      re[i] = j >= 0 && j < n ? s[j] * fer[i] : 0;
      im[i] = 0;
    }
  };

  const energie = new Float64Array(F);
  for (let f = 0; f < F; f++) {
    const o = f * H - H;
    let e = 0;
    for (let i = 0; i < N; i += 4) {
      const j = o + i;
      if (j >= 0 && j < n) e += s[j] * s[j];
    }
    energie[f] = e;
  }
  const ordine = Array.from({ length: F }, (_, f) => f).sort((x, y) => energie[x] - energie[y]);
  const linistite = ordine.slice(0, Math.max(4, Math.floor(F * 0.15)));
  const fond = new Float32Array(K);
  for (const f of linistite) {
    cadru(f);
    fft(re, im, false);
    for (let k = 0; k < K; k++) fond[k] += Math.sqrt(re[k] * re[k] + im[k] * im[k]) / linistite.length;
  }

  const kJos = Math.ceil((90 * N) / w.rate);
  const castig = new Float32Array(K).fill(1);
  // Every sample lies in two frames: the later half of one, kept here, and the first half of
  // the next, after which it is final and is written back over its input, which no later
  // frame reads.
  const rest = new Float32Array(H);
  for (let f = 0; f < F; f++) {
    cadru(f);
    fft(re, im, false);
    for (let k = 0; k < K; k++) {
      const m = Math.sqrt(re[k] * re[k] + im[k] * im[k]) + 1e-9;
      let g = k < kJos ? CURATA_PODEA : Math.max(CURATA_PODEA, 1 - (CURATA_CAT * fond[k]) / m);
      g = 0.65 * g + 0.35 * castig[k];
      castig[k] = g;
      re[k] *= g;
      im[k] *= g;
      if (k > 0 && k < N / 2) {
        re[N - k] = re[k];
        im[N - k] = -im[k];
      }
    }
    fft(re, im, true);
    const o = f * H - H;
    for (let i = 0; i < H; i++) {
      const j = o + i;
      if (j >= 0 && j < n) s[j] = esantion(Math.fround(rest[i] + re[i] * fer[i]));
      rest[i] = re[H + i] * fer[H + i];
    }
  }
  return cuEsantioane(buf, w, s);
}

// A stored "1" is on and anything else stored off; without a stored choice the window
// processes and the web page plays the file as stored.
function alegere(nume) {
  const v = citeste('kroa_' + nume);
  return v === null ? !window.KROA_WEB : v === '1';
}

export function volumMarit() {
  return alegere('marit');
}

export function fondCuratat() {
  return alegere('curata');
}

export function pregatesteSunet(buf) {
  let b = buf;
  if (fondCuratat()) b = curataFond(b);
  if (volumMarit()) b = mareste(b);
  return b;
}

function arataAlegeri() {
  const marit = volumMarit();
  const curata = fondCuratat();
  $('marit').checked = marit;
  $('curata').checked = curata;
  $('nb-marit').classList.toggle('on', marit);
  $('nb-curata').classList.toggle('on', curata);
}

// A switch changed: kept for next time and shown. The player prepares its noise again
// (its own part of the change).
function comuta(nume, on) {
  pastreaza('kroa_' + nume, on ? '1' : '0');
  arataAlegeri();
  apel('pregatesteDinNou');
}

$('marit').addEventListener('change', (e) => comuta('marit', e.target.checked));
$('curata').addEventListener('change', (e) => comuta('curata', e.target.checked));
$('nb-marit').addEventListener('click', () => comuta('marit', !volumMarit()));
$('nb-curata').addEventListener('click', () => comuta('curata', !fondCuratat()));
arataAlegeri();
