// The key codec's record helpers: 64-bit and big-number INTEGER records
// against Python's integers and their DER, the unsigned INTEGER reader,
// string copies and comparison, object identifier records and BIT STRING
// bits against `openssl asn1parse -genstr`.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ASN1/CoreKeyCodec.h"
#include "Crypto/BigNum.h"
#include "common/QLCITestUtil.h"

using qlcitest::Bytes;
using qlcitest::fromHex;
using qlcitest::toHex;

namespace {

struct StrDel {
  void operator()(ASN1_STRING* s) const { QLCI_ASN1_STRING_free(s); }
};
typedef std::unique_ptr<ASN1_STRING, StrDel> Str;
Str newStr(int type = QLCI_V_ASN1_INTEGER) { return Str(QLCI_ASN1_STRING_type_new(type)); }

std::string putHex(const ASN1_STRING* s) {
  Bytes out(size_t(QLCI_ASN1_PutINTEGER(s, nullptr)));
  unsigned char* p = out.data();
  QLCI_ASN1_PutINTEGER(s, &p);
  return toHex(out);
}

// Reads one INTEGER TLV with the landed reader into a new record.
Str readInteger(const Bytes& der) {
  ASN1_SEQ_CTX c;
  std::memset(&c, 0, sizeof c);
  c.p = c.q = der.data();
  c.slen = long(der.size());
  ASN1_STRING* s = nullptr;
  EXPECT_EQ(0, QLCI_ASN1_GetINTEGER(&s, &c, long(der.size()))) << toHex(der);
  return Str(s);
}

// Python's DER INTEGER for each decimal value of the data file.
const char* kPythonDer =
    "import sys\n"
    "for line in open(sys.argv[1]):\n"
    "    v = int(line)\n"
    "    n = (v + (v < 0)).bit_length() // 8 + 1\n"
    "    c = v.to_bytes(n, 'big', signed=True)\n"
    "    print('02%02x%s' % (n, c.hex()))\n";

struct IntCase {
  const char* value;  // decimal
  bool fits;          // a signed 64-bit value
};

const IntCase kIntCases[] = {
    {"0", true},
    {"1", true},
    {"-1", true},
    {"127", true},
    {"128", true},
    {"-128", true},
    {"-129", true},
    {"65535", true},
    {"4294967295", true},                 // also the too-long answer: a value all the same
    {"72623859790382856", true},          // 0x0102030405060708, 8 bytes
    {"-72623859790382856", true},
    {"9223372036854775807", true},        // 2^63 - 1
    {"-9223372036854775808", true},       // -2^63
    {"9223372036854775808", false},       // 2^63: 8 magnitude bytes, 9 DER content bytes
    {"18446744073709551616", false},      // 2^64, 9 magnitude bytes
    {"-18446744073709551617", false},
    {"4722366482869645213696", false},    // 2^72
};

}  // namespace

TEST(CoreKeyCodecRecords, IntegersMatchPythonInBothDirections) {
  std::ostringstream data;
  for (const IntCase& c : kIntCases) data << c.value << "\n";
  std::istringstream answer(qlcitest::runPython("derint", kPythonDer, data.str()));
  for (const IntCase& c : kIntCases) {
    std::string want;
    ASSERT_TRUE(std::getline(answer, want)) << "python3 gave no answer for " << c.value;
    const Bytes der = fromHex(want);
    // DER -> record -> 64-bit value.
    Str read = readInteger(der);
    ASSERT_TRUE(read);
    if (c.fits) {
      const int64_t v = int64_t(std::stoll(c.value));
      EXPECT_EQ(v, ASN1_GetINTEGER(read.get())) << c.value;
      // 64-bit value -> record -> DER.
      Str set = newStr();
      ASSERT_EQ(1, ASN1_SetINTEGER(set.get(), v));
      EXPECT_EQ(v < 0 ? QLCI_V_ASN1_NEG_INTEGER : QLCI_V_ASN1_INTEGER, set->type) << c.value;
      EXPECT_EQ(want, putHex(set.get())) << c.value;
      EXPECT_EQ(v, ASN1_GetINTEGER(set.get())) << c.value;
    } else {
      EXPECT_EQ(ASN1_INTEGER_TOO_LONG, ASN1_GetINTEGER(read.get())) << c.value;
    }
    // Record -> big number -> record: the same DER, the same sign.
    ENUM* num = C_NUM_Create(0);
    ASSERT_NE(nullptr, num);
    const bool negative = c.value[0] == '-';
    EXPECT_EQ(negative ? 1 : 0, ASN1_INTEGER2ENUM(num, read.get())) << c.value;
    EXPECT_EQ(negative ? 1 : 0, num->sign) << c.value;
    Str back = newStr(QLCI_V_ASN1_OCTET_STRING);
    ASSERT_EQ(1, ASN1_ENUM2INTEGER(back.get(), num));
    EXPECT_EQ(want, putHex(back.get())) << c.value;
    C_NUM_Free(num);
  }
  // Records that hold no value.
  EXPECT_EQ(0, ASN1_GetINTEGER(nullptr));
  Str empty = newStr();
  EXPECT_EQ(0, ASN1_GetINTEGER(empty.get()));
  Str octets = newStr(QLCI_V_ASN1_OCTET_STRING);
  ASSERT_EQ(1, QLCI_ASN1_STRING_set(octets.get(), "\x05", 1));
  EXPECT_EQ(0, ASN1_GetINTEGER(octets.get()));
  EXPECT_EQ(0, ASN1_SetINTEGER(nullptr, 5));
  ENUM* num = C_NUM_Create(0);
  EXPECT_EQ(-1, ASN1_INTEGER2ENUM(num, nullptr));
  C_NUM_Free(num);
  // A record that held a long value takes a short one without old bytes.
  Str reused = newStr();
  ASSERT_EQ(1, QLCI_ASN1_STRING_set(reused.get(), "\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA", 10));
  ASSERT_EQ(1, ASN1_SetINTEGER(reused.get(), 0x0102));
  EXPECT_EQ("02020102", putHex(reused.get()));
  for (int i = 2; i < 10; ++i) EXPECT_EQ(0, reused->data[i]) << i;
}

TEST(CoreKeyCodecRecords, UnsignedIntegerReaderDropsOneLeadingZero) {
  struct Case {
    const char* der;
    const char* content;  // hex, or null for a refusal
    int rc;
  };
  const Case cases[] = {
      {"02020080", "80", 0},   {"020180", "80", 0},           {"02030000ff", "00ff", 0},
      {"020100", "00", 0},     {"0203 00ffff", "ffff", 0},    {"0200", nullptr, QLCI_ASN1_ERR_INTEGER},
      {"0401 05", nullptr, QLCI_ASN1_ERR_INTEGER},            {"020a 0102", nullptr, QLCI_ASN1_ERR_INTEGER},
  };
  for (const Case& c : cases) {
    std::string h;
    for (const char* p = c.der; *p; ++p)
      if (*p != ' ') h += *p;
    const Bytes der = fromHex(h);
    Str s = newStr(QLCI_V_ASN1_NEG_INTEGER);
    ASN1_STRING* raw = s.get();
    const unsigned char* p = der.data();
    EXPECT_EQ(c.rc, E_ASN1_GetUINTEGER(&raw, &p, long(der.size()))) << c.der;
    EXPECT_EQ(s.get(), raw) << "the caller's record is used";
    if (c.content) {
      EXPECT_EQ(c.content, toHex(s->data, size_t(s->length))) << c.der;
      EXPECT_EQ(QLCI_V_ASN1_INTEGER, s->type) << c.der;
      EXPECT_EQ(der.data() + der.size(), p) << c.der;
    } else {
      EXPECT_EQ(der.data(), p) << c.der;
    }
  }
  const Bytes der = fromHex("020105");
  const unsigned char* p = der.data();
  ASN1_STRING* none = nullptr;
  EXPECT_EQ(QLCI_ASN1_ERR_NULL, E_ASN1_GetUINTEGER(&none, &p, 3));
  EXPECT_EQ(QLCI_ASN1_ERR_NULL, E_ASN1_GetUINTEGER(nullptr, &p, 3));
}

TEST(CoreKeyCodecRecords, StringCopiesAndComparison) {
  Str a = newStr(QLCI_V_ASN1_BIT_STRING);
  ASSERT_EQ(1, QLCI_ASN1_STRING_set(a.get(), "\x01\x02\x03", 3));
  a->flags = QLCI_ASN1_STRING_FLAG_BITS_LEFT | 3;
  Str d(QLCI_ASN1_STRING_dup(a.get()));
  ASSERT_TRUE(d);
  EXPECT_NE(a->data, d->data);
  EXPECT_EQ("010203", toHex(d->data, size_t(d->length)));
  EXPECT_EQ(0, d->data[3]) << "copies stay zero-terminated";
  EXPECT_EQ(a->flags, d->flags);
  EXPECT_EQ(a->type, d->type);
  EXPECT_EQ(0, QLCI_ASN1_STRING_cmp(a.get(), d.get()));
  Str empty = newStr();
  Str emptyCopy(QLCI_ASN1_STRING_dup(empty.get()));
  ASSERT_TRUE(emptyCopy);
  EXPECT_EQ(nullptr, emptyCopy->data);
  EXPECT_EQ(nullptr, QLCI_ASN1_STRING_dup(nullptr));

  struct Case {
    const char* a;
    int ta;
    const char* b;
    int tb;
    int sign;
  };
  const Case cases[] = {
      {"0102", 4, "0102", 4, 0}, {"01", 4, "0102", 4, -1},  {"0103", 4, "0102", 4, 1},
      {"0102", 2, "0102", 4, -1}, {"ff", 4, "0000", 4, -1}, {"", 4, "", 3, 1},
  };
  for (const Case& c : cases) {
    Str x = newStr(c.ta), y = newStr(c.tb);
    Bytes xb = fromHex(c.a), yb = fromHex(c.b);
    QLCI_ASN1_STRING_set(x.get(), xb.data(), int(xb.size()));
    QLCI_ASN1_STRING_set(y.get(), yb.data(), int(yb.size()));
    const int r = QLCI_ASN1_STRING_cmp(x.get(), y.get());
    EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b;
  }
}

namespace {

// DER that `openssl asn1parse -genstr` makes for a generator string.
Bytes opensslGenstr(const std::string& gen) {
  const std::string out = qlcitest::tempPath("genstr.der");
  const std::string cmd = "openssl asn1parse -genstr '" + gen + "' -noout -out " + out + " >/dev/null 2>&1";
  EXPECT_EQ(0, std::system(cmd.c_str())) << gen;
  Bytes der = qlcitest::readFile(out);
  std::remove(out.c_str());
  return der;
}

}  // namespace

TEST(CoreKeyCodecRecords, ObjectRecordsOwnTheirCopies) {
  const Bytes sha256 = fromHex("608648016503040201");
  char sn[] = "SHA256";
  ASN1_OBJECT* o = QLCI_ASN1_OBJECT_create(672, sha256.data(), int(sha256.size()), sn, "sha256");
  ASSERT_NE(nullptr, o);
  sn[0] = 'x';  // the record keeps its own texts
  EXPECT_STREQ("SHA256", o->sn);
  EXPECT_STREQ("sha256", o->ln);
  EXPECT_EQ(672, o->nid);
  EXPECT_EQ(1 | 4 | 8, o->flags);
  Bytes der(size_t(QLCI_ASN1_PutOBJECT(o, nullptr)));
  unsigned char* p = der.data();
  QLCI_ASN1_PutOBJECT(o, &p);
  EXPECT_EQ(toHex(opensslGenstr("OID:2.16.840.1.101.3.4.2.1")), toHex(der));

  ASN1_OBJECT* d = ASN1_OBJ_dup(o);
  ASSERT_NE(nullptr, d);
  EXPECT_NE(o->data, d->data);
  EXPECT_NE(o->sn, d->sn);
  EXPECT_EQ(o->length, d->length);
  EXPECT_EQ(0, std::memcmp(o->data, d->data, size_t(o->length)));
  EXPECT_STREQ("SHA256", d->sn);
  // Each record is released on its own (no shared buffer is freed twice).
  QLCI_ASN1_OBJECT_free(o);
  EXPECT_STREQ("sha256", d->ln);
  // A record read from DER (no names) copies without names.
  const unsigned char* q = der.data();
  ASN1_OBJECT* read = nullptr;
  ASSERT_EQ(0, QLCI_ASN1_GetOBJECT(&read, &q, long(der.size())));
  ASN1_OBJECT* rd = ASN1_OBJ_dup(read);
  ASSERT_NE(nullptr, rd);
  EXPECT_EQ(nullptr, rd->sn);
  EXPECT_EQ(1 | 8, rd->flags);
  QLCI_ASN1_OBJECT_free(read);
  QLCI_ASN1_OBJECT_free(rd);
  QLCI_ASN1_OBJECT_free(d);
  EXPECT_EQ(nullptr, QLCI_ASN1_OBJECT_create(1, nullptr, 3, nullptr, nullptr));
  EXPECT_EQ(nullptr, QLCI_ASN1_OBJECT_create(1, sha256.data(), -1, nullptr, nullptr));
  EXPECT_EQ(nullptr, ASN1_OBJ_dup(nullptr));
}

TEST(CoreKeyCodecRecords, BitStringBitsMatchOpensslBitLists) {
  struct Step {
    int bit;
    int value;
    const char* bitlist;  // the bits then set, as openssl's BITLIST ("" none)
    int length;           // the bytes held: none past the last set bit
  };
  const Step steps[] = {
      {0, 1, "0", 1},   {9, 1, "0,9", 2}, {23, 1, "0,9,23", 3}, {40, 0, "0,9,23", 3},
      {23, 0, "0,9", 2}, {9, 0, "0", 1},  {0, 0, "", 0},        {70, 1, "70", 9},
  };
  Str s = newStr(QLCI_V_ASN1_BIT_STRING);
  s->flags = QLCI_ASN1_STRING_FLAG_BITS_LEFT | 5;
  for (const Step& st : steps) {
    ASSERT_EQ(1, QLCI_ASN1_BIT_STRING_set_bit(s.get(), st.bit, st.value)) << st.bit;
    EXPECT_EQ(0, s->flags & 0x0F) << "the unused-bit flags are cleared";
    EXPECT_EQ(st.value, QLCI_ASN1_BIT_STRING_get_bit(s.get(), st.bit)) << st.bit;
    // The encoder drops trailing zero bytes on its own, so the record's
    // length is what shows them kept.
    EXPECT_EQ(st.length, s->length) << "after bit " << st.bit << " = " << st.value;
    Bytes der(size_t(QLCI_i2d_ASN1_BIT_STRING(s.get(), nullptr)));
    unsigned char* p = der.data();
    QLCI_i2d_ASN1_BIT_STRING(s.get(), &p);
    const Bytes want = *st.bitlist ? opensslGenstr(std::string("FORMAT:BITLIST,BITSTRING:") + st.bitlist)
                                   : fromHex("030100");
    EXPECT_EQ(toHex(want), toHex(der)) << "after bit " << st.bit << " = " << st.value;
  }
  EXPECT_EQ(1, QLCI_ASN1_BIT_STRING_get_bit(s.get(), 70));
  EXPECT_EQ(0, QLCI_ASN1_BIT_STRING_get_bit(s.get(), 69));
  EXPECT_EQ(0, QLCI_ASN1_BIT_STRING_get_bit(s.get(), 10000));
  EXPECT_EQ(0, QLCI_ASN1_BIT_STRING_get_bit(s.get(), -1));
  EXPECT_EQ(0, QLCI_ASN1_BIT_STRING_get_bit(nullptr, 0));
  EXPECT_EQ(0, QLCI_ASN1_BIT_STRING_set_bit(nullptr, 0, 1));
  EXPECT_EQ(0, QLCI_ASN1_BIT_STRING_set_bit(s.get(), -1, 1));
}
