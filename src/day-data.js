// The days and the loaded day's data: the day list, loading a day, and what the chart, the
// list, the player and the live panel all read of it (sources, colours, lengths, labels).
// Loading a day has it drawn by the day view (day.js), which calls down to them.
import { L } from './texts.js';
import { $, apel, aziStr, comanda, esc, logheaza } from './format.js';
import { ascunse, bifate, S } from './state.js';

export async function incarcaZile() {
  const lista = await comanda('zile');
  S.zile = Array.isArray(lista) ? lista : [];
  const azi = aziStr();
  const numar = new Map(S.zile.map((z) => [z.zi, z.zgomote]));
  const zi = S.zile.map((z) => z.zi);
  if (!zi.includes(azi)) zi.unshift(azi);
  // The counts are part of the key too, so that a day's count follows its new noises.
  const cheie = zi.map((z) => z + ':' + (numar.get(z) ?? '')).join(',') + S.limbaAfisata;
  const sel = $('z-alege');
  if (sel.dataset.k !== cheie) {
    sel.innerHTML = zi.map((z) => {
      const text = numar.has(z) ? `${z} · ${numar.get(z)}` : z;
      return `<option value="${esc(z)}">${esc(text)}</option>`;
    }).join('');
    sel.dataset.k = cheie;
  }
  if (!S.ziCurenta) S.ziCurenta = azi;
  sel.value = S.ziCurenta;
}

export async function incarcaZi(zi) {
  if (zi !== S.ziCurenta) {
    S.selectat = '';
    bifate.clear();
    S.clipSelectat = '';
    const video = $('video');
    video.pause();
    video.hidden = true;
  }
  S.ziCurenta = zi;
  const date = await comanda('zi', { zi });
  if (zi !== S.ziCurenta) return;  // another day was asked for meanwhile
  S.ziDate = date;
  $('z-alege').value = zi;
  apel('arataZi');
}

export function mutaZi(d) {
  const zileAlese = Array.from($('z-alege').options, (o) => o.value).sort();
  const i = zileAlese.indexOf(S.ziCurenta);
  const j = i + d;
  if (i >= 0 && j >= 0 && j < zileAlese.length) incarcaZi(zileAlese[j]).catch(logheaza);
}

// ---- The day's data ------------------------------------------------------------------------

export const PC = 'PC';
const CULORI = ['#e07b39', '#2e9e6b', '#8e44ad', '#c0392b', '#d4a017', '#16a3b8'];
const CULOARE_PC = '#1f63a8';
export const CULOARE_CLIP = '#7a52c7';
export const ETICHETE = [
  ['conversatie', '🗣'], ['voce', '💬'], ['tv_muzica', '📺'], ['caine', '🐶'],
  ['copil', '👶'], ['usa', '🚪'], ['pisica', '🐱'],
];
export const CALE_PLAY = 'M2 1l7 4-7 4z';
export const CALE_PAUZA = 'M2 1h2.2v8H2zM5.8 1H8v8H5.8z';

export function durata(s) {
  if (s < 60) return `${s} ${L.sec}`;
  const m = Math.floor(s / 60);
  const r = s % 60;
  if (m < 60) return `${m} ${L.min}` + (r !== 0 ? ` ${r} ${L.sec}` : '');
  return `${Math.floor(m / 60)} h ${m % 60} ${L.min}`;
}

function dataLocala(zi) {
  const [a, l, z] = String(zi).split('-').map(Number);
  return new Date(a, l - 1, z);
}

export function ziTitlu(zi) {
  return dataLocala(zi).toLocaleDateString(L.locale, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
}

export function ziScurta(zi) {
  return dataLocala(zi).toLocaleDateString(L.locale, { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' });
}

export const doiCifre = (n) => String(n).padStart(2, '0');

// Kept per loaded day record: a render asks for the sources once per noise.
let surseCache = { date: null, surse: [] };

export function surseZi() {
  if (!S.ziDate) return [];
  if (surseCache.date === S.ziDate) return surseCache.surse;
  const nume = new Set();
  for (const s of S.ziDate.niveluri || []) nume.add(s.telefon);
  for (const e of S.ziDate.evenimente || []) nume.add(e.telefon);
  const surse = [...nume].sort((x, y) => (x === PC) - (y === PC) || x.localeCompare(y));
  surseCache = { date: S.ziDate, surse };
  return surse;
}

export function culoare(nume) {
  if (nume === PC) return CULOARE_PC;
  const i = surseZi().filter((s) => s !== PC).indexOf(nume);
  return CULORI[Math.max(0, i) % CULORI.length];
}

export function pragSursa(nume) {
  if (!S.ultim) return null;
  if (nume === PC) return S.ultim.pc_microfon ? S.ultim.pc_prag : null;
  const tel = (S.ultim.telefoane || []).find((t) => t.nume === nume);
  const prag = tel && tel.telefon ? tel.telefon.prag : 0;
  return prag > 0 ? prag : null;
}

export function evSurse() {
  return S.ziDate ? (S.ziDate.evenimente || []).filter((e) => !ascunse.has(e.telefon)) : [];
}

export function evVizibile() {
  const ev = evSurse();
  return S.filtruEt ? ev.filter((e) => (e.etichete || []).includes(S.filtruEt)) : ev;
}

export function clipuriZi() {
  return (S.ziDate && S.ziDate.clipuri) || [];
}

export function clipLa(e) {
  return clipuriZi().find((c) => c.sec <= e.sec + e.durata && c.sec + c.durata >= e.sec);
}

export function iconite(e) {
  const et = e.etichete || [];
  return ETICHETE.filter(([k]) => et.includes(k) && !(k === 'voce' && et.includes('conversatie')))
    .map(([k, icon]) => `<span class="et" title="${esc(L['et_' + k])}">${icon}</span>`).join('');
}

export function notaHtml(nota) {
  return nota ? ` <span class="nota" title="${esc(nota)}">📝 ${esc(nota)}</span>` : '';
}

// A noise or a clip of the loaded day, by its path.
export function inregistrare(cale) {
  if (!S.ziDate) return null;
  return (S.ziDate.evenimente || []).find((e) => e.cale === cale) || clipuriZi().find((c) => c.cale === cale) || null;
}
