// The camera panel on the Day tab: the picture every second while it is shown.
import { camErr, L } from './texts.js';
import { $, comanda, pastreaza, textEroare } from './format.js';
import { S } from './state.js';

export function arataCamera() {
  const porneste = Boolean(S.ultim && S.ultim.camera === true);
  $('cam-card').hidden = !porneste;
  const b = $('b-cam');
  b.textContent = S.camVede ? L.cam_hide : L.cam_show;
  b.className = S.camVede ? '' : 'ghost';
  $('cam-img').hidden = !(S.camVede && S.camUrl);
  let info;
  if (!S.camVede) info = L.cam_hint;
  else if (S.camEroare && S.camEroare !== 'porneste') info = camErr(S.camEroare);
  else if (!S.camUrl || S.camEroare === 'porneste') info = L.cam_starting;
  else {
    const varsta = Math.round((Date.now() - S.camMs) / 1000);
    info = varsta > 3 ? L.cam_age(varsta) : L.cam_live;
  }
  $('cam-info').textContent = info;
}

export async function incarcaCamera() {
  if (!S.camVede || S.camCere || document.hidden || S.tabActiv !== 'ziua' || !(S.ultim && S.ultim.camera === true)) {
    arataCamera();
    return;
  }
  S.camCere = true;
  try {
    const bytes = await comanda('imagine_camera');
    const url = URL.createObjectURL(new Blob([bytes], { type: 'image/jpeg' }));
    try {
      const img = new Image();
      img.src = url;
      await img.decode();
    } catch (e) {
      URL.revokeObjectURL(url);
      throw e;
    }
    if (S.camVede) {
      $('cam-img').src = url;
      if (S.camUrl) URL.revokeObjectURL(S.camUrl);
      S.camUrl = url;
      S.camMs = Date.now();
      S.camEroare = '';
    } else {
      URL.revokeObjectURL(url);  // hidden while it was on its way
    }
  } catch (e) {
    S.camEroare = textEroare(e);
  }
  S.camCere = false;
  arataCamera();
}

export function comutaCamera() {
  S.camVede = !S.camVede;
  pastreaza('kroa_cam', S.camVede ? '1' : '0');
  if (!S.camVede) {
    if (S.camUrl) URL.revokeObjectURL(S.camUrl);
    S.camUrl = '';
    S.camMs = 0;
    $('cam-img').removeAttribute('src');
  }
  S.camEroare = '';
  arataCamera();
  incarcaCamera();
}
