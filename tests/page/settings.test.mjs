// The Settings page against a real program: each control sends its command and the program
// keeps what it sent, the schedule editor, web accounts and their sources, typing that
// survives the status redraws, the language switch, what the cards draw, and screenshots.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { BINARY, TODAY, advance, artifact, calledSince, session, until } from './harness.mjs';

let s;
let kroa;
let p;

// The program has no camera list yet and this machine no microphone: the page gets these.
const DEVICES = { microfoane_pc: ['Mic USB'], camere_pc: ['Cam <b>USB</b>'] };

// The test tunnel client (tests/programs/fake_cloudflared.cpp), first on the program's PATH
// as "cloudflared": it records each run's arguments and environment beside itself, reports a
// registered connection and waits to be ended.
const FAKE_CLIENT = process.env.KROA_FAKE_CLOUDFLARED || path.join(path.dirname(BINARY), 'kroa_fake_cloudflared');
const clientDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kroa-tunel-'));
fs.copyFileSync(FAKE_CLIENT, path.join(clientDir, 'cloudflared'));
fs.chmodSync(path.join(clientDir, 'cloudflared'), 0o755);
fs.writeFileSync(path.join(clientDir, 'script.txt'), 'say 2024-05-01T10:00:00Z INF Registered tunnel connection connIndex=0\n');

before(async () => {
  // An update address and key: the switch for installs at night works only in such a build
  // (nothing is asked of the address within the test's run).
  s = await session({ days: { [TODAY]: ['08-15-00_Tel_3s_v60.wav'] },
    env: { LANGUAGE: 'ro', PATH: `${clientDir}${path.delimiter}${process.env.PATH}`,
      KROA_TEST_UPDATE_ENDPOINT: 'https://127.0.0.1:9/latest.json', KROA_TEST_UPDATE_KEY: 'cheie' } });
  ({ kroa, p } = s);
  p.opts.answer = (name) => (name in DEVICES ? { j: JSON.stringify(DEVICES[name]) } : null);
  await p.page.click('.tab[data-tab=setari]');
  await advance(p, 300);
});
after(async () => {
  await s?.close();
  fs.rmSync(clientDir, { recursive: true, force: true });
});

const KEY = 'cheie-setari-0123456789abcdef';
const stare = () => kroa.call('stare');
const settingsFile = () => JSON.parse(fs.readFileSync(path.join(kroa.env.XDG_DATA_HOME, 'com.dalvorn.kroa', 'setari.json'), 'utf8'));
const sentSince = (n) => p.log.slice(n).map((c) => [c.name, c.args]);
const look = (f, arg) => p.page.evaluate(f, arg);
const STARE = ['stare', {}];

// Clicks, ticks, picks or types as a person does, then waits for the `count` commands the page
// should send (and any more it sends meanwhile).
async function act(steps, count) {
  const n = p.log.length;
  await steps();
  await calledSince(p, n, count);
  return sentSince(n);
}

describe('controls', () => {
  test('the device lists: the microphones on every opening, the cameras once at the first status', async () => {
    assert.deepEqual(p.log.filter((c) => c.name in DEVICES).map((c) => c.name), ['microfoane_pc', 'camere_pc']);
    const lists = await look(() => ['pc-mic-nume', 'cam-nume'].map((id) => Array.from(document.getElementById(id).options,
      (o) => [o.value, o.textContent, document.getElementById(id).querySelectorAll('b').length])));
    assert.deepEqual(lists, [[['', 'Microfonul implicit al sistemului', 0], ['Mic USB', 'Mic USB', 0]],
      [['', 'Prima cameră găsită', 0], ['Cam <b>USB</b>', 'Cam <b>USB</b>', 0]]]);
    p.opts.answer = null;
    await p.page.click('.tab[data-tab=ziua]');
    await p.page.click('.tab[data-tab=setari]');
    const log = await advance(p, 900);
    assert.deepEqual(p.log.filter((c) => c.name in DEVICES).map((c) => c.name), ['microfoane_pc', 'camere_pc', 'microfoane_pc']);
    assert.equal(log.filter((c) => c.name === 'stare').length, 3);
    p.opts.answer = (name) => (name in DEVICES ? { j: JSON.stringify(DEVICES[name]) } : null);
    await p.page.click('.tab[data-tab=ziua]');
    await p.page.click('.tab[data-tab=setari]');
    await p.settle();
  });

  const page = () => p.page;
  const other = path.join('/tmp', `kroa-setari-${process.pid}`, 'Alt folder');
  const fromStatus = (f) => async () => f(await stare());
  const tick = (id) => () => page().check('#' + id);
  const untick = (id) => () => page().uncheck('#' + id);
  const pick = (id, v) => () => page().selectOption('#' + id, v);
  const mic = (fields) => ['seteaza_microfon_pc', { on: true, nume: '', prag: 60, ...fields }];
  const guard = (fields) => ['seteaza_paza', { on: true, sens: 'medie', zile: 0, ...fields }];
  const DAY5 = { zile: [1, 2, 3, 4, 5], de: '18:00', pana: '07:00' };
  // [control, what the person does, commands the page sends, what the program then holds, expected]
  const CONTROLS = [
    ['pc-mic-on', tick('pc-mic-on'), [mic({}), STARE], fromStatus((t) => t.pc_microfon), true],
    ['pc-mic-nume', pick('pc-mic-nume', 'Mic USB'), [mic({ nume: 'Mic USB' }), STARE], fromStatus((t) => t.pc_microfon_nume), 'Mic USB'],
    ['pc-prag', async () => { await page().focus('#pc-prag'); await page().keyboard.press('ArrowRight'); },
      [mic({ nume: 'Mic USB', prag: 61 }), STARE], fromStatus((t) => t.pc_prag), 61],
    ['cam-on', tick('cam-on'), [['seteaza_camera', { on: true, nume: '' }], STARE], fromStatus((t) => t.camera), true],
    ['cam-nume', pick('cam-nume', 'Cam <b>USB</b>'), [['seteaza_camera', { on: true, nume: 'Cam <b>USB</b>' }], STARE],
      fromStatus((t) => t.camera_nume), 'Cam <b>USB</b>'],
    ['paza-on', tick('paza-on'), [guard({}), STARE], fromStatus((t) => t.paza_camera), true],
    ['paza-sens', pick('paza-sens', 'mare'), [guard({ sens: 'mare' }), STARE], fromStatus((t) => t.paza_sens), 'mare'],
    ['clip-vechi', tick('clip-vechi'), [guard({ sens: 'mare', zile: 30 }), STARE], fromStatus((t) => t.clip_zile), 30],
    ['b-prog', async () => { await page().check('#prog-orar'); await page().click('#b-prog'); },
      [['seteaza_program', { program: { activ: true, intervale: [DAY5] } }], STARE],
      () => settingsFile().program, { activ: true, intervale: [DAY5] }],
    ['b-web', async () => { await page().fill('#web-user', 'ana'); await page().fill('#web-pass', 'parola-buna'); await page().click('#b-web'); },
      [['seteaza_web', { utilizator: 'ana', parola: 'parola-buna' }]], fromStatus((t) => t.web.conturi), [{ utilizator: 'ana', surse: null }]],
    // (the status poll first draws the new account's row)
    ['an account\'s remove button', async () => {
      await advance(p, 300);
      page().once('dialog', (d) => (d.message() === 'Șterge: ana?' ? d.accept() : d.dismiss()));
      await page().click('[data-sterge-cont="ana"]');
    }, [STARE, ['sterge_cont_web', { utilizator: 'ana' }], STARE], fromStatus((t) => t.web.conturi), []],
    ['b-loc', async () => { await page().fill('#loc-nume', 'Casa de vacanta'); await page().click('#b-loc'); },
      [['seteaza_loc', { nume: 'Casa de vacanta' }], STARE], fromStatus((t) => t.web.loc), 'Casa de vacanta'],
    ['b-cf-salveaza', async () => {
      await page().click('#admin-det > summary');
      await page().fill('#cf-token', '  tok-kroa-123 ');
      await page().fill('#cf-domeniu', 'exemplu.ro');
      await page().click('#b-cf-salveaza');
    }, [['seteaza_cf', { token: 'tok-kroa-123', domeniu: 'exemplu.ro' }], STARE],
    // kept, but not in clear
    async () => { const f = settingsFile(); return [f.cf_domeniu, typeof f.cf_token, f.cf_token.includes('tok-kroa-123')]; },
    ['exemplu.ro', 'string', false]],
    ['b-cf-salveaza with the token field empty', async () => { await page().fill('#cf-domeniu', 'alt.ro'); await page().click('#b-cf-salveaza'); },
      [['seteaza_cf', { token: null, domeniu: 'alt.ro' }], STARE], fromStatus((t) => [t.cf_token, t.cf_domeniu]), [true, 'alt.ro']],
    ['b-schimba', async () => { await look((c) => window.__kroaDialog.push(c), other); await page().click('#b-schimba'); },
      [['seteaza_inbox', { cale: other }], STARE, ['zile', {}], ['zi', { zi: TODAY }]],
      async () => [(await stare()).inbox, fs.existsSync(other), await look(() => window.__kroaDialogOpened.at(-1))],
      [other, true, { directory: true, title: 'Alege folderul pentru înregistrări' }]],
    ['b-deschide', async () => { fs.rmSync(other, { recursive: true }); await page().click('#b-deschide'); },
      [['deschide_inbox', {}]], () => [fs.existsSync(other), kroa.log.includes(`open folder: ${other}`)], [true, true]],
    ['limba', pick('limba', 'ro'), [['seteaza_limba', { limba: 'ro' }], STARE], fromStatus((t) => t.limba), 'ro'],
    ['pornire', untick('pornire'), [['seteaza_pornire', { on: false }], STARE], fromStatus((t) => t.pornire_cu_windows), false],
    ['auto', tick('auto'), [['seteaza_accepta_automat', { on: true }]], fromStatus((t) => t.accepta_automat), true],
    ['act-auto', untick('act-auto'), [['seteaza_actualizari_auto', { on: false }], STARE], fromStatus((t) => t.actualizari_auto), false],
  ];

  test('each control sends exactly its command and the program keeps it', async () => {
    for (const [control, steps, want, held, expected] of CONTROLS) {
      const sent = await act(steps, want.length);
      assert.deepEqual(sent, want, control);
      assert.deepEqual(await held(), expected, control);
    }
    // What the page then shows follows the program.
    const shown = await look(() => [document.getElementById('pc-prag-v').textContent, document.getElementById('inbox').textContent,
      document.getElementById('brand-nume').textContent, document.title, document.getElementById('pornire').checked,
      document.getElementById('cf-stare').textContent, document.getElementById('cf-token').value]);
    assert.deepEqual(shown, ['61', other, 'Kroa · Casa de vacanta', 'Kroa · Casa de vacanta', false, '● Salvat.', '']);
    fs.rmSync(path.dirname(other), { recursive: true, force: true });
    assert.deepEqual(p.errors, []);
  });

  test('a stored microphone that is not plugged in stays chosen as the last option', async () => {
    p.opts.answer = (name) => (name === 'microfoane_pc' ? { j: '["Mic intern"]' } : null);
    await p.page.click('.tab[data-tab=ziua]');
    await p.page.click('.tab[data-tab=setari]');
    await p.settle();
    const list = await look(() => [document.getElementById('pc-mic-nume').value,
      Array.from(document.getElementById('pc-mic-nume').options, (o) => o.value)]);
    assert.deepEqual(list, ['Mic USB', ['', 'Mic intern', 'Mic USB']]);
    p.opts.answer = null;
  });
});

// ---- The schedule editor

function editor() {
  return look(() => ({
    mode: [document.getElementById('prog-mereu').checked, document.getElementById('prog-orar').checked, document.getElementById('prog-det').hidden],
    ranges: Array.from(document.querySelectorAll('#prog-intervale .prog-iv'), (iv) => [
      Array.from(iv.querySelectorAll('button.on[data-zi]'), (b) => b.textContent).join(' '),
      iv.querySelector('[data-camp=de]').value, iv.querySelector('[data-camp=pana]').value, iv.querySelector('.prog-nota').textContent]),
    status: [document.getElementById('prog-stare').className, document.getElementById('prog-stare').textContent],
    save: document.getElementById('b-prog').className,
  }));
}

describe('the schedule editor', () => {
  const dayButton = (iv, zi) => `#prog-intervale button[data-iv="${iv}"][data-zi="${zi}"]`;
  let nowText;

  before(async () => {
    await kroa.call('seteaza_program', { program: { activ: false, intervale: [] } });
    await advance(p, 3000);
    nowText = (await stare()).program_acum ? '● Acum se ascultă.' : '⏸ Acum nu se ascultă (în afara programului).';
  });

  test('no stored range shows Monday to Friday, 18:00 to 07:00; going back to the stored schedule is no change', async () => {
    const fresh = await editor();
    assert.deepEqual(fresh.mode, [true, false, true]);
    assert.deepEqual(fresh.ranges, [['L Ma Mi J V', '18:00', '07:00', 'peste noapte, până a doua zi']]);
    assert.equal(fresh.status[1], nowText);
    assert.equal(fresh.save, 'ghost');

    await p.page.check('#prog-orar');
    const edited = await editor();
    assert.deepEqual(edited.mode, [false, true, false]);
    assert.deepEqual(edited.status, ['mic nesalvat', 'Modificări nesalvate']);
    assert.equal(edited.save, 'puls');
    await advance(p, 1500);
    assert.deepEqual(await editor(), edited, 'five statuses leave the working copy alone');

    const n = p.log.length;
    await p.page.check('#prog-mereu');
    assert.deepEqual(await editor(), fresh);
    assert.deepEqual(p.log.slice(n).filter((c) => c.name !== 'stare'), []);
  });

  test('an active schedule without ranges, a range without days and a missing time are refused', async () => {
    await p.page.check('#prog-orar');
    await p.page.click('#prog-intervale [data-scoate="0"]');
    assert.deepEqual((await editor()).ranges, []);
    const sent = await act(() => p.page.click('#b-prog'), 2);
    assert.deepEqual(sent, [['seteaza_program', { program: { activ: true, intervale: [] } }], STARE]);
    const refused = ['mic eroare', 'Adaugă cel puțin un interval.'];
    assert.deepEqual((await editor()).status, refused);
    assert.deepEqual((await stare()).program, { activ: false, intervale: [] });
    await advance(p, 2700);
    assert.deepEqual((await editor()).status, refused, 'the reason stays 3 s');
    await advance(p, 300);
    assert.deepEqual((await editor()).status, ['mic nesalvat', 'Modificări nesalvate']);

    await p.page.click('#b-prog-adauga');
    for (const zi of [1, 2, 3, 4, 5]) await p.page.click(dayButton(0, zi));
    await p.page.click('#b-prog');
    await p.settle();
    assert.deepEqual((await editor()).status, ['mic eroare', 'Fiecare interval are nevoie de cel puțin o zi.']);

    // Days are kept sorted whatever order they are ticked in.
    await p.page.click(dayButton(0, 7));
    await p.page.click(dayButton(0, 2));
    await p.page.fill('#prog-intervale [data-camp=de]', '08:00');
    await p.page.fill('#prog-intervale [data-camp=pana]', '08:00');
    assert.deepEqual((await editor()).ranges, [['Ma D', '08:00', '08:00', 'toată ziua']]);
    await p.page.fill('#prog-intervale [data-camp=pana]', '17:30');
    await p.page.fill('#prog-intervale [data-camp=de]', '');
    assert.deepEqual((await editor()).ranges, [['Ma D', '', '17:30', '']]);
    await advance(p, 3000);
    await p.page.click('#b-prog');
    await p.settle();
    assert.deepEqual((await editor()).status, ['mic eroare', 'O oră nu e bună (scrie-o ca HH:MM).']);
    assert.deepEqual((await stare()).program, { activ: false, intervale: [] });
  });

  test('a good schedule is saved, then followed from the program again', async () => {
    await p.page.fill('#prog-intervale [data-camp=de]', '08:00');
    await p.page.click('#b-prog-adauga');
    const range = { zile: [2, 7], de: '08:00', pana: '17:30' };
    const sent = await act(() => p.page.click('#b-prog'), 2);
    assert.deepEqual(sent, [['seteaza_program', { program: { activ: true, intervale: [range, { zile: [1, 2, 3, 4, 5], de: '18:00', pana: '07:00' }] } }], STARE]);
    const saved = await editor();
    assert.deepEqual([saved.status, saved.save], [['mic ok', '● Salvat.'], 'ghost']);
    assert.deepEqual(saved.ranges, [['Ma D', '08:00', '17:30', ''], ['L Ma Mi J V', '18:00', '07:00', 'peste noapte, până a doua zi']]);
    await advance(p, 3000);
    const t = await stare();
    assert.equal(t.program.intervale.length, 2);
    assert.deepEqual((await editor()).status,
      t.program_acum ? ['mic ok', '● Acum se ascultă.'] : ['mic muted', '⏸ Acum nu se ascultă (în afara programului).']);
    // Stored elsewhere, it shows here while the copy is untouched.
    await kroa.call('seteaza_program', { program: { activ: true, intervale: [{ zile: [6], de: '22:00', pana: '06:00' }] } });
    await advance(p, 300);
    assert.deepEqual((await editor()).ranges, [['S', '22:00', '06:00', 'peste noapte, până a doua zi']]);
    assert.deepEqual(p.errors, []);
  });
});

// ---- Web accounts and their sources

const webStatus = () => look(() => [document.getElementById('web-stare').className, document.getElementById('web-stare').textContent]);
const accounts = () => look(() => Array.from(document.querySelectorAll('#web-conturi .cont'), (c) =>
  Array.from(c.querySelectorAll('button'), (b) => b.textContent)));

describe('web accounts', () => {
  async function save(user, pass) {
    await p.page.fill('#web-user', user);
    await p.page.fill('#web-pass', pass);
    return act(() => p.page.click('#b-web'), 1);
  }

  test('a short, missing or nameless password is refused with its reason; a good one adds a row', async () => {
    assert.deepEqual((await stare()).web.conturi, []);
    assert.deepEqual(await webStatus(), ['mic eroare', 'Adaugă întâi un cont: fără nume și parolă pagina nu se deschide de pe internet.']);
    // [user, password, the reason shown]
    const REFUSED = [
      ['bogdan', '1234567', 'Parola trebuie să aibă cel puțin 8 caractere.'],
      ['bogdan', '', 'Un cont nou are nevoie de o parolă.'],
      ['   ', '12345678', 'Scrie un nume de utilizator.'],
    ];
    for (const [user, pass, reason] of REFUSED) {
      assert.deepEqual(await save(user, pass), [['seteaza_web', { utilizator: user, parola: pass }]]);
      assert.deepEqual(await webStatus(), ['mic eroare', reason], user + '/' + pass);
      await advance(p, 900);
      assert.deepEqual(await webStatus(), ['mic eroare', reason], 'the reason outlives three statuses');
      assert.deepEqual(await look(() => [document.getElementById('web-user').value, document.getElementById('web-pass').value]), [user, pass]);
    }
    assert.deepEqual((await stare()).web.conturi, []);

    await save('bogdan', '12345678');
    assert.deepEqual(await webStatus(), ['mic ok', '● Salvat.']);
    assert.deepEqual(await look(() => [document.getElementById('web-user').value, document.getElementById('web-pass').value]), ['', '']);
    await advance(p, 300);
    assert.deepEqual(await accounts(), [['👤 bogdan · toate sursele', 'Surse', 'Șterge']]);
    assert.deepEqual((await stare()).web.conturi, [{ utilizator: 'bogdan', surse: null }]);
    await advance(p, 4000);
    const webPort = (await stare()).web.pagina.port;
    assert.deepEqual(await webStatus(), ['mic muted', `Pagina merge pe acest PC la http://127.0.0.1:${webPort} (doar de aici); de pe internet ajungi la ea prin tunel.`]);
  });

  test('an existing name keeps its password when none is typed; its button fills the name', async () => {
    const placeholder = () => look(() => document.getElementById('web-pass').placeholder);
    await p.page.fill('#web-user', ' BOGDAN ');
    assert.equal(await placeholder(), '(gol = rămâne parola de acum)');
    await p.page.fill('#web-user', 'bogdana');
    assert.equal(await placeholder(), '');
    await p.page.fill('#web-user', '');
    await p.page.click('button[data-cont="bogdan"]');
    assert.deepEqual(await look(() => [document.getElementById('web-user').value, document.activeElement.id,
      document.getElementById('web-pass').placeholder]), ['bogdan', 'web-pass', '(gol = rămâne parola de acum)']);
    await p.page.fill('#web-user', '');
  });

  test('the sources panel lists the phones, the PC and a name no longer a phone; a change is sent and kept', async () => {
    await kroa.phoneHello('tel-setari-0001', KEY, { nume: 'Tel <i>Ana</i>', producator: 'Google', model: 'Pixel', android: '14' });
    await kroa.call('accepta', { id: 'tel-setari-0001' });
    const phone = (await stare()).telefoane[0].nume;
    const label = phone.trim();
    await kroa.call('seteaza_surse_cont', { utilizator: 'bogdan', surse: ['Tel Vechi'] });
    await advance(p, 300);
    assert.deepEqual(await accounts(), [['👤 bogdan · 1 sursă', 'Surse', 'Șterge']]);

    const panel = () => look(() => {
      const el = document.getElementById('web-surse');
      return {
        shown: !el.hidden,
        title: el.querySelector('b') && el.querySelector('b').textContent,
        all: el.querySelector('#src-toate') && el.querySelector('#src-toate').checked,
        boxes: Array.from(el.querySelectorAll('input[data-src]'), (i) => [i.dataset.src, i.parentElement.textContent.trim(), i.checked, i.disabled]),
        markup: el.querySelectorAll('i, b b').length,
      };
    });
    await p.page.click('[data-surse-cont="bogdan"]');
    assert.deepEqual(await panel(), { shown: true, title: 'Ce vede bogdan pe pagina web:', all: false, markup: 0,
      boxes: [['PC', 'PC (microfonul și camera)', false, false], [phone, label, false, false], ['Tel Vechi', 'Tel Vechi', true, false]] });
    await advance(p, 900);
    assert.equal((await panel()).shown, true, 'statuses leave the open panel alone');

    await p.page.check('[data-src="PC"]');
    await p.page.uncheck('[data-src="Tel Vechi"]');
    const sent = await act(() => p.page.click('#b-src'), 2);
    assert.deepEqual(sent, [['seteaza_surse_cont', { utilizator: 'bogdan', surse: ['PC'] }], STARE]);
    assert.equal((await panel()).shown, false);
    assert.deepEqual(await webStatus(), ['mic ok', '● Salvat.']);
    assert.deepEqual((await stare()).web.conturi, [{ utilizator: 'bogdan', surse: ['PC'] }]);

    // A new page knows it from the program alone.
    await p.reload();
    await p.page.click('.tab[data-tab=setari]');
    await advance(p, 300);
    await p.page.click('[data-surse-cont="bogdan"]');
    assert.deepEqual((await panel()).boxes, [['PC', 'PC (microfonul și camera)', true, false], [phone, label, false, false]]);
    assert.deepEqual(await accounts(), [['👤 bogdan · 1 sursă', 'Surse', 'Șterge']]);

    // All sources ticks and locks every box; unticked, the boxes keep their ticks.
    await p.page.check('#src-toate');
    assert.deepEqual((await panel()).boxes.map((b) => b.slice(2)), [[true, true], [true, true]]);
    await p.page.uncheck('#src-toate');
    await p.page.uncheck('[data-src="PC"]');
    assert.deepEqual((await panel()).boxes.map((b) => b.slice(2)), [[false, false], [true, false]]);
    assert.deepEqual(await act(() => p.page.click('#b-src'), 2), [['seteaza_surse_cont', { utilizator: 'bogdan', surse: [phone] }], STARE]);
    await p.page.click('[data-surse-cont="bogdan"]');
    await p.page.check('#src-toate');
    assert.deepEqual(await act(() => p.page.click('#b-src'), 2), [['seteaza_surse_cont', { utilizator: 'bogdan', surse: null }], STARE]);
    assert.deepEqual((await stare()).web.conturi, [{ utilizator: 'bogdan', surse: null }]);
    await p.page.click('[data-surse-cont="bogdan"]');
    assert.deepEqual(await act(() => p.page.click('#b-src-x'), 0), []);
    assert.equal((await panel()).shown, false);
    assert.deepEqual(p.errors, []);
  });
});

describe('typing', () => {
  test('text typed in the fields survives ten status redraws at the 300 ms cadence', async () => {
    const TYPED = [['tunel-nume', 'casa'], ['tunel-adresa', 'casa.exemplu.ro'], ['loc-nume', 'Birou'], ['cf-domeniu', 'domeniul-meu.ro'],
      ['tunel-token', 'eyJ-token'], ['web-user', 'carmen'], ['kit-loc', 'Sucursala']];
    await look(() => { document.getElementById('admin-det').open = true; });
    for (const [id, v] of TYPED) await p.page.fill('#' + id, v);
    const values = () => look((ids) => ids.map((id) => document.getElementById(id).value), TYPED.map(([id]) => id));
    const how = () => look(() => document.getElementById('tunel-cmd').textContent);
    assert.equal(await how(), 'cloudflared tunnel create casa\ncloudflared tunnel route dns casa casa.exemplu.ro');
    const log = await advance(p, 3000);
    assert.equal(log.filter((c) => c.name === 'stare').length, 10);
    assert.deepEqual(await values(), TYPED.map(([, v]) => v));
    assert.equal(await how(), 'cloudflared tunnel create casa\ncloudflared tunnel route dns casa casa.exemplu.ro');

    // Saved, the place name follows the program again; emptied names fall back in the how-to.
    await act(() => p.page.click('#b-loc'), 2);
    await kroa.call('seteaza_loc', { nume: 'Depozit' });
    await p.page.fill('#tunel-nume', ' ');
    await p.page.fill('#tunel-adresa', '');
    await advance(p, 300);
    assert.equal(await look(() => document.getElementById('loc-nume').value), 'Depozit');
    assert.equal(await how(), 'cloudflared tunnel create kroa\ncloudflared tunnel route dns kroa acasa.example.com');
    for (const id of ['tunel-token', 'web-user', 'kit-loc']) await p.page.fill('#' + id, '');
  });
});

// ---- What the cards draw

describe('drawing', () => {
  // Draws the last status with some fields changed and reads the given elements.
  const draw = (change, ids) => look(([c, list]) => {
    const merge = (a, b) => (b && typeof b === 'object' && !Array.isArray(b) ? Object.fromEntries(
      [...new Set([...Object.keys(a || {}), ...Object.keys(b)])].map((k) => [k, k in b ? merge((a || {})[k], b[k]) : a[k]])) : b);
    arata(merge(ultim, c));
    return list.map((id) => {
      const el = document.getElementById(id);
      return [el.hidden ? 'hidden' : el.className, el.textContent, el.querySelectorAll('*').length];
    });
  }, [change, ids]);

  test('updates', async () => {
    const IDS = ['act-stare', 'act-note', 'b-act-instaleaza'];
    const ver = (await stare()).versiune;
    const a = (f) => ({ actualizare: { noua: '', note: '', verificat_la: 0, instaleaza: false, eroare: '', ...f } });
    const checked = new Date('2024-05-01T09:07:00+03:00').getTime();
    // [update status, act-stare, act-note, install button]
    const CASES = [
      [a({}), ['ok', `Versiunea ${ver}. Verific în curând.`], 'hidden', 'hidden'],
      [a({ verificat_la: checked }), ['ok', `● La zi: ${ver} (verificat la 09:07)`], 'hidden', 'hidden'],
      [a({ eroare: 'neconfigurat' }), ['muted', `Versiunea ${ver}. Această versiune nu are actualizări automate.`], 'hidden', 'hidden'],
      [a({ eroare: 'la_zi' }), ['muted', 'Actualizarea nu a mers: ai ultima versiune'], 'hidden', 'hidden'],
      [a({ eroare: 'retea|<b>fara</b>' }), ['muted', 'Actualizarea nu a mers: <b>fara</b>'], 'hidden', 'hidden'],
      [a({ noua: '9.9.9', note: '<i>mai</i> bine' }), ['', `Versiune nouă: 9.9.9 (ai ${ver})`], ['mic', '<i>mai</i> bine', 0], ['', 'Instalează acum', 0]],
      [a({ noua: '9.9.9', instaleaza: true }), ['', 'Se instalează… Kroa pornește din nou singur.'], 'hidden', 'hidden'],
    ];
    for (const [change, state, note, button] of CASES) {
      const [st, n, b] = await draw(change, IDS);
      assert.deepEqual(st, [...state, 0], JSON.stringify(change));
      assert.deepEqual(n[0] === 'hidden' ? 'hidden' : n, note);
      assert.deepEqual(b[0] === 'hidden' ? 'hidden' : b, button);
    }
  });

  test('the tunnel, the page server and the Cloudflare token', async () => {
    await advance(p, 4000);  // the last message's time
    const w = (f) => ({ web: { tunel_adresa: 'casa.exemplu.ro', ...f } });
    const t = (f) => ({ conectat: false, eroare: '', pornit: false, ...f });
    // [web fields, tunnel line, its class]
    const CASES = [
      [w({ tunel: false, tunel_stare: t({}) }), 'Tunelul e oprit.', 'mic muted'],
      [w({ tunel: true, tunel_stare: t({}) }), 'Tunelul pornește…', 'mic muted'],
      [w({ tunel: true, tunel_stare: t({ conectat: true }) }), '● Conectat. Deschide pe telefon: https://casa.exemplu.ro', 'mic ok'],
      [w({ tunel: true, tunel_stare: t({ eroare: 'fara_parola' }) }), 'Adaugă întâi un cont, mai sus.', 'mic eroare'],
      [w({ tunel: true, tunel_stare: t({ eroare: 'iesit|<b>cod 1</b>' }) }), 'Tunelul nu merge: <b>cod 1</b>', 'mic eroare'],
    ];
    for (const [change, text, cls] of CASES) {
      assert.deepEqual(await draw(change, ['tunel-stare']), [[cls, text, 0]], text);
    }
    const serverError = await draw({ web: { pagina: { eroare: '<b>port ocupat</b>' } } }, ['web-stare']);
    assert.deepEqual(serverError, [['mic eroare', '<b>port ocupat</b>', 0]]);
    const token = await draw({ web: { tunel_token: true, loc: '<i>Sediu</i>' }, cf_token: false }, ['b-sterge-token', 'cf-stare', 'b-fa-kit', 'brand-nume']);
    assert.deepEqual(token, [['bad', 'Șterge tokenul salvat', 0], ['mic muted', 'Niciun token salvat.', 0], ['', 'Fă locul și kitul', 0], ['', 'Kroa · <i>Sediu</i>', 0]]);
    assert.deepEqual(await look(() => [document.getElementById('tunel-token').placeholder, document.getElementById('b-fa-kit').disabled, document.title]),
      ['(token salvat; gol = rămâne)', true, 'Kroa · <i>Sediu</i>']);
    await draw({ web: { tunel_token: false }, cf_token: true }, []);
    assert.deepEqual(await look(() => [document.getElementById('tunel-token').placeholder, document.getElementById('b-sterge-token').hidden,
      document.getElementById('b-fa-kit').disabled]), ['eyJhIjoi…', true, false]);
  });

  test('the PC microphone and the camera guard with their meters', async () => {
    const IDS = ['pc-mic-stare', 'paza-stare', 'cam-stare'];
    const meters = () => look(() => ['pc-nivel', 'pc-prag-linie', 'paza-nivel', 'paza-prag-linie'].map((id) => {
      const el = document.getElementById(id);
      return [el.style.width || el.style.left, el.classList.contains('tare')];
    }));
    const cam = (f) => ({ activa: true, eroare: '', paza: true, filmeaza: false, miscare: 0, paza_eroare: '', ...f });
    const base = { pc_microfon: true, pc_prag: 50, camera: true, paza_camera: true, paza_sens: 'medie', program_acum: true, pauza_pana: 0 };
    await p.page.evaluate(() => document.activeElement && document.activeElement.blur());
    // [status fields, microphone line, guard line, camera line, meters]
    const CASES = [
      [{ microfon: { asculta: true, microfon: 'Mic <b>USB</b>', nivel: 50, eroare: '' }, camera_stare: cam({ miscare: 1 }) },
        'Ascultă cu: Mic <b>USB</b> · Nivel acum: 50 · prag: 50. Bate din palme lângă microfon: bara trebuie să treacă de linie, iar liniștea să rămână sub ea.',
        '● Păzește. Mișcare acum: 1,0% din imagine (linia de pe bară = de unde începe filmarea).', '● Camera merge.',
        [['50%', true], ['50%', false], ['10%', true], ['10%', false]]],
      [{ microfon: { asculta: true, microfon: 'M', nivel: 49, eroare: '' }, paza_sens: 'mica', camera_stare: cam({ miscare: 2.5, filmeaza: true }) },
        'Ascultă cu: M · Nivel acum: 49 · prag: 50. Bate din palme lângă microfon: bara trebuie să treacă de linie, iar liniștea să rămână sub ea.',
        '● Filmează un clip…', '● Camera merge.', [['49%', false], ['50%', false], ['25%', false], ['30%', false]]],
      [{ microfon: { asculta: false, microfon: '', nivel: -2, eroare: 'lipsa|Mic USB' }, paza_sens: 'mare', camera_stare: cam({ miscare: 12, activa: false }), pauza_pana: 1 },
        'Nu poate asculta: microfonul „Mic USB” nu e conectat', '⏸ Înregistrarea e oprită: acum nu păzește.', 'Camera e pregătită: pornește când cineva se uită sau când păzește.',
        [['0%', false], ['50%', false], ['100%', true], ['4%', false]]],
      [{ microfon: { asculta: false, nivel: -1, eroare: '' }, program_acum: false, camera_stare: cam({ paza_eroare: 'scriere|disc plin' }) },
        'Pornește…', 'Clipul nu a putut fi scris: scriere|disc plin', '● Camera merge.', null],
      [{ camera_stare: cam({ paza_eroare: 'fara_index|No space left on device (os error 28)' }) }, null,
        'Clipul a fost salvat, dar fără index la început (se vede; derularea merge mai greu): No space left on device (os error 28)',
        '● Camera merge.', null],
      [{ camera_stare: cam({ eroare: 'ocupata|x' }), program_acum: false },
        null, 'Camera e folosită de altă aplicație (Teams, Zoom, Camera…).', 'Camera e folosită de altă aplicație (Teams, Zoom, Camera…).', null],
      [{ pc_microfon: false, paza_camera: false, camera: false, camera_stare: cam({}) }, 'Microfonul PC-ului e oprit.', '', 'Camera e oprită.', null],
    ];
    for (const [change, micLine, guardLine, camLine, meter] of CASES) {
      const [m, g, c] = await draw({ ...base, ...change }, IDS);
      if (micLine !== null) assert.deepEqual(m.slice(1), [micLine, 0]);
      assert.deepEqual([g[1], g[2], c[1], c[2]], [guardLine, 0, camLine, 0], guardLine);
      if (meter) assert.deepEqual(await meters(), meter, guardLine);
    }
    const hidden = await look(() => ['pc-mic-det', 'cam-det', 'paza-det', 'cam-alege'].map((id) => document.getElementById(id).hidden));
    assert.deepEqual(hidden, [true, true, true, true]);
    await draw({ camera: false, paza_camera: true }, []);
    assert.equal(await look(() => document.getElementById('cam-alege').hidden), false);
    await advance(p, 300);
  });

  test('a number with decimals is written with the separator of the language shown', async () => {
    const guarding = { camera: true, paza_camera: true, paza_sens: 'medie', program_acum: true, pauza_pana: 0,
      camera_stare: { activa: true, eroare: '', paza: true, filmeaza: false, miscare: 2.5, paza_eroare: '' } };
    const shown = [];
    for (const limba of ['ro', 'en', 'de']) {
      const [[, text]] = await draw({ ...guarding, limba_efectiva: limba }, ['paza-stare']);
      shown.push([limba, /: (\S+)%/.exec(text)?.[1]]);
    }
    assert.deepEqual(shown, [['ro', '2,5'], ['en', '2.5'], ['de', '2,5']]);
    await advance(p, 300);
  });
});

// ---- Language

describe('language', () => {
  test('switching the language redraws every card with no text of the old one left', async () => {
    // Everything that has words on: an account with its panel open, an edited schedule,
    // the microphone, camera and guard on, a result message.
    await kroa.call('seteaza_microfon_pc', { on: true, nume: '', prag: 55 });
    await kroa.call('seteaza_camera', { on: true, nume: '' });
    await kroa.call('seteaza_paza', { on: true, sens: 'medie', zile: 30 });
    await advance(p, 300);
    await p.page.click('[data-surse-cont="bogdan"]');
    await p.page.click('#b-prog-adauga');
    await look(() => { document.getElementById('admin-det').open = true; });
    for (const d of await p.page.$$('#web-card details > summary')) await d.click();

    const sent = await act(() => p.page.selectOption('#limba', 'en'), 2);
    assert.deepEqual(sent, [['seteaza_limba', { limba: 'en' }], STARE]);
    await advance(p, 300);

    const found = await look(() => {
      const lists = Object.values(TXT.ro).filter(Array.isArray);
      const roWords = new Set([...Object.values(TXT.ro).filter((v) => typeof v === 'string'), ...lists[0], ...lists[1].map((o) => o[1])]);
      const enWords = new Set([...Object.values(TXT.en).filter((v) => typeof v === 'string'), ...TXT.en.prog_days, ...TXT.en.pz_opts.map((o) => o[1])]);
      const only = [...roWords].filter((t) => !enWords.has(t) && t !== 'ro-RO');
      const leaves = [];
      const root = document.getElementById('p-setari');
      const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let n; (n = walk.nextNode());) if (n.textContent.trim()) leaves.push(n.textContent.trim());
      for (const el of root.querySelectorAll('[placeholder], [title]')) leaves.push(el.placeholder || '', el.title || '');
      return {
        old: leaves.filter((l) => l !== 'Română' && (only.includes(l) || only.some((o) => o.length >= 12 && l.includes(o)) || /[ăâîșțĂÂÎȘȚ]/.test(l))),
        days: Array.from(document.querySelectorAll('#prog-intervale .prog-iv:first-child [data-zi]'), (b) => b.textContent),
        some: ['web-stare', 'prog-stare', 'pc-mic-stare', 'cam-stare', 'act-stare', 'cf-stare', 'tunel-stare'].map((id) => document.getElementById(id).textContent),
        panel: document.querySelector('#web-surse b').textContent,
        options: Array.from(document.querySelectorAll('#paza-sens option, #pc-mic-nume option:first-child'), (o) => o.textContent),
        unsaved: progAtins,
      };
    });
    assert.deepEqual(found.old, []);
    assert.deepEqual(found.days, ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su']);
    assert.equal(found.panel, 'What bogdan sees on the web page:');
    assert.deepEqual(found.options, ['The system’s default microphone', 'Low (big movements only)', 'Medium', 'High (small movements too)']);
    assert.equal(found.unsaved, true, 'the edited schedule is kept');
    assert.equal(found.some[1], 'Unsaved changes');
    assert.equal(found.some[0], `The page runs on this PC at http://127.0.0.1:${(await stare()).web.pagina.port} (only from here); from the internet you reach it through the tunnel.`);
    assert.equal(found.some[5], '● A token is saved.');
    assert.deepEqual(p.errors, []);
  });
});

describe('screenshots', () => {
  test('the settings page in English and Romanian', async () => {
    const shots = [];
    for (const [limba, title] of [['en', 'Settings'], ['ro', 'Setări']]) {
      await p.page.selectOption('#limba', limba);
      await advance(p, 300);
      assert.equal(await p.page.textContent('#p-setari h1'), title);
      for (const [name, height] of [['', 780], ['-intreaga', 3100]]) {
        await p.page.setViewportSize({ width: 1180, height });
        await look(() => document.querySelector('main').scrollTo(0, 0));
        shots.push(artifact(`setari-${limba}${name}.png`));
        await p.page.screenshot({ path: shots.at(-1) });
      }
      await p.page.setViewportSize({ width: 1180, height: 780 });
    }
    for (const f of shots) assert.ok(fs.statSync(f).size > 10000, f);
    assert.deepEqual(p.errors, []);
  });
});

// ---- The tunnel card and signing everybody out

// The client runs that have written their record: [pid, its arguments, its TUNNEL_TOKEN or
// null], oldest first.
function clientRuns() {
  const file = path.join(clientDir, 'runs.txt');
  if (!fs.existsSync(file)) return [];
  const done = (pid) => fs.existsSync(path.join(clientDir, `run-${pid}.txt`));
  return fs.readFileSync(file, 'utf8').split('\n').filter((pid) => pid && done(pid)).map((pid) => {
    const lines = fs.readFileSync(path.join(clientDir, `run-${pid}.txt`), 'utf8').split('\n');
    const token = lines.find((l) => l.startsWith('env TUNNEL_TOKEN='));
    return [Number(pid), lines.filter((l) => l.startsWith('arg ')).map((l) => l.slice(4)), token ? token.slice(17) : null];
  });
}
const running = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1][0] !== 'Z';
  } catch (_) {
    return false;
  }
};

describe('the tunnel card', () => {
  const card = () => look(() => ['tunel-on', 'tunel-nume', 'tunel-adresa', 'tunel-token'].map((id) => {
    const el = document.getElementById(id);
    return [el.type === 'checkbox' ? el.checked : el.value, 'atins' in el.dataset];
  }).concat([[document.getElementById('tunel-stare').textContent, document.getElementById('b-sterge-token').hidden]]));
  const tunnel = async () => {
    const w = (await stare()).web;
    return [w.tunel, w.tunel_nume, w.tunel_adresa, w.tunel_token, w.tunel_stare];
  };
  const state = (f) => ({ pornit: false, conectat: false, eroare: '', ...f });
  // Waits for the program's tunnel state, then for the page to draw it.
  const settled = async (want) => {
    await until(async () => JSON.stringify((await tunnel()).at(-1)) === JSON.stringify(want), JSON.stringify(want), 20000);
    await advance(p, 300);
  };
  const CONNECTED = '● Conectat. Deschide pe telefon: https://casa.exemplu.ro';

  test('saving, the switch and removing the token each send seteaza_tunel as shown and the program follows', async () => {
    assert.deepEqual((await stare()).web.conturi.map((c) => c.utilizator), ['bogdan'], 'an account lets the tunnel start');
    const fields = { nume: 'casa', adresa: 'casa.exemplu.ro' };

    // Saved while switched off: the fields as typed, the token trimmed; no client runs.
    let sent = await act(async () => {
      await p.page.fill('#tunel-nume', 'casa');
      await p.page.fill('#tunel-adresa', 'casa.exemplu.ro');
      await p.page.fill('#tunel-token', '  eyJ-token-de-test  ');
      await p.page.click('#b-tunel');
    }, 2);
    assert.deepEqual(sent, [['seteaza_tunel', { on: false, ...fields, token: 'eyJ-token-de-test' }], STARE]);
    assert.deepEqual(await tunnel(), [false, 'casa', 'casa.exemplu.ro', true, state({})]);
    await advance(p, 300);
    assert.deepEqual(await card(), [[false, false], ['casa', false], ['casa.exemplu.ro', false], ['', false], ['Tunelul e oprit.', false]]);
    assert.deepEqual(clientRuns(), []);

    // The switch saves at once, the token field empty: the stored token is kept and the client
    // gets it in its environment, never among its arguments.
    sent = await act(() => p.page.check('#tunel-on'), 2);
    assert.deepEqual(sent, [['seteaza_tunel', { on: true, ...fields, token: null }], STARE]);
    await settled(state({ pornit: true, conectat: true }));
    assert.deepEqual(await card(), [[true, false], ['casa', false], ['casa.exemplu.ro', false], ['', false], [CONNECTED, false]]);
    const [first] = clientRuns();
    assert.deepEqual([first[1], first[2]], [['tunnel', '--no-autoupdate', 'run'], 'eyJ-token-de-test']);
    assert.ok(!first[1].join(' ').includes('eyJ-token-de-test'));

    // Removing the token restarts the client as the named tunnel.
    sent = await act(() => p.page.click('#b-sterge-token'), 2);
    assert.deepEqual(sent, [['seteaza_tunel', { on: true, ...fields, token: '' }], STARE]);
    assert.deepEqual((await tunnel()).slice(0, 4), [true, 'casa', 'casa.exemplu.ro', false]);
    await until(() => clientRuns().length === 2, 'the second client');
    await settled(state({ pornit: true, conectat: true }));
    assert.deepEqual((await card()).at(-1), [CONNECTED, true]);
    const second = clientRuns()[1];
    assert.deepEqual([second[1].slice(0, 3), second[1].slice(-2), second[2]], [['tunnel', '--no-autoupdate', '--config'], ['run', 'casa'], null]);
    assert.equal(running(first[0]), false, 'the token client ended');

    // Switched off: the client ends and the card says so.
    sent = await act(() => p.page.uncheck('#tunel-on'), 2);
    assert.deepEqual(sent, [['seteaza_tunel', { on: false, ...fields, token: null }], STARE]);
    await settled(state({}));
    assert.deepEqual(await tunnel(), [false, 'casa', 'casa.exemplu.ro', false, state({})]);
    assert.deepEqual((await card()).at(-1), ['Tunelul e oprit.', true]);
    await until(() => !running(second[0]), 'the named client to end');
    assert.equal(clientRuns().length, 2);
    assert.deepEqual(p.errors, []);
  });
});

describe('signing everybody out', () => {
  const signIn = async () => {
    const r = await fetch(kroa.webUrl + 'api/intra', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ utilizator: 'bogdan', parola: '12345678' }) });
    assert.equal(r.status, 200);
    return r.headers.get('set-cookie').split(';')[0];
  };
  const probe = async (cookie) => (await fetch(kroa.webUrl + 'api/eu', { headers: { cookie } })).status;

  test('the button sends web_iesire_toti and every open web session then ends', async () => {
    const cookies = [await signIn(), await signIn()];
    assert.deepEqual(await Promise.all(cookies.map(probe)), [200, 200]);
    const sent = await act(() => p.page.click('#b-iesire-toti'), 1);
    assert.deepEqual(sent, [['web_iesire_toti', {}]]);
    assert.deepEqual(await webStatus(), ['mic ok', '● Toate sesiunile web s-au închis.']);
    assert.deepEqual(await Promise.all(cookies.map(probe)), [401, 401]);
    // Signing in again works.
    assert.equal(await probe(await signIn()), 200);
    assert.deepEqual(p.errors, []);
  });
});
