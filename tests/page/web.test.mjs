// The web page through the program's own web page server on 127.0.0.1, with web.js as
// the bridge: the sign-in form, wrong passwords, the day loading through GET api/, the
// read-only refusal, and a lost session that brings the form back without losing the call.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Kroa, TODAY, artifact, launchBrowser, openWebPage, until } from './harness.mjs';

let browser;
let kroa;
let p;

before(async () => {
  [browser, kroa] = await Promise.all([launchBrowser(), Kroa.start({ days: { [TODAY]: ['08-15-00_Tel_3s_v60.wav'] }, env: { LANGUAGE: 'ro' } })]);
  await kroa.call('seteaza_web', { utilizator: 'ana', parola: 'parola-ana' });
  p = await openWebPage(browser, kroa.webUrl);
});
after(async () => {
  await browser?.close();
  await kroa?.stop();
});

const visible = (sel) => p.page.evaluate((s) => { const e = document.querySelector(s); return Boolean(e && !e.hidden && !e.closest('[hidden]')); }, sel);
const text = (sel) => p.page.evaluate((s) => document.querySelector(s)?.textContent ?? null, sel);

async function signIn(user, pass) {
  await p.page.fill('#intrare input[name=u]', user);
  await p.page.fill('#intrare input[name=p]', pass);
  await p.page.click('#intrare button[type=submit]');
}

describe('the web page from the real server', () => {
  test('the sign-in form opens, with the place name and the web page\'s buttons', async () => {
    await until(() => visible('#intrare form.card.intra'), 'the sign-in form');
    assert.equal(await text('#w-iesi'), 'Ieși');
    assert.equal(await text('#w-limba'), 'English');
    assert.equal(await p.page.evaluate(() => document.documentElement.classList.contains('web') && window.KROA_WEB === true), true);
    assert.equal(await p.page.evaluate(() => document.querySelector('meta[name=robots]')?.content), 'noindex, nofollow');
    await p.page.screenshot({ path: artifact('web-intrare-ro.png') });
    const eu = p.requests.find((r) => r.path === '/api/eu');
    assert.equal(eu.status, 401);
    assert.ok(!p.requests.some((r) => r.path.startsWith('/api/zile')), 'no command goes out before the sign-in');
  });

  test('a wrong password says how many tries are left', async () => {
    await signIn('ana', 'gresita');
    await until(async () => (await text('#intra-err')) !== '', 'the error line');
    assert.equal(await text('#intra-err'), 'Nume sau parolă greșite. Mai ai 4 încercări.');
    assert.equal(await visible('#intrare'), true);
  });

  test('signing in loads the day through GET api/zile and api/zi', async () => {
    await signIn('ANA', 'parola-ana');
    await until(() => p.requests.some((r) => r.path === `/api/zi?zi=${TODAY}` && r.status === 200), 'the day');
    assert.equal(await visible('#intrare'), false);
    assert.equal(await text('#w-iesi'), 'Ieși (ana)');
    const zile = p.requests.find((r) => r.path.startsWith('/api/zile'));
    assert.deepEqual([zile.method, zile.status], ['GET', 200]);
    await until(() => p.page.evaluate((d) => Array.from(document.getElementById('z-alege').options, (o) => o.value).includes(d), TODAY), 'the day list');
    assert.deepEqual(p.errors, []);
  });

  test('a command that changes something is refused with 405', async () => {
    const before = (await kroa.call('stare')).limba;
    const status = await p.page.evaluate(async () => (await fetch('api/seteaza_limba', { method: 'POST', body: '{"limba":"de"}' })).status);
    assert.equal(status, 405);
    assert.equal((await kroa.call('stare')).limba, before);
  });

  test('a lost session brings the form back and the call completes after the sign-in', async () => {
    await p.context.clearCookies();
    const call = p.page.evaluate(() => window.__KROA__.core.invoke('zile', {}));
    await until(() => visible('#intrare form'), 'the sign-in form again');
    await signIn('ana', 'parola-ana');
    const days = await call;
    assert.deepEqual(days.map((d) => d.zi), [TODAY]);
    assert.equal(await visible('#intrare'), false);
  });

  test('sign-out clears the cookie and the page asks again', async () => {
    await p.page.click('#w-iesi');
    await until(() => visible('#intrare form'), 'the sign-in form after signing out');
    const cookies = await p.context.cookies(kroa.webUrl);
    assert.ok(!cookies.some((c) => c.name === 'kroa_sesiune'));
    // The same form in English, for the eye.
    await p.page.evaluate(() => { localStorage.setItem('kroa_limba', 'en'); location.reload(); });
    await until(async () => (await text('#w-limba')) === 'Română', 'the English form');
    await until(() => visible('#intrare form'), 'the sign-in form in English');
    // Read aloud and spell-checked in the language it is shown in.
    assert.equal(await p.page.evaluate(() => document.documentElement.lang), 'en');
    await p.page.screenshot({ path: artifact('web-intrare-en.png') });
  });
});
