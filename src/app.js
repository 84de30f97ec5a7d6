// Kroa's page. It shows what the program answers to its commands (the window's bridge, or
// web.js on the web page) and only ever polls: the status every 2 s, the live levels every
// second on the Day tab, the day list every 30 s. This entry module loads every page part,
// lowest layer first (scripts/check-page-modules.py keeps them in layers), and starts the polling.
import './format.js';
import './state.js';
import './texts.js';
import './day-data.js';
import './sound.js';
import './camera.js';
import './phones.js';
import './settings-fields.js';
import './chart.js';
import './list.js';
import './live.js';
import './status.js';
import './settings-schedule.js';
import './settings-web.js';
import './day.js';
import './nav.js';
import './player.js';
import './settings-kit.js';
import './settings.js';
import { $, apel, aziStr, comanda, logheaza } from './format.js';
import { reincarca, S } from './state.js';
import { comutaPauza } from './status.js';
import { comutaCamera, incarcaCamera } from './camera.js';
import { incarcaZi, incarcaZile, mutaZi } from './day-data.js';
import { incarcaLive } from './live.js';
import { laClic, laOchi, laSus, laTasta } from './nav.js';

function pornesteSondarea() {
  setInterval(() => {
    if (S.tabActiv !== 'setari') reincarca();
  }, 2000);
  setInterval(() => {
    if (S.tabActiv === 'setari') reincarca();
  }, 300);
  setInterval(incarcaLive, 1000);
  setInterval(async () => {
    try {
      await incarcaZile();
    } catch (e) {
      logheaza(e);
      return;
    }
    const eticheteDeFacut = Boolean(S.ultim && S.ultim.etichete_ramase > 0);
    if (S.ziCurenta === aziStr() || !S.ziDate || eticheteDeFacut) incarcaZi(S.ziCurenta).catch(logheaza);
  }, 30000);
}

async function porneste() {
  await reincarca();
  try {
    await incarcaZile();
  } catch (e) {
    logheaza(e);
  }
  try {
    await incarcaZi(aziStr());
  } catch (e) {
    logheaza(e);
  }
  pornesteSondarea();
  incarcaLive();
}

document.addEventListener('click', laClic);
document.addEventListener('click', laOchi);
document.addEventListener('keydown', laTasta);
window.addEventListener('resize', () => apel('deseneaza'));
$('b-sus').addEventListener('click', laSus);
$('b-pauza').addEventListener('click', comutaPauza);
$('b-cam').addEventListener('click', comutaCamera);
$('b-apk').addEventListener('click', () => comanda('arata_apk').catch(() => {}));
$('z-inapoi').addEventListener('click', () => mutaZi(-1));
$('z-inainte').addEventListener('click', () => mutaZi(1));
$('z-azi').addEventListener('click', () => incarcaZi(aziStr()).catch(logheaza));
$('z-alege').addEventListener('change', (e) => incarcaZi(e.target.value).catch(logheaza));

setInterval(incarcaCamera, 1000);
// Sequence play waiting at the end of today looks for new noises; playing, it shows the lag.
setInterval(() => {
  if (!S.laRand) return;
  if (S.asteptRand) {
    if (S.ziCurenta === aziStr()) incarcaZi(S.ziCurenta).catch(logheaza);
  } else {
    apel('arataRand');
  }
}, 5000);

porneste();
