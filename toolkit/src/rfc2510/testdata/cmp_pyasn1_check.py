#!/usr/bin/python3
"""Reads certificate-management messages with Debian's pyasn1-modules (RFC
4210 and RFC 2511) and prints one line per file: its name, the body
alternative, whether pyasn1 encodes the value back to the same bytes, and
a few fields. Usage: cmp_pyasn1_check.py FILE..."""
import sys

from pyasn1.codec.der import decoder, encoder
from pyasn1_modules import rfc4210


def summary(path):
    data = open(path, "rb").read()
    msg, rest = decoder.decode(data, asn1Spec=rfc4210.PKIMessage())
    body = msg["body"]
    name = body.getName()
    fields = ["pvno=%d" % int(msg["header"]["pvno"])]
    hdr = msg["header"]
    for key in ("senderKID", "transactionID", "senderNonce", "recipNonce"):
        if hdr[key].isValue:
            fields.append("%s=%s" % (key, bytes(hdr[key]).hex()))
    content = body[name]
    if name in ("ir", "kur"):
        req = content[0]
        tmpl = req["certReq"]["certTemplate"]
        if tmpl["serialNumber"].isValue:
            fields.append("serial=%d" % int(tmpl["serialNumber"]))
        if tmpl["publicKey"].isValue:
            fields.append("key=%s" % bytes(encoder.encode(tmpl["publicKey"])).hex())
        pop = req["pop"]
        fields.append("pop=%s" % pop.getName())
    elif name in ("ip", "kup"):
        fields.append("caPubs=%d" % (len(content["caPubs"]) if content["caPubs"].isValue else -1))
        resp = content["response"][0]
        fields.append("status=%d" % int(resp["status"]["status"]))
        fields.append("cert=%s" % resp["certifiedKeyPair"]["certOrEncCert"].getName())
    elif name == "rr":
        fields.append("entries=%d" % len(content))
        fields.append("serial=%d" % int(content[0]["certDetails"]["serialNumber"]))
    elif name == "rp":
        fields.append("status=%d" % int(content["status"][0]["status"]))
    elif name == "error":
        info = content["pKIStatusInfo"]
        fields.append("status=%d" % int(info["status"]))
        fields.append("text=%s" % str(info["statusString"][0]))
    elif name == "genm":
        fields.append("infoType=%s" % content[0]["infoType"])
    same = encoder.encode(msg) == data
    return "%s %s rest=%d same=%s %s" % (path.rsplit("/", 1)[-1], name, len(rest), same, " ".join(fields))


for p in sys.argv[1:]:
    try:
        print(summary(p))
    except Exception as e:  # the test shows the file and the reason
        print("%s error %s" % (p.rsplit("/", 1)[-1], str(e).splitlines()[0][:200]))
