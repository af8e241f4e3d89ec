// A page signs through the service in headless Chromium: the user's store
// holds two openssl-made certificate sets, and the example page of
// examples/sign.html, served from another origin, frames the bridging page,
// lists the sets, and signs with the one the user picked when the user types
// the password and presses Sign: it protects the password the way a secure
// keyboard does and asks for a CMS SignedData, which the openssl CLI then
// verifies against the set's CA and whose signer it compares with the
// picked set's certificate, also after a wrong password and a new list.
// The service's list is shared by every page: a second page lists a PFX or
// deletes the picked set before Sign, or (the signing request held) right
// before the service signs, and the page never shows a signature of a set
// the user did not pick; the page's own reading of a SignedData's signer
// agrees with openssl's, also for DER that openssl refuses. The service
// stops after a page loaded, right after it signed, and before another page
// loads: the pages say it is not answering (a signature already made stays
// shown), and Sign connects again once it is back, and signs in the same
// press when a set is picked and its password typed. A new user's page,
// before any set is installed, says there is no certificate yet; a copy of
// a set's folder under another name, whose password then changed, is told
// apart from the set in the picker and signs when the user picks it.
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
  timeLimit: 240,
}, async ({ check, browser, page, home, service, pageOrigin, control }) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quellon-sign-work-'));
  const steps = (on = page) => on.evaluate(() => window.quellonSteps);
  const status = (on = page) => on.evaluate(() => document.getElementById('status').textContent);
  // Types the password, presses Sign and gives the steps the press added.
  const signWith = async (password, round, on = page) => {
    const before = (await steps(on)).length;
    await on.fill('#password', password);
    await on.click('#sign');
    await on.waitForFunction((n) => window.quellonDone === n, round, { timeout: 60000 });
    return (await steps(on)).slice(before);
  };
  const find = (list, operation) => list.find((s) => s.operation === operation) || { reply: null };
  const listedAgain = (list) => {
    const signAt = list.findIndex((s) => s.operation === 'GetSignDataP7');
    const again = list.slice(signAt + 1).find((s) => s.operation === 'GetAllUserCertListNum');
    return again && again.reply.resultCode === 0 && again.reply.certcnt === sets.length;
  };
  const certOf = (set) => fs.readFileSync(path.join(fixtures, set.files[0][0]));
  const picked = (on = page) => on.evaluate(() => {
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
    fs.copyFileSync(path.join(fixtures, sets[0].files[1][0]), hongKey);

    // The page's own reading of a SignedData's signer agrees with openssl's
    // SignedData of either signer form (issuer and serial number, or the
    // subject key identifier with -keyid), also beside a CA certificate,
    // and names no other certificate; a SignedData of two signers names
    // neither, and one whose DER openssl refuses (an element that runs past
    // the one holding it, bytes after the whole) names no signer either.
    const made = (...args) => {
      const out = path.join(work, 'made.der');
      openssl('cms', '-sign', '-binary', '-nodetach', '-in', path.join(fixtures, 'password'), '-outform', 'DER',
        '-out', out, '-signer', path.join(fixtures, 'sign.crt'), '-inkey', path.join(fixtures, 'sign.pem'), ...args);
      return fs.readFileSync(out);
    };
    const byIssuer = made();
    // The ContentInfo and its [0] one byte shorter (both lengths are of two
    // bytes): the SignedData inside then ends one byte past both.
    const runsPast = Buffer.from(byIssuer);
    check(runsPast[1] === 0x82 && runsPast[16] === 0x82, 'openssl\'s SignedData has two-byte lengths at its top');
    runsPast.writeUInt16BE(runsPast.readUInt16BE(2) - 1, 2);
    runsPast.writeUInt16BE(runsPast.readUInt16BE(17) - 1, 17);
    fs.writeFileSync(path.join(work, 'runs-past.der'), runsPast);
    let refused = false;
    try {
      openssl('cms', '-verify', '-binary', '-inform', 'DER', '-in', path.join(work, 'runs-past.der'), '-noverify',
        '-out', path.join(work, 'content'));
    } catch (e) {
      refused = true;
    }
    check(refused, 'openssl refuses a SignedData that runs past its ContentInfo');
    const readings = [
      ['by issuer and serial number', byIssuer, [true, false]],
      ['by subject key identifier', made('-keyid'), [true, false]],
      ['beside the CA certificate', made('-certfile', path.join(fixtures, 'ca.pem')), [true, false]],
      ['of two signers', made('-signer', path.join(fixtures, 'chain-user.crt'), '-inkey',
        path.join(fixtures, 'chain-user.key')), [false, false]],
      ['that runs past its ContentInfo', runsPast, [false, false]],
      ['followed by other bytes', Buffer.concat([byIssuer, Buffer.from([0, 0])]), [false, false]],
    ];
    for (const [form, cms, expected] of readings) {
      const named = await page.evaluate(([signed, a, b]) => [signedBy(signed, a), signedBy(signed, b)],
        [cms.toString('base64'), certOf(sets[0]).toString('base64'), certOf(sets[1]).toString('base64')]);
      check(JSON.stringify(named) === JSON.stringify(expected),
        `the page's reading of openssl's SignedData ${form} names ${expected[0] ? 'its signer and no other' : 'no signer'}`,
        `expected ${JSON.stringify(expected)}, got ${JSON.stringify(named)}`);
    }

    // Sets that share a subject's name (an old and a renewed certificate,
    // two issued the same day) are told apart in the picker by the last day
    // of their validity, then by their serial numbers, as openssl reads them.
    const x509 = (file, ...what) => openssl('x509', '-inform', 'DER', '-in', path.join(fixtures, file), '-noout',
      ...what).toString().trim().replace(/^[^=]*=/, '');
    const until = (file) => x509(file, '-enddate', '-dateopt', 'iso_8601').slice(0, 10);
    const serial = (file) => x509(file, '-serial').toLowerCase();
    const namings = [
      [['sign.der', 'older.der', 'other.der', null], [`Hong Gildong (valid until ${until('sign.der')})`,
        `Hong Gildong (valid until ${until('older.der')})`, 'Kim', 'set 4']],
      // Made seconds apart: the same last day unless midnight came between.
      [['sign.der', 'sign-sha384.der'], ['sign.der', 'sign-sha384.der'].map((f) => `Hong Gildong (valid until ${until(f)}${
        until('sign.der') === until('sign-sha384.der') ? `, serial ${serial(f)}` : ''})`)],
      // The very same certificate in two sets (a copy of a set's folder):
      // their place among the sets that hold it.
      [['sign.der', 'other.der', 'sign.der', 'older.der'], [
        `Hong Gildong (valid until ${until('sign.der')}, serial ${serial('sign.der')}, copy 1 of 2)`, 'Kim',
        `Hong Gildong (valid until ${until('sign.der')}, serial ${serial('sign.der')}, copy 2 of 2)`,
        `Hong Gildong (valid until ${until('older.der')})`]],
    ];
    for (const [files, expected] of namings) {
      const certs = files.map((f) => (f ? fs.readFileSync(path.join(fixtures, f)).toString('base64') : null));
      const shownNames = await page.evaluate((list) => setNames(list), certs);
      check(JSON.stringify(shownNames) === JSON.stringify(expected),
        `the picker tells apart the sets of ${files.join(', ')}`,
        `expected ${JSON.stringify(expected)}, got ${JSON.stringify(shownNames)}`);
    }

    // The list is the service's, shared by every page. A second page of the
    // same kind lists a PFX or deletes a set while the first one waits.
    const other = await browser.newPage();
    await other.goto(`${pageOrigin}/sign.html?service=${encodeURIComponent(service)}`);
    await other.waitForFunction(() => window.quellonReady === true, null, { timeout: 30000 });
    const pfx = fs.readFileSync(path.join(fixtures, 'other.pfx')).toString('base64');
    const otherCert = fs.readFileSync(path.join(fixtures, 'other.der'));
    const listPfx = () => other.evaluate(async ([data, pass]) => {
      const key = await ask('GetCertForKeyboardEncrypt', { options: { seckeyboard: 1 } });
      return ask('GetPfxCertList', { input: { inputtype: 0, inputdata: data }, options: { seckeyboard: 1 },
        pwd: keyboardField(key.pub, pass) }, { pwd: '(keyboard field)' });
    }, [pfx, password]);
    const deleteSet = (cert) => other.evaluate(async ([wanted, pass]) => {
      const list = await ask('GetAllUserCertListNum', { device: 5, drive: 0, pki: 'NPKI', lang: 1 });
      for (let index = 1; index <= list.certcnt; index++) {
        if ((await ask('GetSignCertFromCertList', { index })).signcert !== wanted) continue;
        const key = await ask('GetCertForKeyboardEncrypt', { options: { seckeyboard: 1 } });
        return ask('DeleteCert', { index, options: { seckeyboard: 1 }, pwd: keyboardField(key.pub, pass) },
          { pwd: '(keyboard field)' });
      }
      return null;
    }, [cert.toString('base64'), password]);
    // Holds the page's next GetSignDataP7 until `between` has run: another
    // page's request lands after the page's own last listing, just before
    // the service signs.
    let between = null;
    let heldIndex = null;
    let heldNumber = null;
    await page.route(`${service}/vxsign`, async (route) => {
      let request = {};
      try { request = JSON.parse(route.request().postData() || '{}'); } catch (e) { /* not the page's */ }
      if (between && request.operation === 'GetSignDataP7') {
        const run = between;
        between = null;
        heldIndex = request.index;
        heldNumber = request.messageNumber;
        await run();
      }
      await route.continue();
    });
    // Whether openssl verifies the SignedData and finds `cert` its signer.
    const signedWith = (signeddata, caFiles, cert) => {
      const got = signerOf(signeddata, caFiles);
      return got.verified === 'yes' && got.cert.equals(cert);
    };
    const shownSignature = () => page.inputValue('#signeddata');
    const pickName = async (name) => {
      const all = await page.evaluate(() => Array.from(document.querySelectorAll('#certificate option'), (o) => o.textContent));
      await page.selectOption('#certificate', String(all.indexOf(name) + 1));
    };
    const firstListed = async () => page.evaluate(() => document.querySelector('#certificate option').textContent);

    // 1. Another page lists a PFX between the page's listing and Sign: the
    // page's number 1 now names the PFX's set, but the page lists again and
    // signs with the set the user picked.
    let firstName = await firstListed();
    let want = sets.find((set) => set.name === firstName);
    await pickName(want.name);
    r = await listPfx();
    check(r.resultCode === 0 && r.index === 1, 'another page lists a PFX of one set', JSON.stringify(r));
    list = await signWith(password, 7);
    r = find(list, 'GetSignDataP7').reply;
    check(r && r.resultCode === 0, 'after another page listed a PFX, the page signs', JSON.stringify(list));
    if (r && r.resultCode === 0) {
      const got = signerOf(r.signeddata, want.caFiles);
      check(got.verified === 'yes' && got.cert.equals(certOf(want)),
        'after another page listed a PFX, the set the user picked signs, not the PFX\'s', got.verified);
      check(await shownSignature() === r.signeddata, 'the page shows that signature');
    }

    // 2. The same, but the PFX is listed after the page's own listing, right
    // before the service signs: the service signs with the PFX's set, and
    // the page shows no signature and asks to sign again.
    firstName = await firstListed();
    want = sets.find((set) => set.name === firstName);
    await pickName(want.name);
    between = async () => { r = await listPfx(); };
    list = await signWith(password, 8);
    const raced = find(list, 'GetSignDataP7').reply;
    check(heldIndex === 1 && raced && raced.resultCode === 0 && signedWith(raced.signeddata, ['ca.pem'], otherCert),
      'the service signs with the PFX\'s set when its list changes before the signing', JSON.stringify({ heldIndex, raced }));
    check(await shownSignature() === '', 'a signature by another set than the picked one is not shown',
      await shownSignature());
    check((await status()).includes('sign again'), 'the page asks the user to sign again', await status());
    check(await picked() === want.name, 'the picker keeps the user\'s choice', await picked());

    // 3. The number the page sends is past the end of the list the service
    // holds when it signs: 40050000, which the page takes as "list again".
    const secondName = await page.evaluate(() => document.querySelectorAll('#certificate option')[1].textContent);
    want = sets.find((set) => set.name === secondName);
    await pickName(want.name);
    between = async () => { r = await listPfx(); };
    list = await signWith(password, 9);
    r = find(list, 'GetSignDataP7').reply;
    check(heldIndex === 2 && r && r.resultCode === 40050000 && !('signeddata' in r),
      'a number past the end of a shorter list answers 40050000 and no SignedData', JSON.stringify({ heldIndex, r }));
    check(await shownSignature() === '' && (await status()).includes('The list of certificates changed'),
      'the page says the list changed and to sign again', await status());
    // While the signing is on its way, the page says that it signs.
    let during = null;
    between = async () => { during = await status(); };
    list = await signWith(password, 10);
    r = find(list, 'GetSignDataP7').reply;
    check(r && r.resultCode === 0 && signedWith(r.signeddata, want.caFiles, certOf(want)),
      'signing again signs with the picked set', JSON.stringify(r));
    check(during === 'Signing...', 'the page says it is signing while GetSignDataP7 is on its way', during);

    // 4. Another page deletes the picked set between the page's listing and
    // Sign: the page finds it gone and signs nothing, also not with the set
    // that now has its number.
    r = await deleteSet(certOf(want));
    check(r && r.resultCode === 0, 'another page deletes the picked set', JSON.stringify(r));
    list = await signWith(password, 11);
    check(!find(list, 'GetSignDataP7').reply, 'a deleted choice signs nothing', JSON.stringify(list));
    check((await status()).includes('no longer in the list') && await shownSignature() === '',
      'the page says the picked certificate is gone', await status());

    // 5. While the page waits for its signing, the bridging page posts an
    // answer with an older number (a request that gave up waiting): the page
    // does not take it for the signing's answer, and signs.
    const left = sets.find((set) => set !== want);
    await page.selectOption('#certificate', '1');
    let stale = null;
    between = async () => {
      stale = { messageNumber: heldNumber - 1, operation: 'GetSignDataP7', resultCode: 40050000,
        resultMessage: 'Error! Invalid size. ' };
      const frame = page.frames().find((f) => f.url().startsWith(service));
      await frame.evaluate(([origin, text]) => window.parent.postMessage(text, origin),
        [pageOrigin, JSON.stringify(stale)]);
    };
    list = await signWith(password, 12);
    r = find(list, 'GetSignDataP7').reply;
    check(stale && r && r.resultCode === 0 && signedWith(r.signeddata, left.caFiles, certOf(left)) &&
      (await status()).startsWith('Signed.'), 'an answer carrying an older number is not taken for the signing\'s',
      JSON.stringify({ status: await status(), r }));
    await page.unroute(`${service}/vxsign`);
    await other.close();

    // The service stops after the page loaded: the page says so in plain
    // words, and once it is back a press of Sign connects and lists again.
    const notAnswering = 'The signing service on this computer is not answering.';
    check(await control.stop() === 0, 'the service stops on SIGTERM');
    await page.selectOption('#certificate', '1');
    list = await signWith(password, 13);
    check((await status()).startsWith(notAnswering), 'a stopped service is said to be not answering', await status());
    check(await page.isEnabled('#sign'), 'Sign stays usable while the service is stopped');
    await control.start();
    list = await signWith(password, 14);
    r = find(list, 'GetAllUserCertListNum').reply;
    check(find(list, 'GetVersion').reply && r && r.resultCode === 0 && r.certcnt === 1,
      'a press of Sign connects again and lists the store', JSON.stringify(list));
    // A set was picked and its password typed: the same press signs.
    r = find(list, 'GetSignDataP7').reply;
    check(r && r.resultCode === 0 && signedWith(r.signeddata, left.caFiles, certOf(left)) &&
      await shownSignature() === r.signeddata, 'the press that connects again goes on to sign with the picked set',
      JSON.stringify({ status: await status(), list }));
    list = await signWith(password, 15);
    r = find(list, 'GetSignDataP7').reply;
    check(r && r.resultCode === 0 && signedWith(r.signeddata, left.caFiles, certOf(left)),
      'once connected again, the page signs', JSON.stringify(r));

    // The service stops right after it signed, before the page's listing
    // that follows: the signature stays shown, and the page says it was
    // made and that the service stopped only afterwards, not "try again".
    let signedSeen = false;
    await page.route(`${service}/vxsign`, async (route) => {
      let request = {};
      try { request = JSON.parse(route.request().postData() || '{}'); } catch (e) { /* not the page's */ }
      if (signedSeen && request.operation === 'GetAllUserCertListNum') {
        signedSeen = false;
        await control.stop();
      }
      if (request.operation === 'GetSignDataP7') signedSeen = true;
      await route.continue();
    });
    list = await signWith(password, 16);
    r = find(list, 'GetSignDataP7').reply;
    const afterwards = await status();
    check(r && r.resultCode === 0 && await shownSignature() === r.signeddata && afterwards.startsWith('Signed.') &&
      afterwards.includes('stopped answering afterwards'),
      'a service that stops right after signing leaves the signature shown and says it stopped afterwards',
      JSON.stringify({ status: afterwards, r }));
    await page.unroute(`${service}/vxsign`);

    // The service is down when a page loads: the page says so, Sign stays
    // usable, and a press once the service is back connects.
    await control.stop();
    const late = await browser.newPage();
    await late.goto(`${pageOrigin}/sign.html?service=${encodeURIComponent(service)}`);
    await late.waitForFunction(() => window.quellonReady === true, null, { timeout: 40000 });
    const lateStatus = await late.evaluate(() => document.getElementById('status').textContent);
    check(lateStatus.startsWith(notAnswering), 'a page loaded while the service is down says it is not answering',
      lateStatus);
    check(await late.isEnabled('#sign'), 'Sign is usable on a page loaded while the service is down');
    await control.start();
    await late.click('#sign');
    await late.waitForFunction(() => window.quellonDone === 1, null, { timeout: 40000 });
    const lateNames = await late.evaluate(() => Array.from(document.querySelectorAll('#certificate option'), (o) => o.textContent));
    check(JSON.stringify(lateNames) === JSON.stringify([left.name]), 'the press connects and lists the store',
      JSON.stringify(lateNames));
    await late.close();

    // A new user: before any set is installed the store's folder does not
    // exist, and the listing answers 41200000 with certcnt -1. The page
    // says there is no certificate yet and where one comes from.
    const npki = path.join(home, 'Library/Preferences/NPKI');
    fs.renameSync(npki, `${npki}.away`);
    const fresh = await browser.newPage();
    await fresh.goto(`${pageOrigin}/sign.html?service=${encodeURIComponent(service)}`);
    await fresh.waitForFunction(() => window.quellonReady === true, null, { timeout: 30000 });
    r = find(await steps(fresh), 'GetAllUserCertListNum').reply;
    check(r && r.resultCode === 41200000 && r.certcnt === -1, 'a store without its folder answers 41200000',
      JSON.stringify(r));
    const none = await status(fresh);
    check(none.startsWith('There is no certificate on this computer yet') && none.includes('certification authority'),
      'a page without a store says there is no certificate yet and where one comes from', none);
    fs.renameSync(`${npki}.away`, npki);

    // The user copied the set's folder under another name (a backup) and
    // then changed the password of one of the two: the picker tells them
    // apart, and the one the user picks signs with its own password, also
    // after the list made right before signing.
    const original = setFolder(home, left);
    const copy = `${original} backup`;
    fs.cpSync(original, copy, { recursive: true });
    list = await signWith('', 1, fresh);
    const copies = await fresh.evaluate(() => Array.from(document.querySelectorAll('#certificate option'), (o) => o.textContent));
    check(copies.length === 2 && copies[0] !== copies[1] && copies.every((n) => n.startsWith(`${left.name} (`)),
      'the picker tells apart two sets that hold the same certificate', JSON.stringify(copies));
    const newPassword = 'N3w-Passw0rd!q';
    r = await fresh.evaluate(async ([pass, next]) => {
      const key = await ask('GetCertForKeyboardEncrypt', { options: { seckeyboard: 1 } });
      return ask('ChangePassword', { index: 2, options: { seckeyboard: 1 }, pwd: keyboardField(key.pub, pass),
        newpwd: keyboardField(key.pub, next) }, { pwd: '(keyboard field)', newpwd: '(keyboard field)' });
    }, [password, newPassword]);
    check(r && r.resultCode === 0, 'the second of the two sets gets a new password', JSON.stringify(r));
    const leftKey = fs.readFileSync(path.join(fixtures, left.files[1][0]));
    const [first, second] = fs.readFileSync(path.join(original, 'signPri.key')).equals(leftKey) ? [original, copy]
      : [copy, original];
    check(!fs.readFileSync(path.join(second, 'signPri.key')).equals(leftKey), 'one of the folders holds the new password');
    const sent = (steps) => (find(steps, 'GetSignDataP7').request || {}).index;
    for (const [round, option, pass, index] of [[2, '2', newPassword, 2], [3, '1', password, 1], [4, '2', newPassword, 2]]) {
      await fresh.selectOption('#certificate', option);
      list = await signWith(pass, round, fresh);
      r = find(list, 'GetSignDataP7').reply;
      check(r && r.resultCode === 0 && sent(list) === index && signedWith(r.signeddata, left.caFiles, certOf(left)),
        `the set the user picked (${option} of the equal two) signs with its own password`,
        JSON.stringify({ status: await status(fresh), list }));
      const kept = await fresh.evaluate(() => document.getElementById('certificate').value);
      check(kept === option && await picked(fresh) === copies[index - 1], 'the picker keeps that set after signing',
        `${kept}: ${await picked(fresh)}`);
    }
    // A copy leaves the list: the place no longer tells which set is which,
    // so the page signs nothing until the user picks again.
    fs.rmSync(first, { recursive: true });
    list = await signWith(newPassword, 5, fresh);
    check(!find(list, 'GetSignDataP7').reply && (await status(fresh)).includes('Pick one again') &&
      await picked(fresh) === null, 'a choice among copies whose number changed signs nothing', await status(fresh));
    await fresh.selectOption('#certificate', '1');
    list = await signWith(newPassword, 6, fresh);
    r = find(list, 'GetSignDataP7').reply;
    check(r && r.resultCode === 0 && signedWith(r.signeddata, left.caFiles, certOf(left)),
      'the set picked again signs', JSON.stringify(r));
    await fresh.close();
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});
