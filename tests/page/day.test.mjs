// The day view against fixture days served by the real program: the empty day, the chart's
// range, ticks, colours, curve pieces and boxes, clicks beside the boxes, labels and their
// filter, notes, ticking and deletion to the Trash, the clip card; a day of 300 noises.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { TODAY, artifact, bareSheet, loadDayOf300, session, until, wav } from './harness.mjs';

const LATE = '2024-04-25';
const MANY = '2024-04-27';
const LABELS = '2024-04-28';
const EDIT = '2024-04-29';

// A level log as the program writes it; rows [minute, mean, highest].
function levels(rows) {
  const hm = (m) => `${String(Math.floor(m / 60)).padStart(2, '0')}:${String(m % 60).padStart(2, '0')}`;
  return 'ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n' + rows.map(([m, a, b]) => `${hm(m)};${a};${b};0\r\n`).join('');
}

const WAV = wav(8000, 0.25);
const rec = (day, name) => [`${day}/${name}`, WAV];

// An analysis as the labeller stores it; the labels follow from its counts.
const analysis = (fields) => ({ v: 1, marime: WAV.length, n: 4, g: {}, conv: 0, media: 0, top: [], ...fields });

const FILES = Object.fromEntries([
  // Data only between 23:10 and 23:40.
  [`${LATE}/niveluri_Tel.csv`, levels([[1390, 40, 50], [1391, 45, 60], [1392, 44, 52], [1419, 42, 48]])],
  rec(LATE, '23-20-00_Tel_5s_v60.wav'),
  // Eight sources: seven phones and the PC. Ana's points give two pieces, Bogdan's one, the
  // PC's three.
  [`${MANY}/niveluri_Ana.csv`, levels([[480, 40, 55], [481, 42, 60], [484, 41, 50]])],
  [`${MANY}/niveluri_Bogdan.csv`, levels([[480, 35, 45], [482, 36, 47]])],
  [`${MANY}/niveluri_PC.csv`, levels([[480, 30, 40], [481, 31, 41], [482, 30, 39], [490, 33, 44], [500, 30, 38], [501, 32, 40]])],
  rec(MANY, '08-00-10_Ana_5s_v70.wav'),
  rec(MANY, '08-02-00_Bogdan_3s_v65.wav'),
  rec(MANY, '08-05-00_PC_4s_v80.wav'),
  rec(MANY, '08-06-00_Cora_4s_v61.wav'),
  rec(MANY, '08-07-00_Dan_4s_v62.wav'),
  rec(MANY, '08-08-00_Elena_4s_v63.wav'),
  rec(MANY, '08-09-00_Florin_4s_v64.wav'),
  rec(MANY, '08-10-00_Gina_4s_v66.wav'),
  [`${MANY}/08-00-00_Camera_30s_m12.mp4`, Buffer.from('not really a clip')],
  // Labels: a conversation that is also a voice, a dog, one not labelled yet.
  rec(LABELS, '09-00-00_Ana_5s_v70.wav'),
  rec(LABELS, '09-10-00_Ana_3s_v60.wav'),
  rec(LABELS, '09-20-00_PC_4s_v55.wav'),
  [`${LABELS}/etichete.json`, JSON.stringify({
    '09-00-00_Ana_5s_v70.wav': analysis({ conv: 3, g: { voce: [2, 80] }, top: [['Speech', 91], ['Conversation', 40]] }),
    '09-10-00_Ana_3s_v60.wav': analysis({ g: { caine: [1, 70] }, top: [['Dog', 77]] }),
  })],
  // Notes and deletion.
  rec(EDIT, '10-00-00_Tel_3s_v50.wav'),
  rec(EDIT, '10-05-00_Tel_4s_v52.wav'),
  rec(EDIT, '10-10-00_PC_5s_v54.wav'),
]);

let s;
let p;

before(async () => {
  s = await session({ files: FILES, env: { LANGUAGE: 'ro' } });
  p = s.p;
});
after(() => s?.close());

async function showDay(day) {
  await p.page.selectOption('#z-alege', day);
  await p.settle();
}

// What the chart holds.
function chart() {
  return p.page.evaluate(() => {
    const g = document.getElementById('grafic');
    const pts = (el) => el.getAttribute('points').trim().split(/\s+/).length;
    return {
      range: [g.kroaAxa.a, g.kroaAxa.b],
      ticks: Array.from(g.querySelectorAll('text[text-anchor=middle]:not([font-size])'), (t) => t.textContent),
      noData: Array.from(g.querySelectorAll('text[font-size="14"]'), (t) => t.textContent),
      polygons: Array.from(g.querySelectorAll('polygon'), (e) => [e.getAttribute('fill'), pts(e)]),
      polylines: Array.from(g.querySelectorAll('polyline'), (e) => [e.getAttribute('stroke'), pts(e)]),
      boxes: Array.from(g.querySelectorAll('rect.ev'), (r) => ({
        cls: r.getAttribute('class'), play: r.dataset.play, clip: r.dataset.clip, fill: r.getAttribute('fill'),
        y: Number(r.getAttribute('y')), h: Number(r.getAttribute('height')), title: r.querySelector('title').textContent,
      })),
      thresholds: Array.from(g.querySelectorAll('line.prag'), (l) => l.getAttribute('stroke')),
    };
  });
}

const figures = () => p.page.evaluate(() => ['c-n', 'c-dur', 'c-lung', 'c-tare'].map((id) => document.getElementById(id).textContent));

// Clicks the chart below the boxes at a minute of the day.
async function clickAt(minute) {
  const at = await p.page.evaluate((m) => {
    const g = document.getElementById('grafic');
    const { a, b, st, dr, W } = g.kroaAxa;
    const r = g.getBoundingClientRect();
    const px = st + ((m - a) / (b - a)) * (W - st - dr);
    return [r.left + (px / W) * r.width, r.top + r.height * 0.7];
  }, minute);
  await p.page.mouse.click(at[0], at[1]);
}

describe('the chart', () => {
  test('a day without recordings: today first without a count, the whole day, no_data, figures at zero', async () => {
    const shown = await p.page.evaluate(() => ({
      first: [document.getElementById('z-alege').options[0].value, document.getElementById('z-alege').options[0].textContent],
      title: document.getElementById('z-titlu').textContent,
      filters: document.getElementById('etich').innerHTML,
      empty: !document.getElementById('lista-gol').hidden,
      info: document.getElementById('lista-info').textContent,
    }));
    assert.deepEqual(shown, { first: [TODAY, TODAY], title: 'miercuri, 1 mai 2024', filters: '', empty: true, info: '' });
    const c = await chart();
    assert.deepEqual(c.range, [0, 1440]);
    assert.deepEqual(c.noData, ['Nicio înregistrare în ziua aceasta']);
    assert.equal(c.ticks[0], '00:00');
    assert.equal(c.ticks.at(-1), '00:00', 'the end of the day');
    assert.deepEqual([c.polygons, c.boxes], [[], []]);
    assert.deepEqual(await figures(), ['0', '0 s', '–', '–']);
  });

  test('data only 23:10–23:40 gives 23:00–24:00 with the last tick reading 00:00', async () => {
    await showDay(LATE);
    const c = await chart();
    assert.deepEqual(c.range, [1380, 1440]);
    assert.deepEqual(c.ticks, ['23:00', '23:30', '00:00']);
    assert.deepEqual(c.noData, []);
    assert.deepEqual(c.polygons.map((x) => x[1]), [6, 2], 'a piece of three points and one of one, both outlines');
    assert.deepEqual(await figures(), ['1', '5 s', '5 s · 23:20', '60 · 23:20']);
  });

  test('colours in order, one polygon and polyline per piece, one box row per source and the clip row', async () => {
    await showDay(MANY);
    const chips = await p.page.evaluate(() => Array.from(document.querySelectorAll('#surse .sursa'),
      (b) => [b.dataset.sursa, getComputedStyle(b.querySelector('i')).backgroundColor]));
    const rgb = (h) => `rgb(${parseInt(h.slice(1, 3), 16)}, ${parseInt(h.slice(3, 5), 16)}, ${parseInt(h.slice(5, 7), 16)})`;
    assert.deepEqual(chips, [['Ana', '#e07b39'], ['Bogdan', '#2e9e6b'], ['Cora', '#8e44ad'], ['Dan', '#c0392b'],
      ['Elena', '#d4a017'], ['Florin', '#16a3b8'], ['Gina', '#e07b39'], ['PC', '#1f63a8']].map(([n, h]) => [n, rgb(h)]));

    const c = await chart();
    assert.deepEqual(c.polygons, [['#e07b39', 4], ['#e07b39', 2], ['#2e9e6b', 4], ['#1f63a8', 6], ['#1f63a8', 2], ['#1f63a8', 4]]);
    assert.deepEqual(c.polylines, [['#e07b39', 2], ['#e07b39', 1], ['#2e9e6b', 2], ['#1f63a8', 3], ['#1f63a8', 1], ['#1f63a8', 2]]);
    // Nine rows (eight sources and the clips): 4 units each, the clip row at 2 + 8 * 5.
    const clip = c.boxes.find((b) => b.clip);
    assert.deepEqual([clip.cls, clip.fill, clip.y, clip.h, clip.title], ['ev clip', '#7a52c7', 42, 4, '🎥 08:00:00 · 30 s · 12%']);
    const noises = c.boxes.filter((b) => b.play).map((b) => [path.basename(b.play), b.fill, b.y]);
    assert.deepEqual(noises, [['08-00-10_Ana_5s_v70.wav', '#e07b39', 2], ['08-02-00_Bogdan_3s_v65.wav', '#2e9e6b', 7],
      ['08-05-00_PC_4s_v80.wav', '#1f63a8', 37], ['08-06-00_Cora_4s_v61.wav', '#8e44ad', 12], ['08-07-00_Dan_4s_v62.wav', '#c0392b', 17],
      ['08-08-00_Elena_4s_v63.wav', '#d4a017', 22], ['08-09-00_Florin_4s_v64.wav', '#16a3b8', 27], ['08-10-00_Gina_4s_v66.wav', '#e07b39', 32]]);

    // A hidden source leaves the chart, its row and the colours of the others.
    await p.page.click('#surse [data-sursa=Ana]');
    const hidden = await chart();
    assert.deepEqual(hidden.polygons.map((x) => x[0]), ['#2e9e6b', '#1f63a8', '#1f63a8', '#1f63a8']);
    assert.equal(hidden.boxes.find((b) => b.play && b.play.includes('Bogdan')).y, 2);
    await p.page.click('#surse [data-sursa=Ana]');
  });

  test('a click beside the boxes starts the nearest noise within 15 minutes and nothing farther', async () => {
    await p.page.evaluate(() => { window.started = []; window.kept = asculta; window.asculta = (cale) => window.started.push(cale); });
    const n = p.log.length;
    // Gina's noise ends at 08:10:04 (minute 490.07); the clip at 08:00:30.
    await clickAt(500);
    await clickAt(505.5);
    await clickAt(480 + 25 / 60);
    const started = await p.page.evaluate(() => window.started.map((c) => c.split('/').pop()));
    assert.deepEqual(started, ['08-10-00_Gina_4s_v66.wav', '08-00-10_Ana_5s_v70.wav']);
    await p.settle();
    assert.deepEqual(p.log.slice(n).map((c) => c.name).filter((x) => x !== 'live' && x !== 'stare'), [], 'no command for a far click');
    await p.page.evaluate(() => { window.asculta = window.kept; delete window.kept; delete window.started; });
  });

  test('the tooltip names the minute and the levels of each visible source at it', async () => {
    const box = await p.page.evaluate(() => {
      const g = document.getElementById('grafic');
      const { a, b, st, dr, W } = g.kroaAxa;
      const r = g.getBoundingClientRect();
      return [r.left + ((st + ((481.5 - a) / (b - a)) * (W - st - dr)) / W) * r.width, r.top + r.height * 0.7];
    });
    await p.page.mouse.move(box[0], box[1]);
    const tip = await p.page.evaluate(() => [document.getElementById('tip').hidden, document.getElementById('tip').innerText]);
    assert.deepEqual(tip, [false, '08:01\n● Ana: 42 / 60\n● PC: 31 / 41']);
    await p.page.mouse.move(1, 1);
    await p.page.dispatchEvent('#grafic', 'mouseleave');
    assert.equal(await p.page.evaluate(() => document.getElementById('tip').hidden), true);
  });
});

describe('labels, notes and deletion', () => {
  test('labels show their icons with the heard classes; the stored filter hides the others', async () => {
    await showDay(LABELS);
    const rows = () => p.page.evaluate(() => Array.from(document.querySelectorAll('#lista tr'), (r) => [
      r.querySelector('.ora').textContent, Array.from(r.querySelectorAll('.et'), (e) => e.textContent).join(''),
      r.querySelector('.et-col').title]));
    assert.deepEqual(await rows(), [['09:00:00', '🗣', 'Auzit: Speech 91%, Conversation 40%'], ['09:10:00', '🐶', 'Auzit: Dog 77%'], ['09:20:00', '', '']]);
    await p.page.click('#etich [data-etich=caine]');
    assert.deepEqual(await rows(), [['09:10:00', '🐶', 'Auzit: Dog 77%']]);
    const shown = await p.page.evaluate(() => ({
      stored: localStorage.getItem('kroa_etich'),
      chips: Array.from(document.querySelectorAll('#etich .sursa'), (b) => [b.dataset.etich, b.textContent, b.classList.contains('on')]),
      info: document.getElementById('lista-info').textContent,
      boxes: document.querySelectorAll('#grafic rect[data-play]').length,
    }));
    assert.deepEqual(shown, {
      stored: 'caine',
      chips: [['', 'Toate', false], ['conversatie', '🗣 Voci în cameră 1', false], ['voce', '💬 Orice voce 1', false], ['caine', '🐶 Câine 1', true]],
      info: '1 din 3 zgomote · filtru: Câine',
      boxes: 1,
    });
    assert.deepEqual(await figures(), ['1', '3 s', '3 s · 09:10', '60 · 09:10']);

    // The filter outlives the page; a day without that label keeps its chip at 0.
    await p.page.reload();
    await p.settle();
    await showDay(EDIT);
    const other = await p.page.evaluate(() => ({
      chips: Array.from(document.querySelectorAll('#etich .sursa'), (b) => b.textContent),
      empty: !document.getElementById('lista-gol').hidden, rows: document.querySelectorAll('#lista tr').length,
    }));
    assert.deepEqual(other, { chips: ['Toate', '🐶 Câine 0'], empty: true, rows: 0 });
    await p.page.click('#etich [data-etich=""]');
    assert.equal(await p.page.evaluate(() => document.querySelectorAll('#lista tr').length), 3);
  });

  test('a note typed in the prompt lands in note.json and shows in the list', async () => {
    const file = path.join(s.kroa.inbox, EDIT, '10-05-00_Tel_4s_v52.wav');
    p.page.once('dialog', (d) => d.accept('  ușa   trântită <b> '));
    await p.page.click(`#lista [data-nota="${file}"]`);
    await p.settle();
    const notes = JSON.parse(fs.readFileSync(path.join(s.kroa.inbox, EDIT, 'note.json'), 'utf8'));
    assert.deepEqual(notes, { '10-05-00_Tel_4s_v52.wav': 'ușa trântită <b>' });
    const shown = await p.page.evaluate((f) => {
      const r = document.querySelector(`#lista tr[data-ev="${CSS.escape(f)}"]`);
      return [r.querySelector('.nota').textContent, r.querySelectorAll('.nota b').length, r.querySelector('[data-nota]').title];
    }, file);
    assert.deepEqual(shown, ['📝 ușa trântită <b>', 0, 'Schimbă nota']);
  });

  test('ticked noises go to the Trash through the program and the list reloads', async () => {
    const dir = path.join(s.kroa.inbox, EDIT);
    const gone = ['10-00-00_Tel_3s_v50.wav', '10-10-00_PC_5s_v54.wav'];
    for (const n of gone) await p.page.check(`#lista input[data-bifa="${path.join(dir, n)}"]`);
    const bar = await p.page.evaluate(() => [document.getElementById('sterge-bar').hidden, document.getElementById('sterge-n').textContent,
      document.getElementById('bifa-toate').indeterminate]);
    assert.deepEqual(bar, [false, '2 zgomote bifate', true]);
    let asked = '';
    p.page.once('dialog', (d) => { asked = d.message(); d.accept(); });
    const n = p.log.length;
    await p.page.click('#b-sterge');
    await p.settle();
    assert.match(asked, /^Cele 2 zgomote bifate merg la Coșul de gunoi/);
    const calls = p.log.slice(n).filter((c) => c.name !== 'live' && c.name !== 'stare');
    assert.deepEqual(calls.map((c) => c.name), ['sterge_zgomote', 'zile', 'zi']);
    assert.deepEqual(calls[0].args, { cai: gone.map((x) => path.join(dir, x)) });
    const trash = fs.readdirSync(path.join(s.kroa.env.XDG_DATA_HOME, 'Trash', 'files'));
    assert.deepEqual(trash.filter((x) => gone.includes(x)).sort(), gone);
    assert.deepEqual(fs.readdirSync(dir).filter((x) => x.endsWith('.wav')), ['10-05-00_Tel_4s_v52.wav']);
    const after = await p.page.evaluate(() => ({
      rows: Array.from(document.querySelectorAll('#lista tr'), (r) => r.querySelector('.ora').textContent),
      bar: document.getElementById('sterge-bar').hidden, ticked: bifate.size,
      option: document.querySelector(`#z-alege option[value="${ziCurenta}"]`).textContent,
    }));
    assert.deepEqual(after, { rows: ['10:05:00'], bar: true, ticked: 0, option: `${EDIT} · 1` });
  });

  test('a cancelled confirmation deletes nothing', async () => {
    const file = path.join(s.kroa.inbox, EDIT, '10-05-00_Tel_4s_v52.wav');
    p.page.once('dialog', (d) => d.dismiss());
    const n = p.log.length;
    await p.page.click(`#lista [data-sterge="${file}"]`);
    await p.settle();
    assert.deepEqual(p.log.slice(n).filter((c) => c.name !== 'live' && c.name !== 'stare'), []);
    assert.ok(fs.existsSync(file));
  });

  test('the clip card lists the clip; its button fetches the bytes once and shows the video', async () => {
    await showDay(MANY);
    const clip = path.join(s.kroa.inbox, MANY, '08-00-00_Camera_30s_m12.mp4');
    const card = await p.page.evaluate(() => [document.getElementById('clip-card').hidden, document.getElementById('clip-info').textContent,
      document.querySelectorAll('#clipuri tr').length]);
    assert.deepEqual(card, [false, '1 clip', 1]);
    const n = p.log.length;
    // The second click comes while the first one's bytes are still on their way.
    let release;
    const gate = new Promise((done) => { release = done; });
    p.opts.hold = (name) => (name === 'video' ? gate : null);
    try {
      await p.page.click('#lista [data-clip]');
      await until(() => p.log.slice(n).some((c) => c.name === 'video'), 'the clip asked for');
      await p.page.click('#clipuri [data-clip]');
    } finally {
      release();
      delete p.opts.hold;
    }
    await p.settle();
    await until(() => p.page.evaluate(() => !document.getElementById('video').hidden), 'the video shown');
    assert.deepEqual(p.log.slice(n).filter((c) => c.name === 'video').map((c) => c.args), [{ cale: clip }]);
    const shown = await p.page.evaluate(() => [document.getElementById('video').hidden, clipSelectat,
      document.querySelector('#clipuri tr').classList.contains('sel'), document.querySelector('#lista [data-clip]').dataset.clipT]);
    assert.deepEqual(shown, [false, clip, true, '10']);
  });
});

describe('a full day', () => {
  test('the day view as it looks', async () => {
    await showDay(MANY);
    await p.page.evaluate(() => document.querySelector('main').scrollTo(0, 0));
    await p.page.screenshot({ path: artifact('day-view.png') });
  });

  // How long this takes is measured by app/bench/page_bench.mjs.
  test('a day of 300 noises and 3 sources gets a box and a row for each', async () => {
    const bare = await bareSheet(s.browser, s.site);
    await bare.evaluate(loadDayOf300);
    const shown = await bare.evaluate(() => {
      arataZi();
      return [document.querySelectorAll('#grafic rect[data-play]').length, document.querySelectorAll('#lista tr').length];
    });
    await bare.context().close();
    assert.deepEqual(shown, [300, 300]);
  });
});
