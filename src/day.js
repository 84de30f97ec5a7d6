// The day view: the day's title, sources, figures and label filter, then the chart and the
// list drawn below them.
import { L } from './texts.js';
import { $, apel, esc, ofera } from './format.js';
import { ascunse, S } from './state.js';
import { culoare, durata, ETICHETE, evSurse, evVizibile, surseZi, ziTitlu } from './day-data.js';
import { deseneaza } from './chart.js';
import { arataLista } from './list.js';

export function arataZi() {
  // The chart first: it reads its width, which costs nothing before the rest is changed.
  deseneaza();
  $('z-titlu').textContent = S.ziCurenta ? ziTitlu(S.ziCurenta) : '';
  $('surse').innerHTML = surseZi().map((s) => `<button class="sursa${ascunse.has(s) ? ' off' : ''}" data-sursa="${esc(s)}">` +
    `<i style="background:${culoare(s)}"></i>${esc(s)}</button>`).join('');

  const ev = evVizibile();
  let total = 0;
  let lung = null;
  let tare = null;
  for (const e of ev) {
    total += e.durata;
    if (!lung || e.durata > lung.durata) lung = e;
    if (!tare || e.varf > tare.varf) tare = e;
  }
  $('c-n').textContent = String(ev.length);
  $('c-dur').textContent = durata(total);
  $('c-lung').textContent = lung ? `${durata(lung.durata)} · ${String(lung.ora).slice(0, 5)}` : '–';
  $('c-tare').textContent = tare ? `${tare.varf} · ${String(tare.ora).slice(0, 5)}` : '–';

  arataFiltre();
  arataLista(ev);
  if (S.laRand && S.asteptRand) apel('urmatorul');
  apel('arataRand');
}

function arataFiltre() {
  const ev = evSurse();
  const numar = (k) => ev.filter((e) => (e.etichete || []).includes(k)).length;
  const arata = ETICHETE.map(([k, icon]) => [k, icon, numar(k)]).filter(([k, , n]) => n > 0 || k === S.filtruEt);
  const box = $('etich');
  box.title = L.et_hint;
  box.innerHTML = arata.length === 0 ? '' : `<button class="sursa${S.filtruEt ? '' : ' on'}" data-etich="">${esc(L.et_all)}</button>` +
    arata.map(([k, icon, n]) => `<button class="sursa${k === S.filtruEt ? ' on' : ''}" data-etich="${k}">` +
      `${icon} ${esc(L['et_' + k])} <small>${n}</small></button>`).join('');

  const r = S.ultim ? S.ultim.etichete_ramase : -1;
  let stare = '';
  if (r > 0) {
    stare = L.et_working(r);
    const fara = ev.filter((e) => !(e.sunete && e.sunete.length)).length;
    if (S.filtruEt && fara > 0) stare += ' · ' + L.et_pending(fara);
  }
  $('etich-stare').textContent = stare;
}

ofera({ arataZi });
