// The page side of signing with Quellon: frames the service's bridging page,
// lists the user's certificate sets, and signs the document with the set the
// user picks and the password the user types. The password never leaves the
// page in the clear: it goes as a vendor-1 keyboard field (an RSA block that
// carries a fresh SEED key and IV, followed by the password under SEED-CBC).
// docs/pages.md explains every message.
'use strict';

// The service's address; ?service=https://127.0.0.1:PORT names another one.
const SERVICE = new URLSearchParams(location.search).get('service') || 'https://127.0.0.1:15018';
const SERVICE_ORIGIN = new URL(SERVICE).origin;

const $ = (id) => document.getElementById(id);
// Every message and reply of the flow, for the page's log (and its tests).
window.quellonSteps = [];

// ---- Talking to the bridging page --------------------------------------

let nextNumber = 1;
let waiting = null;

window.addEventListener('message', (event) => {
  // Only the bridging page's answers, and only the answer to the request
  // that is waiting: one that comes after its request gave up waiting
  // carries an older number and is dropped, not taken for the next one.
  if (event.origin !== SERVICE_ORIGIN || !waiting) return;
  let reply;
  try {
    reply = JSON.parse(event.data);
  } catch (e) {
    reply = null;
  }
  if (reply && typeof reply === 'object' && reply.messageNumber !== waiting.number) return;
  const w = waiting;
  waiting = null;
  clearTimeout(w.timer);
  if (reply && typeof reply === 'object') w.resolve(reply);
  else w.reject(new Error(`not a JSON answer: ${event.data}`));
});

// The service stopped answering: the bridging page answered for it
// (268500992), or no answer came at all (the service was down when the frame
// loaded, so the frame holds the browser's error page, which drops messages).
class NotAnswering extends Error {}
const NOT_ANSWERING = 268500992;

// Sends one request and waits for its answer. `shown` replaces members in
// the page's log (the password field). The first keyboard key may take a few
// seconds to make, hence the long default wait.
function ask(operation, members = {}, shown = members, timeout = 60000) {
  const request = { messageNumber: nextNumber++, sessionID: 'example', operation, manager: 'vxsign', ...members };
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      waiting = null;
      reject(new NotAnswering(`no answer to ${operation}`));
    }, timeout);
    waiting = { resolve, reject, timer, number: request.messageNumber };
    $('bridge').contentWindow.postMessage(JSON.stringify(request), SERVICE_ORIGIN);
  }).then((reply) => {
    const step = { operation, request: { ...request, ...shown }, reply };
    window.quellonSteps.push(step);
    $('log').textContent += `${JSON.stringify(step.request)}\n  -> ${JSON.stringify(reply)}\n`;
    if (reply.resultCode === NOT_ANSWERING) throw new NotAnswering(`${operation}: ${reply.resultMessage}`);
    return reply;
  });
}

// Loads the bridging page (again) and asks the service for its version: a
// frame that loaded while the service was down keeps the browser's error
// page, so every new try loads the frame anew.
let connected = false;
async function connect() {
  connected = false;
  const frame = $('bridge');
  await new Promise((resolve) => {
    const timer = setTimeout(resolve, 10000);
    frame.addEventListener('load', () => {
      clearTimeout(timer);
      resolve();
    }, { once: true });
    frame.src = `${SERVICE}/`;
  });
  const version = await ask('GetVersion', {}, {}, 5000);
  $('version').textContent = `Quellon ${version.version}`;
  connected = true;
}

// ---- Bytes, Base64 and a little DER --------------------------------------

const hexBytes = (hex) => Uint8Array.from(hex.match(/../g), (h) => parseInt(h, 16));
const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
function toBase64(bytes) {
  let s = '';
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s);
}

// One DER element at `at` that ends by `limit` (its parent's end): its tag,
// where it begins, where its content starts and where it ends. An element
// that runs past its parent, or a tag of more than one byte (none of the
// structures read here has one), is refused rather than read some other way.
function der(bytes, at, limit = bytes.length) {
  if (at + 2 > limit) throw new Error('truncated DER');
  const tag = bytes[at];
  if ((tag & 0x1f) === 0x1f) throw new Error('unexpected DER tag');
  let len = bytes[at + 1];
  let start = at + 2;
  if (len & 0x80) {
    const n = len & 0x7f;
    if (n < 1 || n > 4 || start + n > limit) throw new Error('bad DER length');
    len = 0;
    for (let i = 0; i < n; i++) len = len * 256 + bytes[start + i];
    start += n;
  }
  if (start + len > limit) throw new Error('truncated DER');
  return { tag, at, start, end: start + len };
}

// The one element `bytes` holds, with nothing after it.
function whole(bytes) {
  const el = der(bytes, 0);
  if (el.end !== bytes.length) throw new Error('bytes after the DER element');
  return el;
}

function children(bytes, parent) {
  const out = [];
  for (let at = parent.start; at < parent.end; at = out[out.length - 1].end) out.push(der(bytes, at, parent.end));
  return out;
}

const sameBytes = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);
// The content type of a SignedData, 1.2.840.113549.1.7.2, as a DER element.
const SIGNED_DATA = hexBytes('06092a864886f70d010702');

const toBigInt = (bytes) => (bytes.length ? BigInt(`0x${Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')}`) : 0n);

// A certificate's bytes and the fields of its TBSCertificate after the
// version: serial number, signature algorithm, issuer, validity, subject...
function certificateFields(certBase64) {
  const cert = fromBase64(certBase64);
  let fields = children(cert, children(cert, der(cert, 0))[0]);
  if (fields[0].tag === 0xa0) fields = fields.slice(1);  // [0] version
  return { cert, fields };
}

// The common name of a certificate's subject, for the list the user picks from.
function subjectName(certBase64) {
  const { cert, fields } = certificateFields(certBase64);
  const subject = fields[4];
  for (const rdn of children(cert, subject)) {
    for (const atv of children(cert, rdn)) {
      const [type, value] = children(cert, atv);
      if (toBase64(cert.subarray(type.start, type.end)) === 'VQQD') {  // 2.5.4.3 commonName
        return new TextDecoder().decode(cert.subarray(value.start, value.end));
      }
    }
  }
  return '(no common name)';
}

// The last day of a certificate's validity, as YYYY-MM-DD.
function validUntil(certBase64) {
  const { cert, fields } = certificateFields(certBase64);
  const notAfter = children(cert, fields[3])[1];
  let time = new TextDecoder().decode(cert.subarray(notAfter.start, notAfter.end));
  if (notAfter.tag === 0x17) time = `${Number(time.slice(0, 2)) < 50 ? '20' : '19'}${time}`;  // UTCTime
  return `${time.slice(0, 4)}-${time.slice(4, 6)}-${time.slice(6, 8)}`;
}

// The names the picker shows for the listed certificates (Base64, or null
// for one that could not be read): the subject's common name, and where two
// sets share it (an old and a renewed certificate) the last day of each
// one's validity too, then its serial number, and for sets that hold the
// very same certificate (a copy of a set's folder under another name, whose
// password may since differ) their place among those sets, so that the user
// can tell them apart.
function setNames(certs) {
  const nameOf = (cert, index, detail) => {
    if (!cert) return `set ${index + 1}`;
    try {
      const name = subjectName(cert);
      if (detail < 1) return name;
      const until = `${name} (valid until ${validUntil(cert)}`;
      if (detail < 2) return `${until})`;
      const { cert: bytes, fields } = certificateFields(cert);
      let number = bytes.subarray(fields[0].start, fields[0].end);
      if (number.length > 1 && number[0] === 0) number = number.subarray(1);  // the sign byte
      const serial = Array.from(number, (b) => b.toString(16).padStart(2, '0')).join('');
      const copies = certs.filter((c) => c === cert).length;
      if (detail < 3 || copies < 2) return `${until}, serial ${serial})`;
      const place = certs.slice(0, index).filter((c) => c === cert).length + 1;
      return `${until}, serial ${serial}, copy ${place} of ${copies})`;
    } catch (e) {
      // A certificate this little reader does not follow keeps its number.
      return `set ${index + 1}`;
    }
  };
  let names = certs.map((cert, i) => nameOf(cert, i, 0));
  for (let detail = 1; detail <= 3; detail++) {
    const shared = (n) => names.filter((m) => m === n).length > 1;
    names = names.map((n, i) => (shared(n) ? nameOf(certs[i], i, detail) : n));
  }
  return names;
}

// Whether a CMS SignedData (Base64) carries the certificate `certBase64`
// and names it as its one signer, by issuer and serial number or by subject
// key identifier. The service's list is shared by every page: another page
// that lists or deletes between this page's listing and its signing moves
// the numbers, and the service then signs with whichever set has the number
// sent. This check is what keeps such a signature from being shown.
function signedBy(signedBase64, certBase64) {
  try {
    const cms = fromBase64(signedBase64);
    const cert = fromBase64(certBase64);
    const tlv = (from, el) => from.subarray(el.at, el.end);
    const info = children(cms, whole(cms));  // ContentInfo: type, [0] content
    if (info.length !== 2 || !sameBytes(tlv(cms, info[0]), SIGNED_DATA) || info[1].tag !== 0xa0) return false;
    const content = children(cms, info[1]);
    if (content.length !== 1 || content[0].tag !== 0x30) return false;
    const parts = children(cms, content[0]);
    const certificates = parts.find((p) => p.tag === 0xa0);
    const signerInfos = parts[parts.length - 1];
    if (!certificates || signerInfos.tag !== 0x31) return false;
    const carried = children(cms, certificates).some((c) => sameBytes(tlv(cms, c), cert));
    const signers = children(cms, signerInfos);
    if (!carried || signers.length !== 1 || signers[0].tag !== 0x30) return false;
    const sid = children(cms, signers[0])[1];
    let fields = children(cert, children(cert, whole(cert))[0]);
    if (fields[0].tag === 0xa0) fields = fields.slice(1);  // [0] version
    if (sid.tag === 0x30) {  // issuerAndSerialNumber
      const named = children(cms, sid);
      return named.length === 2 && sameBytes(tlv(cms, named[0]), tlv(cert, fields[2])) &&
        sameBytes(tlv(cms, named[1]), tlv(cert, fields[0]));
    }
    if (sid.tag === 0x80) {  // [0] subjectKeyIdentifier
      const extensions = fields.find((f) => f.tag === 0xa3);
      for (const ext of extensions ? children(cert, children(cert, extensions)[0]) : []) {
        const items = children(cert, ext);
        if (toBase64(cert.subarray(items[0].start, items[0].end)) === 'VR0O') {  // 2.5.29.14
          const id = children(cert, items[items.length - 1]);
          return id.length === 1 && id[0].tag === 0x04 &&
            sameBytes(cms.subarray(sid.start, sid.end), cert.subarray(id[0].start, id[0].end));
        }
      }
    }
    return false;
  } catch (e) {
    return false;
  }
}

// ---- The vendor-1 keyboard field ---------------------------------------

// RSA PKCS#1 v1.5 encryption to the one-line PEM key GetCertForKeyboardEncrypt
// answers (an RSAPublicKey: modulus and exponent).
function rsaEncrypt(pemLine, message) {
  const m = /^-----BEGIN RSA PUBLIC KEY-----([A-Za-z0-9+/=]+)-----END RSA PUBLIC KEY-----$/.exec(pemLine);
  if (!m) throw new Error('the service gave no RSA public key');
  const key = fromBase64(m[1]);
  const [nEl, eEl] = children(key, der(key, 0));
  const n = toBigInt(key.subarray(nEl.start, nEl.end));
  const e = toBigInt(key.subarray(eEl.start, eEl.end));
  const k = (n.toString(16).length + 1) >> 1;
  const block = new Uint8Array(k);
  block[1] = 2;
  const pad = block.subarray(2, k - message.length - 1);
  crypto.getRandomValues(pad);
  for (let i = 0; i < pad.length; i++) while (pad[i] === 0) pad[i] = crypto.getRandomValues(new Uint8Array(1))[0];
  block.set(message, k - message.length);
  let c = 1n;
  let base = toBigInt(block) % n;
  for (let x = e; x > 0n; x >>= 1n) {
    if (x & 1n) c = (c * base) % n;
    base = (base * base) % n;
  }
  block.fill(0);
  return hexBytes(c.toString(16).padStart(2 * k, '0'));
}

// SEED (KISA's 128-bit block cipher), encryption only, from its two S-boxes.
const S1 = hexBytes(
  'a985d6d3541dac255d43181e51fcca632844209de0e2c817a58f037bbb13d2ee' +
  '708c3fa832ddf674ec950b575c5bbd01241c739810ccf2d92ce772839bd186c9' +
  '6050a3eb0db69e4fb75ac678a612afd561c3b441527d8d081f9900190453f7e1' +
  'fd762f27b08b0eaba26e934d697c090abfeff3c58714fe64de2e4b1a06216b66' +
  '02f5928a0cb37ed07a4796e52680addfa13037ae36152238f4a7454c81e98497' +
  '35cbce3c7111c78975fbdaf8945982c4ff493967c0cfd7b80f8e4223916cdba4' +
  '34f148c26f3d2d40be3ebcc1aaba4e553bdc687f9cd84a5677a0ed46b52b65fa' +
  'e3b9b19f5ef9e6b231ea6d5fe4f0cd88163a58d462290733e81b0579906a2a9a');
const S2 = hexBytes(
  '38e82da6cfdeb3b8af6055c7446f6b5bc36233b529a0e2a7d39111061cbc364b' +
  'ef886ca817c416f4c245e1d63f3d8e98284ef63ea5f90ddfd82b667a272ff172' +
  '42d441c07367ac8bf7ad801fca2caa34d20beee95d9418f857ae08c513cd86b9' +
  'ff7dc131f58a6ab1d120d7022204687107db9d9961bee659dd5190dc9aa3abd0' +
  '810f471ae3ec8dbf967b5ca2a163234dc89e9c3a0c2eba6e9f5af292f34978cc' +
  '15fb70757f351003646dc674d5b4ea097619fe4012e0bd05fa01f02a5ea95643' +
  '8514899bb0e5487997fc1e82218c1b5f7754b21d254f0046ed5852eb7edac9fd' +
  '3095653cb6e4bb7c0e5039263284699337e724a4cb530a87d94c838fce3b4ab7');
const SS = [0, 1, 2, 3].map((t) => Uint32Array.from({ length: 256 }, (_, x) => {
  const s = (t & 1 ? S2 : S1)[x];
  const masks = [0xfc, 0xf3, 0xcf, 0x3f];
  let v = 0;
  for (let z = 0; z < 4; z++) v |= (s & masks[(z + t) % 4]) << (8 * z);
  return v >>> 0;
}));
const G = (x) => (SS[0][x & 255] ^ SS[1][(x >>> 8) & 255] ^ SS[2][(x >>> 16) & 255] ^ SS[3][x >>> 24]) >>> 0;
const word = (b, i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;

function seedKeys(key) {
  let a = word(key, 0), b = word(key, 4), c = word(key, 8), d = word(key, 12);
  const rk = new Uint32Array(32);
  let kc = 0x9e3779b9;
  for (let i = 0; i < 16; i++) {
    rk[2 * i] = G((a + c - kc) >>> 0);
    rk[2 * i + 1] = G((b - d + kc) >>> 0);
    if (i % 2 === 0) [a, b] = [((a >>> 8) | (b << 24)) >>> 0, ((b >>> 8) | (a << 24)) >>> 0];
    else [c, d] = [((c << 8) | (d >>> 24)) >>> 0, ((d << 8) | (c >>> 24)) >>> 0];
    kc = ((kc << 1) | (kc >>> 31)) >>> 0;
  }
  return rk;
}

function seedBlock(rk, input, output) {
  const s = [word(input, 0), word(input, 4), word(input, 8), word(input, 12)];
  for (let r = 0; r < 16; r++) {
    const [l, h] = r % 2 === 0 ? [0, 2] : [2, 0];
    let t0 = (s[h] ^ rk[2 * r]) >>> 0;
    let t1 = G((s[h + 1] ^ rk[2 * r + 1] ^ t0) >>> 0);
    t0 = G((t0 + t1) >>> 0);
    t1 = G((t1 + t0) >>> 0);
    t0 = (t0 + t1) >>> 0;
    s[l] = (s[l] ^ t0) >>> 0;
    s[l + 1] = (s[l + 1] ^ t1) >>> 0;
  }
  [s[2], s[3], s[0], s[1]].forEach((v, i) => output.set([v >>> 24, (v >>> 16) & 255, (v >>> 8) & 255, v & 255], 4 * i));
}

// SEED-CBC with PKCS#7 padding.
function seedCbc(key, iv, data) {
  const rk = seedKeys(key);
  const padLength = 16 - (data.length % 16);
  const out = new Uint8Array(data.length + padLength);
  out.set(data);
  out.fill(padLength, data.length);
  let chain = iv;
  for (let at = 0; at < out.length; at += 16) {
    const block = out.subarray(at, at + 16);
    for (let i = 0; i < 16; i++) block[i] ^= chain[i];
    seedBlock(rk, block, block);
    chain = block;
  }
  rk.fill(0);
  return out;
}

function keyboardField(pemLine, password) {
  const keyAndIv = crypto.getRandomValues(new Uint8Array(32));
  const text = new TextEncoder().encode(password);
  const block = rsaEncrypt(pemLine, keyAndIv);
  const cipher = seedCbc(keyAndIv.subarray(0, 16), keyAndIv.subarray(16), text);
  keyAndIv.fill(0);
  text.fill(0);
  const field = new Uint8Array(block.length + cipher.length);
  field.set(block);
  field.set(cipher, block.length);
  return toBase64(field);
}

// ---- The flow ----------------------------------------------------------

function say(text) {
  $('status').textContent = text;
}

// Texts of the page's own for the codes a signing page meets. In English
// mode (lang 1, as this page lists) the service answers codes without an
// English text (the PKI toolkit's 4-digit codes, the crypto core's) with an
// empty resultMessage; the page then says what it can from the code.
const CODE_TEXTS = {
  30040000: 'the service does not know this operation',
  40010000: 'not supported on this computer',
  40030000: 'the page sent an invalid request',
  40050000: 'the certificate list changed; list the certificates again',
  43010000: 'wrong password',
  43020000: 'wrong password',
  45010000: 'the certificate was not found; list the certificates again',
  60020000: 'the password could not be read; type it again',
};
const FAMILY_TEXTS = {
  40: 'a general error', 41: 'a file or folder error', 42: 'a certificate error',
  43: 'a password or private key error', 44: 'an encoding or PFX error', 45: 'a certificate store error',
  46: 'a cryptography error', 47: 'a certificate authority error', 50: 'an XML error',
  60: 'a password field error', 70: 'a server could not be reached',
};

// "code: text" of a reply, with the service's message when it gave one.
function describe(reply) {
  const code = reply.resultCode;
  const message = typeof reply.resultMessage === 'string' ? reply.resultMessage.trim() : '';
  if (message) return `${code}: ${message}`;
  let text = CODE_TEXTS[code];
  if (!text && code >= 10000000 && code <= 99999999) text = FAMILY_TEXTS[Math.floor(code / 1000000)];
  if (!text && code >= 1000 && code <= 9999) text = 'an error of the PKI toolkit';
  return `${code}: ${text || 'the service gave no message for this code'}`;
}

// The set of the user's choice: undefined until the first list, else its
// certificate (null for a set whose certificate could not be read), its
// place among the listed sets that hold that same certificate (0 for the
// first) and how many of them the list held. Sets that hold the same
// certificate (a copy of a set's folder under another name) differ only in
// their folders, and so in their passwords once one of them was changed:
// the place among them is what tells the user's one from the others. A
// failed listing empties the picker but keeps the choice for the next list.
let choice;
const certificateOf = (option) => option.dataset.certificate || null;
// The positions in `options` of the sets that hold `certificate`.
const holding = (options, certificate) =>
  options.flatMap((o, i) => (certificateOf(o) === certificate ? [i] : []));
function pickedSet() {
  const pick = $('certificate');
  if (pick.selectedIndex < 0) return undefined;
  const options = Array.from(pick.options);
  const certificate = certificateOf(options[pick.selectedIndex]);
  if (certificate === null) return { certificate };
  const equal = holding(options, certificate);
  return { certificate, place: equal.indexOf(pick.selectedIndex), of: equal.length };
}

// Lists the hard disk's sets and shows them to pick from. It runs right
// before each signing and again after it (a signing empties the service's
// list). The list's numbers are only the order of this listing: the user's
// choice is kept by its certificate and its place among the sets that hold
// it, so that a signing after a re-list (a retyped password) uses the set
// the user picked, not whichever set with that certificate comes first now.
async function listCertificates() {
  const list = await ask('GetAllUserCertListNum', { device: 5, drive: 0, pki: 'NPKI', lang: 1 });
  const pick = $('certificate');
  if (list.resultCode !== 0 || list.certcnt < 1) {
    pick.textContent = '';
    if (list.resultCode === 0) say('No certificate in the store.');
    else if (list.resultCode === NO_STORE) say(NO_STORE_TEXT);
    else say(`Listing failed: ${describe(list)}`);
    return false;
  }
  const certs = [];
  for (let index = 1; index <= list.certcnt; index++) {
    const set = await ask('GetSignCertFromCertList', { index });
    certs.push(set.resultCode === 0 && set.signcert ? set.signcert : null);
  }
  const names = setNames(certs);
  const options = certs.map((cert, i) => {
    const option = document.createElement('option');
    option.value = String(i + 1);
    option.textContent = names[i];
    if (cert) option.dataset.certificate = cert;
    return option;
  });
  pick.replaceChildren(...options);
  if (choice === undefined) {
    choice = pickedSet();
    return true;
  }
  // A set that left the list (or whose certificate could not be read) is
  // not replaced by another one behind the user's back: nothing is picked
  // until the user picks. Neither is a set among copies whose number
  // changed, since the place no longer tells which copy is which.
  const equal = choice.certificate === null ? [] : holding(options, choice.certificate);
  const again = equal.length === choice.of ? equal[choice.place] : -1;
  pick.selectedIndex = again;
  if (again < 0) {
    say(equal.length ? 'The sets that hold the certificate you picked changed (a copy was added or removed). ' +
      'Pick one again.' : 'The certificate you picked is no longer in the list. Pick one again.');
    return false;
  }
  return true;
}

// What the page says when the service does not answer, in the words of
// pages.md's table: nothing of this page's is at fault, and a press of Sign
// tries again.
const NOT_ANSWERING_TEXT = 'The signing service on this computer is not answering. Make sure Quellon is ' +
  'running (and, the first time, that this browser trusts it), then press Sign to try again.';
const NOT_ANSWERING_AFTER_TEXT = 'The signing service on this computer stopped answering afterwards: make ' +
  'sure Quellon is running before you sign again.';

// A signing whose set was taken from a list that changed before the service
// signed: 45010000 (the list was cleared) and 40050000 (the number is past the
// end of a new, shorter list) both mean "list again".
const LIST_CHANGED = new Set([40050000, 45010000]);
const LIST_CHANGED_TEXT = 'The list of certificates changed while signing (another page used it). ' +
  'Nothing was signed. Type the password and sign again.';

// The hard disk's certificate folder cannot be opened: on a computer where
// no certificate was ever installed it does not exist yet, and the listing
// answers 41200000 (with certcnt -1) rather than an empty list.
const NO_STORE = 41200000;
const NO_STORE_TEXT = 'There is no certificate on this computer yet (the service found no certificate folder). ' +
  'A certificate is issued by a certification authority, through your bank\'s or the authority\'s site, or ' +
  'copied here from another computer or a phone; once it is installed, press Sign to list again.';

async function sign() {
  $('sign').disabled = true;
  $('signeddata').value = '';
  let signingOutcome = null;
  try {
    // The service did not answer before: the press connects again. When a
    // set is picked and its password typed, the same press goes on to sign
    // (the signing lists again and finds the picked set, or says it is
    // gone); otherwise it lists, for the user to pick.
    if (!connected) {
      say('Connecting to the signing service...');
      await connect();
      if (!choice || $('certificate').selectedIndex < 0 || !$('password').value) {
        if (await listCertificates()) say('Pick a certificate, type its password and sign.');
        return;
      }
    }
    // Nothing to pick (the last listing failed or found no set): the press
    // lists again, so that the page recovers without being reloaded.
    if ($('certificate').options.length === 0) {
      if (await listCertificates()) say('Pick a certificate, type its password and sign.');
      return;
    }
    if ($('certificate').selectedIndex < 0) {
      say('Pick a certificate.');
      return;
    }
    say('Signing...');
    const key = await ask('GetCertForKeyboardEncrypt', { options: { seckeyboard: 1 } });
    if (key.resultCode !== 0) throw new Error(`no keyboard key: ${describe(key)}`);
    // The list is shared by every page, so the number of the user's choice is
    // taken from a list made right now, not from the one the picker was
    // filled from: another page may have listed (a PFX, another medium) or
    // deleted a set since. listCertificates finds the choice by its
    // certificate and its place among the sets holding it, and refuses when
    // it is gone.
    if (!choice || !choice.certificate) {
      say('The certificate of this set could not be read, so the page cannot make sure that it signs. ' +
        'Pick another one.');
      return;
    }
    if (!(await listCertificates())) return;
    const chosen = choice.certificate;
    const index = Number($('certificate').value);
    const pwd = keyboardField(key.pub, $('password').value);
    $('password').value = '';
    // The service takes Base64 of the document's bytes and does not refuse
    // other text (it signs what its lenient decoder keeps): UTF-8, then Base64.
    const document64 = toBase64(new TextEncoder().encode($('document').value));
    const signed = await ask('GetSignDataP7', {
      index, pwd, options: { seckeyboard: 1 }, inCon: 1,
      input: { inputdata: { plaintype: 0, plaintext: document64 } },
    }, { pwd: '(keyboard field)' });
    let outcome;
    if (signed.resultCode === 0) {
      // Even a fresh list can change before the service signs; the signer in
      // the SignedData tells which set signed. Another set's signature is not
      // shown.
      if (typeof signed.signeddata === 'string' && signedBy(signed.signeddata, chosen)) {
        $('signeddata').value = signed.signeddata;
        outcome = 'Signed. The SignedData below holds the document and its signature.';
      } else {
        outcome = 'The service signed with another certificate than the one you picked (another page changed ' +
          'the list of certificates meanwhile), so the signature is not shown. Type the password and sign again.';
      }
    } else if (signed.resultCode === 43020000) {
      outcome = 'Wrong password. Type it again.';
    } else if (LIST_CHANGED.has(signed.resultCode)) {
      outcome = LIST_CHANGED_TEXT;
    } else {
      outcome = `Signing failed: ${describe(signed)}`;
    }
    say(outcome);
    // Signing empties the service's list: list again so the picker shows
    // what the store holds now (a choice that left it is said so). What the
    // listing says comes after the signing's outcome, which stays in view.
    signingOutcome = outcome;
    if (!(await listCertificates())) say(`${outcome} ${$('status').textContent}`);
  } catch (e) {
    if (e instanceof NotAnswering) {
      connected = false;
      // A signature already shown stays valid; only what follows needs the
      // service again.
      say(signingOutcome ? `${signingOutcome} ${NOT_ANSWERING_AFTER_TEXT}` : NOT_ANSWERING_TEXT);
    } else {
      say(`Error: ${e.message}`);
    }
  } finally {
    $('sign').disabled = false;
    window.quellonDone = (window.quellonDone || 0) + 1;
  }
}

async function start() {
  try {
    await connect();
    if (await listCertificates()) say('Pick a certificate, type its password and sign.');
  } catch (e) {
    // A press of Sign then loads the bridging page again too.
    if (e instanceof NotAnswering) connected = false;
    say(e instanceof NotAnswering ? NOT_ANSWERING_TEXT : `Error: ${e.message}`);
  }
  // Also after a failure: pressing Sign then connects or lists again.
  $('sign').disabled = false;
  window.quellonReady = true;
}

$('sign').addEventListener('click', sign);
$('certificate').addEventListener('change', () => {
  choice = pickedSet();
});
start();
