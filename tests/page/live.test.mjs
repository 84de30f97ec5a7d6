// The live panel against a phone made with the end-to-end tests' phone client: its row follows
// the phone's live reports, goes stale, shows the pause and busy codes; listening chains the
// sequence number from each reply, plays in a running audio context, tells the program while
// the PC microphone is on; the scheduling rules on an audio clock that stands still.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { advance, session, until } from './harness.mjs';

const ID = 'tel-live-0001';
const KEY = 'cheie-live-0123456789abcdef';
const NAME = 'Hol';

let s;
let p;
let kroa;

before(async () => {
  s = await session({ env: { LANGUAGE: 'en' } });
  ({ p, kroa } = s);
  await kroa.phoneHello(ID, KEY, { nume: NAME, asculta: true, baterie: 80, incarca: true });
  await kroa.call('accepta', { id: ID });
});
after(() => s?.close());

const report = (fields) => kroa.phoneLive(ID, KEY, { n: 40, r: 0, p: 55, a: 1, ...fields });

// The panel as drawn: one entry per row.
function panel() {
  return p.page.evaluate(() => ({
    shown: !document.getElementById('acum').hidden,
    rows: Array.from(document.querySelectorAll('#acum-lista .viu'), (r) => {
      const bar = r.querySelector('.metru i');
      const mark = r.querySelector('.metru b');
      const b = r.querySelector('button');
      return {
        name: r.querySelector('.sursa').textContent, stale: r.classList.contains('vechi'), width: bar.style.width,
        loud: bar.classList.contains('tare'), mark: mark ? mark.style.left : null, nr: r.querySelector('.nr').textContent,
        status: r.querySelector('.rec').textContent, recOn: r.querySelector('.rec').classList.contains('on'),
        button: [b.textContent, b.disabled, b.title, b.classList.contains('ghost')],
      };
    }),
    listening: document.getElementById('acum-asculta').hidden ? null : document.getElementById('acum-asculta').textContent,
  }));
}

describe('the live panel', () => {
  test('the phone\'s row follows its live reports', async () => {
    assert.equal((await panel()).shown, false, 'no source reports yet');
    await report({ n: 30 });
    await advance(p, 1000);
    let seen = await panel();
    assert.equal(seen.shown, true);
    assert.deepEqual(seen.rows, [{ name: NAME, stale: false, width: '30%', loud: false, mark: '55%', nr: '30', status: '', recOn: false,
      button: ['🎧 Listen', false, '', true] }]);
    assert.deepEqual(await p.page.evaluate(() => [document.getElementById('acum-titlu').textContent, document.getElementById('acum-info').textContent.length > 0]),
      ['Right now', true]);

    await report({ n: 70, r: 1 });
    await advance(p, 1000);
    seen = await panel();
    assert.deepEqual([seen.rows[0].width, seen.rows[0].loud, seen.rows[0].nr, seen.rows[0].status, seen.rows[0].recOn], ['70%', true, '70', '● recording', true]);

    // Without a threshold a row is never loud and has no mark.
    await report({ n: 90, p: 0 });
    await advance(p, 1000);
    seen = await panel();
    assert.deepEqual([seen.rows[0].width, seen.rows[0].loud, seen.rows[0].mark], ['90%', false, null]);
  });

  test('a row older than 15 s is stale with its age; pause and busy codes have their texts', async () => {
    await report({ n: 62, p: 60 });
    // The age is the program's: its clock in the answer moved on from the phone's last report.
    let age = 0;
    p.opts = { alter: (name, v) => (name === 'live' && age ? { ...v, acum: v.surse[0].ms + age } : v) };
    const AGES = [
      [15000, { stale: false, width: '62%', loud: true, nr: '62', status: '' }],
      [15001, { stale: true, width: '0%', loud: false, nr: '–', status: 'no signal for 15 s' }],
      [15600, { stale: true, width: '0%', loud: false, nr: '–', status: 'no signal for 16 s' }],
      [125000, { stale: true, width: '0%', loud: false, nr: '–', status: 'no signal for 2 min 5 s' }],
    ];
    for (const [ms, want] of AGES) {
      age = ms;
      await advance(p, 1000);
      const r = (await panel()).rows[0];
      assert.deepEqual({ stale: r.stale, width: r.width, loud: r.loud, nr: r.nr, status: r.status }, want, `${ms} ms`);
      assert.equal(r.button[1], false, 'a silent phone can still be listened to');
    }
    age = 0;

    // The codes as the phone reports them, through the program.
    const CODES = [
      [-2, 'true', '⏸ paused (listening schedule)', true],
      [-3, 'true', 'the microphone is used by another app', true],
      [-4, 'true', '⏸ stopped by hand on the PC', true],
      [-5, 'true', '⏸ paused while the PC plays sound', true],
      [-7, 'false', '', false],
    ];
    for (const [n, stale, text, disabled] of CODES) {
      await report({ n });
      await advance(p, 1000);
      const r = (await panel()).rows[0];
      assert.deepEqual([String(r.stale), r.status, r.width, r.nr, r.button[1], r.button[2]],
        [stale, text, '0%', stale === 'true' ? '–' : '0', disabled, disabled ? text : ''], `code ${n}`);
    }
    p.opts = {};

    // A phone whose app cannot send sound: its level as usual, the button off with the reason.
    await report({ n: 20, a: 0 });
    await advance(p, 1000);
    const r = (await panel()).rows[0];
    assert.deepEqual([r.nr, r.button[1], r.button[2]], ['20', true, 'This phone’s app cannot send live sound.']);
    await report({ n: 20, a: 1 });
    await advance(p, 1000);
  });

  test('listening chains dupa from each reply, plays in a running context and tells the program while the PC microphone is on', async () => {
    await report({ n: 35 });
    await advance(p, 1000);
    await kroa.call('seteaza_microfon_pc', { on: true, nume: '', prag: 50 });
    await p.page.evaluate(() => reincarca());
    await p.settle();
    assert.equal(await p.page.evaluate(() => ultim.pc_microfon), true);
    // Every buffer started: when, the context's time and state, its first samples.
    await p.page.evaluate(() => {
      window.started = [];
      const start = AudioBufferSourceNode.prototype.start;
      AudioBufferSourceNode.prototype.start = function (when) {
        const d = this.buffer.getChannelData(0);
        window.started.push({ when, now: this.context.currentTime, state: this.context.state, n: d.length, head: Array.from(d.slice(0, 82)) });
        return start.call(this, when);
      };
    });

    const n = p.log.length;
    await p.page.click(`#acum-lista [data-asculta="${NAME}"]`);
    await p.settle();
    const first = p.log.slice(n).filter((c) => c.name === 'asculta');
    assert.deepEqual(first.map((c) => c.args), [{ sursa: NAME, dupa: 0 }]);
    const seen = await panel();
    assert.deepEqual(seen.rows[0].button, ['⏹ Stop', false, '', false]);
    assert.equal(seen.listening, `Listening live: ${NAME}. Sound arrives 1–2 seconds late.`);

    // The phone learns at its next report that it is listened to, and sends its sound.
    const answer = await report({ n: 35 });
    assert.deepEqual([answer.privit, answer.sunet, answer.tok.length], [true, true, 16]);
    const seq0 = await p.page.evaluate(() => Number(ascultaSeq));
    const SOUND = Array.from({ length: 10000 }, (_, i) => Math.round(8000 * Math.sin(i / 7)));
    // Until the program has queued the five datagrams of a send.
    const queued = (seq) => until(async () => (await kroa.raw('asculta', { sursa: NAME, dupa: 0 })).data.readBigUInt64LE(0) >= BigInt(seq),
      `chunk ${seq} in the program`);
    await kroa.phoneSound(answer.tok, SOUND);
    await queued(seq0 + 5);
    await advance(p, 250);
    await kroa.phoneSound(answer.tok, SOUND);
    await queued(seq0 + 10);
    await advance(p, 250);
    await until(() => p.page.evaluate(() => window.started.length >= 2), 'two replies with sound');
    const calls = p.log.slice(n).filter((c) => c.name === 'asculta').map((c) => c.args.dupa);
    assert.deepEqual(calls.slice(0, 3), [0, seq0, seq0 + 5], 'each request carries the number of the reply before');
    const [a, b] = await p.page.evaluate(() => window.started);
    assert.deepEqual([a.state, a.n, b.n], ['running', 10000, 10000]);
    assert.ok(Math.abs(a.when - a.now - 1.0) < 0.05, `the first chunk starts a second after its arrival (${a.when - a.now})`);
    assert.ok(Math.abs(b.when - (a.when + 10000 / 16000)) < 1e-9, 'the next one back to back');
    const raw = (i) => Math.fround(SOUND[i] / 32768);
    assert.deepEqual([a.head[0], a.head[40], a.head[81]].map((x) => Math.round(x * 1e6)),
      [0, Math.round(Math.fround(raw(40) * 0.5) * 1e6), Math.round(raw(81) * 1e6)], 'faded in over 80 samples');
    assert.equal(b.head[1], raw(1), 'no fade back to back');

    // Every poll told the program, without waiting for it.
    const log = p.log.slice(n);
    assert.equal(log.filter((c) => c.name === 'redare_pc').length, log.filter((c) => c.name === 'asculta').length);

    // Stopping closes the context; the polls end.
    await p.page.click(`#acum-lista [data-asculta="${NAME}"]`);
    assert.deepEqual(await p.page.evaluate(() => [ascultaSursa, actx, document.getElementById('acum-asculta').hidden]), ['', null, true]);
    const m = p.log.length;
    await advance(p, 1000);
    assert.deepEqual(p.log.slice(m).filter((c) => c.name === 'asculta' || c.name === 'redare_pc'), []);

    // Listening to the PC never tells the program.
    await p.page.evaluate(() => pornesteAscultarea('PC'));
    await p.settle();
    for (let i = 0; i < 2; i++) await advance(p, 250);
    await p.page.evaluate(() => opresteAscultarea());
    const pc = p.log.slice(m);
    assert.equal(pc.filter((c) => c.name === 'asculta').length, 3);
    assert.ok(pc.every((c) => c.name !== 'redare_pc'));
    await kroa.call('seteaza_microfon_pc', { on: false, nume: '', prag: 50 });
  });

  test('a sequence number beyond 2^53 goes back exactly', async () => {
    // The program's numbers never get there in a run; the answer to the first request says so.
    const HUGE = 18446744073709551615n;
    let asked = 0;
    p.opts = {
      answer: (name) => {
        if (name !== 'asculta' || ++asked > 1) return null;
        const b = Buffer.alloc(8);
        b.writeBigUInt64LE(HUGE);
        return { b: b.toString('base64') };
      },
    };
    const n = p.log.length;
    await p.page.evaluate((s) => pornesteAscultarea(s), NAME);
    await advance(p, 250);
    await advance(p, 250);
    await p.page.evaluate(() => opresteAscultarea());
    p.opts = {};
    const sent = p.log.slice(n).filter((c) => c.name === 'asculta').map((c) => c.json);
    assert.equal(sent[1], `{"sursa":"${NAME}","dupa":18446744073709551615}`);
    // The program answers a number above its own with its current one.
    assert.ok(!sent[2].includes('18446744073709551615'));
    assert.equal(await p.page.evaluate(() => [window.KROA_WEB = true, String(dupaArg(2n ** 64n - 1n)), delete window.KROA_WEB][1]),
      '18446744073709551615', 'on the web page it goes into the query as its digits');
  });
});

describe('scheduling', () => {
  test('gap, back to back, more than 4 s ahead, and the fade-in, on a clock that stands still', async () => {
    // [samples, urmTimp before, start, urmTimp after, faded over]
    const CASES = [
      [1600, 0, 1.0, 1.1, 80],
      [1600, 0.04, 1.0, 1.1, 80],
      [1600, 0.06, 0.06, 0.16, 0],
      [1600, 4.0, 4.0, 4.1, 0],
      [1600, 4.01, 1.0, 1.1, 80],
      [40, 0, 1.0, 1.0025, 40],
    ];
    const got = await p.page.evaluate((cases) => cases.map(([n, before]) => {
      const ctx = new OfflineAudioContext(1, 16000, 16000);
      const filtru = ctx.createBiquadFilter();
      const reply = new DataView(new ArrayBuffer(8 + 2 * n));
      for (let i = 0; i < n; i++) reply.setInt16(8 + 2 * i, 16384, true);
      let start = null;
      let buf = null;
      const orig = AudioBufferSourceNode.prototype.start;
      AudioBufferSourceNode.prototype.start = function (when) { start = when; buf = this.buffer.getChannelData(0); };
      urmTimp = before;
      programeazaSunet(ctx, filtru, reply, n);
      AudioBufferSourceNode.prototype.start = orig;
      return [start, urmTimp, buf.filter((v) => v < 0.5).length, buf[1]];
    }), CASES);
    const near = (x) => Math.round(x * 1e6) / 1e6;
    assert.deepEqual(got.map(([st, after, faded]) => [near(st), near(after), faded]), CASES.map(([, , st, after, fade]) => [st, after, fade]));
    assert.deepEqual(got.map((g) => g[3]), CASES.map(([, , , , fade]) => Math.fround(fade ? 0.5 / fade : 0.5)), 'sample 1 of a fade is 1/r of its value');
    await p.page.evaluate(() => { urmTimp = 0; });
  });
});
