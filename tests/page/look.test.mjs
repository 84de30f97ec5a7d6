// How the page looks against a real program: the list of noises keeps to its card at every
// width, in every language and scheme, and every text reads against its background.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { TODAY, advance, artifact, openWebPage, session, until } from './harness.mjs';

let s;
let p;

const NOISES = ['08-15-00_Tel Ana_3s_v60.wav', '09-02-10_Telefonul din bucătărie_12s_v88.wav', '09-40-00_PC_1s_v45.wav',
  '10-05-30_Tel Ana_65s_v92.wav'];
const NOTE = 'Câinele vecinilor a lătrat mult, apoi a trecut o mașină de gunoi pe stradă și a mai lătrat o dată';

// Levels all day for the noises' sources, so the chart's tooltip has a line for each anywhere.
const hm = (m) => `${String(Math.floor(m / 60)).padStart(2, '0')}:${String(m % 60).padStart(2, '0')}`;
const LEVELS = Object.fromEntries(['Tel Ana', 'Telefonul din bucătărie', 'PC'].map((name) => [`${TODAY}/niveluri_${name}.csv`,
  'ora;nivel_mediu;nivel_maxim;zecimi_peste_prag\r\n' + Array.from({ length: 1440 }, (_, m) => `${hm(m)};${40 + (m % 9)};${55 + (m % 13)};0\r\n`).join('')]));
// Another day of 240 noises, for the day selector's longest count.
const BUSY = '2024-04-30';
const BUSY_NOISES = Array.from({ length: 240 }, (_, i) => `${hm(360 + i).replace(':', '-')}-00_PC_1s_v50.wav`);

before(async () => {
  s = await session({ days: { [TODAY]: NOISES, [BUSY]: BUSY_NOISES }, files: LEVELS, env: { LANGUAGE: 'ro' } });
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

// Places that must keep what they show whole, each checked in the page: [what, widths, the
// check giving what is wrong]. Every one is looked at in the three languages.
const ONE_LINE = (el) => {
  const tops = [];
  const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    const r = document.createRange();
    r.selectNodeContents(n);
    for (const q of r.getClientRects()) if (q.width > 0) tops.push(q.top);
  }
  return tops.length === 0 || Math.max(...tops) - Math.min(...tops) < parseFloat(getComputedStyle(el).fontSize) / 2;
};
const PLACES = [
  ['the day selector shows its whole count', [1180, 390], () => {
    const sel = document.getElementById('z-alege');
    const shown = sel.getBoundingClientRect().width;
    const { maxWidth, width } = sel.style;
    sel.style.maxWidth = 'none';
    sel.style.width = 'auto';
    const whole = sel.getBoundingClientRect().width;
    sel.style.maxWidth = maxWidth;
    sel.style.width = width;
    const longest = Array.from(sel.options, (o) => o.text).sort((a, b) => b.length - a.length)[0];
    return shown + 0.5 < whole ? [`"${longest}" needs ${whole} px, has ${shown}`] : [];
  }],
  ['the status pill keeps to one line', [1180, 390], (ONE) => {
    const el = document.getElementById('srv');
    if (!el.checkVisibility()) return [];
    const out = [];
    if (!new Function(`return ${ONE}`)()(el)) out.push(`"${el.textContent}" takes more than one line`);
    if (el.scrollWidth > el.clientWidth) out.push(`"${el.textContent}" is wider than its place`);
    const ip = el.querySelector('.srv-ip');
    if (ip && ip.getBoundingClientRect().right > el.getBoundingClientRect().right + 0.5) out.push(`the address of "${el.textContent}" is cut`);
    return out;
  }],
  ['the live meters are one grid, recording or not', [1180, 390], () => {
    const rows = Array.from(document.querySelectorAll('#acum-lista .viu'));
    const meters = rows.map((r) => r.querySelector('.metru').getBoundingClientRect());
    const out = [];
    if (rows.length !== 2 || !rows.some((r) => r.querySelector('.rec.on'))) out.push(`${rows.length} rows, one of them recording expected`);
    for (const m of meters) if (Math.abs(m.left - meters[0].left) > 0.5 || Math.abs(m.width - meters[0].width) > 0.5) out.push(`meters at ${meters.map((q) => `${q.left}+${q.width}`).join(', ')}`);
    return out;
  }],
  ['the list\'s loudness number stays beside its bar', [1180, 761, 760, 390], () => {
    const out = [];
    for (const bar of document.querySelectorAll('#lista .varf')) {
      const r = document.createRange();
      r.selectNodeContents(bar.parentElement);
      r.setStartAfter(bar);
      const text = r.getBoundingClientRect();
      const b = bar.getBoundingClientRect();
      if (text.top >= b.bottom || text.bottom <= b.top) out.push(`"${r.toString()}" is not beside its bar`);
    }
    return out;
  }],
  // A phone's reader tells the rooms apart by their names: each row keeps its time, source name,
  // length and loudness on the line of its play button, in the window's list and the web page's.
  ['a row of the list shows its time, source name, length and loudness beside its play button', [1180, 761, 760, 390], () => {
    const out = [];
    const root = document.documentElement;
    const wasWeb = root.classList.contains('web');
    for (const web of [false, true]) {
      root.classList.toggle('web', web);
      for (const tr of document.querySelectorAll('#lista tr')) {
        const name = `${web ? 'web ' : ''}${tr.querySelector('.ora').textContent}`;
        const play = tr.querySelector('button.play').getBoundingClientRect();
        const parts = { time: tr.querySelector('.ora'), source: tr.querySelector('.sursa-nume'), length: tr.querySelector('.dur'), loudness: tr.querySelector('.varf-col') };
        for (const [what, el] of Object.entries(parts)) {
          const r = el.getBoundingClientRect();
          if (!el.checkVisibility() || r.width < 1) out.push(`${name}: no ${what}`);
          else if (r.bottom <= play.top || r.top >= play.bottom) out.push(`${name}: the ${what} is not on the play button's line`);
        }
        const source = parts.source;
        if (source.clientWidth < Math.min(40, source.scrollWidth)) out.push(`${name}: the source name "${source.textContent}" has ${source.clientWidth} px`);
        if (source.scrollWidth > source.clientWidth + 0.5 && getComputedStyle(source).textOverflow !== 'ellipsis') out.push(`${name}: "${source.textContent}" is cut without an ellipsis`);
        // On the web page a row with no note and no clip is one line.
        if (web && !tr.querySelector('.nota') && !tr.querySelector('button.clip') && tr.getBoundingClientRect().height > 2 * play.height) {
          out.push(`${name}: ${Math.round(tr.getBoundingClientRect().height)} px high with nothing but one line to show`);
        }
      }
    }
    root.classList.toggle('web', wasWeb);
    return out;
  }],
];

// The chart's tooltip at each corner of the chart scrolled to the bottom of the window, as
// [x, y] of the mouse and the tooltip's box, or what is wrong.
async function tooltipCorners() {
  const out = [];
  await p.page.evaluate(() => document.getElementById('grafic').scrollIntoView({ block: 'end' }));
  const box = await p.page.evaluate(() => {
    const r = document.getElementById('grafic').getBoundingClientRect();
    return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
  });
  for (const [x, y] of [[box.right - 40, box.bottom - 3], [box.right - 40, box.top + 40], [box.left + 60, box.bottom - 3]]) {
    // Moved again while it waits, as a hand would: on a loaded CI machine one synthetic move
    // once left no tooltip. What the page held then is thrown with the error.
    let moves = 0;
    try {
      await until(async () => {
        await p.page.mouse.move(x, y - (moves++ % 2));
        return p.page.evaluate(() => !document.getElementById('tip').hidden);
      }, `the tooltip at ${Math.round(x)},${Math.round(y)}`);
    } catch (e) {
      const seen = await p.page.evaluate(async ([px, py]) => {
        const { S } = await import('/state.js');
        const svg = document.getElementById('grafic');
        const r = svg.getBoundingClientRect();
        const at = document.elementFromPoint(px, py);
        return { at: at ? at.outerHTML.slice(0, 80) : null, chart: [r.left, r.right, r.top, r.bottom], axis: svg.kroaAxa ?? null, day: Boolean(S.ziDate), scrollY, w: innerWidth, h: innerHeight };
      }, [x, y]);
      throw new Error(`${e.message} after ${moves} moves; box then ${JSON.stringify(box)}, now ${JSON.stringify(seen)}`);
    }
    const tip = await p.page.evaluate(() => {
      const el = document.getElementById('tip');
      const r = el.getBoundingClientRect();
      return { hidden: el.hidden, left: r.left, right: r.right, top: r.top, bottom: r.bottom, lines: el.children.length, w: innerWidth, h: innerHeight };
    });
    if (tip.hidden || tip.lines < 3) out.push(`no tooltip with the sources' levels at ${Math.round(x)},${Math.round(y)}`);
    else if (tip.left < 0 || tip.top < 0 || tip.right > tip.w || tip.bottom > tip.h) out.push(`at ${Math.round(x)},${Math.round(y)} the tooltip is at ${Math.round(tip.left)}–${Math.round(tip.right)} × ${Math.round(tip.top)}–${Math.round(tip.bottom)} in ${tip.w}×${tip.h}`);
  }
  await p.page.mouse.move(1, 1);
  await p.page.dispatchEvent('#grafic', 'mouseleave');
  return out;
}

describe('each part keeps what it shows whole', () => {
  before(async () => {
    await s.kroa.call('accepta', { id: 'tel-look-0002' });
    await p.page.click('.tab[data-tab=ziua]');
  });

  // Both phones report just before each look: one recording, one not.
  async function live() {
    await s.kroa.phoneLive('tel-look-0001', 'cheie-look-0123456789abcdef', { n: 62, r: 1, p: 55, a: 1 });
    await s.kroa.phoneLive('tel-look-0002', 'cheie-look-0123456789abcdeg', { n: 35, r: 0, p: 60, a: 1 });
    await advance(p, 1000);
  }

  test('the day selector, status pill, live meters, the list\'s loudness and rows, at every width in every language', async () => {
    const wrong = [];
    for (const limba of ['ro', 'en', 'de']) {
      for (const width of [1180, 761, 760, 390]) {
        await show({ limba, scheme: 'light', width });
        await live();
        for (const [what, widths, check] of PLACES) {
          if (!widths.includes(width)) continue;
          for (const w of await p.page.evaluate(check, ONE_LINE.toString())) wrong.push(`${limba} ${width}px, ${what}: ${w}`);
        }
      }
    }
    assert.deepEqual(wrong, []);
  });

  test('the brand line shows a place name whole: a short one on one line, a long one on more', async () => {
    const wrong = [];
    for (const [nume, oneLine] of [['Casa', true], ['Casa de vacanță din Sinaia', false]]) {
      await s.kroa.call('seteaza_loc', { nume });
      await until(async () => (await advance(p, 2000)) && p.page.evaluate((n) => document.getElementById('brand-nume').textContent === `Kroa · ${n}`, nume), `"${nume}" in the brand line`);
      for (const width of [1180, 390]) {
        await show({ limba: 'ro', scheme: 'light', width });
        const seen = await p.page.evaluate((ONE) => {
          const el = document.getElementById('brand-nume');
          return { cut: el.scrollWidth > el.clientWidth || el.scrollHeight > el.clientHeight, one: new Function(`return ${ONE}`)()(el) };
        }, ONE_LINE.toString());
        if (seen.cut) wrong.push(`${width}px: "${nume}" is cut`);
        if (oneLine && !seen.one) wrong.push(`${width}px: "${nume}" takes more than one line`);
      }
    }
    await show({ limba: 'ro', scheme: 'light', width: 1180 });
    assert.deepEqual(wrong, []);
  });

  test('the chart\'s tooltip stays inside the window by its right and bottom edges', async () => {
    const wrong = [];
    for (const width of [1180, 390]) {
      await show({ limba: 'ro', scheme: 'light', width });
      for (const w of await tooltipCorners()) wrong.push(`${width}px: ${w}`);
    }
    await show({ limba: 'ro', scheme: 'light', width: 1180 });
    assert.deepEqual(wrong, []);
  });

  test('"Remove the saved token" shows beside the token field once a token is stored', async () => {
    await p.page.click('.tab[data-tab=setari]');
    const where = () => p.page.evaluate(() => {
      const b = document.getElementById('b-sterge-token');
      const field = document.getElementById('tunel-token').getBoundingClientRect();
      const r = b.getBoundingClientRect();
      return { stored: !b.hidden, visible: b.checkVisibility(), inHowTo: Boolean(b.closest('details')), gap: Math.round(Math.max(r.top - field.bottom, field.top - r.bottom)) };
    });
    await advance(p, 1000);
    assert.deepEqual([(await where()).stored, (await where()).visible], [false, false], 'no token stored yet');
    await s.kroa.call('seteaza_tunel', { on: false, nume: '', adresa: '', token: 'T'.repeat(60) });
    await until(async () => (await advance(p, 1000)) && (await where()).stored, 'the page to see the stored token');
    const seen = await where();
    assert.equal(seen.visible, true, 'shown without opening a how-to');
    assert.equal(seen.inHowTo, false, 'not inside the how-to');
    assert.ok(seen.gap < 40, `${seen.gap} px from the token field`);
    await s.kroa.call('seteaza_tunel', { on: false, nume: '', adresa: '', token: '' });
    await p.page.click('.tab[data-tab=ziua]');
  });
});

// Screenshots to look at, kept as small JPEGs: [name, tab, what to bring into view first].
const VIEWS = [
  ['day-notes', 'ziua', '.lista-card'],
  ['player', 'ziua', '#redare-nav, .rand'],
  ['live', 'ziua', '#acum'],
  ['phones', 'telefoane', null],
  ['settings', 'setari', null],
];

describe('screenshots', () => {
  test('the day view with notes, the player band, the live panel with two phones, Phones and Settings, at 1180 and 390 px, in every language and scheme', async () => {
    await show({ limba: 'ro', scheme: 'light', width: 1180 });
    await p.page.click('.tab[data-tab=ziua]');
    await p.page.click('#lista [data-play]');
    await until(() => p.page.evaluate(() => !document.getElementById('redare-nav').hidden), 'the player band');
    let taken = 0;
    for (const look of LOOKS) {
      for (const width of [1180, 390]) {
        await show({ ...look, width });
        await s.kroa.phoneLive('tel-look-0001', 'cheie-look-0123456789abcdef', { n: 62, r: 1, p: 55, a: 1 });
        await s.kroa.phoneLive('tel-look-0002', 'cheie-look-0123456789abcdeg', { n: 35, r: 0, p: 60, a: 1 });
        await advance(p, 1000);
        for (const [name, tab, what] of VIEWS) {
          await p.page.click(`.tab[data-tab=${tab}]`);
          const shown = await p.page.evaluate((sel) => {
            const el = sel && Array.from(document.querySelectorAll(sel)).find((e) => e.checkVisibility());
            for (const m of [document.querySelector('main'), document.scrollingElement]) m.scrollTo(0, 0);
            if (el) el.scrollIntoView({ block: 'start' });
            return !sel || Boolean(el);
          }, what);
          assert.ok(shown, `${name} at ${width} px is on the page`);
          await p.page.screenshot({ path: artifact(`look-${name}-${look.limba}-${look.scheme}-${width}.jpg`), type: 'jpeg', quality: 60 });
          taken++;
        }
      }
    }
    assert.equal(taken, VIEWS.length * LOOKS.length * 2);
    await show({ limba: 'ro', scheme: 'light', width: 1180 });
  });
});

// The web page before anyone signs in: the sign-in screen alone, nothing of the page around it.
describe('the sign-in screen', () => {
  test('covers the whole window with the page\'s background and offers no sign-out until someone signs in', async () => {
    await s.kroa.call('seteaza_web', { utilizator: 'ana', parola: 'parola-ana' });
    const w = await openWebPage(s.browser, s.kroa.webUrl);
    try {
      const wrong = [];
      for (const scheme of ['light', 'dark']) {
        for (const width of [1180, 390]) {
          await w.page.emulateMedia({ colorScheme: scheme });
          await w.page.setViewportSize({ width, height: 780 });
          await until(() => w.page.evaluate(() => Boolean(document.querySelector('#intrare form')?.checkVisibility())), 'the sign-in screen');
          const seen = await w.page.evaluate(() => {
            const gate = document.getElementById('intrare');
            const r = gate.getBoundingClientRect();
            const out = [];
            if (r.left > 0 || r.top > 0 || r.right < innerWidth || r.bottom < innerHeight) out.push(`the screen is ${r.width}×${r.height} at ${r.left},${r.top}`);
            const bg = getComputedStyle(gate).backgroundColor;
            const page = getComputedStyle(document.body).backgroundColor;
            if (bg !== page) out.push(`its background is ${bg}, the page's ${page}`);
            // Nothing of the page is left uncovered where it could show.
            for (const el of document.querySelectorAll('.app *')) {
              const q = el.getBoundingClientRect();
              if (!el.checkVisibility() || q.width === 0 || q.height === 0 || q.right < 0 || q.bottom < 0 || q.left > innerWidth || q.top > innerHeight) continue;
              const x = Math.min(innerWidth - 1, Math.max(0, q.left + q.width / 2));
              const y = Math.min(innerHeight - 1, Math.max(0, q.top + q.height / 2));
              const top = document.elementFromPoint(x, y);
              if (top && !gate.contains(top)) out.push(`${el.tagName.toLowerCase()}#${el.id} shows beside the sign-in`);
            }
            const signOut = document.getElementById('w-iesi');
            if (signOut && signOut.checkVisibility()) out.push(`"${signOut.textContent}" is offered while nobody is signed in`);
            return out;
          });
          for (const x of seen) wrong.push(`${scheme} ${width}px: ${x}`);
          if (width === 390) await w.page.screenshot({ path: artifact(`intrare-${scheme}-390.png`) });
        }
      }
      assert.deepEqual(wrong.slice(0, 12), []);

      await w.page.fill('#intrare input[name=u]', 'ana');
      await w.page.fill('#intrare input[name=p]', 'parola-ana');
      await w.page.click('#intrare button[type=submit]');
      await until(() => w.page.evaluate(() => Boolean(document.getElementById('w-iesi')?.checkVisibility())), 'the sign-out button once signed in');
      assert.equal(await w.page.evaluate(() => document.getElementById('w-iesi').textContent), 'Ieși (ana)');
      assert.deepEqual(w.errors, []);
    } finally {
      await w.context.close();
    }
  });
});
