// The enveloped-data structure classes on hand-built DER: optional
// elements under their context tags, element counts, the recipient
// identifier's three forms and a recipient list longer than any fixed set
// of slots.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/QLTTestSupport.h"
#include "pkcs7/EnvelopedData.h"

using qltoolkit::OctetArray;
using qlttest::Bytes;
using qlttest::fromHex;
using qlttest::hex;

namespace {

// These helpers convert between test byte vectors, OctetArray and hex; bytes copies
// getOctetLength() octets from the array's start.
OctetArray oa(const Bytes& b) { return OctetArray(b.data(), int(b.size())); }
Bytes bytes(const OctetArray& o) { return Bytes(o.getOctetValue(), o.getOctetValue() + o.getOctetLength()); }
OctetArray oaHex(const std::string& h) { return oa(fromHex(h)); }

// Builds one DER TLV. Lengths below 128 use the short form, lengths up to 255 use 81 nn, and
// longer ones use 82 with two length octets. For example, the eleven-recipient SET below has 495
// content octets and gets 31 82 01 EF.
Bytes tlv(unsigned char tag, const Bytes& content) {
  Bytes out{tag};
  size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<unsigned char>(n));
  } else if (n < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<unsigned char>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<unsigned char>(n >> 8));
    out.push_back(static_cast<unsigned char>(n));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// Joins the byte vectors in the order given.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kVersion0 = fromHex("020100");
const Bytes kVersion2 = fromHex("020102");
// A KeyTransRecipientInfo by issuer and serial: issuer CN=A, serial 5.
const Bytes kIssuerSerial =
    tlv(0x30, cat({tlv(0x30, tlv(0x31, tlv(0x30, fromHex("0603550403130141")))), fromHex("020105")}));
const Bytes kRsaAlg = fromHex("300d06092a864886f70d0101010500");
// The content is 3 + 19 + 15 + 6 = 43 octets (version, issuer and serial, algorithm, four-octet
// key), so the whole entry is 45 octets.
const Bytes kKtri = tlv(0x30, cat({kVersion0, kIssuerSerial, kRsaAlg, tlv(0x04, Bytes(4, 0xEE))}));
const Bytes kRecipients = tlv(0x31, kKtri);
// EncryptedContentInfo { data, aes128-CBC with an IV, [0] ciphertext }.
const Bytes kEci = tlv(0x30, cat({fromHex("06092a864886f70d010701"),
                                  tlv(0x30, cat({fromHex("0609608648016503040102"),
                                                 tlv(0x04, Bytes(16, 0x11))})),
                                  tlv(0x80, Bytes(16, 0x22))}));
// An originatorInfo as it appears inside EnvelopedData, where the outer [0] is the field tag. The
// decoder holds it as a universal SEQUENCE, which the test checks by its first octet 0x30.
const Bytes kOriginator = tlv(0xA0, tlv(0xA0, tlv(0x30, fromHex("0500"))));
// An unprotectedAttrs under [1] holding one attribute; once decoded it is held as a SET with first
// octet 0x31.
const Bytes kAttrs = tlv(0xA1, tlv(0x30, cat({fromHex("06032a0304"), tlv(0x31, fromHex("0500"))})));

TEST(EnvelopedStructures, EnvelopedDataOptionalElementsByTheirTags) {
  struct Case {
    const char* name;
    Bytes der;
    int rc;
    bool originator;
    bool attrs;
  };
  // Five elements pass only when the second one is the [0] originatorInfo. The too-long case also
  // has five elements but no [0], so it gets 3107, while a [1] in second place or a [2] in last
  // place gets 3313.
  const std::vector<Case> cases = {
      {"three elements", tlv(0x30, cat({kVersion0, kRecipients, kEci})), 0, false, false},
      {"originatorInfo [0]", tlv(0x30, cat({kVersion2, kOriginator, kRecipients, kEci})), 0, true, false},
      {"unprotectedAttrs [1]", tlv(0x30, cat({kVersion2, kRecipients, kEci, kAttrs})), 0, false, true},
      {"both", tlv(0x30, cat({kVersion2, kOriginator, kRecipients, kEci, kAttrs})), 0, true, true},
      {"second element [1]", tlv(0x30, cat({kVersion2, kAttrs, kRecipients, kEci})), 3313, false, false},
      {"last element [2]", tlv(0x30, cat({kVersion2, kRecipients, kEci, tlv(0xA2, fromHex("0500"))})), 3313,
       false, false},
      {"too short", tlv(0x30, cat({kVersion0, kRecipients})), 3107, false, false},
      {"too long", tlv(0x30, cat({kVersion2, kRecipients, kEci, kAttrs, kAttrs})), 3107, false, false},
      {"tagged version", tlv(0x30, cat({fromHex("800100"), kRecipients, kEci})), 3113, false, false},
  };
  for (const auto& c : cases) {
    EnvelopedData ed;
    OctetArray in = oa(c.der);
    EXPECT_EQ(ed.doASNDecoding(in), c.rc) << c.name;
    if (c.rc != 0) continue;
    EXPECT_EQ(ed.getOriginatorInfoPresent(), c.originator) << c.name;
    EXPECT_EQ(ed.getUnprotectedAttrsPresent(), c.attrs) << c.name;
    EXPECT_EQ(hex(bytes(ed.getRecipientInfos())), hex(kRecipients)) << c.name;
    EXPECT_EQ(hex(bytes(ed.getEncryptedContentInfo())), hex(kEci)) << c.name;
    if (c.originator) {
      EXPECT_EQ(ed.getOriginatorInfo().getOctetValue()[0], 0x30) << c.name;
    }
    if (c.attrs) {
      EXPECT_EQ(ed.getUnprotectedAttrs().getOctetValue()[0], 0x31) << c.name;
    }
    // Re-encoding must give back the input byte for byte, which shows that the optional elements
    // are put back under their [0] and [1] tags.
    EXPECT_EQ(hex(bytes(ed.doASNEncoding())), hex(c.der)) << c.name << ": encoding restores the input";
  }
}

// A fourth element that is an untagged SET is neither an error nor taken as unprotectedAttrs.
TEST(EnvelopedStructures, UntaggedSetAfterContentIsIgnored) {
  EnvelopedData ed;
  OctetArray in = oa(tlv(0x30, cat({kVersion0, kRecipients, kEci, tlv(0x31, fromHex("0500"))})));
  EXPECT_EQ(ed.doASNDecoding(in), 0);
  EXPECT_FALSE(ed.getUnprotectedAttrsPresent());
}

// Three, four and five elements go through both subclasses; only four decode, and the four-element
// entry re-encodes to kKtri.
TEST(EnvelopedStructures, KeyTransportEntriesNeedFourElements) {
  for (int n : {3, 4, 5}) {
    Bytes content = cat({kVersion0, kIssuerSerial, kRsaAlg});
    if (n >= 4) content = cat({content, tlv(0x04, Bytes(4, 0xEE))});
    if (n == 5) content = cat({content, fromHex("0500")});
    OctetArray der = oa(tlv(0x30, content));
    RecipientInfo ri;
    KeyTransRecipientInfo kt;
    EXPECT_EQ(ri.doASNDecoding(der), n == 4 ? 0 : 3107) << n;
    EXPECT_EQ(kt.doASNDecoding(der), n == 4 ? 0 : 3107) << n;
    if (n != 4) continue;
    EXPECT_EQ(hex(bytes(ri.getIssuerAndSerialNumber())), hex(kIssuerSerial));
    EXPECT_EQ(hex(bytes(kt.getRid())), hex(kIssuerSerial));
    EXPECT_STREQ(kt.getKeyEncryptionAlgorithm(), "1.2.840.113549.1.1.1");
    EXPECT_EQ(hex(bytes(kt.getEncryptedKey())), "eeeeeeee");
    EXPECT_EQ(hex(bytes(kt.doASNEncoding())), hex(kKtri));
  }
}

// A built entry has 3 (version) + 6 ([0] rid) + 15 (algorithm with NULL) + 4 (key) = 28 content
// octets, hence the 30 1c header.
TEST(EnvelopedStructures, MadeRecipientInfoEncodesWithNullParameters) {
  KeyTransRecipientInfo kt;
  kt.setVersion(2);
  OctetArray rid = oaHex("800401020304");
  kt.setRid(rid);
  kt.setKeyEncryptionAlgorithm("1.2.840.113549.1.1.1");
  OctetArray key = oaHex("aabb");
  kt.setEncryptedKey(key);
  EXPECT_EQ(hex(bytes(kt.doASNEncoding())), "301c020102800401020304" + hex(kRsaAlg) + "0402aabb");
}

// Covers the three value forms: bare octets after decoding a [0], an OCTET STRING turned into a
// [0] on encoding, and a SEQUENCE kept whole as kind 1.
TEST(EnvelopedStructures, RecipientIdentifierForms) {
  std::string id(40, 'a');  // 20 bytes of 0xaa
  RecipientIdentifier decoded;
  OctetArray tagged = oaHex("8014" + id);
  ASSERT_EQ(decoded.doASNDecoding(tagged), 0);
  EXPECT_EQ(decoded.getIdentifierName(), 2);
  EXPECT_EQ(hex(bytes(decoded.getChoiceValue())), id);
  EXPECT_EQ(hex(bytes(decoded.doASNEncoding())), "8014" + id);

  RecipientIdentifier made;
  OctetArray octetString = oaHex("0414" + id);
  made.setChoiceValue(octetString, recipientIdentifier_subjectKeyIdentifier);
  EXPECT_EQ(hex(bytes(made.doASNEncoding())), "8014" + id);
  // The first encoding leaves the [0] TLV as the held value, so encoding again must not wrap it a
  // second time.
  EXPECT_EQ(hex(bytes(made.doASNEncoding())), "8014" + id) << "a second encoding keeps the bytes";

  RecipientIdentifier byName;
  OctetArray ias = oa(kIssuerSerial);
  ASSERT_EQ(byName.doASNDecoding(ias), 0);
  EXPECT_EQ(byName.getIdentifierName(), 1);
  EXPECT_EQ(hex(bytes(byName.doASNEncoding())), hex(kIssuerSerial));

  RecipientIdentifier other;
  OctetArray boolean = oaHex("0101ff");
  // A BOOLEAN is neither choice, so the result is -1 and the kind stays 0. The truncated [0]
  // claims 20 octets but carries 2, so the reader's own error code comes back.
  EXPECT_EQ(other.doASNDecoding(boolean), -1);
  EXPECT_EQ(other.getIdentifierName(), 0);
  OctetArray truncated = oaHex("8014aaaa");
  EXPECT_NE(other.doASNDecoding(truncated), 0);
}

// The entries differ only in their one-octet key, so the SET encoding shows that insertion order
// is kept.
TEST(EnvelopedStructures, RecipientInfosKeepsOrderAndTakesAnyCount) {
  RecipientInfos made;
  std::vector<Bytes> added;
  for (int i = 0; i < 3; ++i) {
    added.push_back(tlv(0x30, cat({kVersion0, kIssuerSerial, kRsaAlg, tlv(0x04, Bytes(1, uint8_t(i)))})));
    OctetArray e = oa(added.back());
    made.setRecipientInfos(e);
  }
  EXPECT_EQ(made.getCounter(), 3);
  EXPECT_EQ(hex(bytes(made.doASNEncoding())), hex(tlv(0x31, cat({added[0], added[1], added[2]}))));

  // Eleven recipients from outside: every one is held, none written past.
  Bytes eleven;
  for (int i = 0; i < 11; ++i) eleven = cat({eleven, kKtri});
  RecipientInfos read;
  OctetArray in = oa(tlv(0x31, eleven));
  ASSERT_EQ(read.doASNDecoding(in), 0);
  EXPECT_EQ(read.getCounter(), 11);
  EXPECT_EQ(hex(bytes(read.getRecipientInfo(10))), hex(kKtri));
  // Indexes 11 and -1 lie outside 0 to 10, so each gives an empty buffer.
  EXPECT_EQ(read.getRecipientInfo(11).getOctetLength(), 0);
  EXPECT_EQ(read.getRecipientInfo(-1).getOctetLength(), 0);
}

}  // namespace
