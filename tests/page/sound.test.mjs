// Playback processing in chromium checked against an independent reference run here in Node
// (sound-reference.mjs) on synthetic WAVs; the two switches in the window and on the web
// page. How long cleaning takes is measured by app/bench/page_bench.mjs.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { bareSheet, launchBrowser, servePage } from './harness.mjs';
import { clean, findSamples, level999, lowCut, raise } from './sound-reference.mjs';

let browser;
let site;
let page;

before(async () => {
  [browser, site] = await Promise.all([launchBrowser(), servePage()]);
  page = await bareSheet(browser, site);
});
after(async () => {
  await browser?.close();
  await site?.close();
});

// A mono 16-bit WAV of these samples; `list` puts a LIST chunk between "fmt " and "data",
// `declare` overrides the data size written in its header.
function makeWav(rate, samples, { list = false, declare, channels = 1, bits = 16, riff = 'RIFF' } = {}) {
  const extra = list ? Buffer.concat([Buffer.from('LIST', 'latin1'), Buffer.from([13, 0, 0, 0]), Buffer.from('INFOISFTkroa\0', 'latin1')]) : Buffer.alloc(0);
  const head = Buffer.alloc(36);
  head.write(riff, 0, 'latin1');
  head.writeUInt32LE(28 + extra.length + 8 + 2 * samples.length, 4);
  head.write('WAVEfmt ', 8, 'latin1');
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(channels, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2 * channels, 28);
  head.writeUInt16LE(2 * channels, 32);
  head.writeUInt16LE(bits, 34);
  const data = Buffer.alloc(8 + 2 * samples.length);
  data.write('data', 0, 'latin1');
  data.writeUInt32LE(declare ?? 2 * samples.length, 4);
  samples.forEach((v, i) => data.writeInt16LE(v, 8 + 2 * i));
  return Buffer.concat([head, extra, data]);
}

// A fixed pseudo-random sequence, so every run sees the same noise.
function noise(seed) {
  let x = seed >>> 0;
  return () => {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    return x / 2 ** 32 - 0.5;
  };
}

const hiss = (n, amp, seed) => {
  const r = noise(seed);
  return Array.from({ length: n }, () => Math.round(2 * amp * r()));
};

// Quiet hiss with a loud burst of a tone at `hz` in its second half.
function burst(rate, n, hz, seed) {
  const s = hiss(n, 60, seed);
  for (let i = n >> 1; i < n; i++) s[i] = Math.round(s[i] + 8000 * Math.sin((2 * Math.PI * hz * i) / rate));
  return s;
}

// Runs a page function on each buffer; gives the answers, null where the buffer came back as
// the very same object (nothing to do).
function inPage(fn, bufs) {
  return page.evaluate(([f, list]) => list.map((b64) => {
    const bin = atob(b64);
    const buf = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) buf[i] = bin.charCodeAt(i);
    const out = window[f](buf.buffer);
    if (out === buf.buffer) return null;
    let s = '';
    const u = new Uint8Array(out);
    for (let i = 0; i < u.length; i += 8192) s += String.fromCharCode(...u.subarray(i, i + 8192));
    return btoa(s);
  }), [fn, bufs.map((b) => b.toString('base64'))]).then((r) => r.map((x) => (x === null ? null : Buffer.from(x, 'base64'))));
}

// Largest sample difference; the bytes around the samples must be equal.
function maxDiff(a, b) {
  const fa = findSamples(a);
  assert.equal(a.length, b.length);
  assert.deepEqual(a.subarray(0, fa.start), b.subarray(0, fa.start), 'the header stays');
  assert.deepEqual(a.subarray(fa.start + 2 * fa.n), b.subarray(fa.start + 2 * fa.n), 'the bytes after the samples stay');
  const fb = findSamples(b);
  return fa.samples.reduce((m, v, i) => Math.max(m, Math.abs(v - fb.samples[i])), 0);
}

describe('raising', () => {
  const tenLoud = (n, loud, rest) => Array.from({ length: n }, (_, i) => (i < 10 ? loud : rest(i)));
  // [name, wav, the 99.9 % level, raised]
  const CASES = [
    ['a quiet noise', makeWav(16000, hiss(8000, 700, 1)), null, true],
    ['v = 25000 gives 1.2', makeWav(16000, tenLoud(10000, 32000, (i) => (i === 10 ? -25000 : i % 300))), 25000, true],
    ['v = 25001 gives less than 1.2', makeWav(16000, tenLoud(10000, 32000, (i) => (i === 10 ? 25001 : i % 300))), 25001, false],
    ['silence', makeWav(16000, new Array(5000).fill(0)), 0, true],
    ['10 loud samples passed over', makeWav(16000, tenLoud(10000, 20000, (i) => (i === 10 ? 600 : -(i % 601) + (i % 2)))), 600, true],
    ['a LIST chunk before the data', makeWav(44100, hiss(3000, 900, 2), { list: true }), null, true],
    ['more data declared than held', makeWav(48000, hiss(3000, 900, 3), { declare: 1 << 20 }), null, true],
  ];

  test('the page raises as the reference does, by min(40, 30000 / v), or gives the same buffer back', async () => {
    const got = await inPage('mareste', CASES.map((c) => c[1]));
    CASES.forEach(([name, buf, v, raised], i) => {
      const found = findSamples(buf);
      if (v !== null) assert.equal(level999(found.samples), v, name);
      const want = raise(buf);
      assert.equal(got[i] !== null, raised, `${name}: raised`);
      assert.equal(want !== buf, raised, `${name}: raised by the reference`);
      if (!raised) return;
      assert.equal(maxDiff(got[i], want), 0, name);
    });
    const silent = findSamples(got[3]).samples;
    assert.ok(silent.every((x) => x === 0), 'silence stays silent');
    const loud = findSamples(got[4]).samples;
    assert.deepEqual([loud[0], loud[10]], [32767, 24000], 'clipped at full scale; 600 times 40');
  });
});

describe('the transform', () => {
  test('fft is the plain DFT forward and its exact inverse back, at 8, 512 and 1024 points', async () => {
    const worst = await page.evaluate(() => [8, 512, 1024].map((N) => {
      const re = Float64Array.from({ length: N }, (_, j) => Math.sin(j * 1.7) * 1000 + (j % 5));
      const im = Float64Array.from({ length: N }, (_, j) => Math.cos(j * 0.3) * 50);
      const [r0, i0] = [re.slice(), im.slice()];
      fft(re, im, false);
      let forward = 0;
      for (let k = 0; k < N; k++) {
        let a = 0;
        let b = 0;
        for (let j = 0; j < N; j++) {
          const w = (-2 * Math.PI * ((j * k) % N)) / N;
          a += r0[j] * Math.cos(w) - i0[j] * Math.sin(w);
          b += r0[j] * Math.sin(w) + i0[j] * Math.cos(w);
        }
        forward = Math.max(forward, Math.abs(a - re[k]), Math.abs(b - im[k]));
      }
      fft(re, im, true);
      let back = 0;
      for (let j = 0; j < N; j++) back = Math.max(back, Math.abs(re[j] - r0[j]), Math.abs(im[j] - i0[j]));
      return [N, forward < 1e-6 * N, back < 1e-9];
    }));
    assert.deepEqual(worst, [[8, true, true], [512, true, true], [1024, true, true]]);
  });
});

describe('cleaning', () => {
  // [name, wav, frame size, low cut]
  const CASES = [
    ['16 kHz', makeWav(16000, burst(16000, 9600, 62.5, 4)), 512, 3],
    ['44.1 kHz', makeWav(44100, burst(44100, 26460, 86.1328125, 5)), 1024, 3],
    ['48 kHz', makeWav(48000, burst(48000, 28800, 93.75, 6)), 1024, 2],
    ['a LIST chunk before the data', makeWav(16000, hiss(4096, 800, 7), { list: true }), 512, 3],
    ['silence', makeWav(16000, new Array(6000).fill(0)), 512, 3],
  ];

  test('the page cleans as the reference does, within one step', async () => {
    const got = await inPage('curataFond', CASES.map((c) => c[1]));
    CASES.forEach(([name, buf, N, kJos], i) => {
      assert.equal(lowCut(N, findSamples(buf).rate), kJos, name);
      assert.notEqual(got[i], null, `${name}: cleaned`);
      // The reference's plain transform adds in another order than the page's fast one.
      assert.ok(maxDiff(got[i], clean(buf)) <= 1, name);
    });
    assert.ok(findSamples(got[4]).samples.every((x) => x === 0), 'silence stays silent');
  });

  test('a tone in bin 2 is cut under 90 Hz (16 and 44.1 kHz) and kept above it (48 kHz)', async () => {
    const got = await inPage('curataFond', CASES.slice(0, 3).map((c) => c[1]));
    const rms = (s) => Math.sqrt(s.reduce((a, v) => a + v * v, 0) / s.length);
    const kept = CASES.slice(0, 3).map(([, buf], i) => {
      const a = findSamples(buf).samples;
      const b = findSamples(got[i]).samples;
      const from = Math.floor(a.length * 0.6);
      return rms(b.slice(from)) / rms(a.slice(from));
    });
    assert.ok(kept[0] < 0.25 && kept[1] < 0.25, `cut: ${kept}`);
    assert.ok(kept[2] > 0.6, `kept: ${kept}`);
  });

  test('4,095 samples are never cleaned, 4,096 are; what is not a mono 16-bit WAV plays as stored', async () => {
    const stereo = makeWav(16000, hiss(9000, 500, 8), { channels: 2 });
    const CASES = [
      [makeWav(16000, hiss(4095, 500, 9)), false],
      [makeWav(16000, hiss(4096, 500, 9)), true],
      [stereo, false],
      [makeWav(16000, hiss(9000, 500, 8), { bits: 8 }), false],
      [makeWav(16000, hiss(9000, 500, 8), { riff: 'RIFX' }), false],
      [stereo.subarray(0, 43), false],
    ];
    const cleaned = await inPage('curataFond', CASES.map((c) => c[0]));
    const raised = await inPage('mareste', CASES.slice(2).map((c) => c[0]));
    assert.deepEqual(cleaned.map((x) => x !== null), CASES.map((c) => c[1]));
    assert.deepEqual(raised, [null, null, null, null]);
    assert.deepEqual(CASES.map(([b]) => clean(b) !== b), CASES.map((c) => c[1]), 'the reference agrees');
  });
});

describe('switches', () => {
  const state = (p) => p.evaluate(() => [volumMarit(), fondCuratat(), document.getElementById('marit').checked,
    document.getElementById('curata').checked, document.getElementById('nb-marit').classList.contains('on'),
    document.getElementById('nb-curata').classList.contains('on')]);

  test('on by default in the window, off on the web page; a stored "1" or "0" applies in both, anything else is off', async () => {
    const web = await bareSheet(browser, site, { web: true });
    assert.deepEqual(await state(page), [true, true, true, true, true, true]);
    assert.deepEqual(await state(web), [false, false, false, false, false, false]);
    for (const p of [page, web]) {
      await p.evaluate(() => { localStorage.setItem('kroa_marit', '1'); localStorage.setItem('kroa_curata', 'da'); });
      await p.reload();
      assert.deepEqual(await state(p), [true, false, true, false, true, false]);
      await p.evaluate(() => localStorage.clear());
      await p.reload();
    }
    await web.context().close();
  });

  test('the left band\'s buttons flip a switch, the check boxes set it; each is stored and shown', async () => {
    await page.click('#nb-marit');
    assert.deepEqual(await state(page), [false, true, false, true, false, true]);
    await page.setViewportSize({ width: 700, height: 780 });
    await page.uncheck('#curata');
    await page.check('#marit');
    assert.deepEqual(await state(page), [true, false, true, false, true, false]);
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem('kroa_marit'), localStorage.getItem('kroa_curata')]), ['1', '0']);
    await page.setViewportSize({ width: 1180, height: 780 });
    await page.evaluate(() => localStorage.clear());
  });

  test('a noise is cleaned first and then raised; with raising off it keeps its recorded level', async () => {
    const buf = makeWav(16000, burst(16000, 8000, 440, 10));
    const out = await page.evaluate((b64) => {
      const bin = atob(b64);
      const b = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) b[i] = bin.charCodeAt(i);
      const same = (x, y) => x.byteLength === y.byteLength && new Uint8Array(x).every((v, i) => v === new Uint8Array(y)[i]);
      const both = pregatesteSunet(b.buffer);
      localStorage.setItem('kroa_marit', '0');
      const cleanOnly = pregatesteSunet(b.buffer);
      localStorage.setItem('kroa_curata', '0');
      const none = pregatesteSunet(b.buffer);
      localStorage.clear();
      return [same(both, mareste(curataFond(b.buffer))), !same(both, curataFond(mareste(b.buffer))), same(cleanOnly, curataFond(b.buffer)), none === b.buffer];
    }, buf.toString('base64'));
    assert.deepEqual(out, [true, true, true, true]);
  });
});
