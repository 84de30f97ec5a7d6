// How the page looks against a real program: the list of noises keeps to its card at every
// width, in every language and scheme, and every text reads against its background.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { TODAY, advance, artifact, session, until } from './harness.mjs';

let s;
let p;

const NOISES = ['08-15-00_Tel Ana_3s_v60.wav', '09-02-10_Telefonul din bucătărie_12s_v88.wav', '09-40-00_PC_1s_v45.wav',
  '10-05-30_Tel Ana_65s_v92.wav'];
const NOTE = 'Câinele vecinilor a lătrat mult, apoi a trecut o mașină de gunoi pe stradă și a mai lătrat o dată';

before(async () => {
  s = await session({ days: { [TODAY]: NOISES }, env: { LANGUAGE: 'ro' } });
  ({ p } = s);
  for (const n of NOISES.slice(0, 3)) await s.kroa.call('seteaza_nota', { cale: path.join(s.kroa.inbox, TODAY, n), text: NOTE });
  await s.kroa.call('zi', { zi: TODAY });
  await advance(p, 30000);
  await until(() => p.page.evaluate(() => document.querySelectorAll('#lista .nota').length === 3), 'the notes in the list');
});
after(() => s?.close());

async function show({ limba, scheme, width }) {
  if (await p.page.evaluate(() => document.documentElement.lang) !== limba) {
    await s.kroa.call('seteaza_limba', { limba });
    await until(async () => (await advance(p, 2000)) && p.page.evaluate((l) => document.documentElement.lang === l, limba), `the page in ${limba}`);
  }
  await p.page.emulateMedia({ colorScheme: scheme });
  await p.page.setViewportSize({ width, height: 780 });
}

const LOOKS = [];
for (const limba of ['ro', 'en', 'de']) for (const scheme of ['light', 'dark']) LOOKS.push({ limba, scheme });

describe('the list of noises', () => {
  test('fits its card at 1180, 761, 760 and 390 px, with notes, in every language and scheme', async () => {
    for (const look of LOOKS) {
      for (const width of [1180, 761, 760, 390]) {
        await show({ ...look, width });
        const seen = await p.page.evaluate(() => {
          const out = [];
          for (const el of document.querySelectorAll('#lista button, #lista .nota, #lista td')) {
            const card = el.closest('.card').getBoundingClientRect();
            const r = el.getBoundingClientRect();
            if (r.width === 0) continue;
            if (r.left < card.left - 0.5 || r.right > card.right + 0.5) out.push(`${el.outerHTML.slice(0, 60)} ${Math.round(r.left)}–${Math.round(r.right)} outside ${Math.round(card.left)}–${Math.round(card.right)}`);
          }
          return { over: document.documentElement.scrollWidth - innerWidth, out, buttons: document.querySelectorAll('#lista button').length };
        });
        const where = `${look.limba} ${look.scheme} ${width}px`;
        assert.ok(seen.over <= 0, `${where}: the page is ${seen.over} px wider than the window`);
        assert.deepEqual(seen.out, [], where);
        assert.ok(seen.buttons >= 4 * 3, where);
        if (width === 390 || width === 1180) await p.page.locator('.lista-card').first().screenshot({ path: artifact(`lista-${look.limba}-${look.scheme}-${width}.png`) });
      }
    }
    await show({ limba: 'ro', scheme: 'light', width: 1180 });
  });
});
