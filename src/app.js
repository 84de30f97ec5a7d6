// The page: asks the program for its status every two seconds and shows it.
(function () {
  'use strict';
  const bridge = window.__KROA__;
  const stare = document.getElementById('stare');
  const ora = document.getElementById('stare-ora');

  async function reincarca() {
    try {
      const s = await bridge.core.invoke('stare', {});
      stare.textContent = JSON.stringify(s, null, 2);
      ora.textContent = new Date().toLocaleTimeString();
      ora.classList.remove('eroare');
    } catch (e) {
      ora.textContent = String(e);
      ora.classList.add('eroare');
    }
  }

  reincarca();
  setInterval(reincarca, 2000);
})();
