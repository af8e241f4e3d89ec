// Encodings built with the setters, as the engines build their messages:
// what peers receive, and what a setter's odd input does to it.

#include "commonasn/StructureSupport.h"
#include "rfc2510/cmpTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using qltoolkit::OctetArray;
using qltoolkit::asntest::fromHex;
using qltoolkit::asntest::toHex;

namespace {

OctetArray h(const char* hex)
{
    return fromHex(hex);
}

// Builds a header first with only pvno, sender and recipient, then with every optional field set,
// and checks that the full form splits into twelve elements whose optional ones carry tags A0
// through A8 in ascending order.
TEST(CmpStructureEncoding, HeaderWritesMandatoryFieldsAloneOrEveryFieldInTagOrder)
{
    stPKIHeader hd;
    hd.setPvno(2);
    OctetArray s = h("810120"), r = h("810121");
    hd.setSender(s);
    hd.setRecipient(r);
    // With only the three mandatory setters called, no optional field appears in the encoding.
    EXPECT_EQ("3009020102810120810121", toHex(hd.doASNEncoding()));

    // The time is given as its 14 characters, not as DER, and kid is reused for four fields so
    // that each has a known one-byte value.
    OctetArray time("20261214221707", 14), alg = h("300906052b0e03021a0500"), kid = h("aa"), nonce = h("0402bbcc"),
               text = h("30040c026162"), info = h("3000");
    hd.setMessageTime(time);
    hd.setProtectionAlg(alg);
    hd.setSenderKID(kid);
    hd.setRecipKID(kid);
    hd.setTransactionID(kid);
    hd.setSenderNonce(kid);
    hd.setRecipNonce(nonce);
    hd.setFreeText(text);
    hd.setGeneralInfo(info);
    OctetArray all = hd.doASNEncoding();
    std::vector<OctetArray> elements;
    CToolkitBase trace;
    // Twelve elements are asked for, so a nonzero return or another count would mean that a field
    // was dropped, added or merged.
    ASSERT_EQ(0, qlstruct::readSequenceElements(trace, "", all, 12, &elements));
    ASSERT_EQ(12u, elements.size());
    const unsigned char tags[] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    // Elements 0 to 2 are the mandatory fields, so optional field i sits at index 3 + i.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(tags[i], elements[3 + i].getOctetValue()[0]) << i;
    // senderKID was given the raw byte aa and comes out wrapped once as an OCTET STRING inside A2,
    // while recipNonce in element 9 was given an already encoded OCTET STRING and sits inside A6
    // without a second wrap.
    EXPECT_EQ("a2030401aa", toHex(elements[5]));
    EXPECT_EQ("a6040402bbcc", toHex(elements[9]));
}

// Each of four optional fields gets an INTEGER where it expects another type, and the whole header
// must then encode to zero bytes rather than carry the stray value.
TEST(CmpStructureEncoding, HeaderWithAStoredFieldOfAnotherTypeEncodesEmpty)
{
    const char* bad = "020101";
    for (int field = 0; field < 4; ++field) {
        stPKIHeader hd;
        hd.setPvno(2);
        OctetArray s = h("810120"), v = h(bad);
        hd.setSender(s);
        hd.setRecipient(s);
        if (field == 0) hd.setProtectionAlg(v);
        if (field == 1) hd.setRecipNonce(v);
        if (field == 2) hd.setFreeText(v);
        if (field == 3) hd.setGeneralInfo(v);
        EXPECT_EQ(0, hd.doASNEncoding().getOctetLength()) << field;
    }
}

TEST(CmpStructureEncoding, ReceivedSenderNonceGoesOutAsRecipNonceUnchanged)
{
    OctetArray reply = h("3015020102810120810121a5040402ccdda4040402aabb");
    stPKIHeader in;
    ASSERT_EQ(0, in.doASNDecoding(reply));
    EXPECT_EQ("0402ccdd", toHex(in.getSenderNonce()));
    stPKIHeader out;
    out.setPvno(2);
    OctetArray s = h("810120");
    out.setSender(s);
    out.setRecipient(s);
    // getSenderNonce returns the nonce still in its OCTET STRING form, and setRecipNonce takes
    // that form as is, so the outgoing A6 holds the same four bytes.
    out.setRecipNonce(in.getSenderNonce());
    EXPECT_EQ("300f020102810120810120a6040402ccdd", toHex(out.doASNEncoding()));
}

// Each step feeds one structure's encoding into the next setter, the way a request with a
// signature proof is assembled.
TEST(CmpStructureEncoding, TemplateRequestAndProofAsTheEnginesBuildThem)
{
    stCertTemplate serialOnly;
    OctetArray serial = h("012c");
    serialOnly.setSerialNumber(serial);
    // A raw serial number is written directly inside tag 81, with no INTEGER header of its own.
    EXPECT_EQ("30048102012c", toHex(serialOnly.doASNEncoding()));

    stCertTemplate keyOnly;
    OctetArray spki = h("300f300906052b0e03021a0500030200ff");
    keyOnly.setPublicKey(spki);
    EXPECT_EQ("3011a60f300906052b0e03021a0500030200ff", toHex(keyOnly.doASNEncoding()));

    stCertTemplate badIssuer;
    OctetArray notName = h("020101");
    badIssuer.setIssuer(notName);
    // An issuer that is not a Name SEQUENCE makes the whole template encode to zero bytes.
    EXPECT_EQ(0, badIssuer.doASNEncoding().getOctetLength());

    stCertRequest req;
    req.setCertReqId(0);
    req.setCertTemplate(keyOnly.doASNEncoding());
    EXPECT_EQ("3016020100" "3011a60f300906052b0e03021a0500030200ff", toHex(req.doASNEncoding()));

    stPOPOSigningKeyInput input;
    OctetArray sender = h("810120");
    // Choice 0 places the sender under explicit tag A0, ahead of the public key.
    input.setChoiceValue(sender, 0);
    input.setPublicKey(spki);
    EXPECT_EQ("3016a003810120300f300906052b0e03021a0500030200ff", toHex(input.doASNEncoding()));

    stPOPOSigningKey sig;
    sig.setPoposkInput(input.doASNEncoding());
    // setAlgorithmIdentifier both stores the identifier and returns the encoding it built from the
    // dotted OID.
    EXPECT_EQ("300d06092a864886f70d01010b0500", toHex(sig.setAlgorithmIdentifier("1.2.840.113549.1.1.11")));
    OctetArray bits = h("abcd");
    EXPECT_EQ(0, sig.setSignature(bits, 0));
    OctetArray sigDer = sig.doASNEncoding();
    // Byte 2 comes just past the two-byte SEQUENCE header; it is A0, so the stored input is the
    // first element and is tagged.
    EXPECT_EQ(0xA0, sigDer.getOctetValue()[2]);

    stProofOfPossession pop;
    // Choice 1 retags the signing-key encoding: only its first byte becomes A1, and every later
    // byte must match.
    pop.setProofOfPossessionValue(sigDer, 1);
    OctetArray popDer = pop.doASNEncoding();
    EXPECT_EQ(0xA1, popDer.getOctetValue()[0]);
    EXPECT_EQ(toHex(sigDer).substr(2), toHex(popDer).substr(2));
    stProofOfPossession ra;
    OctetArray anything = h("3003020101");
    // Choice 0 writes a NULL under A0 instead of the value it was given.
    ra.setProofOfPossessionValue(anything, 0);
    EXPECT_EQ("a0020500", toHex(ra.doASNEncoding()));

    stPOPOPrivKey priv;
    OctetArray bitString = h("030200ab");
    // Choice 0 replaces the BIT STRING tag with 80 and keeps the length and content bytes.
    priv.setpopoPrivKeyValue(bitString, 0);
    EXPECT_EQ("800200ab", toHex(priv.doASNEncoding()));
}

TEST(CmpStructureEncoding, BodyConfirmationFailureInfoAndChoicesNeverSet)
{
    stPKIBody conf;
    OctetArray anything = h("3003020101");
    // Body type 19 writes a NULL in place of the supplied value, under tag B3, which is 0xA0 +
    // 0x13 (19).
    conf.setBodyValue(anything, 19);
    EXPECT_EQ("b3020500", toHex(conf.doASNEncoding()));
    stPKIBody genm;
    OctetArray content = h("3000");
    // Type 21 keeps the given content and wraps it in B5, which is 0xA0 + 0x15 (21).
    genm.setBodyValue(content, 21);
    EXPECT_EQ("b5023000", toHex(genm.doASNEncoding()));

    // These are the expected encodings for failure bits 0 to 9; bits 8 and 9 need a second content
    // octet, hence the longer strings.
    const char* bits[] = {"03020780", "03020640", "03020520", "03020410", "03020308",
                          "03020204", "03020102", "03020001", "0303070080", "0303060040"};
    for (int bit = 0; bit < 10; ++bit) {
        stPKIFailureInfo f;
        EXPECT_EQ(0, f.setFailureInfo(bit));
        EXPECT_EQ(bits[bit], toHex(f.doASNEncoding())) << bit;
        stPKIFailureInfo back;
        ASSERT_EQ(0, back.doASNDecoding(f.doASNEncoding()));
        // Decoding the encoding again must give back the same bit number.
        EXPECT_EQ(bit == 0 ? 0 : bit, back.getFailureInfo()) << bit;
    }

    // A choice that was never set reports type -1.
    EXPECT_EQ(-1, stCertOrEncCert().getCertOrEncCertType());
    stRevRepContent rp;
    OctetArray status = h("30053003020100"), notSeq = h("020101");
    rp.setStatus(status);
    // revCerts given a non-SEQUENCE comes out as an empty SEQUENCE under A0, after the status
    // list.
    rp.setRevCerts(notSeq);
    EXPECT_EQ("300b30053003020100a0023000", toHex(rp.doASNEncoding()));
}

// Appends past the old fixed capacity keep every element, in order, and
// the two count rules stay apart.
TEST(CmpStructureEncoding, HoldersKeepEveryAppendedElementWithTheirOwnCountRule)
{
    // For n = 60 the content is 180 bytes, past 127, so the length header changes form.
    for (int n : {0, 1, 3, 20, 21, 60}) {
        stGenMsgContent counted;
        Certificates lastIndex;
        stPKIFreeText texts;
        std::string expected;
        for (int i = 0; i < n; ++i) {
            unsigned char e[3] = {0x02, 0x01, static_cast<unsigned char>(i)};
            OctetArray element(e, 3);
            counted.setGenMsgContent(element);
            lastIndex.setCertificates(element);
            OctetArray text("x", 1);
            texts.setPKIFreeText(text);
            // Each element is the 3-byte INTEGER i, so the expected content grows by 6 hex
            // characters per element.
            expected += toHex(element);
        }
        EXPECT_EQ(n, counted.getIndex());
        EXPECT_EQ(n, lastIndex.getIndex());
        EXPECT_EQ(n, texts.getIndex());
        // The SEQUENCE header is the tag plus one length byte (4 hex) while the 3n content bytes
        // stay under 128, and the tag, 81 and the length (6 hex) above that: n = 20 gives 60 bytes
        // and skips 4, n = 60 gives 180 bytes and skips 6.
        EXPECT_EQ(expected, toHex(counted.doASNEncoding()).substr(n * 3 < 128 ? 4 : 6));
        EXPECT_EQ(toHex(counted.doASNEncoding()), toHex(lastIndex.doASNEncoding()));
        // Reads at index n or -1, just outside the filled range, return an empty array.
        EXPECT_EQ(0, counted.getGenMsgContent(n).getOctetLength());
        EXPECT_EQ(0, lastIndex.getCertificates(-1).getOctetLength());
        EXPECT_EQ(0, texts.getPKIFreeText(n).getOctetLength());

        if (n == 0)
            continue;
        Certificates decoded;
        ASSERT_EQ(0, decoded.doASNDecoding(lastIndex.doASNEncoding()));
        // After decoding, Certificates reports the last index, n - 1, where after appending it
        // reported n; stGenMsgContent reports n both ways, so loops over decoded data run to
        // getIndex() inclusively for the first and exclusively for the second.
        EXPECT_EQ(n - 1, decoded.getIndex());
        EXPECT_EQ(toHex(lastIndex.doASNEncoding()), toHex(decoded.doASNEncoding()));
        stGenMsgContent decodedCounted;
        ASSERT_EQ(0, decodedCounted.doASNDecoding(counted.doASNEncoding()));
        EXPECT_EQ(n, decodedCounted.getIndex());
    }

    stPOPODecKeyRespContent resp;
    resp.setPOPODecKeyRespContent(7);
    resp.setPOPODecKeyRespContent(9);
    // Each appended number becomes its own INTEGER, in append order.
    EXPECT_EQ("3006020107020109", toHex(resp.doASNEncoding()));
    // Index 2 is past the two entries and reads as 0.
    EXPECT_EQ(0, resp.getPOPODecKeyRespContent(2));
}

TEST(CmpStructureEncoding, ParameterChallengeRevocationAndAnnouncementClasses)
{
    stPBMParameter pbm;
    // The setters get raw bytes and a number, and the expected encoding shows the salt wrapped as
    // an OCTET STRING, the count as an INTEGER, and the order salt, owf, count, mac.
    OctetArray salt("ABCDEFGHIJ", 10), sha1 = h("300906052b0e03021a0500"), desMac = h("300906052b0e03020a0500");
    pbm.setSalt(salt);
    pbm.setOwf(sha1);
    pbm.setIterationCount(2);
    pbm.setMac(desMac);
    EXPECT_EQ("3025040a4142434445464748494a300906052b0e03021a0500020102300906052b0e03020a0500",
              toHex(pbm.doASNEncoding()));

    stChallenge ch;
    OctetArray w = h("aa"), c = h("bb");
    ch.setWitness(w);
    ch.setChallenge(c);
    // The raw witness and challenge bytes are each wrapped as an OCTET STRING.
    EXPECT_EQ("30060401aa0401bb", toHex(ch.doASNEncoding()));

    stRevDetails rd;
    OctetArray tmpl = h("30048102012c"), reason = h("03020780");
    rd.setCertDetails(tmpl);
    rd.setRevocationReason(reason);
    EXPECT_EQ("300a30048102012c03020780", toHex(rd.doASNEncoding()));

    stCRLAnnContent ann;
    OctetArray crl1 = h("3003020101"), crl2 = h("3003020102");
    ann.setCRLAnnContent(crl1);
    ann.setCRLAnnContent(crl2);
    EXPECT_EQ("300a30030201013003020102", toHex(ann.doASNEncoding()));

    stRevAnnContent rann;
    OctetArray empty;
    // An empty revocation time is refused at the setter with code 1008.
    EXPECT_EQ(1008, rann.setWillBeRevokedAt(empty));

    stOOBCertHash oob;
    OctetArray notSeq = h("020101"), hv = h("ff");
    oob.setHashVal(hv, 0);
    oob.setHashAlg(notSeq);
    // A hash algorithm that is not a SEQUENCE empties the whole encoding, even though a hash value
    // is set.
    EXPECT_EQ(0, oob.doASNEncoding().getOctetLength());
}

} // namespace

namespace {

// A SEQUENCE too short for the mandatory fields is refused with 3107 and a
// trace line of the class itself, instead of one element being taken for
// another.
TEST(CmpStructureDecoding, ShortSequencesFailWithTheClassOwnTraceLine)
{
    // Each case pairs a too-short input with a decoder for one class and the function name its
    // trace must contain.
    struct Case {
        const char* hex;
        std::function<int(OctetArray&, std::string*)> decode;
        const char* fn;
    };
    // with turns a factory into a decoder that runs doASNDecoding on a fresh object and copies its
    // debug message, using an empty string when the message is null.
    auto with = [](auto make) {
        return [make](OctetArray& der, std::string* trace) {
            auto o = make();
            int rc = o->doASNDecoding(der);
            *trace = o->peekDebugMsg() ? o->peekDebugMsg() : "";
            return rc;
        };
    };
    // stPBMParameter is expected to name doDecoding in its trace, not doASNDecoding.
    const Case cases[] = {
        {"3006020102810120", with([] { return std::make_unique<stPKIHeader>(); }), "stPKIHeader::doASNDecoding"},
        {"3003020100", with([] { return std::make_unique<stCertRequest>(); }), "stCertRequest::doASNDecoding"},
        {"300b3009020102810120810121", with([] { return std::make_unique<stPKIMessage>(); }),
         "stPKIMessage::doASNDecoding"},
        {"3003020100", with([] { return std::make_unique<stCertResponse>(); }), "stCertResponse::doASNDecoding"},
        {"3004a1023000", with([] { return std::make_unique<stCertRepMessage>(); }),
         "stCertRepMessage::doASNDecoding"},
        {"3000", with([] { return std::make_unique<stErrorMsgContent>(); }), "stErrorMsgContent::doASNDecoding"},
        {"3005a003810120", with([] { return std::make_unique<stPOPOSigningKeyInput>(); }),
         "stPOPOSigningKeyInput::doASNDecoding"},
        {"300c040a4142434445464748494a", with([] { return std::make_unique<stPBMParameter>(); }),
         "stPBMParameter::doDecoding"},
    };
    for (const Case& c : cases) {
        OctetArray der = fromHex(c.hex);
        std::string trace;
        EXPECT_EQ(3107, c.decode(der, &trace)) << c.fn;
        EXPECT_NE(std::string::npos, trace.find(c.fn)) << trace;
    }
}

} // namespace
