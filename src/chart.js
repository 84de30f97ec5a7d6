// The day's chart: levels per source, noises as boxes, clips; its tooltip and clicks.
import { L } from './texts.js';
import { $, apel, esc, ofera } from './format.js';
import { ascunse, S } from './state.js';
import { clipuriZi, culoare, CULOARE_CLIP, doiCifre, durata, evVizibile, pragSursa, surseZi } from './day-data.js';

// The level scale and the band at the top of the chart that holds the boxes.
export const Y0 = 20;
export const Y1 = 100;
export const SUS = 26;
export const GRAFIC_H = 300;
export const GRAFIC_ST = 34;
export const GRAFIC_DR = 24;
export const GRAFIC_JOS = 22;

function intervalOre() {
  if (S.zoom === 'zi' || !S.ziDate) return [0, 1440];
  let a = 1440;
  let b = 0;
  for (const s of S.ziDate.niveluri || []) {
    if (ascunse.has(s.telefon) || !s.puncte || s.puncte.length === 0) continue;
    a = Math.min(a, s.puncte[0][0]);
    b = Math.max(b, s.puncte[s.puncte.length - 1][0] + 1);
  }
  for (const e of [...evVizibile(), ...clipuriZi()]) {
    a = Math.min(a, Math.floor(e.sec / 60));
    b = Math.max(b, Math.ceil((e.sec + e.durata) / 60));
  }
  if (a >= b) return [0, 1440];
  a = Math.max(0, Math.floor((a - 10) / 60) * 60);
  b = Math.min(1440, Math.ceil((b + 10) / 60) * 60);
  if (b - a < 120) b = Math.min(1440, a + 120);
  return [a, b];
}

const ceas = (m) => `${doiCifre(Math.floor(m / 60) % 24)}:${doiCifre(m % 60)}`;
const f1 = (v) => v.toFixed(1);

function titluCutie(cap, nota) {
  return `<title>${esc(cap)}${nota ? '\n📝 ' + esc(nota) : ''}</title>`;
}

export function deseneaza() {
  const svg = $('grafic');
  const W = Math.max(300, svg.clientWidth || 1000);
  const H = GRAFIC_H;
  const st = GRAFIC_ST;
  const dr = GRAFIC_DR;
  const jos = GRAFIC_JOS;
  const [a, b] = intervalOre();
  const x = (m) => st + ((m - a) / (b - a)) * (W - st - dr);
  const y = (v) => H - jos - ((Math.min(Y1, Math.max(Y0, v)) - Y0) / (Y1 - Y0)) * (H - jos - SUS - 6);
  const h = [];

  for (const v of [40, 60, 80, 100]) {
    h.push(`<line class="grila" x1="${st}" x2="${W - dr}" y1="${f1(y(v))}" y2="${f1(y(v))}"/>`,
      `<text x="${st - 6}" y="${f1(y(v) + 4)}" text-anchor="end">${v}</text>`);
  }
  const pxMin = (W - st - dr) / (b - a);
  const pas = [30, 60, 120, 180, 240, 360].find((p) => p * pxMin >= 50) || 480;
  for (let m = Math.ceil(a / pas) * pas; m <= b; m += pas) {
    h.push(`<line class="axa" x1="${f1(x(m))}" x2="${f1(x(m))}" y1="${SUS}" y2="${H - jos}"/>`,
      `<text x="${f1(x(m))}" y="${H - 6}" text-anchor="middle">${ceas(m)}</text>`);
  }
  h.push(`<line class="axa" x1="${st}" x2="${W - dr}" y1="${H - jos}" y2="${H - jos}"/>`);

  if (S.ziDate) {
    for (const serie of S.ziDate.niveluri || []) {
      if (ascunse.has(serie.telefon)) continue;
      const c = culoare(serie.telefon);
      const bucati = [];
      let prev = null;
      for (const p of serie.puncte || []) {
        if (p[0] < a || p[0] >= b) continue;
        if (prev === null || p[0] - prev > 2) bucati.push([]);
        bucati[bucati.length - 1].push(p);
        prev = p[0];
      }
      for (const bucata of bucati) {
        const sus = bucata.map((p) => `${f1(x(p[0] + 0.5))},${f1(y(p[2]))}`);
        const josL = bucata.map((p) => `${f1(x(p[0] + 0.5))},${f1(y(p[1]))}`);
        h.push(`<polygon points="${sus.join(' ')} ${josL.slice().reverse().join(' ')}" fill="${c}" fill-opacity="0.18"/>`,
          `<polyline points="${josL.join(' ')}" fill="none" stroke="${c}" stroke-width="1.8"/>`);
      }
      const prag = pragSursa(serie.telefon);
      if (prag !== null) h.push(`<line class="prag" x1="${st}" x2="${W - dr}" y1="${f1(y(prag))}" y2="${f1(y(prag))}" stroke="${c}"/>`);
    }

    const clipuri = clipuriZi();
    const randuri = surseZi().filter((s) => !ascunse.has(s));
    const randClip = randuri.length;
    const nRand = randuri.length + (clipuri.length ? 1 : 0);
    const hb = Math.max(4, Math.min(10, Math.floor((SUS - 4) / Math.max(1, nRand))));
    const susRand = (r) => 2 + r * (hb + 1);
    // Placed as a box over [m0, m1], or nothing when wholly outside the range.
    const cutie = (sec, dur) => {
      const m0 = sec / 60;
      const m1 = (sec + dur) / 60;
      if (m1 < a || m0 > b) return null;
      const x0 = x(Math.max(a, m0));
      return [x0, Math.max(5, x(Math.min(b, m1)) - x0)];
    };
    for (const c of clipuri) {
      const r = cutie(c.sec, c.durata);
      if (!r) continue;
      h.push(`<rect class="ev clip" data-clip="${esc(c.cale)}" x="${f1(r[0])}" y="${susRand(randClip)}" width="${f1(r[1])}" height="${hb}" rx="2" fill="${CULOARE_CLIP}">` +
        titluCutie(`🎥 ${c.ora} · ${durata(c.durata)} · ${c.miscare}%`, c.nota) + '</rect>');
    }
    for (const e of evVizibile()) {
      const r = cutie(e.sec, e.durata);
      if (!r) continue;
      h.push(`<rect class="ev${e.cale === S.selectat ? ' sel' : ''}" data-play="${esc(e.cale)}" x="${f1(r[0])}" y="${susRand(randuri.indexOf(e.telefon))}" ` +
        `width="${f1(r[1])}" height="${hb}" rx="2" fill="${culoare(e.telefon)}">` +
        titluCutie(`${e.ora} · ${e.telefon} · ${durata(e.durata)} · ${e.varf}`, e.nota) + '</rect>');
    }
    const gol = !(S.ziDate.niveluri || []).length && !(S.ziDate.evenimente || []).length && !clipuri.length;
    if (gol) h.push(`<text x="${W / 2}" y="${H / 2}" text-anchor="middle" font-size="14">${esc(L.no_data)}</text>`);
  }

  h.push(`<line class="cursor" id="cursor" x1="-10" x2="-10" y1="${SUS}" y2="${H - jos}"/>`);
  svg.setAttribute('viewBox', `0 0 ${W} ${H}`);
  svg.innerHTML = h.join('');
  svg.kroaAxa = { a, b, st, dr, W };
}

function laMinut(e) {
  const svg = $('grafic');
  const g = svg.kroaAxa;
  if (!g) return null;
  const r = svg.getBoundingClientRect();
  if (!r.width) return null;
  const px = ((e.clientX - r.left) / r.width) * g.W;
  if (px < g.st || px > g.W - g.dr) return null;
  return { minut: g.a + ((px - g.st) / (g.W - g.st - g.dr)) * (g.b - g.a), px };
}

export function ascundeTip() {
  $('tip').hidden = true;
  const c = $('cursor');
  if (c) {
    c.setAttribute('x1', '-10');
    c.setAttribute('x2', '-10');
  }
}

export function laMiscare(e) {
  const lm = laMinut(e);
  if (!lm || !S.ziDate) return ascundeTip();
  const c = $('cursor');
  c.setAttribute('x1', f1(lm.px));
  c.setAttribute('x2', f1(lm.px));
  const m = Math.floor(lm.minut);
  const h = [`<b>${doiCifre(Math.floor(m / 60))}:${doiCifre(m % 60)}</b>`];
  for (const s of S.ziDate.niveluri || []) {
    if (ascunse.has(s.telefon)) continue;
    const p = (s.puncte || []).find((q) => q[0] === m);
    if (p) h.push(`<div><span style="color:${culoare(s.telefon)}">●</span> ${esc(s.telefon)}: ${p[1]} / ${p[2]}</div>`);
  }
  const tip = $('tip');
  tip.innerHTML = h.join('');
  tip.hidden = false;
  // Below and right of the pointer, or on its other side where the window ends.
  const w = tip.offsetWidth;
  const hTip = tip.offsetHeight;
  const x = e.clientX + 14 + w <= innerWidth - 4 ? e.clientX + 14 : e.clientX - 14 - w;
  const y = e.clientY + 14 + hTip <= innerHeight - 4 ? e.clientY + 14 : e.clientY - 14 - hTip;
  tip.style.left = `${Math.max(4, x)}px`;
  tip.style.top = `${Math.max(4, y)}px`;
}

// A click beside the boxes starts the nearest noise, when one is within 15 minutes.
export function laClicGrafic(e) {
  if (e.target instanceof Element && e.target.closest('[data-play], [data-clip]')) return;
  const lm = laMinut(e);
  if (!lm) return;
  const sec = lm.minut * 60;
  let ales = null;
  let dist = Infinity;
  for (const ev of evVizibile()) {
    const d = sec < ev.sec ? ev.sec - sec : Math.max(0, sec - (ev.sec + ev.durata));
    if (d < dist) {
      dist = d;
      ales = ev;
    }
  }
  if (ales && dist < 900) apel('asculta', ales.cale);
}

$('grafic').addEventListener('mousemove', laMiscare);
$('grafic').addEventListener('mouseleave', ascundeTip);
$('grafic').addEventListener('click', laClicGrafic);

ofera({ deseneaza });
