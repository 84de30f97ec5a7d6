// Settings: access from the internet (web accounts, the tunnel, the place name).
import { eroareProgram, L } from './texts.js';
import { $, comanda, esc, logheaza, textEroare } from './format.js';
import { reincarca, S } from './state.js';
import { atins, campDinStare, puneMesaj, puneStare, textCod } from './settings-fields.js';

export const EXEMPLU_ADRESA = 'acasa.example.com';
// A tunnel token is base64 of a JSON text, so it always starts like this.
export const EXEMPLU_TOKEN = 'eyJhIjoi…';

let ultimeleConturi = [];
let ultimulWeb = null;

// ---- Access from the internet

export function arataWeb(w) {
  if (!w) return;
  const conturi = Array.isArray(w.conturi) ? w.conturi : [];
  ultimeleConturi = conturi.map((c) => String(c.utilizator));
  ultimulWeb = w;
  const html = conturi.map((c) => {
    const u = esc(c.utilizator);
    const surse = Array.isArray(c.surse) ? L.src_n(c.surse.length) : L.src_all_short;
    return `<div class="cont"><button type="button" class="ghost" data-cont="${u}">👤 ${u} <span class="mic muted">· ${esc(surse)}</span></button>` +
      `<button type="button" class="ghost" data-surse-cont="${u}">${esc(L.src_btn)}</button>` +
      `<button type="button" class="bad" data-sterge-cont="${u}">${esc(L.web_remove)}</button></div>`;
  }).join('');
  const lista = $('web-conturi');
  if (lista.dataset.html !== html) {
    lista.innerHTML = html;
    lista.dataset.html = html;
  }
  potrivesteParola();
  for (const b of document.querySelectorAll('[data-ochi]')) b.title = L.web_show_pass;
  const panou = $('web-surse');
  if (!panou.hidden && panou.dataset.limba !== S.limbaAfisata) deschideSurse(panou.dataset.cont, starePanou());

  const pagina = w.pagina || {};
  const st = $('web-stare');
  // A message keeps its time here too: without it an account refused while none exists
  // would lose its reason to the next status.
  if (!st.dataset.mesaj) {
    if (conturi.length === 0) puneStare(st, 'mic eroare', L.web_no_pass);
    else if (pagina.eroare) puneStare(st, 'mic eroare', pagina.eroare);
    else puneStare(st, 'mic muted', L.web_state(pagina.port));
  }

  const on = $('tunel-on');
  if (!atins(on)) on.checked = Boolean(w.tunel);
  campDinStare($('tunel-nume'), w.tunel_nume);
  campDinStare($('tunel-adresa'), w.tunel_adresa);
  $('tunel-token').placeholder = w.tunel_token ? L.tunnel_token_saved : EXEMPLU_TOKEN;
  $('b-sterge-token').hidden = !w.tunel_token;
  const loc = $('loc-nume');
  campDinStare(loc, w.loc);
  loc.placeholder = L.place_ph;

  const numeLoc = w.loc || '';
  const titlu = numeLoc ? 'Kroa · ' + numeLoc : 'Kroa';
  $('brand-nume').textContent = titlu;
  document.title = titlu;
  window.KROA_LOC = numeLoc;

  const tunel = w.tunel_stare || {};
  const eroare = tunel.eroare
    ? (Object.prototype.hasOwnProperty.call(L, 'tunnel_err_' + tunel.eroare) ? L['tunnel_err_' + tunel.eroare] : L.tunnel_err(eroareProgram(tunel.eroare)))
    : '';
  if (tunel.conectat) puneStare($('tunel-stare'), 'mic ok', L.tunnel_ok(w.tunel_adresa));
  else if (eroare) puneStare($('tunel-stare'), 'mic eroare', eroare);
  else if (w.tunel) puneStare($('tunel-stare'), 'mic muted', L.tunnel_starting);
  else puneStare($('tunel-stare'), 'mic muted', L.tunnel_off);
  const n = $('tunel-nume').value.trim() || 'kroa';
  const a = $('tunel-adresa').value.trim() || EXEMPLU_ADRESA;
  $('tunel-cmd').textContent = `cloudflared tunnel create ${n}\ncloudflared tunnel route dns ${n} ${a}`;
}

export function potrivesteParola() {
  const u = $('web-user').value.trim().toLowerCase();
  const exista = u !== '' && ultimeleConturi.some((n) => n.toLowerCase() === u);
  $('web-pass').placeholder = exista ? L.web_pass_keep : '';
}

export function mesajWeb(t, eroare) {
  puneMesaj($('web-stare'), eroare ? 'mic eroare' : 'mic ok', t, 4000, reincarca);
}

export async function salveazaWeb() {
  const user = $('web-user');
  const pass = $('web-pass');
  try {
    await comanda('seteaza_web', { utilizator: user.value, parola: pass.value });
  } catch (e) {
    mesajWeb(textCod('web_err_', textEroare(e)), true);
    return;
  }
  user.value = '';
  pass.value = '';
  potrivesteParola();
  mesajWeb(L.web_saved);
}

// The ticks of the open sources panel, to draw it again in another language.
function starePanou() {
  return {
    toate: $('src-toate') ? $('src-toate').checked : true,
    alese: Array.from($('web-surse').querySelectorAll('input[data-src]:checked'), (i) => i.dataset.src),
  };
}

function deschideSurse(u, pastrat) {
  const w = ultimulWeb;
  const cont = w && (w.conturi || []).find((c) => c.utilizator === u);
  const panou = $('web-surse');
  if (!cont) {
    panou.hidden = true;
    return;
  }
  const lista = Array.isArray(cont.surse) ? cont.surse.map(String) : null;
  const mici = (lista || []).map((n) => n.toLowerCase());
  const nume = [];
  const vazute = new Set();
  // The phones and the PC first, then the account's names that are no longer among them.
  for (const n of [...(w.surse || []).map(String), ...(lista || [])]) {
    if (vazute.has(n.toLowerCase())) continue;
    vazute.add(n.toLowerCase());
    nume.push(n);
  }
  const toate = pastrat ? pastrat.toate : lista === null;
  const bifat = (n) => (pastrat ? pastrat.alese.includes(n) : toate || mici.includes(n.toLowerCase()));
  panou.innerHTML = `<b>${esc(L.src_title(u))}</b>` +
    `<label class="comutator"><input type="checkbox" id="src-toate"${toate ? ' checked' : ''}> <span>${esc(L.src_all)}</span></label>` +
    `<div class="src-lista">` + nume.map((n) => `<label class="comutator"><input type="checkbox" data-src="${esc(n)}"` +
      `${bifat(n) ? ' checked' : ''}${toate ? ' disabled' : ''}> <span>${esc(n === 'PC' ? L.src_pc : n)}</span></label>`).join('') +
    `</div><div class="row"><button type="button" id="b-src">${esc(L.src_save)}</button>` +
    `<button type="button" id="b-src-x" class="ghost">${esc(L.src_close)}</button></div>`;
  panou.dataset.cont = u;
  panou.dataset.limba = S.limbaAfisata;
  panou.hidden = false;
}

export function laToateSursele() {
  const toate = $('src-toate').checked;
  for (const i of $('web-surse').querySelectorAll('input[data-src]')) {
    if (toate) i.checked = true;
    i.disabled = toate;
  }
}

async function salveazaSurse() {
  const panou = $('web-surse');
  const u = panou.dataset.cont;
  const surse = $('src-toate').checked ? null
    : Array.from(panou.querySelectorAll('input[data-src]:checked'), (i) => i.dataset.src);
  try {
    await comanda('seteaza_surse_cont', { utilizator: u, surse });
  } catch (e) {
    logheaza(e);
    return;
  }
  panou.hidden = true;
  mesajWeb(L.web_saved);
  reincarca();
}

async function stergeCont(u) {
  if (!window.confirm(`${L.web_remove}: ${u}?`)) return;
  try {
    await comanda('sterge_cont_web', { utilizator: u });
  } catch (e) {
    logheaza(e);
    return;
  }
  const panou = $('web-surse');
  if (panou.dataset.cont === u) panou.hidden = true;
  reincarca();
}

export function laClicConturi(e) {
  const el = e.target instanceof Element ? e.target : null;
  if (!el) return;
  let b;
  if ((b = el.closest('button[data-cont]'))) {
    $('web-user').value = b.dataset.cont;
    potrivesteParola();
    $('web-pass').focus();
  } else if ((b = el.closest('[data-surse-cont]'))) {
    deschideSurse(b.dataset.surseCont);
  } else if ((b = el.closest('[data-sterge-cont]'))) {
    stergeCont(b.dataset.stergeCont);
  } else if (el.closest('#b-src')) {
    salveazaSurse();
  } else if (el.closest('#b-src-x')) {
    $('web-surse').hidden = true;
  }
}

export async function salveazaTunel(token) {
  const on = $('tunel-on');
  const nume = $('tunel-nume');
  const adresa = $('tunel-adresa');
  try {
    await comanda('seteaza_tunel', { on: on.checked, nume: nume.value, adresa: adresa.value, token });
  } catch (e) {
    logheaza(e);
    return;
  }
  $('tunel-token').value = '';
  for (const el of [on, nume, adresa]) delete el.dataset.atins;
  reincarca();
}

export async function salveazaLoc() {
  const loc = $('loc-nume');
  try {
    await comanda('seteaza_loc', { nume: loc.value });
  } catch (e) {
    logheaza(e);
    return;
  }
  delete loc.dataset.atins;
  mesajWeb(L.place_saved);
  reincarca();
}

export function laTastareWeb(e) {
  e.currentTarget.dataset.atins = '1';
  if (ultimulWeb) arataWeb(ultimulWeb);
}
