// The Phones tab: the phones that talk to this PC, their rename and removal.
import { inUrma, L } from './texts.js';
import { $, comanda, esc, logheaza, puneHtml } from './format.js';
import { reincarca, S } from './state.js';

function butonTelefon(fel, actiune, id, text) {
  return `<button class="${fel}" data-a="${actiune}" data-id="${esc(id)}">${esc(text)}</button>`;
}

function telefonHtml(tel, acum) {
  const t = tel.telefon || {};
  const detalii = [tel.producator, tel.model, tel.android ? 'Android ' + tel.android : ''].filter(Boolean).join(' · ');
  if (tel.stare === 'asteptare') {
    return `<div class="tel"><span class="avatar">📱</span><div class="tel-corp"><b>${esc(tel.nume)}</b>` +
      `<div class="mic muted">${esc([detalii, tel.ultimul_ip].filter(Boolean).join(' · '))}</div></div>` +
      `<div class="tel-act">${butonTelefon('', 'accepta', tel.id, L.accept)}${butonTelefon('bad', 'refuza', tel.id, L.reject)}</div></div>`;
  }
  const online = acum - tel.ultima_data < 600000;
  const acceptat = tel.stare === 'acceptat';
  const eticheta = acceptat ? `<span class="tag ok">${esc(L.receives)}</span>` : `<span class="tag bad">${esc(L.rejected)}</span>`;
  const rand2 = [detalii, `${L.last_seen}: ${inUrma(tel.ultima_data, acum)}`, `${tel.fisiere ?? 0} ${L.recordings}`]
    .filter(Boolean).join(' · ');
  let rand3 = '';
  if (acceptat) {
    const tags = [t.asculta && online
      ? `<span class="tag ok">${esc(L.listening)}</span>`
      : `<span class="tag bad">${esc(L.not_listening)}</span>`];
    if (t.baterie >= 0) {
      const slaba = !(t.incarca || t.baterie > 40);
      tags.push(`<span class="tag${slaba ? ' bad' : ''}">${esc(`${L.battery} ${t.baterie}% · ${t.incarca ? L.charging : L.not_charging}`)}</span>`);
    }
    if (t.prag > 0) tags.push(`<span class="tag">${esc(`${L.threshold} ${t.prag}`)}</span>`);
    rand3 = `<div class="tags">${tags.join('')}</div>`;
  }
  const actiuni = acceptat
    ? butonTelefon('ghost', 'redenumeste', tel.id, L.rename) + butonTelefon('bad', 'elimina', tel.id, L.remove)
    : butonTelefon('ghost', 'accepta', tel.id, L.accept_anyway) + butonTelefon('bad', 'elimina', tel.id, L.remove);
  return `<div class="tel"><span class="avatar">📱</span><div class="tel-corp">` +
    `<div class="row"><span class="punct${online ? ' on' : ''}"></span><b>${esc(tel.nume)}</b>${eticheta}</div>` +
    `<div class="mic muted">${esc(rand2)}</div>${rand3}</div><div class="tel-act">${actiuni}</div></div>`;
}

export function arataTelefoane(s) {
  const toate = s.telefoane || [];
  const noi = toate.filter((t) => t.stare === 'asteptare');
  const altele = toate.filter((t) => t.stare !== 'asteptare');
  $('noi').hidden = noi.length === 0;
  puneHtml($('noi-lista'), noi.map((t) => telefonHtml(t, s.acum)).join(''));
  puneHtml($('tel-lista'), altele.map((t) => telefonHtml(t, s.acum)).join(''));
  $('tel-gol').hidden = altele.length > 0;
  const badge = $('badge-tel');
  badge.textContent = String(noi.length);
  badge.hidden = noi.length === 0;
  $('apk-ver').textContent = L.apk_ver(s.apk ?? '');
}

export async function actiuneTelefon(actiune, id) {
  const tel = ((S.ultim && S.ultim.telefoane) || []).find((t) => t.id === id);
  const nume = tel ? tel.nume : '';
  const args = { id };
  if (actiune === 'redenumeste') {
    const nou = window.prompt(L.rename_prompt, nume);
    if (nou === null || nou.trim() === '') return;
    args.nume = nou;
  } else if (actiune === 'elimina') {
    if (!window.confirm(L.confirm_remove(nume))) return;
  } else if (actiune !== 'accepta' && actiune !== 'refuza') {
    return;
  }
  try {
    await comanda(actiune, args);
  } catch (e) {
    logheaza(e);
    return;
  }
  reincarca();
}
