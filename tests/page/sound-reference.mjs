// An independent reference for the page's playback processing, written from the description
// of the steps rather than from the page's code: Node Buffers instead of DataViews, and a
// plain discrete Fourier transform instead of the page's radix-2 one. The plain transform
// sums in another order, so cleaned samples may differ from the page's by one step where a
// value lies within rounding error of a half.

// {start, n, rate, samples} of a mono 16-bit WAV, or null.
export function findSamples(buf) {
  if (buf.length < 44 || buf.toString('latin1', 0, 4) !== 'RIFF') return null;
  if (buf.readUInt16LE(34) !== 16 || buf.readUInt16LE(22) !== 1) return null;
  const rate = buf.readUInt32LE(24);
  let pos = 12;
  while (pos + 8 <= buf.length && buf.toString('latin1', pos, pos + 4) !== 'data') pos += 8 + buf.readUInt32LE(pos + 4);
  if (pos + 8 > buf.length) return null;
  const start = pos + 8;
  const n = Math.floor(Math.min(buf.readUInt32LE(pos + 4), buf.length - start) / 2);
  const samples = [];
  for (let i = 0; i < n; i++) samples.push(buf.readInt16LE(start + 2 * i));
  return { start, n, rate, samples };
}

function withSamples(buf, found, samples) {
  const out = Buffer.from(buf);
  samples.forEach((v, i) => out.writeInt16LE(v, found.start + 2 * i));
  return out;
}

const toSample = (x) => Math.max(-32768, Math.min(32767, Math.floor(x + 0.5)));

// The 99.9 % level: the largest m >= 1 with more than floor(n/1000) samples at m or above.
export function level999(samples) {
  const allowance = Math.floor(samples.length * 0.001);
  const mags = samples.map((v) => Math.abs(v)).sort((x, y) => y - x);
  // Sorted from the loudest, the sample just past the allowance has the level (0 if none).
  return allowance < mags.length ? mags[allowance] : 0;
}

export function raise(buf) {
  const found = findSamples(buf);
  if (!found) return buf;
  const gain = Math.min(40, 30000 / Math.max(1, level999(found.samples)));
  if (gain < 1.2) return buf;
  return withSamples(buf, found, found.samples.map((v) => toSample(v * gain)));
}

export const lowCut = (N, rate) => Math.ceil((90 * N) / rate);

function dft(frame, N, cosT, sinT) {
  const re = new Float64Array(N);
  const im = new Float64Array(N);
  for (let k = 0; k < N; k++) {
    let r = 0;
    let i = 0;
    for (let j = 0; j < N; j++) {
      const q = (j * k) % N;
      r += frame[j] * cosT[q];
      i -= frame[j] * sinT[q];
    }
    re[k] = r;
    im[k] = i;
  }
  return [re, im];
}

// The real part of the inverse transform.
function idftReal(re, im, N, cosT, sinT) {
  const out = new Float64Array(N);
  for (let j = 0; j < N; j++) {
    let r = 0;
    for (let k = 0; k < N; k++) {
      const q = (j * k) % N;
      r += re[k] * cosT[q] - im[k] * sinT[q];
    }
    out[j] = r / N;
  }
  return out;
}

export function clean(buf) {
  const found = findSamples(buf);
  if (!found || found.n < 4096) return buf;
  const { n, rate, samples } = found;
  const N = rate >= 32000 ? 1024 : 512;
  const hop = N / 2;
  const bins = N / 2 + 1;
  const f32 = Math.fround;
  const cosT = Float64Array.from({ length: N }, (_, q) => Math.cos((2 * Math.PI * q) / N));
  const sinT = Float64Array.from({ length: N }, (_, q) => Math.sin((2 * Math.PI * q) / N));
  const win = Array.from({ length: N }, (_, i) => f32(Math.sqrt(0.5 - 0.5 * Math.cos((2 * Math.PI * i) / N))));
  const frames = Math.ceil(n / hop) + 1;
  const sample = (j) => (j >= 0 && j < n ? samples[j] : 0);
  const windowed = (f) => win.map((w, i) => sample(f * hop - hop + i) * w);

  const energy = [];
  for (let f = 0; f < frames; f++) {
    let e = 0;
    for (let i = 0; i < N; i += 4) e += sample(f * hop - hop + i) ** 2;
    energy.push({ f, e });
  }
  energy.sort((x, y) => x.e - y.e);
  const quiet = energy.slice(0, Math.max(4, Math.floor(frames * 0.15))).map((x) => x.f);
  const profile = new Array(bins).fill(0);
  for (const f of quiet) {
    const [re, im] = dft(windowed(f), N, cosT, sinT);
    for (let k = 0; k < bins; k++) profile[k] = f32(profile[k] + Math.hypot(re[k], im[k]) / quiet.length);
  }

  const kLow = lowCut(N, rate);
  const previous = new Array(bins).fill(1);
  const out = new Array(n).fill(0);
  for (let f = 0; f < frames; f++) {
    const [re, im] = dft(windowed(f), N, cosT, sinT);
    for (let k = 0; k < bins; k++) {
      const mag = Math.hypot(re[k], im[k]) + 1e-9;
      let g = k < kLow ? 0.07 : Math.max(0.07, 1 - (2.0 * profile[k]) / mag);
      g = 0.65 * g + 0.35 * previous[k];
      previous[k] = f32(g);
      re[k] *= g;
      im[k] *= g;
    }
    for (let k = 1; k < N / 2; k++) {
      re[N - k] = re[k];
      im[N - k] = -im[k];
    }
    const back = idftReal(re, im, N, cosT, sinT);
    for (let i = 0; i < N; i++) {
      const j = f * hop - hop + i;
      if (j >= 0 && j < n) out[j] = f32(out[j] + back[i] * win[i]);
    }
  }
  return withSamples(buf, found, out.map(toSample));
}
