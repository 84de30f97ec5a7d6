// The text table in three languages, the language switch and the two time helpers, in the
// page as it runs against a real program.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { TODAY, advance, session } from './harness.mjs';

let s;
let kroa;
let p;

before(async () => {
  s = await session({ days: { [TODAY]: ['08-15-00_Tel_3s_v60.wav'] }, env: { LANGUAGE: 'ro_RO' } });
  ({ kroa, p } = s);
});
after(() => s?.close());

const evaluate = (f, arg) => p.page.evaluate(f, arg);

// The functions of the table and how many arguments each takes.
const FUNCTIONS = `note_common_prompt 1, note_prompt 1, note_err 1, del_n 1, del_confirm 1, del_err 1,
  et_working 1, et_pending 1, list_filt 3, rand_playing 2, play_err 2, list_info 2, confirm_remove 1, ago_min 1, ago_h 1,
  alert_offline 2, alert_notlistening 1, alert_battery 2, alert_phone_err 2, alert_new 1, apk_ver 1, pz_until 1,
  pcmic_e_lipsa 1, pcmic_e_format 1, cam_age 1, cam_e_other 1, paza_watching 1, paza_err 1, paza_fara_index 1, clips_info 1,
  pcmic_listening 1, pcmic_err 1, pcmic_level 2, kit_ask 1, kit_details 2, kit_done 1, kit_err 1, adm_made 1,
  adm_made_hint 1, adm_ok 2, adm_err 1, upd_new 2, upd_uptodate 2, upd_notyet 1, upd_off 1, upd_err 1, upd_confirm 1,
  now_title_loc 1, now_stale 1, now_listening 1, web_state 1, src_n 1, src_title 1, tunnel_ok 1, tunnel_err 1`
  .split(',').map((s) => s.trim().split(' ')).map(([k, n]) => [k, Number(n)]);

describe('the text table', () => {
  test('three languages with the same keys, in the same order, of the same kinds', async () => {
    const t = await evaluate(() => Object.fromEntries(Object.entries(TXT).map(([lang, table]) => [lang,
      Object.entries(table).map(([k, v]) => [k, Array.isArray(v) ? 'list' : typeof v === 'function' ? 'f' + v.length : typeof v])])));
    assert.deepEqual(Object.keys(t), ['ro', 'en', 'de']);
    assert.deepEqual(t.en, t.ro);
    assert.deepEqual(t.de, t.ro);
    const kinds = (kind) => t.ro.filter(([, k]) => k.startsWith(kind)).length;
    assert.deepEqual([t.ro.length, kinds('string'), kinds('f'), kinds('list'), kinds('object')], [311, 253, 55, 2, 1]);
    // The program's error codes: the same codes, each a text, in every language.
    const codes = await evaluate(() => Object.values(TXT).map((table) => Object.entries(table.err_cod).map(([k, v]) => [k, typeof v])));
    assert.deepEqual(codes[1], codes[0]);
    assert.deepEqual(codes[2], codes[0]);
    assert.ok(codes[0].every(([, kind]) => kind === 'string'));
    assert.deepEqual(t.ro.filter(([, k]) => k.startsWith('f')).map(([key, k]) => [key, Number(k.slice(1))]), FUNCTIONS);
    assert.deepEqual(t.ro.filter(([, k]) => k === 'list').map(([key]) => key), ['prog_days', 'pz_opts']);
  });

  // [key, ro, en, de]
  const ROWS = [
    ['locale', 'ro-RO', 'en-GB', 'de-DE'],
    ['tab_day', 'Ziua', 'Day', 'Tag'],
    ['phones', 'Telefoane', 'Phones', 'Handys'],
    ['settings', 'Setări', 'Settings', 'Einstellungen'],
    ['sec', 's', 's', 's'],
    ['min', 'min', 'min', 'Min'],
    ['ago_now', 'acum', 'now', 'jetzt'],
    ['save', 'Salvează', 'Save', 'Speichern'],
    ['starting', 'Pornește…', 'Starting…', 'Startet…'],
    ['receiving', 'Primește', 'Receiving', 'Empfängt'],
    // named the system, not Windows
    ['lang_auto', 'Automat (limba sistemului)', 'Automatic (system language)', 'Automatisch (Systemsprache)'],
  ];

  test('the rows given in all three languages', async () => {
    const t = await evaluate(() => TXT);
    for (const [key, ...want] of ROWS) assert.deepEqual(['ro', 'en', 'de'].map((l) => t[l][key]), want, key);
    const lists = await evaluate(() => Object.fromEntries(['ro', 'en', 'de'].map((l) => [l, [TXT[l].prog_days, TXT[l].pz_opts]])));
    assert.deepEqual(lists.ro, [['L', 'Ma', 'Mi', 'J', 'V', 'S', 'D'],
      [[15, '15 min'], [30, '30 min'], [60, '1 oră'], [120, '2 ore'], [240, '4 ore'], [-1, 'până o pornesc']]]);
    assert.deepEqual(lists.en, [['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'],
      [[15, '15 min'], [30, '30 min'], [60, '1 hour'], [120, '2 hours'], [240, '4 hours'], [-1, 'until I start it']]]);
    assert.deepEqual(lists.de, [['Mo', 'Di', 'Mi', 'Do', 'Fr', 'Sa', 'So'],
      [[15, '15 Min.'], [30, '30 Min.'], [60, '1 Stunde'], [120, '2 Stunden'], [240, '4 Stunden'], [-1, 'bis ich sie starte']]]);
  });

  // English wording: [key, arguments, text]
  const ENGLISH = [
    ['et_conversatie', null, 'Voices in the room'], ['et_voce', null, 'Any voice'], ['et_tv_muzica', null, 'TV / music'],
    ['et_caine', null, 'Dog'], ['et_copil', null, 'Baby'], ['et_usa', null, 'Door'], ['et_pisica', null, 'Cat'],
    ['pcmic_e_tacut', null, 'the microphone stopped sending sound'],
    ['cam_e_lipsa', null, 'No webcam found on the PC.'],
    ['cam_e_ocupata', null, 'The camera is used by another app (Teams, Zoom, Camera…).'],
    ['cam_e_acces', null, 'Kroa may not open the camera (add your user to the video group).'],
    ['prog_err_ora', null, 'A time is not valid (use HH:MM).'],
    ['prog_err_zile', null, 'Each time range needs at least one day.'],
    ['prog_err_gol', null, 'Add at least one time range.'],
    ['paza_sens_mica', null, 'Low (big movements only)'], ['paza_sens_medie', null, 'Medium'],
    ['paza_sens_mare', null, 'High (small movements too)'],
    ['tunnel_err_descarc_cloudflared', null, 'Downloading cloudflared from Cloudflare (only once, ~60 MB)…'],
    ['tunnel_err_fara_parola', null, 'First add an account above.'],
    ['tunnel_err_fara_nume', null, 'Enter the tunnel name or the token.'],
    ['web_err_nume', null, 'Enter a user name.'],
    ['web_err_parola_scurta', null, 'The password must have at least 8 characters.'],
    ['web_err_parola_lipsa', null, 'A new account needs a password.'],
    ['loud', null, '🔊 Louder'], ['clean', null, '🧹 Clean background'], ['note_common', null, '📝 Common note'],
    ['del_btn', null, '🗑 Delete'], ['rand_btn', null, '⏭ Play in a row'], ['cam_title', null, '📷 Webcam'],
    ['paza_title', null, '🎥 Camera guard'], ['clips_title', null, '🎥 Camera clips'], ['upd_title', null, '⬆ Updates'],
    ['note_common_prompt', [3], 'Short note for the 3 ticked noises (up to 120 letters; empty = removes their note):'],
    ['note_prompt', ['08:15:00'], 'Short note for the noise at 08:15:00 (up to 120 letters; empty = no note):'],
    ['note_err', ['x'], 'Could not save the note: x'],
    ['del_n', [1], '1 noise ticked'], ['del_n', [4], '4 noises ticked'],
    ['del_confirm', [1], 'The chosen noise goes to the Trash (they can be restored from there). Continue?'],
    ['del_confirm', [2], 'The 2 ticked noises go to the Trash (they can be restored from there). Continue?'],
    ['del_err', ['x'], 'Could not delete: x'],
    ['et_working', [7], 'Labelling noises… 7 to go'], ['et_pending', [2], '2 not labelled yet'],
    ['list_filt', [2, 9, 'Dog'], '2 of 9 noises · filter: Dog'],
    ['rand_playing', ['08:15:00', ''], '▶ 08:15:00'], ['rand_playing', ['08:15:00', '2 min'], '▶ 08:15:00 · 2 min behind'],
    ['list_info', [5, 5], '5 noises'], ['list_info', [3, 5], '3 of 5 noises (some sources are hidden)'],
    ['ago_min', [5], '5 min ago'], ['ago_h', [3], '3 h ago'],
    ['apk_ver', ['1.2'], 'Kroa-telefon-1.2.apk'],
    ['pz_until', ['18:00'], 'Until 18:00, then it starts again by itself.'],
    ['pcmic_e_lipsa', [''], 'no microphone is connected to the PC (untick the PC microphone if you have none)'],
    ['pcmic_e_format', ['f32'], 'unsupported sound format (f32)'],
    ['cam_age', [4], 'Picture from 4 s ago'], ['cam_e_other', ['x'], 'The camera does not work: x'],
    ['paza_watching', ['1.5'], '● Guarding. Movement now: 1.5% of the picture (the line on the bar = where filming starts).'],
    ['paza_err', ['x'], 'The clip could not be written: x'],
    ['paza_fara_index', ['x'], 'The clip was saved, but without its index at the start (it plays; seeking takes longer): x'],
    ['clips_info', [1], '1 clip'], ['clips_info', [3], '3 clips'],
    ['pcmic_listening', ['Mic'], 'Listening with: Mic'], ['pcmic_err', ['x'], 'Cannot listen: x'],
    ['pcmic_level', [40, 55], 'Level now: 40 · threshold: 55. Clap next to the microphone: the bar should go past the line; silence should stay below it.'],
    ['kit_details', ['a.example.com', 'ana, dan'], 'Web page address: https://a.example.com · account: ana, dan. The tunnel starts by itself (cloudflared is downloaded if missing).'],
    ['kit_err', ['kit|niciun kit'], 'The kit cannot be used: niciun kit'],
    ['adm_made_hint', ['/k.kroakit'], 'File: /k.kroakit. Send it to the colleague privately; tell them the password separately (e.g. by phone). The password is no longer shown after Kroa is closed.'],
    ['adm_ok', ['example.com', 3], '● The key works: domain example.com, 3 Kroa tunnels so far.'],
    ['adm_err', ['cf|x'], 'It did not work: x'], ['adm_err', ['kit|y'], 'It did not work: y'], ['adm_err', ['z|w'], 'It did not work: z|w'],
    ['upd_new', ['0.6.0', '0.5.0'], 'New version: 0.6.0 (you have 0.5.0)'],
    ['upd_uptodate', ['0.5.0', '09:30'], '● Up to date: 0.5.0 (checked at 09:30)'],
    ['upd_notyet', ['0.5.0'], 'Version 0.5.0. Checking soon.'], ['upd_off', ['0.5.0'], 'Version 0.5.0. This build has no automatic updates.'], ['upd_err', ['x'], 'The update did not work: x'],
    ['upd_confirm', ['0.6.0'], 'Install version 0.6.0 now? Kroa closes for a few seconds and starts again by itself; noises from the phones wait and arrive afterwards.'],
    ['now_title_loc', ['Acasă'], 'Right now · Acasă'], ['now_stale', ['16 s'], 'no signal for 16 s'],
    ['now_listening', ['PC'], 'Listening live: PC. Sound arrives 1–2 seconds late.'],
    ['web_state', [47895], 'The page runs on this PC at http://127.0.0.1:47895 (only from here); from the internet you reach it through the tunnel.'],
    ['src_n', [0], 'no source'], ['src_n', [1], '1 source'], ['src_n', [2], '2 sources'],
    ['src_title', ['ana'], 'What ana sees on the web page:'],
    ['tunnel_ok', ['a.example.com'], '● Connected. Open on your phone: https://a.example.com'], ['tunnel_ok', [''], '● Connected.'],
    ['tunnel_err', ['x'], 'The tunnel does not work: x'],
  ];

  test('the English wording', async () => {
    const got = await evaluate((rows) => rows.map(([k, a]) => (a ? TXT.en[k](...a) : TXT.en[k])), ENGLISH);
    ENGLISH.forEach(([k, a, want], i) => assert.equal(got[i], want, `${k}(${a ?? ''})`));
  });

  // [key, arguments, ro, de]
  const OTHERS = [
    ['ago_min', [5], 'acum 5 min', 'vor 5 Min.'],
    ['src_n', [0], 'nicio sursă', 'keine Quelle'], ['src_n', [1], '1 sursă', '1 Quelle'],
    ['src_n', [2], '2 surse', '2 Quellen'], ['src_n', [20], '20 de surse', '20 Quellen'],
    ['del_n', [19], '19 zgomote bifate', '19 Geräusche markiert'], ['del_n', [21], '21 de zgomote bifate', '21 Geräusche markiert'],
    ['del_n', [101], '101 zgomote bifate', '101 Geräusche markiert'], ['del_n', [200], '200 de zgomote bifate', '200 Geräusche markiert'],
    ['alert_new', ['Ana'], '„Ana” cere să fie acceptat.', '„Ana“ möchte angenommen werden.'],
    ['confirm_remove', ['Ana'], 'Elimini telefonul „Ana”? Înregistrările primite deja rămân în folder.',
      'Das Handy „Ana“ entfernen? Die schon empfangenen Aufnahmen bleiben im Ordner.'],
  ];

  // The guard's clip error as the program gives it, and as the page tells it in Romanian.
  const ROM_FARA = 'Clipul a fost salvat, dar fără index la început (se vede; derularea merge mai greu): ';
  const GUARD = [
    ['video|No space left on device (os error 28)', 'Clipul nu a putut fi scris: video|No space left on device (os error 28)'],
    ['fara_index|No space left on device (os error 28)', ROM_FARA + 'No space left on device (os error 28)'],
    ['cam-5.mp4: fara_index|x; y', ROM_FARA + 'cam-5.mp4: x; y'],
    ['cam-5.mp4: video|Not a directory (os error 20); cam-7.mp4: fara_index|Is a directory (os error 21); cam-9.mp4: video|z',
      'Clipul nu a putut fi scris: cam-5.mp4: video|Not a directory (os error 20); cam-9.mp4: video|z · ' +
      ROM_FARA + 'cam-7.mp4: Is a directory (os error 21)'],
    ['video|fara_index|x', 'Clipul nu a putut fi scris: video|fara_index|x'],
  ];

  test('a clip saved without its index in front is not told as one that could not be written', async () => {
    const got = await evaluate((rows) => rows.map(([e]) => pazaErr(e)), GUARD);
    GUARD.forEach(([e, want], i) => assert.equal(got[i], want, e));
    assert.equal(await evaluate(() => TXT.de.paza_fara_index('x')),
      'Der Clip wurde gespeichert, aber ohne Index am Anfang (er spielt; Springen dauert länger): x');
  });

  test('numbers and quotation marks in Romanian and German', async () => {
    const got = await evaluate((rows) => rows.map(([k, a]) => [TXT.ro[k](...a), TXT.de[k](...a)]), OTHERS);
    OTHERS.forEach(([k, a, ro, de], i) => assert.deepEqual(got[i], [ro, de], `${k}(${a})`));
  });

  test('no text names Windows, and Romanian is written with its diacritics', async () => {
    const all = await evaluate((samples) => Object.fromEntries(['ro', 'en', 'de'].map((l) => [l,
      Object.entries(TXT[l]).map(([k, v]) => [k, typeof v === 'function' ? v(...samples) : JSON.stringify(v)])])),
    ['x', 'y', 'z']);
    for (const [lang, rows] of Object.entries(all)) {
      for (const [k, v] of rows) assert.doesNotMatch(v, /Windows|winget|\bcmd\b|Recycle Bin/, `${lang}.${k}`);
    }
    // Words that lose their meaning without their marks; each comes back in the Romanian table.
    const ro = all.ro.map(([, v]) => v).join('\n');
    for (const w of ['Setări', 'Pornește', 'Salvează', 'Ușă', 'până', 'înregistrări', 'oră', 'Câine']) assert.ok(ro.includes(w), w);
    assert.doesNotMatch(ro, /[şţŞŢ]/, 'ș and ț are written with the comma below');
  });
});

describe('the language switch', () => {
  test('the first status applies the program\'s language; a switch rewrites every text and tooltip', async () => {
    assert.equal(await evaluate(() => [document.documentElement.lang, limbaAfisata].join()), 'ro,ro');
    await kroa.call('seteaza_limba', { limba: 'de' });
    await advance(p, 2000);
    const shown = await evaluate(() => {
      const wrong = [];
      for (const el of document.querySelectorAll('[data-i18n]')) {
        const t = TXT.de[el.dataset.i18n];
        if (typeof t === 'string' && el.textContent !== t) wrong.push(el.dataset.i18n);
      }
      return {
        lang: document.documentElement.lang,
        wrong,
        tab: document.querySelector('.tab[data-tab=ziua] span').textContent,
        tips: ['marit-l', 'nb-marit', 'curata-l', 'nb-curata', 'z-inapoi', 'z-inainte'].map((id) => document.getElementById(id).title),
        loud: TXT.de.loud_hint, clean: TXT.de.clean_hint, prev: TXT.de.prev_day, next: TXT.de.next_day,
        pause: Array.from(document.querySelectorAll('#pauza-cat option'), (o) => o.textContent),
      };
    });
    assert.equal(shown.lang, 'de');
    assert.deepEqual(shown.wrong, []);
    assert.equal(shown.tab, 'Tag');
    assert.deepEqual(shown.tips, [shown.loud, shown.loud, shown.clean, shown.clean, shown.prev, shown.next]);
    assert.deepEqual(shown.pause, ['15 Min.', '30 Min.', '1 Stunde', '2 Stunden', '4 Stunden', 'bis ich sie starte']);
    await kroa.call('seteaza_limba', { limba: 'ro' });
    await advance(p, 2000);
    assert.equal(await evaluate(() => document.documentElement.lang), 'ro');
  });

  // [code, table used, lang attribute]
  const CODES = [['xx', 'en', 'xx'], ['__proto__', 'en', '__proto__'], ['constructor', 'en', 'constructor'], ['de', 'de', 'de']];

  test('an unknown code gives the English table; the same code twice does nothing; odd keys leave their element', async () => {
    const out = await evaluate((codes) => {
      let drawn = 0;
      window.arataZi = () => { drawn++; };
      const probe = document.createElement('div');
      probe.innerHTML = '<span data-i18n="del_n">a</span><span data-i18n="prog_days">b</span><span data-i18n="nu_exista">c</span><span data-i18n="toString">d</span>';
      document.body.appendChild(probe);
      const rows = codes.map(([code]) => {
        aplicaLimba(code);
        const first = [L === TXT.en ? 'en' : L === TXT.de ? 'de' : 'ro', document.documentElement.lang, drawn];
        document.querySelector('.tab[data-tab=ziua] span').textContent = 'changed';
        aplicaLimba(code);
        return [...first, drawn, document.querySelector('.tab[data-tab=ziua] span').textContent];
      });
      const probeText = probe.textContent;
      probe.remove();
      limbaAfisata = '';
      aplicaLimba('');
      const empty = [L === TXT.de, document.documentElement.lang];
      delete window.arataZi;
      return { rows, probeText, empty };
    }, CODES);
    out.rows.forEach((r, i) => {
      const [code, table, lang] = CODES[i];
      assert.deepEqual(r.slice(0, 2), [table, lang], code);
      assert.equal(r[2], i + 1, `${code}: the day is drawn again`);
      assert.equal(r[3], r[2], `${code} a second time: not drawn again`);
      assert.equal(r[4], 'changed', `${code} a second time: no text rewritten`);
    });
    assert.equal(out.probeText, 'abcd');
    assert.deepEqual(out.empty, [true, 'de'], 'an empty code is the empty start value: nothing changes');
    // The next status puts the program's language back.
    await evaluate(() => { limbaAfisata = 'x'; });
    await advance(p, 2000);
    assert.equal(await evaluate(() => [document.documentElement.lang, document.querySelector('.tab[data-tab=ziua] span').textContent].join()), 'ro,Ziua');
  });
});

describe('time helpers', () => {
  const MIN = 60000;
  // [minutes before acum, ro, en, de]
  const AGO = [[0, 'acum', 'now', 'jetzt'], [0.99, 'acum', 'now', 'jetzt'], [1, 'acum 1 min', '1 min ago', 'vor 1 Min.'],
    [119.5, 'acum 119 min', '119 min ago', 'vor 119 Min.'], [120, 'acum 2 h', '2 h ago', 'vor 2 Std.'],
    [60 * 27 + 59, 'acum 27 h', '27 h ago', 'vor 27 Std.']];

  test('inUrma counts whole minutes, then hours, against the given clock', async () => {
    const shown = await evaluate(() => limbaAfisata);
    const got = await evaluate(([rows, min]) => ['ro', 'en', 'de'].map((l) => {
      aplicaLimba(l);
      return rows.map(([m]) => inUrma(1e12 - m * min, 1e12));
    }), [AGO, MIN]);
    await evaluate((l) => aplicaLimba(l), shown);
    AGO.forEach(([m, ro, en, de], i) => assert.deepEqual([got[0][i], got[1][i], got[2][i]], [ro, en, de], `${m} min`));
  });

  test('ora gives the time alone on the browser\'s day, with the date on another', async () => {
    const shown = await evaluate(() => limbaAfisata);
    const got = await evaluate(() => ['ro', 'en', 'de'].map((l) => {
      aplicaLimba(l);
      const today = new Date(2024, 4, 1, 9, 5).getTime();
      const before = new Date(2024, 3, 30, 23, 59).getTime();
      return [ora(today), ora(before)];
    }));
    await evaluate((l) => aplicaLimba(l), shown);
    assert.deepEqual(got, [['09:05', '30 apr. 23:59'], ['09:05', '30 Apr 23:59'], ['09:05', '30. Apr. 23:59']]);
  });
});
