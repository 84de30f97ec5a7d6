// The status every 2 s drawn everywhere it shows, the recording pause and the alerts.
import { aplicaLimba, eroareProgram, L, ora, pcmicErr, TXT } from './texts.js';
import { $, apel, citeste, comanda, esc, logheaza, ofera, pastreaza, puneHtml } from './format.js';
import { reincarca, S } from './state.js';
import { arataTelefoane } from './phones.js';
import { arataCamera } from './camera.js';

export function arata(s) {
  S.ultim = s;
  aplicaLimba(window.KROA_LIMBA || s.limba_efectiva);
  $('ver').textContent = 'v' + (s.versiune ?? '');
  arataServer(s.server || {});
  arataPauza(s);
  alerte(s);
  arataTelefoane(s);
  apel('arataSetari', s);
  arataCamera();
}

function arataServer(srv) {
  const el = $('srv');
  if (srv.eroare) {
    el.className = 'pill bad';
    puneHtml(el, esc(L.srv_err + srv.eroare));
    el.title = '';
    return;
  }
  el.className = 'pill ok';
  // Receiving: the computer's name is the part that gives way when the line is short.
  puneHtml(el, srv.ruleaza ? `<span>● ${esc(L.receiving)} · </span><span class="srv-pc">${esc(srv.pc)}</span><span class="srv-ip"> · ${esc(srv.ip)}</span>`
    : esc(L.starting));
  el.title = srv.ruleaza ? el.textContent : '';
}

function acceptate(s) {
  return (s.telefoane || []).some((t) => t.stare === 'acceptat');
}

// ---- Recording pause -----------------------------------------------------------------------

function pauzaAleasa() {
  const v = Number(citeste('kroa_pauza'));
  return TXT.ro.pz_opts.some(([m]) => m === v) ? v : 60;
}

function arataPauza(s) {
  const pauza = s.pauza_pana > 0;
  const card = $('pauza-card');
  card.hidden = !pauza && (Boolean(window.KROA_WEB) || !s.pc_microfon);
  card.classList.toggle('warn', pauza);
  $('pauza-semn').textContent = pauza ? '⏸' : '🎙';
  $('pauza-stare').textContent = pauza ? L.pz_off : L.pz_on;
  let info = L.pz_on_info;
  if (pauza) {
    info = s.pauza_mereu ? L.pz_forever : L.pz_until(ora(s.pauza_pana));
    if (acceptate(s)) info += ' ' + L.pz_phones;
  }
  $('pauza-info').textContent = info;

  const cat = $('pauza-cat');
  cat.hidden = pauza;
  if (cat.dataset.k !== S.limbaAfisata) {
    cat.innerHTML = L.pz_opts.map(([m, t]) => `<option value="${m}">${esc(t)}</option>`).join('');
    cat.dataset.k = S.limbaAfisata;
    cat.value = String(pauzaAleasa());
  }
  const b = $('b-pauza');
  b.textContent = pauza ? L.pz_start : L.pz_stop;
  b.className = pauza ? '' : 'ghost';
}

export async function comutaPauza() {
  let minute = 0;
  if (!(S.ultim && S.ultim.pauza_pana > 0)) {
    minute = parseInt($('pauza-cat').value, 10);
    if (!Number.isInteger(minute)) minute = 60;
    pastreaza('kroa_pauza', String(minute));
  }
  try {
    await comanda('seteaza_pauza', { minute });
  } catch (e) {
    logheaza(e);
  }
  reincarca();
}

// ---- Alerts --------------------------------------------------------------------------------

export function alerta(fel, semn, corp, butoane) {
  const b = butoane ? `<div class="alerta-b">${butoane}</div>` : '';
  return `<div class="card ${fel} alerta"><span class="semn">${semn}</span><div class="alerta-text">${corp}</div>${b}</div>`;
}

export function alerte(s) {
  const h = [];
  for (const tel of s.telefoane || []) {
    const t = tel.telefon || {};
    if (tel.stare === 'asteptare') {
      h.push(alerta('warn', '📱', `<b>${esc(L.alert_new(tel.nume))}</b>`,
        `<button data-a="accepta" data-id="${esc(tel.id)}">${esc(L.accept)}</button>` +
        `<button class="ghost" data-tab-go="telefoane">${esc(L.alert_new_btn)}</button>`));
      continue;
    }
    if (tel.stare !== 'acceptat') continue;
    if (s.acum - tel.ultima_data > 600000) {
      h.push(alerta('warn', '⚠', `<b>${esc(L.alert_offline(tel.nume, ora(tel.ultima_data)))}</b>` +
        `<div class="mic muted">${esc(L.alert_offline_h)}</div>`));
      continue;
    }
    if (!t.asculta) {
      h.push(alerta('warn', '🔇', `<b>${esc(L.alert_notlistening(tel.nume))}</b>` +
        `<div class="mic muted">${esc(L.alert_notlistening_h)}</div>`));
    }
    if (t.baterie >= 0 && t.baterie < 25 && !t.incarca) {
      h.push(alerta('warn', '🔋', `<b>${esc(L.alert_battery(tel.nume, t.baterie))}</b>`));
    }
    if (t.eroare) h.push(alerta('warn', '⚠', esc(L.alert_phone_err(tel.nume, t.eroare))));
  }
  if (!acceptate(s) && !s.pc_microfon) h.push(alerta('accent', '🐶', esc(L.alert_nothing)));
  if (!window.KROA_WEB) {
    const kit = s.kit;
    if (kit) {
      const conturi = Array.isArray(kit.conturi) ? kit.conturi.join(', ') : '';
      h.push(alerta('accent', '🏢', `<b>${esc(L.kit_ask(kit.loc))}</b>` +
        `<div>${esc(L.kit_details(kit.adresa, conturi))}</div><div class="mic muted">${esc(L.kit_warn)}</div>`,
        `<button data-kit="aplica">${esc(L.kit_apply)}</button><button class="ghost" data-kit="renunta">${esc(L.kit_cancel)}</button>`));
    } else if (s.kit_eroare) {
      h.push(alerta('warn', '🏢', `<b>${esc(L.kit_err(eroareProgram(s.kit_eroare)))}</b>`,
        `<button class="ghost" data-kit="renunta">${esc(L.src_close)}</button>`));
    }
    const act = s.actualizare;
    if (act && act.noua && !act.instaleaza) {
      h.push(alerta('accent', '⬆', `<b>${esc(L.upd_new(act.noua, s.versiune))}</b>` +
        `<div class="mic muted">${esc(s.actualizari_auto ? L.upd_tonight : L.upd_manual)}</div>`,
        `<button data-act-instaleaza="1">${esc(L.upd_install)}</button>`));
    }
  }
  if (s.pc_microfon && s.microfon && s.microfon.eroare) {
    h.push(alerta('warn', '🎙', esc(L.pcmic_err(pcmicErr(s.microfon.eroare)))));
  }
  puneHtml($('alerte'), h.join(''));
}

ofera({ arata });
