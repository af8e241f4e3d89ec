// A page signs through the service in headless Chromium: the user's store
// holds an openssl-made certificate set, a page of another origin frames the
// bridging page, lists the set, reads its certificate and the keyboard key,
// sends the password protected the way a secure keyboard does and asks for
// a CMS SignedData, which the openssl CLI then verifies against the test CA.
//   node sign.browser.mjs <path of TavroLocalServer> <fixture folder of make_npki.py>
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { asker, framingPage, runBrowserTest } from './browserHarness.mjs';

const fixtures = process.argv[3] || '';
const setFolder = (home) => path.join(home, 'Library/Preferences/NPKI/Korvel/USER/cn=Hong');

function openssl(...args) {
  return execFileSync('openssl', args, { stdio: ['ignore', 'pipe', 'pipe'] });
}

// The password as a vendor-1 keyboard field: an RSA PKCS#1 v1.5 block with
// a fresh SEED key and IV for the service's one-line public key, followed by
// the password under SEED-CBC.
function keyboardField(work, pubLine, text) {
  const m = /^-----BEGIN RSA PUBLIC KEY-----([A-Za-z0-9+/=]+)-----END RSA PUBLIC KEY-----$/.exec(pubLine);
  if (!m) throw new Error(`not a one-line RSA public key: ${pubLine}`);
  const pem = path.join(work, 'keyboard.pem');
  fs.writeFileSync(pem, `-----BEGIN RSA PUBLIC KEY-----\n${m[1].match(/.{1,64}/g).join('\n')}\n-----END RSA PUBLIC KEY-----\n`);
  const keyIv = crypto.randomBytes(32);
  fs.writeFileSync(path.join(work, 'keyiv'), keyIv);
  fs.writeFileSync(path.join(work, 'plain'), text);
  openssl('pkeyutl', '-encrypt', '-pubin', '-inkey', pem, '-in', path.join(work, 'keyiv'),
    '-out', path.join(work, 'block'));
  openssl('enc', '-e', '-seed-cbc', '-K', keyIv.subarray(0, 16).toString('hex'), '-iv',
    keyIv.subarray(16).toString('hex'), '-in', path.join(work, 'plain'), '-out', path.join(work, 'cipher'),
    '-provider', 'legacy', '-provider', 'default');
  const field = Buffer.concat([fs.readFileSync(path.join(work, 'block')), fs.readFileSync(path.join(work, 'cipher'))]);
  for (const f of ['keyiv', 'plain', 'block', 'cipher']) fs.rmSync(path.join(work, f));
  return field.toString('base64');
}

runBrowserTest({
  name: 'sign browser test',
  serverPath: process.argv[2],
  homePrefix: 'quellon-sign-browser-',
  prepareHome: (home) => {
    const set = setFolder(home);
    fs.mkdirSync(set, { recursive: true });
    for (const [from, to] of [['sign.der', 'signCert.der'], ['sign.seed.key', 'signPri.key'],
      ['km.der', 'kmCert.der'], ['km.seed.key', 'kmPri.key']]) {
      fs.copyFileSync(path.join(fixtures, from), path.join(set, to));
    }
  },
  pageHtml: framingPage,
}, async ({ check, page, home }) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quellon-sign-work-'));
  const ask = asker(page, { sessionID: 'sign', firstNumber: 200, timeout: 30000 });
  const list = async () => {
    const r = await ask('GetAllUserCertListNum', { device: 5, pki: 'NPKI' });
    check(r.reply && r.reply.resultCode === 0 && r.reply.certcnt === 1, 'the page lists the one set of the store', r.data);
  };

  try {
    const password = fs.readFileSync(path.join(fixtures, 'password'), 'utf8');
    await list();

    let r = await ask('GetSignCertFromCertList', { index: 1 });
    check(r.reply && r.reply.resultCode === 0 &&
      r.reply.signcert === fs.readFileSync(path.join(fixtures, 'sign.der')).toString('base64'),
    'the page reads the set\'s signing certificate', r.data);

    // The first request makes the installation's keyboard key pair, which
    // may take a while on a loaded machine.
    r = await ask('GetCertForKeyboardEncrypt', { options: { seckeyboard: 1 } });
    check(r.reply && r.reply.resultCode === 0 && typeof r.reply.pub === 'string', 'the page reads the keyboard key', r.data);
    const pub = r.reply ? r.reply.pub : '';

    const text = Buffer.from('계약서 제1조에 동의하고 서명합니다. (quellon)', 'utf8');
    const sign = (pwd) => ask('GetSignDataP7', {
      index: 1, options: { seckeyboard: 1 }, pwd, inCon: 1,
      input: { inputdata: { plaintype: 0, plaintext: text.toString('base64') } },
    });
    r = await sign(keyboardField(work, pub, password));
    check(r.reply && r.reply.resultCode === 0 && typeof r.reply.signeddata === 'string' && r.reply.signeddata.length > 0,
      'GetSignDataP7 signs with the keyboard-protected password', r.data);
    if (r.reply && typeof r.reply.signeddata === 'string' && r.reply.signeddata.length > 0) {
      const der = path.join(work, 'signed.der');
      const out = path.join(work, 'content');
      fs.writeFileSync(der, Buffer.from(r.reply.signeddata, 'base64'));
      let verified = '';
      try {
        openssl('cms', '-verify', '-binary', '-inform', 'DER', '-in', der, '-CAfile', path.join(fixtures, 'ca.pem'),
          '-purpose', 'any', '-out', out);
        verified = 'yes';
      } catch (e) {
        verified = `${e.stderr}`;
      }
      check(verified === 'yes', 'openssl cms -verify accepts the SignedData against the test CA', verified);
      check(verified === 'yes' && fs.readFileSync(out).equals(text), 'the SignedData carries the signed text');
    }

    // Signing cleared the list; list again, then a wrong password.
    await list();
    const key = path.join(setFolder(home), 'signPri.key');
    const keyBefore = fs.readFileSync(key);
    r = await sign(keyboardField(work, pub, 'not-the-Passw0rd'));
    check(r.reply && r.reply.resultCode === 43020000 && !('signeddata' in r.reply),
      'a wrong password answers 43020000 and no SignedData', r.data);
    check(fs.readFileSync(key).equals(keyBefore), 'signPri.key is unchanged after the wrong password');
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
