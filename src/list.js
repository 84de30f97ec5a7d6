// The list of noises, their notes, ticks and deletion.
import { L } from './texts.js';
import { $, apel, comanda, esc, logheaza, ofera, textEroare } from './format.js';
import { bifate, S } from './state.js';
import { clipLa, clipuriZi, culoare, CULOARE_CLIP, durata, ETICHETE, evVizibile, iconite, incarcaZi, incarcaZile, inregistrare, notaHtml } from './day-data.js';

let clipUrl = '';

// ---- The list of noises

// Where a narrow list has no room for its text, the button keeps only its icon (drawn by the
// style sheet).
const butonDosar = (cale) =>
  `<button class="ghost dosar" data-cale="${cale}" title="${esc(L.show_in_folder)}">${esc(L.show_in_folder)}</button>`;

export function arataLista(ev) {
  const total = S.ziDate ? (S.ziDate.evenimente || []).length : 0;
  let info = '';
  if (total > 0) {
    const filtru = ETICHETE.some(([k]) => k === S.filtruEt) ? L['et_' + S.filtruEt] : S.filtruEt;
    info = S.filtruEt ? L.list_filt(ev.length, total, filtru) : L.list_info(ev.length, total);
  }
  $('lista-info').textContent = info;
  $('lista-gol').hidden = ev.length > 0;

  const cai = new Set(ev.map((e) => e.cale));
  for (const c of [...bifate]) if (!cai.has(c)) bifate.delete(c);

  // The whole list as one text, each row's play button already showing what plays.
  const reda = Boolean(apel('cantaAcum'));
  const culori = new Map();
  $('lista').innerHTML = ev.map((e) => {
    let c = culori.get(e.telefon);
    if (!c) culori.set(e.telefon, (c = culoare(e.telefon)));
    const cale = esc(e.cale);
    const cls = 'ev-row' + (e.cale === S.selectat ? ' sel' : '') + (bifate.has(e.cale) ? ' bifat' : '');
    const sunete = e.sunete && e.sunete.length
      ? ` title="${esc(L.et_heard + ': ' + e.sunete.map(([n, p]) => `${n} ${p}%`).join(', '))}"` : '';
    const clip = clipLa(e);
    // Without a clip its place stays empty, so the actions line up from row to row.
    const butonClip = clip ? `<button class="ghost clip" data-clip="${esc(clip.cale)}" data-clip-t="${Math.max(0, e.sec - clip.sec)}" title="${esc(L.clip_at)}">🎥</button>`
      : '<span class="clip"></span>';
    const acesta = reda && e.cale === S.selectat;
    return `<tr class="${cls}" data-ev="${cale}">` +
      `<td class="bifa doar-pc"><input type="checkbox" data-bifa="${cale}"${bifate.has(e.cale) ? ' checked' : ''}></td>` +
      `<td class="ora">${esc(e.ora)}</td>` +
      `<td class="et-col"${sunete}>${iconite(e)}</td>` +
      `<td class="src-col"><span class="sursa"><i style="background:${c}"></i><span class="sursa-nume">${esc(e.telefon)}</span></span>${notaHtml(e.nota)}</td>` +
      `<td class="num dur">${esc(durata(e.durata))}</td>` +
      `<td class="varf-col"><span class="varf" style="width:${Math.max(4, (e.varf - 30) * 2)}px;background:${c}"></span>${esc(e.varf)}</td>` +
      `<td class="num act"><button class="play${acesta ? ' reda' : ''}" data-play="${cale}" title="${esc(acesta ? L.pause_btn : L.listen)}"></button>` +
      `<span class="alte">${butonDosar(cale)}${butonClip}` +
      `<button class="ghost doar-pc" data-nota="${cale}" title="${esc(e.nota ? L.note_edit : L.note_add)}">📝</button>` +
      `<button class="del doar-pc" data-sterge="${cale}" title="${esc(L.del_one)}"></button></span></td></tr>`;
  }).join('');

  arataBifate(ev);
  apel('arataRedare');
  arataClipuri();
}

function arataBifate(ev = evVizibile()) {
  const n = bifate.size;
  $('sterge-bar').hidden = n === 0;
  $('sterge-n').textContent = L.del_n(n);
  $('b-sterge').textContent = L.del_btn;
  const toate = $('bifa-toate');
  toate.checked = n > 0 && n === ev.length;
  toate.indeterminate = n > 0 && n < ev.length;
  toate.title = L.del_all;
}

function arataClipuri() {
  const clipuri = clipuriZi();
  $('clip-card').hidden = clipuri.length === 0;
  if (clipuri.length === 0) return;
  $('clip-info').textContent = L.clips_info(clipuri.length);
  $('clipuri').innerHTML = clipuri.map((c) => {
    const cale = esc(c.cale);
    return `<tr${c.cale === S.clipSelectat ? ' class="sel"' : ''}>` +
      `<td class="ora src-col">${esc(c.ora)}${notaHtml(c.nota)}</td>` +
      `<td class="num">${esc(durata(c.durata))}</td>` +
      `<td><span class="varf" style="width:${Math.max(4, Math.min(100, c.miscare * 4))}px;background:${CULOARE_CLIP}"></span>${esc(c.miscare)}%</td>` +
      `<td class="num act"><button class="play" data-clip="${cale}" title="${esc(L.clip_play)}"></button>` +
      butonDosar(cale) +
      `<button class="ghost doar-pc" data-nota="${cale}" title="${esc(c.nota ? L.note_edit : L.note_add)}">📝</button>` +
      `<button class="del doar-pc" data-sterge="${cale}" title="${esc(L.del_one)}"></button></td></tr>`;
  }).join('');
}

// The clip last asked for while its bytes come: a second click on it waits for the same
// bytes, and a clip asked for earlier never replaces it when its answer comes late.
let clipCerut = null;

async function vedeClip(cale, t) {
  try {
    const video = $('video');
    if (cale !== S.clipSelectat || !clipUrl) {
      if (!clipCerut || clipCerut.cale !== cale || clipCerut.gata) clipCerut = { cale, gata: false, bytes: comanda('video', { cale }) };
      const cerut = clipCerut;
      let bytes;
      try {
        bytes = await cerut.bytes;
      } finally {
        cerut.gata = true;
      }
      if (clipCerut !== cerut) return;
      if (cale !== S.clipSelectat || !clipUrl) {
        if (clipUrl) URL.revokeObjectURL(clipUrl);
        clipUrl = URL.createObjectURL(new Blob([bytes], { type: 'video/mp4' }));
        video.src = clipUrl;
        S.clipSelectat = cale;
      }
    } else {
      clipCerut = null;
    }
    $('player').pause();
    video.hidden = false;
    video.currentTime = t;
    video.play().catch(() => {});
    arataClipuri();
    video.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
  } catch (e) {
    logheaza(e);
  }
}

// ---- Notes, ticks and deletion

async function scrieNota(cale) {
  const r = inregistrare(cale);
  if (!r) return;
  const text = window.prompt(L.note_prompt(r.ora), r.nota || '');
  if (text === null) return;
  try {
    r.nota = await comanda('seteaza_nota', { cale, text });
  } catch (e) {
    window.alert(L.note_err(textEroare(e)));
  }
  apel('arataZi');
}

async function notaComuna() {
  const ev = ((S.ziDate && S.ziDate.evenimente) || []).filter((e) => bifate.has(e.cale));
  if (ev.length === 0) return;
  const aceeasi = ev.every((e) => (e.nota || '') === (ev[0].nota || ''));
  const text = window.prompt(L.note_common_prompt(ev.length), aceeasi ? ev[0].nota || '' : '');
  if (text === null) return;
  let esuate = 0;
  for (const e of ev) {
    try {
      e.nota = await comanda('seteaza_nota', { cale: e.cale, text });
    } catch (_) {
      esuate++;
    }
  }
  if (esuate > 0) window.alert(L.note_err(`${esuate} / ${ev.length}`));
  apel('arataZi');
}

export async function sterge(cai) {
  if (cai.length === 0 || !window.confirm(L.del_confirm(cai.length))) return;
  if (cai.includes(S.selectat)) {
    const player = $('player');
    player.pause();
    player.hidden = true;
    S.selectat = '';
    S.laRand = false;
  }
  // The player's prepared next noise may be one of these.
  S.rezerva = null;
  try {
    await comanda('sterge_zgomote', { cai });
  } catch (e) {
    window.alert(L.del_err(textEroare(e)));
  }
  for (const c of cai) bifate.delete(c);
  try {
    await incarcaZile();
  } catch (e) {
    logheaza(e);
  }
  await incarcaZi(S.ziCurenta).catch(logheaza);
}

function laBifa(e) {
  const box = e.target instanceof Element ? e.target.closest('input[data-bifa]') : null;
  if (!box) return;
  const cale = box.dataset.bifa;
  if (box.checked) bifate.add(cale);
  else bifate.delete(cale);
  const rand = box.closest('tr');
  if (rand) rand.classList.toggle('bifat', box.checked);
  arataBifate();
}

function laBifaToate(e) {
  bifate.clear();
  if (e.target.checked) for (const ev of evVizibile()) bifate.add(ev.cale);
  arataLista(evVizibile());
}

$('lista').addEventListener('change', laBifa);
$('bifa-toate').addEventListener('change', laBifaToate);
$('b-debifeaza').addEventListener('click', () => {
  bifate.clear();
  arataLista(evVizibile());
});
$('b-sterge').addEventListener('click', () => sterge([...bifate]));
$('b-nota-comuna').addEventListener('click', notaComuna);
$('b-nota-redare').addEventListener('click', () => {
  $('player').pause();
  scrieNota(S.selectat);
});
$('player').addEventListener('play', () => $('video').pause());

ofera({ vedeClip, scrieNota, sterge });
