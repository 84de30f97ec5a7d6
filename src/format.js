// Helpers every part of the page uses: elements by id, escaping, the program's commands,
// local storage, calls between page parts, today's date. They know nothing of the page's
// parts or its language, so every module may use them.

export function $(id) {
  return document.getElementById(id);
}

export function laSchimbare(id, f) {
  $(id).addEventListener('change', f);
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
