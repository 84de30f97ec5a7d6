// The page's languages: the text tables and the one in use. Every visible text comes from
// the table L, through a data-i18n attribute or written by a page part.
import { $, apel } from './format.js';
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
