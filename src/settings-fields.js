// The settings page's fields and state lines, shared by its cards: a field follows the status
// until the user works in it; a result message stays its time before the status writes over it.
import { L } from './texts.js';
import { S } from './state.js';

export const areFocus = (el) => document.activeElement === el;
export const atins = (el) => el.dataset.atins === '1';

// A field follows the status unless the user is on it or has typed in it.
export function campDinStare(el, valoare) {
  if (atins(el) || areFocus(el)) return;
  const v = valoare ?? '';
  if (el.value !== v) el.value = v;
}

// The text of an error code when the table has one, else the error itself.
export function textCod(prefix, cod) {
  const cheie = prefix + cod;
  return Object.prototype.hasOwnProperty.call(L, cheie) && typeof L[cheie] === 'string' ? L[cheie] : cod;
}

export function puneStare(el, clasa, text) {
  el.className = clasa;
  el.textContent = text;
}

// Shows a result message for `ms`; only the latest message's timer takes the marker away.
export function puneMesaj(el, clasa, text, ms, dupa) {
  const nr = String(++S.mesajNr);
  el.dataset.mesaj = nr;
  puneStare(el, clasa, text);
  setTimeout(() => {
    if (el.dataset.mesaj !== nr) return;
    delete el.dataset.mesaj;
    if (dupa) dupa();
  }, ms);
}
