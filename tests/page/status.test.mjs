// What the status draws: phones waiting and accepted with their alerts, the recording-pause
// card, outside texts kept as text, the web page's read-only look, and screenshots of the
// page in three languages. Phones are made with the end-to-end tests' phone client.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { Kroa, TODAY, ZONE, advance, artifact, calledSince, session } from './harness.mjs';

let s;
let p;
const programs = [];

// A fresh program, and the page started again on it.
async function program(days = {}, opts = {}) {
  const kroa = await Kroa.start({ days, env: { LANGUAGE: 'ro' } });
  programs.push(kroa);
  await p.reload(kroa, opts);
  return kroa;
}

before(async () => {
  s = await session({ env: { LANGUAGE: 'ro' } });
  p = s.p;
});
after(async () => {
  await s?.close();
  for (const k of programs) await k.stop();
});

const KEY = 'cheie-pagina-0123456789abcdef';

// What the page shows of alerts and phones.
function look(page) {
  return page.evaluate(() => ({
    badge: document.getElementById('badge-tel').hidden ? null : document.getElementById('badge-tel').textContent,
    noi: !document.getElementById('noi').hidden,
    alerts: Array.from(document.querySelectorAll('#alerte .alerta'), (a) => [a.querySelector('.semn').textContent,
      a.querySelector('.alerta-text').textContent, a.classList.contains('warn') ? 'warn' : 'accent']),
    waiting: Array.from(document.querySelectorAll('#noi-lista .tel-corp'), (t) => Array.from(t.children, (c) => c.textContent)),
    phones: Array.from(document.querySelectorAll('#tel-lista .tel'), (t) => ({
      online: t.querySelector('.punct').classList.contains('on'),
      tags: Array.from(t.querySelectorAll('.tag'), (g) => g.className.replace('tag', '').trim() + ':' + g.textContent),
      buttons: Array.from(t.querySelectorAll('button'), (b) => b.dataset.a),
    })),
    empty: !document.getElementById('tel-gol').hidden,
  }));
}

describe('phones', () => {
  const w = {};
  before(() => { w.kroa = p.kroa; w.p = p; });

  test('a waiting phone gets the badge and an alert whose button accepts it in the program', async () => {
    const { kroa, p } = w;
    assert.deepEqual((await look(p.page)).alerts.map((a) => a[0]), ['🐶'], 'nothing listens yet');
    const hello = await kroa.phoneHello('tel-pagina-0001', KEY,
      { nume: 'Tel Ana', producator: 'Google', model: 'Pixel 7', android: '14', asculta: true, baterie: 80, incarca: false });
    assert.equal(hello.stare, 'asteptare');
    await advance(p, 2000);
    let seen = await look(p.page);
    assert.equal(seen.badge, '1');
    assert.equal(seen.noi, true);
    assert.deepEqual(seen.alerts, [['📱', '„Tel Ana” cere să fie acceptat.', 'warn'], ['🐶', seen.alerts[1][1], 'accent']]);
    assert.deepEqual(seen.waiting, [['Tel Ana', 'Google · Pixel 7 · Android 14 · 127.0.0.1']]);
    assert.equal(seen.empty, true);

    const n = p.log.length;
    await p.page.click('#alerte [data-a=accepta]');
    await calledSince(p, n, 2);
    assert.deepEqual(p.log.slice(n).map((c) => [c.name, c.args]), [['accepta', { id: 'tel-pagina-0001' }], ['stare', {}]]);
    assert.equal((await kroa.call('stare')).telefoane[0].stare, 'acceptat');
    seen = await look(p.page);
    assert.equal(seen.badge, null);
    assert.equal(seen.noi, false);
    assert.deepEqual(seen.alerts, []);
    assert.deepEqual(seen.phones, [{ online: true, tags: ['ok:acceptat', 'ok:ascultă', ':baterie 80% · nu se încarcă'], buttons: ['redenumeste', 'elimina'] }]);
  });

  test('battery 24 % not charging gives the battery alert; 25 % none; not listening its own', async () => {
    const { kroa, p } = w;
    // [phone report, alert signs, battery tag]
    const STEPS = [
      [{ asculta: true, baterie: 24, incarca: false }, ['🔋'], 'bad:baterie 24% · nu se încarcă'],
      [{ asculta: true, baterie: 25, incarca: false }, [], 'bad:baterie 25% · nu se încarcă'],
      [{ asculta: true, baterie: 41, incarca: false }, [], ':baterie 41% · nu se încarcă'],
      [{ asculta: false, baterie: 10, incarca: true }, ['🔇'], ':baterie 10% · se încarcă'],
    ];
    for (const [report, signs, tag] of STEPS) {
      await kroa.phoneHello('tel-pagina-0001', KEY, { nume: 'Tel Ana', ...report });
      await advance(p, 2000);
      const seen = await look(p.page);
      assert.deepEqual(seen.alerts.map((a) => a[0]), signs, JSON.stringify(report));
      assert.equal(seen.phones[0].tags[2], tag);
    }
    const alert = (await look(p.page)).alerts[0][1];
    assert.equal(alert, '„Tel Ana” e conectat, dar nu ascultă.Deschide aplicația pe telefon și pornește ascultarea.');
  });

  test('rename and remove ask first and act in the program', async () => {
    const { kroa, p } = w;
    const dialogs = [];
    const answers = [null, 'Tel Bunica', false, true];
    const handler = async (d) => {
      dialogs.push([d.type(), d.message(), d.defaultValue()]);
      const a = answers.shift();
      if (a === null || a === false) await d.dismiss();
      else await d.accept(a === true ? undefined : a);
    };
    p.page.on('dialog', handler);
    for (const action of ['redenumeste', 'redenumeste', 'elimina', 'elimina']) {
      await p.page.click('.tab[data-tab=telefoane]');
      await p.page.click(`#tel-lista [data-a=${action}]`);
      await p.settle();
    }
    p.page.off('dialog', handler);
    assert.deepEqual(dialogs, [
      ['prompt', 'Numele nou al telefonului:', 'Tel Ana'],
      ['prompt', 'Numele nou al telefonului:', 'Tel Ana'],
      ['confirm', 'Elimini telefonul „Tel Bunica”? Înregistrările primite deja rămân în folder.', ''],
      ['confirm', 'Elimini telefonul „Tel Bunica”? Înregistrările primite deja rămân în folder.', ''],
    ]);
    const sent = p.log.filter((c) => ['redenumeste', 'elimina'].includes(c.name)).map((c) => [c.name, c.args]);
    assert.deepEqual(sent, [['redenumeste', { id: 'tel-pagina-0001', nume: 'Tel Bunica' }], ['elimina', { id: 'tel-pagina-0001' }]]);
    assert.deepEqual((await kroa.call('stare')).telefoane, []);
    const seen = await look(p.page);
    assert.deepEqual([seen.phones, seen.empty], [[], true]);
    await p.page.click('.tab[data-tab=ziua]');
  });

  const MIN = 60000;
  // [case, the phone's fields, alert signs, tags, online]
  const EDGES = [
    ['heard exactly 10 min ago', { ultima_data: -10 * MIN, telefon: { asculta: true, baterie: 90, incarca: false } }, [], ['ok:acceptat', 'bad:nu ascultă', ':baterie 90% · nu se încarcă'], false],
    ['heard 10 min and 1 ms ago', { ultima_data: -10 * MIN - 1, telefon: { asculta: false, baterie: 5, incarca: false, eroare: 'x' } }, ['⚠'], ['ok:acceptat', 'bad:nu ascultă', 'bad:baterie 5% · nu se încarcă'], false],
    ['battery 40 %', { telefon: { asculta: true, baterie: 40, incarca: false } }, [], ['ok:acceptat', 'ok:ascultă', 'bad:baterie 40% · nu se încarcă'], true],
    ['battery not known', { telefon: { asculta: true, baterie: -1, incarca: false, prag: 55 } }, [], ['ok:acceptat', 'ok:ascultă', ':Prag 55'], true],
    ['charging at 3 %', { telefon: { asculta: true, baterie: 3, incarca: true } }, [], ['ok:acceptat', 'ok:ascultă', ':baterie 3% · se încarcă'], true],
    ['no report yet', { telefon: null }, ['🔇'], ['ok:acceptat', 'bad:nu ascultă'], true],
    ['a phone error', { telefon: { asculta: true, baterie: 60, incarca: false, eroare: 'spațiu plin' } }, ['⚠'], ['ok:acceptat', 'ok:ascultă', ':baterie 60% · nu se încarcă'], true],
    ['refused', { stare: 'refuzat', telefon: { asculta: false, baterie: 1 } }, ['🐶'], ['bad:refuzat'], true],
    ['waiting for a week', { stare: 'asteptare', ultima_data: -7 * 1440 * MIN, telefon: { asculta: false, baterie: 1 } }, ['📱', '🐶'], null, null],
  ];

  test('alert thresholds and the tags of one phone', async () => {
    const { p } = w;
    const draw = (fields) => p.page.evaluate((f) => {
      const tel = { id: 'x1', nume: 'Ion', stare: 'acceptat', producator: '', model: 'M', android: '13', ultimul_ip: '10.0.0.9', fisiere: 3, ...f };
      tel.ultima_data = ultim.acum + (f.ultima_data ?? 0);
      arata({ ...ultim, telefoane: [tel], pc_microfon: false });
    }, fields);
    for (const [name, fields, signs, tags, online] of EDGES) {
      await draw(fields);
      const l = await look(p.page);
      assert.deepEqual(l.alerts.map((a) => a[0]), signs, name);
      if (tags) {
        assert.deepEqual(l.phones[0].tags, tags, name);
        assert.equal(l.phones[0].online, online, name);
      } else {
        assert.deepEqual([l.phones, l.waiting.length, l.badge], [[], 1, '1'], name);
      }
    }
    await draw(EDGES[1][1]);
    const offline = await p.page.evaluate(() => document.querySelector('#alerte .alerta-text').textContent);
    assert.match(offline, /^„Ion” nu a mai dat niciun semn de la .*\d\d:\d\d\.Verifică dacă telefonul e pornit/);
  });
});

describe('recording pause', () => {
  const w = {};
  before(() => { w.kroa = p.kroa; w.p = p; });

  const card = (page) => page.evaluate(() => {
    const c = document.getElementById('pauza-card');
    return {
      shown: !c.hidden, warn: c.classList.contains('warn'),
      sign: document.getElementById('pauza-semn').textContent, state: document.getElementById('pauza-stare').textContent,
      info: document.getElementById('pauza-info').textContent, select: document.getElementById('pauza-cat').hidden ? null : document.getElementById('pauza-cat').value,
      button: [document.getElementById('b-pauza').textContent, document.getElementById('b-pauza').className],
    };
  });

  test('the card shows with the PC microphone on; its button pauses for the chosen time and starts again', async () => {
    const { kroa, p } = w;
    assert.equal((await card(p.page)).shown, false, 'microphone off, no pause');
    await kroa.call('seteaza_microfon_pc', { on: true, nume: '', prag: 50 });
    await advance(p, 2000);
    assert.deepEqual(await card(p.page), {
      shown: true, warn: false, sign: '🎙', state: '● Înregistrarea automată e pornită',
      info: 'Microfonul PC-ului și paza camerei înregistrează singure. Le poți opri o vreme, de exemplu cât ești acasă.',
      select: '60', button: ['Oprește', 'ghost'],
    });
    assert.deepEqual(await p.page.evaluate(() => Array.from(document.querySelectorAll('#pauza-cat option'), (o) => o.value + ' ' + o.textContent)),
      ['15 15 min', '30 30 min', '60 1 oră', '120 2 ore', '240 4 ore', '-1 până o pornesc']);

    await p.page.click('#b-pauza');
    await p.settle();
    const s = await kroa.call('stare');
    assert.ok(s.pauza_pana > Date.now() + 59 * 60000 && s.pauza_pana <= Date.now() + 60 * 60000, String(s.pauza_pana));
    const hhmm = new Date(s.pauza_pana).toLocaleTimeString('ro-RO', { timeZone: ZONE, hour: '2-digit', minute: '2-digit' });
    const paused = await card(p.page);
    assert.deepEqual({ ...paused, info: null }, { shown: true, warn: true, sign: '⏸', state: '⏸ Înregistrarea e oprită', info: null, select: null, button: ['Pornește acum', ''] });
    assert.ok(paused.info.startsWith('Până la ') && paused.info.includes(hhmm + ', apoi pornește singură din nou.'), paused.info);

    await p.page.click('#b-pauza');
    await p.settle();
    assert.equal((await kroa.call('stare')).pauza_pana, 0);
    assert.deepEqual((await card(p.page)).button, ['Oprește', 'ghost']);
    assert.deepEqual(p.log.filter((c) => c.name === 'seteaza_pauza').map((c) => c.args), [{ minute: 60 }, { minute: 0 }]);
    assert.equal(await p.page.evaluate(() => localStorage.getItem('kroa_pauza')), '60');
  });

  test('the chosen length is kept; a kept -1 or 45 preselects until-started or 60', async () => {
    const { kroa, p } = w;
    await p.page.selectOption('#pauza-cat', '-1');
    await p.page.click('#b-pauza');
    await p.settle();
    const s = await kroa.call('stare');
    assert.equal(s.pauza_mereu, true);
    assert.equal((await card(p.page)).info, 'Până o pornești din nou.');
    await p.page.click('#b-pauza');
    await p.settle();
    assert.equal((await kroa.call('stare')).pauza_mereu, false);
    const pre = await p.page.evaluate(() => ['-1', '45', '240', 'x'].map((v) => {
      localStorage.setItem('kroa_pauza', v);
      document.getElementById('pauza-cat').dataset.k = '';
      arata(ultim);
      return document.getElementById('pauza-cat').value;
    }));
    assert.deepEqual(pre, ['-1', '60', '240', '60']);
  });

  test('a pause runs on with the microphone off; the microphone\'s error is an alert', async () => {
    const { kroa, p } = w;
    const micAlert = (await look(p.page)).alerts.filter((a) => a[0] === '🎙');
    const s = await kroa.call('stare');
    assert.deepEqual(micAlert, s.microfon.eroare ? [['🎙', 'Nu poate asculta: ' + s.microfon.eroare, 'warn']] : []);
    await kroa.call('seteaza_microfon_pc', { on: false, nume: '', prag: 50 });
    await advance(p, 2000);
    assert.equal((await card(p.page)).shown, false);
    await kroa.call('seteaza_pauza', { minute: 30 });
    await advance(p, 2000);
    const c = await card(p.page);
    assert.deepEqual([c.shown, c.warn, c.select], [true, true, null]);
    await kroa.call('seteaza_pauza', { minute: 0 });
  });

  // [error, text shown]
  const MIC = [['lipsa|', 'niciun microfon nu e conectat la PC (debifează microfonul PC-ului dacă nu ai unul)'],
    ['lipsa|USB Mic', 'microfonul „USB Mic” nu e conectat'], ['format|f64', 'format de sunet nesuportat (f64)'],
    ['tacut|', 'microfonul nu mai trimite sunet'], ['|lipsa', '|lipsa'], ['altceva|x', 'altceva|x'], ['Connection refused', 'Connection refused']];

  test('microphone errors are shown by their code', async () => {
    const got = await w.p.page.evaluate((rows) => rows.map(([e]) => pcmicErr(e)), MIC);
    MIC.forEach(([e, want], i) => assert.equal(got[i], want, e));
  });
});

describe('texts from outside stay text', () => {
  const EVIL = '<img src=x onerror=alert(1)>';

  test('a phone named with markup shows as text in alerts, lists and dialogs', async () => {
    // The program cleans the name it keeps; the other fields and the error come as sent, and
    // the name is put back whole in the answer to prove the page does not need that cleaning.
    const kroa = await program({}, {
      alter: (name, v) => (name === 'stare' ? { ...v, telefoane: v.telefoane.map((t) => ({ ...t, nume: EVIL })) } : v),
    });
    const dialogs = [];
    const handler = async (d) => { dialogs.push([d.type(), d.message(), d.defaultValue()]); await d.dismiss(); };
    p.page.on('dialog', handler);
    const fields = { nume: EVIL, producator: '<svg onload=alert(2)>', model: '<b>M</b>', android: '"><script>alert(3)</script>' };
    await kroa.phoneHello('tel-rau-00000001', KEY, { ...fields, asculta: false, baterie: 5, incarca: false, eroare: '<iframe src=x>' });
    await kroa.phoneHello('tel-rau-00000002', KEY, fields);
    await kroa.call('accepta', { id: 'tel-rau-00000001' });
    await advance(p, 2000);
    await p.page.click('.tab[data-tab=telefoane]');
    await p.page.click('#tel-lista [data-a=redenumeste]');
    await p.page.click('#tel-lista [data-a=elimina]');
    await p.page.click('.tab[data-tab=ziua]');
    await advance(p, 2000);
    p.page.off('dialog', handler);
    const out = await p.page.evaluate(() => ({
      made: Array.from(document.querySelectorAll('#alerte *, #noi-lista *, #tel-lista *'), (e) => e.tagName.toLowerCase())
        .filter((t) => !['div', 'span', 'b', 'button'].includes(t)),
      bold: Array.from(document.querySelectorAll('#tel-lista b, #noi-lista b'), (b) => b.textContent),
      alerts: document.getElementById('alerte').textContent,
      lists: document.getElementById('tel-lista').textContent + document.getElementById('noi-lista').textContent,
      images: document.images.length,
    }));
    assert.deepEqual(out.made, []);
    assert.deepEqual(out.bold, [EVIL, EVIL]);
    assert.equal(out.images, 2, 'the logo and the camera picture only');
    assert.equal(out.alerts.split(EVIL).length - 1, 4, out.alerts);
    for (const t of ['„' + EVIL + '” cere să fie acceptat.', 'Telefonul „' + EVIL + '”: <iframe src=x>']) assert.ok(out.alerts.includes(t), t);
    for (const t of ['<svg onload=alert(2)>', '<b>M</b>', 'Android "><script>alert(3)</script>']) assert.ok(out.lists.includes(t), t);
    assert.deepEqual(dialogs, [['prompt', 'Numele nou al telefonului:', EVIL],
      ['confirm', `Elimini telefonul „${EVIL}”? Înregistrările primite deja rămân în folder.`, '']]);
    assert.deepEqual(p.errors, []);
    p.opts = {};
  });

  test('kit and update alerts escape their fields, and the web page shows neither', async () => {
    await p.kroa.call('seteaza_limba', { limba: 'en' });
    await advance(p, 2000);
    const versiune = (await p.kroa.call('stare')).versiune;
    for (const web of [false, true]) {
      const out = await p.page.evaluate(([evil, isWeb]) => {
        // What web.js does on the web page: its flag, and the class on the root element.
        window.KROA_WEB = isWeb;
        document.documentElement.classList.toggle('web', isWeb);
        const base = { ...ultim, telefoane: [], pc_microfon: true, pauza_pana: 0, microfon: { eroare: '' } };
        const draw = (s) => {
          arata(s);
          return {
            alerts: Array.from(document.querySelectorAll('#alerte .alerta'), (a) => a.querySelector('.semn').textContent + ' ' + a.querySelector('.alerta-text').textContent),
            tags: Array.from(document.querySelectorAll('#alerte *'), (e) => e.tagName.toLowerCase()).filter((t) => !['div', 'span', 'b', 'button'].includes(t)),
            card: !document.getElementById('pauza-card').hidden,
            controls: getComputedStyle(document.querySelector('.pauza-ctl')).display !== 'none',
          };
        };
        const seen = [
          draw({ ...base, kit: { loc: evil, adresa: 'a.example.com', conturi: [evil, 'dan'] }, actualizare: { noua: evil, instaleaza: false }, actualizari_auto: true }),
          draw({ ...base, kit: null, kit_eroare: 'citire|' + evil, actualizare: { noua: '0.6.0', instaleaza: true } }),
          draw({ ...base, pc_microfon: false, pauza_pana: Date.now() + 60000, pauza_mereu: false }),
        ];
        window.KROA_WEB = false;
        document.documentElement.classList.remove('web');
        return seen;
      }, [EVIL, web]);
      if (!web) {
        assert.deepEqual(out[0].alerts, [
          `🏢 Set Kroa up for the place "${EVIL}"?Web page address: https://a.example.com · account: ${EVIL}, dan. The tunnel starts by itself (cloudflared is downloaded if missing).The current tunnel, address and place name are replaced.`,
          `⬆ New version: ${EVIL} (you have ${versiune})It installs itself tonight.`]);
        assert.deepEqual(out[1].alerts, [`🏢 The kit cannot be used: cannot be read: ${EVIL}`]);
        assert.deepEqual([out[0].card, out[0].controls, out[2].card, out[2].controls], [true, true, true, true]);
      } else {
        assert.deepEqual([out[0].alerts, out[1].alerts], [[], []]);
        assert.deepEqual([out[0].card, out[2].card, out[2].controls], [false, true, false], 'on the web the card shows only while paused, without its controls');
      }
      assert.deepEqual(out.flatMap((o) => o.tags), []);
    }
    assert.deepEqual(p.errors, []);
  });
});

describe('screenshots', () => {
  test('the page in Romanian, English and German at 1180 by 780, light, dark and narrow', async () => {
    const kroa = await program({ '2024-04-30': ['07-05-09_Tel_12s_v55.wav'], [TODAY]: ['08-15-00_PC_3s_v60.wav'] });
    await kroa.phoneHello('tel-ecran-0000001', KEY, { nume: 'Telefon nou', producator: 'Samsung', model: 'A54', android: '14' });
    await kroa.phoneHello('tel-ecran-0000002', KEY, { nume: 'Bucătărie', producator: 'Xiaomi', model: 'Redmi 9', android: '11', asculta: true, baterie: 18, incarca: false });
    await kroa.call('accepta', { id: 'tel-ecran-0000002' });
    await kroa.call('seteaza_microfon_pc', { on: true, nume: '', prag: 50 });
    const shots = [];
    const shoot = async (name, full) => {
      shots.push(artifact(name));
      await p.page.screenshot({ path: shots.at(-1), fullPage: Boolean(full) });
    };
    for (const [limba, tab] of [['ro', 'Ziua'], ['en', 'Day'], ['de', 'Tag']]) {
      await kroa.call('seteaza_limba', { limba });
      await advance(p, 2000);
      assert.equal(await p.page.textContent('.tab[data-tab=ziua] span'), tab);
      for (const page of ['ziua', 'telefoane']) {
        await p.page.click(`.tab[data-tab=${page}]`);
        await p.settle();
        await shoot(`pagina-${limba}-${page}.png`);
      }
      await p.page.click('.tab[data-tab=ziua]');
    }
    await kroa.call('seteaza_limba', { limba: 'ro' });
    await advance(p, 2000);
    await p.page.emulateMedia({ colorScheme: 'dark' });
    await shoot('pagina-ro-ziua-intunecat.png');
    await p.page.emulateMedia({ colorScheme: 'light' });
    await p.page.setViewportSize({ width: 760, height: 780 });
    await shoot('pagina-ro-ziua-760.png', true);
    await p.page.setViewportSize({ width: 1180, height: 780 });
    for (const f of shots) {
      const b = fs.readFileSync(f);
      const size = [b.readUInt32BE(16), b.readUInt32BE(20)];
      if (f.endsWith('-760.png')) assert.equal(size[0], 760, f);
      else assert.deepEqual(size, [1180, 780], f);
    }
    assert.deepEqual(p.errors, []);
  });
});
