// Tabs, clicks anywhere on the page, keys and the way back to the top.
import { $, apel, comanda, logheaza, pastreaza } from './format.js';
import { ascunse, reincarca, S } from './state.js';
import { actiuneTelefon } from './phones.js';
import { incarcaLive } from './live.js';

export function arataTab(t) {
  S.tabActiv = t;
  for (const b of document.querySelectorAll('.tab[data-tab]')) b.classList.toggle('activ', b.dataset.tab === t);
  for (const p of document.querySelectorAll('.pagina')) p.hidden = p.id !== 'p-' + t;
  $('asc-nav').hidden = t !== 'ziua';
  if (t === 'setari') apel('incarcaMicrofoane', S.ultim ? S.ultim.pc_microfon_nume : '');
  if (t === 'ziua') {
    apel('deseneaza');
    incarcaLive();
  }
}

// ---- Clicks and keys -----------------------------------------------------------------------

export function laClic(e) {
  const el = e.target instanceof Element ? e.target : e.target && e.target.parentElement;
  if (!el) return;
  const la = (sel) => el.closest(sel);
  let x;
  if ((x = la('.tab[data-tab]'))) return arataTab(x.dataset.tab);
  if ((x = la('[data-tab-go]'))) return arataTab(x.dataset.tabGo);
  if (la('[data-act-instaleaza]')) return apel('instaleazaActualizarea');
  if ((x = la('[data-kit]'))) {
    if (x.dataset.kit === 'aplica') return apel('aplicaKit');
    comanda('renunta_kit').then(() => reincarca(), logheaza);
    return;
  }
  if ((x = la('[data-nota]'))) return apel('scrieNota', x.dataset.nota);
  if ((x = la('[data-clip]'))) {
    const t = Number(x.dataset.clipT);
    return apel('vedeClip', x.dataset.clip, Number.isFinite(t) ? t : 0);
  }
  const rand = la('tr[data-ev]');
  x = la('[data-play]') || (rand && !la('button') && !la('.bifa') ? rand : null);
  if (x) {
    const cale = x.dataset.play ?? x.dataset.ev;
    if (cale === S.selectat && apel('seReda')) return apel('pauzaSauContinua');
    return apel('asculta', cale);
  }
  if ((x = la('[data-etich]'))) {
    S.filtruEt = S.filtruEt === x.dataset.etich ? '' : x.dataset.etich;
    pastreaza('kroa_etich', S.filtruEt);
    return apel('arataZi');
  }
  if ((x = la('[data-sursa]'))) {
    const s = x.dataset.sursa;
    if (ascunse.has(s)) ascunse.delete(s);
    else ascunse.add(s);
    return apel('arataZi');
  }
  if ((x = la('[data-asculta]'))) {
    if (x.dataset.asculta === S.ascultaSursa) apel('opresteAscultarea');
    else apel('pornesteAscultarea', x.dataset.asculta);
    return apel('arataAcum');
  }
  if ((x = la('[data-zoom]'))) {
    S.zoom = x.dataset.zoom;
    for (const b of document.querySelectorAll('[data-zoom]')) b.classList.toggle('on', b === x);
    return apel('deseneaza');
  }
  if ((x = la('[data-sterge]'))) return apel('sterge', [x.dataset.sterge]);
  if ((x = la('[data-cale]'))) {
    comanda('arata_fisier', { cale: x.dataset.cale }).catch(() => {});
    return;
  }
  if ((x = la('[data-a]'))) actiuneTelefon(x.dataset.a, x.dataset.id);
}

// The eye buttons show or hide the password of the field they name.
export function laOchi(e) {
  const b = e.target instanceof Element ? e.target.closest('[data-ochi]') : null;
  if (!b) return;
  const camp = document.getElementById(b.dataset.ochi);
  if (!camp) return;
  const arataParola = camp.type === 'password';
  camp.type = arataParola ? 'text' : 'password';
  b.classList.toggle('activ', arataParola);
}

export function laTasta(e) {
  if (e.code !== 'Space') return;
  if (e.target instanceof Element && e.target.closest('input, textarea, select, button')) return;
  if (!apel('seReda')) return;
  e.preventDefault();
  apel('pauzaSauContinua');
}

export function laSus() {
  document.querySelector('main').scrollTo({ top: 0, behavior: 'smooth' });
  window.scrollTo({ top: 0, behavior: 'smooth' });
}
