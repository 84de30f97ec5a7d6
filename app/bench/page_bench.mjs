// The page's hot paths in Debian's chromium, each beside a reference measured in the same page
// in the same run: a day of 300 noises shown and laid out, against a plain SVG of 300 boxes;
// cleaning and raising 60 s at 48 kHz, against a copy of as many samples.
// Run by hand after `npm ci` in tests/page: node app/bench/page_bench.mjs [runs]
import { bareSheet, launchBrowser, loadDayOf300, servePage } from '../../tests/page/harness.mjs';

const runs = Number(process.argv[2] || 15);
const [browser, site] = await Promise.all([launchBrowser(), servePage()]);

function row(name, ms, refName, ref) {
  console.log(`${name.padEnd(34)} ${ms.toFixed(1).padStart(8)} ms   ${refName.padEnd(32)} ${ref.toFixed(1).padStart(7)} ms   ratio ${(ms / ref).toFixed(1)}`);
}

try {
  const page = await bareSheet(browser, site);
  await page.evaluate(loadDayOf300);
  const day = await page.evaluate((n) => {
    const laidOut = () => document.body.offsetHeight;
    const referinta = document.createElement('div');
    document.body.append(referinta);
    const boxes = Array.from({ length: 300 }, (_, i) => `<rect x="${i * 3}" y="${i % 40}" width="3" height="10" fill="#e07b39"/>`).join('');
    const reference = kroaMedian(n, () => {
      referinta.innerHTML = `<svg width="900" height="60">${boxes}</svg>`;
      laidOut();
    });
    referinta.remove();
    const arata = kroaMedian(n, () => { arataZi(); laidOut(); });
    const chart = kroaMedian(n, () => { deseneaza(); laidOut(); });
    return { reference, arata, chart, boxes: document.querySelectorAll('#grafic rect[data-play]').length };
  }, runs);
  if (day.boxes !== 300) throw new Error(`the day view drew ${day.boxes} boxes, not 300`);

  const sound = await page.evaluate((n) => {
    const count = 48000 * 60;
    const buf = new ArrayBuffer(44 + 2 * count);
    const dv = new DataView(buf);
    [...'RIFF'].forEach((c, i) => dv.setUint8(i, c.charCodeAt(0)));
    [...'WAVEfmt '].forEach((c, i) => dv.setUint8(8 + i, c.charCodeAt(0)));
    dv.setUint32(16, 16, true);
    dv.setUint16(20, 1, true);
    dv.setUint16(22, 1, true);
    dv.setUint32(24, 48000, true);
    dv.setUint16(34, 16, true);
    [...'data'].forEach((c, i) => dv.setUint8(36 + i, c.charCodeAt(0)));
    dv.setUint32(40, 2 * count, true);
    let x = 12345;
    for (let i = 0; i < count; i++) {
      x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
      dv.setInt16(44 + 2 * i, ((x >>> 20) - 2048) + (i % 48000 < 12000 ? Math.round(3000 * Math.sin(i / 9)) : 0), true);
    }
    const samples = new Float32Array(count);
    let kept;
    const reference = kroaMedian(n, () => { kept = samples.slice(); });
    const clean = kroaMedian(n, () => { kept = curataFond(buf); });
    const raise = kroaMedian(n, () => { kept = mareste(buf); });
    return { reference, clean, raise, changed: kept !== buf };
  }, Math.max(3, Math.round(runs / 2)));
  if (!sound.changed) throw new Error('the noise was not raised');
  await page.context().close();

  console.log(`medians in chromium ${browser.version()}; ${runs} runs for the day, ${Math.max(3, Math.round(runs / 2))} for the sound`);
  row('arataZi, 300 noises, laid out', day.arata, 'plain SVG of 300 boxes', day.reference);
  row('deseneaza (the chart alone)', day.chart, 'plain SVG of 300 boxes', day.reference);
  row('curataFond, 60 s at 48 kHz', sound.clean, 'Float32Array.slice, 60 s', sound.reference);
  row('mareste, 60 s at 48 kHz', sound.raise, 'Float32Array.slice, 60 s', sound.reference);
} finally {
  await browser.close();
  await site.close();
}
