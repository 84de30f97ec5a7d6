// The Settings page's kit card against a real program: opening a kit through the open dialog,
// applying and dropping it, the Cloudflare token and domain, the token check, making a place
// and the list of places made. Answers that need Cloudflare itself are given by the test;
// everything else is the program's own.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { advance, calledSince, session } from './harness.mjs';

let s;
let kroa;
let p;
const alerts = [];

before(async () => {
  s = await session({ env: { LANGUAGE: 'ro' } });
  ({ kroa, p } = s);
  p.page.on('dialog', (d) => {
    alerts.push(d.message());
    d.accept();
  });
  await p.page.click('.tab[data-tab=setari]');
  await advance(p, 300);
});
after(() => s?.close());

// The status, day and live polls go on beside what a control sends.
const POLLS = new Set(['stare', 'live', 'zile', 'zi', 'microfoane_pc', 'camere_pc']);
const notPoll = (c) => !POLLS.has(c.name);
const text = (id) => p.page.evaluate((i) => document.getElementById(i).textContent, id);
const tags = (id, tag) => p.page.evaluate(([i, t]) => document.getElementById(i).querySelectorAll(t).length, [id, tag]);

// Waits for the `count` commands (besides the polls) the step should send.
async function act(steps, count = 1) {
  const n = p.log.length;
  await steps();
  return (await calledSince(p, n, count, notPoll)).map((c) => [c.name, c.args]);
}

async function openAdmin() {
  await p.page.evaluate(() => { document.getElementById('admin-det').open = true; });
}

function writeKit(name, loc) {
  const file = path.join(kroa.root, name);
  fs.writeFileSync(file, JSON.stringify({
    kroakit: 1, loc, adresa: 'casa.exemplu.ro', tunel_token: 'T'.repeat(60),
    conturi: [{ utilizator: 'mama', parola: 'pbkdf2-sha256$150000$abc$def' }], creat: '2024-05-01 10:00',
  }, null, 2));
  return file;
}

describe('kits', () => {
  test('a kit chosen in the open dialog is shown, applied, and its place name reaches the settings', async () => {
    const file = writeKit('Casa.kroakit', 'Casa <b>mare</b>');
    await p.page.evaluate((f) => window.__kroaDialog.push(f), file);
    const sent = await act(() => p.page.click('#b-alege-kit'));
    assert.deepEqual(sent, [['alege_kit', { cale: file }]]);
    const opened = await p.page.evaluate(() => window.__kroaDialogOpened.at(-1));
    assert.deepEqual(opened.filters, [{ name: 'Kroa kit', extensions: ['kroakit'] }]);
    await advance(p, 2000);
    // The kit's texts are shown as text, never as markup.
    const alert = await text('alerte');
    assert.match(alert, /Casa <b>mare<\/b>/);
    assert.match(alert, /casa\.exemplu\.ro/);
    assert.match(alert, /mama/);
    assert.equal(await tags('alerte', 'b b'), 0);

    const applied = await act(() => p.page.click('[data-kit=aplica]'));
    assert.deepEqual(applied.filter(([n]) => n === 'aplica_kit'), [['aplica_kit', {}]]);
    assert.match(alerts.at(-1), /Kroa e pregătit pentru „Casa <b>mare<\/b>”/);
    const st = await kroa.call('stare');
    assert.equal(st.kit, null);
    assert.equal(st.web.loc, 'Casa <b>mare</b>');
    assert.equal(st.web.tunel_adresa, 'casa.exemplu.ro');
  });

  test('a kit that cannot be read shows why, without its code, until it is closed', async () => {
    const bad = path.join(kroa.root, 'Rau.kroakit');
    fs.writeFileSync(bad, '{"kroakit":2,"loc":"x","adresa":"a.b","tunel_token":"t","conturi":[]}');
    await p.page.click('.tab[data-tab=setari]');
    await p.page.evaluate((f) => window.__kroaDialog.push(f), bad);
    await act(() => p.page.click('#b-alege-kit'));
    await advance(p, 2000);
    const alert = await text('alerte');
    assert.match(alert, /Kitul nu poate fi folosit: versiune necunoscuta/);
    assert.doesNotMatch(alert, /kit\|/);
    const closed = await act(() => p.page.click('[data-kit=renunta]'));
    assert.deepEqual(closed.filter(([n]) => n === 'renunta_kit'), [['renunta_kit', {}]]);
    assert.equal((await kroa.call('stare')).kit_eroare, '');
    await advance(p, 2000);
    assert.doesNotMatch(await text('alerte'), /Kitul nu poate fi folosit/);

    // A cancelled dialog sends nothing.
    await p.page.click('.tab[data-tab=setari]');
    assert.deepEqual(await act(() => p.page.click('#b-alege-kit'), 0), []);
  });
});

describe('Cloudflare and places', () => {
  test('the token and domain are sent, kept, and the token field is emptied', async () => {
    await p.page.click('.tab[data-tab=setari]');
    await openAdmin();
    await advance(p, 300);
    assert.equal(await p.page.isDisabled('#b-fa-kit'), true, 'no token, no kit making');
    await p.page.fill('#cf-token', '  cheie-api-123  ');
    await p.page.fill('#cf-domeniu', 'Exemplu.RO');
    const sent = await act(() => p.page.click('#b-cf-salveaza'));
    assert.deepEqual(sent.filter(([n]) => n === 'seteaza_cf'), [['seteaza_cf', { token: 'cheie-api-123', domeniu: 'Exemplu.RO' }]]);
    assert.equal(await p.page.inputValue('#cf-token'), '');
    await advance(p, 600);
    const st = await kroa.call('stare');
    assert.equal(st.cf_token, true);
    assert.equal(st.cf_domeniu, 'exemplu.ro');
    assert.equal(await p.page.inputValue('#cf-domeniu'), 'exemplu.ro');
    assert.equal(await p.page.isDisabled('#b-fa-kit'), false);
  });

  test('the check shows the domain and the count, or the error without its code', async () => {
    p.opts.answer = (name) => (name === 'verifica_cf' ? { j: JSON.stringify('exemplu.ro · 3') } : null);
    const sent = await act(() => p.page.click('#b-cf-verifica'));
    assert.deepEqual(sent, [['verifica_cf', {}]]);
    const ok = await text('cf-stare');
    assert.match(ok, /Cheia merge: domeniul exemplu\.ro/);
    assert.match(ok, /3 tuneluri Kroa/);

    // The program's own refusal: a domain that is no host name never reaches the network.
    p.opts.answer = null;
    await kroa.call('seteaza_cf', { domeniu: 'nimic' });
    await act(() => p.page.click('#b-cf-verifica'));
    const refused = await text('cf-stare');
    assert.match(refused, /Nu a mers: domeniul$/);
    p.opts.answer = (name) => (name === 'verifica_cf' ? { e: 'cf|403 Forbidden: <i>Invalid</i> (10000)' } : null);
    await act(() => p.page.click('#b-cf-verifica'));
    assert.match(await text('cf-stare'), /Nu a mers: 403 Forbidden: <i>Invalid<\/i> \(10000\)/);
    assert.equal(await tags('cf-stare', 'i'), 0);
    p.opts.answer = null;
  });

  test('making a place sends the trimmed name and shows the password once, as text', async () => {
    await p.page.fill('#kit-loc', '   ');
    assert.deepEqual(await act(() => p.page.click('#b-fa-kit'), 0), [], 'an empty name sends nothing');

    await p.page.fill('#kit-loc', '  Țara Bârsei ');
    const refused = await act(() => p.page.click('#b-fa-kit'));
    assert.deepEqual(refused.filter(([n]) => n === 'fa_kit'), [['fa_kit', { loc: 'Țara Bârsei' }]]);
    assert.match(await text('kit-facut'), /Nu a mers: domeniul$/, 'the program refuses the domain "nimic"');

    const made = { fisier: '/home/x/Documents/Kroa-Kituri/Kroa-Țara Bârsei.kroakit', adresa: 'tara-barsei.exemplu.ro',
      utilizator: 'tara-barsei', parola: 'ab<b>c</b>XYZ' };
    p.opts.answer = (name) => (name === 'fa_kit' ? { j: JSON.stringify(made) } : null);
    await p.page.fill('#kit-loc', 'Țara Bârsei');
    const sent = await act(() => p.page.click('#b-fa-kit'), 2);
    assert.deepEqual(sent.map(([n]) => n), ['fa_kit', 'locuri'], 'the list of places follows');
    const box = await text('kit-facut');
    assert.match(box, /https:\/\/tara-barsei\.exemplu\.ro/);
    assert.match(box, /tara-barsei/);
    assert.match(box, /ab<b>c<\/b>XYZ/);
    assert.match(box, /Kroa-Țara Bârsei\.kroakit/);
    assert.equal(await p.page.evaluate(() => document.querySelector('#kit-facut .parola-noua').textContent), made.parola);
    assert.equal(await p.page.inputValue('#kit-loc'), '');
    p.opts.answer = null;
  });

  test('the places list comes from the register, newest first, escaped', async () => {
    const kits = path.join(kroa.root, 'Documents', 'Kroa-Kituri');
    fs.mkdirSync(kits, { recursive: true });
    fs.writeFileSync(path.join(kits, 'locuri.csv'),
      'data;loc;adresa\n2024-04-01 09:00;Casa;casa.exemplu.ro\n2024-04-20 18:30;<img src=x>;munte.exemplu.ro\n');
    const sent = await act(() => p.page.click('#b-locuri'));
    assert.deepEqual(sent, [['locuri', {}]]);
    const rows = await p.page.evaluate(() => Array.from(document.querySelectorAll('#locuri > div'), (d) => d.textContent));
    assert.deepEqual(rows, ['<img src=x> https://munte.exemplu.ro · 2024-04-20 18:30', 'Casa https://casa.exemplu.ro · 2024-04-01 09:00']);
    assert.equal(await tags('locuri', 'img'), 0);

    fs.rmSync(path.join(kits, 'locuri.csv'));
    await act(() => p.page.click('#b-locuri'));
    assert.equal((await text('locuri')).trim().length > 0, true);
    assert.equal(await p.page.evaluate(() => document.querySelectorAll('#locuri > div b').length), 0);
  });
});
