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
// The samples are a copy: where they can, they are a view into a copy of the whole buffer
// (`kopie`), which is then the processed buffer itself, with no second copy.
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
  if (CAPAT_MIC && start % 2 === 0) {
    const kopie = buf.slice(0);
    return { start, n, rate, s: new Int16Array(kopie, start, n), kopie };
  }
  const s = new Int16Array(n);
  for (let i = 0; i < n; i++) s[i] = dv.getInt16(start + 2 * i, true);
  return { start, n, rate, s, kopie: null };
}

function cuEsantioane(buf, view, s) {
  if (view.kopie && s === view.s) return view.kopie;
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
  const { n, s } = w;
  const numar = new Uint32Array(32769);
  for (let i = 0; i < n; i++) numar[Math.abs(s[i])]++;
  let rest = Math.floor(n * 0.001);
  let v = 32768;
  while (v > 0 && rest >= numar[v]) {
    rest -= numar[v];
    v--;
  }
  const gain = Math.min(40, 30000 / Math.max(1, v));
  if (gain < 1.2) return buf;
  // Every one of the 65,536 sample values raised once; the samples then only look theirs up.
  const ridicat = new Int16Array(65536);
  for (let x = -32768; x < 32768; x++) ridicat[x + 32768] = esantion(x * gain);
  for (let i = 0; i < n; i++) s[i] = ridicat[s[i] + 32768];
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

// The butterflies of blocks of two points (their twiddle is 1).
function perechi(re, im) {
  for (let a = 0; a < re.length; a += 2) {
    const tr = re[a + 1];
    const ti = im[a + 1];
    re[a + 1] = re[a] - tr;
    im[a + 1] = im[a] - ti;
    re[a] += tr;
    im[a] += ti;
  }
}

// The butterflies, without the inverse's division by N. Two block sizes are done in one pass
// over the arrays (four points at a time); each butterfly is the plain radix-2 one, with the
// same twiddle factors, so the sums are those of one size at a time.
function fluture(re, im, semn, ordonat = false) {
  const N = re.length;
  const { rev, cos, sin } = tabelaFft(N);
  // `ordonat`: the input is already in bit-reversed order.
  for (let i = 1; i < N && !ordonat; i++) {
    const j = rev[i];
    if (i < j) {
      let t = re[i]; re[i] = re[j]; re[j] = t;
      t = im[i]; im[i] = im[j]; im[j] = t;
    }
  }
  let q = 1;
  // An odd number of sizes: the first, of two points, alone (its twiddle is 1).
  if (Math.log2(N) % 2 === 1) {
    perechi(re, im);
    q = 2;
  }
  // The first pair of sizes has the twiddles 1 and ∓i: sums and differences alone.
  if (q === 1) {
    for (let a0 = 0; a0 < N; a0 += 4) {
      const a1 = a0 + 1;
      const a2 = a0 + 2;
      const a3 = a0 + 3;
      const x0r = re[a0] + re[a1];
      const x0i = im[a0] + im[a1];
      const x1r = re[a0] - re[a1];
      const x1i = im[a0] - im[a1];
      const x2r = re[a2] + re[a3];
      const x2i = im[a2] + im[a3];
      const x3r = re[a2] - re[a3];
      const x3i = im[a2] - im[a3];
      re[a0] = x0r + x2r;
      im[a0] = x0i + x2i;
      re[a2] = x0r - x2r;
      im[a2] = x0i - x2i;
      // x3 times σi
      const tr = -semn * x3i;
      const ti = semn * x3r;
      re[a1] = x1r + tr;
      im[a1] = x1i + ti;
      re[a3] = x1r - tr;
      im[a3] = x1i - ti;
    }
    q = 4;
  }
  for (; q < N; q <<= 2) {
    const L = 4 * q;
    const pas1 = N / (2 * q);
    const pas2 = N / L;
    for (let k = 0; k < q; k++) {
      const w1r = cos[k * pas1];
      const w1i = semn * sin[k * pas1];
      const w2r = cos[k * pas2];
      const w2i = semn * sin[k * pas2];
      const w3r = cos[(k + q) * pas2];
      const w3i = semn * sin[(k + q) * pas2];
      for (let a0 = k; a0 < N; a0 += L) {
        const a1 = a0 + q;
        const a2 = a1 + q;
        const a3 = a2 + q;
        let tr = w1r * re[a1] - w1i * im[a1];
        let ti = w1r * im[a1] + w1i * re[a1];
        const x1r = re[a0] - tr;
        const x1i = im[a0] - ti;
        const x0r = re[a0] + tr;
        const x0i = im[a0] + ti;
        tr = w1r * re[a3] - w1i * im[a3];
        ti = w1r * im[a3] + w1i * re[a3];
        const x3r = re[a2] - tr;
        const x3i = im[a2] - ti;
        const x2r = re[a2] + tr;
        const x2i = im[a2] + ti;
        tr = w2r * x2r - w2i * x2i;
        ti = w2r * x2i + w2i * x2r;
        re[a2] = x0r - tr;
        im[a2] = x0i - ti;
        re[a0] = x0r + tr;
        im[a0] = x0i + ti;
        tr = w3r * x3r - w3i * x3i;
        ti = w3r * x3i + w3i * x3r;
        re[a3] = x1r - tr;
        im[a3] = x1i - ti;
        re[a1] = x1r + tr;
        im[a1] = x1i + ti;
      }
    }
  }
}

export function fft(re, im, invers) {
  fluture(re, im, invers ? 1 : -1);
  if (invers) {
    const N = re.length;
    for (let i = 0; i < N; i++) {
      re[i] /= N;
      im[i] /= N;
    }
  }
}

// The forward transform with its output left in bit-reversed order (X_k at rev[k]): the same
// butterflies as `fluture` run from the largest block down, with no reordering pass. Two
// block sizes per pass over the arrays.
function flutureInvers(re, im) {
  const N = re.length;
  const { cos, sin } = tabelaFft(N);
  let q = N >> 2;
  for (; q >= 1; q >>= 2) {
    const L = 4 * q;
    const pas1 = N / (2 * q);
    const pas2 = N / L;
    for (let k = 0; k < q; k++) {
      const w1r = cos[k * pas1];
      const w1i = -sin[k * pas1];
      const w2r = cos[k * pas2];
      const w2i = -sin[k * pas2];
      const w3r = cos[(k + q) * pas2];
      const w3i = -sin[(k + q) * pas2];
      for (let a0 = k; a0 < N; a0 += L) {
        const a1 = a0 + q;
        const a2 = a1 + q;
        const a3 = a2 + q;
        // Blocks of 4q: (a0, a2) with w2, (a1, a3) with w3.
        const y0r = re[a0] + re[a2];
        const y0i = im[a0] + im[a2];
        let dr = re[a0] - re[a2];
        let di = im[a0] - im[a2];
        const y2r = w2r * dr - w2i * di;
        const y2i = w2r * di + w2i * dr;
        const y1r = re[a1] + re[a3];
        const y1i = im[a1] + im[a3];
        dr = re[a1] - re[a3];
        di = im[a1] - im[a3];
        const y3r = w3r * dr - w3i * di;
        const y3i = w3r * di + w3i * dr;
        // Blocks of 2q: (a0, a1) and (a2, a3), both with w1.
        re[a0] = y0r + y1r;
        im[a0] = y0i + y1i;
        dr = y0r - y1r;
        di = y0i - y1i;
        re[a1] = w1r * dr - w1i * di;
        im[a1] = w1r * di + w1i * dr;
        re[a2] = y2r + y3r;
        im[a2] = y2i + y3i;
        dr = y2r - y3r;
        di = y2i - y3i;
        re[a3] = w1r * dr - w1i * di;
        im[a3] = w1r * di + w1i * dr;
      }
    }
    if (q === 2) break;
  }
  // An odd number of sizes: the last, of two points, alone (its twiddle is 1).
  if (q === 2) {
    perechi(re, im);
  }
}

// Per frame size: the analysis window, and the same divided by N for the synthesis (a power
// of two, so the division is exact and the inverse transform need not divide).
const ferestre = new Map();

function fereastra(N) {
  let f = ferestre.get(N);
  if (f) return f;
  const fer = new Float32Array(N);
  const sinteza = new Float64Array(N);
  for (let i = 0; i < N; i++) {
    fer[i] = Math.sqrt(0.5 - 0.5 * Math.cos((2 * Math.PI * i) / N));
    sinteza[i] = fer[i] / N;
  }
  f = { fer, sinteza };
  ferestre.set(N, f);
  return f;
}

// The windowed frame f of the samples into x; samples outside the noise count as 0.
function cadru(x, s, n, fer, f) {
  const N = x.length;
  const o = f * (N >> 1) - (N >> 1);
  if (o >= 0 && o + N <= n) {
    for (let i = 0; i < N; i++) x[i] = s[o + i] * fer[i];
  } else {
    for (let i = 0; i < N; i++) {
      const j = o + i;
      x[i] = j >= 0 && j < n ? s[j] * fer[i] : 0;
    }
  }
}

// Cleaning transforms two real frames at once, a in the real and b in the imaginary part:
// X = A + iB with A and B conjugate-symmetric, so for k up to N/2
// A_k = (X_k + conj X_(N-k)) / 2 and B_k = (X_k - conj X_(N-k)) / 2i. X is in bit-reversed
// order, as the transform leaves it.
function desparte(re, im, rev, ar, ai, br, bi) {
  const N = re.length;
  const K = N / 2 + 1;
  for (let k = 0; k < K; k++) {
    const x = rev[k];
    const m = rev[(N - k) & (N - 1)];
    ar[k] = 0.5 * (re[x] + re[m]);
    ai[k] = 0.5 * (im[x] - im[m]);
    br[k] = 0.5 * (im[x] + im[m]);
    bi[k] = 0.5 * (re[m] - re[x]);
  }
}

export function curataFond(buf) {
  const w = pcmWav(buf);
  if (!w || w.n < 4096) return buf;
  const { n, s } = w;
  const N = w.rate >= 32000 ? 1024 : 512;
  const H = N / 2;
  const K = N / 2 + 1;
  const { fer, sinteza } = fereastra(N);
  const { rev } = tabelaFft(N);
  const F = Math.ceil(n / H) + 1;
  const re = new Float64Array(N);
  const im = new Float64Array(N);
  const ar = new Float64Array(K);
  const ai = new Float64Array(K);
  const br = new Float64Array(K);
  const bi = new Float64Array(K);
  // Frames a and b (b may be past the last: silence) transformed, their spectra apart.
  const doua = (a, b) => {
    cadru(re, s, n, fer, a);
    if (b < F) cadru(im, s, n, fer, b);
    else im.fill(0);
    flutureInvers(re, im);
    desparte(re, im, rev, ar, ai, br, bi);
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
  const L = linistite.length;
  const fond = new Float32Array(K);
  for (let q = 0; q < L; q += 2) {
    doua(linistite[q], q + 1 < L ? linistite[q + 1] : F);
    for (let k = 0; k < K; k++) fond[k] += Math.sqrt(ar[k] * ar[k] + ai[k] * ai[k]) / L;
    if (q + 1 < L) for (let k = 0; k < K; k++) fond[k] += Math.sqrt(br[k] * br[k] + bi[k] * bi[k]) / L;
  }

  const kJos = Math.ceil((90 * N) / w.rate);
  const castig = new Float32Array(K).fill(1);
  // One frame's spectrum scaled by its gains, each bin's gain smoothed with the frame before.
  const atenueaza = (xr, xi) => {
    for (let k = 0; k < K; k++) {
      const m = Math.sqrt(xr[k] * xr[k] + xi[k] * xi[k]) + 1e-9;
      let g = k < kJos ? CURATA_PODEA : Math.max(CURATA_PODEA, 1 - (CURATA_CAT * fond[k]) / m);
      g = 0.65 * g + 0.35 * castig[k];
      castig[k] = g;
      xr[k] *= g;
      xi[k] *= g;
    }
  };
  // Every sample lies in two frames: the later half of one, kept here, and the first half of
  // the next, after which it is final and is written back over its input, which no later
  // frame reads.
  const rest = new Float32Array(H);
  const aduna = (x, f) => {
    const o = f * H - H;
    for (let i = 0; i < H; i++) {
      const j = o + i;
      if (j >= 0 && j < n) s[j] = esantion(Math.fround(rest[i] + x[i] * sinteza[i]));
      rest[i] = x[H + i] * sinteza[H + i];
    }
  };
  for (let f = 0; f < F; f += 2) {
    doua(f, f + 1);
    atenueaza(ar, ai);
    atenueaza(br, bi);
    // Both cleaned spectra back together as A + iB, conjugate-symmetric halves filled in,
    // in bit-reversed order for the inverse transform.
    for (let k = 0; k < K; k++) {
      re[rev[k]] = ar[k] - bi[k];
      im[rev[k]] = ai[k] + br[k];
      if (k > 0 && k < H) {
        re[rev[N - k]] = ar[k] + bi[k];
        im[rev[N - k]] = br[k] - ai[k];
      }
    }
    fluture(re, im, 1, true);
    aduna(re, f);
    if (f + 1 < F) aduna(im, f + 1);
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
