// A page signs through the service in headless Chromium: the user's store
// holds two openssl-made certificate sets, and the example page of
// examples/sign.html, served from another origin, frames the bridging page,
// lists the sets, and signs with the one the user picked when the user types
// the password and presses Sign: it protects the password the way a secure
// keyboard does and asks for a CMS SignedData, which the openssl CLI then
// verifies against the set's CA and whose signer it compares with the
// picked set's certificate, also after a wrong password and a new list.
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
// Two sets: the user's own and a second one (make_npki.py's chain user), so
// that a choice other than the first can be made and kept.
const sets = [
  {
    folder: 'cn=Hong', name: 'Hong Gildong', caFiles: ['ca.pem'],
    files: [['sign.der', 'signCert.der'], ['sign.seed.key', 'signPri.key'],
      ['km.der', 'kmCert.der'], ['km.seed.key', 'kmPri.key']],
  },
  {
    folder: 'cn=Lee', name: 'Lee Sunsin', caFiles: ['chain-root.crt', 'chain-ca.crt'],
    files: [['chain-user.der', 'signCert.der'], ['chain-user.seed.key', 'signPri.key'],
      ['chain-km.der', 'kmCert.der'], ['chain-km.seed.key', 'kmPri.key']],
  },
];
const setFolder = (home, set = sets[0]) => path.join(home, 'Library/Preferences/NPKI/Korvel/USER', set.folder);

function openssl(...args) {
  return execFileSync('openssl', args, { stdio: ['ignore', 'pipe', 'pipe'] });
}

const pageFiles = { '/sign.html': 'text/html; charset=utf-8', '/sign.js': 'text/javascript; charset=utf-8' };

runBrowserTest({
  name: 'sign browser test',
  serverPath: process.argv[2],
  homePrefix: 'quellon-sign-browser-',
  prepareHome: (home) => {
    for (const set of sets) {
      const folder = setFolder(home, set);
      fs.mkdirSync(folder, { recursive: true });
      for (const [from, to] of set.files) fs.copyFileSync(path.join(fixtures, from), path.join(folder, to));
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
    return again && again.reply.resultCode === 0 && again.reply.certcnt === sets.length;
  };
  const certOf = (set) => fs.readFileSync(path.join(fixtures, set.files[0][0]));
  const picked = () => page.evaluate(() => {
    const pick = document.getElementById('certificate');
    return pick.selectedIndex < 0 ? null : pick.options[pick.selectedIndex].textContent;
  });
  // The certificate that signed a SignedData, as openssl reads it, and
  // whether the signature holds under that certificate's CA.
  const signerOf = (signeddata, caFiles) => {
    const der = path.join(work, 'signed.der');
    const out = path.join(work, 'content');
    const signer = path.join(work, 'signer.pem');
    fs.writeFileSync(der, Buffer.from(signeddata, 'base64'));
    for (const f of [out, signer]) fs.rmSync(f, { force: true });
    const caFile = path.join(work, 'ca-files.pem');
    fs.writeFileSync(caFile, Buffer.concat(caFiles.map((f) => fs.readFileSync(path.join(fixtures, f)))));
    try {
      openssl('cms', '-verify', '-binary', '-inform', 'DER', '-in', der, '-CAfile', caFile, '-purpose', 'any',
        '-signer', signer, '-out', out);
    } catch (e) {
      return { verified: `${e.stderr}` };
    }
    const cert = openssl('x509', '-in', signer, '-outform', 'DER');
    return { verified: 'yes', cert, content: fs.readFileSync(out) };
  };

  try {
    await page.waitForFunction(() => window.quellonReady === true, null, { timeout: 30000 });
    let list = await steps();
    let r = find(list, 'GetVersion').reply;
    check(r && r.resultCode === 0 && typeof r.version === 'string' && r.version.length > 0, 'the page reads the version',
      JSON.stringify(list));
    r = find(list, 'GetAllUserCertListNum').reply;
    check(r && r.resultCode === 0 && r.certcnt === sets.length, 'the page lists both sets of the store',
      JSON.stringify(r));
    const listed = list.filter((s) => s.operation === 'GetSignCertFromCertList').map((s) => s.reply);
    const expected = sets.map((set) => certOf(set).toString('base64')).sort();
    check(listed.every((x) => x.resultCode === 0) && JSON.stringify(listed.map((x) => x.signcert).sort()) ===
      JSON.stringify(expected), 'the page reads each set\'s signing certificate', JSON.stringify(listed));
    const names = await page.evaluate(() => Array.from(document.querySelectorAll('#certificate option'), (o) => o.textContent));
    check(JSON.stringify([...names].sort()) === JSON.stringify(sets.map((set) => set.name).sort()),
      'the page offers the sets by their subjects\' names', names);
    // The option of a set in the page's picker, by its subject's name.
    const optionOf = (set) => String(names.indexOf(set.name) + 1);

    const text = Buffer.from('계약서 제1조에 동의하고 서명합니다. (quellon)', 'utf8');
    await page.fill('#document', text.toString('utf8'));
    const password = fs.readFileSync(path.join(fixtures, 'password'), 'utf8');
    await page.selectOption('#certificate', optionOf(sets[0]));
    list = await signWith(password, 1);
    r = find(list, 'GetCertForKeyboardEncrypt').reply;
    check(r && r.resultCode === 0 && typeof r.pub === 'string', 'the page reads the keyboard key', JSON.stringify(r));
    r = find(list, 'GetSignDataP7').reply;
    check(r && r.resultCode === 0 && typeof r.signeddata === 'string' && r.signeddata.length > 0,
      'GetSignDataP7 signs with the password the user typed, sent as a keyboard field', JSON.stringify(list));
    check(await page.inputValue('#password') === '', 'the page clears the password field once it is sent');
    if (r && typeof r.signeddata === 'string' && r.signeddata.length > 0) {
      check(await page.inputValue('#signeddata') === r.signeddata, 'the page shows the SignedData');
      const got = signerOf(r.signeddata, sets[0].caFiles);
      check(got.verified === 'yes', 'openssl cms -verify accepts the SignedData against the test CA', got.verified);
      check(got.verified === 'yes' && got.content.equals(text), 'the SignedData carries the signed text');
      check(got.verified === 'yes' && got.cert.equals(certOf(sets[0])), 'the set the user picked signed');
    }
    // Signing cleared the service's list: the page lists again, so the next
    // signing (here with a wrong password) finds its set.
    check(listedAgain(list), 'the page lists the store again after signing', JSON.stringify(list));

    // The user picks the second set of the list, types a wrong password,
    // then the right one: the page lists again in between, and the second
    // signing is still by the certificate the user picked, not by the set
    // the new list shows first.
    await page.selectOption('#certificate', '2');
    const chosen = sets.find((set) => set.name === names[1]);
    const key = path.join(setFolder(home, chosen), 'signPri.key');
    const keyBefore = fs.readFileSync(key);
    list = await signWith('not-the-Passw0rd', 2);
    r = find(list, 'GetSignDataP7').reply;
    check(r && r.resultCode === 43020000 && !('signeddata' in r), 'a wrong password answers 43020000 and no SignedData',
      JSON.stringify(r));
    check((await status()).startsWith('Wrong password'), 'the page tells the user the password was wrong', await status());
    check(listedAgain(list), 'the page lists the store again after a failed signing', JSON.stringify(list));
    check(fs.readFileSync(key).equals(keyBefore), 'signPri.key is unchanged after the wrong password');
    check(await picked() === chosen.name, 'the picker keeps the user\'s choice across the new list', await picked());
    list = await signWith(password, 3);
    r = find(list, 'GetSignDataP7').reply;
    check(r && r.resultCode === 0 && typeof r.signeddata === 'string', 'the retyped password signs', JSON.stringify(r));
    if (r && typeof r.signeddata === 'string') {
      const got = signerOf(r.signeddata, chosen.caFiles);
      check(got.verified === 'yes', 'openssl cms -verify accepts the second SignedData', got.verified);
      check(got.verified === 'yes' && got.cert.equals(certOf(chosen)),
        'after the wrong password, the certificate the user picked signs', got.cert && got.cert.toString('base64'));
    }

    // English mode (the page lists with lang 1): a key that is not the
    // certificate's fails in the crypto core, whose codes have no English
    // text, so the reply's message is empty and the page shows the code
    // with a text of its own.
    const hongKey = path.join(setFolder(home, sets[0]), 'signPri.key');
    fs.copyFileSync(path.join(fixtures, 'other.seed.key'), hongKey);
    await page.selectOption('#certificate', optionOf(sets[0]));
    list = await signWith(password, 4);
    r = find(list, 'GetSignDataP7').reply;
    check(r && r.resultCode !== 0 && r.resultCode !== 43020000 && r.resultMessage === '',
      'a key of another certificate answers a code with an empty message in English mode', JSON.stringify(r));
    const shown = await status();
    check(r && shown === `Signing failed: ${r.resultCode}: the service gave no message for this code`,
      'the page shows the code with its own text where the message is empty', shown);

    // The store is empty for a while (its sets moved away): the list after
    // the signing finds nothing, and once the sets are back a press of Sign
    // lists them again instead of leaving the page without a choice.
    const store = path.join(home, 'Library/Preferences/NPKI/Korvel/USER');
    fs.renameSync(store, `${store}.away`);
    list = await signWith(password, 5);
    check((await status()) === 'No certificate in the store.', 'an empty store is shown as such', await status());
    fs.renameSync(`${store}.away`, store);
    list = await signWith('', 6);
    check(!find(list, 'GetSignDataP7').reply, 'a press with nothing to pick signs nothing', JSON.stringify(list));
    r = find(list, 'GetAllUserCertListNum').reply;
    check(r && r.resultCode === 0 && r.certcnt === sets.length, 'a press with nothing to pick lists the store again',
      JSON.stringify(list));
    check(await picked() === sets[0].name, 'the list again offers the set the user picked last', await picked());
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
