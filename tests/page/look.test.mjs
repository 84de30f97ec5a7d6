// How the page looks against a real program: the list of noises keeps to its card at every
// width, in every language and scheme, and every text reads against its background.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { TODAY, advance, artifact, session, until } from './harness.mjs';

let s;
let p;

const NOISES = ['08-15-00_Tel Ana_3s_v60.wav', '09-02-10_Telefonul din bucătărie_12s_v88.wav', '09-40-00_PC_1s_v45.wav',
  '10-05-30_Tel Ana_65s_v92.wav'];
const NOTE = 'Câinele vecinilor a lătrat mult, apoi a trecut o mașină de gunoi pe stradă și a mai lătrat o dată';

before(async () => {
  s = await session({ days: { [TODAY]: NOISES }, env: { LANGUAGE: 'ro' } });
  ({ p } = s);
  for (const n of NOISES.slice(0, 3)) await s.kroa.call('seteaza_nota', { cale: path.join(s.kroa.inbox, TODAY, n), text: NOTE });
  await s.kroa.call('zi', { zi: TODAY });
  await advance(p, 30000);
  await until(() => p.page.evaluate(() => document.querySelectorAll('#lista .nota').length === 3), 'the notes in the list');
});
after(() => s?.close());

async function show({ limba, scheme, width }) {
  if (await p.page.evaluate(() => document.documentElement.lang) !== limba) {
    await s.kroa.call('seteaza_limba', { limba });
    await until(async () => (await advance(p, 2000)) && p.page.evaluate((l) => document.documentElement.lang === l, limba), `the page in ${limba}`);
  }
  await p.page.emulateMedia({ colorScheme: scheme });
  await p.page.setViewportSize({ width, height: 780 });
}

const LOOKS = [];
for (const limba of ['ro', 'en', 'de']) for (const scheme of ['light', 'dark']) LOOKS.push({ limba, scheme });

describe('the list of noises', () => {
  test('fits its card at 1180, 761, 760 and 390 px, with notes, in every language and scheme', async () => {
    for (const look of LOOKS) {
      for (const width of [1180, 761, 760, 390]) {
        await show({ ...look, width });
        const seen = await p.page.evaluate(() => {
          const out = [];
          for (const el of document.querySelectorAll('#lista button, #lista .nota, #lista td')) {
            const card = el.closest('.card').getBoundingClientRect();
            const r = el.getBoundingClientRect();
            if (r.width === 0) continue;
            if (r.left < card.left - 0.5 || r.right > card.right + 0.5) out.push(`${el.outerHTML.slice(0, 60)} ${Math.round(r.left)}–${Math.round(r.right)} outside ${Math.round(card.left)}–${Math.round(card.right)}`);
          }
          return { over: document.documentElement.scrollWidth - innerWidth, out, buttons: document.querySelectorAll('#lista button').length };
        });
        const where = `${look.limba} ${look.scheme} ${width}px`;
        assert.ok(seen.over <= 0, `${where}: the page is ${seen.over} px wider than the window`);
        assert.deepEqual(seen.out, [], where);
        assert.ok(seen.buttons >= 4 * 3, where);
        if (width === 390 || width === 1180) await p.page.locator('.lista-card').first().screenshot({ path: artifact(`lista-${look.limba}-${look.scheme}-${width}.png`) });
      }
    }
    await show({ limba: 'ro', scheme: 'light', width: 1180 });
  });
});

// Every visible text of the page that is not disabled, as [what, contrast, needed]: its colour
// (an SVG text's fill), faded by the opacity of it and its ancestors, against the backgrounds
// under it up to the first opaque one. Large text (24 px, or 18.66 px bold) needs 3:1, the rest 4.5:1.
function contrasts() {
  const parse = (c) => {
    const m = /rgba?\(([^)]*)\)/.exec(c);
    if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [r, g, b, a];
  };
  const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1);
  const lin = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  const lum = ([r, g, b]) => 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  const background = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c && c[3] > 0) layers.push(c);
      if (c && c[3] >= 1) break;
    }
    let bg = layers.length && layers.at(-1)[3] >= 1 ? layers.pop() : [255, 255, 255, 1];
    for (const l of layers.reverse()) bg = over(l, bg);
    return bg;
  };
  const out = [];
  for (const el of document.querySelectorAll('body *')) {
    const own = el.matches('input:not([type=checkbox]):not([type=radio]):not([type=range]), select')
      ? (el.value || el.placeholder || '') : Array.from(el.childNodes, (n) => (n.nodeType === 3 ? n.textContent : '')).join('');
    if (!/[\p{L}\p{N}]/u.test(own) || el.closest(':disabled, [hidden], option, .tip') || !el.checkVisibility()) continue;
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    const style = getComputedStyle(el);
    let opacity = 1;
    for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    const color = parse(el instanceof SVGElement ? style.fill : style.color);
    if (!color) continue;
    const bg = background(el);
    const fg = over([color[0], color[1], color[2], color[3] * opacity], bg);
    const [a, b] = [lum(fg), lum(bg)].sort((x, y) => y - x);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    out.push([`${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''}${el.className && typeof el.className === 'string' ? '.' + el.className.split(' ').join('.') : ''} "${own.trim().slice(0, 30)}"`,
      Math.round(((a + 0.05) / (b + 0.05)) * 100) / 100, large ? 3 : 4.5]);
  }
  return out;
}

describe('contrast', () => {
  before(async () => {
    await s.kroa.phoneHello('tel-look-0001', 'cheie-look-0123456789abcdef', { nume: 'Tel Ana', producator: 'Google', model: 'Pixel', android: '14' });
    await s.kroa.phoneHello('tel-look-0002', 'cheie-look-0123456789abcdeg', { nume: 'Tel Dan', producator: 'Samsung', model: 'A52', android: '13' });
    await s.kroa.call('accepta', { id: 'tel-look-0001' });
  });

  test('every text reaches 4.5:1 (large text 3:1) on the day view with the player band, the Phones page and Settings, in both schemes', async () => {
    const weak = [];
    let seen = 0;
    for (const scheme of ['light', 'dark']) {
      await show({ limba: 'en', scheme, width: 1180 });
      await p.page.click('.tab[data-tab=ziua]');
      await p.page.click('#lista [data-play]');
      await until(() => p.page.evaluate(() => !document.getElementById('redare-nav').hidden), 'the player band');
      await p.page.click('#lista input[data-bifa]');
      for (const tab of ['ziua', 'telefoane', 'setari']) {
        await p.page.click(`.tab[data-tab=${tab}]`);
        await advance(p, 1000);
        const all = await p.page.evaluate(contrasts);
        seen += all.length;
        for (const [what, ratio, need] of all) if (ratio < need) weak.push(`${scheme} ${tab}: ${what} ${ratio}:1`);
      }
      await p.page.click('.tab[data-tab=ziua]');
      await p.page.click('#lista input[data-bifa]');
    }
    assert.ok(seen > 200, `${seen} texts looked at`);
    assert.deepEqual([...new Set(weak)], []);
  });
});

// The program's own error texts, as its sources write them, each with the Romanian words of its
// detail that must not reach an English or German page.
const PROGRAM_ERRORS = [
  ['descarcare|aceasta versiune Kroa nu descarca cloudflared: instaleaza-l din depozitul de pachete al Cloudflare', /versiune|descarc|instaleaza|depozitul/],
  ['descarcare|fisier ciudat', /ciudat/], ['descarcare|prea mare', /prea mare/], ['semnatura|nevalida (cheie gresita)', /nevalida|gresita/],
  ['actualizare|aceasta versiune Kroa nu are adresa sau cheia actualizarilor', /versiune|adresa|cheia/],
  ['actualizare|semnatura nu se potriveste', /semnatura|potriveste/], ['actualizare|pachet prea mare', /pachet|prea/],
  ['actualizare|manifest nevalid (lipseste versiunea)', /nevalid|lipseste/], ['actualizare|noua versiune nu porneste: x', /noua|porneste/],
  ['cf|domeniul exemplu.ro nu e in contul acestui token', /domeniul|contul/], ['cf|token lipsa', /lipsa/],
  ['kit|nu e un kit Kroa', /nu e un/], ['kit|versiune necunoscuta', /necunoscuta/], ['json|camp lipsa', /camp|lipsa/],
  ['server|lipsa', /lipsa/], ['necunoscut|ceva romanesc', /romanesc|necunoscut/],
];

describe('the program\'s errors', () => {
  test('an error code reaches the English and German pages in their language, with no Romanian detail', async () => {
    let error = '';
    p.opts.alter = (name, v) => {
      if (name !== 'stare' || !error) return v;
      v.web.tunel = true;
      v.web.tunel_stare = { pornit: true, conectat: false, eroare: error };
      v.actualizare = { eroare: error };
      return v;
    };
    await p.page.click('.tab[data-tab=setari]');
    for (const limba of ['en', 'de', 'ro']) {
      await show({ limba, scheme: 'light', width: 1180 });
      for (const [text, romanian] of PROGRAM_ERRORS) {
        error = text;
        await advance(p, 600);
        const shown = await p.page.evaluate(() => ['tunel-stare', 'act-stare'].map((id) => document.getElementById(id).textContent));
        for (const t of shown) {
          assert.doesNotMatch(t, /\|/, `${limba} ${text}: ${t}`);
          if (limba === 'ro') assert.ok(t.includes(text.split('|')[1]), `the Romanian page keeps the detail: ${t}`);
          else assert.doesNotMatch(t, romanian, `${limba} ${text}: ${t}`);
        }
      }
    }
    error = '';
    p.opts.alter = null;
  });
});
