// Kroa's page. It shows what the program answers to its commands (the window's bridge, or
// web.js on the web page) and only ever polls: the status every 2 s, the live levels every
// second on the Day tab, the day list every 30 s.
'use strict';

// ---- Texts ---------------------------------------------------------------------------------

// Romanian puts "de" between a number and its noun from 20 on (and after 100, 200, ...).
function nrRo(n, unu, multe) {
  if (n === 1) return unu;
  const r = Math.abs(n) % 100;
  return n + (r >= 20 || (r === 0 && n !== 0) ? ' de ' : ' ') + multe;
}

const TXT = {
  ro: {
    // general and navigation
    locale: 'ro-RO',
    starting: 'Pornește…',
    receiving: 'Primește',
    tab_day: 'Ziua',
    phones: 'Telefoane',
    settings: 'Setări',
    today_btn: 'Azi',
    prev_day: 'Ziua dinainte',
    next_day: 'Ziua următoare',
    c_noises: 'zgomote',
    c_total: 'durată totală',
    c_longest: 'cel mai lung',
    c_loudest: 'cel mai tare',
    chart_title: 'Sunetul de-a lungul zilei',
    chart_hint: 'Dreptunghiurile de sus sunt zgomotele: un clic pe unul sau lângă el îl pornește. Banda colorată arată nivelul mediu și cel mai mare al fiecărui minut.',
    zoom_data: 'Orele cu date',
    zoom_day: 'Toată ziua',
    speed: 'Viteză',
    loud: '🔊 Mai tare',
    loud_hint: 'Ridică zgomotele slabe, ca să se audă clar (fișierul rămâne neschimbat).',
    rand_short: 'La rând',
    listen_group: 'Ascultare',
    loud_short: 'Mai tare',
    clean: '🧹 Curăță fondul',
    clean_short: 'Curăță fondul',
    clean_hint: 'La redare scoate zumzetul constant din fond (ventilator, frigider); fișierul rămâne neschimbat.',
    to_top: 'Sus',
    // playback, notes and deletion
    pause_btn: 'Pauză',
    resume_btn: 'Continuă',
    note_common: '📝 Notă comună',
    note_common_prompt: (n) => `Notă scurtă pentru ${nrRo(n, 'zgomotul bifat', 'zgomote bifate')} (cel mult 120 de litere; gol = le șterge nota):`,
    note_btn: 'Notă',
    note_add: 'Adaugă o notă',
    note_edit: 'Schimbă nota',
    note_prompt: (o) => `Notă scurtă pentru zgomotul de la ${o} (cel mult 120 de litere; gol = fără notă):`,
    note_err: (e) => `Nota nu a putut fi salvată: ${e}`,
    del_one: 'Șterge zgomotul (merge la Coș)',
    del_all: 'Bifează toate sau niciunul',
    del_n: (n) => nrRo(n, '1 zgomot bifat', 'zgomote bifate'),
    del_btn: '🗑 Șterge',
    del_none: 'Debifează tot',
    del_confirm: (n) => (n === 1 ? 'Zgomotul ales merge' : `Cele ${nrRo(n, '', 'zgomote bifate')} merg`) + ' la Coșul de gunoi (de acolo se pot recupera). Continui?',
    del_err: (e) => `Ștergerea nu a reușit: ${e}`,
    // labels
    et_all: 'Toate',
    et_conversatie: 'Voci în cameră',
    et_voce: 'Orice voce',
    et_tv_muzica: 'TV / muzică',
    et_caine: 'Câine',
    et_copil: 'Bebeluș',
    et_usa: 'Ușă',
    et_pisica: 'Pisică',
    et_hint: 'Arată doar zgomotele cu eticheta aleasă. Etichetele le pune PC-ul, ascultând fiecare zgomot.',
    et_working: (n) => `Etichetez zgomotele… mai sunt ${n}`,
    et_pending: (n) => `${n} încă fără etichetă`,
    et_heard: 'Auzit',
    // the day's list and sequence play
    list_filt: (n, m, f) => `${n} din ${nrRo(m, '1 zgomot', 'zgomote')} · filtru: ${f}`,
    rand_btn: '⏭ Ascultă la rând',
    rand_playing: (o, d) => `▶ ${o}` + (d ? ` · cu ${d} în urmă` : ''),
    rand_wait: '⏸ Aștept zgomotul următor…',
    rand_end: 'Gata: s-au ascultat toate zgomotele zilei.',
    rand_hint: 'Redă zgomotele vizibile unul după altul; azi așteaptă și zgomotele care vin.',
    play_err: (o, e) => `⚠ ${o}: nu se poate reda (${e})`,
    list_title: 'Zgomotele zilei',
    col_time: 'Ora',
    col_source: 'Sursa',
    col_dur: 'Durata',
    col_peak: 'Cât de tare',
    no_noises: 'Niciun zgomot de arătat.',
    listen: 'Ascultă',
    show_in_folder: 'Arată în folder',
    list_info: (n, m) => (n === m ? nrRo(n, '1 zgomot', 'zgomote') : `${n} din ${nrRo(m, '1 zgomot', 'zgomote')} (unele surse sunt ascunse)`),
    no_data: 'Nicio înregistrare în ziua aceasta',
    sec: 's',
    min: 'min',
    // phones
    new_title: 'Telefoane noi',
    new_hint: 'Aceste telefoane vor să trimită înregistrări la acest PC. Acceptă-le doar pe ale tale.',
    no_phones: 'Niciun telefon încă. Instalează aplicația pe telefon (pașii de mai jos).',
    accept: 'Acceptă',
    reject: 'Refuză',
    rename: 'Redenumește',
    remove: 'Elimină',
    accept_anyway: 'Acceptă totuși',
    rename_prompt: 'Numele nou al telefonului:',
    confirm_remove: (n) => `Elimini telefonul „${n}”? Înregistrările primite deja rămân în folder.`,
    receives: 'acceptat',
    rejected: 'refuzat',
    listening: 'ascultă',
    not_listening: 'nu ascultă',
    battery: 'baterie',
    charging: 'se încarcă',
    not_charging: 'nu se încarcă',
    threshold: 'Prag',
    last_seen: 'ultimul semn',
    recordings: 'înregistrări',
    // times
    ago_now: 'acum',
    ago_min: (m) => `acum ${m} min`,
    ago_h: (h) => `acum ${h} h`,
    // alerts
    alert_offline: (n, t) => `„${n}” nu a mai dat niciun semn de la ${t}.`,
    alert_offline_h: 'Verifică dacă telefonul e pornit, are aplicația deschisă și e în aceeași rețea Wi-Fi cu PC-ul.',
    alert_notlistening: (n) => `„${n}” e conectat, dar nu ascultă.`,
    alert_notlistening_h: 'Deschide aplicația pe telefon și pornește ascultarea.',
    alert_battery: (n, b) => `„${n}” mai are ${b}% baterie și nu se încarcă.`,
    alert_phone_err: (n, e) => `Telefonul „${n}”: ${e}`,
    alert_new: (n) => `„${n}” cere să fie acceptat.`,
    alert_new_btn: 'Vezi telefoanele',
    alert_nothing: 'Nu ascultă nimic: niciun telefon nu e acceptat, iar microfonul PC-ului e oprit.',
    // phone app
    apk_title: 'Aplicația pentru telefon',
    apk_1: 'Apasă „Arată aplicația”: se deschide folderul cu fișierul aplicației (Kroa-telefon-….apk).',
    apk_2: 'Copiază fișierul pe telefon (cu un cablu USB, pe e-mail sau într-un mesaj către tine).',
    apk_3: 'Pe telefon, deschide fișierul și permite instalarea din această sursă.',
    apk_4: 'Pornește aplicația în aceeași rețea Wi-Fi cu PC-ul: telefonul apare aici și îl accepți.',
    apk_show: 'Arată aplicația',
    apk_ver: (v) => `Kroa-telefon-${v}.apk`,
    // listening schedule
    prog_title: 'Programul de ascultare',
    prog_hint: 'Telefoanele și microfonul PC-ului ascultă doar în intervalele alese (de exemplu, cât nu e nimeni acasă).',
    prog_always: 'Ascultă tot timpul',
    prog_only: 'Doar în intervalele de mai jos',
    prog_from: 'de la',
    prog_to: 'până la',
    prog_add: '+ Adaugă un interval',
    prog_del: 'Șterge intervalul',
    prog_days: ['L', 'Ma', 'Mi', 'J', 'V', 'S', 'D'],
    prog_night: 'peste noapte, până a doua zi',
    prog_allday: 'toată ziua',
    prog_unsaved: 'Modificări nesalvate',
    prog_now_on: '● Acum se ascultă.',
    prog_now_off: '⏸ Acum nu se ascultă (în afara programului).',
    prog_err_ora: 'O oră nu e bună (scrie-o ca HH:MM).',
    prog_err_zile: 'Fiecare interval are nevoie de cel puțin o zi.',
    prog_err_gol: 'Adaugă cel puțin un interval.',
    // live states
    now_paused: '⏸ pauză (programul de ascultare)',
    now_taken: 'microfonul e folosit de altă aplicație',
    now_off: '⏸ oprit de mână pe PC',
    now_playback: '⏸ pauză cât PC-ul redă sunet',
    // recording pause
    pz_on: '● Înregistrarea automată e pornită',
    pz_on_info: 'Microfonul PC-ului și paza camerei înregistrează singure. Le poți opri o vreme, de exemplu cât ești acasă.',
    pz_off: '⏸ Înregistrarea e oprită',
    pz_until: (o) => `Până la ${o}, apoi pornește singură din nou.`,
    pz_forever: 'Până o pornești din nou.',
    pz_stop: 'Oprește',
    pz_start: 'Pornește acum',
    pz_opts: [[15, '15 min'], [30, '30 min'], [60, '1 oră'], [120, '2 ore'], [240, '4 ore'], [-1, 'până o pornesc']],
    pz_phones: 'Telefoanele ascultă mai departe.',
    // PC microphone errors and settings
    pcmic_e_lipsa: (m) => (m ? `microfonul „${m}” nu e conectat` : 'niciun microfon nu e conectat la PC (debifează microfonul PC-ului dacă nu ai unul)'),
    pcmic_e_format: (f) => `format de sunet nesuportat (${f})`,
    pcmic_e_tacut: 'microfonul nu mai trimite sunet',
    pcmic_title: '🎙 Microfonul PC-ului',
    pcmic_hint: 'Și PC-ul poate asculta: înregistrează zgomotele care trec de prag, ca un telefon.',
    pcmic_on: 'Ascultă și cu microfonul PC-ului',
    pcmic_which: 'Microfonul',
    pcmic_default: 'Microfonul implicit al sistemului',
    // camera
    cam_title: '📷 Camera web',
    cam_on: 'Folosește camera web',
    cam_hint: 'O imagine pe secundă, aici pe pagina Ziua; camera merge doar cât o privești sau cât păzește.',
    cam_which: 'Camera',
    cam_default: 'Prima cameră găsită',
    cam_show: 'Arată',
    cam_hide: 'Ascunde',
    cam_off: 'Camera e oprită.',
    cam_active: '● Camera merge.',
    cam_idle: 'Camera e pregătită: pornește când cineva se uită sau când păzește.',
    cam_starting: 'Camera pornește…',
    cam_age: (s) => `Imagine de acum ${s} s`,
    cam_live: '● În direct',
    cam_e_lipsa: 'Nu am găsit nicio cameră web la PC.',
    cam_e_ocupata: 'Camera e folosită de altă aplicație (Teams, Zoom, Camera…).',
    cam_e_other: (e) => `Camera nu merge: ${e}`,
    // guard mode and clips
    paza_title: '🎥 Paza cu camera',
    paza_hint: 'Când ceva se mișcă în imagine, camera filmează un clip scurt, cu câteva secunde dinainte.',
    paza_on: 'Păzește cu camera',
    paza_sens: 'Sensibilitatea',
    paza_sens_mica: 'Mică (doar mișcări mari)',
    paza_sens_medie: 'Medie',
    paza_sens_mare: 'Mare (și mișcări mici)',
    paza_watching: (m) => `● Păzește. Mișcare acum: ${m}% din imagine (linia de pe bară = de unde începe filmarea).`,
    paza_rec: '● Filmează un clip…',
    paza_schedule: '⏸ În afara programului de ascultare: acum nu păzește.',
    paza_paused: '⏸ Înregistrarea e oprită: acum nu păzește.',
    paza_err: (e) => `Clipul nu a putut fi scris: ${e}`,
    clip_old: 'Mută la Coș clipurile mai vechi de 30 de zile',
    clips_title: '🎥 Clipurile camerei',
    clips_info: (n) => nrRo(n, '1 clip', 'clipuri'),
    col_motion: 'Mișcare',
    clip_play: 'Vezi clipul',
    clip_at: 'Clipul camerei din acel moment',
    // PC microphone state
    pcmic_listening: (m) => `Ascultă cu: ${m}`,
    pcmic_off: 'Microfonul PC-ului e oprit.',
    pcmic_err: (e) => `Nu poate asculta: ${e}`,
    pcmic_level: (l, p) => `Nivel acum: ${l} · prag: ${p}. Bate din palme lângă microfon: bara trebuie să treacă de linie, iar liniștea să rămână sub ea.`,
    // folder, language, start
    inbox_title: '📁 Folderul cu înregistrări',
    change: 'Schimbă…',
    open_folder: 'Deschide folderul',
    inbox_hint: 'Aici ajung înregistrările, câte un folder pentru fiecare zi.',
    choose_folder: 'Alege folderul pentru înregistrări',
    language: 'Limba',
    lang_auto: 'Automat (limba sistemului)',
    autostart: 'Pornește Kroa odată cu sistemul',
    auto_accept: 'Acceptă singur telefoanele noi',
    // places and kits
    adm_places: 'Locurile făcute',
    adm_places_load: 'Arată locurile',
    adm_places_none: 'Niciun loc făcut încă.',
    kit_title: '🏢 Locul acestui PC',
    kit_hint: 'Un kit (un fișier .kroakit) de la cine administrează locurile pregătește Kroa singur: tunelul, adresa paginii web și contul.',
    kit_open: 'Deschide un kit…',
    kit_ask: (l) => `Pregătesc Kroa pentru locul „${l}”?`,
    kit_details: (a, c) => `Adresa paginii web: https://${a} · cont: ${c}. Tunelul pornește singur (cloudflared se descarcă dacă lipsește).`,
    kit_warn: 'Tunelul, adresa și numele locului de acum se înlocuiesc.',
    kit_apply: 'Aplică',
    kit_cancel: 'Renunță',
    kit_done: (l) => `Kroa e pregătit pentru „${l}”. Tunelul pornește; pagina web merge în câteva secunde.`,
    kit_err: (e) => `Kitul nu poate fi folosit: ${String(e).replace(/^kit\|/, '')}`,
    adm_title: 'Administrare: locuri noi (cont Cloudflare)',
    adm_hint: 'Cu un token API Cloudflare, Kroa face pentru un loc nou tunelul, adresa și un cont web, apoi scrie kitul pentru PC-ul de acolo.',
    adm_token: 'Token API Cloudflare',
    adm_domain: 'Domeniul',
    adm_check: 'Verifică',
    adm_how: 'Cum obțin un token?',
    adm_1: 'În panoul Cloudflare: My Profile → API Tokens → Create Token.',
    adm_2: 'Dă-i permisiunile Account · Cloudflare Tunnel · Edit și Zone · DNS · Edit, pentru domeniul tău.',
    adm_3: 'Lipește tokenul aici, scrie domeniul, apasă Salvează și apoi Verifică.',
    adm_place: 'Numele locului nou',
    adm_make: 'Fă locul și kitul',
    adm_making: 'Se face…',
    adm_made: (l) => `Kitul pentru „${l}” e gata.`,
    adm_made_addr: 'Adresa',
    adm_made_pass: 'Parola',
    adm_made_hint: (f) => `Fișierul: ${f}. Trimite-l colegului pe o cale privată; spune-i parola separat (de exemplu, la telefon). După ce închizi Kroa, parola nu mai apare.`,
    adm_ok: (d, n) => `● Cheia merge: domeniul ${d}, ${nrRo(Number(n), '1 tunel Kroa', 'tuneluri Kroa')} până acum.`,
    adm_err: (e) => `Nu a mers: ${String(e).replace(/^(cf|kit)\|/, '')}`,
    adm_token_set: '● Tokenul e salvat.',
    adm_token_none: 'Niciun token salvat.',
    // updates
    upd_title: '⬆ Actualizări',
    upd_check: 'Caută acum',
    upd_install: 'Instalează acum',
    upd_auto: 'Instalează singur versiunile noi, noaptea',
    upd_new: (n, v) => `Versiune nouă: ${n} (ai ${v})`,
    upd_uptodate: (v, o) => `● La zi: ${v} (verificat la ${o})`,
    upd_uptodate_short: 'ai ultima versiune',
    upd_notyet: (v) => `Versiunea ${v}. Verific în curând.`,
    upd_off: (v) => `Versiunea ${v}. Această versiune nu are actualizări automate.`,
    upd_installing: 'Se instalează… Kroa pornește din nou singur.',
    upd_err: (e) => `Actualizarea nu a mers: ${e}`,
    upd_tonight: 'Se instalează singură la noapte.',
    upd_manual: 'Instaleaz-o când îți convine.',
    upd_confirm: (n) => `Instalez acum versiunea ${n}? Kroa se închide câteva secunde și pornește din nou singur; zgomotele de pe telefoane așteaptă și ajung după aceea.`,
    // server and live panel
    srv_err: '⚠ Telefoanele nu pot trimite: ',
    now_title: 'Chiar acum',
    now_title_loc: (l) => `Chiar acum · ${l}`,
    now_info: 'Nivelul sunetului la fiecare sursă, o dată pe secundă; linia de pe bară e pragul de la care se înregistrează.',
    now_rec: '● înregistrează',
    now_stale: (t) => `fără semnal de ${t}`,
    now_listen: '🎧 Ascultă',
    now_stop: '⏹ Oprește',
    now_listening: (n) => `Asculți în direct: ${n}. Sunetul vine cu 1–2 secunde întârziere.`,
    now_no_sound: 'Aplicația acestui telefon nu poate trimite sunet în direct.',
    // internet access and accounts
    web_title: '🌐 Acces de pe internet',
    web_hint: 'Pagina aceasta se poate deschide și de pe telefon, de oriunde, doar pentru privit, după ce intri cu un nume și o parolă.',
    web_user: 'Utilizator',
    web_pass: 'Parola',
    save: 'Salvează',
    web_pass_keep: '(gol = rămâne parola de acum)',
    web_saved: '● Salvat.',
    web_err_nume: 'Scrie un nume de utilizator.',
    web_err_parola_scurta: 'Parola trebuie să aibă cel puțin 8 caractere.',
    web_state: (p) => `Pagina merge pe acest PC la http://127.0.0.1:${p} (doar de aici); de pe internet ajungi la ea prin tunel.`,
    web_no_pass: 'Adaugă întâi un cont: fără nume și parolă pagina nu se deschide de pe internet.',
    src_btn: 'Surse',
    src_all_short: 'toate sursele',
    src_n: (n) => (n === 0 ? 'nicio sursă' : nrRo(n, '1 sursă', 'surse')),
    src_title: (u) => `Ce vede ${u} pe pagina web:`,
    src_all: 'Toate sursele (și cele care vin)',
    src_save: 'Salvează sursele',
    src_close: 'Închide',
    src_pc: 'PC (microfonul și camera)',
    web_accounts_hint: 'Un nume care există deja, cu o parolă nouă, își schimbă parola. Fiecare cont vede toate sursele sau doar pe cele alese.',
    web_remove: 'Șterge',
    web_err_parola_lipsa: 'Un cont nou are nevoie de o parolă.',
    web_show_pass: 'Arată sau ascunde parola',
    // tunnel
    tunnel_on: 'Pornește tunelul (pagina se vede de pe internet)',
    tunnel_name: 'Numele tunelului',
    tunnel_addr: 'Adresa publică',
    tunnel_ok: (a) => (a ? `● Conectat. Deschide pe telefon: https://${a}` : '● Conectat.'),
    tunnel_starting: 'Tunelul pornește…',
    tunnel_off: 'Tunelul e oprit.',
    tunnel_err: (e) => `Tunelul nu merge: ${e}`,
    tunnel_err_lipsa_cloudflared: 'cloudflared nu e instalat. Instalează-l din depozitul de pachete al Cloudflare (apt install cloudflared), apoi repornește Kroa.',
    tunnel_err_descarc_cloudflared: 'Descarc cloudflared de la Cloudflare (o singură dată, ~60 MB)…',
    tunnel_err_fara_parola: 'Adaugă întâi un cont, mai sus.',
    tunnel_err_fara_nume: 'Scrie numele tunelului sau tokenul.',
    tunnel_how: 'Cum fac un tunel de mână?',
    tunnel_1: 'Instalează cloudflared și leagă-l de contul tău Cloudflare: cloudflared tunnel login.',
    tunnel_2: 'Fă tunelul și adresa lui, într-un terminal:',
    tunnel_3: 'Scrie mai sus numele tunelului și adresa publică, bifează tunelul și apasă Salvează.',
    tunnel_4: 'Deschide adresa pe telefon și intră cu un cont de mai sus.',
    tunnel_token: 'Token (în locul numelui)',
    tunnel_token_saved: '(token salvat; gol = rămâne)',
    tunnel_how_token: 'Am un token de tunel din panoul Cloudflare',
    token_1: 'În panoul Cloudflare: Zero Trust → Networks → Tunnels → Create a tunnel (Cloudflared).',
    token_2: 'Copiază tokenul din comanda de instalare arătată acolo (textul lung de după --token).',
    token_3: 'La Public Hostname adaugă adresa ta, cu serviciul http://127.0.0.1:47895.',
    token_4: 'Lipește tokenul mai sus, scrie adresa publică și apasă Salvează.',
    token_remove: 'Șterge tokenul salvat',
    // place name and sessions
    place_name: 'Numele locului',
    place_ph: 'de exemplu, Acasă',
    place_saved: '● Numele locului e salvat.',
    web_logout_all: 'Ieși de peste tot (toate sesiunile web)',
    web_logged_out: '● Toate sesiunile web s-au închis.',
  },

  en: {
    // general and navigation
    locale: 'en-GB',
    starting: 'Starting…',
    receiving: 'Receiving',
    tab_day: 'Day',
    phones: 'Phones',
    settings: 'Settings',
    today_btn: 'Today',
    prev_day: 'Previous day',
    next_day: 'Next day',
    c_noises: 'noises',
    c_total: 'total length',
    c_longest: 'longest',
    c_loudest: 'loudest',
    chart_title: 'Sound through the day',
    chart_hint: 'The boxes at the top are the noises: click one, or near one, to play it. The coloured band shows each minute’s mean and highest level.',
    zoom_data: 'Hours with data',
    zoom_day: 'Whole day',
    speed: 'Speed',
    loud: '🔊 Louder',
    loud_hint: 'Raises quiet noises so that they are heard clearly (the file stays unchanged).',
    rand_short: 'In a row',
    listen_group: 'Listening',
    loud_short: 'Louder',
    clean: '🧹 Clean background',
    clean_short: 'Clean background',
    clean_hint: 'Takes the steady hum out of the background while playing (a fan, a fridge); the file stays unchanged.',
    to_top: 'To the top',
    // playback, notes and deletion
    pause_btn: 'Pause',
    resume_btn: 'Continue',
    note_common: '📝 Common note',
    note_common_prompt: (n) => `Short note for the ${n} ticked noises (up to 120 letters; empty = removes their note):`,
    note_btn: 'Note',
    note_add: 'Add a note',
    note_edit: 'Edit the note',
    note_prompt: (o) => `Short note for the noise at ${o} (up to 120 letters; empty = no note):`,
    note_err: (e) => `Could not save the note: ${e}`,
    del_one: 'Delete this noise (it goes to the Trash)',
    del_all: 'Tick all or none',
    del_n: (n) => (n === 1 ? '1 noise ticked' : `${n} noises ticked`),
    del_btn: '🗑 Delete',
    del_none: 'Untick all',
    del_confirm: (n) => (n === 1 ? 'The chosen noise goes' : `The ${n} ticked noises go`) + ' to the Trash (they can be restored from there). Continue?',
    del_err: (e) => `Could not delete: ${e}`,
    // labels
    et_all: 'All',
    et_conversatie: 'Voices in the room',
    et_voce: 'Any voice',
    et_tv_muzica: 'TV / music',
    et_caine: 'Dog',
    et_copil: 'Baby',
    et_usa: 'Door',
    et_pisica: 'Cat',
    et_hint: 'Shows only the noises with the chosen label. The PC labels each noise by listening to it.',
    et_working: (n) => `Labelling noises… ${n} to go`,
    et_pending: (n) => `${n} not labelled yet`,
    et_heard: 'Heard',
    // the day's list and sequence play
    list_filt: (n, m, f) => `${n} of ${m} noises · filter: ${f}`,
    rand_btn: '⏭ Play in a row',
    rand_playing: (o, d) => `▶ ${o}` + (d ? ` · ${d} behind` : ''),
    rand_wait: '⏸ Waiting for the next noise…',
    rand_end: 'Done: every noise of the day has been played.',
    rand_hint: 'Plays the visible noises one after another; on today it also waits for the noises still to come.',
    play_err: (o, e) => `⚠ ${o}: cannot be played (${e})`,
    list_title: 'Noises of the day',
    col_time: 'Time',
    col_source: 'Source',
    col_dur: 'Length',
    col_peak: 'Loudness',
    no_noises: 'No noises to show.',
    listen: 'Listen',
    show_in_folder: 'Show in folder',
    list_info: (n, m) => (n === m ? (n === 1 ? '1 noise' : `${n} noises`) : `${n} of ${m} noises (some sources are hidden)`),
    no_data: 'No recordings on this day',
    sec: 's',
    min: 'min',
    // phones
    new_title: 'New phones',
    new_hint: 'These phones want to send recordings to this PC. Accept only your own.',
    no_phones: 'No phones yet. Install the app on a phone (the steps are below).',
    accept: 'Accept',
    reject: 'Reject',
    rename: 'Rename',
    remove: 'Remove',
    accept_anyway: 'Accept anyway',
    rename_prompt: 'New name for the phone:',
    confirm_remove: (n) => `Remove the phone "${n}"? The recordings already received stay in the folder.`,
    receives: 'accepted',
    rejected: 'rejected',
    listening: 'listening',
    not_listening: 'not listening',
    battery: 'battery',
    charging: 'charging',
    not_charging: 'not charging',
    threshold: 'Threshold',
    last_seen: 'last seen',
    recordings: 'recordings',
    // times
    ago_now: 'now',
    ago_min: (m) => `${m} min ago`,
    ago_h: (h) => `${h} h ago`,
    // alerts
    alert_offline: (n, t) => `"${n}" has not been in contact since ${t}.`,
    alert_offline_h: 'Check that the phone is on, the app is open and the phone is on the same Wi-Fi as the PC.',
    alert_notlistening: (n) => `"${n}" is connected but not listening.`,
    alert_notlistening_h: 'Open the app on the phone and start listening.',
    alert_battery: (n, b) => `"${n}" is at ${b}% battery and not charging.`,
    alert_phone_err: (n, e) => `Phone "${n}": ${e}`,
    alert_new: (n) => `"${n}" asks to be accepted.`,
    alert_new_btn: 'See the phones',
    alert_nothing: 'Nothing is listening: no phone is accepted and the PC microphone is off.',
    // phone app
    apk_title: 'The phone app',
    apk_1: 'Press "Show the app": the folder with the app’s file (Kroa-telefon-….apk) opens.',
    apk_2: 'Copy the file to the phone (with a USB cable, by e-mail or in a message to yourself).',
    apk_3: 'On the phone, open the file and allow installing from this source.',
    apk_4: 'Start the app on the same Wi-Fi as the PC: the phone shows up here and you accept it.',
    apk_show: 'Show the app',
    apk_ver: (v) => `Kroa-telefon-${v}.apk`,
    // listening schedule
    prog_title: 'Listening schedule',
    prog_hint: 'The phones and the PC microphone listen only in the chosen times (for example, while nobody is at home).',
    prog_always: 'Listen all the time',
    prog_only: 'Only in the times below',
    prog_from: 'from',
    prog_to: 'to',
    prog_add: '+ Add a time range',
    prog_del: 'Remove this time range',
    prog_days: ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'],
    prog_night: 'overnight, until the next day',
    prog_allday: 'all day',
    prog_unsaved: 'Unsaved changes',
    prog_now_on: '● Listening now.',
    prog_now_off: '⏸ Not listening now (outside the schedule).',
    prog_err_ora: 'A time is not valid (use HH:MM).',
    prog_err_zile: 'Each time range needs at least one day.',
    prog_err_gol: 'Add at least one time range.',
    // live states
    now_paused: '⏸ paused (listening schedule)',
    now_taken: 'the microphone is used by another app',
    now_off: '⏸ stopped by hand on the PC',
    now_playback: '⏸ paused while the PC plays sound',
    // recording pause
    pz_on: '● Automatic recording is on',
    pz_on_info: 'The PC microphone and the camera guard record by themselves. You can stop them for a while, for example while you are at home.',
    pz_off: '⏸ Recording is paused',
    pz_until: (o) => `Until ${o}, then it starts again by itself.`,
    pz_forever: 'Until you start it again.',
    pz_stop: 'Pause',
    pz_start: 'Start now',
    pz_opts: [[15, '15 min'], [30, '30 min'], [60, '1 hour'], [120, '2 hours'], [240, '4 hours'], [-1, 'until I start it']],
    pz_phones: 'The phones keep listening.',
    // PC microphone errors and settings
    pcmic_e_lipsa: (m) => (m ? `the microphone "${m}" is not connected` : 'no microphone is connected to the PC (untick the PC microphone if you have none)'),
    pcmic_e_format: (f) => `unsupported sound format (${f})`,
    pcmic_e_tacut: 'the microphone stopped sending sound',
    pcmic_title: '🎙 PC microphone',
    pcmic_hint: 'The PC can listen too: it records the noises that pass the threshold, like a phone.',
    pcmic_on: 'Listen with the PC microphone too',
    pcmic_which: 'Microphone',
    pcmic_default: 'The system’s default microphone',
    // camera
    cam_title: '📷 Webcam',
    cam_on: 'Use the webcam',
    cam_hint: 'One picture a second, here on the Day page; the camera runs only while you watch it or while it guards.',
    cam_which: 'Camera',
    cam_default: 'The first camera found',
    cam_show: 'Show',
    cam_hide: 'Hide',
    cam_off: 'The camera is off.',
    cam_active: '● The camera is running.',
    cam_idle: 'The camera is ready: it starts when someone watches or when it guards.',
    cam_starting: 'The camera is starting…',
    cam_age: (s) => `Picture from ${s} s ago`,
    cam_live: '● Live',
    cam_e_lipsa: 'No webcam found on the PC.',
    cam_e_ocupata: 'The camera is used by another app (Teams, Zoom, Camera…).',
    cam_e_other: (e) => `The camera does not work: ${e}`,
    // guard mode and clips
    paza_title: '🎥 Camera guard',
    paza_hint: 'When something moves in the picture, the camera films a short clip, with a few seconds from before.',
    paza_on: 'Guard with the camera',
    paza_sens: 'Sensitivity',
    paza_sens_mica: 'Low (big movements only)',
    paza_sens_medie: 'Medium',
    paza_sens_mare: 'High (small movements too)',
    paza_watching: (m) => `● Guarding. Movement now: ${m}% of the picture (the line on the bar = where filming starts).`,
    paza_rec: '● Filming a clip…',
    paza_schedule: '⏸ Outside the listening schedule: not guarding now.',
    paza_paused: '⏸ Recording is paused: not guarding now.',
    paza_err: (e) => `The clip could not be written: ${e}`,
    clip_old: 'Move clips older than 30 days to the Trash',
    clips_title: '🎥 Camera clips',
    clips_info: (n) => (n === 1 ? '1 clip' : `${n} clips`),
    col_motion: 'Motion',
    clip_play: 'Play the clip',
    clip_at: 'The camera clip of that moment',
    // PC microphone state
    pcmic_listening: (m) => `Listening with: ${m}`,
    pcmic_off: 'The PC microphone is off.',
    pcmic_err: (e) => `Cannot listen: ${e}`,
    pcmic_level: (l, p) => `Level now: ${l} · threshold: ${p}. Clap next to the microphone: the bar should go past the line; silence should stay below it.`,
    // folder, language, start
    inbox_title: '📁 Recordings folder',
    change: 'Change…',
    open_folder: 'Open the folder',
    inbox_hint: 'The recordings arrive here, in one folder for each day.',
    choose_folder: 'Choose the recordings folder',
    language: 'Language',
    lang_auto: 'Automatic (system language)',
    autostart: 'Start Kroa with the system',
    auto_accept: 'Accept new phones by themselves',
    // places and kits
    adm_places: 'Places made',
    adm_places_load: 'Show the places',
    adm_places_none: 'No places made yet.',
    kit_title: '🏢 This PC’s place',
    kit_hint: 'A kit (a .kroakit file) from whoever manages the places sets Kroa up by itself: the tunnel, the web page’s address and the account.',
    kit_open: 'Open a kit…',
    kit_ask: (l) => `Set Kroa up for the place "${l}"?`,
    kit_details: (a, c) => `Web page address: https://${a} · account: ${c}. The tunnel starts by itself (cloudflared is downloaded if missing).`,
    kit_warn: 'The current tunnel, address and place name are replaced.',
    kit_apply: 'Apply',
    kit_cancel: 'Cancel',
    kit_done: (l) => `Kroa is set up for "${l}". The tunnel is starting; the web page works in a few seconds.`,
    kit_err: (e) => `The kit cannot be used: ${String(e).replace(/^kit\|/, '')}`,
    adm_title: 'Administration: new places (Cloudflare account)',
    adm_hint: 'With a Cloudflare API token, Kroa makes a new place’s tunnel, address and web account, then writes the kit for the PC there.',
    adm_token: 'Cloudflare API token',
    adm_domain: 'Domain',
    adm_check: 'Check',
    adm_how: 'How do I get a token?',
    adm_1: 'In the Cloudflare dashboard: My Profile → API Tokens → Create Token.',
    adm_2: 'Give it the permissions Account · Cloudflare Tunnel · Edit and Zone · DNS · Edit, for your domain.',
    adm_3: 'Paste the token here, enter the domain, press Save and then Check.',
    adm_place: 'Name of the new place',
    adm_make: 'Make the place and its kit',
    adm_making: 'Making…',
    adm_made: (l) => `The kit for "${l}" is ready.`,
    adm_made_addr: 'Address',
    adm_made_pass: 'Password',
    adm_made_hint: (f) => `File: ${f}. Send it to the colleague privately; tell them the password separately (e.g. by phone). The password is no longer shown after Kroa is closed.`,
    adm_ok: (d, n) => `● The key works: domain ${d}, ${n} Kroa tunnels so far.`,
    adm_err: (e) => `It did not work: ${String(e).replace(/^(cf|kit)\|/, '')}`,
    adm_token_set: '● A token is saved.',
    adm_token_none: 'No token saved.',
    // updates
    upd_title: '⬆ Updates',
    upd_check: 'Check now',
    upd_install: 'Install now',
    upd_auto: 'Install new versions by itself, at night',
    upd_new: (n, v) => `New version: ${n} (you have ${v})`,
    upd_uptodate: (v, o) => `● Up to date: ${v} (checked at ${o})`,
    upd_uptodate_short: 'you have the latest version',
    upd_notyet: (v) => `Version ${v}. Checking soon.`,
    upd_off: (v) => `Version ${v}. This build has no automatic updates.`,
    upd_installing: 'Installing… Kroa starts again by itself.',
    upd_err: (e) => `The update did not work: ${e}`,
    upd_tonight: 'It installs itself tonight.',
    upd_manual: 'Install it when it suits you.',
    upd_confirm: (n) => `Install version ${n} now? Kroa closes for a few seconds and starts again by itself; noises from the phones wait and arrive afterwards.`,
    // server and live panel
    srv_err: '⚠ Phones cannot send: ',
    now_title: 'Right now',
    now_title_loc: (l) => `Right now · ${l}`,
    now_info: 'The sound level at each source, once a second; the line on the bar is the threshold from which it records.',
    now_rec: '● recording',
    now_stale: (t) => `no signal for ${t}`,
    now_listen: '🎧 Listen',
    now_stop: '⏹ Stop',
    now_listening: (n) => `Listening live: ${n}. Sound arrives 1–2 seconds late.`,
    now_no_sound: 'This phone’s app cannot send live sound.',
    // internet access and accounts
    web_title: '🌐 Access from the internet',
    web_hint: 'This page can also be opened from a phone, from anywhere, for viewing only, after signing in with a name and password.',
    web_user: 'User name',
    web_pass: 'Password',
    save: 'Save',
    web_pass_keep: '(empty = keep the current password)',
    web_saved: '● Saved.',
    web_err_nume: 'Enter a user name.',
    web_err_parola_scurta: 'The password must have at least 8 characters.',
    web_state: (p) => `The page runs on this PC at http://127.0.0.1:${p} (only from here); from the internet you reach it through the tunnel.`,
    web_no_pass: 'Add an account first: without a name and password the page does not open from the internet.',
    src_btn: 'Sources',
    src_all_short: 'all sources',
    src_n: (n) => (n === 0 ? 'no source' : n === 1 ? '1 source' : `${n} sources`),
    src_title: (u) => `What ${u} sees on the web page:`,
    src_all: 'All sources (new ones too)',
    src_save: 'Save the sources',
    src_close: 'Close',
    src_pc: 'PC (microphone and camera)',
    web_accounts_hint: 'An existing name with a new password gets that password. Each account sees all sources or only the chosen ones.',
    web_remove: 'Remove',
    web_err_parola_lipsa: 'A new account needs a password.',
    web_show_pass: 'Show or hide the password',
    // tunnel
    tunnel_on: 'Run the tunnel (the page can be reached from the internet)',
    tunnel_name: 'Tunnel name',
    tunnel_addr: 'Public address',
    tunnel_ok: (a) => (a ? `● Connected. Open on your phone: https://${a}` : '● Connected.'),
    tunnel_starting: 'The tunnel is starting…',
    tunnel_off: 'The tunnel is off.',
    tunnel_err: (e) => `The tunnel does not work: ${e}`,
    tunnel_err_lipsa_cloudflared: 'cloudflared is not installed. Install it from Cloudflare’s package repository (apt install cloudflared), then restart Kroa.',
    tunnel_err_descarc_cloudflared: 'Downloading cloudflared from Cloudflare (only once, ~60 MB)…',
    tunnel_err_fara_parola: 'First add an account above.',
    tunnel_err_fara_nume: 'Enter the tunnel name or the token.',
    tunnel_how: 'How do I make a tunnel by hand?',
    tunnel_1: 'Install cloudflared and link it to your Cloudflare account: cloudflared tunnel login.',
    tunnel_2: 'Make the tunnel and its address, in a terminal:',
    tunnel_3: 'Enter the tunnel name and the public address above, tick the tunnel and press Save.',
    tunnel_4: 'Open the address on your phone and sign in with an account from above.',
    tunnel_token: 'Token (instead of the name)',
    tunnel_token_saved: '(token saved; empty = keep it)',
    tunnel_how_token: 'I have a tunnel token from the Cloudflare dashboard',
    token_1: 'In the Cloudflare dashboard: Zero Trust → Networks → Tunnels → Create a tunnel (Cloudflared).',
    token_2: 'Copy the token from the install command shown there (the long text after --token).',
    token_3: 'Under Public Hostname, add your address with the service http://127.0.0.1:47895.',
    token_4: 'Paste the token above, enter the public address and press Save.',
    token_remove: 'Remove the saved token',
    // place name and sessions
    place_name: 'Place name',
    place_ph: 'e.g. Home',
    place_saved: '● The place name is saved.',
    web_logout_all: 'Sign out everywhere (every web session)',
    web_logged_out: '● Every web session is closed.',
  },

  de: {
    // general and navigation
    locale: 'de-DE',
    starting: 'Startet…',
    receiving: 'Empfängt',
    tab_day: 'Tag',
    phones: 'Handys',
    settings: 'Einstellungen',
    today_btn: 'Heute',
    prev_day: 'Vorheriger Tag',
    next_day: 'Nächster Tag',
    c_noises: 'Geräusche',
    c_total: 'Gesamtdauer',
    c_longest: 'längstes',
    c_loudest: 'lautestes',
    chart_title: 'Der Ton im Lauf des Tages',
    chart_hint: 'Die Kästchen oben sind die Geräusche: ein Klick darauf oder daneben spielt es ab. Das farbige Band zeigt den mittleren und den höchsten Pegel jeder Minute.',
    zoom_data: 'Stunden mit Daten',
    zoom_day: 'Ganzer Tag',
    speed: 'Tempo',
    loud: '🔊 Lauter',
    loud_hint: 'Hebt leise Geräusche an, damit sie deutlich zu hören sind (die Datei bleibt unverändert).',
    rand_short: 'Nacheinander',
    listen_group: 'Anhören',
    loud_short: 'Lauter',
    clean: '🧹 Hintergrund säubern',
    clean_short: 'Entrauschen',
    clean_hint: 'Nimmt beim Abspielen das gleichmäßige Brummen aus dem Hintergrund (Lüfter, Kühlschrank); die Datei bleibt unverändert.',
    to_top: 'Nach oben',
    // playback, notes and deletion
    pause_btn: 'Pause',
    resume_btn: 'Weiter',
    note_common: '📝 Gemeinsame Notiz',
    note_common_prompt: (n) => `Kurze Notiz für die ${n} markierten Geräusche (bis zu 120 Zeichen; leer = entfernt ihre Notiz):`,
    note_btn: 'Notiz',
    note_add: 'Notiz hinzufügen',
    note_edit: 'Notiz ändern',
    note_prompt: (o) => `Kurze Notiz für das Geräusch um ${o} (bis zu 120 Zeichen; leer = keine Notiz):`,
    note_err: (e) => `Die Notiz konnte nicht gespeichert werden: ${e}`,
    del_one: 'Dieses Geräusch löschen (es kommt in den Papierkorb)',
    del_all: 'Alle oder keine markieren',
    del_n: (n) => (n === 1 ? '1 Geräusch markiert' : `${n} Geräusche markiert`),
    del_btn: '🗑 Löschen',
    del_none: 'Markierung aufheben',
    del_confirm: (n) => (n === 1 ? 'Das gewählte Geräusch kommt' : `Die ${n} markierten Geräusche kommen`) + ' in den Papierkorb (dort lassen sie sich wiederherstellen). Fortfahren?',
    del_err: (e) => `Löschen nicht möglich: ${e}`,
    // labels
    et_all: 'Alle',
    et_conversatie: 'Stimmen im Raum',
    et_voce: 'Irgendeine Stimme',
    et_tv_muzica: 'TV / Musik',
    et_caine: 'Hund',
    et_copil: 'Baby',
    et_usa: 'Tür',
    et_pisica: 'Katze',
    et_hint: 'Zeigt nur die Geräusche mit dem gewählten Etikett. Der PC etikettiert jedes Geräusch, indem er es anhört.',
    et_working: (n) => `Geräusche werden etikettiert… noch ${n}`,
    et_pending: (n) => `${n} noch ohne Etikett`,
    et_heard: 'Gehört',
    // the day's list and sequence play
    list_filt: (n, m, f) => `${n} von ${m} Geräuschen · Filter: ${f}`,
    rand_btn: '⏭ Nacheinander abspielen',
    rand_playing: (o, d) => `▶ ${o}` + (d ? ` · ${d} verzögert` : ''),
    rand_wait: '⏸ Warte auf das nächste Geräusch…',
    rand_end: 'Fertig: alle Geräusche des Tages wurden abgespielt.',
    rand_hint: 'Spielt die sichtbaren Geräusche nacheinander ab; heute wartet es auch auf die noch kommenden.',
    play_err: (o, e) => `⚠ ${o}: kann nicht abgespielt werden (${e})`,
    list_title: 'Geräusche des Tages',
    col_time: 'Uhrzeit',
    col_source: 'Quelle',
    col_dur: 'Dauer',
    col_peak: 'Lautstärke',
    no_noises: 'Keine Geräusche zum Anzeigen.',
    listen: 'Anhören',
    show_in_folder: 'Im Ordner zeigen',
    list_info: (n, m) => (n === m ? (n === 1 ? '1 Geräusch' : `${n} Geräusche`) : `${n} von ${m} Geräuschen (einige Quellen sind ausgeblendet)`),
    no_data: 'Keine Aufnahmen an diesem Tag',
    sec: 's',
    min: 'Min',
    // phones
    new_title: 'Neue Handys',
    new_hint: 'Diese Handys möchten Aufnahmen an diesen PC senden. Nimm nur deine eigenen an.',
    no_phones: 'Noch keine Handys. Installiere die App auf einem Handy (die Schritte stehen unten).',
    accept: 'Annehmen',
    reject: 'Ablehnen',
    rename: 'Umbenennen',
    remove: 'Entfernen',
    accept_anyway: 'Doch annehmen',
    rename_prompt: 'Neuer Name für das Handy:',
    confirm_remove: (n) => `Das Handy „${n}“ entfernen? Die schon empfangenen Aufnahmen bleiben im Ordner.`,
    receives: 'angenommen',
    rejected: 'abgelehnt',
    listening: 'hört zu',
    not_listening: 'hört nicht zu',
    battery: 'Akku',
    charging: 'lädt',
    not_charging: 'lädt nicht',
    threshold: 'Schwelle',
    last_seen: 'zuletzt gesehen',
    recordings: 'Aufnahmen',
    // times
    ago_now: 'jetzt',
    ago_min: (m) => `vor ${m} Min.`,
    ago_h: (h) => `vor ${h} Std.`,
    // alerts
    alert_offline: (n, t) => `„${n}“ hat sich seit ${t} nicht mehr gemeldet.`,
    alert_offline_h: 'Prüfe, ob das Handy an ist, die App offen ist und das Handy im selben WLAN wie der PC ist.',
    alert_notlistening: (n) => `„${n}“ ist verbunden, hört aber nicht zu.`,
    alert_notlistening_h: 'Öffne die App auf dem Handy und starte das Zuhören.',
    alert_battery: (n, b) => `„${n}“ hat noch ${b}% Akku und lädt nicht.`,
    alert_phone_err: (n, e) => `Handy „${n}“: ${e}`,
    alert_new: (n) => `„${n}“ möchte angenommen werden.`,
    alert_new_btn: 'Zu den Handys',
    alert_nothing: 'Nichts hört zu: kein Handy ist angenommen und das PC-Mikrofon ist aus.',
    // phone app
    apk_title: 'Die Handy-App',
    apk_1: 'Drücke „App zeigen“: der Ordner mit der Datei der App (Kroa-telefon-….apk) öffnet sich.',
    apk_2: 'Kopiere die Datei aufs Handy (mit einem USB-Kabel, per E-Mail oder in einer Nachricht an dich selbst).',
    apk_3: 'Öffne die Datei auf dem Handy und erlaube die Installation aus dieser Quelle.',
    apk_4: 'Starte die App im selben WLAN wie der PC: das Handy erscheint hier und du nimmst es an.',
    apk_show: 'App zeigen',
    apk_ver: (v) => `Kroa-telefon-${v}.apk`,
    // listening schedule
    prog_title: 'Zuhörzeiten',
    prog_hint: 'Die Handys und das PC-Mikrofon hören nur zu den gewählten Zeiten zu (zum Beispiel, solange niemand zu Hause ist).',
    prog_always: 'Immer zuhören',
    prog_only: 'Nur zu den Zeiten unten',
    prog_from: 'von',
    prog_to: 'bis',
    prog_add: '+ Zeitraum hinzufügen',
    prog_del: 'Diesen Zeitraum entfernen',
    prog_days: ['Mo', 'Di', 'Mi', 'Do', 'Fr', 'Sa', 'So'],
    prog_night: 'über Nacht, bis zum nächsten Tag',
    prog_allday: 'ganztägig',
    prog_unsaved: 'Nicht gespeicherte Änderungen',
    prog_now_on: '● Jetzt wird zugehört.',
    prog_now_off: '⏸ Jetzt wird nicht zugehört (außerhalb der Zeiten).',
    prog_err_ora: 'Eine Uhrzeit ist ungültig (Format HH:MM).',
    prog_err_zile: 'Jeder Zeitraum braucht mindestens einen Tag.',
    prog_err_gol: 'Füge mindestens einen Zeitraum hinzu.',
    // live states
    now_paused: '⏸ Pause (Zuhörzeiten)',
    now_taken: 'das Mikrofon wird von einer anderen App benutzt',
    now_off: '⏸ am PC von Hand angehalten',
    now_playback: '⏸ Pause, solange der PC Ton abspielt',
    // recording pause
    pz_on: '● Die automatische Aufnahme ist an',
    pz_on_info: 'Das PC-Mikrofon und die Kamerawache nehmen von selbst auf. Du kannst sie eine Weile anhalten, zum Beispiel solange du zu Hause bist.',
    pz_off: '⏸ Die Aufnahme ist angehalten',
    pz_until: (o) => `Bis ${o}, dann startet sie von selbst wieder.`,
    pz_forever: 'Bis du sie wieder startest.',
    pz_stop: 'Anhalten',
    pz_start: 'Jetzt starten',
    pz_opts: [[15, '15 Min.'], [30, '30 Min.'], [60, '1 Stunde'], [120, '2 Stunden'], [240, '4 Stunden'], [-1, 'bis ich sie starte']],
    pz_phones: 'Die Handys hören weiter zu.',
    // PC microphone errors and settings
    pcmic_e_lipsa: (m) => (m ? `das Mikrofon „${m}“ ist nicht angeschlossen` : 'am PC ist kein Mikrofon angeschlossen (nimm den Haken beim PC-Mikrofon weg, wenn du keins hast)'),
    pcmic_e_format: (f) => `nicht unterstütztes Tonformat (${f})`,
    pcmic_e_tacut: 'das Mikrofon liefert keinen Ton mehr',
    pcmic_title: '🎙 PC-Mikrofon',
    pcmic_hint: 'Auch der PC kann zuhören: er nimmt die Geräusche über der Schwelle auf, wie ein Handy.',
    pcmic_on: 'Auch mit dem PC-Mikrofon zuhören',
    pcmic_which: 'Mikrofon',
    pcmic_default: 'Standardmikrofon des Systems',
    // camera
    cam_title: '📷 Webcam',
    cam_on: 'Webcam verwenden',
    cam_hint: 'Ein Bild pro Sekunde, hier auf der Seite „Tag“; die Kamera läuft nur, solange du zusiehst oder sie wacht.',
    cam_which: 'Kamera',
    cam_default: 'Die erste gefundene Kamera',
    cam_show: 'Zeigen',
    cam_hide: 'Verbergen',
    cam_off: 'Die Kamera ist aus.',
    cam_active: '● Die Kamera läuft.',
    cam_idle: 'Die Kamera ist bereit: sie startet, wenn jemand zusieht oder sie wacht.',
    cam_starting: 'Die Kamera startet…',
    cam_age: (s) => `Bild von vor ${s} s`,
    cam_live: '● Live',
    cam_e_lipsa: 'Am PC wurde keine Webcam gefunden.',
    cam_e_ocupata: 'Die Kamera wird von einer anderen App benutzt (Teams, Zoom, Kamera…).',
    cam_e_other: (e) => `Die Kamera funktioniert nicht: ${e}`,
    // guard mode and clips
    paza_title: '🎥 Kamerawache',
    paza_hint: 'Wenn sich im Bild etwas bewegt, filmt die Kamera einen kurzen Clip, mit ein paar Sekunden davor.',
    paza_on: 'Mit der Kamera wachen',
    paza_sens: 'Empfindlichkeit',
    paza_sens_mica: 'Niedrig (nur große Bewegungen)',
    paza_sens_medie: 'Mittel',
    paza_sens_mare: 'Hoch (auch kleine Bewegungen)',
    paza_watching: (m) => `● Wacht. Bewegung gerade: ${m}% des Bildes (die Linie auf dem Balken = ab hier wird gefilmt).`,
    paza_rec: '● Filmt einen Clip…',
    paza_schedule: '⏸ Außerhalb der Zuhörzeiten: wacht gerade nicht.',
    paza_paused: '⏸ Die Aufnahme ist angehalten: wacht gerade nicht.',
    paza_err: (e) => `Der Clip konnte nicht geschrieben werden: ${e}`,
    clip_old: 'Clips, die älter als 30 Tage sind, in den Papierkorb verschieben',
    clips_title: '🎥 Kameraclips',
    clips_info: (n) => (n === 1 ? '1 Clip' : `${n} Clips`),
    col_motion: 'Bewegung',
    clip_play: 'Clip abspielen',
    clip_at: 'Der Kameraclip aus diesem Moment',
    // PC microphone state
    pcmic_listening: (m) => `Hört zu mit: ${m}`,
    pcmic_off: 'Das PC-Mikrofon ist aus.',
    pcmic_err: (e) => `Zuhören nicht möglich: ${e}`,
    pcmic_level: (l, p) => `Pegel jetzt: ${l} · Schwelle: ${p}. Klatsche neben dem Mikrofon: der Balken sollte über die Linie gehen, Stille sollte darunter bleiben.`,
    // folder, language, start
    inbox_title: '📁 Aufnahmeordner',
    change: 'Ändern…',
    open_folder: 'Ordner öffnen',
    inbox_hint: 'Hier kommen die Aufnahmen an, in einem Ordner für jeden Tag.',
    choose_folder: 'Aufnahmeordner wählen',
    language: 'Sprache',
    lang_auto: 'Automatisch (Systemsprache)',
    autostart: 'Kroa mit dem System starten',
    auto_accept: 'Neue Handys von selbst annehmen',
    // places and kits
    adm_places: 'Erstellte Orte',
    adm_places_load: 'Orte anzeigen',
    adm_places_none: 'Noch keine Orte erstellt.',
    kit_title: '🏢 Der Ort dieses PCs',
    kit_hint: 'Ein Kit (eine .kroakit-Datei) von dem, der die Orte verwaltet, richtet Kroa von selbst ein: Tunnel, Adresse der Webseite und Konto.',
    kit_open: 'Kit öffnen…',
    kit_ask: (l) => `Kroa für den Ort „${l}“ einrichten?`,
    kit_details: (a, c) => `Adresse der Webseite: https://${a} · Konto: ${c}. Der Tunnel startet von selbst (cloudflared wird bei Bedarf heruntergeladen).`,
    kit_warn: 'Der jetzige Tunnel, die Adresse und der Ortsname werden ersetzt.',
    kit_apply: 'Anwenden',
    kit_cancel: 'Abbrechen',
    kit_done: (l) => `Kroa ist für „${l}“ eingerichtet. Der Tunnel startet; die Webseite funktioniert in ein paar Sekunden.`,
    kit_err: (e) => `Das Kit kann nicht verwendet werden: ${String(e).replace(/^kit\|/, '')}`,
    adm_title: 'Verwaltung: neue Orte (Cloudflare-Konto)',
    adm_hint: 'Mit einem Cloudflare-API-Token erstellt Kroa für einen neuen Ort den Tunnel, die Adresse und ein Webkonto und schreibt dann das Kit für den PC dort.',
    adm_token: 'Cloudflare-API-Token',
    adm_domain: 'Domain',
    adm_check: 'Prüfen',
    adm_how: 'Wie bekomme ich ein Token?',
    adm_1: 'Im Cloudflare-Dashboard: My Profile → API Tokens → Create Token.',
    adm_2: 'Gib ihm die Berechtigungen Account · Cloudflare Tunnel · Edit und Zone · DNS · Edit für deine Domain.',
    adm_3: 'Füge das Token hier ein, gib die Domain ein, drücke Speichern und dann Prüfen.',
    adm_place: 'Name des neuen Orts',
    adm_make: 'Ort und Kit erstellen',
    adm_making: 'Wird erstellt…',
    adm_made: (l) => `Das Kit für „${l}“ ist fertig.`,
    adm_made_addr: 'Adresse',
    adm_made_pass: 'Passwort',
    adm_made_hint: (f) => `Datei: ${f}. Schicke sie dem Kollegen vertraulich; sag ihm das Passwort getrennt (z. B. am Telefon). Nach dem Schließen von Kroa wird das Passwort nicht mehr angezeigt.`,
    adm_ok: (d, n) => `● Der Schlüssel funktioniert: Domain ${d}, bisher ${n} Kroa-Tunnel.`,
    adm_err: (e) => `Das hat nicht geklappt: ${String(e).replace(/^(cf|kit)\|/, '')}`,
    adm_token_set: '● Ein Token ist gespeichert.',
    adm_token_none: 'Kein Token gespeichert.',
    // updates
    upd_title: '⬆ Aktualisierungen',
    upd_check: 'Jetzt suchen',
    upd_install: 'Jetzt installieren',
    upd_auto: 'Neue Versionen nachts von selbst installieren',
    upd_new: (n, v) => `Neue Version: ${n} (du hast ${v})`,
    upd_uptodate: (v, o) => `● Aktuell: ${v} (geprüft um ${o})`,
    upd_uptodate_short: 'du hast die neueste Version',
    upd_notyet: (v) => `Version ${v}. Wird bald geprüft.`,
    upd_off: (v) => `Version ${v}. Dieser Build hat keine automatischen Aktualisierungen.`,
    upd_installing: 'Wird installiert… Kroa startet von selbst neu.',
    upd_err: (e) => `Die Aktualisierung hat nicht geklappt: ${e}`,
    upd_tonight: 'Sie wird heute Nacht von selbst installiert.',
    upd_manual: 'Installiere sie, wann es dir passt.',
    upd_confirm: (n) => `Version ${n} jetzt installieren? Kroa schließt sich für ein paar Sekunden und startet von selbst neu; die Geräusche der Handys warten und kommen danach an.`,
    // server and live panel
    srv_err: '⚠ Handys können nicht senden: ',
    now_title: 'Gerade jetzt',
    now_title_loc: (l) => `Gerade jetzt · ${l}`,
    now_info: 'Der Pegel an jeder Quelle, einmal pro Sekunde; die Linie auf dem Balken ist die Schwelle, ab der aufgenommen wird.',
    now_rec: '● nimmt auf',
    now_stale: (t) => `seit ${t} kein Signal`,
    now_listen: '🎧 Anhören',
    now_stop: '⏹ Stopp',
    now_listening: (n) => `Live-Zuhören: ${n}. Der Ton kommt 1–2 Sekunden später an.`,
    now_no_sound: 'Die App dieses Handys kann keinen Live-Ton senden.',
    // internet access and accounts
    web_title: '🌐 Zugriff aus dem Internet',
    web_hint: 'Diese Seite lässt sich auch vom Handy öffnen, von überall und nur zum Ansehen, nach der Anmeldung mit Name und Passwort.',
    web_user: 'Benutzername',
    web_pass: 'Passwort',
    save: 'Speichern',
    web_pass_keep: '(leer = das jetzige Passwort bleibt)',
    web_saved: '● Gespeichert.',
    web_err_nume: 'Gib einen Benutzernamen ein.',
    web_err_parola_scurta: 'Das Passwort muss mindestens 8 Zeichen haben.',
    web_state: (p) => `Die Seite läuft auf diesem PC unter http://127.0.0.1:${p} (nur von hier); aus dem Internet erreichst du sie über den Tunnel.`,
    web_no_pass: 'Lege zuerst ein Konto an: ohne Name und Passwort öffnet sich die Seite nicht aus dem Internet.',
    src_btn: 'Quellen',
    src_all_short: 'alle Quellen',
    src_n: (n) => (n === 0 ? 'keine Quelle' : n === 1 ? '1 Quelle' : `${n} Quellen`),
    src_title: (u) => `Was ${u} auf der Webseite sieht:`,
    src_all: 'Alle Quellen (auch neue)',
    src_save: 'Quellen speichern',
    src_close: 'Schließen',
    src_pc: 'PC (Mikrofon und Kamera)',
    web_accounts_hint: 'Ein schon bestehender Name mit neuem Passwort bekommt dieses Passwort. Jedes Konto sieht alle Quellen oder nur die gewählten.',
    web_remove: 'Entfernen',
    web_err_parola_lipsa: 'Ein neues Konto braucht ein Passwort.',
    web_show_pass: 'Passwort zeigen oder verbergen',
    // tunnel
    tunnel_on: 'Tunnel starten (die Seite ist aus dem Internet erreichbar)',
    tunnel_name: 'Tunnelname',
    tunnel_addr: 'Öffentliche Adresse',
    tunnel_ok: (a) => (a ? `● Verbunden. Auf dem Handy öffnen: https://${a}` : '● Verbunden.'),
    tunnel_starting: 'Der Tunnel startet…',
    tunnel_off: 'Der Tunnel ist aus.',
    tunnel_err: (e) => `Der Tunnel funktioniert nicht: ${e}`,
    tunnel_err_lipsa_cloudflared: 'cloudflared ist nicht installiert. Installiere es aus dem Paketdepot von Cloudflare (apt install cloudflared) und starte Kroa dann neu.',
    tunnel_err_descarc_cloudflared: 'cloudflared wird von Cloudflare heruntergeladen (nur einmal, ~60 MB)…',
    tunnel_err_fara_parola: 'Lege zuerst oben ein Konto an.',
    tunnel_err_fara_nume: 'Gib den Tunnelnamen oder das Token ein.',
    tunnel_how: 'Wie richte ich einen Tunnel von Hand ein?',
    tunnel_1: 'Installiere cloudflared und verbinde es mit deinem Cloudflare-Konto: cloudflared tunnel login.',
    tunnel_2: 'Erstelle den Tunnel und seine Adresse, in einem Terminal:',
    tunnel_3: 'Trage oben den Tunnelnamen und die öffentliche Adresse ein, setze den Haken beim Tunnel und drücke Speichern.',
    tunnel_4: 'Öffne die Adresse auf dem Handy und melde dich mit einem Konto von oben an.',
    tunnel_token: 'Token (statt des Namens)',
    tunnel_token_saved: '(Token gespeichert; leer = behalten)',
    tunnel_how_token: 'Ich habe ein Tunnel-Token aus dem Cloudflare-Dashboard',
    token_1: 'Im Cloudflare-Dashboard: Zero Trust → Networks → Tunnels → Create a tunnel (Cloudflared).',
    token_2: 'Kopiere das Token aus dem dort gezeigten Installationsbefehl (der lange Text nach --token).',
    token_3: 'Füge unter Public Hostname deine Adresse mit dem Dienst http://127.0.0.1:47895 hinzu.',
    token_4: 'Füge das Token oben ein, trage die öffentliche Adresse ein und drücke Speichern.',
    token_remove: 'Gespeichertes Token entfernen',
    // place name and sessions
    place_name: 'Name des Orts',
    place_ph: 'z. B. Zuhause',
    place_saved: '● Der Ortsname ist gespeichert.',
    web_logout_all: 'Überall abmelden (alle Web-Sitzungen)',
    web_logged_out: '● Alle Web-Sitzungen sind beendet.',
  },
};

// ---- Helpers -------------------------------------------------------------------------------

const $ = (id) => document.getElementById(id);

// Every text that came from outside goes through this once before it becomes markup.
function esc(s) {
  return s === null || s === undefined
    ? ''
    : String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

function comanda(nume, args) {
  return window.__KROA__.core.invoke(nume, args || {});
}

function textEroare(e) {
  return e && typeof e.message === 'string' ? e.message : String(e);
}

function logheaza(e) {
  console.error('Kroa:', textEroare(e));
}

// A browser that refuses storage leaves the defaults.
function citeste(cheie) {
  try {
    return localStorage.getItem(cheie);
  } catch (_) {
    return null;
  }
}

function pastreaza(cheie, valoare) {
  try {
    localStorage.setItem(cheie, valoare);
  } catch (_) {
    // not kept: the default applies next time
  }
}

// Functions of page parts that this build may not have: a missing one does nothing.
function apel(nume, ...args) {
  const f = window[nume];
  return typeof f === 'function' ? f(...args) : undefined;
}

// Writes markup only when it changed, so that a button under the pointer survives a poll.
function puneHtml(el, html) {
  if (el.dataset.h === html) return;
  el.innerHTML = html;
  el.dataset.h = html;
}

function aziStr() {
  const d = new Date();
  const doi = (n) => String(n).padStart(2, '0');
  return `${String(d.getFullYear()).padStart(4, '0')}-${doi(d.getMonth() + 1)}-${doi(d.getDate())}`;
}

// The time of a moment in the shown language; a moment of another day gets its date first.
function ora(ms) {
  const d = new Date(ms);
  const hm = d.toLocaleTimeString(L.locale, { hour: '2-digit', minute: '2-digit', hour12: false });
  if (d.toDateString() === new Date().toDateString()) return hm;
  return d.toLocaleDateString(L.locale, { day: 'numeric', month: 'short' }) + ' ' + hm;
}

// How long ago, measured against the PC's clock.
function inUrma(ms, acum) {
  const m = Math.floor((acum - ms) / 60000);
  if (m < 1) return L.ago_now;
  if (m < 120) return L.ago_min(m);
  return L.ago_h(Math.floor(m / 60));
}

// ---- Page state ----------------------------------------------------------------------------

let L = TXT.ro;
let limbaAfisata = '';

let ultim = null;
let tabActiv = 'ziua';
let camVede = citeste('kroa_cam') === '1';
let camUrl = '';
let camMs = 0;
let camEroare = '';
let camCere = false;

// Status answers are drawn in the order they were asked for; a late older one is dropped.
let stareCeruta = 0;
let stareDesenata = 0;

// The day shown, its list and choices (drawn by the day view).
let zile = [];
let ziCurenta = '';
let ziDate = null;
let zoom = 'date';
const ascunse = new Set();
let selectat = '';
let filtruEt = citeste('kroa_etich') || '';
const bifate = new Set();
let clipSelectat = '';

// Sequence play and live listening (the player and the live panel keep them up to date).
let laRand = false;
let asteptRand = false;
let liveUltim = null;
let ascultaSursa = '';

// ---- Language ------------------------------------------------------------------------------

function aplicaLimba(lang) {
  if (lang === limbaAfisata) return;
  limbaAfisata = lang;
  L = Object.prototype.hasOwnProperty.call(TXT, lang) ? TXT[lang] : TXT.en;
  document.documentElement.lang = lang;
  for (const el of document.querySelectorAll('[data-i18n]')) {
    const t = L[el.dataset.i18n];
    if (typeof t === 'string') el.textContent = t;
  }
  $('marit-l').title = L.loud_hint;
  $('nb-marit').title = L.loud_hint;
  $('curata-l').title = L.clean_hint;
  $('nb-curata').title = L.clean_hint;
  $('z-inapoi').title = L.prev_day;
  $('z-inainte').title = L.next_day;
  if (ziDate) apel('arataZi');
}

// ---- Status --------------------------------------------------------------------------------

async function reincarca() {
  const nr = ++stareCeruta;
  let s;
  try {
    s = await comanda('stare');
  } catch (e) {
    logheaza(e);
    return;
  }
  if (nr < stareDesenata) return;
  stareDesenata = nr;
  arata(s);
}

function arata(s) {
  ultim = s;
  aplicaLimba(window.KROA_LIMBA || s.limba_efectiva);
  $('ver').textContent = 'v' + (s.versiune ?? '');
  arataServer(s.server || {});
  arataPauza(s);
  alerte(s);
  arataTelefoane(s);
  apel('arataSetari', s);
  arataCamera();
}

function arataServer(srv) {
  const el = $('srv');
  if (srv.eroare) {
    el.className = 'pill bad';
    el.textContent = L.srv_err + srv.eroare;
    return;
  }
  el.className = 'pill ok';
  el.textContent = srv.ruleaza ? `● ${L.receiving} · ${srv.pc} · ${srv.ip}` : L.starting;
}

function acceptate(s) {
  return (s.telefoane || []).some((t) => t.stare === 'acceptat');
}

// ---- Recording pause -----------------------------------------------------------------------

function pauzaAleasa() {
  const v = Number(citeste('kroa_pauza'));
  return TXT.ro.pz_opts.some(([m]) => m === v) ? v : 60;
}

function arataPauza(s) {
  const pauza = s.pauza_pana > 0;
  const card = $('pauza-card');
  card.hidden = !pauza && (Boolean(window.KROA_WEB) || !s.pc_microfon);
  card.classList.toggle('warn', pauza);
  $('pauza-semn').textContent = pauza ? '⏸' : '🎙';
  $('pauza-stare').textContent = pauza ? L.pz_off : L.pz_on;
  let info = L.pz_on_info;
  if (pauza) {
    info = s.pauza_mereu ? L.pz_forever : L.pz_until(ora(s.pauza_pana));
    if (acceptate(s)) info += ' ' + L.pz_phones;
  }
  $('pauza-info').textContent = info;

  const cat = $('pauza-cat');
  cat.hidden = pauza;
  if (cat.dataset.k !== limbaAfisata) {
    cat.innerHTML = L.pz_opts.map(([m, t]) => `<option value="${m}">${esc(t)}</option>`).join('');
    cat.dataset.k = limbaAfisata;
    cat.value = String(pauzaAleasa());
  }
  const b = $('b-pauza');
  b.textContent = pauza ? L.pz_start : L.pz_stop;
  b.className = pauza ? '' : 'ghost';
}

async function comutaPauza() {
  let minute = 0;
  if (!(ultim && ultim.pauza_pana > 0)) {
    minute = parseInt($('pauza-cat').value, 10);
    if (!Number.isInteger(minute)) minute = 60;
    pastreaza('kroa_pauza', String(minute));
  }
  try {
    await comanda('seteaza_pauza', { minute });
  } catch (e) {
    logheaza(e);
  }
  reincarca();
}

// ---- Alerts --------------------------------------------------------------------------------

function pcmicErr(e) {
  const t = String(e ?? '');
  const bara = t.indexOf('|');
  if (bara > 0) {
    const cod = t.slice(0, bara);
    const detaliu = t.slice(bara + 1);
    if (cod === 'lipsa') return L.pcmic_e_lipsa(detaliu);
    if (cod === 'format') return L.pcmic_e_format(detaliu);
    if (cod === 'tacut') return L.pcmic_e_tacut;
  }
  return t;
}

function camErr(e) {
  const t = textEroare(e);
  const bara = t.indexOf('|');
  const cod = bara >= 0 ? t.slice(0, bara) : t;
  if (cod === 'lipsa') return L.cam_e_lipsa;
  if (cod === 'ocupata') return L.cam_e_ocupata;
  if (cod === 'porneste') return L.cam_starting;
  return L.cam_e_other(t);
}

function alerta(fel, semn, corp, butoane) {
  const b = butoane ? `<div class="alerta-b">${butoane}</div>` : '';
  return `<div class="card ${fel} alerta"><span class="semn">${semn}</span><div class="alerta-text">${corp}</div>${b}</div>`;
}

function alerte(s) {
  const h = [];
  for (const tel of s.telefoane || []) {
    const t = tel.telefon || {};
    if (tel.stare === 'asteptare') {
      h.push(alerta('warn', '📱', `<b>${esc(L.alert_new(tel.nume))}</b>`,
        `<button data-a="accepta" data-id="${esc(tel.id)}">${esc(L.accept)}</button>` +
        `<button class="ghost" data-tab-go="telefoane">${esc(L.alert_new_btn)}</button>`));
      continue;
    }
    if (tel.stare !== 'acceptat') continue;
    if (s.acum - tel.ultima_data > 600000) {
      h.push(alerta('warn', '⚠', `<b>${esc(L.alert_offline(tel.nume, ora(tel.ultima_data)))}</b>` +
        `<div class="mic muted">${esc(L.alert_offline_h)}</div>`));
      continue;
    }
    if (!t.asculta) {
      h.push(alerta('warn', '🔇', `<b>${esc(L.alert_notlistening(tel.nume))}</b>` +
        `<div class="mic muted">${esc(L.alert_notlistening_h)}</div>`));
    }
    if (t.baterie >= 0 && t.baterie < 25 && !t.incarca) {
      h.push(alerta('warn', '🔋', `<b>${esc(L.alert_battery(tel.nume, t.baterie))}</b>`));
    }
    if (t.eroare) h.push(alerta('warn', '⚠', esc(L.alert_phone_err(tel.nume, t.eroare))));
  }
  if (!acceptate(s) && !s.pc_microfon) h.push(alerta('accent', '🐶', esc(L.alert_nothing)));
  if (!window.KROA_WEB) {
    const kit = s.kit;
    if (kit) {
      const conturi = Array.isArray(kit.conturi) ? kit.conturi.join(', ') : '';
      h.push(alerta('accent', '🏢', `<b>${esc(L.kit_ask(kit.loc))}</b>` +
        `<div>${esc(L.kit_details(kit.adresa, conturi))}</div><div class="mic muted">${esc(L.kit_warn)}</div>`,
        `<button data-kit="aplica">${esc(L.kit_apply)}</button><button class="ghost" data-kit="renunta">${esc(L.kit_cancel)}</button>`));
    } else if (s.kit_eroare) {
      h.push(alerta('warn', '🏢', `<b>${esc(L.kit_err(s.kit_eroare))}</b>`,
        `<button class="ghost" data-kit="renunta">${esc(L.src_close)}</button>`));
    }
    const act = s.actualizare;
    if (act && act.noua && !act.instaleaza) {
      h.push(alerta('accent', '⬆', `<b>${esc(L.upd_new(act.noua, s.versiune))}</b>` +
        `<div class="mic muted">${esc(s.actualizari_auto ? L.upd_tonight : L.upd_manual)}</div>`,
        `<button data-act-instaleaza="1">${esc(L.upd_install)}</button>`));
    }
  }
  if (s.pc_microfon && s.microfon && s.microfon.eroare) {
    h.push(alerta('warn', '🎙', esc(L.pcmic_err(pcmicErr(s.microfon.eroare)))));
  }
  puneHtml($('alerte'), h.join(''));
}

// ---- Phones --------------------------------------------------------------------------------

function butonTelefon(fel, actiune, id, text) {
  return `<button class="${fel}" data-a="${actiune}" data-id="${esc(id)}">${esc(text)}</button>`;
}

function telefonHtml(tel, acum) {
  const t = tel.telefon || {};
  const detalii = [tel.producator, tel.model, tel.android ? 'Android ' + tel.android : ''].filter(Boolean).join(' · ');
  if (tel.stare === 'asteptare') {
    return `<div class="tel"><span class="avatar">📱</span><div class="tel-corp"><b>${esc(tel.nume)}</b>` +
      `<div class="mic muted">${esc([detalii, tel.ultimul_ip].filter(Boolean).join(' · '))}</div></div>` +
      `<div class="tel-act">${butonTelefon('', 'accepta', tel.id, L.accept)}${butonTelefon('bad', 'refuza', tel.id, L.reject)}</div></div>`;
  }
  const online = acum - tel.ultima_data < 600000;
  const acceptat = tel.stare === 'acceptat';
  const eticheta = acceptat ? `<span class="tag ok">${esc(L.receives)}</span>` : `<span class="tag bad">${esc(L.rejected)}</span>`;
  const rand2 = [detalii, `${L.last_seen}: ${inUrma(tel.ultima_data, acum)}`, `${tel.fisiere ?? 0} ${L.recordings}`]
    .filter(Boolean).join(' · ');
  let rand3 = '';
  if (acceptat) {
    const tags = [t.asculta && online
      ? `<span class="tag ok">${esc(L.listening)}</span>`
      : `<span class="tag bad">${esc(L.not_listening)}</span>`];
    if (t.baterie >= 0) {
      const slaba = !(t.incarca || t.baterie > 40);
      tags.push(`<span class="tag${slaba ? ' bad' : ''}">${esc(`${L.battery} ${t.baterie}% · ${t.incarca ? L.charging : L.not_charging}`)}</span>`);
    }
    if (t.prag > 0) tags.push(`<span class="tag">${esc(`${L.threshold} ${t.prag}`)}</span>`);
    rand3 = `<div class="tags">${tags.join('')}</div>`;
  }
  const actiuni = acceptat
    ? butonTelefon('ghost', 'redenumeste', tel.id, L.rename) + butonTelefon('bad', 'elimina', tel.id, L.remove)
    : butonTelefon('ghost', 'accepta', tel.id, L.accept_anyway) + butonTelefon('bad', 'elimina', tel.id, L.remove);
  return `<div class="tel"><span class="avatar">📱</span><div class="tel-corp">` +
    `<div class="row"><span class="punct${online ? ' on' : ''}"></span><b>${esc(tel.nume)}</b>${eticheta}</div>` +
    `<div class="mic muted">${esc(rand2)}</div>${rand3}</div><div class="tel-act">${actiuni}</div></div>`;
}

function arataTelefoane(s) {
  const toate = s.telefoane || [];
  const noi = toate.filter((t) => t.stare === 'asteptare');
  const altele = toate.filter((t) => t.stare !== 'asteptare');
  $('noi').hidden = noi.length === 0;
  puneHtml($('noi-lista'), noi.map((t) => telefonHtml(t, s.acum)).join(''));
  puneHtml($('tel-lista'), altele.map((t) => telefonHtml(t, s.acum)).join(''));
  $('tel-gol').hidden = altele.length > 0;
  const badge = $('badge-tel');
  badge.textContent = String(noi.length);
  badge.hidden = noi.length === 0;
  $('apk-ver').textContent = L.apk_ver(s.apk ?? '');
}

async function actiuneTelefon(actiune, id) {
  const tel = ((ultim && ultim.telefoane) || []).find((t) => t.id === id);
  const nume = tel ? tel.nume : '';
  const args = { id };
  if (actiune === 'redenumeste') {
    const nou = window.prompt(L.rename_prompt, nume);
    if (nou === null || nou.trim() === '') return;
    args.nume = nou;
  } else if (actiune === 'elimina') {
    if (!window.confirm(L.confirm_remove(nume))) return;
  } else if (actiune !== 'accepta' && actiune !== 'refuza') {
    return;
  }
  try {
    await comanda(actiune, args);
  } catch (e) {
    logheaza(e);
    return;
  }
  reincarca();
}

// ---- Camera panel --------------------------------------------------------------------------

function arataCamera() {
  const porneste = Boolean(ultim && ultim.camera === true);
  $('cam-card').hidden = !porneste;
  const b = $('b-cam');
  b.textContent = camVede ? L.cam_hide : L.cam_show;
  b.className = camVede ? '' : 'ghost';
  $('cam-img').hidden = !(camVede && camUrl);
  let info;
  if (!camVede) info = L.cam_hint;
  else if (camEroare && camEroare !== 'porneste') info = camErr(camEroare);
  else if (!camUrl || camEroare === 'porneste') info = L.cam_starting;
  else {
    const varsta = Math.round((Date.now() - camMs) / 1000);
    info = varsta > 3 ? L.cam_age(varsta) : L.cam_live;
  }
  $('cam-info').textContent = info;
}

async function incarcaCamera() {
  if (!camVede || camCere || document.hidden || tabActiv !== 'ziua' || !(ultim && ultim.camera === true)) {
    arataCamera();
    return;
  }
  camCere = true;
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
    if (camVede) {
      $('cam-img').src = url;
      if (camUrl) URL.revokeObjectURL(camUrl);
      camUrl = url;
      camMs = Date.now();
      camEroare = '';
    } else {
      URL.revokeObjectURL(url);  // hidden while it was on its way
    }
  } catch (e) {
    camEroare = textEroare(e);
  }
  camCere = false;
  arataCamera();
}

function comutaCamera() {
  camVede = !camVede;
  pastreaza('kroa_cam', camVede ? '1' : '0');
  if (!camVede) {
    if (camUrl) URL.revokeObjectURL(camUrl);
    camUrl = '';
    camMs = 0;
    $('cam-img').removeAttribute('src');
  }
  camEroare = '';
  arataCamera();
  incarcaCamera();
}

// ---- Days ----------------------------------------------------------------------------------

async function incarcaZile() {
  const lista = await comanda('zile');
  zile = Array.isArray(lista) ? lista : [];
  const azi = aziStr();
  const numar = new Map(zile.map((z) => [z.zi, z.zgomote]));
  const zi = zile.map((z) => z.zi);
  if (!zi.includes(azi)) zi.unshift(azi);
  // The counts are part of the key too, so that a day's count follows its new noises.
  const cheie = zi.map((z) => z + ':' + (numar.get(z) ?? '')).join(',') + limbaAfisata;
  const sel = $('z-alege');
  if (sel.dataset.k !== cheie) {
    sel.innerHTML = zi.map((z) => {
      const text = numar.has(z) ? `${z} · ${numar.get(z)}` : z;
      return `<option value="${esc(z)}">${esc(text)}</option>`;
    }).join('');
    sel.dataset.k = cheie;
  }
  if (!ziCurenta) ziCurenta = azi;
  sel.value = ziCurenta;
}

async function incarcaZi(zi) {
  if (zi !== ziCurenta) {
    selectat = '';
    bifate.clear();
    clipSelectat = '';
    const video = $('video');
    video.pause();
    video.hidden = true;
  }
  ziCurenta = zi;
  const date = await comanda('zi', { zi });
  if (zi !== ziCurenta) return;  // another day was asked for meanwhile
  ziDate = date;
  $('z-alege').value = zi;
  apel('arataZi');
}

function mutaZi(d) {
  const zileAlese = Array.from($('z-alege').options, (o) => o.value).sort();
  const i = zileAlese.indexOf(ziCurenta);
  const j = i + d;
  if (i >= 0 && j >= 0 && j < zileAlese.length) incarcaZi(zileAlese[j]).catch(logheaza);
}

// ---- Day view ------------------------------------------------------------------------------

const PC = 'PC';
const CULORI = ['#e07b39', '#2e9e6b', '#8e44ad', '#c0392b', '#d4a017', '#16a3b8'];
const CULOARE_PC = '#1f63a8';
const CULOARE_CLIP = '#7a52c7';
const ETICHETE = [
  ['conversatie', '🗣'], ['voce', '💬'], ['tv_muzica', '📺'], ['caine', '🐶'],
  ['copil', '👶'], ['usa', '🚪'], ['pisica', '🐱'],
];
// The level scale and the band at the top of the chart that holds the boxes.
const Y0 = 20;
const Y1 = 100;
const SUS = 26;
const GRAFIC_H = 300;
const GRAFIC_ST = 34;
const GRAFIC_DR = 24;
const GRAFIC_JOS = 22;
const CALE_PLAY = 'M2 1l7 4-7 4z';
const CALE_PAUZA = 'M2 1h2.2v8H2zM5.8 1H8v8H5.8z';
const ICON_PLAY = `<svg viewBox="0 0 10 10" aria-hidden="true"><path d="${CALE_PLAY}"/></svg>`;
const ICON_PAUZA = `<svg viewBox="0 0 10 10" aria-hidden="true"><path d="${CALE_PAUZA}"/></svg>`;
const ICON_COS = '<svg viewBox="0 0 24 24" aria-hidden="true"><path d="M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3"/></svg>';

let clipUrl = '';

function durata(s) {
  if (s < 60) return `${s} ${L.sec}`;
  const m = Math.floor(s / 60);
  const r = s % 60;
  if (m < 60) return `${m} ${L.min}` + (r !== 0 ? ` ${r} ${L.sec}` : '');
  return `${Math.floor(m / 60)} h ${m % 60} ${L.min}`;
}

function dataLocala(zi) {
  const [a, l, z] = String(zi).split('-').map(Number);
  return new Date(a, l - 1, z);
}

function ziTitlu(zi) {
  return dataLocala(zi).toLocaleDateString(L.locale, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
}

function ziScurta(zi) {
  return dataLocala(zi).toLocaleDateString(L.locale, { weekday: 'short', day: 'numeric', month: 'short', year: 'numeric' });
}

const doiCifre = (n) => String(n).padStart(2, '0');

// Kept per loaded day record: a render asks for the sources once per noise.
let surseCache = { date: null, surse: [] };

function surseZi() {
  if (!ziDate) return [];
  if (surseCache.date === ziDate) return surseCache.surse;
  const nume = new Set();
  for (const s of ziDate.niveluri || []) nume.add(s.telefon);
  for (const e of ziDate.evenimente || []) nume.add(e.telefon);
  const surse = [...nume].sort((x, y) => (x === PC) - (y === PC) || x.localeCompare(y));
  surseCache = { date: ziDate, surse };
  return surse;
}

function culoare(nume) {
  if (nume === PC) return CULOARE_PC;
  const i = surseZi().filter((s) => s !== PC).indexOf(nume);
  return CULORI[Math.max(0, i) % CULORI.length];
}

function pragSursa(nume) {
  if (!ultim) return null;
  if (nume === PC) return ultim.pc_microfon ? ultim.pc_prag : null;
  const tel = (ultim.telefoane || []).find((t) => t.nume === nume);
  const prag = tel && tel.telefon ? tel.telefon.prag : 0;
  return prag > 0 ? prag : null;
}

function evSurse() {
  return ziDate ? (ziDate.evenimente || []).filter((e) => !ascunse.has(e.telefon)) : [];
}

function evVizibile() {
  const ev = evSurse();
  return filtruEt ? ev.filter((e) => (e.etichete || []).includes(filtruEt)) : ev;
}

function clipuriZi() {
  return (ziDate && ziDate.clipuri) || [];
}

function clipLa(e) {
  return clipuriZi().find((c) => c.sec <= e.sec + e.durata && c.sec + c.durata >= e.sec);
}

function iconite(e) {
  const et = e.etichete || [];
  return ETICHETE.filter(([k]) => et.includes(k) && !(k === 'voce' && et.includes('conversatie')))
    .map(([k, icon]) => `<span class="et" title="${esc(L['et_' + k])}">${icon}</span>`).join('');
}

function notaHtml(nota) {
  return nota ? ` <span class="nota" title="${esc(nota)}">📝 ${esc(nota)}</span>` : '';
}

function arataZi() {
  $('z-titlu').textContent = ziCurenta ? ziTitlu(ziCurenta) : '';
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

  deseneaza();
  arataFiltre();
  arataLista(ev);
  if (laRand && asteptRand) apel('urmatorul');
  apel('arataRand');
}

function arataFiltre() {
  const ev = evSurse();
  const numar = (k) => ev.filter((e) => (e.etichete || []).includes(k)).length;
  const arata = ETICHETE.map(([k, icon]) => [k, icon, numar(k)]).filter(([k, , n]) => n > 0 || k === filtruEt);
  const box = $('etich');
  box.title = L.et_hint;
  box.innerHTML = arata.length === 0 ? '' : `<button class="sursa${filtruEt ? '' : ' on'}" data-etich="">${esc(L.et_all)}</button>` +
    arata.map(([k, icon, n]) => `<button class="sursa${k === filtruEt ? ' on' : ''}" data-etich="${k}">` +
      `${icon} ${esc(L['et_' + k])} <small>${n}</small></button>`).join('');

  const r = ultim ? ultim.etichete_ramase : -1;
  let stare = '';
  if (r > 0) {
    stare = L.et_working(r);
    const fara = ev.filter((e) => !(e.sunete && e.sunete.length)).length;
    if (filtruEt && fara > 0) stare += ' · ' + L.et_pending(fara);
  }
  $('etich-stare').textContent = stare;
}

// ---- The chart

function intervalOre() {
  if (zoom === 'zi' || !ziDate) return [0, 1440];
  let a = 1440;
  let b = 0;
  for (const s of ziDate.niveluri || []) {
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

function deseneaza() {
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

  if (ziDate) {
    for (const serie of ziDate.niveluri || []) {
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
      h.push(`<rect class="ev${e.cale === selectat ? ' sel' : ''}" data-play="${esc(e.cale)}" x="${f1(r[0])}" y="${susRand(randuri.indexOf(e.telefon))}" ` +
        `width="${f1(r[1])}" height="${hb}" rx="2" fill="${culoare(e.telefon)}">` +
        titluCutie(`${e.ora} · ${e.telefon} · ${durata(e.durata)} · ${e.varf}`, e.nota) + '</rect>');
    }
    const gol = !(ziDate.niveluri || []).length && !(ziDate.evenimente || []).length && !clipuri.length;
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

function ascundeTip() {
  $('tip').hidden = true;
  const c = $('cursor');
  if (c) {
    c.setAttribute('x1', '-10');
    c.setAttribute('x2', '-10');
  }
}

function laMiscare(e) {
  const lm = laMinut(e);
  if (!lm || !ziDate) return ascundeTip();
  const c = $('cursor');
  c.setAttribute('x1', f1(lm.px));
  c.setAttribute('x2', f1(lm.px));
  const m = Math.floor(lm.minut);
  const h = [`<b>${doiCifre(Math.floor(m / 60))}:${doiCifre(m % 60)}</b>`];
  for (const s of ziDate.niveluri || []) {
    if (ascunse.has(s.telefon)) continue;
    const p = (s.puncte || []).find((q) => q[0] === m);
    if (p) h.push(`<div><span style="color:${culoare(s.telefon)}">●</span> ${esc(s.telefon)}: ${p[1]} / ${p[2]}</div>`);
  }
  const tip = $('tip');
  tip.innerHTML = h.join('');
  tip.style.left = `${e.clientX + 14}px`;
  tip.style.top = `${e.clientY + 14}px`;
  tip.hidden = false;
}

// A click beside the boxes starts the nearest noise, when one is within 15 minutes.
function laClicGrafic(e) {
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

// ---- The list of noises

function arataLista(ev) {
  const total = ziDate ? (ziDate.evenimente || []).length : 0;
  let info = '';
  if (total > 0) {
    const filtru = ETICHETE.some(([k]) => k === filtruEt) ? L['et_' + filtruEt] : filtruEt;
    info = filtruEt ? L.list_filt(ev.length, total, filtru) : L.list_info(ev.length, total);
  }
  $('lista-info').textContent = info;
  $('lista-gol').hidden = ev.length > 0;

  const cai = new Set(ev.map((e) => e.cale));
  for (const c of [...bifate]) if (!cai.has(c)) bifate.delete(c);

  const reda = Boolean(apel('seReda'));
  $('lista').innerHTML = ev.map((e) => {
    const c = culoare(e.telefon);
    const cale = esc(e.cale);
    const cls = 'ev-row' + (e.cale === selectat ? ' sel' : '') + (bifate.has(e.cale) ? ' bifat' : '');
    const sunete = e.sunete && e.sunete.length
      ? ` title="${esc(L.et_heard + ': ' + e.sunete.map(([n, p]) => `${n} ${p}%`).join(', '))}"` : '';
    const clip = clipLa(e);
    const butonClip = clip ? `<button class="ghost" data-clip="${esc(clip.cale)}" data-clip-t="${Math.max(0, e.sec - clip.sec)}" title="${esc(L.clip_at)}">🎥</button>` : '';
    return `<tr class="${cls}" data-ev="${cale}">` +
      `<td class="bifa doar-pc"><input type="checkbox" data-bifa="${cale}"${bifate.has(e.cale) ? ' checked' : ''}></td>` +
      `<td class="ora">${esc(e.ora)}</td>` +
      `<td class="et-col"${sunete}>${iconite(e)}</td>` +
      `<td><span class="sursa"><i style="background:${c}"></i><span class="sursa-nume">${esc(e.telefon)}</span></span>${notaHtml(e.nota)}</td>` +
      `<td class="num">${esc(durata(e.durata))}</td>` +
      `<td><span class="varf" style="width:${Math.max(4, (e.varf - 30) * 2)}px;background:${c}"></span>${esc(e.varf)}</td>` +
      `<td class="num"><button class="play" data-play="${cale}" title="${esc(L.listen)}">${reda && e.cale === selectat ? ICON_PAUZA : ICON_PLAY}</button>` +
      `<button class="ghost" data-cale="${cale}">${esc(L.show_in_folder)}</button>${butonClip}` +
      `<button class="ghost doar-pc" data-nota="${cale}" title="${esc(e.nota ? L.note_edit : L.note_add)}">📝</button>` +
      `<button class="del doar-pc" data-sterge="${cale}" title="${esc(L.del_one)}">${ICON_COS}</button></td></tr>`;
  }).join('');

  arataBifate(ev);
  apel('arataRedare');
  arataClipuri();
}

function arataBifate(ev = evVizibile()) {
  const n = bifate.size;
  $('sterge-bar').hidden = n === 0;
  $('sterge-n').textContent = L.del_n(n);
  $('b-sterge').textContent = L.del_btn;
  const toate = $('bifa-toate');
  toate.checked = n > 0 && n === ev.length;
  toate.indeterminate = n > 0 && n < ev.length;
  toate.title = L.del_all;
}

function arataClipuri() {
  const clipuri = clipuriZi();
  $('clip-card').hidden = clipuri.length === 0;
  if (clipuri.length === 0) return;
  $('clip-info').textContent = L.clips_info(clipuri.length);
  $('clipuri').innerHTML = clipuri.map((c) => {
    const cale = esc(c.cale);
    return `<tr${c.cale === clipSelectat ? ' class="sel"' : ''}>` +
      `<td class="ora">${esc(c.ora)}${notaHtml(c.nota)}</td>` +
      `<td class="num">${esc(durata(c.durata))}</td>` +
      `<td><span class="varf" style="width:${Math.max(4, Math.min(100, c.miscare * 4))}px;background:${CULOARE_CLIP}"></span>${esc(c.miscare)}%</td>` +
      `<td class="num"><button class="play" data-clip="${cale}" title="${esc(L.clip_play)}">${ICON_PLAY}</button>` +
      `<button class="ghost" data-cale="${cale}">${esc(L.show_in_folder)}</button>` +
      `<button class="ghost doar-pc" data-nota="${cale}" title="${esc(c.nota ? L.note_edit : L.note_add)}">📝</button>` +
      `<button class="del doar-pc" data-sterge="${cale}" title="${esc(L.del_one)}">${ICON_COS}</button></td></tr>`;
  }).join('');
}

async function vedeClip(cale, t) {
  try {
    const video = $('video');
    if (cale !== clipSelectat || !clipUrl) {
      const bytes = await comanda('video', { cale });
      if (clipUrl) URL.revokeObjectURL(clipUrl);
      clipUrl = URL.createObjectURL(new Blob([bytes], { type: 'video/mp4' }));
      video.src = clipUrl;
      clipSelectat = cale;
    }
    $('player').pause();
    video.hidden = false;
    video.currentTime = t;
    video.play().catch(() => {});
    arataClipuri();
    video.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
  } catch (e) {
    logheaza(e);
  }
}

// ---- Notes, ticks and deletion

function inregistrare(cale) {
  if (!ziDate) return null;
  return (ziDate.evenimente || []).find((e) => e.cale === cale) || clipuriZi().find((c) => c.cale === cale) || null;
}

async function scrieNota(cale) {
  const r = inregistrare(cale);
  if (!r) return;
  const text = window.prompt(L.note_prompt(r.ora), r.nota || '');
  if (text === null) return;
  try {
    r.nota = await comanda('seteaza_nota', { cale, text });
  } catch (e) {
    window.alert(L.note_err(textEroare(e)));
  }
  arataZi();
}

async function notaComuna() {
  const ev = ((ziDate && ziDate.evenimente) || []).filter((e) => bifate.has(e.cale));
  if (ev.length === 0) return;
  const aceeasi = ev.every((e) => (e.nota || '') === (ev[0].nota || ''));
  const text = window.prompt(L.note_common_prompt(ev.length), aceeasi ? ev[0].nota || '' : '');
  if (text === null) return;
  let esuate = 0;
  for (const e of ev) {
    try {
      e.nota = await comanda('seteaza_nota', { cale: e.cale, text });
    } catch (_) {
      esuate++;
    }
  }
  if (esuate > 0) window.alert(L.note_err(`${esuate} / ${ev.length}`));
  arataZi();
}

async function sterge(cai) {
  if (cai.length === 0 || !window.confirm(L.del_confirm(cai.length))) return;
  if (cai.includes(selectat)) {
    const player = $('player');
    player.pause();
    player.hidden = true;
    selectat = '';
    laRand = false;
  }
  // The player's prepared next noise may be one of these.
  rezerva = null;
  try {
    await comanda('sterge_zgomote', { cai });
  } catch (e) {
    window.alert(L.del_err(textEroare(e)));
  }
  for (const c of cai) bifate.delete(c);
  try {
    await incarcaZile();
  } catch (e) {
    logheaza(e);
  }
  await incarcaZi(ziCurenta).catch(logheaza);
}

function laBifa(e) {
  const box = e.target instanceof Element ? e.target.closest('input[data-bifa]') : null;
  if (!box) return;
  const cale = box.dataset.bifa;
  if (box.checked) bifate.add(cale);
  else bifate.delete(cale);
  const rand = box.closest('tr');
  if (rand) rand.classList.toggle('bifat', box.checked);
  arataBifate();
}

function laBifaToate(e) {
  bifate.clear();
  if (e.target.checked) for (const ev of evVizibile()) bifate.add(ev.cale);
  arataLista(evVizibile());
}

$('grafic').addEventListener('mousemove', laMiscare);
$('grafic').addEventListener('mouseleave', ascundeTip);
$('grafic').addEventListener('click', laClicGrafic);
$('lista').addEventListener('change', laBifa);
$('bifa-toate').addEventListener('change', laBifaToate);
$('b-debifeaza').addEventListener('click', () => {
  bifate.clear();
  arataLista(evVizibile());
});
$('b-sterge').addEventListener('click', () => sterge([...bifate]));
$('b-nota-comuna').addEventListener('click', notaComuna);
$('b-nota-redare').addEventListener('click', () => {
  $('player').pause();
  scrieNota(selectat);
});
$('player').addEventListener('play', () => $('video').pause());

// ---- Playback processing -------------------------------------------------------------------
// The noises arrive quiet and carry the room's steady background. Before playing, a copy of
// the WAV's bytes may be cleaned (the background learned from the noise's own quietest frames
// is subtracted per frequency, everything under 90 Hz cut) and then raised so that its loud
// ordinary samples come close to full scale. The file on disk never changes.

const CURATA_CAT = 2.0;
const CURATA_PODEA = 0.07;
// Samples are little-endian: on such a machine (every usual one) typed arrays copy them whole.
const CAPAT_MIC = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

// The samples of a mono 16-bit WAV, or null when the bytes are not one (played as they are).
function pcmWav(buf) {
  if (!(buf instanceof ArrayBuffer) || buf.byteLength < 44) return null;
  const dv = new DataView(buf);
  const patru = (at) => String.fromCharCode(dv.getUint8(at), dv.getUint8(at + 1), dv.getUint8(at + 2), dv.getUint8(at + 3));
  if (patru(0) !== 'RIFF' || dv.getUint16(34, true) !== 16 || dv.getUint16(22, true) !== 1) return null;
  const rate = dv.getUint32(24, true);
  let at = 12;
  for (;;) {
    if (at + 8 > buf.byteLength) return null;
    if (patru(at) === 'data') break;
    at += 8 + dv.getUint32(at + 4, true);
  }
  const start = at + 8;
  const n = Math.floor(Math.min(dv.getUint32(at + 4, true), buf.byteLength - start) / 2);
  let s;
  if (CAPAT_MIC && start % 2 === 0) {
    s = new Int16Array(buf.slice(start, start + 2 * n));
  } else {
    s = new Int16Array(n);
    for (let i = 0; i < n; i++) s[i] = dv.getInt16(start + 2 * i, true);
  }
  return { start, n, rate, s };
}

function cuEsantioane(buf, view, s) {
  const out = buf.slice(0);
  if (CAPAT_MIC && view.start % 2 === 0) {
    new Int16Array(out, view.start, view.n).set(s);
  } else {
    const dv = new DataView(out);
    for (let i = 0; i < view.n; i++) dv.setInt16(view.start + 2 * i, s[i], true);
  }
  return out;
}

// Rounded with halves up, within the 16-bit range.
function esantion(v) {
  const r = Math.floor(v + 0.5);
  return r < -32768 ? -32768 : r > 32767 ? 32767 : r;
}

function mareste(buf) {
  const w = pcmWav(buf);
  if (!w) return buf;
  const numar = new Uint32Array(32769);
  for (let i = 0; i < w.n; i++) numar[Math.abs(w.s[i])]++;
  let rest = Math.floor(w.n * 0.001);
  let v = 32768;
  while (v > 0 && rest >= numar[v]) {
    rest -= numar[v];
    v--;
  }
  const gain = Math.min(40, 30000 / Math.max(1, v));
  if (gain < 1.2) return buf;
  const s = new Int16Array(w.n);
  for (let i = 0; i < w.n; i++) s[i] = esantion(w.s[i] * gain);
  return cuEsantioane(buf, w, s);
}

// Per size: bit-reversal order, cosines and sines; built once for the page's life.
const tabeleFft = new Map();

function tabelaFft(N) {
  let t = tabeleFft.get(N);
  if (t) return t;
  const rev = new Uint32Array(N);
  for (let i = 1, j = 0; i < N; i++) {
    let bit = N >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j |= bit;
    rev[i] = j;
  }
  const cos = new Float64Array(N / 2);
  const sin = new Float64Array(N / 2);
  for (let k = 0; k < N / 2; k++) {
    cos[k] = Math.cos((2 * Math.PI * k) / N);
    sin[k] = Math.sin((2 * Math.PI * k) / N);
  }
  t = { rev, cos, sin };
  tabeleFft.set(N, t);
  return t;
}

function fft(re, im, invers) {
  const N = re.length;
  const { rev, cos, sin } = tabelaFft(N);
  for (let i = 1; i < N; i++) {
    const j = rev[i];
    if (i < j) {
      let t = re[i]; re[i] = re[j]; re[j] = t;
      t = im[i]; im[i] = im[j]; im[j] = t;
    }
  }
  const semn = invers ? 1 : -1;
  for (let len = 2; len <= N; len <<= 1) {
    const h = len >> 1;
    const pas = N / len;
    // The butterflies of one twiddle factor together: the same sums, fewer table reads.
    for (let k = 0; k < h; k++) {
      const wr = cos[k * pas];
      const wi = semn * sin[k * pas];
      for (let a = k; a < N; a += len) {
        const b = a + h;
        const tr = wr * re[b] - wi * im[b];
        const ti = wr * im[b] + wi * re[b];
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
  if (invers) {
    for (let i = 0; i < N; i++) {
      re[i] /= N;
      im[i] /= N;
    }
  }
}

function curataFond(buf) {
  const w = pcmWav(buf);
  if (!w || w.n < 4096) return buf;
  const { n, s } = w;
  const N = w.rate >= 32000 ? 1024 : 512;
  const H = N / 2;
  const K = N / 2 + 1;
  const fer = new Float32Array(N);
  for (let i = 0; i < N; i++) fer[i] = Math.sqrt(0.5 - 0.5 * Math.cos((2 * Math.PI * i) / N));
  const F = Math.ceil(n / H) + 1;
  const re = new Float64Array(N);
  const im = new Float64Array(N);
  // The windowed frame f into re, im cleared.
  const cadru = (f) => {
    const o = f * H - H;
    for (let i = 0; i < N; i++) {
      const j = o + i;
      re[i] = j >= 0 && j < n ? s[j] * fer[i] : 0;
      im[i] = 0;
    }
  };

  const energie = new Float64Array(F);
  for (let f = 0; f < F; f++) {
    const o = f * H - H;
    let e = 0;
    for (let i = 0; i < N; i += 4) {
      const j = o + i;
      if (j >= 0 && j < n) e += s[j] * s[j];
    }
    energie[f] = e;
  }
  const ordine = Array.from({ length: F }, (_, f) => f).sort((x, y) => energie[x] - energie[y]);
  const linistite = ordine.slice(0, Math.max(4, Math.floor(F * 0.15)));
  const fond = new Float32Array(K);
  for (const f of linistite) {
    cadru(f);
    fft(re, im, false);
    for (let k = 0; k < K; k++) fond[k] += Math.sqrt(re[k] * re[k] + im[k] * im[k]) / linistite.length;
  }

  const kJos = Math.ceil((90 * N) / w.rate);
  const castig = new Float32Array(K).fill(1);
  // Every sample lies in two frames: the later half of one, kept here, and the first half of
  // the next, after which it is final and is written back over its input, which no later
  // frame reads.
  const rest = new Float32Array(H);
  for (let f = 0; f < F; f++) {
    cadru(f);
    fft(re, im, false);
    for (let k = 0; k < K; k++) {
      const m = Math.sqrt(re[k] * re[k] + im[k] * im[k]) + 1e-9;
      let g = k < kJos ? CURATA_PODEA : Math.max(CURATA_PODEA, 1 - (CURATA_CAT * fond[k]) / m);
      g = 0.65 * g + 0.35 * castig[k];
      castig[k] = g;
      re[k] *= g;
      im[k] *= g;
      if (k > 0 && k < N / 2) {
        re[N - k] = re[k];
        im[N - k] = -im[k];
      }
    }
    fft(re, im, true);
    const o = f * H - H;
    for (let i = 0; i < H; i++) {
      const j = o + i;
      if (j >= 0 && j < n) s[j] = esantion(Math.fround(rest[i] + re[i] * fer[i]));
      rest[i] = re[H + i] * fer[H + i];
    }
  }
  return cuEsantioane(buf, w, s);
}

// A stored "1" is on and anything else stored off; without a stored choice the window
// processes and the web page plays the file as stored.
function alegere(nume) {
  const v = citeste('kroa_' + nume);
  return v === null ? !window.KROA_WEB : v === '1';
}

function volumMarit() {
  return alegere('marit');
}

function fondCuratat() {
  return alegere('curata');
}

function pregatesteSunet(buf) {
  let b = buf;
  if (fondCuratat()) b = curataFond(b);
  if (volumMarit()) b = mareste(b);
  return b;
}

function arataAlegeri() {
  const marit = volumMarit();
  const curata = fondCuratat();
  $('marit').checked = marit;
  $('curata').checked = curata;
  $('nb-marit').classList.toggle('on', marit);
  $('nb-curata').classList.toggle('on', curata);
}

// A switch changed: kept for next time and shown. The player prepares its noise again
// (its own part of the change).
function comuta(nume, on) {
  pastreaza('kroa_' + nume, on ? '1' : '0');
  arataAlegeri();
  apel('pregatesteDinNou');
}

$('marit').addEventListener('change', (e) => comuta('marit', e.target.checked));
$('curata').addEventListener('change', (e) => comuta('curata', e.target.checked));
$('nb-marit').addEventListener('click', () => comuta('marit', !volumMarit()));
$('nb-curata').addEventListener('click', () => comuta('curata', !fondCuratat()));
arataAlegeri();

// ---- Player and sequence play --------------------------------------------------------------
// One noise at a time plays in the audio element. In sequence the next noise is fetched and
// prepared while the current one plays, so that a phone with its screen off never sits in
// silence long enough for the browser to suspend the page; at the end of today a second of
// silence loops until a new noise arrives.

const VITEZE = [0.5, 0.6, 0.7, 0.75, 0.8, 0.85, 0.9, 0.95, 1, 1.1, 1.2, 1.25, 1.3, 1.5, 1.75, 2];

let blobUrl = '';
let rezerva = null;
let linisteUrl = '';
let gataRand = false;
let redareTimer = 0;
// A noise the player could not load: shown on the sequence line until the user starts one.
let eroareRedare = '';

const player = () => $('player');

function redaLiniste() {
  return Boolean(linisteUrl) && player().src === linisteUrl;
}

function seReda() {
  const p = player();
  return Boolean(selectat) && !p.hidden && Boolean(p.src) && !redaLiniste();
}

function vitezaAleasa() {
  const v = Number(citeste('kroa_viteza'));
  return Number.isFinite(v) && v > 0 ? v : 1;
}

// A rate the browser refuses (far outside its range) plays at normal speed.
function puneViteza(x) {
  const p = player();
  try {
    p.defaultPlaybackRate = x;
    p.playbackRate = x;
  } catch (_) {
    p.defaultPlaybackRate = 1;
    p.playbackRate = 1;
  }
}

function seteazaViteza(x) {
  pastreaza('kroa_viteza', String(x));
  puneViteza(x);
  for (const id of ['viteza', 'nb-viteza']) $(id).value = String(x);
}

function umpleViteze() {
  const stocata = vitezaAleasa();
  const aleasa = VITEZE.includes(stocata) ? stocata : 1;
  for (const id of ['viteza', 'nb-viteza']) {
    const sel = $(id);
    sel.innerHTML = VITEZE.map((v) => `<option value="${v}">${Math.round(v * 100)}%</option>`).join('');
    sel.value = String(aleasa);
  }
}

async function asculta(cale, dinRand = false) {
  selectat = cale;
  asteptRand = false;
  let merge = false;
  try {
    const gata = rezerva && rezerva.cale === cale ? rezerva.buf : null;
    rezerva = null;
    const buf = gata || pregatesteSunet(await comanda('audio', { cale }));
    // Another noise was chosen while this one was on its way: that one plays.
    if (selectat !== cale) return false;
    if (blobUrl) URL.revokeObjectURL(blobUrl);
    blobUrl = URL.createObjectURL(new Blob([buf], { type: 'audio/wav' }));
    const p = player();
    p.loop = false;
    p.src = blobUrl;
    puneViteza(vitezaAleasa());
    p.hidden = false;
    p.play().catch(() => {});
    infoMedia(cale);
    merge = true;
    if (!dinRand) eroareRedare = '';
  } catch (e) {
    logheaza(e);
    if (selectat !== cale) return false;
    const ev = inregistrare(cale);
    eroareRedare = L.play_err(ev ? ev.ora : cale.split(/[\\/]/).pop(), textEroare(e));
  }
  arataZi();
  if (!document.hidden) {
    const rand = Array.from($('lista').querySelectorAll('tr[data-ev]')).find((r) => r.dataset.ev === cale);
    if (rand) rand.scrollIntoView({ block: 'nearest', behavior: 'instant' });
  }
  if (laRand) {
    // A noise that cannot be played (deleted meanwhile) does not stop the sequence.
    if (merge) pregatesteUrmatorul();
    else urmatorul();
  }
  return merge;
}

function urmatorulDupa(ev) {
  return ev[ev.findIndex((e) => e.cale === selectat) + 1] || null;
}

async function pregatesteUrmatorul() {
  const urm = urmatorulDupa(evVizibile());
  if (!urm || (rezerva && rezerva.cale === urm.cale)) return;
  try {
    const bytes = await comanda('audio', { cale: urm.cale });
    if (laRand) rezerva = { cale: urm.cale, buf: pregatesteSunet(bytes) };
  } catch (_) {
    // fetched again when its turn comes
  }
}

function urmatorul() {
  const urm = urmatorulDupa(evVizibile());
  if (urm) {
    gataRand = false;
    asculta(urm.cale, true);
    return;
  }
  if (ziCurenta === aziStr()) {
    asteptRand = true;
    if (laRand) canta_liniste();
  } else {
    gataRand = true;
    laRand = false;
  }
  arataRand();
}

function intarziere(e) {
  if (ziCurenta !== aziStr()) return '';
  const [h, m, s] = String(e.ora).split(':').map(Number);
  const d = new Date();
  const sec = d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds() - (h * 3600 + m * 60 + (s || 0));
  return sec >= 60 ? durata(sec) : '';
}

function arataRand() {
  for (const id of ['b-rand', 'nb-rand']) {
    $(id).classList.toggle('on', laRand);
    $(id).title = L.rand_hint;
  }
  const e = inregistrare(selectat);
  let t = '';
  if (laRand && asteptRand) t = L.rand_wait;
  else if (laRand && e) t = L.rand_playing(e.ora, intarziere(e));
  else if (!laRand && gataRand) t = L.rand_end;
  $('rand-stare').textContent = eroareRedare ? eroareRedare + (t ? ' · ' + t : '') : t;
}

function laRandClic() {
  laRand = !laRand;
  asteptRand = false;
  gataRand = false;
  eroareRedare = '';
  const p = player();
  if (!laRand) {
    rezerva = null;
    opresteLiniste();
  } else if (p.hidden || p.paused || p.ended) {
    const ev = evVizibile();
    const gasit = ev.some((e) => e.cale === selectat);
    // The looping silence counts as the end of the last noise.
    const terminat = p.ended || redaLiniste();
    if (gasit && !p.hidden && !terminat) p.play().catch(() => {});
    else if (gasit && terminat) urmatorul();
    else if (ev.length > 0) asculta(ev[0].cale, true);
    else if (ziCurenta === aziStr()) {
      asteptRand = true;
      canta_liniste();
    }
  }
  arataRand();
}

function arataRedare() {
  const p = player();
  const activ = seReda();
  const canta = activ && !p.paused && !p.ended;
  $('redare-nav').hidden = !activ;
  if (activ) {
    const e = inregistrare(selectat);
    puneHtml($('redare-cap'), e ? `${canta ? '▶' : '⏸'} ${esc(e.ora)} · ${esc(e.telefon)}<span class="redare-zi">${esc(ziScurta(ziCurenta))}</span>` : '');
    $('redare-ico').innerHTML = `<path d="${canta ? CALE_PAUZA : CALE_PLAY}"/>`;
    $('redare-txt').textContent = canta ? L.pause_btn : L.resume_btn;
  }
  for (const b of $('lista').querySelectorAll('[data-play]')) {
    const acesta = canta && b.dataset.play === selectat;
    const icon = acesta ? ICON_PAUZA : ICON_PLAY;
    if (b.innerHTML !== icon) b.innerHTML = icon;
    b.title = acesta ? L.pause_btn : L.listen;
  }
}

function pauzaSauContinua() {
  if (!seReda()) return;
  const p = player();
  if (p.paused || p.ended) p.play().catch(() => {});
  else p.pause();
}

// One second of 8 kHz mono silence as a 16-bit WAV.
function wavLiniste() {
  const n = 8000;
  const buf = new ArrayBuffer(44 + 2 * n);
  const dv = new DataView(buf);
  const scrie = (at, s) => { for (let i = 0; i < s.length; i++) dv.setUint8(at + i, s.charCodeAt(i)); };
  scrie(0, 'RIFF');
  dv.setUint32(4, 36 + 2 * n, true);
  scrie(8, 'WAVEfmt ');
  dv.setUint32(16, 16, true);
  dv.setUint16(20, 1, true);
  dv.setUint16(22, 1, true);
  dv.setUint32(24, n, true);
  dv.setUint32(28, 2 * n, true);
  dv.setUint16(32, 2, true);
  dv.setUint16(34, 16, true);
  scrie(36, 'data');
  dv.setUint32(40, 2 * n, true);
  return buf;
}

function canta_liniste() {
  if (!linisteUrl) linisteUrl = URL.createObjectURL(new Blob([wavLiniste()], { type: 'audio/wav' }));
  const p = player();
  if (redaLiniste() && !p.paused) return;
  p.loop = true;
  p.src = linisteUrl;
  p.play().catch(() => {});
}

function opresteLiniste() {
  if (!redaLiniste()) return;
  const p = player();
  p.pause();
  p.loop = false;
}

function infoMedia(cale) {
  try {
    const e = inregistrare(cale);
    if (!e || !('mediaSession' in navigator) || typeof MediaMetadata !== 'function') return;
    navigator.mediaSession.metadata = new MediaMetadata({ title: `${e.ora} · ${e.telefon}`, artist: 'Kroa', album: ziCurenta });
    navigator.mediaSession.setActionHandler('nexttrack', () => urmatorul());
  } catch (_) {
    // a browser without it plays all the same
  }
}

// A playback switch changed: the prepared next noise was made with the old choice, and the
// noise in the player is fetched and prepared again where it was.
async function pregatesteDinNou() {
  rezerva = null;
  if (laRand) pregatesteUrmatorul();
  const p = player();
  if (!selectat || p.hidden || !p.src || redaLiniste()) return;
  const cale = selectat;
  const poz = p.currentTime;
  const canta = !p.paused && !p.ended;
  if (!(await asculta(cale)) || selectat !== cale) return;
  p.currentTime = poz;
  if (!canta) p.pause();
}

// While the window plays a noise and the PC microphone is on, the program is told every
// second, so that the microphone does not record the speakers.
function anuntaRedarea() {
  const p = player();
  if (window.KROA_WEB || p.paused || p.ended || p.muted || redaLiniste() || !(ultim && ultim.pc_microfon)) return;
  comanda('redare_pc').catch(() => {});
  clearTimeout(redareTimer);
  redareTimer = setTimeout(anuntaRedarea, 1000);
}

umpleViteze();
for (const id of ['viteza', 'nb-viteza']) laSchimbare(id, (e) => seteazaViteza(Number(e.target.value)));
for (const ev of ['play', 'pause', 'ended', 'emptied']) player().addEventListener(ev, arataRedare);
player().addEventListener('ended', () => { if (laRand) urmatorul(); });
player().addEventListener('playing', anuntaRedarea);
// A rate chosen in the player's own menu is kept like one from the selectors.
player().addEventListener('ratechange', () => {
  const p = player();
  const r = p.playbackRate;
  if (VITEZE.includes(r) && (r !== Number($('viteza').value) || r !== p.defaultPlaybackRate)) seteazaViteza(r);
});
$('b-rand').addEventListener('click', laRandClic);
$('nb-rand').addEventListener('click', () => $('b-rand').click());
$('b-redare').addEventListener('click', pauzaSauContinua);

// ---- Live panel ----------------------------------------------------------------------------

async function incarcaLive() {
  if (document.hidden || tabActiv !== 'ziua') return;
  let r;
  try {
    r = await comanda('live');
  } catch (e) {
    logheaza(e);
    return;
  }
  liveUltim = r;
  apel('arataAcum');
}

// The panel's rows: level codes that mean a pause name their text; -3 is a microphone taken
// by another program.
const PAUZE_LIVE = { '-2': 'now_paused', '-4': 'now_off', '-5': 'now_playback' };
const VECHI_MS = 15000;

let ascultaSeq = 0n;
let actx = null;
let urmTimp = 0;
let ascultaTimer = 0;

function randViu(s, acum) {
  const nivel = Number(s.nivel) || 0;
  const pauza = PAUZE_LIVE[nivel] ? L[PAUZE_LIVE[nivel]] : '';
  const ocupat = nivel === -3;
  const varsta = acum - Number(s.ms);
  const vechi = Boolean(pauza) || ocupat || varsta > VECHI_MS;
  const prag = Number(s.prag) || 0;
  const tare = !vechi && prag > 0 && nivel >= prag;
  const ascultat = s.nume === ascultaSursa;
  let stare = '';
  if (pauza) stare = pauza;
  else if (ocupat) stare = L.now_taken;
  else if (vechi) stare = L.now_stale(durata(Math.round(varsta / 1000)));
  else if (s.inregistreaza) stare = L.now_rec;
  const latime = vechi ? 0 : Math.max(0, nivel);
  const motiv = pauza || (ocupat ? L.now_taken : s.sunet ? '' : L.now_no_sound);
  return `<div class="viu${vechi ? ' vechi' : ''}">` +
    `<span class="sursa"><i style="background:${culoare(s.nume)}"></i>${esc(s.nume)}</span>` +
    `<div class="metru"><i${tare ? ' class="tare"' : ''} style="width:${latime}%"></i>${prag > 0 ? `<b style="left:${prag}%"></b>` : ''}</div>` +
    `<b class="nr">${vechi ? '–' : latime}</b>` +
    `<span class="rec${s.inregistreaza && !vechi ? ' on' : ''}">${esc(stare)}</span>` +
    `<button class="asc${ascultat ? '' : ' ghost'}" data-asculta="${esc(s.nume)}"${motiv ? ` disabled title="${esc(motiv)}"` : ''}>` +
    `${esc(ascultat ? L.now_stop : L.now_listen)}</button></div>`;
}

function arataAcum() {
  const linie = $('acum-asculta');
  linie.hidden = !ascultaSursa;
  linie.textContent = ascultaSursa ? L.now_listening(ascultaSursa) : '';
  const surse = liveUltim && Array.isArray(liveUltim.surse) ? liveUltim.surse : [];
  $('acum').hidden = surse.length === 0;
  if (surse.length === 0) return;
  $('acum-info').textContent = L.now_info;
  const loc = window.KROA_LOC || '';
  $('acum-titlu').textContent = loc ? L.now_title_loc(loc) : L.now_title;
  const acum = Number(liveUltim.acum);
  puneHtml($('acum-lista'), surse.map((s) => randViu(s, acum)).join(''));
}

// The sequence number goes back as `dupa` exactly: a number while it is one, else its digits
// (the web bridge writes it into the query as text; the window's bridge as raw JSON).
function dupaArg(seq) {
  if (seq <= BigInt(Number.MAX_SAFE_INTEGER)) return Number(seq);
  if (window.KROA_WEB) return seq;
  return typeof JSON.rawJSON === 'function' ? JSON.rawJSON(seq.toString()) : Number(seq);
}

// Schedules one reply's samples on the context's clock, back to back with the ones before;
// after a gap (or too much queued ahead) they start a second from now, faded in.
function programeazaSunet(ctx, filtru, dv, n) {
  const buf = ctx.createBuffer(1, n, 16000);
  const d = buf.getChannelData(0);
  for (let i = 0; i < n; i++) d[i] = dv.getInt16(8 + 2 * i, true) / 32768;
  const acum = ctx.currentTime;
  if (urmTimp - acum > 4) urmTimp = 0;
  const gol = urmTimp < acum + 0.05;
  const t = gol ? acum + 1.0 : urmTimp;
  if (gol) {
    const r = Math.min(n, 80);
    for (let i = 0; i < r; i++) d[i] *= i / r;
  }
  const sursa = ctx.createBufferSource();
  sursa.buffer = buf;
  sursa.connect(filtru);
  sursa.start(t);
  urmTimp = t + n / 16000;
}

async function pasAscultare(sursa, ctx, filtru) {
  const curent = () => sursa === ascultaSursa && ctx === actx;
  if (!curent()) return;
  // A phone heard through the PC's speakers must not be recorded by the PC microphone.
  if (!window.KROA_WEB && sursa !== PC && ultim && ultim.pc_microfon) comanda('redare_pc').catch(() => {});
  try {
    const r = await comanda('asculta', { sursa, dupa: dupaArg(ascultaSeq) });
    const bytes = ArrayBuffer.isView(r) ? r.buffer.slice(r.byteOffset, r.byteOffset + r.byteLength) : r;
    if (!(bytes instanceof ArrayBuffer) || bytes.byteLength < 8) throw new Error('asculta: a reply under 8 bytes');
    const dv = new DataView(bytes);
    const n = Math.floor((bytes.byteLength - 8) / 2);
    if (curent()) {
      ascultaSeq = dv.getBigUint64(0, true);
      if (n > 0) programeazaSunet(ctx, filtru, dv, n);
    }
  } catch (e) {
    logheaza(e);
  }
  if (curent()) ascultaTimer = setTimeout(() => pasAscultare(sursa, ctx, filtru), 250);
}

function pornesteAscultarea(sursa) {
  opresteAscultarea();
  ascultaSursa = sursa;
  ascultaSeq = 0n;
  urmTimp = 0;
  let ctx;
  try {
    ctx = new AudioContext();
  } catch (e) {
    logheaza(e);
    ascultaSursa = '';
    return;
  }
  actx = ctx;
  // Takes out the low rumble (a fan, a refrigerator) and keeps voices and barking.
  const filtru = ctx.createBiquadFilter();
  filtru.type = 'highpass';
  filtru.frequency.value = 150;
  filtru.connect(ctx.destination);
  pasAscultare(sursa, ctx, filtru);
}

function opresteAscultarea() {
  ascultaSursa = '';
  clearTimeout(ascultaTimer);
  if (actx) {
    try {
      actx.close().catch(() => {});
    } catch (_) {
      // already closed
    }
    actx = null;
  }
}

// ---- Settings page -------------------------------------------------------------------------
// Every card is drawn from the status, every 300 ms while the tab is open, and each control
// sends its one command at once. A field that has the focus, or that was typed in since its
// last save (data-atins), keeps the user's text; a result message (data-mesaj) stays its
// time before the status may write over it.

let micListaIncarcata = false;
let micCere = false;
let camListaIncarcata = false;
let progCiorna = null;
let progAtins = false;
let progCheie = '';
let progBaza = '';
let ultimeleConturi = [];
let ultimulWeb = null;
let kitSeFace = false;
let mesajNr = 0;
let setariLimba = '';

// Motion, in percent of the picture, from which each sensitivity films.
const PRAG_PAZA = { mica: 3, medie: 1, mare: 0.4 };
const EXEMPLU_ADRESA = 'acasa.example.com';
// A tunnel token is base64 of a JSON text, so it always starts like this.
const EXEMPLU_TOKEN = 'eyJhIjoi…';

const areFocus = (el) => document.activeElement === el;
const atins = (el) => el.dataset.atins === '1';

// A field follows the status unless the user is on it or has typed in it.
function campDinStare(el, valoare) {
  if (atins(el) || areFocus(el)) return;
  const v = valoare ?? '';
  if (el.value !== v) el.value = v;
}

// The text of an error code when the table has one, else the error itself.
function textCod(prefix, cod) {
  const cheie = prefix + cod;
  return Object.prototype.hasOwnProperty.call(L, cheie) && typeof L[cheie] === 'string' ? L[cheie] : cod;
}

function puneStare(el, clasa, text) {
  el.className = clasa;
  el.textContent = text;
}

// Shows a result message for `ms`; only the latest message's timer takes the marker away.
function puneMesaj(el, clasa, text, ms, dupa) {
  const nr = String(++mesajNr);
  el.dataset.mesaj = nr;
  puneStare(el, clasa, text);
  setTimeout(() => {
    if (el.dataset.mesaj !== nr) return;
    delete el.dataset.mesaj;
    if (dupa) dupa();
  }, ms);
}

function oraMinut(ms) {
  return new Date(ms).toLocaleTimeString(L.locale, { hour: '2-digit', minute: '2-digit', hour12: false });
}

function arataSetari(s) {
  if (window.KROA_WEB) return;  // the web page has no settings
  if (setariLimba !== limbaAfisata) {
    // A message in the old language gives way at once.
    setariLimba = limbaAfisata;
    for (const id of ['prog-stare', 'web-stare', 'cf-stare']) delete $(id).dataset.mesaj;
  }
  arataProgram(s);
  const setariVazute = !$('p-setari').hidden;

  $('inbox').textContent = s.inbox ?? '';
  const limba = $('limba');
  if (!areFocus(limba)) limba.value = s.limba || 'auto';
  $('pornire').checked = Boolean(s.pornire_cu_windows);
  $('auto').checked = Boolean(s.accepta_automat);

  // PC microphone
  const mic = s.microfon || {};
  $('pc-mic-on').checked = Boolean(s.pc_microfon);
  $('pc-mic-det').hidden = !s.pc_microfon;
  const prag = $('pc-prag');
  if (!areFocus(prag)) {
    prag.value = String(s.pc_prag);
    $('pc-prag-v').textContent = String(s.pc_prag);
  }
  const pragAles = Number(prag.value);
  const nivel = Math.max(0, Number(mic.nivel) || 0);
  const bara = $('pc-nivel');
  bara.style.width = nivel + '%';
  bara.classList.toggle('tare', nivel >= pragAles);
  $('pc-prag-linie').style.left = pragAles + '%';
  let st;
  if (!s.pc_microfon) st = ['mic muted', L.pcmic_off];
  else if (mic.eroare) st = ['mic eroare', L.pcmic_err(pcmicErr(mic.eroare))];
  else if (mic.asculta) st = ['mic ok', L.pcmic_listening(mic.microfon) + ' · ' + L.pcmic_level(nivel, pragAles)];
  else st = ['mic muted', L.starting];
  puneStare($('pc-mic-stare'), ...st);
  const micImplicit = $('pc-mic-nume').options[0];
  if (micImplicit) micImplicit.textContent = L.pcmic_default;
  if (setariVazute && !micListaIncarcata && !micCere) incarcaMicrofoane(s.pc_microfon_nume);

  // Camera
  const cam = s.camera_stare || {};
  $('cam-on').checked = Boolean(s.camera);
  $('cam-det').hidden = !s.camera;
  if (!s.camera) st = ['mic muted', L.cam_off];
  else if (cam.eroare) st = ['mic eroare', camErr(cam.eroare)];
  else if (cam.activa) st = ['mic ok', L.cam_active];
  else st = ['mic muted', L.cam_idle];
  puneStare($('cam-stare'), ...st);
  const camImplicit = $('cam-nume').options[0];
  if (camImplicit) camImplicit.textContent = L.cam_default;
  if (setariVazute && !camListaIncarcata) incarcaCamere(s.camera_nume);

  // Camera guard
  $('paza-on').checked = Boolean(s.paza_camera);
  $('paza-det').hidden = !s.paza_camera;
  $('cam-alege').hidden = !(s.camera || s.paza_camera);
  const sens = $('paza-sens');
  const refacute = sens.dataset.k !== limbaAfisata;
  if (refacute) {
    sens.innerHTML = ['mica', 'medie', 'mare'].map((v) => `<option value="${v}">${esc(L['paza_sens_' + v])}</option>`).join('');
    sens.dataset.k = limbaAfisata;
  }
  if (refacute || !areFocus(sens)) sens.value = s.paza_sens || 'medie';
  $('clip-vechi').checked = s.clip_zile > 0;
  const miscare = Number(cam.miscare) || 0;
  const pragPaza = PRAG_PAZA[sens.value] ?? 1;
  const barPaza = $('paza-nivel');
  barPaza.style.width = Math.min(100, miscare * 10) + '%';
  barPaza.classList.toggle('tare', miscare >= pragPaza);
  $('paza-prag-linie').style.left = pragPaza * 10 + '%';
  if (!s.paza_camera) st = ['mic', ''];
  else if (cam.eroare) st = ['mic eroare', camErr(cam.eroare)];
  else if (cam.paza_eroare) st = ['mic eroare', L.paza_err(cam.paza_eroare)];
  else if (!s.program_acum) st = ['mic muted', L.paza_schedule];
  else if (s.pauza_pana > 0) st = ['mic muted', L.paza_paused];
  else if (cam.filmeaza) st = ['mic ok', L.paza_rec];
  else if (cam.paza) st = ['mic ok', L.paza_watching(miscare.toFixed(1))];
  else st = ['mic muted', L.starting];
  puneStare($('paza-stare'), ...st);

  arataActualizare(s);
  arataAdmin(s);
  arataWeb(s.web);
}

// ---- Device lists

function umpleLista(sel, implicit, nume, ales) {
  const lista = Array.isArray(nume) ? nume.map(String) : [];
  // A stored device that is not plugged in stays chosen.
  if (ales && !lista.includes(ales)) lista.push(ales);
  sel.innerHTML = `<option value="">${esc(implicit)}</option>` +
    lista.map((n) => `<option value="${esc(n)}">${esc(n)}</option>`).join('');
  sel.value = ales || '';
}

// Without an answer the list still offers the default and the stored device.
async function incarcaLista(nume, sel, implicit, ales) {
  let r;
  try {
    r = await comanda(nume);
  } catch (e) {
    logheaza(e);
    if (sel.options.length === 0) umpleLista(sel, implicit, [], ales);
    return false;
  }
  umpleLista(sel, implicit, r, ales);
  return true;
}

async function incarcaMicrofoane(ales) {
  micCere = true;
  const gata = await incarcaLista('microfoane_pc', $('pc-mic-nume'), L.pcmic_default, ales);
  micCere = false;
  if (gata) micListaIncarcata = true;
}

async function incarcaCamere(ales) {
  // Set first: a failed request is not repeated at every status.
  camListaIncarcata = true;
  await incarcaLista('camere_pc', $('cam-nume'), L.cam_default, ales);
}

function trimiteSiReincarca(nume, args) {
  comanda(nume, args).then(() => reincarca(), logheaza);
}

function salveazaMic() {
  trimiteSiReincarca('seteaza_microfon_pc',
    { on: $('pc-mic-on').checked, nume: $('pc-mic-nume').value, prag: parseInt($('pc-prag').value, 10) });
}

function salveazaCamera() {
  trimiteSiReincarca('seteaza_camera', { on: $('cam-on').checked, nume: $('cam-nume').value });
}

function salveazaPaza() {
  trimiteSiReincarca('seteaza_paza',
    { on: $('paza-on').checked, sens: $('paza-sens').value || 'medie', zile: $('clip-vechi').checked ? 30 : 0 });
}

// ---- Listening schedule

function progNou() {
  return { zile: [1, 2, 3, 4, 5], de: '18:00', pana: '07:00' };
}

function progNesalvat() {
  return progCiorna !== null && JSON.stringify(progCiorna) !== progBaza;
}

function arataProgram(s) {
  const cheie = JSON.stringify(s.program ?? null) + limbaAfisata;
  if (!progAtins && cheie !== progCheie) {
    progCheie = cheie;
    const p = JSON.parse(JSON.stringify(s.program || { activ: false, intervale: [] }));
    if (!Array.isArray(p.intervale)) p.intervale = [];
    if (p.intervale.length === 0) p.intervale.push(progNou());
    progCiorna = p;
    progBaza = JSON.stringify(p);
    deseneazaProgram();
  } else if ($('prog-intervale').dataset.limba !== limbaAfisata) {
    deseneazaProgram();  // an edited copy is kept, in the new language
  }
  const st = $('prog-stare');
  // A save's result shows its whole time, also when the copy is still unsaved after it.
  if (st.dataset.mesaj) return;
  if (progNesalvat()) puneStare(st, 'mic nesalvat', L.prog_unsaved);
  else if (s.program_acum) puneStare(st, 'mic ok', L.prog_now_on);
  else puneStare(st, 'mic muted', L.prog_now_off);
}

// The intervals' markup is rebuilt only when their number or the language changes, so that
// a time being typed keeps its field.
function deseneazaProgram() {
  const c = progCiorna;
  if (!c) return;
  $('prog-mereu').checked = !c.activ;
  $('prog-orar').checked = Boolean(c.activ);
  $('prog-det').hidden = !c.activ;
  const box = $('prog-intervale');
  const forma = c.intervale.length + '|' + limbaAfisata;
  if (box.dataset.k !== forma) {
    box.innerHTML = c.intervale.map((_, i) => `<div class="prog-iv"><div class="zile">` +
      L.prog_days.map((d, j) => `<button type="button" data-iv="${i}" data-zi="${j + 1}">${esc(d)}</button>`).join('') +
      `</div><label>${esc(L.prog_from)} <input type="time" data-iv="${i}" data-camp="de"></label>` +
      `<label>${esc(L.prog_to)} <input type="time" data-iv="${i}" data-camp="pana"></label>` +
      `<span class="prog-nota mic muted"></span>` +
      `<button type="button" class="ghost" data-scoate="${i}" title="${esc(L.prog_del)}">✕</button></div>`).join('');
    box.dataset.k = forma;
    box.dataset.limba = limbaAfisata;
  }
  c.intervale.forEach((iv, i) => {
    const zile = Array.isArray(iv.zile) ? iv.zile : [];
    for (const b of box.querySelectorAll(`button[data-iv="${i}"][data-zi]`)) b.classList.toggle('on', zile.includes(Number(b.dataset.zi)));
    for (const inp of box.querySelectorAll(`input[data-iv="${i}"]`)) {
      const v = iv[inp.dataset.camp] ?? '';
      if (!areFocus(inp) && inp.value !== v) inp.value = v;
    }
    let nota = '';
    if (iv.de === iv.pana) nota = L.prog_allday;
    else if (iv.pana < iv.de) nota = L.prog_night;
    box.querySelectorAll('.prog-nota')[i].textContent = nota;
  });
}

function progSchimbat() {
  progAtins = progNesalvat();
  deseneazaProgram();
  const b = $('b-prog');
  b.classList.toggle('ghost', !progAtins);
  b.classList.toggle('puls', progAtins);
  if (ultim) arataProgram(ultim);
}

function laClicProgram(e) {
  const b = e.target instanceof Element ? e.target.closest('button') : null;
  if (!b || !progCiorna) return;
  const ivs = progCiorna.intervale;
  if (b.dataset.scoate !== undefined) {
    ivs.splice(Number(b.dataset.scoate), 1);
  } else if (b.dataset.zi !== undefined) {
    const iv = ivs[Number(b.dataset.iv)];
    if (!iv) return;
    if (!Array.isArray(iv.zile)) iv.zile = [];
    const zi = Number(b.dataset.zi);
    const k = iv.zile.indexOf(zi);
    if (k >= 0) iv.zile.splice(k, 1);
    else {
      iv.zile.push(zi);
      iv.zile.sort((x, y) => x - y);
    }
  } else {
    return;
  }
  progSchimbat();
}

function laOraProgram(e) {
  const inp = e.target instanceof Element ? e.target.closest('input[data-camp]') : null;
  const iv = inp && progCiorna ? progCiorna.intervale[Number(inp.dataset.iv)] : null;
  if (!iv) return;
  iv[inp.dataset.camp] = inp.value;
  progSchimbat();
}

async function salveazaProgram() {
  if (!progCiorna) return;
  const st = $('prog-stare');
  const nr = String(++mesajNr);
  st.dataset.mesaj = nr;
  const trimis = JSON.stringify(progCiorna);
  try {
    await comanda('seteaza_program', { program: JSON.parse(trimis) });
    progAtins = false;
    progCheie = '';
    progBaza = trimis;
    const b = $('b-prog');
    b.classList.add('ghost');
    b.classList.remove('puls');
    puneStare(st, 'mic ok', L.web_saved);
  } catch (e) {
    puneStare(st, 'mic eroare', textCod('prog_err_', textEroare(e)));
  }
  setTimeout(() => {
    if (st.dataset.mesaj !== nr) return;
    delete st.dataset.mesaj;
    reincarca();
  }, 3000);
  reincarca();
}

// ---- Access from the internet

function arataWeb(w) {
  if (!w) return;
  const conturi = Array.isArray(w.conturi) ? w.conturi : [];
  ultimeleConturi = conturi.map((c) => String(c.utilizator));
  ultimulWeb = w;
  const html = conturi.map((c) => {
    const u = esc(c.utilizator);
    const surse = Array.isArray(c.surse) ? L.src_n(c.surse.length) : L.src_all_short;
    return `<div class="cont"><button type="button" class="ghost" data-cont="${u}">👤 ${u} <span class="mic muted">· ${esc(surse)}</span></button>` +
      `<button type="button" class="ghost" data-surse-cont="${u}">${esc(L.src_btn)}</button>` +
      `<button type="button" class="bad" data-sterge-cont="${u}">${esc(L.web_remove)}</button></div>`;
  }).join('');
  const lista = $('web-conturi');
  if (lista.dataset.html !== html) {
    lista.innerHTML = html;
    lista.dataset.html = html;
  }
  potrivesteParola();
  for (const b of document.querySelectorAll('[data-ochi]')) b.title = L.web_show_pass;
  const panou = $('web-surse');
  if (!panou.hidden && panou.dataset.limba !== limbaAfisata) deschideSurse(panou.dataset.cont, starePanou());

  const pagina = w.pagina || {};
  const st = $('web-stare');
  // A message keeps its time here too: without it an account refused while none exists
  // would lose its reason to the next status.
  if (!st.dataset.mesaj) {
    if (conturi.length === 0) puneStare(st, 'mic eroare', L.web_no_pass);
    else if (pagina.eroare) puneStare(st, 'mic eroare', pagina.eroare);
    else puneStare(st, 'mic muted', L.web_state(pagina.port));
  }

  const on = $('tunel-on');
  if (!atins(on)) on.checked = Boolean(w.tunel);
  campDinStare($('tunel-nume'), w.tunel_nume);
  campDinStare($('tunel-adresa'), w.tunel_adresa);
  $('tunel-token').placeholder = w.tunel_token ? L.tunnel_token_saved : EXEMPLU_TOKEN;
  $('b-sterge-token').hidden = !w.tunel_token;
  const loc = $('loc-nume');
  campDinStare(loc, w.loc);
  loc.placeholder = L.place_ph;

  const numeLoc = w.loc || '';
  const titlu = numeLoc ? 'Kroa · ' + numeLoc : 'Kroa';
  $('brand-nume').textContent = titlu;
  document.title = titlu;
  window.KROA_LOC = numeLoc;

  const tunel = w.tunel_stare || {};
  const eroare = tunel.eroare
    ? (Object.prototype.hasOwnProperty.call(L, 'tunnel_err_' + tunel.eroare) ? L['tunnel_err_' + tunel.eroare] : L.tunnel_err(tunel.eroare))
    : '';
  if (tunel.conectat) puneStare($('tunel-stare'), 'mic ok', L.tunnel_ok(w.tunel_adresa));
  else if (eroare) puneStare($('tunel-stare'), 'mic eroare', eroare);
  else if (w.tunel) puneStare($('tunel-stare'), 'mic muted', L.tunnel_starting);
  else puneStare($('tunel-stare'), 'mic muted', L.tunnel_off);
  const n = $('tunel-nume').value.trim() || 'kroa';
  const a = $('tunel-adresa').value.trim() || EXEMPLU_ADRESA;
  $('tunel-cmd').textContent = `cloudflared tunnel create ${n}\ncloudflared tunnel route dns ${n} ${a}`;
}

function potrivesteParola() {
  const u = $('web-user').value.trim().toLowerCase();
  const exista = u !== '' && ultimeleConturi.some((n) => n.toLowerCase() === u);
  $('web-pass').placeholder = exista ? L.web_pass_keep : '';
}

function mesajWeb(t, eroare) {
  puneMesaj($('web-stare'), eroare ? 'mic eroare' : 'mic ok', t, 4000, reincarca);
}

async function salveazaWeb() {
  const user = $('web-user');
  const pass = $('web-pass');
  try {
    await comanda('seteaza_web', { utilizator: user.value, parola: pass.value });
  } catch (e) {
    mesajWeb(textCod('web_err_', textEroare(e)), true);
    return;
  }
  user.value = '';
  pass.value = '';
  potrivesteParola();
  mesajWeb(L.web_saved);
}

// The ticks of the open sources panel, to draw it again in another language.
function starePanou() {
  return {
    toate: $('src-toate') ? $('src-toate').checked : true,
    alese: Array.from($('web-surse').querySelectorAll('input[data-src]:checked'), (i) => i.dataset.src),
  };
}

function deschideSurse(u, pastrat) {
  const w = ultimulWeb;
  const cont = w && (w.conturi || []).find((c) => c.utilizator === u);
  const panou = $('web-surse');
  if (!cont) {
    panou.hidden = true;
    return;
  }
  const lista = Array.isArray(cont.surse) ? cont.surse.map(String) : null;
  const mici = (lista || []).map((n) => n.toLowerCase());
  const nume = [];
  const vazute = new Set();
  // The phones and the PC first, then the account's names that are no longer among them.
  for (const n of [...(w.surse || []).map(String), ...(lista || [])]) {
    if (vazute.has(n.toLowerCase())) continue;
    vazute.add(n.toLowerCase());
    nume.push(n);
  }
  const toate = pastrat ? pastrat.toate : lista === null;
  const bifat = (n) => (pastrat ? pastrat.alese.includes(n) : toate || mici.includes(n.toLowerCase()));
  panou.innerHTML = `<b>${esc(L.src_title(u))}</b>` +
    `<label class="comutator"><input type="checkbox" id="src-toate"${toate ? ' checked' : ''}> <span>${esc(L.src_all)}</span></label>` +
    `<div class="src-lista">` + nume.map((n) => `<label class="comutator"><input type="checkbox" data-src="${esc(n)}"` +
      `${bifat(n) ? ' checked' : ''}${toate ? ' disabled' : ''}> <span>${esc(n === 'PC' ? L.src_pc : n)}</span></label>`).join('') +
    `</div><div class="row"><button type="button" id="b-src">${esc(L.src_save)}</button>` +
    `<button type="button" id="b-src-x" class="ghost">${esc(L.src_close)}</button></div>`;
  panou.dataset.cont = u;
  panou.dataset.limba = limbaAfisata;
  panou.hidden = false;
}

function laToateSursele() {
  const toate = $('src-toate').checked;
  for (const i of $('web-surse').querySelectorAll('input[data-src]')) {
    if (toate) i.checked = true;
    i.disabled = toate;
  }
}

async function salveazaSurse() {
  const panou = $('web-surse');
  const u = panou.dataset.cont;
  const surse = $('src-toate').checked ? null
    : Array.from(panou.querySelectorAll('input[data-src]:checked'), (i) => i.dataset.src);
  try {
    await comanda('seteaza_surse_cont', { utilizator: u, surse });
  } catch (e) {
    logheaza(e);
    return;
  }
  panou.hidden = true;
  mesajWeb(L.web_saved);
  reincarca();
}

async function stergeCont(u) {
  if (!window.confirm(`${L.web_remove}: ${u}?`)) return;
  try {
    await comanda('sterge_cont_web', { utilizator: u });
  } catch (e) {
    logheaza(e);
    return;
  }
  const panou = $('web-surse');
  if (panou.dataset.cont === u) panou.hidden = true;
  reincarca();
}

function laClicConturi(e) {
  const el = e.target instanceof Element ? e.target : null;
  if (!el) return;
  let b;
  if ((b = el.closest('button[data-cont]'))) {
    $('web-user').value = b.dataset.cont;
    potrivesteParola();
    $('web-pass').focus();
  } else if ((b = el.closest('[data-surse-cont]'))) {
    deschideSurse(b.dataset.surseCont);
  } else if ((b = el.closest('[data-sterge-cont]'))) {
    stergeCont(b.dataset.stergeCont);
  } else if (el.closest('#b-src')) {
    salveazaSurse();
  } else if (el.closest('#b-src-x')) {
    $('web-surse').hidden = true;
  }
}

async function salveazaTunel(token) {
  const on = $('tunel-on');
  const nume = $('tunel-nume');
  const adresa = $('tunel-adresa');
  try {
    await comanda('seteaza_tunel', { on: on.checked, nume: nume.value, adresa: adresa.value, token });
  } catch (e) {
    logheaza(e);
    return;
  }
  $('tunel-token').value = '';
  for (const el of [on, nume, adresa]) delete el.dataset.atins;
  reincarca();
}

async function salveazaLoc() {
  const loc = $('loc-nume');
  try {
    await comanda('seteaza_loc', { nume: loc.value });
  } catch (e) {
    logheaza(e);
    return;
  }
  delete loc.dataset.atins;
  mesajWeb(L.place_saved);
  reincarca();
}

function laTastareWeb(e) {
  e.currentTarget.dataset.atins = '1';
  if (ultimulWeb) arataWeb(ultimulWeb);
}

// ---- Cloudflare account and places

function arataAdmin(s) {
  const st = $('cf-stare');
  if (!st.dataset.mesaj) puneStare(st, s.cf_token ? 'mic ok' : 'mic muted', s.cf_token ? L.adm_token_set : L.adm_token_none);
  campDinStare($('cf-domeniu'), s.cf_domeniu);
  $('cf-token').placeholder = s.cf_token ? L.tunnel_token_saved : '';
  $('kit-loc').placeholder = L.place_ph;
  const b = $('b-fa-kit');
  b.disabled = kitSeFace || !s.cf_token;
  if (kitSeFace) b.textContent = L.adm_making;
}

function mesajCf(t, bun) {
  puneMesaj($('cf-stare'), bun ? 'mic ok' : 'mic warn-text', t, 15000, null);
}

async function salveazaCf() {
  const token = $('cf-token');
  const domeniu = $('cf-domeniu');
  try {
    await comanda('seteaza_cf', { token: token.value.trim() || null, domeniu: domeniu.value });
  } catch (e) {
    logheaza(e);
    return;
  }
  token.value = '';
  delete domeniu.dataset.atins;
  mesajCf(L.web_saved, true);
  reincarca();
}

async function verificaCf() {
  const b = $('b-cf-verifica');
  b.disabled = true;
  try {
    const r = String(await comanda('verifica_cf'));
    const i = r.indexOf(' · ');
    mesajCf(i >= 0 ? L.adm_ok(r.slice(0, i), r.slice(i + 3)) : L.adm_ok(r, ''), true);
  } catch (e) {
    mesajCf(L.adm_err(textEroare(e)), false);
  }
  b.disabled = false;
}

async function faKit() {
  const camp = $('kit-loc');
  const loc = camp.value.trim();
  if (!loc) {
    camp.focus();
    return;
  }
  const b = $('b-fa-kit');
  const box = $('kit-facut');
  kitSeFace = true;
  b.disabled = true;
  b.textContent = L.adm_making;
  try {
    const k = await comanda('fa_kit', { loc });
    // The clear password is shown here once and kept nowhere.
    box.innerHTML = `<b>${esc(L.adm_made(loc))}</b>` +
      `<div>${esc(L.adm_made_addr)}: ${esc('https://' + k.adresa)}</div>` +
      `<div>${esc(L.web_user)}: ${esc(k.utilizator)}</div>` +
      `<div>${esc(L.adm_made_pass)}: <b class="parola-noua">${esc(k.parola)}</b></div>` +
      `<div class="mic muted">${esc(L.adm_made_hint(k.fisier))}</div>`;
    camp.value = '';
    incarcaLocuri();
  } catch (e) {
    box.innerHTML = `<b>${esc(L.adm_err(textEroare(e)))}</b>`;
  }
  box.hidden = false;
  kitSeFace = false;
  b.textContent = L.adm_make;
  b.disabled = !(ultim && ultim.cf_token);
}

async function incarcaLocuri() {
  const box = $('locuri');
  box.textContent = L.starting;
  try {
    const r = await comanda('locuri');
    const lista = Array.isArray(r) ? r.slice().reverse() : [];
    box.innerHTML = lista.length === 0 ? `<div class="mic muted">${esc(L.adm_places_none)}</div>`
      : lista.map((l) => `<div><b>${esc(l.loc)}</b> <span class="mic muted">${esc('https://' + l.adresa)} · ${esc(l.data)}</span></div>`).join('');
  } catch (e) {
    box.innerHTML = `<div class="warn-text mic">${esc(L.adm_err(textEroare(e)))}</div>`;
  }
}

// ---- Kits, folder, language, start

async function deschideDialog(optiuni) {
  try {
    const r = await window.__KROA__.dialog.open(optiuni);
    return typeof r === 'string' && r !== '' ? r : null;
  } catch (e) {
    logheaza(e);
    return null;
  }
}

async function alegeKit() {
  const cale = await deschideDialog({ title: L.kit_open, filters: [{ name: 'Kroa kit', extensions: ['kroakit'] }] });
  if (!cale) return;
  try {
    await comanda('alege_kit', { cale });
  } catch (e) {
    logheaza(e);
    return;
  }
  arataTab('ziua');
  reincarca();
}

async function aplicaKit() {
  try {
    const loc = await comanda('aplica_kit');
    window.alert(L.kit_done(loc));
  } catch (e) {
    window.alert(L.kit_err(textEroare(e)));
  }
  reincarca();
}

async function schimbaInbox() {
  const cale = await deschideDialog({ directory: true, title: L.choose_folder });
  if (!cale) return;
  try {
    await comanda('seteaza_inbox', { cale });
  } catch (e) {
    logheaza(e);
    return;
  }
  await reincarca();
  try {
    await incarcaZile();
    await incarcaZi(ziCurenta);
  } catch (e) {
    logheaza(e);
  }
}

async function schimbaLimba() {
  try {
    await comanda('seteaza_limba', { limba: $('limba').value });
  } catch (e) {
    logheaza(e);
    return;
  }
  limbaAfisata = '';
  reincarca();
}

// ---- Updates

function arataActualizare(s) {
  const a = s.actualizare || {};
  let t;
  if (a.instaleaza) t = L.upd_installing;
  else if (a.noua) t = L.upd_new(a.noua, s.versiune);
  else if (a.eroare === 'neconfigurat') t = L.upd_off(s.versiune);
  else if (a.eroare) t = L.upd_err(a.eroare === 'la_zi' ? L.upd_uptodate_short : a.eroare);
  else if (a.verificat_la) t = L.upd_uptodate(s.versiune, oraMinut(a.verificat_la));
  else t = L.upd_notyet(s.versiune);
  puneStare($('act-stare'), a.noua ? '' : a.eroare ? 'muted' : 'ok', t);
  const note = $('act-note');
  note.textContent = a.note || '';
  note.hidden = !(a.noua && a.note);
  $('b-act-instaleaza').hidden = !(a.noua && !a.instaleaza);
  $('act-auto').checked = Boolean(s.actualizari_auto);
}

async function verificaActualizarea() {
  const b = $('b-act-verifica');
  b.disabled = true;
  try {
    await comanda('verifica_actualizare');
  } catch (_) {
    // the status tells what the check found
  }
  b.disabled = false;
  reincarca();
}

async function instaleazaActualizarea() {
  const noua = ultim && ultim.actualizare && ultim.actualizare.noua;
  if (!noua) return;
  if (!window.confirm(L.upd_confirm(noua))) return;
  try {
    await comanda('instaleaza_actualizare');
  } catch (e) {
    window.alert(L.upd_err(textEroare(e)));
  }
  reincarca();
}

// ---- The settings controls

function laSchimbare(id, f) {
  $(id).addEventListener('change', f);
}

for (const id of ['pc-mic-on', 'pc-mic-nume', 'pc-prag']) laSchimbare(id, salveazaMic);
$('pc-prag').addEventListener('input', (e) => { $('pc-prag-v').textContent = e.target.value; });
for (const id of ['cam-on', 'cam-nume']) laSchimbare(id, salveazaCamera);
for (const id of ['paza-on', 'paza-sens', 'clip-vechi']) laSchimbare(id, salveazaPaza);
laSchimbare('prog-mereu', () => { if (progCiorna) { progCiorna.activ = false; progSchimbat(); } });
laSchimbare('prog-orar', () => { if (progCiorna) { progCiorna.activ = true; progSchimbat(); } });
$('b-prog-adauga').addEventListener('click', () => { if (progCiorna) { progCiorna.intervale.push(progNou()); progSchimbat(); } });
$('prog-intervale').addEventListener('click', laClicProgram);
$('prog-intervale').addEventListener('change', laOraProgram);
$('b-prog').addEventListener('click', salveazaProgram);
$('web-card').addEventListener('click', laClicConturi);
$('web-surse').addEventListener('change', (e) => { if (e.target.id === 'src-toate') laToateSursele(); });
$('b-web').addEventListener('click', salveazaWeb);
$('web-user').addEventListener('input', potrivesteParola);
$('b-iesire-toti').addEventListener('click', () => comanda('web_iesire_toti').then(() => mesajWeb(L.web_logged_out), logheaza));
for (const id of ['tunel-on', 'tunel-nume', 'tunel-adresa', 'loc-nume']) $(id).addEventListener('input', laTastareWeb);
$('b-tunel').addEventListener('click', () => salveazaTunel($('tunel-token').value.trim() || null));
laSchimbare('tunel-on', () => salveazaTunel($('tunel-token').value.trim() || null));
$('b-sterge-token').addEventListener('click', () => salveazaTunel(''));
$('b-loc').addEventListener('click', salveazaLoc);
$('cf-domeniu').addEventListener('input', (e) => { e.currentTarget.dataset.atins = '1'; });
$('b-cf-salveaza').addEventListener('click', salveazaCf);
$('b-cf-verifica').addEventListener('click', verificaCf);
$('b-fa-kit').addEventListener('click', faKit);
$('b-locuri').addEventListener('click', incarcaLocuri);
$('b-alege-kit').addEventListener('click', alegeKit);
$('b-schimba').addEventListener('click', schimbaInbox);
$('b-deschide').addEventListener('click', () => comanda('deschide_inbox').catch(logheaza));
laSchimbare('limba', schimbaLimba);
laSchimbare('pornire', (e) => trimiteSiReincarca('seteaza_pornire', { on: e.target.checked }));
laSchimbare('auto', (e) => comanda('seteaza_accepta_automat', { on: e.target.checked }).catch(logheaza));
laSchimbare('act-auto', (e) => trimiteSiReincarca('seteaza_actualizari_auto', { on: e.target.checked }));
$('b-act-verifica').addEventListener('click', verificaActualizarea);
$('b-act-instaleaza').addEventListener('click', instaleazaActualizarea);

// ---- Tabs ----------------------------------------------------------------------------------

function arataTab(t) {
  tabActiv = t;
  for (const b of document.querySelectorAll('.tab[data-tab]')) b.classList.toggle('activ', b.dataset.tab === t);
  for (const p of document.querySelectorAll('.pagina')) p.hidden = p.id !== 'p-' + t;
  $('asc-nav').hidden = t !== 'ziua';
  if (t === 'setari') apel('incarcaMicrofoane', ultim ? ultim.pc_microfon_nume : '');
  if (t === 'ziua') {
    apel('deseneaza');
    incarcaLive();
  }
}

// ---- Clicks and keys -----------------------------------------------------------------------

function laClic(e) {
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
    if (cale === selectat && apel('seReda')) return apel('pauzaSauContinua');
    return apel('asculta', cale);
  }
  if ((x = la('[data-etich]'))) {
    filtruEt = filtruEt === x.dataset.etich ? '' : x.dataset.etich;
    pastreaza('kroa_etich', filtruEt);
    return apel('arataZi');
  }
  if ((x = la('[data-sursa]'))) {
    const s = x.dataset.sursa;
    if (ascunse.has(s)) ascunse.delete(s);
    else ascunse.add(s);
    return apel('arataZi');
  }
  if ((x = la('[data-asculta]'))) {
    if (x.dataset.asculta === ascultaSursa) apel('opresteAscultarea');
    else apel('pornesteAscultarea', x.dataset.asculta);
    return apel('arataAcum');
  }
  if ((x = la('[data-zoom]'))) {
    zoom = x.dataset.zoom;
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
function laOchi(e) {
  const b = e.target instanceof Element ? e.target.closest('[data-ochi]') : null;
  if (!b) return;
  const camp = document.getElementById(b.dataset.ochi);
  if (!camp) return;
  const arataParola = camp.type === 'password';
  camp.type = arataParola ? 'text' : 'password';
  b.classList.toggle('activ', arataParola);
}

function laTasta(e) {
  if (e.code !== 'Space') return;
  if (e.target instanceof Element && e.target.closest('input, textarea, select, button')) return;
  if (!apel('seReda')) return;
  e.preventDefault();
  apel('pauzaSauContinua');
}

function laSus() {
  document.querySelector('main').scrollTo({ top: 0, behavior: 'smooth' });
  window.scrollTo({ top: 0, behavior: 'smooth' });
}

// ---- Timers and start-up -------------------------------------------------------------------

function pornesteSondarea() {
  setInterval(() => {
    if (tabActiv !== 'setari') reincarca();
  }, 2000);
  setInterval(() => {
    if (tabActiv === 'setari') reincarca();
  }, 300);
  setInterval(incarcaLive, 1000);
  setInterval(async () => {
    try {
      await incarcaZile();
    } catch (e) {
      logheaza(e);
      return;
    }
    const eticheteDeFacut = Boolean(ultim && ultim.etichete_ramase > 0);
    if (ziCurenta === aziStr() || !ziDate || eticheteDeFacut) incarcaZi(ziCurenta).catch(logheaza);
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
  if (!laRand) return;
  if (asteptRand) {
    if (ziCurenta === aziStr()) incarcaZi(ziCurenta).catch(logheaza);
  } else {
    apel('arataRand');
  }
}, 5000);

porneste();
