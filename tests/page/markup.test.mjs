// The page's markup and style sheet as the browser sees them before any script runs: every
// element the script finds by its id with its start state, the narrow and wide layouts, the
// dark colours, the web page's hiding rules and the hidden attribute.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, servePage } from './harness.mjs';

let browser;
let site;
let shared;

before(async () => {
  [browser, site] = await Promise.all([launchBrowser(), servePage({ globals: false })]);
  const context = await browser.newContext({ javaScriptEnabled: false });
  shared = await context.newPage();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

// The page freshly loaded, with its script off: the markup and the style sheet alone.
async function staticPage(opts = {}) {
  await shared.setViewportSize(opts.viewport || { width: 1180, height: 780 });
  await shared.emulateMedia({ colorScheme: opts.colorScheme || 'light' });
  await shared.goto(site.url);
  return { page: shared, close: async () => {} };
}

// Every element with an id, in document order: the selector it must match and whether it
// starts hidden ("h").
const IDS = `
  brand-nume b
  ver span
  badge-tel span.badge h
  b-sus button.tab.sus
  asc-nav div
  redare-nav div h
  redare-cap div
  b-redare button
  redare-ico svg
  redare-txt span
  b-nota-redare button.doar-pc
  nb-rand button.tab.comut
  nb-marit button.tab.comut
  nb-curata button.tab.comut
  nb-viteza label.tab.viteza-nav>select
  srv span.pill
  p-ziua section.pagina
  pauza-card div.card.pauza h
  pauza-semn span
  pauza-stare b
  pauza-info div
  pauza-cat select
  b-pauza button
  alerte div
  acum div.card h
  acum-titlu h2[data-i18n=now_title]
  acum-info div
  acum-lista div
  acum-asculta div h
  cam-card div.card h
  b-cam button
  cam-img img h
  cam-info div
  z-inapoi .zibar>button
  z-titlu h1
  z-inainte button
  z-azi button[data-i18n=today_btn]
  z-alege select
  surse div
  c-n .cifre4 b
  c-dur b
  c-lung b
  c-tare b
  grafic svg[viewBox="0 0 1000 300"][preserveAspectRatio=none]
  lista-info span
  etich div.surse.etich
  etich-stare div
  b-rand .rand>button[data-i18n=rand_btn]
  viteza label.viteza>select
  marit-l label.viteza
  marit input[type=checkbox]
  curata-l label.viteza
  curata input[type=checkbox]
  rand-stare span
  player audio[controls][preload=none] h
  sterge-bar div.row.sterge-bar.doar-pc h
  sterge-n span
  b-nota-comuna button[data-i18n=note_common]
  b-sterge button.bad
  b-debifeaza button[data-i18n=del_none]
  bifa-toate th.bifa.doar-pc>input[type=checkbox]
  lista tbody
  lista-gol div[data-i18n=no_noises]
  clip-card div.card h
  clip-info div
  video video[controls][preload=none][playsinline] h
  clipuri tbody
  p-telefoane section.pagina h
  noi div.card.warn h
  noi-lista div
  tel-lista div
  tel-gol div[data-i18n=no_phones]
  apk-card div.card
  b-apk button[data-i18n=apk_show]
  apk-ver span
  p-setari section.pagina h
  pc-mic-on input[type=checkbox]
  pc-mic-det div
  pc-mic-nume select
  pc-prag input[type=range][min="30"][max="95"]
  pc-prag-v b
  pc-nivel .metru>i
  pc-prag-linie .metru>b
  pc-mic-stare div
  cam-on input[type=checkbox]
  cam-det div
  cam-stare div
  paza-on .paza-set input[type=checkbox]
  paza-det div
  paza-sens select
  paza-nivel .metru>i
  paza-prag-linie .metru>b
  paza-stare div
  clip-vechi input[type=checkbox]
  cam-alege div
  cam-nume select
  program-card div.card
  prog-mereu input[type=radio][name=prog]
  prog-orar input[type=radio][name=prog]
  prog-det div
  prog-intervale div
  b-prog-adauga button[data-i18n=prog_add]
  b-prog button[data-i18n=save]
  prog-stare span
  web-card div.card
  web-user .campuri input[type=text][autocomplete=off][maxlength="40"]
  web-pass .parola>input[type=password][autocomplete=new-password]
  b-web button[data-i18n=save]
  web-conturi div.conturi
  web-surse div.surse-cont h
  web-stare div
  loc-nume input[type=text][maxlength="40"]
  b-loc button[data-i18n=save]
  tunel-on input[type=checkbox]
  tunel-nume input[placeholder=kroa]
  tunel-adresa input[placeholder]
  tunel-token .parola>input[type=password][autocomplete=off]
  b-tunel button[data-i18n=save]
  b-sterge-token .campuri>button.bad[data-i18n=token_remove] h
  tunel-stare div
  tunel-cmd details.mic li>pre
  b-iesire-toti button[data-i18n=web_logout_all]
  inbox div.path
  b-schimba button[data-i18n=change]
  b-deschide button[data-i18n=open_folder]
  limba select
  pornire input[type=checkbox]
  auto input[type=checkbox]
  kit-card div.card
  b-alege-kit button[data-i18n=kit_open]
  admin-det details
  cf-token input[type=password][autocomplete=off]
  cf-domeniu input[placeholder]
  b-cf-salveaza button[data-i18n=save]
  b-cf-verifica button[data-i18n=adm_check]
  cf-stare div
  kit-loc input
  b-fa-kit button[data-i18n=adm_make]
  kit-facut div.card.accent h
  b-locuri button[data-i18n=adm_places_load]
  locuri div.conturi
  act-card div.card
  act-stare b
  act-note div h
  b-act-instaleaza button[data-i18n=upd_install] h
  b-act-verifica button[data-i18n=upd_check]
  act-auto input[type=checkbox]
  tip div.tip h
`.trim().split('\n').map((line) => {
  const words = line.trim().split(/\s+/);
  const hidden = words.at(-1) === 'h';
  return { id: words[0], sel: words.slice(1, hidden ? -1 : undefined).join(' '), hidden };
});

describe('markup', () => {
  test('every element the script finds by id is there, in order, in its start state', async () => {
    const { page, close } = await staticPage();
    const found = await page.evaluate((ids) => ids.map(({ id, sel }) => {
      const el = document.getElementById(id);
      return el && { matches: el.matches(sel), hidden: el.hasAttribute('hidden'), index: Array.from(document.querySelectorAll('[id]')).indexOf(el) };
    }), IDS);
    IDS.forEach(({ id, sel, hidden }, i) => {
      assert.ok(found[i], `#${id} is missing`);
      assert.ok(found[i].matches, `#${id} is not ${sel}`);
      assert.equal(found[i].hidden, hidden, `#${id} hidden at start`);
      if (i > 0) assert.ok(found[i].index > found[i - 1].index, `#${id} comes after #${IDS[i - 1].id}`);
    });
    const extra = await page.evaluate((known) => Array.from(document.querySelectorAll('[id]'), (e) => e.id)
      .filter((id) => !known.includes(id)), IDS.map((x) => x.id));
    assert.deepEqual(extra, [], 'ids the page does not list');
    await close();
  });

  test('document frame, tabs, zoom and languages', async () => {
    const { page, close } = await staticPage();
    const f = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      title: document.title,
      charset: document.characterSet,
      viewport: document.querySelector('meta[name=viewport]').content,
      sheets: Array.from(document.querySelectorAll('link[rel=stylesheet]'), (l) => l.getAttribute('href')),
      scripts: Array.from(document.scripts, (s) => s.getAttribute('src')),
      lastInBody: document.body.lastElementChild.outerHTML,
      frame: Array.from(document.body.children, (c) => c.tagName + '.' + c.className),
      grid: Array.from(document.querySelector('.app').children, (c) => c.tagName + '.' + c.className),
      tabs: Array.from(document.querySelectorAll('.tab[data-tab]'), (t) => [t.dataset.tab, t.classList.contains('activ'), t.querySelector('[data-i18n]').dataset.i18n]),
      zoom: Array.from(document.querySelectorAll('.zoom [data-zoom]'), (b) => [b.dataset.zoom, b.classList.contains('on')]),
      pages: Array.from(document.querySelectorAll('main > section.pagina'), (p) => p.id),
      limba: Array.from(document.querySelectorAll('#limba option'), (o) => [o.value, o.textContent, o.dataset.i18n ?? null]),
      emptyTexts: Array.from(document.querySelectorAll('[data-i18n]')).filter((e) => e.textContent !== '').length,
      i18n: document.querySelectorAll('[data-i18n]').length,
      figures: ['c-n', 'c-dur', 'c-lung', 'c-tare'].map((id) => document.getElementById(id).textContent),
      logo: document.querySelector('.brand img').getAttribute('src'),
    }));
    assert.equal(f.lang, 'ro');
    assert.equal(f.title, 'Kroa');
    assert.equal(f.charset, 'UTF-8');
    assert.equal(f.viewport, 'width=device-width, initial-scale=1');
    assert.deepEqual(f.sheets, ['style.css']);
    assert.deepEqual(f.scripts, ['app.js']);
    assert.equal(f.lastInBody, '<script type="module" src="app.js"></script>');
    assert.deepEqual(f.frame, ['DIV.app', 'DIV.tip', 'SCRIPT.']);
    assert.deepEqual(f.grid, ['ASIDE.nav', 'MAIN.']);
    assert.deepEqual(f.tabs, [['ziua', true, 'tab_day'], ['telefoane', false, 'phones'], ['setari', false, 'settings']]);
    assert.deepEqual(f.zoom, [['date', true], ['zi', false]]);
    assert.deepEqual(f.pages, ['p-ziua', 'p-telefoane', 'p-setari']);
    assert.deepEqual(f.limba, [['auto', '', 'lang_auto'], ['ro', 'Română', null], ['en', 'English', null], ['de', 'Deutsch', null]]);
    assert.equal(f.emptyTexts, 0, 'texts come from the script, none from the markup');
    assert.ok(f.i18n > 100);
    assert.deepEqual(f.figures, ['0', '0', '–', '–']);
    assert.equal(f.logo, 'iconita.png');
    await close();
  });

  test('the logo is a 128 by 128 RGBA PNG, not interlaced', async () => {
    const r = await fetch(site.url + 'iconita.png');
    const b = Buffer.from(await r.arrayBuffer());
    assert.equal(b.subarray(1, 4).toString('latin1'), 'PNG');
    assert.equal(b.subarray(12, 16).toString('latin1'), 'IHDR');
    assert.deepEqual([b.readUInt32BE(16), b.readUInt32BE(20), b[24], b[25], b[28]], [128, 128, 8, 6, 0]);
  });
});

describe('style', () => {
  // [selector, property, at 760 px, at 761 px]
  const WIDTHS = [
    ['.app', 'grid-template-columns', /^\d+(\.\d+)?px$/, /^210px \d+(\.\d+)?px$/],
    ['.nav', 'flex-direction', 'row', 'column'],
    ['.brand img', 'width', '30px', '38px'],
    ['#srv', 'display', 'none', 'block'],
    ['#b-sus', 'display', 'none', 'flex'],
    ['#asc-nav', 'display', 'none', 'flex'],
    ['main', 'padding', '12px', '22px 28px 40px'],
    ['#z-titlu', 'font-size', '18px', '22px'],
    ['#z-titlu', 'text-align', 'left', 'center'],
    ['.cifre4', 'grid-template-columns', /^[\d.]+px [\d.]+px$/, /^[\d.]+px [\d.]+px [\d.]+px [\d.]+px$/],
    ['#grafic', 'height', '220px', '300px'],
    ['#z-alege', 'max-width', '100%', 'none'],
    ['.card', 'padding', '12px', '16px 18px'],
    ['.rand .viteza', 'display', 'flex', 'none'],
    ['#marit-l', 'display', 'flex', 'none'],
    ['#curata-l', 'display', 'flex', 'none'],
  ];

  test('at 760 px the narrow layout applies, at 761 px the wide one', async () => {
    for (const [width, col] of [[760, 2], [761, 3]]) {
      const { page, close } = await staticPage({ viewport: { width, height: 780 } });
      const got = await page.evaluate((rows) => rows.map(([sel, prop]) => getComputedStyle(document.querySelector(sel))[prop.replace(/-(.)/g, (_, c) => c.toUpperCase())]), WIDTHS);
      WIDTHS.forEach((row, i) => {
        const want = row[col];
        if (want instanceof RegExp) assert.match(got[i], want, `${row[0]} ${row[1]} at ${width} px`);
        else assert.equal(got[i], want, `${row[0]} ${row[1]} at ${width} px`);
      });
      await close();
    }
  });

  // [variable or element, property, light, dark]
  const COLOURS = [
    [':root', '--bg', '#eef2f6', '#0d1b2c'],
    [':root', '--card', 'rgba(255, 255, 255, 0.92)', 'rgba(22, 38, 58, 0.92)'],
    [':root', '--text', '#172331', '#e5edf5'],
    [':root', '--nav', '#2b1a0e', '#1a1008'],
    [':root', '--accent', '#e07b39', '#e07b39'],
    [':root', '--link', '#1f63a8', '#7ab8f5'],
    [':root', '--bad', '#b3261e', '#f08a82'],
    ['body', 'background-color', 'rgb(238, 242, 246)', 'rgb(13, 27, 44)'],
    ['body', 'color', 'rgb(23, 35, 49)', 'rgb(229, 237, 245)'],
    ['.nav', 'background-color', 'rgb(43, 26, 14)', 'rgb(26, 16, 8)'],
    ['.card', 'background-color', 'rgba(255, 255, 255, 0.92)', 'rgba(22, 38, 58, 0.92)'],
    ['.card', 'border-top-color', 'rgb(219, 226, 234)', 'rgb(39, 64, 92)'],
    ['#noi', 'background-color', 'rgb(255, 246, 223)', 'rgb(46, 39, 20)'],
    ['#b-apk', 'background-color', 'rgb(176, 80, 26)', 'rgb(176, 80, 26)'],
  ];

  test('the dark scheme changes the colours and nothing else', async () => {
    const boxes = {};
    for (const [scheme, col] of [['light', 2], ['dark', 3]]) {
      const { page, close } = await staticPage({ colorScheme: scheme });
      const got = await page.evaluate((rows) => rows.map(([sel, prop]) => {
        const el = sel === ':root' ? document.documentElement : document.querySelector(sel);
        el.hidden = false;
        return getComputedStyle(el).getPropertyValue(prop).trim();
      }), COLOURS);
      COLOURS.forEach((row, i) => assert.equal(got[i], row[col], `${row[0]} ${row[1]} in the ${scheme} scheme`));
      boxes[scheme] = await page.evaluate(() => ['.nav', 'main', '.zibar', '.cifre4', '#grafic', '#srv', '#b-sus']
        .map((s) => JSON.stringify(document.querySelector(s).getBoundingClientRect())));
      await close();
    }
    assert.deepEqual(boxes.dark, boxes.light);
  });

  test('hidden wins over every display rule', async () => {
    const { page, close } = await staticPage();
    const shown = await page.evaluate(() => ['#b-sus', '.tab[data-tab=ziua]', '.app', '.cifre4', '#srv', '.nav-jos'].map((s) => {
      const el = document.querySelector(s);
      const before = getComputedStyle(el).display;
      el.hidden = true;
      return [s, before, getComputedStyle(el).display];
    }));
    for (const [s, before, after] of shown) {
      assert.notEqual(before, 'none', s);
      assert.equal(after, 'none', s);
    }
    await close();
  });

  test('the web page hides everything that changes something', async () => {
    const { page, close } = await staticPage();
    const sel = ['.tab[data-tab=setari]', '#p-setari', '#bifa-toate', '#sterge-bar', '#b-nota-redare', '#apk-card', '#noi',
      '#pauza-cat', '#b-pauza', 'button[data-a]', 'button[data-cale]', 'input[data-bifa]', '.tab[data-tab=ziua]',
      '.tab[data-tab=telefoane]', '#pauza-card', '#tel-lista', '#lista'];
    const visible = (web) => page.evaluate(([selectors, isWeb]) => {
      document.documentElement.classList.toggle('web', isWeb);
      if (!document.querySelector('button[data-a]')) {
        document.getElementById('tel-lista').innerHTML = '<button data-a="accepta" data-id="x">a</button>';
        document.getElementById('lista').innerHTML =
          '<tr><td class="bifa doar-pc"><input type="checkbox" data-bifa="p"></td><td><button data-cale="p">f</button></td></tr>';
      }
      for (const id of ['p-setari', 'p-telefoane', 'noi', 'pauza-card', 'sterge-bar']) document.getElementById(id).hidden = false;
      return selectors.map((s) => getComputedStyle(document.querySelector(s)).display !== 'none'
        && getComputedStyle(document.querySelector(s).parentElement).display !== 'none');
    }, [sel, web]);
    const inWindow = await visible(false);
    const onWeb = await visible(true);
    sel.forEach((s, i) => {
      assert.equal(inWindow[i], true, `${s} shows in the window`);
      assert.equal(onWeb[i], i >= sel.length - 5, `${s} on the web page`);
    });
    await close();
  });
});
