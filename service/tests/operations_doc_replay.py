#!/usr/bin/env python3
"""Sends the example requests of docs/operations.md and docs/pages.md to a
started service and compares its answers with the documented replies.

A page developer copies these examples; one that no longer matches the
service misleads every page built from it. The service runs on 127.0.0.1 at
a free port with a temporary home holding the first test set of
webtoolkit/testdata/make_npki.py, Hong Gildong's set and the chain set,
installed as pages.md says; the examples run in the order of the
documents.

An example is a request (a JSON object with `operation` and without
`resultCode`) directly followed by its reply. Values cut with `...` are
filled in from the run: a password member with a fresh protected field of
the test password, any other value from the reply the document took it from
(the cut texts share their beginning). The test home's folder `/home/u`
becomes the temporary home, a CA or relay server's port a closed port of
127.0.0.1, so nothing leaves the machine. Before each example the message
language is set as the documented reply shows it, and a request naming a
set (`index` 1) lists the store first and names Hong Gildong's set (the
chain check's examples: the chain set), found by its certificate, since
the listing's order is the folder's. A password change is changed back
after its example. A password field for keyboard vendor 0 is made by the
Web Crypto function that pages.md shows (`vendor0Field`), run by node; for
vendor 1 by keyboard_field.py. A hard-disk listing documented as failing
to open the store's folder (41200000) runs with the store's NPKI folder
moved aside, as for a user who never had a certificate. An answer
documented as coming before the password is checked (ExportCert over an
existing file) must come again for a wrong password. Compared: the result
code, the reply's member names, and every value that is neither cut nor
fresh for each run (of a fresh value, an empty text and an array's
length and empty places are compared); a SignedData with its content must
verify with `openssl cms -verify` against the test CA, as pages.md shows.

    operations_doc_replay.py <source root> <TavroLocalServer>
"""
import base64
import http.client
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time

DOC_HOME = "/home/u"
PASSWORD = "Passw0rd!q"
# A password change's new password, changed back after its example.
NEW_PASSWORD = "N3w-Passw0rd!"
FIRST_SET = "Hong Gildong"
CHAIN_SET = "Lee Sunsin"
# The chain check's examples are written for the set under the three-level chain.
CHAIN_SET_OPERATIONS = {"VerifyCertificate"}
PASSWORD_MEMBERS = ("pwd", "newpwd", "newrepwd", "oldpwd", "pin")
SERVER_PORT_MEMBERS = ("port", "dirport", "serverport")
# Members whose value is made fresh by each run or depends on the fixtures
# made for it (keys, serial numbers, random bytes, the machine).
FRESH = {
    ("EncryptData", "encrypteddata"),
    ("GetMacAddress", "mac"),
    ("ExportCert", "filepath"),
    ("GetCACertificates", "rootcerthex"),
    ("VerifyCertificate", "resultMessage"),
}
# Members answered for the set of the fixtures: certificates, signatures
# and key-dependent values differ from run to run.
FRESH_MEMBERS = {"signcert", "signeddata", "pub", "envelopeddata", "pfx", "cacert", "rootcert", "cert",
                 "certPath"}
# Answers given before the password is looked at: the same for a wrong one.
BEFORE_PASSWORD = {("ExportCert", 40030000)}
# The store's root folder is missing: a new user's hard disk.
NO_STORE_FOLDER = 41200000
# The function of pages.md that makes a vendor-0 field with Web Crypto.
VENDOR0_FUNCTION = "async function vendor0Field("


def code_block(doc, start):
    """The indented code block of the document that begins with the line
    starting `start`, unindented; None when there is none."""
    lines = doc.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("    " + start):
            block = []
            for line in lines[i:]:
                if line.strip() and not line.startswith("    "):
                    break
                block.append(line[4:])
            return "\n".join(block).strip() + "\n"
    return None


def fresh_matches(doc, run):
    """Whether a value that is fresh for each run has the documented shape:
    an empty text stays empty, an array keeps its length and its empty
    places."""
    if isinstance(doc, list):
        return isinstance(run, list) and len(doc) == len(run) and all(fresh_matches(d, r) for d, r in zip(doc, run))
    if doc == "":
        return run == ""
    return isinstance(run, type(doc))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def json_objects(doc):
    """The JSON objects of the document's indented blocks, in order, each
    with whether prose came between it and the previous one."""
    out = []
    block = []
    prose_since = True

    def flush():
        nonlocal prose_since
        if not block:
            return
        text = "\n".join(block)
        objs = []
        try:
            objs = [json.loads(text)]
        except ValueError:
            for line in block:
                try:
                    objs.append(json.loads(line))
                except ValueError:
                    objs = []
                    break
        for o in objs:
            if isinstance(o, dict):
                out.append((o, prose_since))
                prose_since = False
        if not objs:
            prose_since = True
        block.clear()

    for line in doc.splitlines():
        if line.startswith("    ") or line.startswith("\t"):
            block.append(line.strip())
        elif not line.strip():
            flush()
        else:
            flush()
            prose_since = True
    flush()
    return out


def examples(doc):
    objs = json_objects(doc)
    pairs = []
    for (req, _), (rep, prose) in zip(objs, objs[1:]):
        if "operation" in req and "resultCode" not in req and "resultCode" in rep and not prose:
            pairs.append((req, rep))
    return pairs


def is_cut(v):
    return isinstance(v, str) and v.endswith("...")


class Service:
    def __init__(self, server, home, env):
        self.port = free_port()
        self.proc = subprocess.Popen([server], env=dict(os.environ, QUELLON_HOME=home,
                                                        QUELLON_LISTEN="127.0.0.1:%d" % self.port, **env),
                                     stdin=subprocess.DEVNULL)
        self.ctx = ssl.create_default_context()
        self.ctx.check_hostname = False
        self.ctx.verify_mode = ssl.CERT_NONE
        for _ in range(600):
            if self.proc.poll() is not None:
                raise RuntimeError("the service ended at start with status %d" % self.proc.returncode)
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5) as s:
                    with self.ctx.wrap_socket(s):
                        return
            except OSError:
                time.sleep(0.1)
        self.stop()
        raise RuntimeError("the service did not start")

    def post(self, path, obj):
        conn = http.client.HTTPSConnection("127.0.0.1", self.port, context=self.ctx, timeout=120)
        try:
            conn.request("POST", path, body=json.dumps(obj, ensure_ascii=False).encode())
            return json.loads(conn.getresponse().read().decode())
        finally:
            conn.close()

    def stop(self):
        self.proc.terminate()
        try:
            return self.proc.wait(60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()


def hangul(text):
    return any("\uac00" <= c <= "\ud7a3" for c in text)


class Replay:
    def __init__(self, service, root, home, fixtures, vendor0_function):
        self.service = service
        self.root = root
        self.home = home
        self.fixtures = fixtures
        self.vendor0_function = vendor0_function
        self.vendor0_cert = None
        self.seen = {}          # documented reply value -> the value the run answered
        self.failures = []
        self.replayed = 0
        self.skipped = []
        reply = service.post("/vxsign", {"operation": "GetCertForKeyboardEncrypt", "options": {"seckeyboard": 1}})
        self.pub = os.path.join(home, "pub.txt")
        with open(self.pub, "w") as f:
            f.write(reply["pub"])

    def field(self, password=PASSWORD, vendor=1):
        if vendor == 0:
            return self.vendor0_field(password)
        out = subprocess.run([sys.executable, os.path.join(self.root, "webtoolkit", "testdata", "keyboard_field.py"),
                              "rsa", self.pub, password], check=True, capture_output=True, text=True)
        return out.stdout

    def vendor0_field(self, password):
        """A vendor-0 field as a page makes it with pages.md's function."""
        if self.vendor0_function is None:
            raise RuntimeError("pages.md shows no %s...) for vendor-0 fields" % VENDOR0_FUNCTION)
        if self.vendor0_cert is None:
            reply = self.service.post("/vxsign", {"operation": "GetCertForKeyboardEncrypt",
                                                  "options": {"seckeyboard": 0}})
            self.vendor0_cert = reply["pub"]
        script = os.path.join(self.home, "vendor0.mjs")
        with open(script, "w") as f:
            f.write(self.vendor0_function)
            f.write("const [pub, password] = process.argv.slice(-2);\n"
                    "process.stdout.write(await vendor0Field(pub, password));\n")
        out = subprocess.run(["node", script, self.vendor0_cert, password], capture_output=True, text=True)
        if out.returncode != 0:
            raise RuntimeError("pages.md's vendor0Field fails under node: " + out.stderr.strip()[-500:])
        return out.stdout

    def local(self, value):
        """A documented value with the test home's folder made the run's."""
        if not isinstance(value, str):
            return value
        if DOC_HOME in value:
            return value.replace(DOC_HOME, self.home)
        try:
            raw = base64.b64decode(value, validate=True).decode()
        except (ValueError, UnicodeDecodeError):
            return value
        if raw.startswith(DOC_HOME + "/"):
            return base64.b64encode(raw.replace(DOC_HOME, self.home, 1).encode()).decode()
        return value

    def fill(self, obj, op, vendor=1, password=PASSWORD):
        """The request to send, or None when a cut value has no source."""
        if isinstance(obj, list):
            items = [self.fill(v, op, vendor, password) for v in obj]
            return None if any(v is None for v in items) else items
        if not isinstance(obj, dict):
            return obj
        out = {}
        for k, v in obj.items():
            if k in PASSWORD_MEMBERS and isinstance(v, str) and v:
                out[k] = self.field(NEW_PASSWORD if (op, k) == ("ChangePassword", "newpwd") else password, vendor)
            elif k in SERVER_PORT_MEMBERS:
                out[k] = self.closed_port
            elif is_cut(v):
                stem = v[:-3]
                if v in self.seen:
                    out[k] = self.seen[v]
                    continue
                match = [run for doc, run in self.seen.items() if doc[:-3].startswith(stem) or stem.startswith(doc[:-3])]
                if not match:
                    return None
                out[k] = match[-1]
            elif isinstance(v, (dict, list)):
                out[k] = self.fill(v, op, vendor, password)
                if out[k] is None:
                    return None
            else:
                out[k] = self.local(v)
        return out

    def remember(self, doc, run):
        if isinstance(doc, dict) and isinstance(run, dict):
            for k, v in doc.items():
                self.remember(v, run.get(k))
        elif isinstance(doc, list) and isinstance(run, list):
            for d, r in zip(doc, run):
                self.remember(d, r)
        elif is_cut(doc) and isinstance(run, str):
            self.seen[doc] = run

    def compare(self, name, op, doc, run, sent):
        if not isinstance(run, dict):
            self.failures.append("%s: the reply is not an object: %r" % (name, run))
            return
        if run.get("resultCode") != doc.get("resultCode"):
            self.failures.append("%s: documented resultCode %s, the service answers %s (%r)"
                                 % (name, doc.get("resultCode"), run.get("resultCode"), run.get("resultMessage")))
            return
        if set(doc) != set(run):
            self.failures.append("%s: documented members %s, the service answers %s"
                                 % (name, sorted(doc), sorted(run)))
            return
        for k, v in doc.items():
            if k in FRESH_MEMBERS or (op, k) in FRESH:
                if not fresh_matches(v, run[k]):
                    self.failures.append("%s: documented %s %r, the service answers %r" % (name, k, v, run[k]))
                continue
            if k in ("messageNumber", "sessionID") or is_cut(v):
                continue
            if k == "index" and isinstance(sent.get("index"), int):
                v = sent["index"]     # the echo of the set's place in this run's list
            if self.local(v) != run[k]:
                self.failures.append("%s: documented %s %r, the service answers %r" % (name, k, v, run[k]))

    def choose(self, op, lang):
        """Lists the store and answers the index of the set the examples of
        `op` are written for: the listing's order follows the folder's, so
        the set is found by its subject."""
        listed = self.service.post("/vxsign", {"operation": "GetAllUserCertListNum", "device": 5, "drive": 0,
                                               "pki": "NPKI", "lang": lang})
        subject = CHAIN_SET if op in CHAIN_SET_OPERATIONS else FIRST_SET
        for i in range(1, max(0, listed.get("certcnt", 0)) + 1):
            cert = self.service.post("/vxsign", {"operation": "GetSignCertFromCertList", "index": i}).get("signcert")
            if cert and subject.encode() in base64.b64decode(cert):
                return i
        return None

    def run(self, doc_name, text):
        for req, rep in examples(text):
            op = req.get("operation", "")
            name = "%s %s #%s" % (doc_name, op, req.get("messageNumber"))
            self.closed_port = free_port()
            options = req.get("options")
            vendor = options.get("seckeyboard", 0) if isinstance(options, dict) else 0
            request = self.fill(req, op, vendor)
            if request is None:
                self.skipped.append(name)
                continue
            relay = "manager" not in req
            path = "/" if relay else "/vxsign"
            if not relay:
                message = rep.get("resultMessage") or ""
                lang = 0 if hangul(message) else 1
                self.service.post("/vxsign", {"operation": "InitQuellonWebToolkit", "pki": "NPKI", "lang": lang})
                if "index" in req and op != "GetAllUserCertListNum":
                    index = self.choose(op, lang)
                    if index is None:
                        self.failures.append("%s: the test set is not listed" % name)
                        continue
                    if req["index"] == 1:
                        request["index"] = index
            no_store = (op == "GetAllUserCertListNum" and req.get("device") == 5
                        and rep.get("resultCode") == NO_STORE_FOLDER)
            npki = os.path.join(self.home, "Library", "Preferences", "NPKI")
            if no_store:
                os.rename(npki, npki + ".aside")
            try:
                reply = self.service.post(path, request)
            finally:
                if no_store:
                    os.rename(npki + ".aside", npki)
            self.replayed += 1
            self.compare(name, op, rep, reply, request)
            self.remember(rep, reply)
            if (op, rep.get("resultCode")) in BEFORE_PASSWORD:
                again = self.fill(req, op, vendor, "not-" + PASSWORD)
                if "index" in again:
                    again["index"] = request["index"]
                self.compare(name + " with a wrong password", op, rep, self.service.post(path, again), again)
            if op == "GetSignDataP7" and reply.get("resultCode") == 0 and request.get("inCon") == 1:
                signed = reply.get("signeddata")
                for one in (signed if isinstance(signed, list) else [signed]):
                    if one or not isinstance(signed, list):
                        self.openssl_verifies(name, one)
            if op == "ChangePassword" and reply.get("resultCode") == 0:
                # The later examples open the set with the test password again.
                back = {"operation": "ChangePassword", "index": self.choose(op, 1), "options": {"seckeyboard": 1},
                        "pwd": self.field(NEW_PASSWORD), "newpwd": self.field(PASSWORD)}
                if self.service.post("/vxsign", back).get("resultCode") != 0:
                    self.failures.append("%s: the password could not be changed back" % name)


    def openssl_verifies(self, name, signeddata):
        """The documented check of a signature: openssl against the test CA."""
        signed = os.path.join(self.home, "signed.der")
        with open(signed, "wb") as f:
            f.write(base64.b64decode(signeddata or ""))
        out = subprocess.run(["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", signed,
                              "-CAfile", os.path.join(self.fixtures, "ca.pem"), "-out", os.devnull],
                             capture_output=True, text=True)
        if out.returncode != 0:
            self.failures.append("%s: openssl cms -verify -CAfile ca.pem refuses the SignedData: %s"
                                 % (name, out.stderr.strip()[:300]))


def install(root, home):
    fixtures = os.path.join(home, "fixtures")
    subprocess.run([sys.executable, os.path.join(root, "webtoolkit", "testdata", "make_npki.py"), fixtures],
                   check=True, stdout=subprocess.DEVNULL)
    npki = os.path.join(home, "Library", "Preferences", "NPKI")
    user = os.path.join(npki, "Korvel", "USER", "cn=Hong Gildong,ou=personal,o=Korvel,c=kr")
    os.makedirs(user)
    for src, dst in (("sign.der", "signCert.der"), ("sign.seed.key", "signPri.key"),
                     ("km.der", "kmCert.der"), ("km.seed.key", "kmPri.key")):
        shutil.copy(os.path.join(fixtures, src), os.path.join(user, dst))
    # The chain set beside it, with its CA and root where the chain check finds them.
    with open(os.path.join(fixtures, "chain.names")) as f:
        cafile, rootfile = f.read().split()[:2]
    roots = os.path.join(npki, "KISA")
    os.makedirs(roots)
    shutil.copy(os.path.join(fixtures, "chain-ca.der"), os.path.join(npki, "Korvel", cafile))
    shutil.copy(os.path.join(fixtures, "chain-root.der"), os.path.join(roots, rootfile))
    user = os.path.join(npki, "Korvel", "USER", "cn=Lee Sunsin,ou=personal,o=Korvel,c=KR")
    os.makedirs(user)
    for src, dst in (("chain-user.der", "signCert.der"), ("chain-user.seed.key", "signPri.key"),
                     ("chain-km.der", "kmCert.der"), ("chain-km.seed.key", "kmPri.key")):
        shutil.copy(os.path.join(fixtures, src), os.path.join(user, dst))
    # The files the examples name under the test home.
    for name in ("sign.pfx", "chain-older.pfx"):
        shutil.copy(os.path.join(fixtures, name), os.path.join(home, name))
    with open(os.path.join(home, "doc.txt"), "w") as f:
        f.write("hello file")
    return fixtures


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, server = sys.argv[1], sys.argv[2]
    for tool in ("openssl", "node"):
        if not shutil.which(tool):
            print("FAILED: the %s CLI is needed" % tool)
            return 1
    home = tempfile.mkdtemp(prefix="quellon-docreplay-")
    service = None
    try:
        fixtures = install(root, home)
        # A free port can be taken by another process before the service binds it.
        for attempt in range(4):
            try:
                service = Service(server, home, {"QUELLON_VOLUMES": os.path.join(home, "no-volumes")})
                break
            except RuntimeError:
                if attempt == 3:
                    raise
        texts = {}
        for doc in ("docs/operations.md", "docs/pages.md"):
            with open(os.path.join(root, doc), encoding="utf-8") as f:
                texts[doc] = f.read()
        replay = Replay(service, root, home, fixtures, code_block(texts["docs/pages.md"], VENDOR0_FUNCTION))
        for doc, text in texts.items():
            replay.run(doc, text)
    finally:
        status = service.stop() if service else 0
        shutil.rmtree(home, ignore_errors=True)
    for s in replay.skipped:
        print("not replayed (a cut value with no source): " + s)
    if status != 0:
        replay.failures.append("the service ended with status %d after SIGTERM" % status)
    if replay.failures:
        print("FAILED: %d of %d replayed examples do not match the service:" % (len(replay.failures), replay.replayed))
        for f in replay.failures:
            print("  " + f)
        return 1
    print("%d documented examples answer as documented" % replay.replayed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
