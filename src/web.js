// The command bridge of the page served to browsers: every command becomes a GET request
// under api/; the file and folder dialogs give null.
(function () {
  'use strict';
  const BINAR = new Set(['audio', 'asculta', 'imagine_camera', 'video']);

  async function cere(cmd, args) {
    const q = new URLSearchParams();
    for (const [k, v] of Object.entries(args || {})) q.append(k, String(v));
    const r = await fetch('api/' + cmd + '?' + q, { credentials: 'same-origin', cache: 'no-store' });
    if (!r.ok) {
      let eroare = '';
      try { eroare = (await r.json()).eroare || ''; } catch (_) { /* not JSON */ }
      throw new Error(eroare || cmd + ': ' + r.status);
    }
    return BINAR.has(cmd) ? r.arrayBuffer() : r.json();
  }

  window.KROA_WEB = true;
  window.__KROA__ = { core: { invoke: cere }, dialog: { open: async () => null } };
})();
