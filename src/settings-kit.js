// Settings: the Cloudflare account and places, kits, the folder, language, start and updates.
import { eroareProgram, L, oraMinut } from './texts.js';
import { $, comanda, esc, logheaza, ofera, textEroare } from './format.js';
import { reincarca, S } from './state.js';
import { incarcaZi, incarcaZile } from './day-data.js';
import { campDinStare, puneMesaj, puneStare } from './settings-fields.js';
import { arataTab } from './nav.js';

let kitSeFace = false;

// ---- Cloudflare account and places

export function arataAdmin(s) {
  const st = $('cf-stare');
  if (!st.dataset.mesaj) puneStare(st, s.cf_token ? 'mic ok' : 'mic muted', s.cf_token ? L.adm_token_set : L.adm_token_none);
  campDinStare($('cf-domeniu'), s.cf_domeniu);
  $('cf-token').placeholder = s.cf_token ? L.tunnel_token_saved : '';
  $('kit-loc').placeholder = L.place_ph;
  const b = $('b-fa-kit');
  b.disabled = kitSeFace || !s.cf_token;
  if (kitSeFace) b.textContent = L.adm_making;
}

function mesajCf(t, bun) {
  puneMesaj($('cf-stare'), bun ? 'mic ok' : 'mic warn-text', t, 15000, null);
}

export async function salveazaCf() {
  const token = $('cf-token');
  const domeniu = $('cf-domeniu');
  try {
    await comanda('seteaza_cf', { token: token.value.trim() || null, domeniu: domeniu.value });
  } catch (e) {
    logheaza(e);
    return;
  }
  token.value = '';
  delete domeniu.dataset.atins;
  mesajCf(L.web_saved, true);
  reincarca();
}

export async function verificaCf() {
  const b = $('b-cf-verifica');
  b.disabled = true;
  try {
    const r = String(await comanda('verifica_cf'));
    const i = r.indexOf(' · ');
    mesajCf(i >= 0 ? L.adm_ok(r.slice(0, i), r.slice(i + 3)) : L.adm_ok(r, ''), true);
  } catch (e) {
    mesajCf(L.adm_err(eroareProgram(textEroare(e))), false);
  }
  b.disabled = false;
}

export async function faKit() {
  const camp = $('kit-loc');
  const loc = camp.value.trim();
  if (!loc) {
    camp.focus();
    return;
  }
  const b = $('b-fa-kit');
  const box = $('kit-facut');
  kitSeFace = true;
  b.disabled = true;
  b.textContent = L.adm_making;
  try {
    const k = await comanda('fa_kit', { loc });
    // The clear password is shown here once and kept nowhere.
    box.innerHTML = `<b>${esc(L.adm_made(loc))}</b>` +
      `<div>${esc(L.adm_made_addr)}: ${esc('https://' + k.adresa)}</div>` +
      `<div>${esc(L.web_user)}: ${esc(k.utilizator)}</div>` +
      `<div>${esc(L.adm_made_pass)}: <b class="parola-noua">${esc(k.parola)}</b></div>` +
      `<div class="mic muted">${esc(L.adm_made_hint(k.fisier))}</div>`;
    camp.value = '';
    incarcaLocuri();
  } catch (e) {
    box.innerHTML = `<b>${esc(L.adm_err(eroareProgram(textEroare(e))))}</b>`;
  }
  box.hidden = false;
  kitSeFace = false;
  b.textContent = L.adm_make;
  b.disabled = !(S.ultim && S.ultim.cf_token);
}

export async function incarcaLocuri() {
  const box = $('locuri');
  box.textContent = L.starting;
  try {
    const r = await comanda('locuri');
    const lista = Array.isArray(r) ? r.slice().reverse() : [];
    box.innerHTML = lista.length === 0 ? `<div class="mic muted">${esc(L.adm_places_none)}</div>`
      : lista.map((l) => `<div><b>${esc(l.loc)}</b> <span class="mic muted">${esc('https://' + l.adresa)} · ${esc(l.data)}</span></div>`).join('');
  } catch (e) {
    box.innerHTML = `<div class="warn-text mic">${esc(L.adm_err(eroareProgram(textEroare(e))))}</div>`;
  }
}

// ---- Kits, folder, language, start

async function deschideDialog(optiuni) {
  try {
    const r = await window.__KROA__.dialog.open(optiuni);
    return typeof r === 'string' && r !== '' ? r : null;
  } catch (e) {
    logheaza(e);
    return null;
  }
}

export async function alegeKit() {
  const cale = await deschideDialog({ title: L.kit_open, filters: [{ name: 'Kroa kit', extensions: ['kroakit'] }] });
  if (!cale) return;
  try {
    await comanda('alege_kit', { cale });
  } catch (e) {
    logheaza(e);
    return;
  }
  arataTab('ziua');
  reincarca();
}

async function aplicaKit() {
  try {
    const loc = await comanda('aplica_kit');
    window.alert(L.kit_done(loc));
  } catch (e) {
    window.alert(L.kit_err(eroareProgram(textEroare(e))));
  }
  reincarca();
}

export async function schimbaInbox() {
  const cale = await deschideDialog({ directory: true, title: L.choose_folder });
  if (!cale) return;
  try {
    await comanda('seteaza_inbox', { cale });
  } catch (e) {
    logheaza(e);
    return;
  }
  await reincarca();
  try {
    await incarcaZile();
    await incarcaZi(S.ziCurenta);
  } catch (e) {
    logheaza(e);
  }
}

export async function schimbaLimba() {
  try {
    await comanda('seteaza_limba', { limba: $('limba').value });
  } catch (e) {
    logheaza(e);
    return;
  }
  S.limbaAfisata = '';
  reincarca();
}

// ---- Updates

export function arataActualizare(s) {
  const a = s.actualizare || {};
  let t;
  if (a.instaleaza) t = L.upd_installing;
  else if (a.noua) t = L.upd_new(a.noua, s.versiune);
  else if (a.eroare === 'neconfigurat') t = L.upd_off(s.versiune);
  else if (a.eroare) t = L.upd_err(a.eroare === 'la_zi' ? L.upd_uptodate_short : eroareProgram(a.eroare));
  else if (a.verificat_la) t = L.upd_uptodate(s.versiune, oraMinut(a.verificat_la));
  else t = L.upd_notyet(s.versiune);
  puneStare($('act-stare'), a.noua ? '' : a.eroare ? 'muted' : 'ok', t);
  const note = $('act-note');
  note.textContent = a.note || '';
  note.hidden = !(a.noua && a.note);
  $('b-act-instaleaza').hidden = !(a.noua && !a.instaleaza);
  $('act-auto').checked = Boolean(s.actualizari_auto);
  // A build without update settings installs nothing, by night or otherwise.
  $('act-auto').disabled = a.eroare === 'neconfigurat';
}

export async function verificaActualizarea() {
  const b = $('b-act-verifica');
  b.disabled = true;
  try {
    await comanda('verifica_actualizare');
  } catch (_) {
    // the status tells what the check found
  }
  b.disabled = false;
  reincarca();
}

export async function instaleazaActualizarea() {
  const noua = S.ultim && S.ultim.actualizare && S.ultim.actualizare.noua;
  if (!noua) return;
  if (!window.confirm(L.upd_confirm(noua))) return;
  try {
    await comanda('instaleaza_actualizare');
  } catch (e) {
    window.alert(L.upd_err(eroareProgram(textEroare(e))));
  }
  reincarca();
}

ofera({ aplicaKit, instaleazaActualizarea });
