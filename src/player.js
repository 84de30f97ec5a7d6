// The player and sequence play.
import { L } from './texts.js';
import { $, aziStr, citeste, comanda, esc, laSchimbare, logheaza, ofera, pastreaza, puneHtml, textEroare } from './format.js';
import { S } from './state.js';
import { CALE_PAUZA, CALE_PLAY, durata, evVizibile, inregistrare, ziScurta } from './day-data.js';
import { arataZi } from './day.js';
import { pregatesteSunet } from './sound.js';

// One noise at a time plays in the audio element. In sequence the next noise is fetched and
// prepared while the current one plays, so that a phone with its screen off never sits in
// silence long enough for the browser to suspend the page; at the end of today a second of
// silence loops until a new noise arrives.

const VITEZE = [0.5, 0.6, 0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 1, 1.1, 1.2, 1.25, 1.3, 1.5, 1.75, 2];

let blobUrl = '';

export let linisteUrl = '';

let redareTimer = 0;

export const player = () => $('player');

export function redaLiniste() {
  return Boolean(linisteUrl) && player().src === linisteUrl;
}

export function seReda() {
  const p = player();
  return Boolean(S.selectat) && !p.hidden && Boolean(p.src) && !redaLiniste();
}

function vitezaAleasa() {
  const v = Number(citeste('kroa_viteza'));
  return Number.isFinite(v) && v > 0 ? v : 1;
}

// A rate the browser refuses (far outside its range) plays at normal speed.
function puneViteza(x) {
  const p = player();
  try {
    p.defaultPlaybackRate = x;
    p.playbackRate = x;
  } catch (_) {
    p.defaultPlaybackRate = 1;
    p.playbackRate = 1;
  }
}

export function seteazaViteza(x) {
  pastreaza('kroa_viteza', String(x));
  puneViteza(x);
  for (const id of ['viteza', 'nb-viteza']) $(id).value = String(x);
}

export function umpleViteze() {
  const stocata = vitezaAleasa();
  const aleasa = VITEZE.includes(stocata) ? stocata : 1;
  for (const id of ['viteza', 'nb-viteza']) {
    const sel = $(id);
    sel.innerHTML = VITEZE.map((v) => `<option value="${v}">${Math.round(v * 100)}%</option>`).join('');
    sel.value = String(aleasa);
  }
}

export async function asculta(cale, dinRand = false) {
  S.selectat = cale;
  S.asteptRand = false;
  let merge = false;
  try {
    const gata = S.rezerva && S.rezerva.cale === cale ? S.rezerva.buf : null;
    S.rezerva = null;
    const buf = gata || pregatesteSunet(await comanda('audio', { cale }));
    // Another noise was chosen while this one was on its way: that one plays.
    if (S.selectat !== cale) return false;
    if (blobUrl) URL.revokeObjectURL(blobUrl);
    blobUrl = URL.createObjectURL(new Blob([buf], { type: 'audio/wav' }));
    const p = player();
    p.loop = false;
    p.src = blobUrl;
    puneViteza(vitezaAleasa());
    p.hidden = false;
    p.play().catch(() => {});
    infoMedia(cale);
    merge = true;
    if (!dinRand) S.eroareRedare = '';
  } catch (e) {
    logheaza(e);
    if (S.selectat !== cale) return false;
    const ev = inregistrare(cale);
    S.eroareRedare = L.play_err(ev ? ev.ora : cale.split(/[\\/]/).pop(), textEroare(e));
  }
  arataZi();
  if (!document.hidden) {
    const rand = $('lista').querySelector(`tr[data-ev="${CSS.escape(cale)}"]`);
    if (rand) rand.scrollIntoView({ block: 'nearest', behavior: 'instant' });
  }
  if (S.laRand) {
    // A noise that cannot be played (deleted meanwhile) does not stop the sequence.
    if (merge) pregatesteUrmatorul();
    else urmatorul();
  }
  return merge;
}

function urmatorulDupa(ev) {
  return ev[ev.findIndex((e) => e.cale === S.selectat) + 1] || null;
}

async function pregatesteUrmatorul() {
  const urm = urmatorulDupa(evVizibile());
  if (!urm || (S.rezerva && S.rezerva.cale === urm.cale)) return;
  try {
    const bytes = await comanda('audio', { cale: urm.cale });
    if (S.laRand) S.rezerva = { cale: urm.cale, buf: pregatesteSunet(bytes) };
  } catch (_) {
    // fetched again when its turn comes
  }
}

function urmatorul() {
  const urm = urmatorulDupa(evVizibile());
  if (urm) {
    S.gataRand = false;
    asculta(urm.cale, true);
    return;
  }
  if (S.ziCurenta === aziStr()) {
    S.asteptRand = true;
    if (S.laRand) canta_liniste();
  } else {
    S.gataRand = true;
    S.laRand = false;
  }
  arataRand();
}

export function intarziere(e) {
  if (S.ziCurenta !== aziStr()) return '';
  const [h, m, s] = String(e.ora).split(':').map(Number);
  const d = new Date();
  const sec = d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds() - (h * 3600 + m * 60 + (s || 0));
  return sec >= 60 ? durata(sec) : '';
}

function arataRand() {
  for (const id of ['b-rand', 'nb-rand']) {
    $(id).classList.toggle('on', S.laRand);
    $(id).title = L.rand_hint;
  }
  const e = inregistrare(S.selectat);
  let t = '';
  if (S.laRand && S.asteptRand) t = L.rand_wait;
  else if (S.laRand && e) t = L.rand_playing(e.ora, intarziere(e));
  else if (!S.laRand && S.gataRand) t = L.rand_end;
  $('rand-stare').textContent = S.eroareRedare ? S.eroareRedare + (t ? ' · ' + t : '') : t;
}

function laRandClic() {
  S.laRand = !S.laRand;
  S.asteptRand = false;
  S.gataRand = false;
  S.eroareRedare = '';
  const p = player();
  if (!S.laRand) {
    S.rezerva = null;
    opresteLiniste();
  } else if (p.hidden || p.paused || p.ended) {
    const ev = evVizibile();
    const gasit = ev.some((e) => e.cale === S.selectat);
    // The looping silence counts as the end of the last noise.
    const terminat = p.ended || redaLiniste();
    if (gasit && !p.hidden && !terminat) p.play().catch(() => {});
    else if (gasit && terminat) urmatorul();
    else if (ev.length > 0) asculta(ev[0].cale, true);
    else if (S.ziCurenta === aziStr()) {
      S.asteptRand = true;
      canta_liniste();
    }
  }
  arataRand();
}

function arataRedare() {
  const activ = seReda();
  const canta = cantaAcum();
  $('redare-nav').hidden = !activ;
  if (activ) {
    const e = inregistrare(S.selectat);
    puneHtml($('redare-cap'), e ? `${canta ? '▶' : '⏸'} ${esc(e.ora)} · ${esc(e.telefon)}<span class="redare-zi">${esc(ziScurta(S.ziCurenta))}</span>` : '');
    $('redare-ico').innerHTML = `<path d="${canta ? CALE_PAUZA : CALE_PLAY}"/>`;
    $('redare-txt').textContent = canta ? L.pause_btn : L.resume_btn;
  }
  // Only the buttons whose look changes: the one that showed the pause, the one that now does.
  const lista = $('lista');
  const alAcum = canta ? lista.querySelector(`button[data-play="${CSS.escape(S.selectat)}"]`) : null;
  for (const b of lista.querySelectorAll('button.play.reda')) if (b !== alAcum) aratDeRedat(b, false);
  if (alAcum && !alAcum.classList.contains('reda')) aratDeRedat(alAcum, true);
}

function aratDeRedat(b, acesta) {
  b.classList.toggle('reda', acesta);
  b.title = acesta ? L.pause_btn : L.listen;
}

// The noise chosen is playing now (not paused, not ended).
function cantaAcum() {
  const p = player();
  return seReda() && !p.paused && !p.ended;
}

export function pauzaSauContinua() {
  if (!seReda()) return;
  const p = player();
  if (p.paused || p.ended) p.play().catch(() => {});
  else p.pause();
}

// One second of 8 kHz mono silence as a 16-bit WAV.
function wavLiniste() {
  const n = 8000;
  const buf = new ArrayBuffer(44 + 2 * n);
  const dv = new DataView(buf);
  const scrie = (at, s) => { for (let i = 0; i < s.length; i++) dv.setUint8(at + i, s.charCodeAt(i)); };
  scrie(0, 'RIFF');
  dv.setUint32(4, 36 + 2 * n, true);
  scrie(8, 'WAVEfmt ');
  dv.setUint32(16, 16, true);
  dv.setUint16(20, 1, true);
  dv.setUint16(22, 1, true);
  dv.setUint32(24, n, true);
  dv.setUint32(28, 2 * n, true);
  dv.setUint16(32, 2, true);
  dv.setUint16(34, 16, true);
  scrie(36, 'data');
  dv.setUint32(40, 2 * n, true);
  return buf;
}

export function canta_liniste() {
  if (!linisteUrl) linisteUrl = URL.createObjectURL(new Blob([wavLiniste()], { type: 'audio/wav' }));
  const p = player();
  if (redaLiniste() && !p.paused) return;
  p.loop = true;
  p.src = linisteUrl;
  p.play().catch(() => {});
}

export function opresteLiniste() {
  if (!redaLiniste()) return;
  const p = player();
  p.pause();
  p.loop = false;
}

export function infoMedia(cale) {
  try {
    const e = inregistrare(cale);
    if (!e || !('mediaSession' in navigator) || typeof MediaMetadata !== 'function') return;
    navigator.mediaSession.metadata = new MediaMetadata({ title: `${e.ora} · ${e.telefon}`, artist: 'Kroa', album: S.ziCurenta });
    navigator.mediaSession.setActionHandler('nexttrack', () => urmatorul());
  } catch (_) {
    // a browser without it plays all the same
  }
}

// A playback switch changed: the prepared next noise was made with the old choice, and the
// noise in the player is fetched and prepared again where it was.
async function pregatesteDinNou() {
  S.rezerva = null;
  if (S.laRand) pregatesteUrmatorul();
  const p = player();
  if (!S.selectat || p.hidden || !p.src || redaLiniste()) return;
  const cale = S.selectat;
  const poz = p.currentTime;
  const canta = !p.paused && !p.ended;
  if (!(await asculta(cale)) || S.selectat !== cale) return;
  p.currentTime = poz;
  if (!canta) p.pause();
}

// While the window plays a noise and the PC microphone is on, the program is told every
// second, so that the microphone does not record the speakers.
function anuntaRedarea() {
  const p = player();
  if (window.KROA_WEB || p.paused || p.ended || p.muted || redaLiniste() || !(S.ultim && S.ultim.pc_microfon)) return;
  comanda('redare_pc').catch(() => {});
  clearTimeout(redareTimer);
  redareTimer = setTimeout(anuntaRedarea, 1000);
}

umpleViteze();
for (const id of ['viteza', 'nb-viteza']) laSchimbare(id, (e) => seteazaViteza(Number(e.target.value)));
for (const ev of ['play', 'pause', 'ended', 'emptied']) player().addEventListener(ev, arataRedare);
player().addEventListener('ended', () => { if (S.laRand) urmatorul(); });
player().addEventListener('playing', anuntaRedarea);
// A rate chosen in the player's own menu is kept like one from the selectors.
player().addEventListener('ratechange', () => {
  const p = player();
  const r = p.playbackRate;
  if (VITEZE.includes(r) && (r !== Number($('viteza').value) || r !== p.defaultPlaybackRate)) seteazaViteza(r);
});
$('b-rand').addEventListener('click', laRandClic);
$('nb-rand').addEventListener('click', () => $('b-rand').click());
$('b-redare').addEventListener('click', pauzaSauContinua);

ofera({ seReda, cantaAcum, asculta, urmatorul, arataRand, arataRedare, pauzaSauContinua, pregatesteDinNou });
