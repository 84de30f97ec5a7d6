// The settings page: its cards drawn from the status, device lists and the controls.
import { camErr, L, numar, pazaErr, pcmicErr } from './texts.js';
import { $, comanda, esc, laSchimbare, logheaza, ofera } from './format.js';
import { reincarca, S } from './state.js';
import { areFocus, puneStare } from './settings-fields.js';
import { arataProgram, laClicProgram, laOraProgram, progCiorna, progNou, progSchimbat, salveazaProgram } from './settings-schedule.js';
import { arataWeb, laClicConturi, laTastareWeb, laToateSursele, mesajWeb, potrivesteParola, salveazaLoc, salveazaTunel, salveazaWeb } from './settings-web.js';
import { alegeKit, arataActualizare, arataAdmin, faKit, incarcaLocuri, instaleazaActualizarea, salveazaCf, schimbaInbox, schimbaLimba, verificaActualizarea, verificaCf } from './settings-kit.js';

// Every card is drawn from the status, every 300 ms while the tab is open, and each control
// sends its one command at once. A field that has the focus, or that was typed in since its
// last save (data-atins), keeps the user's text; a result message (data-mesaj) stays its
// time before the status may write over it.

let micListaIncarcata = false;
let micCere = false;
let camListaIncarcata = false;
let setariLimba = '';

// Motion, in percent of the picture, from which each sensitivity films.
const PRAG_PAZA = { mica: 3, medie: 1, mare: 0.4 };

function arataSetari(s) {
  if (window.KROA_WEB) return;  // the web page has no settings
  if (setariLimba !== S.limbaAfisata) {
    // A message in the old language gives way at once.
    setariLimba = S.limbaAfisata;
    for (const id of ['prog-stare', 'web-stare', 'cf-stare']) delete $(id).dataset.mesaj;
  }
  arataProgram(s);
  const setariVazute = !$('p-setari').hidden;

  $('inbox').textContent = s.inbox ?? '';
  const limba = $('limba');
  if (!areFocus(limba)) limba.value = s.limba || 'auto';
  $('pornire').checked = Boolean(s.pornire_cu_windows);
  $('auto').checked = Boolean(s.accepta_automat);

  // PC microphone
  const mic = s.microfon || {};
  $('pc-mic-on').checked = Boolean(s.pc_microfon);
  $('pc-mic-det').hidden = !s.pc_microfon;
  const prag = $('pc-prag');
  if (!areFocus(prag)) {
    prag.value = String(s.pc_prag);
    $('pc-prag-v').textContent = String(s.pc_prag);
  }
  const pragAles = Number(prag.value);
  const nivel = Math.max(0, Number(mic.nivel) || 0);
  const bara = $('pc-nivel');
  bara.style.width = nivel + '%';
  bara.classList.toggle('tare', nivel >= pragAles);
  $('pc-prag-linie').style.left = pragAles + '%';
  let st;
  if (!s.pc_microfon) st = ['mic muted', L.pcmic_off];
  else if (mic.eroare) st = ['mic eroare', L.pcmic_err(pcmicErr(mic.eroare))];
  else if (mic.asculta) st = ['mic ok', L.pcmic_listening(mic.microfon) + ' · ' + L.pcmic_level(nivel, pragAles)];
  else st = ['mic muted', L.starting];
  puneStare($('pc-mic-stare'), ...st);
  const micImplicit = $('pc-mic-nume').options[0];
  if (micImplicit) micImplicit.textContent = L.pcmic_default;
  if (setariVazute && !micListaIncarcata && !micCere) incarcaMicrofoane(s.pc_microfon_nume);

  // Camera
  const cam = s.camera_stare || {};
  $('cam-on').checked = Boolean(s.camera);
  $('cam-det').hidden = !s.camera;
  if (!s.camera) st = ['mic muted', L.cam_off];
  else if (cam.eroare) st = ['mic eroare', camErr(cam.eroare)];
  else if (cam.activa) st = ['mic ok', L.cam_active];
  else st = ['mic muted', L.cam_idle];
  puneStare($('cam-stare'), ...st);
  const camImplicit = $('cam-nume').options[0];
  if (camImplicit) camImplicit.textContent = L.cam_default;
  if (setariVazute && !camListaIncarcata) incarcaCamere(s.camera_nume);

  // Camera guard
  $('paza-on').checked = Boolean(s.paza_camera);
  $('paza-det').hidden = !s.paza_camera;
  $('cam-alege').hidden = !(s.camera || s.paza_camera);
  const sens = $('paza-sens');
  const refacute = sens.dataset.k !== S.limbaAfisata;
  if (refacute) {
    sens.innerHTML = ['mica', 'medie', 'mare'].map((v) => `<option value="${v}">${esc(L['paza_sens_' + v])}</option>`).join('');
    sens.dataset.k = S.limbaAfisata;
  }
  if (refacute || !areFocus(sens)) sens.value = s.paza_sens || 'medie';
  $('clip-vechi').checked = s.clip_zile > 0;
  const miscare = Number(cam.miscare) || 0;
  const pragPaza = PRAG_PAZA[sens.value] ?? 1;
  const barPaza = $('paza-nivel');
  barPaza.style.width = Math.min(100, miscare * 10) + '%';
  barPaza.classList.toggle('tare', miscare >= pragPaza);
  $('paza-prag-linie').style.left = pragPaza * 10 + '%';
  if (!s.paza_camera) st = ['mic', ''];
  else if (cam.eroare) st = ['mic eroare', camErr(cam.eroare)];
  else if (cam.paza_eroare) st = ['mic eroare', pazaErr(cam.paza_eroare)];
  else if (!s.program_acum) st = ['mic muted', L.paza_schedule];
  else if (s.pauza_pana > 0) st = ['mic muted', L.paza_paused];
  else if (cam.filmeaza) st = ['mic ok', L.paza_rec];
  else if (cam.paza) st = ['mic ok', L.paza_watching(numar(miscare, 1))];
  else st = ['mic muted', L.starting];
  puneStare($('paza-stare'), ...st);

  arataActualizare(s);
  arataAdmin(s);
  arataWeb(s.web);
}

// ---- Device lists

function umpleLista(sel, implicit, nume, ales) {
  const lista = Array.isArray(nume) ? nume.map(String) : [];
  // A stored device that is not plugged in stays chosen.
  if (ales && !lista.includes(ales)) lista.push(ales);
  sel.innerHTML = `<option value="">${esc(implicit)}</option>` +
    lista.map((n) => `<option value="${esc(n)}">${esc(n)}</option>`).join('');
  sel.value = ales || '';
}

// Without an answer the list still offers the default and the stored device.
async function incarcaLista(nume, sel, implicit, ales) {
  let r;
  try {
    r = await comanda(nume);
  } catch (e) {
    logheaza(e);
    if (sel.options.length === 0) umpleLista(sel, implicit, [], ales);
    return false;
  }
  umpleLista(sel, implicit, r, ales);
  return true;
}

async function incarcaMicrofoane(ales) {
  micCere = true;
  const gata = await incarcaLista('microfoane_pc', $('pc-mic-nume'), L.pcmic_default, ales);
  micCere = false;
  if (gata) micListaIncarcata = true;
}

async function incarcaCamere(ales) {
  // Set first: a failed request is not repeated at every status.
  camListaIncarcata = true;
  await incarcaLista('camere_pc', $('cam-nume'), L.cam_default, ales);
}

function trimiteSiReincarca(nume, args) {
  comanda(nume, args).then(() => reincarca(), logheaza);
}

function salveazaMic() {
  trimiteSiReincarca('seteaza_microfon_pc',
    { on: $('pc-mic-on').checked, nume: $('pc-mic-nume').value, prag: parseInt($('pc-prag').value, 10) });
}

function salveazaCamera() {
  trimiteSiReincarca('seteaza_camera', { on: $('cam-on').checked, nume: $('cam-nume').value });
}

function salveazaPaza() {
  trimiteSiReincarca('seteaza_paza',
    { on: $('paza-on').checked, sens: $('paza-sens').value || 'medie', zile: $('clip-vechi').checked ? 30 : 0 });
}

// ---- The settings controls

for (const id of ['pc-mic-on', 'pc-mic-nume', 'pc-prag']) laSchimbare(id, salveazaMic);
$('pc-prag').addEventListener('input', (e) => { $('pc-prag-v').textContent = e.target.value; });
for (const id of ['cam-on', 'cam-nume']) laSchimbare(id, salveazaCamera);
for (const id of ['paza-on', 'paza-sens', 'clip-vechi']) laSchimbare(id, salveazaPaza);
laSchimbare('prog-mereu', () => { if (progCiorna) { progCiorna.activ = false; progSchimbat(); } });
laSchimbare('prog-orar', () => { if (progCiorna) { progCiorna.activ = true; progSchimbat(); } });
$('b-prog-adauga').addEventListener('click', () => { if (progCiorna) { progCiorna.intervale.push(progNou()); progSchimbat(); } });
$('prog-intervale').addEventListener('click', laClicProgram);
$('prog-intervale').addEventListener('change', laOraProgram);
$('b-prog').addEventListener('click', salveazaProgram);
$('web-card').addEventListener('click', laClicConturi);
$('web-surse').addEventListener('change', (e) => { if (e.target.id === 'src-toate') laToateSursele(); });
$('b-web').addEventListener('click', salveazaWeb);
$('web-user').addEventListener('input', potrivesteParola);
$('b-iesire-toti').addEventListener('click', () => comanda('web_iesire_toti').then(() => mesajWeb(L.web_logged_out), logheaza));
for (const id of ['tunel-on', 'tunel-nume', 'tunel-adresa', 'loc-nume']) $(id).addEventListener('input', laTastareWeb);
$('b-tunel').addEventListener('click', () => salveazaTunel($('tunel-token').value.trim() || null));
laSchimbare('tunel-on', () => salveazaTunel($('tunel-token').value.trim() || null));
$('b-sterge-token').addEventListener('click', () => salveazaTunel(''));
$('b-loc').addEventListener('click', salveazaLoc);
$('cf-domeniu').addEventListener('input', (e) => { e.currentTarget.dataset.atins = '1'; });
$('b-cf-salveaza').addEventListener('click', salveazaCf);
$('b-cf-verifica').addEventListener('click', verificaCf);
$('b-fa-kit').addEventListener('click', faKit);
$('b-locuri').addEventListener('click', incarcaLocuri);
$('b-alege-kit').addEventListener('click', alegeKit);
$('b-schimba').addEventListener('click', schimbaInbox);
$('b-deschide').addEventListener('click', () => comanda('deschide_inbox').catch(logheaza));
laSchimbare('limba', schimbaLimba);
laSchimbare('pornire', (e) => trimiteSiReincarca('seteaza_pornire', { on: e.target.checked }));
laSchimbare('auto', (e) => comanda('seteaza_accepta_automat', { on: e.target.checked }).catch(logheaza));
laSchimbare('act-auto', (e) => trimiteSiReincarca('seteaza_actualizari_auto', { on: e.target.checked }));
$('b-act-verifica').addEventListener('click', verificaActualizarea);
$('b-act-instaleaza').addEventListener('click', instaleazaActualizarea);

ofera({ arataSetari, incarcaMicrofoane });
