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
