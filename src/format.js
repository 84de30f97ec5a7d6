// Helpers every part of the page uses: elements by id, escaping, the program's commands,
// local storage, calls between page parts, dates and times in the shown language.
import { L } from './texts.js';

export function $(id) {
  return document.getElementById(id);
}

// Every text that came from outside goes through this once before it becomes markup.
export function esc(s) {
  return s === null || s === undefined
    ? ''
    : String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

export function comanda(nume, args) {
  return window.__KROA__.core.invoke(nume, args || {});
}

export function textEroare(e) {
  return e && typeof e.message === 'string' ? e.message : String(e);
}

export function logheaza(e) {
  console.error('Kroa:', textEroare(e));
}

// A browser that refuses storage leaves the defaults.
export function citeste(cheie) {
  try {
    return localStorage.getItem(cheie);
  } catch (_) {
    return null;
  }
}

export function pastreaza(cheie, valoare) {
  try {
    localStorage.setItem(cheie, valoare);
  } catch (_) {
    // not kept: the default applies next time
  }
}

// The functions each page part offers to the others by name. A part calls another through
// apel when the two would otherwise import each other, or when that part may be missing:
// a missing one does nothing.
export const parti = Object.create(null);

export function ofera(functii) {
  Object.assign(parti, functii);
}

export function apel(nume, ...args) {
  const f = parti[nume];
  return typeof f === 'function' ? f(...args) : undefined;
}

// Writes markup only when it changed, so that a button under the pointer survives a poll.
export function puneHtml(el, html) {
  if (el.dataset.h === html) return;
  el.innerHTML = html;
  el.dataset.h = html;
}

export function aziStr() {
  const d = new Date();
  const doi = (n) => String(n).padStart(2, '0');
  return `${String(d.getFullYear()).padStart(4, '0')}-${doi(d.getMonth() + 1)}-${doi(d.getDate())}`;
}

// The time of a moment in the shown language; a moment of another day gets its date first.
export function ora(ms) {
  const d = new Date(ms);
  const hm = d.toLocaleTimeString(L.locale, { hour: '2-digit', minute: '2-digit', hour12: false });
  if (d.toDateString() === new Date().toDateString()) return hm;
  return d.toLocaleDateString(L.locale, { day: 'numeric', month: 'short' }) + ' ' + hm;
}

// How long ago, measured against the PC's clock.
export function inUrma(ms, acum) {
  const m = Math.floor((acum - ms) / 60000);
  if (m < 1) return L.ago_now;
  if (m < 120) return L.ago_min(m);
  return L.ago_h(Math.floor(m / 60));
}
