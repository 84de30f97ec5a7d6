// The Updates card of a build without an update address or key (the test build has none):
// "Check now" leaves the card saying that this build has no automatic updates, never that an
// update failed, and the switch for installs at night cannot be turned on.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { advance, session, until } from './harness.mjs';

let s;
let p;

before(async () => {
  s = await session({ env: { LANGUAGE: 'en' } });
  ({ p } = s);
  await p.page.click('.tab[data-tab=setari]');
  await advance(p, 300);
});
after(async () => {
  await s?.close();
});

const card = () => p.page.evaluate(() => {
  const sw = document.getElementById('act-auto');
  return [document.getElementById('act-stare').textContent, sw.disabled];
});

test('a check in a build without update settings keeps the card and the switch as they are', async () => {
  const version = (await s.kroa.call('stare')).versiune;
  const off = `Version ${version}. This build has no automatic updates.`;
  assert.deepEqual(await card(), [off, true]);
  await p.page.click('#b-act-verifica');
  await until(async () => (await s.kroa.call('stare')).actualizare.verificat_la > 0, 'the check');
  await advance(p, 300);
  assert.equal((await s.kroa.call('stare')).actualizare.eroare, 'neconfigurat');
  assert.deepEqual(await card(), [off, true]);
  assert.deepEqual(p.errors, []);
});
