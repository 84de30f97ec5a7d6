// Settings: the listening schedule.
import { L } from './texts.js';
import { $, comanda, esc, textEroare } from './format.js';
import { reincarca, S } from './state.js';
import { areFocus, puneStare, textCod } from './settings-fields.js';

export let progCiorna = null;
export let progAtins = false;
let progCheie = '';
let progBaza = '';

export function progNou() {
  return { zile: [1, 2, 3, 4, 5], de: '18:00', pana: '07:00' };
}

function progNesalvat() {
  return progCiorna !== null && JSON.stringify(progCiorna) !== progBaza;
}

export function arataProgram(s) {
  const cheie = JSON.stringify(s.program ?? null) + S.limbaAfisata;
  if (!progAtins && cheie !== progCheie) {
    progCheie = cheie;
    const p = JSON.parse(JSON.stringify(s.program || { activ: false, intervale: [] }));
    if (!Array.isArray(p.intervale)) p.intervale = [];
    if (p.intervale.length === 0) p.intervale.push(progNou());
    progCiorna = p;
    progBaza = JSON.stringify(p);
    deseneazaProgram();
  } else if ($('prog-intervale').dataset.limba !== S.limbaAfisata) {
    deseneazaProgram();  // an edited copy is kept, in the new language
  }
  const st = $('prog-stare');
  // A save's result shows its whole time, also when the copy is still unsaved after it.
  if (st.dataset.mesaj) return;
  if (progNesalvat()) puneStare(st, 'mic nesalvat', L.prog_unsaved);
  else if (s.program_acum) puneStare(st, 'mic ok', L.prog_now_on);
  else puneStare(st, 'mic muted', L.prog_now_off);
}

// The intervals' markup is rebuilt only when their number or the language changes, so that
// a time being typed keeps its field.
function deseneazaProgram() {
  const c = progCiorna;
  if (!c) return;
  $('prog-mereu').checked = !c.activ;
  $('prog-orar').checked = Boolean(c.activ);
  $('prog-det').hidden = !c.activ;
  const box = $('prog-intervale');
  const forma = c.intervale.length + '|' + S.limbaAfisata;
  if (box.dataset.k !== forma) {
    box.innerHTML = c.intervale.map((_, i) => `<div class="prog-iv"><div class="zile">` +
      L.prog_days.map((d, j) => `<button type="button" data-iv="${i}" data-zi="${j + 1}">${esc(d)}</button>`).join('') +
      `</div><label>${esc(L.prog_from)} <input type="time" data-iv="${i}" data-camp="de"></label>` +
      `<label>${esc(L.prog_to)} <input type="time" data-iv="${i}" data-camp="pana"></label>` +
      `<span class="prog-nota mic muted"></span>` +
      `<button type="button" class="ghost" data-scoate="${i}" title="${esc(L.prog_del)}">✕</button></div>`).join('');
    box.dataset.k = forma;
    box.dataset.limba = S.limbaAfisata;
  }
  c.intervale.forEach((iv, i) => {
    const zile = Array.isArray(iv.zile) ? iv.zile : [];
    for (const b of box.querySelectorAll(`button[data-iv="${i}"][data-zi]`)) b.classList.toggle('on', zile.includes(Number(b.dataset.zi)));
    for (const inp of box.querySelectorAll(`input[data-iv="${i}"]`)) {
      const v = iv[inp.dataset.camp] ?? '';
      if (!areFocus(inp) && inp.value !== v) inp.value = v;
    }
    let nota = '';
    if (iv.de === iv.pana) nota = L.prog_allday;
    else if (iv.pana < iv.de) nota = L.prog_night;
    box.querySelectorAll('.prog-nota')[i].textContent = nota;
  });
}

export function progSchimbat() {
  progAtins = progNesalvat();
  deseneazaProgram();
  const b = $('b-prog');
  b.classList.toggle('ghost', !progAtins);
  b.classList.toggle('puls', progAtins);
  if (S.ultim) arataProgram(S.ultim);
}

export function laClicProgram(e) {
  const b = e.target instanceof Element ? e.target.closest('button') : null;
  if (!b || !progCiorna) return;
  const ivs = progCiorna.intervale;
  if (b.dataset.scoate !== undefined) {
    ivs.splice(Number(b.dataset.scoate), 1);
  } else if (b.dataset.zi !== undefined) {
    const iv = ivs[Number(b.dataset.iv)];
    if (!iv) return;
    if (!Array.isArray(iv.zile)) iv.zile = [];
    const zi = Number(b.dataset.zi);
    const k = iv.zile.indexOf(zi);
    if (k >= 0) iv.zile.splice(k, 1);
    else {
      iv.zile.push(zi);
      iv.zile.sort((x, y) => x - y);
    }
  } else {
    return;
  }
  progSchimbat();
}

export function laOraProgram(e) {
  const inp = e.target instanceof Element ? e.target.closest('input[data-camp]') : null;
  const iv = inp && progCiorna ? progCiorna.intervale[Number(inp.dataset.iv)] : null;
  if (!iv) return;
  iv[inp.dataset.camp] = inp.value;
  progSchimbat();
}

export async function salveazaProgram() {
  if (!progCiorna) return;
  const st = $('prog-stare');
  const nr = String(++S.mesajNr);
  st.dataset.mesaj = nr;
  const trimis = JSON.stringify(progCiorna);
  try {
    await comanda('seteaza_program', { program: JSON.parse(trimis) });
    progAtins = false;
    progCheie = '';
    progBaza = trimis;
    const b = $('b-prog');
    b.classList.add('ghost');
    b.classList.remove('puls');
    puneStare(st, 'mic ok', L.web_saved);
  } catch (e) {
    puneStare(st, 'mic eroare', textCod('prog_err_', textEroare(e)));
  }
  setTimeout(() => {
    if (st.dataset.mesaj !== nr) return;
    delete st.dataset.mesaj;
    reincarca();
  }, 3000);
  reincarca();
}
