// The page's languages: the text tables and the one in use. Every visible text comes from
// the table L, through a data-i18n attribute or written by a page part; numbers, times and
// the program's error texts are written here in the language shown.
import { $, apel, textEroare } from './format.js';
import { S } from './state.js';
import { DE } from './texts-de.js';
import { EN } from './texts-en.js';
import { RO } from './texts-ro.js';

export const TXT = { ro: RO, en: EN, de: DE };

export let L = TXT.ro;

// ---- Language ------------------------------------------------------------------------------

export function aplicaLimba(lang) {
  if (lang === S.limbaAfisata) return;
  S.limbaAfisata = lang;
  L = Object.prototype.hasOwnProperty.call(TXT, lang) ? TXT[lang] : TXT.en;
  document.documentElement.lang = lang;
  for (const el of document.querySelectorAll('[data-i18n]')) {
    const t = L[el.dataset.i18n];
    if (typeof t === 'string') el.textContent = t;
  }
  $('marit-l').title = L.loud_hint;
  $('nb-marit').title = L.loud_hint;
  $('curata-l').title = L.clean_hint;
  $('nb-curata').title = L.clean_hint;
  $('z-inapoi').title = L.prev_day;
  $('z-inainte').title = L.next_day;
  if (S.ziDate) apel('arataZi');
}

// Codes whose detail is a system message or a name, shown as it is in every language; any other
// detail is the program's own Romanian wording, shown only on the Romanian page.
const DETALIU_SISTEM = new Set(['citire', 'scriere', 'salvare', 'ocupata', 'jpeg', 'config']);

// A `cod|detaliu` error of the program in the page's language; a text with no code is a system
// message and stays as it is.
export function eroareProgram(text) {
  const t = String(text ?? '');
  const bara = t.indexOf('|');
  if (bara < 0) return t;
  const cod = t.slice(0, bara);
  const detaliu = t.slice(bara + 1);
  const fel = Object.prototype.hasOwnProperty.call(L.err_cod, cod) ? L.err_cod[cod] : L.err_cod.alta;
  // The Romanian page's own texts already say what failed.
  if (L === TXT.ro) return detaliu || fel;
  return detaliu && DETALIU_SISTEM.has(cod) ? `${fel}: ${detaliu}` : fel;
}

// ---- Numbers, times and errors in the language shown ---------------------------------------

const formate = new Map();

// A number with that many decimals, written with the language's own separators.
export function numar(x, zecimale = 0) {
  const cheie = `${L.locale}|${zecimale}`;
  let f = formate.get(cheie);
  if (!f) {
    f = new Intl.NumberFormat(L.locale, { minimumFractionDigits: zecimale, maximumFractionDigits: zecimale });
    formate.set(cheie, f);
  }
  return f.format(x);
}

// The time of a moment in the shown language; a moment of another day gets its date first.
export function ora(ms) {
  const d = new Date(ms);
  const hm = oraMinut(ms);
  if (d.toDateString() === new Date().toDateString()) return hm;
  return d.toLocaleDateString(L.locale, { day: 'numeric', month: 'short' }) + ' ' + hm;
}

export function oraMinut(ms) {
  return new Date(ms).toLocaleTimeString(L.locale, { hour: '2-digit', minute: '2-digit', hour12: false });
}

// How long ago, measured against the PC's clock.
export function inUrma(ms, acum) {
  const m = Math.floor((acum - ms) / 60000);
  if (m < 1) return L.ago_now;
  if (m < 120) return L.ago_min(m);
  return L.ago_h(Math.floor(m / 60));
}

export function pcmicErr(e) {
  const t = String(e ?? '');
  const bara = t.indexOf('|');
  if (bara > 0) {
    const cod = t.slice(0, bara);
    const detaliu = t.slice(bara + 1);
    if (cod === 'lipsa') return L.pcmic_e_lipsa(detaliu);
    if (cod === 'format') return L.pcmic_e_format(detaliu);
    if (cod === 'tacut') return L.pcmic_e_tacut;
  }
  return t;
}

// The guard's clip error: one, or after a crash one for each clip ("cam-<ms>.mp4: cod|detaliu"
// joined by "; "). A clip kept without its index in front ("fara_index") was saved and plays,
// so it is not told as one that could not be written.
export function pazaErr(e) {
  const nescrise = [];
  const faraIndex = [];
  for (const parte of String(e ?? '').split(/; (?=cam-\d+\.mp4: )/)) {
    const m = /^(cam-\d+\.mp4: )?fara_index\|/.exec(parte);
    if (m) faraIndex.push((m[1] ?? '') + parte.slice(m[0].length));
    else nescrise.push(parte);
  }
  const texte = [];
  if (nescrise.length) texte.push(L.paza_err(nescrise.join('; ')));
  if (faraIndex.length) texte.push(L.paza_fara_index(faraIndex.join('; ')));
  return texte.join(' · ');
}

export function camErr(e) {
  const t = textEroare(e);
  const bara = t.indexOf('|');
  const cod = bara >= 0 ? t.slice(0, bara) : t;
  if (cod === 'lipsa') return L.cam_e_lipsa;
  if (cod === 'ocupata') return L.cam_e_ocupata;
  if (cod === 'acces') return L.cam_e_acces;
  if (cod === 'porneste') return L.cam_starting;
  return L.cam_e_other(t);
}
