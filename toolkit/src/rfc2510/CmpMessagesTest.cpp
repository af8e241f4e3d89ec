// The structures against another implementation: messages that OpenSSL's
// CMP client and mock server wrote (testdata/openssl, made by
// make-cmp-messages.sh) are taken apart with every class they reach and
// compared with `openssl asn1parse`; messages built with our setters are
// read back by pyasn1-modules (RFC 4210 / 2511).

#include "rfc2510/cmpTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::sourcePath;
using qltoolkit::asntest::toHex;

namespace {

// Relative to the source tree and always passed through sourcePath; file names are appended
// directly, so the trailing slash is required.
const char kMessages[] = "toolkit/src/rfc2510/testdata/openssl/";

// Reads the whole file as raw bytes. A missing or unreadable file yields an empty array, which the
// callers catch by asserting a positive length.
OctetArray readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return OctetArray(bytes.data(), static_cast<int>(bytes.size()));
}

// Runs cmd through the shell and returns only its standard output. If the pipe cannot be opened
// the result is empty, and pclose's exit status is discarded.
std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// asn1parse prints hex in upper case, so our hex is folded before comparing. The cast to unsigned
// char keeps toupper defined for bytes above 127.
std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// What asn1parse shows of a message: the body's tag number and the hex
// octets of the header's OCTET STRING fields by their tag number.
struct Parsed {
    // Stays -1 until a context tag appears at depth 1, the depth of the body's CHOICE tag inside
    // the outer PKIMessage SEQUENCE.
    int bodyTag = -1;
    // Keys are the header's context numbers (4 transactionID, 5 senderNonce, 6 recipNonce in RFC
    // 4210). Values are the text after the dump marker, upper case as asn1parse prints it.
    std::map<int, std::string> headerOctets;
};

// The depth of an asn1parse line ("d=3"), or -1.
int depthOf(const std::string& line)
{
    size_t d = line.find("d=");
    return d == std::string::npos ? -1 : atoi(line.c_str() + d + 2);
}

// The number of a "cont [ n ]" on the line, or -1.
int contextTagOf(const std::string& line)
{
    size_t c = line.find("cont [ ");
    // atoi stops at the first non-digit, so "cont [ 4 ]" gives 4 and "d=3  hl=2" gives 3 above.
    return c == std::string::npos ? -1 : atoi(line.c_str() + c + 7);
}

// Scans asn1parse's lines in order. A header field is recognised only when its explicit tag line
// at depth 2 is followed directly by an OCTET STRING dump at depth 3.
Parsed asn1parse(const std::string& path)
{
    Parsed p;
    std::istringstream lines(run("openssl asn1parse -inform DER -in '" + path + "'"));
    const std::string dump = "OCTET STRING      [HEX DUMP]:";
    std::string line;
    // Holds a depth-2 context tag seen before the body while it waits for its contents on the very
    // next line; any other kind of line clears it.
    int pendingHeaderTag = -1;
    while (std::getline(lines, line)) {
        int depth = depthOf(line), tag = contextTagOf(line);
        size_t hex = line.find(dump);
        if (tag >= 0) {
            // The header is a plain SEQUENCE at depth 1, so the first context tag at that depth is
            // the body's. Later depth-1 tags, such as protection [0] and extraCerts [1], leave it
            // unchanged.
            if (depth == 1 && p.bodyTag < 0)
                p.bodyTag = tag;
            // Once the body is found, no tag is taken as a header field. The sender and recipient
            // directoryName also show as cont [ 4 ] at depth 2, but their next line is a SEQUENCE
            // rather than a dump, so the pending tag is dropped and transactionID is not
            // overwritten.
            pendingHeaderTag = depth == 2 && p.bodyTag < 0 ? tag : -1;
        } else if (pendingHeaderTag >= 0 && depth == 3 && hex != std::string::npos) {
            // For example, a line "d=3 ... prim: OCTET STRING [HEX DUMP]:0011..." stores "0011..."
            // under the pending tag.
            p.headerOctets[pendingHeaderTag] = line.substr(hex + dump.size());
            pendingHeaderTag = -1;
        } else {
            pendingHeaderTag = -1;
        }
    }
    return p;
}

// Decodes der with the class, expects success and the same bytes back.
template <class T>
void roundTrip(T& o, OctetArray der, const char* what)
{
    ASSERT_EQ(0, o.doASNDecoding(der)) << what;
    EXPECT_EQ(toHex(der), toHex(o.doASNEncoding())) << what;
}

// The status field comes back still encoded, so it is decoded again as stPKIStatus to compare the
// integer.
void checkStatusInfo(OctetArray der, int status)
{
    stPKIStatusInfo info;
    roundTrip(info, der, "PKIStatusInfo");
    qltoolkit::stPKIStatus number;
    ASSERT_EQ(0, number.doASNDecoding(info.getStatus()));
    EXPECT_EQ(status, number.getIntValue());
}

TEST(CmpOpensslMessages, EveryMessageDecodesThroughEveryClassItReachesAndReencodesTheSameBytes)
{
    // Each file name is mapped to the PKIBody context tag RFC 4210 gives its body. certConf and
    // kurConf share 24; pkiConf and kupConf share 19.
    const std::map<std::string, int> bodies = {{"genm", 21}, {"genp", 22}, {"ir", 0}, {"certConf", 24},
                                               {"ip", 1},    {"pkiConf", 19}, {"kur", 7}, {"kurConf", 24},
                                               {"kup", 8},   {"kupConf", 19}, {"rr", 11}, {"rp", 12},
                                               {"error", 23}};
    for (const auto& [name, type] : bodies) {
        SCOPED_TRACE(name);
        std::string path = sourcePath(kMessages + name + ".der");
        OctetArray der = readFile(path);
        ASSERT_GT(der.getOctetLength(), 0);
        // The independent reading from OpenSSL's parser, used below for the body tag and the
        // header nonces.
        Parsed reference = asn1parse(path);

        stPKIMessage msg;
        roundTrip(msg, der, "PKIMessage");
        EXPECT_TRUE(msg.protectionPresent);
        // ProtectedPart is rebuilt from the decoded header and body with setters. Its encoding
        // must then decode and re-encode unchanged.
        stProtectedPart part;
        part.setHeader(msg.getHeader());
        part.setBody(msg.getBody());
        stProtectedPart partAgain;
        roundTrip(partAgain, part.doASNEncoding(), "ProtectedPart");

        stPKIHeader header;
        roundTrip(header, msg.getHeader(), "PKIHeader");
        EXPECT_EQ(2, header.getPvno());
        // Our getters return the whole encoded field, so substr(4) drops the two-octet tag and
        // length (e.g. "0410" for 16 bytes) before the hex is compared with asn1parse's.
        for (int tag : {4, 5, 6}) {
            OctetArray& mine = tag == 4 ? header.getTransactionID()
                             : tag == 5 ? header.getSenderNonce() : header.getRecipNonce();
            if (reference.headerOctets.count(tag)) {
                EXPECT_EQ(reference.headerOctets[tag], upper(toHex(mine).substr(4))) << tag;
            }
        }
        // Every file must carry transactionID and senderNonce. recipNonce must be present in our
        // decode exactly when asn1parse shows it.
        EXPECT_TRUE(reference.headerOctets.count(4) && reference.headerOctets.count(5));
        EXPECT_EQ(reference.headerOctets.count(6) > 0, header.recipNoncePresent != 0);

        stPKIBody body;
        ASSERT_EQ(0, body.doASNDecoding(msg.getBody()));
        // Cross-checks the table above against the file's own body tag.
        EXPECT_EQ(reference.bodyTag, type);
        // certConf is body [24], beyond the alternatives this model knows:
        // it decodes without error to the untouched body type 0.
        if (type == 24) {
            EXPECT_EQ(0, body.getBodyType());
            EXPECT_EQ(0, body.getBodyValue().getOctetLength());
            continue;
        }
        EXPECT_EQ(type, body.getBodyType());
        EXPECT_EQ(toHex(msg.getBody()), toHex(body.doASNEncoding()));
        OctetArray content = body.getBodyValue();

        // genm and genp content share one shape, a SEQUENCE OF InfoTypeAndValue, so both classes
        // must read either message.
        if (type == 21 || type == 22) {
            stGenMsgContent list;
            roundTrip(list, content, "GenMsgContent");
            stGenRepContent rep;
            roundTrip(rep, content, "GenRepContent");
            EXPECT_EQ(list.getIndex() - 1, rep.getIndex());
            for (int i = 0; i < list.getIndex(); ++i) {
                stInfoTypeAndValue item;
                roundTrip(item, list.getGenMsgContent(i), "InfoTypeAndValue");
                EXPECT_STREQ("1.3.6.1.5.5.7.4.2", item.getInfoType());
                EXPECT_FALSE(item.infoValuePresent);  // the mock server answers the type alone
            }
        } else if (type == 0 || type == 7) {
            stCertReqMessages reqs;
            roundTrip(reqs, content, "CertReqMessages");
            ASSERT_EQ(1, reqs.getIndex());
            stCertReqMsg msgReq;
            roundTrip(msgReq, reqs.getCertReqMessages(0), "CertReqMsg");
            EXPECT_TRUE(msgReq.popPresent);
            stCertRequest req;
            roundTrip(req, msgReq.getCertReq(), "CertRequest");
            EXPECT_EQ(0, req.getCertReqId());
            EXPECT_EQ(type == 7, req.controlsPresent != 0);
            if (req.controlsPresent) {
                AttributeTypeAndValues controls;
                roundTrip(controls, req.getControls(), "Controls");
                EXPECT_GE(controls.getCounter(), 1);
            }
            stCertTemplate tmpl;
            roundTrip(tmpl, req.getCertTemplate(), "CertTemplate");
            EXPECT_TRUE(tmpl.publicKeyPresent);
            // 0x30 is the DER SEQUENCE tag, so the public key field holds a whole encoded
            // structure.
            EXPECT_EQ(0x30, tmpl.getPublicKey().getOctetValue()[0]);
            stProofOfPossession pop;
            roundTrip(pop, msgReq.getPop(), "ProofOfPossession");
            // Choice 1 of ProofOfPossession is the signature alternative, a POPOSigningKey.
            EXPECT_EQ(1, pop.getProofOfPossessionType());
            stPOPOSigningKey sig;
            roundTrip(sig, pop.getProofOfPossessionValue(), "POPOSigningKey");
            EXPECT_FALSE(sig.poposkInputPresent);
            EXPECT_EQ(256, sig.getSignature().getOctetLength());
        } else if (type == 1 || type == 8) {
            stCertRepMessage rep;
            roundTrip(rep, content, "CertRepMessage");
            EXPECT_EQ(type == 1, rep.caPubsPresent != 0);
            if (rep.caPubsPresent) {
                Certificates caPubs;
                roundTrip(caPubs, rep.getCaPubs(), "caPubs");
                EXPECT_EQ(0, caPubs.getIndex());
            }
            CertResponses responses;
            roundTrip(responses, rep.getResponse(), "CertResponses");
            ASSERT_EQ(0, responses.getIndex());
            stCertResponse resp;
            roundTrip(resp, responses.getCertResponses(0), "CertResponse");
            checkStatusInfo(resp.getStatus(), 0);
            ASSERT_TRUE(resp.certifiedKeyPairPresent);
            stCertifiedKeyPair pair;
            roundTrip(pair, resp.getCertifiedKeyPair(), "CertifiedKeyPair");
            stCertOrEncCert cert;
            roundTrip(cert, pair.getCertOrEncCert(), "CertOrEncCert");
            EXPECT_EQ(0, cert.getCertOrEncCertType());
            EXPECT_EQ(0x30, cert.getCertOrEncCertValue().getOctetValue()[0]);
        } else if (type == 11) {
            stRevReqContent rr;
            roundTrip(rr, content, "RevReqContent");
            ASSERT_EQ(1, rr.getIndex());
            stRevDetails details;
            roundTrip(details, rr.getRevReqContent(0), "RevDetails");
            EXPECT_TRUE(details.crlEntryDetailsPresent);
            stCertTemplate tmpl;
            roundTrip(tmpl, details.getCertDetails(), "certDetails");
            EXPECT_TRUE(tmpl.serialNumberPresent);
            EXPECT_TRUE(tmpl.issuerPresent);
        } else if (type == 12) {
            stRevRepContent rp;
            roundTrip(rp, content, "RevRepContent");
            PKIStatusInfos statuses;
            roundTrip(statuses, rp.getStatus(), "PKIStatusInfos");
            ASSERT_EQ(1, statuses.getIndex());
            checkStatusInfo(statuses.getPKIStatusInfos(0), 0);
            if (rp.revCertsPresent) {
                CertIds ids;
                roundTrip(ids, rp.getRevCerts(), "CertIds");
                stCertId id;
                roundTrip(id, ids.getCertIds(0), "CertId");
            }
        } else if (type == 23) {
            stErrorMsgContent err;
            roundTrip(err, content, "ErrorMsgContent");
            EXPECT_TRUE(err.errorCodePresent);
            ASSERT_TRUE(err.errorDetailsPresent);
            stPKIStatusInfo info;
            roundTrip(info, err.getPKIStatusInfo(), "PKIStatusInfo");
            ASSERT_TRUE(info.statusStringPresent);
            stPKIFreeText text;
            ASSERT_EQ(0, text.octetDoASNDecoding(info.getStatusString()));
            EXPECT_EQ("error processing message", std::string(reinterpret_cast<char*>(text.getPKIFreeText(0).getOctetValue())));
            stPKIFailureInfo failure;
            ASSERT_EQ(0, failure.doASNDecoding(info.getFailInfo()));
            EXPECT_EQ(2, failure.getFailureInfo());
            stPKIFreeText details;
            roundTrip(details, err.getErrorDetails(), "errorDetails");
            EXPECT_EQ(1, details.getIndex());
        } else if (type == 19) {
            EXPECT_EQ("0500", toHex(content));
            stPKIConfirmContent conf;
            EXPECT_EQ(0, conf.doASNDecoding(content));
        }
        // extraCerts is optional and only checked when present, while protection was required
        // above. Both must at least decode.
        if (msg.extraCertsPresent) {
            Certificates extra;
            roundTrip(extra, msg.getExtraCerts(), "extraCerts");
        }
        stPKIProtection protection;
        EXPECT_EQ(0, protection.doASNDecoding(msg.getProtection()));
    }
}

// Messages as the engines build them, from setters only.
std::map<std::string, OctetArray> builtMessages()
{
    auto hx = [](const char* s) { return fromHex(s); };
    // One header, encoded once below and shared by every message built here, so the pyasn1 check
    // expects the same header fields for all of them.
    stPKIHeader hd;
    hd.setPvno(2);
    OctetArray sender = hx("a411300f310d300b06035504030c0455736572"), kid("ref12345", 8), nonce = hx("00112233445566778899aabbccddeeff");
    // This hex has two more leading octets than nonce, yet the expected pyasn1 output shows the
    // same 16 content octets for recipNonce as for the others. So this setter takes the encoded
    // OCTET STRING, while the transaction ID and sender nonce take bare content.
    OctetArray recipNonce = hx("0410ffeeddccbbaa99887766554433221100");
    hd.setSender(sender);
    hd.setRecipient(sender);
    hd.setSenderKID(kid);
    hd.setTransactionID(nonce);
    hd.setSenderNonce(nonce);
    hd.setRecipNonce(recipNonce);
    OctetArray headerDer = hd.doASNEncoding();
    OctetArray spki = hx("301a300d06092a864886f70d01010105000309003006020103020103");
    OctetArray protection = hx("030300abcd");

    // Wraps content in a PKIBody with the given tag and a PKIMessage with the shared header and
    // fixed protection. Both are captured by reference from this function's locals.
    auto message = [&](OctetArray content, int type) {
        stPKIBody body;
        body.setBodyValue(content, type);
        stPKIMessage msg;
        msg.setHeader(headerDer);
        msg.setBody(body.doASNEncoding());
        msg.setProtection(protection);
        return OctetArray(msg.doASNEncoding());
    };
    std::map<std::string, OctetArray> out;

    // The template carries only the public key. This one request is reused as both ir and kur
    // content, which then differ only in body tag.
    stCertTemplate tmpl;
    tmpl.setPublicKey(spki);
    stCertRequest req;
    req.setCertReqId(0);
    req.setCertTemplate(tmpl.doASNEncoding());
    stPOPOSigningKey sig;
    sig.setAlgorithmIdentifier("1.2.840.113549.1.1.11");
    OctetArray sigBits = hx("0102030405");
    sig.setSignature(sigBits, 0);
    stProofOfPossession pop;
    pop.setProofOfPossessionValue(sig.doASNEncoding(), 1);
    stInfoTypeAndValue attr;
    attr.setInfoType("1.2.410.200004.10.1.1.2");
    OctetArray attrValue = hx("0403010203");
    attr.setInfoValue(attrValue);
    AttributeTypeAndValues regInfo;
    regInfo.setAttributeTypeAndValue(attr.doASNEncoding());
    stCertReqMsg reqMsg;
    reqMsg.setCertReq(req.doASNEncoding());
    reqMsg.setPop(pop.doASNEncoding());
    reqMsg.setRegInfo(regInfo.doASNEncoding());
    stCertReqMessages reqs;
    reqs.setCertReqMessages(reqMsg.doASNEncoding());
    out["ir"] = message(reqs.doASNEncoding(), 0);
    out["kur"] = message(reqs.doASNEncoding(), 7);

    stInfoTypeAndValue itav;
    itav.setInfoType("1.3.6.1.5.5.7.4.1");
    stGenMsgContent genm;
    genm.setGenMsgContent(itav.doASNEncoding());
    out["genm"] = message(genm.doASNEncoding(), 21);
    // An empty content. The lower-case name is the key the pyasn1 test's expected map uses.
    out["pkiconf"] = message(OctetArray(), 19);

    stCertTemplate serialOnly;
    // 0x012C is 300, the serial the pyasn1 reading must report.
    OctetArray serial = hx("012c");
    serialOnly.setSerialNumber(serial);
    stRevDetails details;
    details.setCertDetails(serialOnly.doASNEncoding());
    // RFC 4210 dropped the RFC 2510 reason field; the reason travels as a
    // CRL entry extension (reasonCode keyCompromise) there.
    OctetArray reason = hx("300c300a0603551d1504030a0101");
    details.setCrlEntryDetails(reason);
    stRevReqContent rr;
    rr.setRevReqContent(details.doASNEncoding());
    // Added twice on purpose: the expected output has entries=2.
    rr.setRevReqContent(details.doASNEncoding());
    out["rr"] = message(rr.doASNEncoding(), 11);

    stPKIStatusInfo ok;
    // DER INTEGER 0, reported as status=0. "020102" below gives status=2.
    OctetArray zero = hx("020100");
    ok.setStatus(zero);
    PKIStatusInfos statuses;
    statuses.setPKIStatusInfos(ok.doASNEncoding());
    stRevRepContent rp;
    rp.setStatus(statuses.doASNEncoding());
    out["rp"] = message(rp.doASNEncoding(), 12);

    stPKIFreeText text;
    OctetArray refused("refused", 7);
    text.setPKIFreeText(refused);
    stPKIFailureInfo failure;
    failure.setFailureInfo(2);
    stPKIStatusInfo rejected;
    OctetArray two = hx("020102");
    rejected.setStatus(two);
    rejected.setStatusString(text.doASNEncoding());
    rejected.setFailInfo(failure.doASNEncoding());
    stErrorMsgContent err;
    err.setPKIStatusInfo(rejected.doASNEncoding());
    err.setErrorCode(7);
    out["error"] = message(err.doASNEncoding(), 23);

    // The certificate is the first caPubs entry of OpenSSL's ip.der, so this builder depends on
    // that file.
    OctetArray cert = readFile(sourcePath(std::string(kMessages) + "ip.der"));
    stPKIMessage ipIn;
    ipIn.doASNDecoding(cert);
    stPKIBody ipBody;
    ipBody.doASNDecoding(ipIn.getBody());
    stCertRepMessage ipRep;
    ipRep.doASNDecoding(ipBody.getBodyValue());
    Certificates caPubs;
    caPubs.doASNDecoding(ipRep.getCaPubs());
    stCertOrEncCert certChoice;
    certChoice.setCertOrEncCert(caPubs.getCertificates(0), 0);
    stCertifiedKeyPair pair;
    pair.setCertOrEncCert(certChoice.doASNEncoding());
    stCertResponse resp;
    resp.setCertReqId(0);
    resp.setStatus(ok.doASNEncoding());
    resp.setCertifiedKeyPair(pair.doASNEncoding());
    CertResponses responses;
    responses.setCertResponses(resp.doASNEncoding());
    Certificates pubs;
    pubs.setCertificates(caPubs.getCertificates(0));
    // Added twice, matching caPubs=2 in the expected output.
    pubs.setCertificates(caPubs.getCertificates(0));
    stCertRepMessage rep;
    rep.setCaPubs(pubs.doASNEncoding());
    rep.setResponse(responses.doASNEncoding());
    out["ip"] = message(rep.doASNEncoding(), 1);
    return out;
}

TEST(CmpPyasn1, MessagesBuiltWithTheSettersReadAsRfc4210AndEncodeToTheSameBytes)
{
    // Probes for the RFC 4210 module with the fixed interpreter path. stderr is discarded, so only
    // the exit status counts.
    if (system("/usr/bin/python3 -c 'import pyasn1_modules.rfc4210' 2>/dev/null") != 0) {
        // A CI run must not pass without the independent reading.
        const char* ci = getenv("CI");
        if (ci != nullptr && std::string(ci) == "true")
            FAIL() << "python3-pyasn1-modules is needed (scripts/install-deps.sh installs it)";
        GTEST_SKIP() << "python3-pyasn1-modules is not installed";
    }
    // mkdtemp replaces the six X's in place, so dir must be a writable array.
    char dir[] = "/tmp/cmp-pyasn1-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string files;
    for (auto& [name, der] : builtMessages()) {
        ASSERT_GT(der.getOctetLength(), 0) << name;
        std::string path = std::string(dir) + "/" + name + ".der";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the script reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(der.getOctetValue()), der.getOctetLength());
        // Each path is single-quoted for the shell and appended as one script argument.
        files += " '" + path + "'";
    }
    std::string out = run("/usr/bin/python3 " + sourcePath("toolkit/src/rfc2510/testdata/cmp_pyasn1_check.py") + files);
    // Runs after the script's output has been captured. Failure to remove the directory is
    // ignored.
    run(std::string("rm -rf '") + dir + "'");
    // Header fields every message shares, in the script's hex: senderKID is the eight octets of
    // kid, and the nonces are the values builtMessages set. same=True is the re-encoding check the
    // test name states.
    const char* common = "rest=0 same=True pvno=2 senderKID=7265663132333435 transactionID=00112233445566778899aabbccddeeff "
                         "senderNonce=00112233445566778899aabbccddeeff recipNonce=ffeeddccbbaa99887766554433221100";
    // Appended only to the ir and kur lines, whose shared request carries the public key and a
    // signature proof of possession.
    const std::string key = " key=a61a300d06092a864886f70d01010105000309003006020103020103 pop=signature";
    const std::map<std::string, std::string> expected = {
        {"error", "error " + std::string(common) + " status=2 text=refused"},
        {"genm", "genm " + std::string(common) + " infoType=1.3.6.1.5.5.7.4.1"},
        {"ip", "ip " + std::string(common) + " caPubs=2 status=0 cert=certificate"},
        {"ir", "ir " + std::string(common) + key},
        {"kur", "kur " + std::string(common) + key},
        {"pkiconf", "pkiconf " + std::string(common)},
        {"rp", "rp " + std::string(common) + " status=0"},
        {"rr", "rr " + std::string(common) + " entries=2 serial=300"},
    };
    std::istringstream lines(out);
    std::string line;
    int seen = 0;
    while (std::getline(lines, line)) {
        // Each output line starts with the file's base name. A line without ".der" keeps its whole
        // text as the name and fails the lookup below.
        std::string name = line.substr(0, line.find(".der"));
        ASSERT_TRUE(expected.count(name)) << line;
        EXPECT_EQ(name + ".der " + expected.at(name), line);
        ++seen;
    }
    // Eight is the number of messages builtMessages returns, so a file the script skipped is
    // caught here.
    EXPECT_EQ(8, seen) << out;
}

} // namespace
