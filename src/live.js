// The live panel: each source's level now, and listening to a source live.
import { L } from './texts.js';
import { $, apel, comanda, esc, logheaza, ofera, puneHtml } from './format.js';
import { S } from './state.js';
import { culoare, durata, PC } from './day-data.js';

export async function incarcaLive() {
  if (document.hidden || S.tabActiv !== 'ziua') return;
  let r;
  try {
    r = await comanda('live');
  } catch (e) {
    logheaza(e);
    return;
  }
  S.liveUltim = r;
  apel('arataAcum');
}

// The panel's rows: level codes that mean a pause name their text; -3 is a microphone taken
// by another program.
const PAUZE_LIVE = { '-2': 'now_paused', '-4': 'now_off', '-5': 'now_playback' };
const VECHI_MS = 15000;

export let ascultaSeq = 0n;
export let actx = null;

let ascultaTimer = 0;

function randViu(s, acum) {
  const nivel = Number(s.nivel) || 0;
  const pauza = PAUZE_LIVE[nivel] ? L[PAUZE_LIVE[nivel]] : '';
  const ocupat = nivel === -3;
  const varsta = acum - Number(s.ms);
  const vechi = Boolean(pauza) || ocupat || varsta > VECHI_MS;
  const prag = Number(s.prag) || 0;
  const tare = !vechi && prag > 0 && nivel >= prag;
  const ascultat = s.nume === S.ascultaSursa;
  let stare = '';
  if (pauza) stare = pauza;
  else if (ocupat) stare = L.now_taken;
  else if (vechi) stare = L.now_stale(durata(Math.round(varsta / 1000)));
  else if (s.inregistreaza) stare = L.now_rec;
  const latime = vechi ? 0 : Math.max(0, nivel);
  const motiv = pauza || (ocupat ? L.now_taken : s.sunet ? '' : L.now_no_sound);
  return `<div class="viu${vechi ? ' vechi' : ''}">` +
    `<span class="sursa"><i style="background:${culoare(s.nume)}"></i>${esc(s.nume)}</span>` +
    `<div class="metru"><i${tare ? ' class="tare"' : ''} style="width:${latime}%"></i>${prag > 0 ? `<b style="left:${prag}%"></b>` : ''}</div>` +
    `<b class="nr">${vechi ? '–' : latime}</b>` +
    `<span class="rec${s.inregistreaza && !vechi ? ' on' : ''}">${esc(stare)}</span>` +
    `<button class="asc${ascultat ? '' : ' ghost'}" data-asculta="${esc(s.nume)}"${motiv ? ` disabled title="${esc(motiv)}"` : ''}>` +
    `${esc(ascultat ? L.now_stop : L.now_listen)}</button></div>`;
}

function arataAcum() {
  const linie = $('acum-asculta');
  linie.hidden = !S.ascultaSursa;
  linie.textContent = S.ascultaSursa ? L.now_listening(S.ascultaSursa) : '';
  const surse = S.liveUltim && Array.isArray(S.liveUltim.surse) ? S.liveUltim.surse : [];
  $('acum').hidden = surse.length === 0;
  if (surse.length === 0) return;
  $('acum-info').textContent = L.now_info;
  const loc = window.KROA_LOC || '';
  $('acum-titlu').textContent = loc ? L.now_title_loc(loc) : L.now_title;
  const acum = Number(S.liveUltim.acum);
  puneHtml($('acum-lista'), surse.map((s) => randViu(s, acum)).join(''));
}

// The sequence number goes back as `dupa` exactly: a number while it is one, else its digits
// (the web bridge writes it into the query as text; the window's bridge as raw JSON).
export function dupaArg(seq) {
  if (seq <= BigInt(Number.MAX_SAFE_INTEGER)) return Number(seq);
  if (window.KROA_WEB) return seq;
  return typeof JSON.rawJSON === 'function' ? JSON.rawJSON(seq.toString()) : Number(seq);
}

// Schedules one reply's samples on the context's clock, back to back with the ones before;
// after a gap (or too much queued ahead) they start a second from now, faded in.
export function programeazaSunet(ctx, filtru, dv, n) {
  const buf = ctx.createBuffer(1, n, 16000);
  const d = buf.getChannelData(0);
  for (let i = 0; i < n; i++) d[i] = dv.getInt16(8 + 2 * i, true) / 32768;
  const acum = ctx.currentTime;
  if (S.urmTimp - acum > 4) S.urmTimp = 0;
  const gol = S.urmTimp < acum + 0.05;
  const t = gol ? acum + 1.0 : S.urmTimp;
  if (gol) {
    const r = Math.min(n, 80);
    for (let i = 0; i < r; i++) d[i] *= i / r;
  }
  const sursa = ctx.createBufferSource();
  sursa.buffer = buf;
  sursa.connect(filtru);
  sursa.start(t);
  S.urmTimp = t + n / 16000;
}

async function pasAscultare(sursa, ctx, filtru) {
  const curent = () => sursa === S.ascultaSursa && ctx === actx;
  if (!curent()) return;
  // A phone heard through the PC's speakers must not be recorded by the PC microphone.
  if (!window.KROA_WEB && sursa !== PC && S.ultim && S.ultim.pc_microfon) comanda('redare_pc').catch(() => {});
  try {
    const r = await comanda('asculta', { sursa, dupa: dupaArg(ascultaSeq) });
    const bytes = ArrayBuffer.isView(r) ? r.buffer.slice(r.byteOffset, r.byteOffset + r.byteLength) : r;
    if (!(bytes instanceof ArrayBuffer) || bytes.byteLength < 8) throw new Error('asculta: a reply under 8 bytes');
    const dv = new DataView(bytes);
    const n = Math.floor((bytes.byteLength - 8) / 2);
    if (curent()) {
      ascultaSeq = dv.getBigUint64(0, true);
      if (n > 0) programeazaSunet(ctx, filtru, dv, n);
    }
  } catch (e) {
    logheaza(e);
  }
  if (curent()) ascultaTimer = setTimeout(() => pasAscultare(sursa, ctx, filtru), 250);
}

export function pornesteAscultarea(sursa) {
  opresteAscultarea();
  S.ascultaSursa = sursa;
  ascultaSeq = 0n;
  S.urmTimp = 0;
  let ctx;
  try {
    ctx = new AudioContext();
  } catch (e) {
    logheaza(e);
    S.ascultaSursa = '';
    return;
  }
  actx = ctx;
  // Takes out the low rumble (a fan, a refrigerator) and keeps voices and barking.
  const filtru = ctx.createBiquadFilter();
  filtru.type = 'highpass';
  filtru.frequency.value = 150;
  filtru.connect(ctx.destination);
  pasAscultare(sursa, ctx, filtru);
}

export function opresteAscultarea() {
  S.ascultaSursa = '';
  clearTimeout(ascultaTimer);
  if (actx) {
    try {
      actx.close().catch(() => {});
    } catch (_) {
      // already closed
    }
    actx = null;
  }
}

ofera({ arataAcum, pornesteAscultarea, opresteAscultarea });
