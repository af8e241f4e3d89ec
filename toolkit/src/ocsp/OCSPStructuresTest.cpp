// The request and response structures and the dissector over the published
// OCSP vectors of python3-cryptography-vectors (the fields they must give
// are what python3-cryptography reads from the same files), and edge cases
// of the holders, choices and tags.

#include "ocsp/OCSPLists.h"
#include "ocsp/checkOCSP.h"
#include "ocsp/ctOCSPDivideReq.h"
#include "ocsp/ctOCSPRequest.h"
#include "ocsp/ctOCSPResponse.h"
#include "ocsp/ocspTestSupport.h"
#include "ocsp/stAcceptableResponses.h"
#include "ocsp/stBasicOCSPResponse.h"
#include "ocsp/stCertInfo.h"
#include "ocsp/stCertStatus.h"
#include "ocsp/stOCSPRequest.h"
#include "ocsp/stOCSPResponse.h"
#include "ocsp/stOCSPResponseStatus.h"
#include "ocsp/stRequest.h"
#include "ocsp/stResponderID.h"
#include "ocsp/stResponseBytes.h"
#include "ocsp/stResponseData.h"
#include "ocsp/stRevokedInfo.h"
#include "ocsp/stSingleResponse.h"
#include "ocsp/stTBSRequest.h"
#include "rfc3280/derWalk.h"
#include "util/HTTPResponse.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace qltoolkit;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::toHex;

// Reads a named file from the OCSP folder of the installed cryptography vectors and gives its
// bytes as an OctetArray, so these tests need that package at this path.
OctetArray vector(const std::string& name)
{
    return structtest::bytes(
        structtest::readFile("/usr/lib/python3/dist-packages/cryptography_vectors/x509/ocsp/" + name));
}

// Wraps raw bytes, usually built with tlv, in an OctetArray so that decoders taking a non-const
// reference can read them.
OctetArray der(const std::string& s)
{
    return structtest::bytes(s);
}

// Hex of a std::string of raw bytes, so that expectations built with tlv can be compared with
// toHex of encoder output.
std::string hexOf(const std::string& bytes)
{
    return toHex(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
}

// Turns hex text into a raw byte string, so that literal DER pieces can be concatenated with tlv
// output.
std::string fromHexS(const std::string& h)
{
    return structtest::str(fromHex(h));
}

using derwalk::tlv;

// Expected values for one request file; the hashes and serial are lowercase hex of contents, not
// of whole TLVs.
struct RequestVector {
    const char* file;
    const char* nameHash;
    const char* keyHash;
    const char* serial;   // content bytes
    int requests;         // in the requestList
    // Expected result of verifyOCSPRequest; every row here expects 0.
    int divideRc;
    // Chooses between 0 and 6039 as the expected result of the dissector's extension getters.
    bool nonce;
};

// The two army rows differ only in the serial (0391ad against 0391ae), so a dissector that mixed
// up requests would fail one of them.
const RequestVector kRequests[] = {
    {"req-sha1.der", "38ca468c07448df48196c76d6d4c70519e60a7bd", "7975bb843acb2cde7a09be311b43bc1c2a4d5358",
     "0098d9e5c0b4c373552df77c5d0f1eb5128e4945f9", 1, 0, false},
    {"req-ext-nonce.der", "105fa67a80089db5279f35ce830b43889ea3c70d", "0f80611c823161d52f28e78d4638b42ce1c6d9e2",
     "01af1efbdd5eae0952320b24fe6b5568", 1, 0, true},
    // The extnID 1.3.6.1.5.5.7.48.1.2213 begins with the nonce's text but
    // is another extension.
    {"req-ext-unknown-oid.der", "105fa67a80089db5279f35ce830b43889ea3c70d",
     "0f80611c823161d52f28e78d4638b42ce1c6d9e2", "01af1efbdd5eae0952320b24fe6b5568", 1, 0, false},
    {"ocsp-army.valid-req.der", "992fc4e3c5ea9e8ea05de4b9a6ca3a773b8432c1",
     "8ec5b9ccfcce8e53b42acee8112acf9b296c67ca", "0391ad", 1, 0, false},
    {"ocsp-army.revoked-req.der", "992fc4e3c5ea9e8ea05de4b9a6ca3a773b8432c1",
     "8ec5b9ccfcce8e53b42acee8112acf9b296c67ca", "0391ae", 1, 0, false},
};

// Each request file is decoded and must re-encode to the same bytes. The test then walks it down
// to the first CertID, dissects it with ctOCSPDivideReq, and requires the holders and the
// dissector to agree on every field.
TEST(OCSPRequestVectors, FieldsAreThoseCryptographyReads)
{
    for (const auto& v : kRequests) {
        SCOPED_TRACE(v.file);
        OctetArray input = vector(v.file);
        stOCSPRequest request;
        // A decoder that dropped or reordered bytes would fail the round-trip comparison on the
        // next line.
        ASSERT_EQ(0, request.doASNDecoding(input));
        EXPECT_EQ(toHex(input), toHex(request.doASNEncoding()));
        stTBSRequest tbs;
        ASSERT_EQ(0, tbs.doASNDecoding(request.getTbsRequest()));
        RequestList list;
        ASSERT_EQ(0, list.doASNDecoding(tbs.getRequestList()));
        // getIndex of a decoded list is the last index, not the count, so a single Request gives
        // 0.
        EXPECT_EQ(v.requests - 1, list.getIndex());
        EXPECT_EQ(toHex(tbs.getRequestList()), toHex(list.doASNEncoding()));
        stRequest first;
        // The requestList bytes are decoded with stRequest, and its reqCert is expected to be the
        // same CertID bytes that the dissector returns below.
        ASSERT_EQ(0, first.doASNDecoding(tbs.getRequestList()));
        stCertInfo certID;
        ASSERT_EQ(0, certID.doASNDecoding(first.getReqCert()));
        // Every vector here uses the SHA-1 OID in dotted form.
        EXPECT_STREQ("1.3.14.3.2.26", certID.getOIDHashAlgorithm());
        EXPECT_EQ(v.nameHash, toHex(certID.getIssuerNameHash()));
        EXPECT_EQ(v.keyHash, toHex(certID.getIssuerKeyHash()));
        EXPECT_EQ(v.serial, toHex(certID.getCertSerialNumber()));
        EXPECT_EQ(toHex(first.getReqCert()), toHex(certID.doASNEncoding()));

        ctOCSPDivideReq dissect;
        // The dissector's debug message is printed only when the assertion fails.
        ASSERT_EQ(v.divideRc, dissect.verifyOCSPRequest(input)) << dissect.peekDebugMsg();
        OctetArray out;
        ASSERT_EQ(0, dissect.getIssuerKeyHash(&out));
        EXPECT_EQ(v.keyHash, toHex(out));
        ASSERT_EQ(0, dissect.getCertID(&out));
        EXPECT_EQ(toHex(first.getReqCert()), toHex(out));
        // A file without a nonce gives 6039 from both getters. This includes the unknown-OID file,
        // whose extension only shares the nonce's leading text.
        EXPECT_EQ(v.nonce ? 0 : 6039, dissect.getExtnID(&out));
        EXPECT_EQ(v.nonce ? 0 : 6039, dissect.getNonceExtensionID(&out));
        // These requests carry no signature, so the signature getters give their own codes and the
        // version reads as 0.
        EXPECT_FALSE(dissect.signedRequest);
        EXPECT_EQ(6033, dissect.getSignature(&out));
        EXPECT_EQ(6042, dissect.getSignatureAlgorithm(&out));
        EXPECT_EQ(0, dissect.getVersion());
    }
}

// Several Requests: the holder counts them all, the dissector takes the
// first; duplicate nonces read like one.
TEST(OCSPRequestVectors, MultipleRequestsAndDuplicateExtensions)
{
    // Decoded through the holders' constructors rather than doASNDecoding, so nothing here checks
    // their return codes.
    OctetArray multi = vector("req-multi-sha1.der");
    stOCSPRequest request(multi);
    stTBSRequest tbs(request.getTbsRequest());
    RequestList list;
    ASSERT_EQ(0, list.doASNDecoding(tbs.getRequestList()));
    // At least two Requests, since the last index is 1 or more.
    EXPECT_GE(list.getIndex(), 1);
    // One past the last index gives an empty buffer rather than failing.
    EXPECT_EQ(0, list.getRequestList(list.getIndex() + 1).getOctetLength());
    ctOCSPDivideReq dissect;
    ASSERT_EQ(0, dissect.verifyOCSPRequest(multi));
    OctetArray certID;
    ASSERT_EQ(0, dissect.getCertID(&certID));
    // The dissector's CertID sits 4 hex digits (2 bytes) into the first Request, right after its
    // tag and a one-byte length, which shows it came from the first Request.
    EXPECT_EQ(toHex(list.getRequestList(0)).find(toHex(certID)), 4u);

    OctetArray dup = vector("req-duplicate-ext.der");
    ctOCSPDivideReq dissectDup;
    EXPECT_EQ(0, dissectDup.verifyOCSPRequest(dup));
    // Duplicate nonce extensions still pass, and the flag shows that the extensions were scanned.
    EXPECT_TRUE(dissectDup.extensionsScanned);
}

// Expected values for one response file; the serial is hex of the INTEGER content.
struct ResponseVector {
    const char* file;
    int status;
    int certStatus;          // -1 when not read
    const char* serial;
    // Expected getReasonValue; -1 where no reason is carried.
    int reason;
    const char* thisUpdate;  // UTC
    // Number of SingleResponses; 0 stops the test after the status checks.
    int responses;
    // Expected getResponseBytes result; the test pins these codes rather than expecting 0.
    int checker;             // with the test root as the trusted CA
};

// Rows with a certStatus of -1 skip the per-response fields. The army file only has its 20
// SingleResponses checked. The last two rows carry no responseBytes.
const ResponseVector kResponses[] = {
    {"resp-sha256.der", 0, 0, "031c787a7dc90295007bc5f2220b3b527af0", -1, "20180830110000", 1, 6058},
    {"resp-delegate-unknown-cert.der", 0, 2, "6372742e73683fadcfcbaead410f72bee1fd3223", -1, "20180901130210", 1,
     6058},
    {"resp-responder-key-hash.der", 0, 1, "0fa0a21e15c20bbe1d68ea8fe7706635", -1, "20180901134520", 1, 6058},
    {"resp-revoked.der", 0, 1, "01af1efbdd5eae0952320b24fe6b5568", -1, "20180831174919", 1, 6058},
    {"resp-revoked-reason.der", 0, 1, "081d8b989e92fae68956dce62a893209a1bc24d3", 4, "20180901194817", 1, 6058},
    {"resp-revoked-no-next-update.der", 0, 1, "3f20", -1, "20181023002854", 1, 6058},
    {"resp-sct-extension.der", 0, 0, "23bf9a6c2bf9a2f0db5ecb4143caab63ad3871d3", -1, "20191116023049", 1, 6058},
    {"resp-single-extension-reason.der", 0, 0, "3f20", -1, "20191110042749", 1, 6058},
    {"resp-unknown-extension.der", 0, 1, "081d8b989e92fae68956dce62a893209a1bc24d3", 4, "20180901194817", 1,
     6058},
    {"resp-invalid-signature-oid.der", 0, 0, "031c787a7dc90295007bc5f2220b3b527af0", -1, "20180830110000", 1,
     6058},
    {"ocsp-army.deps.mil-resp.der", 0, -1, "", -1, "", 20, 6058},
    {"resp-unauthorized.der", 6, -1, "", -1, "", 0, 6046},
    {"resp-successful-no-response-bytes.der", 0, -1, "", -1, "", 0, 6046},
};

TEST(OCSPResponseVectors, FieldsAreThoseCryptographyReads)
{
    // The root certificate is loaded once and given to every checker as its CA.
    OctetArray root = ocsptest::certDer("root.pem");
    for (const auto& v : kResponses) {
        SCOPED_TRACE(v.file);
        OctetArray input = vector(v.file);
        stOCSPResponse response;
        ASSERT_EQ(0, response.doASNDecoding(input));
        EXPECT_EQ(toHex(input), toHex(response.doASNEncoding()));
        // The status is read twice, by the plain holder and by ctOCSPResponse, and both must give
        // the table's value.
        stOCSPResponseStatus status(response.getResponseStatus());
        EXPECT_EQ(v.status, status.getOCSPResponseStatus());

        ctOCSPResponse checker;
        checker.setCACertificate(root);
        ASSERT_EQ(0, checker.doASNDecoding(input));
        EXPECT_EQ(v.status, checker.getResponseStatus());
        // With the root as CA, every file with responseBytes gives 6058 and the two without give
        // 6046.
        EXPECT_EQ(v.checker, checker.getResponseBytes()) << checker.peekDebugMsg();
        // The unauthorized and no-response-bytes files stop here, since they have no structures to
        // walk.
        if (v.responses == 0)
            continue;

        stResponseBytes bytes(response.getResponseBytes());
        // Only the basic response type is expected in these vectors.
        EXPECT_STREQ("1.3.6.1.5.5.7.48.1.1", bytes.getResponseType());
        stBasicOCSPResponse basic;
        ASSERT_EQ(0, basic.doASNDecoding(bytes.getResponse()));
        EXPECT_EQ(toHex(bytes.getResponse()), toHex(basic.doASNEncoding()));
        stResponseData data;
        ASSERT_EQ(0, data.doASNDecoding(basic.getTbsResponseData()));
        EXPECT_EQ(toHex(basic.getTbsResponseData()), toHex(data.doASNEncoding()));
        Responses responses;
        ASSERT_EQ(0, responses.doASNDecoding(data.getResponses()));
        EXPECT_EQ(v.responses - 1, responses.getIndex());
        EXPECT_EQ(toHex(data.getResponses()), toHex(responses.doASNEncoding()));
        // `<=` because getIndex is the last index; for the army file i runs from 0 to 19.
        for (int i = 0; i <= responses.getIndex(); ++i) {
            stSingleResponse single;
            ASSERT_EQ(0, single.doASNDecoding(responses.getResponses(i)));
            EXPECT_EQ(toHex(responses.getResponses(i)), toHex(single.doASNEncoding()));
        }
        if (v.certStatus < 0)
            continue;
        // Only the first SingleResponse is checked field by field.
        stSingleResponse single(responses.getResponses(0));
        // getThisUpdate gives 14 digits without the trailing Z, as in the table.
        EXPECT_EQ(v.thisUpdate, structtest::str(single.getThisUpdate()));
        stCertStatus certStatus;
        ASSERT_EQ(0, certStatus.doASNDecoding(single.getCertStatus()));
        EXPECT_EQ(v.certStatus, certStatus.getCertStatus());
        EXPECT_EQ(v.reason, certStatus.getReasonValue());
        stCertInfo certID;
        ASSERT_EQ(0, certID.doASNDecoding(single.getCertID()));
        EXPECT_EQ(v.serial, toHex(certID.getCertSerialNumber()));
        stResponderID responder;
        ASSERT_EQ(0, responder.doASNDecoding(data.getResponderID()));
        // The test only requires that some responder choice was recorded, whichever it is.
        EXPECT_NE(0, responder.getByResponderID());
    }
}

// Status values: 0A 01 09 is none of the seven; a long or negative value
// is no status either.
TEST(OCSPStructures, ResponseStatusValues)
{
    struct {
        const char* hex;
        int status;
    } rows[] = {{"0a0100", 0}, {"0a0106", 6}, {"0a0109", 7}, {"0a020100", 7}, {"0a01ff", 7}};
    for (auto& r : rows) {
        stOCSPResponseStatus s;
        OctetArray in = fromHex(r.hex);
        ASSERT_EQ(0, s.doASNDecoding(in));
        EXPECT_EQ(r.status, s.getOCSPResponseStatus()) << r.hex;
    }
    // A holder that has decoded nothing reports 7.
    stOCSPResponseStatus s;
    EXPECT_EQ(7, s.getOCSPResponseStatus());
    s.setOCSPResponseStatus(OCSP_tryLater);
    // "other status" is only ever read, never encoded; a value outside the
    // enumeration cannot even be formed without undefined behaviour.
    s.setOCSPResponseStatus(OCSP_otherStatus);
    // Setting otherStatus left the earlier tryLater value, 3, in place, so the encoding is
    // ENUMERATED 3.
    EXPECT_EQ(3, s.getOCSPResponseStatus());
    EXPECT_EQ("0a0103", toHex(s.doASNEncoding()));
}

// Decoders refuse what would make one member read as another: a short
// CertID, a SingleResponse without thisUpdate, tags where none belong.
TEST(OCSPStructures, MalformedInputsAreRefused)
{
    // Building blocks: an AlgorithmIdentifier with the SHA-1 OID and no parameters, a 20-byte
    // OCTET STRING of 0x11, and a one-byte INTEGER.
    const std::string alg = tlv(0x30, fromHexS("06052b0e03021a"));
    const std::string hash = tlv(0x04, std::string(20, '\x11'));
    const std::string serial = tlv(0x02, "\x01");
    // decode is a plain function pointer, which the capture-free lambdas below convert to.
    struct Row {
        const char* what;
        std::string input;
        int (*decode)(OctetArray&);
        int rc;
    };
    // Each lambda decodes into a fresh holder and returns only its code.
    auto certID = [](OctetArray& d) { stCertInfo c; return c.doASNDecoding(d); };
    auto response = [](OctetArray& d) { stOCSPResponse r; return r.doASNDecoding(d); };
    auto ocspRequest = [](OctetArray& d) { stOCSPRequest r; return r.doASNDecoding(d); };
    auto request = [](OctetArray& d) { stRequest r; return r.doASNDecoding(d); };
    auto single = [](OctetArray& d) { stSingleResponse s; return s.doASNDecoding(d); };
    auto certs = [](OctetArray& d) { Certs c; return c.doASNDecoding(d); };
    auto tbs = [](OctetArray& d) { stTBSRequest t; return t.doASNDecoding(d); };
    // A GeneralizedTime TLV, used as thisUpdate and as the untagged extra field.
    const std::string gt = tlv(0x18, "20240101000000Z");
    // Row by row: a CertID with one hash too few, and one whose serial is an OCTET STRING, are
    // refused. A response holding only a status is accepted. Untagged second SEQUENCEs give 7001.
    // The Certs content is two zero bytes, an element of tag 0 and length 0. A [3] after
    // thisUpdate ends the SingleResponse read, while an untagged second time gives -1.
    Row rows[] = {
        {"CertID of three elements", tlv(0x30, alg + hash + serial), certID, 3107},
        {"CertID of four", tlv(0x30, alg + hash + hash + serial), certID, 0},
        {"CertID serial as OCTET STRING", tlv(0x30, alg + hash + hash + hash), certID, 3113},
        {"OCSPResponse status only", fromHexS("3003") + fromHexS("0a0103"), response, 0},
        {"OCSPResponse plain second SEQUENCE", tlv(0x30, fromHexS("0a0100") + tlv(0x30, "")), response, 7001},
        {"OCSPRequest plain second SEQUENCE", tlv(0x30, tlv(0x30, "") + tlv(0x30, fromHexS("0500"))), ocspRequest,
         7001},
        {"Request extensions untagged", tlv(0x30, tlv(0x30, tlv(0x30, alg) + tlv(0x30, ""))), request, 7001},
        {"empty requestList", fromHexS("3000"), request, 3107},
        {"SingleResponse without thisUpdate", tlv(0x30, tlv(0x30, alg) + fromHexS("8000")), single, 3107},
        {"SingleResponse untagged extra", tlv(0x30, tlv(0x30, alg) + fromHexS("8000") + gt + gt), single, -1},
        {"SingleResponse [3] ends the read", tlv(0x30, tlv(0x30, alg) + fromHexS("8000") + gt + tlv(0xA3, gt)),
         single, 0},
        {"Certs content of zero bytes", tlv(0x30, std::string(2, '\0')), certs, 5001},
        {"TBSRequest without requestList", tlv(0x30, tlv(0xA0, fromHexS("020100"))), tbs, 3107},
        {"TBSRequest with [3] after the list", tlv(0x30, tlv(0x30, "") + tlv(0xA3, fromHexS("0500"))), tbs, 0},
        {"TBSRequest with a bare INTEGER", tlv(0x30, fromHexS("020100") + tlv(0x30, "")), tbs, 3107},
    };
    for (auto& r : rows) {
        OctetArray in = der(r.input);
        int rc = r.decode(in);
        // Both branches assert equality; rows with rc 0 must simply decode.
        if (r.rc == 0)
            EXPECT_EQ(0, rc) << r.what;
        else
            EXPECT_EQ(r.rc, rc) << r.what;
    }
}

// More than twenty elements are all kept and re-encoded; a getter past the
// end gives an empty buffer; getIndex follows the direction.
TEST(OCSPStructures, HoldersGrowAndCountByDirection)
{
    OctetArray cert = ocsptest::certDer("target.pem");
    Certs built;
    for (int i = 0; i < 21; ++i)
        built.setCerts(cert);
    // A holder being built counts its elements: 21 setCerts calls give 21.
    EXPECT_EQ(21, built.getIndex());
    OctetArray encoded(built.doASNEncoding());
    Certs read;
    ASSERT_EQ(0, read.doASNDecoding(encoded));
    // The decoded holder gives the last index instead: 20 for 21 certificates, so it keeps more
    // than twenty.
    EXPECT_EQ(20, read.getIndex());
    EXPECT_EQ(toHex(cert), toHex(read.getCerts(20)));
    // Indexes past either end give an empty buffer.
    EXPECT_EQ(0, read.getCerts(21).getOctetLength());
    EXPECT_EQ(0, read.getCerts(-1).getOctetLength());
    EXPECT_EQ(toHex(encoded), toHex(read.doASNEncoding()));

    RequestList list;
    OctetArray a = der(tlv(0x30, tlv(0x30, "a"))), b = der(tlv(0x30, tlv(0x30, "b")));
    list.setRequestList(a);
    list.setRequestList(b);
    // Built by hand, two elements give 2.
    EXPECT_EQ(2, list.getIndex());
    // Each element is written as given, inside one outer SEQUENCE, with no further wrapping.
    EXPECT_EQ(hexOf(tlv(0x30, tlv(0x30, tlv(0x30, "a")) + tlv(0x30, tlv(0x30, "b")))), toHex(list.doASNEncoding()));

    stAcceptableResponses types;
    types.setAcceptableResponses("1.3.6.1.5.5.7.48.1.1");
    EXPECT_EQ("300b06092b0601050507300101", toHex(types.doASNEncoding()));
    // The built holder reads back empty. Only a decoded holder, as below, yields the OID, at index
    // 0.
    EXPECT_STREQ("", types.getAcceptableResponses());
    stAcceptableResponses readTypes;
    OctetArray typesDer = fromHex("300b06092b0601050507300101");
    ASSERT_EQ(0, readTypes.doASNDecoding(typesDer));
    EXPECT_EQ(0, readTypes.getIndex());
    EXPECT_STREQ("1.3.6.1.5.5.7.48.1.1", readTypes.getAcceptableResponses());
}

TEST(OCSPStructures, ChoicesAndTags)
{
    // byKey: decoded as the whole KeyHash TLV, encoded from the bare hash.
    std::string hash(20, '\x42');
    // byKey is [2] around an OCTET STRING holding a 20-byte hash of 0x42.
    OctetArray byKey = der(tlv(0xA2, tlv(0x04, hash)));
    stResponderID read;
    ASSERT_EQ(0, read.doASNDecoding(byKey));
    EXPECT_EQ(2, read.getByResponderID());
    // The choice data keeps the OCTET STRING TLV, not just the hash.
    EXPECT_EQ(hexOf(tlv(0x04, hash)), toHex(read.getChoicedData()));
    stResponderID built;
    OctetArray bare = der(hash);
    // Given the bare hash, the holder adds the OCTET STRING and the [2] tag itself, so it rebuilds
    // byKey exactly.
    built.setChoiceValue(bare, BYRESPONDERID_byKey);
    EXPECT_EQ(toHex(byKey), toHex(built.doASNEncoding()));

    // CertStatus: good, unknown, revoked with reason in UTC+9, twice alike.
    OctetArray good = fromHex("8000"), unknown = fromHex("8200");
    stCertStatus g, u;
    ASSERT_EQ(0, g.doASNDecoding(good));
    ASSERT_EQ(0, u.doASNDecoding(unknown));
    EXPECT_EQ(0, g.getCertStatus());
    EXPECT_EQ(2, u.getCertStatus());
    stRevokedInfo info;
    // The time is given as local time. The expected bytes hold only in a UTC+9 zone, where
    // 12:04:05 is written as 03:04:05Z.
    info.setRevocationTime("20240102120405");
    info.setRevocationReason(1);
    OctetArray infoDer(info.doASNEncoding());
    // Reason 1 is written as [0] around ENUMERATED 1, after the GeneralizedTime.
    EXPECT_EQ(hexOf(tlv(0x30, tlv(0x18, "20240102030405Z") + fromHexS("a0030a0101"))), toHex(infoDer));
    stCertStatus revoked;
    // Choice 1 (revoked) takes the whole RevokedInfo DER.
    revoked.setChoiceValue(infoDer, 1);
    OctetArray once(revoked.doASNEncoding());
    // A second encoding gives the same bytes, so encoding does not alter the holder.
    EXPECT_EQ(toHex(once), toHex(revoked.doASNEncoding()));
    stCertStatus back;
    ASSERT_EQ(0, back.doASNDecoding(once));
    EXPECT_EQ(1, back.getCertStatus());
    EXPECT_EQ(1, back.getReasonValue());
    OctetArray time;
    back.getRevocationTime(&time);
    // Reading back turns the UTC time into local time again, matching the value that was set.
    EXPECT_EQ("20240102120405", structtest::str(time));

    // TBSRequest version: written [0] first; a version that is no INTEGER
    // empties the encoding.
    stTBSRequest tbs;
    OctetArray version = fromHex("020100"), list = fromHex("3000");
    tbs.setVersion(version);
    tbs.setRequestList(list);
    // [0] holding the version comes before the requestList: a0 03 020100, then 3000.
    EXPECT_EQ("3007a0030201003000", toHex(tbs.doASNEncoding()));
    stTBSRequest badVersion;
    OctetArray notInteger = fromHex("040100");
    badVersion.setVersion(notInteger);
    badVersion.setRequestList(list);
    // A version that is an OCTET STRING instead of an INTEGER gives an empty encoding, not an
    // error code.
    EXPECT_EQ(0, badVersion.doASNEncoding().getOctetLength());

    // A requestorName of a directoryName decodes to the Name.
    std::string name = tlv(0x30, tlv(0x31, tlv(0x30, fromHexS("0603550403") + tlv(0x0C, "x"))));
    // requestorName is [1] holding a directoryName [4], followed by an empty requestList.
    OctetArray withName = der(tlv(0x30, tlv(0xA1, tlv(0xA4, name)) + tlv(0x30, "")));
    stTBSRequest named;
    ASSERT_EQ(0, named.doASNDecoding(withName));
    // Both tags are stripped, leaving the Name itself.
    EXPECT_EQ(hexOf(name), toHex(named.getRequestorName()));
}

// The request line's target and the reply reader the exchange uses.
TEST(OCSPExchange, RequestTargetAndReplyReader)
{
    // A null or empty path gives "/", and a missing leading slash is added. Space, '?' and a lone
    // '%' are percent-encoded, while an existing escape such as %2F passes through. CR and LF are
    // encoded, so the path cannot add header lines.
    struct {
        const char* path;
        const char* target;
    } paths[] = {{nullptr, "/"},
                 {"", "/"},
                 {"/ocsp", "/ocsp"},
                 {"ocsp", "/ocsp"},
                 {"KORVEL-OCSP-Server", "/KORVEL-OCSP-Server"},
                 {"a b/c?d", "/a%20b/c%3Fd"},
                 {"x%2Fy", "/x%2Fy"},
                 {"100%", "/100%25"},
                 {"p\r\nHost: evil", "/p%0D%0AHost:%20evil"}};
    for (auto& p : paths)
        EXPECT_EQ(p.target, ctOCSPRequest::requestTarget(p.path)) << (p.path ? p.path : "(null)");

    // Header names are matched without regard to case, with spaces allowed after the colon. The
    // body is cut at Content-Length (7 bytes sent, 5 kept). Without a length it is read to the end
    // of the source. A body shorter than declared is refused, and the status comes from the code
    // on the status line, not from any "200 OK" text.
    struct {
        std::string reply;
        int rc;
        std::string body;
    } replies[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n12345", 0, "12345"},
        {"HTTP/1.0 200 OK\r\ncontent-LENGTH:   5\r\n\r\n1234567", 0, "12345"},
        {"HTTP/1.0 200 OK\r\nContent-Type: x\r\n\r\nto the close", 0, "to the close"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\n12345", CHTTPResponse::kBadResponse, ""},
        {"HTTP/1.0 500 200 OK\r\n\r\n200 OK", CHTTPResponse::kNotOK, ""},
        {"<html>200 OK</html>", CHTTPResponse::kNotHTTP, ""},
        {"HTTP/1.0 200 OK\r\nContent-Length: 2000000\r\n\r\n", CHTTPResponse::kBadResponse, ""},
    };
    for (auto& r : replies) {
        CMemorySource src(r.reply.data(), r.reply.size());
        unsigned char* body = nullptr;
        size_t length = 0;
        // Replies are bounded by the same kMaxReply that ctOCSPRequest uses.
        int rc = CHTTPResponse::Read(src, ctOCSPRequest::kMaxReply, &body, &length);
        EXPECT_EQ(r.rc, rc) << r.reply;
        if (rc == 0) {
            EXPECT_EQ(r.body, std::string(reinterpret_cast<char*>(body), length));
        }
        // body is freed on every row; on a failed read it may still be null, and free on a null
        // pointer does nothing.
        free(body);
    }
}

// CertIDs and nonces are compared whole: a prefix never matches, and a
// SHA-1 identifier with NULL parameters names the same hash as one without.
TEST(OCSPFacade, CertIDAndNonceCompareWhole)
{
    const std::string hash(20, '\x11');
    // Builds a CertID whose name hash is always the 20 bytes of 0x11; only the algorithm, key hash
    // and serial vary.
    auto certID = [&](const std::string& alg, const std::string& keyHash, const std::string& serial) {
        return der(tlv(0x30, alg + tlv(0x04, hash) + tlv(0x04, keyHash) + tlv(0x02, serial)));
    };
    const std::string sha1 = tlv(0x30, fromHexS("06052b0e03021a"));
    const std::string sha1Null = tlv(0x30, fromHexS("06052b0e03021a0500"));
    // The asked CertID has serial content 30 01 and the asked nonce is the bare text "12345678".
    OctetArray asked = certID(sha1, hash, "\x30\x01");
    OctetArray nonce = der("12345678");
    struct {
        const char* what;
        OctetArray answer;
        OctetArray nonce;
        int rc;
    } rows[] = {
        {"same", certID(sha1, hash, "\x30\x01"), der("12345678"), 0},
        {"NULL parameters", certID(sha1Null, hash, "\x30\x01"), der("12345678"), 0},
        {"wrapped nonce", certID(sha1, hash, "\x30\x01"), der(tlv(0x04, "12345678")), 0},
        {"other serial", certID(sha1, hash, "\x30\x02"), der("12345678"), 16777274},
        {"serial prefix", certID(sha1, hash, "\x30"), der("12345678"), 16777274},
        {"short key hash", certID(sha1, hash.substr(0, 4), "\x30\x01"), der("12345678"), 16777274},
        {"one-byte nonce", certID(sha1, hash, "\x30\x01"), der("1"), 6112},
        {"longer nonce", certID(sha1, hash, "\x30\x01"), der("123456789"), 6112},
        {"not a CertID", der(tlv(0x30, sha1)), der("12345678"), 16777274},
    };
    for (auto& r : rows) {
        // A fresh facade for each row, so no state carries over.
        checkOCSP facade;
        EXPECT_EQ(r.rc, facade.verifyOCSPResponse_CertID(asked, nonce, r.answer, r.nonce)) << r.what;
    }
}

} // namespace
