// The player against the real program: sequence play to the end of a past day, waiting on
// today with the silence until a new recording arrives, a recording deleted while the sequence
// plays, speeds, Space and the left band, a switch change that keeps the position, the echo
// guard on the page's clock, and none of it on the web page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { TODAY, advance, openWebPage, session, until, wav } from './harness.mjs';

const PAST = '2024-04-20';
const GONE = '2024-04-21';
const LONG = '2024-04-22';
const LABELS = '2024-04-23';
const SHORT = wav(8000, 0.3);
// An analysis as the labeller stores it: one dog heard.
const DOG = { v: 1, marime: SHORT.length, n: 4, g: { caine: [1, 70] }, conv: 0, media: 0, top: [['Dog', 70]] };

const FILES = {
  [`${PAST}/08-00-00_Ana_3s_v60.wav`]: wav(8000, 0.3),
  [`${PAST}/08-01-00_Ana_3s_v61.wav`]: wav(8000, 0.3),
  [`${PAST}/08-02-00_PC_3s_v62.wav`]: wav(8000, 0.3),
  // The first plays long enough for the third to be deleted before its turn.
  [`${GONE}/10-00-00_Tel_3s_v60.wav`]: wav(8000, 2),
  [`${GONE}/10-01-00_Tel_3s_v60.wav`]: wav(8000, 0.3),
  [`${GONE}/10-02-00_Tel_3s_v60.wav`]: wav(8000, 0.3),
  [`${GONE}/10-03-00_Tel_3s_v60.wav`]: wav(8000, 0.3),
  [`${LONG}/09-00-00_Tel_30s_v70.wav`]: wav(8000, 30),
  [`${LONG}/09-10-00_Tel_30s_v70.wav`]: wav(8000, 30),
  [`${LABELS}/11-00-00_Tel_3s_v60.wav`]: SHORT,
  [`${LABELS}/11-01-00_Tel_3s_v60.wav`]: SHORT,
  [`${LABELS}/11-02-00_Tel_3s_v60.wav`]: SHORT,
  [`${LABELS}/etichete.json`]: JSON.stringify({ '11-00-00_Tel_3s_v60.wav': DOG, '11-02-00_Tel_3s_v60.wav': DOG }),
};

let s;
let p;

before(async () => {
  s = await session({ files: FILES, env: { LANGUAGE: 'ro' } });
  p = s.p;
  // Each noise the player started, in order, by its file name. Each start has a source of
  // its own; 'playing' also comes again when a loaded machine stalls the playback.
  await p.page.evaluate(() => {
    window.played = [];
    let last = '';
    const pl = document.getElementById('player');
    pl.addEventListener('playing', () => {
      if (!seReda() || pl.currentSrc === last) return;
      last = pl.currentSrc;
      window.played.push(selectat.split('/').pop());
    });
  });
});
after(() => s?.close());

const file = (day, name) => path.join(s.kroa.inbox, day, name);
const line = () => p.page.evaluate(() => document.getElementById('rand-stare').textContent);
const audioCalls = (from) => p.log.slice(from).filter((c) => c.name === 'audio').map((c) => path.basename(c.args.cale));

async function showDay(day) {
  await p.page.selectOption('#z-alege', day);
  await p.settle();
}

// Sequence play off, the player stopped, nothing recorded.
async function reset() {
  await p.page.evaluate(() => {
    if (laRand) document.getElementById('b-rand').click();
    const pl = document.getElementById('player');
    pl.pause();
    gataRand = false;
    eroareRedare = '';
    window.played = [];
  });
  await p.settle();
}

describe('sequence play', () => {
  test('on a past day it plays the visible noises in order, each fetched once, and ends with its text', async () => {
    await reset();
    await showDay(PAST);
    const n = p.log.length;
    await p.page.click('#nb-rand');
    await until(async () => (await line()) === 'Gata: s-au ascultat toate zgomotele zilei.', 'the end of the day', 20000);
    await p.settle();
    const names = ['08-00-00_Ana_3s_v60.wav', '08-01-00_Ana_3s_v61.wav', '08-02-00_PC_3s_v62.wav'];
    assert.deepEqual(await p.page.evaluate(() => window.played), names);
    assert.deepEqual(audioCalls(n), names, 'the next noise is prepared while one plays and taken from there');
    const state = await p.page.evaluate(() => [laRand, gataRand, rezerva, ['b-rand', 'nb-rand'].map((id) => document.getElementById(id).classList.contains('on'))]);
    assert.deepEqual(state, [false, true, null, [false, false]]);
  });

  test('on an empty today it loops the silence; a recording that arrives starts playing', async () => {
    await reset();
    await p.page.click('#z-azi');
    await p.settle();
    await p.page.click('#b-rand');
    await p.settle();
    assert.equal(await line(), '⏸ Aștept zgomotul următor…');
    const silence = await p.page.evaluate(async () => {
      const pl = document.getElementById('player');
      const b = new DataView(await (await fetch(linisteUrl)).arrayBuffer());
      const txt = (at, n) => String.fromCharCode(...Array.from({ length: n }, (_, i) => b.getUint8(at + i)));
      let zero = true;
      for (let i = 44; i < b.byteLength; i++) zero = zero && b.getUint8(i) === 0;
      return {
        playing: pl.src === linisteUrl && pl.loop && !pl.paused, band: document.getElementById('redare-nav').hidden, size: b.byteLength,
        head: [txt(0, 4), b.getUint32(4, true), txt(8, 8), b.getUint32(16, true), b.getUint16(20, true), b.getUint16(22, true),
          b.getUint32(24, true), b.getUint32(28, true), b.getUint16(32, true), b.getUint16(34, true), txt(36, 4), b.getUint32(40, true)],
        zero,
      };
    });
    assert.deepEqual(silence, { playing: true, band: true, size: 16044, zero: true,
      head: ['RIFF', 16036, 'WAVEfmt ', 16, 1, 1, 8000, 16000, 2, 16, 'data', 16000] });

    // Every 5 s the day is asked for again; a recording filed meanwhile plays at once.
    let log = await advance(p, 5000);
    assert.deepEqual(log.filter((c) => c.name === 'zi').map((c) => c.args), [{ zi: TODAY }]);
    fs.mkdirSync(path.join(s.kroa.inbox, TODAY), { recursive: true });
    fs.writeFileSync(file(TODAY, '09-58-30_Tel_3s_v60.wav'), wav(8000, 0.3));
    const n = p.log.length;
    log = await advance(p, 5000);
    assert.deepEqual(log.filter((c) => c.name === 'zi').map((c) => c.args), [{ zi: TODAY }]);
    await until(() => p.page.evaluate(() => window.played.length === 1), 'the new recording playing');
    assert.deepEqual(audioCalls(n), ['09-58-30_Tel_3s_v60.wav']);
    // Then back to waiting, with the silence.
    await until(async () => (await line()) === '⏸ Aștept zgomotul următor…', 'waiting again');
    assert.equal(await p.page.evaluate(() => redaLiniste() && !document.getElementById('player').paused), true);
    await reset();
    assert.equal(await p.page.evaluate(() => document.getElementById('player').paused), true, 'switching off stops the silence');
  });

  test('with a label filter only the noises carrying it play; an empty past day plays nothing and stays on', async () => {
    await reset();
    await showDay(LABELS);
    await p.page.click('#etich [data-etich=caine]');
    await p.page.click('#b-rand');
    await until(async () => (await line()) === 'Gata: s-au ascultat toate zgomotele zilei.', 'the end of the filtered day', 20000);
    assert.deepEqual(await p.page.evaluate(() => window.played), ['11-00-00_Tel_3s_v60.wav', '11-02-00_Tel_3s_v60.wav']);
    await p.page.click('#etich [data-etich=caine]');

    await reset();
    const n = p.log.length;
    await p.page.evaluate(() => incarcaZi('2024-04-10'));
    await p.settle();
    await p.page.click('#b-rand');
    await p.settle();
    const state = await p.page.evaluate(() => [laRand, asteptRand, document.getElementById('b-rand').classList.contains('on'), document.getElementById('player').paused]);
    assert.deepEqual(state, [true, false, true, true]);
    assert.equal(await line(), '');
    assert.deepEqual(audioCalls(n), []);
    await reset();
  });

  test('the lag on today: none 59 s after the start, one minute at 60 s', async () => {
    await p.page.click('#z-azi');
    await p.settle();
    // The noise's start that many seconds before the page's time of day.
    const lag = (back) => p.page.evaluate((b) => {
      const d = new Date(Date.now() - b * 1000);
      return intarziere({ ora: [d.getHours(), d.getMinutes(), d.getSeconds()].map((x) => String(x).padStart(2, '0')).join(':') });
    }, back);
    assert.deepEqual([await lag(59), await lag(60), await lag(7200)], ['', '1 min', '2 h 0 min']);
  });

  test('a recording deleted while the sequence plays shows its error and the sequence goes on', async () => {
    await reset();
    await showDay(GONE);
    const n = p.log.length;
    await p.page.click('#b-rand');
    await until(() => audioCalls(n).length >= 2, 'the second noise prepared');
    fs.rmSync(file(GONE, '10-02-00_Tel_3s_v60.wav'));
    await until(async () => (await line()).endsWith('Gata: s-au ascultat toate zgomotele zilei.'), 'the end of the day', 20000);
    assert.deepEqual(await p.page.evaluate(() => window.played), ['10-00-00_Tel_3s_v60.wav', '10-01-00_Tel_3s_v60.wav', '10-03-00_Tel_3s_v60.wav']);
    assert.match(await line(), /^⚠ 10:02:00: nu se poate reda \(.+\) · Gata: s-au ascultat toate zgomotele zilei\.$/);
    assert.deepEqual(p.errors, []);
  });
});

// The long noise of its day, started from the list.
async function playLong() {
  await reset();
  await showDay(LONG);
  const cale = file(LONG, '09-00-00_Tel_30s_v70.wav');
  await p.page.click(`#lista [data-play="${cale}"]`);
  await until(() => p.page.evaluate(() => !document.getElementById('player').paused), 'playing');
  return cale;
}

describe('the player', () => {
  test('speeds: sixteen choices, the stored one, a stored value outside them, a choice kept', async () => {
    await reset();
    const options = await p.page.evaluate(() => ['viteza', 'nb-viteza'].map((id) => Array.from(document.getElementById(id).options, (o) => o.textContent).join(' ')));
    const all = '50% 60% 70% 75% 80% 85% 90% 95% 100% 110% 120% 125% 130% 150% 175% 200%';
    assert.deepEqual(options, [all, all]);
    const playAt = async (stored) => {
      await p.page.evaluate((v) => { localStorage.setItem('kroa_viteza', v); umpleViteze(); }, stored);
      await showDay(LONG);
      await p.page.evaluate((c) => asculta(c), file(LONG, '09-00-00_Tel_30s_v70.wav'));
      await p.settle();
      return p.page.evaluate(() => {
        const pl = document.getElementById('player');
        pl.pause();
        return [pl.playbackRate, pl.defaultPlaybackRate, document.getElementById('viteza').value, document.getElementById('nb-viteza').value];
      });
    };
    assert.deepEqual(await playAt('1.25'), [1.25, 1.25, '1.25', '1.25']);
    assert.deepEqual(await playAt('1.4'), [1.4, 1.4, '1', '1']);
    assert.deepEqual(await playAt('x'), [1, 1, '1', '1']);
    await p.page.selectOption('#nb-viteza', '0.75');
    const chosen = await p.page.evaluate(() => {
      const pl = document.getElementById('player');
      return [localStorage.getItem('kroa_viteza'), pl.playbackRate, pl.defaultPlaybackRate, document.getElementById('viteza').value];
    });
    assert.deepEqual(chosen, ['0.75', 0.75, 0.75, '0.75']);
    // A rate from the player's own menu is kept when it is one of the choices.
    await p.page.evaluate(() => { document.getElementById('player').playbackRate = 1.5; });
    await until(() => p.page.evaluate(() => localStorage.getItem('kroa_viteza') === '1.5'), 'the player\'s rate kept');
    assert.equal(await p.page.evaluate(() => document.getElementById('nb-viteza').value), '1.5');
    await p.page.evaluate(() => { document.getElementById('player').playbackRate = 1.45; });
    await p.settle();
    assert.equal(await p.page.evaluate(() => localStorage.getItem('kroa_viteza')), '1.5');
    await p.page.evaluate(() => seteazaViteza(1));
  });

  test('Space and the left band pause and continue the noise; the list\'s button follows', async () => {
    const cale = await playLong();
    const look = () => p.page.evaluate((c) => ({
      nav: !document.getElementById('redare-nav').hidden,
      cap: document.getElementById('redare-cap').textContent,
      btn: document.getElementById('redare-txt').textContent,
      row: document.querySelector(`#lista [data-play="${CSS.escape(c)}"]`).title,
      other: Array.from(document.querySelectorAll('#lista [data-play]')).filter((b) => b.dataset.play !== c).map((b) => b.title),
    }), cale);
    const day = await p.page.evaluate((d) => ziScurta(d), LONG);
    // The band is drawn at the player's events, which come after the state changed.
    const band = (sign) => until(() => p.page.evaluate((x) => document.getElementById('redare-cap').textContent.startsWith(x), sign), `the band showing ${sign}`);
    await band('▶');
    assert.deepEqual(await look(), { nav: true, cap: `▶ 09:00:00 · Tel${day}`, btn: 'Pauză', row: 'Pauză', other: ['Ascultă'] });
    await p.page.evaluate(() => document.activeElement.blur());
    await p.page.keyboard.press('Space');
    await until(() => p.page.evaluate(() => document.getElementById('player').paused), 'paused by Space');
    await band('⏸');
    assert.deepEqual(await look(), { nav: true, cap: `⏸ 09:00:00 · Tel${day}`, btn: 'Continuă', row: 'Ascultă', other: ['Ascultă'] });
    await p.page.click('#b-redare');
    await until(() => p.page.evaluate(() => !document.getElementById('player').paused), 'continued by the band');
    // The Media Session names it; its next-track action moves on.
    const media = await p.page.evaluate(() => {
      const m = navigator.mediaSession.metadata;
      return [m.title, m.artist, m.album];
    });
    assert.deepEqual(media, ['09:00:00 · Tel', 'Kroa', LONG]);
    const handler = await p.page.evaluate(() => {
      const next = [];
      const set = navigator.mediaSession.setActionHandler.bind(navigator.mediaSession);
      navigator.mediaSession.setActionHandler = (a, f) => { if (a === 'nexttrack') next.push(f); set(a, f); };
      infoMedia(selectat);
      next[0]();
      return selectat.split('/').pop();
    });
    assert.equal(handler, '09-10-00_Tel_30s_v70.wav');
    await p.settle();
    await p.page.evaluate(() => document.getElementById('player').pause());
  });

  test('a switch change while paused at 3.2 s prepares the noise again and leaves it paused there', async () => {
    const cale = await playLong();
    await p.page.evaluate(() => {
      const pl = document.getElementById('player');
      pl.pause();
      pl.currentTime = 3.2;
    });
    const before = await p.page.evaluate(() => document.getElementById('player').src);
    const n = p.log.length;
    await p.page.click('#nb-curata');
    await p.settle();
    await until(() => p.page.evaluate((b) => document.getElementById('player').src !== b, before), 'the noise loaded again');
    assert.deepEqual(audioCalls(n), ['09-00-00_Tel_30s_v70.wav']);
    await until(() => p.page.evaluate(() => Math.abs(document.getElementById('player').currentTime - 3.2) < 0.01), 'back at 3.2 s');
    assert.deepEqual(await p.page.evaluate(() => [document.getElementById('player').paused, selectat]), [true, cale]);
    await p.page.click('#nb-curata');
    await p.settle();
  });
  test('a noise that cannot be fetched leaves the player playing the one before, selected, with its error', async () => {
    await playLong();
    const missing = file(LONG, '09-20-00_Tel_3s_v60.wav');
    const before = await p.page.evaluate(() => document.getElementById('player').src);
    await p.page.evaluate((c) => asculta(c), missing);
    await p.settle();
    const after = await p.page.evaluate(() => [document.getElementById('player').src, document.getElementById('player').paused, selectat]);
    assert.deepEqual(after, [before, false, missing]);
    assert.match(await line(), /^⚠ 09-20-00_Tel_3s_v60\.wav: nu se poate reda \(.+\)$/);
    await p.page.evaluate(() => document.getElementById('player').pause());
  });
});

describe('echo guard', () => {
  test('redare_pc on playing and every second while a noise plays and the PC microphone is on', async () => {
    await reset();
    await showDay(LONG);
    const cale = file(LONG, '09-00-00_Tel_30s_v70.wav');
    const guard = (log) => log.filter((c) => c.name === 'redare_pc').map((c) => c.t);
    // Plays the noise: by the player's own control, or from the list.
    const play = async (fromList = false) => {
      const n = p.log.length;
      if (fromList) await p.page.click(`#lista [data-play="${cale}"]`);
      else await p.page.evaluate(() => document.getElementById('player').play());
      await until(() => p.log.slice(n).some((c) => c.name === 'redare_pc'), 'the notice on playing');
      await p.settle();
      return p.log.slice(n);
    };

    // The microphone off: nothing.
    await p.page.click(`#lista [data-play="${cale}"]`);
    await p.settle();
    assert.deepEqual(guard(await advance(p, 3000)), []);

    await s.kroa.call('seteaza_microfon_pc', { on: true, nume: '', prag: 50 });
    await p.page.evaluate(() => { document.getElementById('player').pause(); return reincarca(); });
    await p.settle();
    const t0 = guard(await play())[0];
    const steps = [];
    for (let i = 0; i < 3; i++) steps.push(...guard(await advance(p, 1000)));
    assert.deepEqual(steps, [t0 + 1000, t0 + 2000, t0 + 3000]);

    // Paused, muted, on the silence: the chain ends at its next step.
    await p.page.evaluate(() => document.getElementById('player').pause());
    assert.deepEqual(guard(await advance(p, 3000)), []);
    await play();
    await p.page.evaluate(() => { document.getElementById('player').muted = true; });
    assert.deepEqual(guard(await advance(p, 3000)), []);
    await p.page.evaluate(() => { const pl = document.getElementById('player'); pl.muted = false; pl.pause(); });
    await p.page.evaluate(() => canta_liniste());
    await p.settle();
    assert.deepEqual(guard(await advance(p, 3000)), []);
    await p.page.evaluate(() => opresteLiniste());

    // The microphone switched off meanwhile: the next step finds it so.
    await play(true);
    await s.kroa.call('seteaza_microfon_pc', { on: false, nume: '', prag: 50 });
    await p.page.evaluate(() => reincarca());
    await p.settle();
    assert.deepEqual(guard(await advance(p, 3000)), []);
    await p.page.evaluate(() => document.getElementById('player').pause());
  });

  test('the web page never tells the program, even with the PC microphone on', async () => {
    await s.kroa.call('seteaza_microfon_pc', { on: true, nume: '', prag: 50 });
    await s.kroa.call('seteaza_web', { utilizator: 'ana', parola: 'parola-ana' });
    const w = await openWebPage(s.browser, s.kroa.webUrl);
    try {
      await until(() => w.page.evaluate(() => Boolean(document.querySelector('#intrare form'))), 'the sign-in form');
      await w.page.fill('#intrare input[name=u]', 'ana');
      await w.page.fill('#intrare input[name=p]', 'parola-ana');
      await w.page.click('#intrare button[type=submit]');
      // The web page has no test module: its state is imported from the page's own.
      await until(() => w.page.evaluate(async () => { const { S } = await import('/state.js'); return Boolean(S.ultim && S.ziDate); }), 'the web page started');
      await w.page.selectOption('#z-alege', LONG);
      const cale = file(LONG, '09-00-00_Tel_30s_v70.wav');
      await until(() => w.page.evaluate((c) => Boolean(document.querySelector(`#lista [data-play="${CSS.escape(c)}"]`)), cale), 'the day on the web page');
      await w.page.click(`#lista [data-play="${cale}"]`);
      await until(() => w.page.evaluate(async () => { const { S } = await import('/state.js'); return !document.getElementById('player').paused && S.ultim.pc_microfon === true; }), 'playing with the microphone on');
      for (let i = 0; i < 3; i++) await w.page.clock.runFor(1000);
      await w.page.evaluate(async () => (await import('/live.js')).pornesteAscultarea('Tel'));
      await w.page.clock.runFor(1000);
      assert.ok(w.requests.some((r) => r.path.startsWith('/api/asculta')));
      assert.deepEqual(w.requests.filter((r) => r.path.includes('redare_pc')), []);
    } finally {
      await w.context.close();
      await s.kroa.call('seteaza_microfon_pc', { on: false, nume: '', prag: 50 });
    }
  });
});
