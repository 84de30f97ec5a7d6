// The page's state that several parts read and change, in one record S, the two sets of
// the day view, and the request for a new status. Each part keeps what only it uses to itself.
import { apel, citeste, comanda, logheaza } from './format.js';

export const S = {
  limbaAfisata: '',
  ultim: null,
  tabActiv: 'ziua',
  camVede: citeste('kroa_cam') === '1',
  camUrl: '',
  camMs: 0,
  camEroare: '',
  camCere: false,

  // Status answers are drawn in the order they were asked for; a late older one is dropped.
  stareCeruta: 0,
  stareDesenata: 0,

  // The day shown, its list and choices (drawn by the day view).
  zile: [],
  ziCurenta: '',
  ziDate: null,
  zoom: 'date',
  selectat: '',
  filtruEt: citeste('kroa_etich') || '',
  clipSelectat: '',

  // Sequence play and live listening (the player and the live panel keep them up to date).
  laRand: false,
  asteptRand: false,
  liveUltim: null,
  ascultaSursa: '',
  // The player's: the next noise fetched ahead, whether sequence play reached the end, the
  // last playback error.
  rezerva: null,
  gataRand: false,
  eroareRedare: '',
  // The live panel's: when the next received sound starts on the audio context's clock.
  urmTimp: 0,
  // The settings page's: the number of the last message shown.
  mesajNr: 0,
};

// Sources hidden from the chart and the list; recordings ticked in the list.
export const ascunse = new Set();
export const bifate = new Set();

// Asks for the status now; the status part (status.js) draws it. Answers are drawn in the
// order they were asked for, so a late older one never replaces a newer one.
export async function reincarca() {
  const nr = ++S.stareCeruta;
  let s;
  try {
    s = await comanda('stare');
  } catch (e) {
    logheaza(e);
    return;
  }
  if (nr < S.stareDesenata) return;
  S.stareDesenata = nr;
  apel('arata', s);
}
