// The Updates card against a real program whose update server is a loopback HTTPS fake (the
// program's test-only KROA_TEST_UPDATE_* settings) with a signing key made here: the check
// shows "up to date", then the new version and its notes; the install shows the running
// state while the server holds its answer, then the error this copy gives (a copy started
// from the build tree does not install).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { advance, session, until } from './harness.mjs';

// ---- The update server -----------------------------------------------------------------------

// A self-signed certificate for 127.0.0.1, which the program is told to trust.
function certificate(dir) {
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
    '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'],
  { stdio: 'ignore' });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert), certFile: cert };
}

// minisign's formats, written with node's Ed25519.
function minisignKey() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const id = crypto.randomBytes(8);
  const file = `untrusted comment: minisign public key ${id.toString('hex').toUpperCase()}\n` +
    Buffer.concat([Buffer.from('Ed'), id, raw]).toString('base64') + '\n';
  const sign = (data, trusted) => {
    const sig = crypto.sign(null, data, privateKey);
    const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(trusted)]), privateKey);
    const text = 'untrusted comment: signature from minisign secret key\n' +
      Buffer.concat([Buffer.from('Ed'), id, sig]).toString('base64') + `\ntrusted comment: ${trusted}\n` +
      global.toString('base64') + '\n';
    return Buffer.from(text).toString('base64');
  };
  return { setting: Buffer.from(file).toString('base64'), sign };
}

const NOTES = 'Înregistrări mai clare <b>și</b> grafice noi';
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kroa-update-'));
const tls = certificate(dir);
const key = minisignKey();
const pkg = Buffer.from('a package of Kroa 0.6.0');
let manifest = null;          // null: 204, nothing newer
let held = null;              // a promise that holds later manifest answers
let manifestAsked = 0;
let packageAsked = 0;
const server = https.createServer({ key: tls.key, cert: tls.cert }, async (req, res) => {
  if (req.url === '/latest.json') {
    manifestAsked++;
    if (held) await held;
    if (!manifest) return res.writeHead(204).end();
    return res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(manifest));
  }
  if (req.url === '/kroa-0.6.0.tar.gz') {
    packageAsked++;
    return res.writeHead(200).end(pkg);
  }
  res.writeHead(404).end();
});

let s;
let p;
let base;
const dialogs = [];

before(async () => {
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `https://127.0.0.1:${server.address().port}`;
  s = await session({
    env: {
      LANGUAGE: 'ro', KROA_TEST_UPDATE_ENDPOINT: `${base}/latest.json`, KROA_TEST_UPDATE_KEY: key.setting,
      KROA_TEST_UPDATE_CA: tls.certFile,
    },
  });
  ({ p } = s);
  p.page.on('dialog', (d) => {
    dialogs.push([d.type(), d.message()]);
    d.accept();
  });
  await p.page.click('.tab[data-tab=setari]');
  await advance(p, 300);
});
after(async () => {
  await s?.close();
  server.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

const text = (id) => p.page.evaluate((i) => document.getElementById(i).textContent, id);
const shown = (id) => p.page.evaluate((i) => !document.getElementById(i).hidden, id);

test('the check shows the program up to date, then the new version with its notes', async () => {
  assert.equal(await text('act-stare'), 'Versiunea 0.5.0. Verific în curând.');
  await p.page.click('#b-act-verifica');
  await advance(p, 300);
  assert.match(await text('act-stare'), /^● La zi: 0\.5\.0 \(verificat la \d\d:\d\d\)$/);
  assert.equal(await shown('b-act-instaleaza'), false);

  manifest = {
    version: '0.6.0', notes: NOTES, pub_date: '2026-12-01T10:00:00Z',
    platforms: { 'linux-x86_64': { url: `${base}/kroa-0.6.0.tar.gz`, signature: key.sign(pkg, 'timestamp:1700000000\tversion:0.6.0') } },
  };
  await p.page.click('#b-act-verifica');
  await advance(p, 300);
  assert.equal(await text('act-stare'), 'Versiune nouă: 0.6.0 (ai 0.5.0)');
  assert.equal(await shown('act-note'), true);
  // The notes came from outside: shown as text, never as markup.
  assert.equal(await text('act-note'), NOTES);
  assert.equal(await p.page.evaluate(() => document.querySelectorAll('#act-note b').length), 0);
  assert.equal(await shown('b-act-instaleaza'), true);
  assert.deepEqual((await s.kroa.call('stare')).actualizare.noua, '0.6.0');
});

test('the install shows the running state, then the error of a copy run from its build tree', async () => {
  let release;
  held = new Promise((r) => { release = r; });
  const asked = manifestAsked;
  await p.page.click('#b-act-instaleaza');
  // The install's own check is on its way: the program is installing.
  await until(() => manifestAsked > asked, 'the install to ask the server');
  assert.deepEqual(dialogs, [['confirm', 'Instalez acum versiunea 0.6.0? Kroa se închide câteva secunde și pornește din nou singur; zgomotele de pe telefoane așteaptă și ajung după aceea.']]);
  assert.equal((await s.kroa.call('stare')).actualizare.instaleaza, true);
  await p.page.clock.runFor(300);
  await until(async () => (await text('act-stare')) === 'Se instalează… Kroa pornește din nou singur.', 'the running state');
  assert.equal(await shown('b-act-instaleaza'), false);

  held = null;
  release();
  const error = 'actualizare|actualizarile se aplica doar copiilor instalate (versiuni/), nu unei copii pornite din folderul de build';
  await until(() => dialogs.length === 2, 'the error alert');
  assert.deepEqual(dialogs[1], ['alert', `Actualizarea nu a mers: ${error.slice('actualizare|'.length)}`]);
  await advance(p, 300);
  const a = (await s.kroa.call('stare')).actualizare;
  assert.deepEqual([a.noua, a.note, a.instaleaza, a.eroare], ['0.6.0', NOTES, false, error]);
  // The version is still offered, and nothing was downloaded for a copy that cannot install.
  assert.equal(await text('act-stare'), 'Versiune nouă: 0.6.0 (ai 0.5.0)');
  assert.equal(await shown('b-act-instaleaza'), true);
  assert.equal(packageAsked, 0);
  assert.deepEqual(p.errors, []);
});
