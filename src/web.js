// The command bridge of the page served to browsers, loaded before app.js on the web page
// only: every command becomes a GET request under api/, behind a sign-in; the file and
// folder dialogs give null. It also chooses the language (ro or en), shows the place's
// name, adds a language switch and a sign-out button, and reloads the page when the PC
// starts running another version.
(function () {
  'use strict';
  const BINAR = new Set(['audio', 'asculta', 'imagine_camera', 'video']);

  const LB = {
    ro: {
      titlu: 'Kroa',
      sub: 'Intră ca să vezi ce se aude acasă.',
      sub_loc: 'Intră ca să vezi ce se aude acolo.',
      user: 'Utilizator',
      pass: 'Parola',
      intra: 'Intră',
      iesi: 'Ieși',
      arata: 'Arată / ascunde parola',
      gresit: (n) => 'Nume sau parolă greșite.' + (n > 0 ? ' Mai ai ' + n + ' încercări.' : ''),
      blocat: (m) => 'Prea multe încercări greșite. Încearcă din nou peste ' + m + ' minute.',
      neconfigurat: 'Pagina nu e pregătită: pune un nume și o parolă în Kroa pe PC (Setări → Acces de pe internet).',
      fara_legatura: 'PC-ul de acasă nu răspunde (oprit, fără internet sau tunelul nu merge).',
    },
    en: {
      titlu: 'Kroa',
      sub: 'Sign in to see what is heard at home.',
      sub_loc: 'Sign in to see what is heard there.',
      user: 'User name',
      pass: 'Password',
      intra: 'Sign in',
      iesi: 'Sign out',
      arata: 'Show / hide the password',
      gresit: (n) => 'Wrong name or password.' + (n > 0 ? ' ' + n + ' attempts left.' : ''),
      blocat: (m) => 'Too many wrong attempts. Try again in ' + m + ' minutes.',
      neconfigurat: 'The page is not set up: set a name and password in Kroa on the PC (Settings → Access from the internet).',
      fara_legatura: 'The PC at home does not answer (off, no internet, or the tunnel is down).',
    },
  };

  function alegeLimba() {
    let stocata = null;
    try { stocata = localStorage.getItem('kroa_limba'); } catch (_) { /* storage off */ }
    if (stocata === 'ro' || stocata === 'en') return stocata;
    return String(navigator.language || '').toLowerCase().startsWith('ro') ? 'ro' : 'en';
  }

  const limba = alegeLimba();
  const T = LB[limba];
  // The sign-in shows before the page applies its language.
  document.documentElement.lang = limba;
  let loc = '';
  let versiune = '';

  // The sign-in gate: every request waits on it; it opens when the visitor is signed in.
  let deschide = null;
  let poarta = null;
  function inchidePoarta() {
    if (deschide) return;
    poarta = new Promise((r) => { deschide = r; });
  }
  function deschidePoarta() {
    if (!deschide) return;
    const d = deschide;
    deschide = null;
    d();
  }

  window.KROA_WEB = true;
  window.KROA_LIMBA = limba;
  window.KROA_LOC = '';
  document.documentElement.classList.add('web');
  inchidePoarta();

  function esc(s) {
    return s === null || s === undefined
      ? ''
      : String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  async function jsonSauGol(r) {
    try {
      const v = await r.json();
      return v && typeof v === 'object' ? v : {};
    } catch (_) {
      return {};
    }
  }

  function puneLoc() {
    const titlu = loc ? 'Kroa · ' + loc : 'Kroa';
    document.title = titlu;
    const b = document.getElementById('brand-nume');
    if (b) b.textContent = titlu;
    window.KROA_LOC = loc;
  }

  // The sign-out button shows only while someone is signed in: with their name, or hidden.
  function numeIesire(nume) {
    const b = document.getElementById('w-iesi');
    if (!b) return;
    b.textContent = nume ? T.iesi + ' (' + nume + ')' : T.iesi;
    b.hidden = !nume;
  }

  async function cere(cmd, args) {
    await poarta;
    const q = new URLSearchParams();
    for (const [k, v] of Object.entries(args || {})) q.append(k, String(v));
    let r;
    try {
      r = await fetch('api/' + cmd + '?' + q, { credentials: 'same-origin', cache: 'no-store' });
    } catch (_) {
      throw new Error(T.fara_legatura);
    }
    if (r.status === 401) {
      inchidePoarta();
      arataIntrarea('');
      return cere(cmd, args);
    }
    if (!r.ok) {
      const eroare = (await jsonSauGol(r)).eroare;
      throw new Error(eroare ? String(eroare) : cmd + ': ' + r.status);
    }
    return BINAR.has(cmd) ? r.arrayBuffer() : r.json();
  }

  function arataIntrarea(mesaj) {
    let el = document.getElementById('intrare');
    if (!el) {
      el = document.createElement('div');
      el.id = 'intrare';
      document.body.appendChild(el);
    }
    const titlu = loc ? 'Kroa · ' + esc(loc) : esc(T.titlu);
    el.innerHTML =
      '<form class="card intra">' +
      '<div class="intra-cap"><img src="iconita.png" alt="" width="40" height="40">' +
      '<div><b>' + titlu + '</b><div>' + esc(loc ? T.sub_loc : T.sub) + '</div></div>' +
      '<button type="button" id="intra-limba">' + (limba === 'ro' ? 'EN' : 'RO') + '</button></div>' +
      '<label>' + esc(T.user) + '<input name="u" autocomplete="username" autocapitalize="none" required></label>' +
      '<label>' + esc(T.pass) + '<span class="parola"><input name="p" id="intra-p" type="password" autocomplete="current-password" required>' +
      '<button type="button" class="ochi" data-ochi="intra-p" title="' + esc(T.arata) + '">👁</button></span></label>' +
      '<div id="intra-err" class="eroare">' + esc(mesaj) + '</div>' +
      '<button type="submit" class="mare">' + esc(T.intra) + '</button>' +
      '</form>';
    el.hidden = false;
    numeIesire('');
    el.querySelector('#intra-limba').addEventListener('click', schimbaLimba);
    el.querySelector('form').addEventListener('submit', intra);
    setTimeout(() => { const u = el.querySelector('input[name=u]'); if (u) u.focus(); }, 50);
  }

  async function intra(e) {
    e.preventDefault();
    const form = e.currentTarget;
    const err = form.querySelector('#intra-err');
    err.textContent = '';
    const u = form.querySelector('input[name=u]').value;
    const p = form.querySelector('input[name=p]');
    let r;
    try {
      r = await fetch('api/intra', {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ utilizator: u, parola: p.value }),
      });
    } catch (_) {
      err.textContent = T.fara_legatura;
      return;
    }
    const v = await jsonSauGol(r);
    if (r.ok) {
      document.getElementById('intrare').hidden = true;
      numeIesire(v.utilizator || u.trim());
      deschidePoarta();
      return;
    }
    if (r.status === 429) {
      err.textContent = T.blocat(Math.ceil((Number(v.secunde) || 900) / 60));
      return;
    }
    err.textContent = T.gresit(Number(v.ramase) || 0);
    p.select();
  }

  function urmaresteVersiunea(v) {
    if (versiune || !v) return;
    versiune = v;
    setInterval(async () => {
      if (document.hidden) return;
      try {
        const r = await fetch('api/eu', { credentials: 'same-origin', cache: 'no-store' });
        const x = await jsonSauGol(r);
        if (x.versiune && x.versiune !== versiune) location.reload();
      } catch (_) { /* the next round tries again */ }
    }, 60000);
  }

  function schimbaLimba() {
    try { localStorage.setItem('kroa_limba', limba === 'ro' ? 'en' : 'ro'); } catch (_) { /* storage off */ }
    location.reload();
  }

  async function porneste() {
    let r;
    try {
      r = await fetch('api/eu', { credentials: 'same-origin', cache: 'no-store' });
    } catch (_) {
      arataIntrarea(T.fara_legatura);
      return;
    }
    const v = await jsonSauGol(r);
    urmaresteVersiunea(v.versiune);
    loc = typeof v.loc === 'string' ? v.loc : '';
    puneLoc();
    if (r.ok) {
      if (v.utilizator) numeIesire(v.utilizator);
      deschidePoarta();
      return;
    }
    arataIntrarea(v.configurat === false ? T.neconfigurat : '');
  }

  function laIncarcare() {
    const jos = document.querySelector('.nav-jos');
    if (jos) {
      const acts = document.createElement('div');
      acts.className = 'web-acts';
      const bl = document.createElement('button');
      bl.id = 'w-limba';
      bl.type = 'button';
      bl.textContent = limba === 'ro' ? 'English' : 'Română';
      bl.addEventListener('click', schimbaLimba);
      const bi = document.createElement('button');
      bi.id = 'w-iesi';
      bi.type = 'button';
      bi.textContent = T.iesi;
      bi.hidden = true;
      bi.addEventListener('click', async () => {
        try { await fetch('api/iesi', { method: 'POST', credentials: 'same-origin' }); } catch (_) { /* reload anyway */ }
        location.reload();
      });
      acts.append(bl, bi);
      jos.prepend(acts);
    }
    porneste();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', laIncarcare);
  else laIncarcare();

  window.__KROA__ = { core: { invoke: cere }, dialog: { open: async () => null } };
})();
