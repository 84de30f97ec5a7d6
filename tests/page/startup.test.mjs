// The page's start-up, its timers on a fake clock, day navigation, the status drawn in order
// and the click routing, against a real program with recordings on three days.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { START, TODAY, advance, calledSince, session, until } from './harness.mjs';

const DAYS = {
  '2024-04-29': ['21-00-00_Tel_4s_v70.wav'],
  '2024-04-30': ['07-05-09_Tel_12s_v55.wav', '08-00-00_PC_3s_v61.wav'],
  [TODAY]: ['08-15-00_Tel_3s_v60.wav'],
};

let s;
let kroa;
let p;

before(async () => {
  s = await session({ days: DAYS, env: { LANGUAGE: 'ro' } });
  ({ kroa, p } = s);
});
after(() => s?.close());

// The commands called, with the page's clock relative to the start.
const calls = (log, name) => log.filter((c) => c.name === name).map((c) => c.t - START.getTime());

describe('start-up and timers', () => {
  test('start-up asks stare, then zile, then today\'s zi, then live, and draws them', async () => {
    assert.deepEqual(p.log.map((c) => [c.name, c.args, c.t]), [
      ['stare', {}, START.getTime()], ['zile', {}, START.getTime()], ['zi', { zi: TODAY }, START.getTime()], ['live', {}, START.getTime()]]);
    const shown = await p.page.evaluate(() => ({
      ver: document.getElementById('ver').textContent,
      days: Array.from(document.getElementById('z-alege').options, (o) => [o.value, o.textContent]),
      chosen: document.getElementById('z-alege').value,
      day: [ziCurenta, ziDate && ziDate.zi, liveUltim !== null],
    }));
    const s = await kroa.call('stare');
    assert.equal(shown.ver, 'v' + s.versiune);
    assert.deepEqual(shown.days, [[TODAY, `${TODAY} · 1`], ['2024-04-30', '2024-04-30 · 2'], ['2024-04-29', '2024-04-29 · 1']]);
    assert.equal(shown.chosen, TODAY);
    assert.deepEqual(shown.day, [TODAY, TODAY, true]);
    assert.deepEqual(p.errors, []);
  });

  test('stare every 2 s and live every second on the Day tab; the days every 30 s', async () => {
    const from = p.log.length;
    await advance(p, 30000);
    // The day comes once the day list is answered.
    const log = await calledSince(p, from, 1, (c) => c.name === 'zi').then(() => p.log.slice(from));
    assert.deepEqual(calls(log, 'stare'), [2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30].map((s) => s * 1000));
    assert.deepEqual(calls(log, 'live'), Array.from({ length: 30 }, (_, i) => (i + 1) * 1000));
    assert.deepEqual(calls(log, 'zile'), [30000]);
    // Today is shown, so the day is reloaded after the day list.
    assert.deepEqual(log.filter((c) => c.name === 'zi').map((c) => [c.args.zi, c.t - START.getTime()]), [[TODAY, 30000]]);
    assert.ok(log.findIndex((c) => c.name === 'zile') < log.findIndex((c) => c.name === 'zi'));
  });

  test('on Settings stare comes every 300 ms and live stops; back on Day live starts at once', async () => {
    await p.page.click('.tab[data-tab=setari]');
    let log = await advance(p, 3000);
    const stare = calls(log, 'stare');
    assert.equal(stare.length, 10);
    stare.forEach((t) => assert.equal(t % 300, 0, `${t}`));
    assert.deepEqual(calls(log, 'live'), []);
    const shown = await p.page.evaluate(() => ['p-ziua', 'p-telefoane', 'p-setari', 'asc-nav'].map((id) => document.getElementById(id).hidden));
    assert.deepEqual(shown, [true, true, false, true]);

    const n = p.log.length;
    await p.page.click('.tab[data-tab=ziua]');
    await p.settle();
    const back = await p.page.evaluate(() => Date.now()) - START.getTime();
    assert.deepEqual(calls(p.log.slice(n), 'live'), [back], 'a live call when the tab opens');
    log = await advance(p, 4000);
    assert.equal(calls(log, 'live').length, 4);
    assert.equal(calls(log, 'stare').length, 2);
  });

  test('a hidden page keeps asking stare but not live', async () => {
    await p.page.evaluate(() => Object.defineProperty(document, 'hidden', { configurable: true, get: () => true }));
    const log = await advance(p, 6000);
    await p.page.evaluate(() => delete document.hidden);
    assert.equal(calls(log, 'stare').length, 3);
    assert.deepEqual(calls(log, 'live'), []);
  });

  test('the Phones tab stops live too and shows its page', async () => {
    await p.page.click('.tab[data-tab=telefoane]');
    const log = await advance(p, 2000);
    assert.deepEqual(calls(log, 'live'), []);
    assert.equal(calls(log, 'stare').length, 1);
    const active = await p.page.evaluate(() => Array.from(document.querySelectorAll('.tab[data-tab]'), (t) => t.classList.contains('activ')));
    assert.deepEqual(active, [false, true, false]);
    await p.page.click('.tab[data-tab=ziua]');
    await p.settle();
  });
});

describe('the test bridge', () => {
  test('answers as the window\'s: JSON, the file\'s bytes, and the error text as the rejection', async () => {
    const file = path.join(kroa.inbox, '2024-04-30', '07-05-09_Tel_12s_v55.wav');
    const out = await p.page.evaluate(async (cale) => {
      const k = window.__KROA__.core;
      const bytes = await k.invoke('audio', { cale });
      let missing;
      try { await k.invoke('nu_exista', {}); } catch (e) { missing = e; }
      return { kind: Object.prototype.toString.call(bytes), bytes: Array.from(new Uint8Array(bytes)), missing, zile: await k.invoke('zile') };
    }, file);
    assert.equal(out.kind, '[object ArrayBuffer]');
    assert.deepEqual(Buffer.from(out.bytes), fs.readFileSync(file));
    assert.equal(out.missing, 'Command nu_exista not found');
    assert.deepEqual(out.zile, await kroa.call('zile'));
  });
});

describe('day navigation', () => {
  const lastZi = () => p.log.filter((c) => c.name === 'zi').at(-1)?.args.zi;

  // [button, day asked for afterwards (null: none asked)]
  const STEPS = [
    ['#z-inainte', null], ['#z-inapoi', '2024-04-30'], ['#z-inapoi', '2024-04-29'], ['#z-inapoi', null],
    ['#z-inainte', '2024-04-30'], ['#z-azi', TODAY], ['#z-inainte', null],
  ];

  test('previous and next go through the days that have recordings and stop at both ends', async () => {
    for (const [button, want] of STEPS) {
      const n = p.log.filter((c) => c.name === 'zi').length;
      const before = await p.page.evaluate(() => ziCurenta);
      await p.page.click(button);
      await p.settle();
      const asked = p.log.filter((c) => c.name === 'zi').length - n;
      assert.equal(asked, want ? 1 : 0, `${button} from ${before}`);
      if (want) assert.equal(lastZi(), want);
      const shown = await p.page.evaluate(() => [ziCurenta, ziDate.zi, document.getElementById('z-alege').value]);
      assert.deepEqual(shown, Array(3).fill(want || before));
    }
  });

  test('choosing in the selector loads that day; off today the 30-second timer reloads only the list', async () => {
    await p.page.selectOption('#z-alege', '2024-04-29');
    await p.settle();
    assert.equal(lastZi(), '2024-04-29');
    const log = await advance(p, 30000);
    assert.equal(calls(log, 'zile').length, 1);
    assert.deepEqual(calls(log, 'zi'), [], 'a past day with its labels done is not reloaded');
    assert.equal(await p.page.evaluate(() => document.getElementById('z-alege').value), '2024-04-29');
  });

  test('an answer for a day no longer asked for is dropped', async () => {
    const out = await p.page.evaluate(async () => {
      const slow = incarcaZi('2024-04-30');
      await incarcaZi('2024-04-29');
      await slow;
      return [ziCurenta, ziDate.zi];
    });
    assert.deepEqual(out, ['2024-04-29', '2024-04-29']);
  });
});

describe('status drawing', () => {
  test('an older status answer never overwrites a newer one', async () => {
    // Each answer carries the number of its request as the version; the second poll's
    // answer is held back until the third has been drawn.
    let release;
    const held = new Promise((r) => { release = r; });
    await p.reload(null, {
      alter: (name, v, nth) => (name === 'stare' ? { ...v, versiune: String(nth) } : v),
      hold: (name, _args, nth) => (name === 'stare' && nth === 2 ? held : null),
    });
    assert.equal(await p.page.textContent('#ver'), 'v1');
    await p.page.clock.runFor(2000);
    await until(() => p.log.filter((c) => c.name === 'stare').length === 2, 'the second poll');
    await advance(p, 2000);
    assert.equal(await p.page.textContent('#ver'), 'v3');
    release();
    await p.settle();
    assert.equal(await p.page.textContent('#ver'), 'v3', 'the late answer (v2) is not drawn');
    await advance(p, 2000);
    assert.equal(await p.page.textContent('#ver'), 'v4');
    p.opts = {};
  });

  // [server record, class, text]
  const PILLS = [
    [{ pc: 'birou', ip: '192.0.2.7', ruleaza: true, eroare: '' }, 'pill ok', '● Primește · birou · 192.0.2.7'],
    [{ pc: '<i>birou</i>', ip: '192.0.2.7', ruleaza: true, eroare: '' }, 'pill ok', '● Primește · <i>birou</i> · 192.0.2.7'],
    [{ pc: 'birou', ip: '192.0.2.7', ruleaza: false, eroare: '' }, 'pill ok', 'Pornește…'],
    [{ pc: 'birou', ip: '192.0.2.7', ruleaza: false, eroare: 'port 47881: <b>ocupat</b>' }, 'pill bad', '⚠ Telefoanele nu pot trimite: port 47881: <b>ocupat</b>'],
  ];

  test('the server pill', async () => {
    await advance(p, 2000);
    const s = await kroa.call('stare');
    const srv = await p.page.evaluate(() => [document.getElementById('srv').className, document.getElementById('srv').textContent]);
    assert.deepEqual(srv, s.server.eroare ? ['pill bad', '⚠ Telefoanele nu pot trimite: ' + s.server.eroare]
      : ['pill ok', `● Primește · ${s.server.pc} · ${s.server.ip}`], 'as the program says');
    for (const [server, cls, text] of PILLS) {
      const got = await p.page.evaluate((sv) => {
        arata({ ...ultim, server: { ...ultim.server, ...sv } });
        // The pill's own parts are spans holding only text; nothing of the program's texts becomes markup.
        return [document.getElementById('srv').className, document.getElementById('srv').textContent, document.querySelectorAll('#srv :not(span), #srv span *').length];
      }, server);
      assert.deepEqual(got, [cls, text, 0]);
    }
  });
});

describe('click routing', () => {
  // Markup for each attribute the router knows, naming files and sources that do not exist,
  // so a click must simply do nothing wrong.
  const ELEMENTS = [
    '<button data-act-instaleaza="1">b</button>', '<button data-kit="aplica">c</button>',
    '<button data-nota="/x/a.wav">d</button>', '<button data-clip="/x/c.mp4" data-clip-t="zz">e</button>',
    '<button data-play="/x/a.wav">f</button>', '<table><tbody><tr data-ev="/x/a.wav"><td class="bifa"><input type="checkbox"></td><td id="r-cell">g</td></tr></tbody></table>',
    '<button data-etich="caine">h</button>', '<button data-sursa="Tel">i</button>', '<button data-asculta="Tel">j</button>',
    '<button data-sterge="/x/a.wav">l</button>', '<button data-ochi="nu-exista">m</button>', '<button data-tab-go="telefoane">a</button>',
  ];

  test('with the later parts of the page missing, every routed click is harmless', async () => {
    await p.page.evaluate((els) => {
      const box = document.createElement('div');
      box.id = 'probe';
      box.innerHTML = els.join('');
      document.body.prepend(box);
    }, ELEMENTS);
    await p.page.click('.zoom [data-zoom=zi]');
    for (const sel of ['#probe button', '#r-cell', '#probe .bifa input']) {
      for (const el of await p.page.$$(sel)) await el.click();
    }
    await p.settle();
    assert.deepEqual(p.errors, []);
    const state = await p.page.evaluate(() => [tabActiv, filtruEt, localStorage.getItem('kroa_etich'), [...ascunse], zoom,
      Array.from(document.querySelectorAll('.zoom [data-zoom]'), (b) => b.classList.contains('on'))]);
    assert.deepEqual(state, ['telefoane', 'caine', 'caine', ['Tel'], 'zi', [false, true]]);
    // The same label again gives back all labels; the same source shows it again.
    await p.page.click('#probe [data-etich]');
    await p.page.click('#probe [data-sursa]');
    assert.deepEqual(await p.page.evaluate(() => [filtruEt, localStorage.getItem('kroa_etich'), [...ascunse]]), ['', '', []]);
    await p.page.evaluate(() => { document.getElementById('probe').remove(); opresteAscultarea(); arataTab('ziua'); });
  });

  test('a play button in a row goes by its own rule alone; the row plays; the tick cell does not', async () => {
    const seen = () => p.page.evaluate(() => window.seen);
    await p.page.evaluate(() => {
      window.seen = [];
      window.kept = { asculta, seReda, pauzaSauContinua };
      window.asculta = (cale) => window.seen.push('asculta ' + cale);
      window.seReda = () => true;
      window.pauzaSauContinua = () => window.seen.push('pauza');
      document.getElementById('lista').innerHTML = '<tr data-ev="/r/1.wav"><td class="bifa"><input type="checkbox" data-bifa="/r/1.wav"></td>'
        + '<td class="ora">08:00</td><td><button class="play" data-play="/r/1.wav">p</button><button data-cale="/r/1.wav">f</button></td></tr>';
    });
    await p.page.click('#lista .play');
    await p.page.click('#lista .ora');
    await p.page.click('#lista input[data-bifa]');
    await p.page.evaluate(() => { selectat = '/r/1.wav'; });
    await p.page.click('#lista .play');
    await p.page.click('#lista .ora');
    assert.deepEqual(await seen(), ['asculta /r/1.wav', 'asculta /r/1.wav', 'pauza', 'pauza']);
    const n = p.log.length;
    await p.page.click('#lista [data-cale]');
    await p.settle();
    assert.deepEqual(p.log.slice(n).map((c) => [c.name, c.args]), [['arata_fisier', { cale: '/r/1.wav' }]]);
    assert.deepEqual(await seen(), ['asculta /r/1.wav', 'asculta /r/1.wav', 'pauza', 'pauza']);
  });

  test('Space pauses or continues only while a noise plays and the focus is not in a field or button', async () => {
    const blur = () => p.page.evaluate(() => document.activeElement.blur());
    await p.page.evaluate(() => { window.seen = []; window.seReda = () => window.playing; window.playing = true; });
    await blur();
    await p.page.keyboard.press('Space');
    await p.page.focus('#z-alege');
    await p.page.keyboard.press('Space');
    await p.page.focus('#z-azi');
    await p.page.keyboard.press('Space');
    await p.page.evaluate(() => { window.playing = false; });
    await blur();
    await p.page.keyboard.press('Space');
    assert.deepEqual(await p.page.evaluate(() => window.seen), ['pauza']);
    await p.page.evaluate(() => {
      Object.assign(window, window.kept);
      for (const f of ['kept', 'seen', 'playing']) delete window[f];
    });
  });

  test('an eye button shows and hides the password it names', async () => {
    await p.page.evaluate(() => arataTab('setari'));
    const states = [];
    for (let i = 0; i < 2; i++) {
      await p.page.click('[data-ochi=web-pass]');
      states.push(await p.page.evaluate(() => [document.getElementById('web-pass').type, document.querySelector('[data-ochi=web-pass]').classList.contains('activ')]));
    }
    assert.deepEqual(states, [['text', true], ['password', false]]);
    await p.page.evaluate(() => arataTab('ziua'));
  });
});

describe('camera panel', () => {
  test('shown while the camera is on; one picture a second on the visible Day tab; its age', async () => {
    let picture = false;
    let jpeg = '';
    await p.reload(null, {
      alter: (name, v) => (name === 'stare' ? { ...v, camera: true } : v),
      // The program's own camera setting stays off, so it answers "oprita" (there is no
      // camera here); the picture the test gives itself.
      answer: (name) => (name === 'imagine_camera' && picture ? { b: jpeg } : null),
    });
    jpeg = await p.page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = 4;
      c.height = 3;
      return c.toDataURL('image/jpeg').split(',')[1];
    });
    const look = () => p.page.evaluate(() => ({
      card: !document.getElementById('cam-card').hidden, img: !document.getElementById('cam-img').hidden,
      info: document.getElementById('cam-info').textContent, button: document.getElementById('b-cam').textContent,
    }));
    assert.deepEqual(await look(), { card: true, img: false, info: 'O imagine pe secundă, aici pe pagina Ziua; camera merge doar cât o privești sau cât păzește.', button: 'Arată' });
    let log = await advance(p, 3000);
    assert.deepEqual(calls(log, 'imagine_camera'), [], 'not asked for while not wanted');

    await p.page.click('#b-cam');
    await p.settle();
    assert.equal((await look()).info, 'Camera nu merge: oprita');
    picture = true;
    log = await advance(p, 1000);
    assert.equal(calls(log, 'imagine_camera').length, 1);
    assert.deepEqual(await look(), { card: true, img: true, info: '● În direct', button: 'Ascunde' });
    picture = false;
    log = await advance(p, 3000);
    assert.equal((await look()).info, 'Camera nu merge: oprita');
    assert.equal(await p.page.evaluate(() => { camEroare = ''; arataCamera(); return document.getElementById('cam-info').textContent; }), '● În direct', 'at 3 s');
    await p.page.clock.runFor(1000);
    assert.equal(await p.page.evaluate(() => { camEroare = ''; camMs = Date.now() - 4000; arataCamera(); return document.getElementById('cam-info').textContent; }), 'Imagine de acum 4 s');

    await p.page.click('.tab[data-tab=telefoane]');
    log = await advance(p, 3000);
    assert.deepEqual(calls(log, 'imagine_camera'), [], 'not on another tab');
    await p.page.click('.tab[data-tab=ziua]');
    await p.page.click('#b-cam');
    log = await advance(p, 2000);
    assert.deepEqual(calls(log, 'imagine_camera'), [], 'not once hidden');
    assert.deepEqual(await look(), { card: true, img: false, info: 'O imagine pe secundă, aici pe pagina Ziua; camera merge doar cât o privești sau cât păzește.', button: 'Arată' });
    assert.equal(await p.page.evaluate(() => localStorage.getItem('kroa_cam')), '0');
    assert.deepEqual(p.errors, []);
  });
});
