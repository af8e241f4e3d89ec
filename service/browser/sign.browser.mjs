// A page signs through the service in headless Chromium: the user's store
// holds an openssl-made certificate set, and the example page of
// examples/sign.html, served from another origin, frames the bridging page,
// lists the set, and signs when the user types the password and presses
// Sign: it protects the password the way a secure keyboard does and asks for
// a CMS SignedData, which the openssl CLI then verifies against the test CA.
// Driving the published example keeps it, and the guide that shows it,
// working.
//   node sign.browser.mjs <path of TavroLocalServer> <fixture folder of make_npki.py> <examples folder>
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { runBrowserTest } from './browserHarness.mjs';

const fixtures = process.argv[3] || '';
const examples = process.argv[4] || '';
const setFolder = (home) => path.join(home, 'Library/Preferences/NPKI/Korvel/USER/cn=Hong');

function openssl(...args) {
  return execFileSync('openssl', args, { stdio: ['ignore', 'pipe', 'pipe'] });
}

const pageFiles = { '/sign.html': 'text/html; charset=utf-8', '/sign.js': 'text/javascript; charset=utf-8' };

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
  pageHtml: (service, url) => {
    const name = url.split('?')[0];
    return pageFiles[name] ? { type: pageFiles[name], body: fs.readFileSync(path.join(examples, name)) } : null;
  },
  pagePath: (service) => `/sign.html?service=${encodeURIComponent(service)}`,
}, async ({ check, page, home }) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quellon-sign-work-'));
  const steps = () => page.evaluate(() => window.quellonSteps);
  const status = () => page.evaluate(() => document.getElementById('status').textContent);
  // Types the password, presses Sign and gives the steps the press added.
  const signWith = async (password, round) => {
    const before = (await steps()).length;
    await page.fill('#password', password);
    await page.click('#sign');
    await page.waitForFunction((n) => window.quellonDone === n, round, { timeout: 60000 });
    return (await steps()).slice(before);
  };
  const find = (list, operation) => list.find((s) => s.operation === operation) || { reply: null };
  const listedAgain = (list) => {
    const signAt = list.findIndex((s) => s.operation === 'GetSignDataP7');
    const again = list.slice(signAt + 1).find((s) => s.operation === 'GetAllUserCertListNum');
    return again && again.reply.resultCode === 0 && again.reply.certcnt === 1;
  };

  try {
    await page.waitForFunction(() => window.quellonReady === true, null, { timeout: 30000 });
    let list = await steps();
    let r = find(list, 'GetVersion').reply;
    check(r && r.resultCode === 0 && typeof r.version === 'string' && r.version.length > 0, 'the page reads the version',
      JSON.stringify(list));
    r = find(list, 'GetAllUserCertListNum').reply;
    check(r && r.resultCode === 0 && r.certcnt === 1, 'the page lists the one set of the store', JSON.stringify(r));
    r = find(list, 'GetSignCertFromCertList').reply;
    check(r && r.resultCode === 0 && r.signcert === fs.readFileSync(path.join(fixtures, 'sign.der')).toString('base64'),
      'the page reads the set\'s signing certificate', JSON.stringify(r));
    const names = await page.evaluate(() => Array.from(document.querySelectorAll('#certificate option'), (o) => o.textContent));
    check(names.length === 1 && names[0] === 'Hong Gildong', 'the page offers the set by its subject\'s name', names);

    const text = Buffer.from('계약서 제1조에 동의하고 서명합니다. (quellon)', 'utf8');
    await page.fill('#document', text.toString('utf8'));
    const password = fs.readFileSync(path.join(fixtures, 'password'), 'utf8');
    list = await signWith(password, 1);
    r = find(list, 'GetCertForKeyboardEncrypt').reply;
    check(r && r.resultCode === 0 && typeof r.pub === 'string', 'the page reads the keyboard key', JSON.stringify(r));
    r = find(list, 'GetSignDataP7').reply;
    check(r && r.resultCode === 0 && typeof r.signeddata === 'string' && r.signeddata.length > 0,
      'GetSignDataP7 signs with the password the user typed, sent as a keyboard field', JSON.stringify(list));
    check(await page.inputValue('#password') === '', 'the page clears the password field once it is sent');
    if (r && typeof r.signeddata === 'string' && r.signeddata.length > 0) {
      check(await page.inputValue('#signeddata') === r.signeddata, 'the page shows the SignedData');
      const der = path.join(work, 'signed.der');
      const out = path.join(work, 'content');
      fs.writeFileSync(der, Buffer.from(r.signeddata, 'base64'));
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
    // Signing cleared the service's list: the page lists again, so the next
    // signing (here with a wrong password) finds its set.
    check(listedAgain(list), 'the page lists the store again after signing', JSON.stringify(list));

    const key = path.join(setFolder(home), 'signPri.key');
    const keyBefore = fs.readFileSync(key);
    list = await signWith('not-the-Passw0rd', 2);
    r = find(list, 'GetSignDataP7').reply;
    check(r && r.resultCode === 43020000 && !('signeddata' in r), 'a wrong password answers 43020000 and no SignedData',
      JSON.stringify(r));
    check((await status()).startsWith('Wrong password'), 'the page tells the user the password was wrong', await status());
    check(listedAgain(list), 'the page lists the store again after a failed signing', JSON.stringify(list));
    check(fs.readFileSync(key).equals(keyBefore), 'signPri.key is unchanged after the wrong password');

    // English mode (the page lists with lang 1): a key that is not the
    // certificate's fails in the crypto core, whose codes have no English
    // text, so the reply's message is empty and the page shows the code
    // with a text of its own.
    fs.copyFileSync(path.join(fixtures, 'other.seed.key'), key);
    list = await signWith(password, 3);
    r = find(list, 'GetSignDataP7').reply;
    check(r && r.resultCode !== 0 && r.resultCode !== 43020000 && r.resultMessage === '',
      'a key of another certificate answers a code with an empty message in English mode', JSON.stringify(r));
    const shown = await status();
    check(r && shown === `Signing failed: ${r.resultCode}: the service gave no message for this code`,
      'the page shows the code with its own text where the message is empty', shown);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
