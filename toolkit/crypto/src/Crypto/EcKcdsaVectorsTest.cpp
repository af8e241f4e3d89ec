// EC-KCDSA against the published test vectors of the Korean standard
// (TTAK.KO-12.0015; KISA's validation report and its source-code manual)
// on the curves we offer: the public key from the private key, each
// signature verified, and, in test builds, each signature made again with
// the vector's nonce. The hash input is z || M, where z is Qx || Qy cut or
// padded with zeros to the hash's block size; OpenSSL computes it, so a
// fault shared by our hash and our signing cannot cancel out.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "Crypto/EcTestSupport.h"
#include "Crypto/eckcdsa.h"

using namespace ectest;

namespace {

const char kMessage[] = "This is a sample message for EC-KCDSA implementation validation.";

struct Vector {
  const char* source;
  int curve;   // ecc_curve id
  int hashId;  // 231 SHA-224, 221 SHA-256
  const char* d;
  const char* qx;
  const char* qy;
  const char* k;
  const char* r;
  const char* s;
};

// The report's K-233 vector is left out: its published s does not belong
// to its other values (its r does: W = kG hashes to it).
const Vector kVectors[] = {
    {"report P-224", 3, 231, "F7F713C5B8396D6CF926002CEF5BB649756B845AE67B97971996207D",
     "DBD4F4513901D6D10D6D1BA8B5FC227879DEAEDB26545EB3B0B11DFF",
     "5C91CA9D2E855B706338623D3D1D3ACB3D9570F98FB28E1913E50DDC",
     "C7FC8AD830394C3F8AE5B1C4B507287F126B9CF81A5B62206F8CA920",
     "045C9EC891CB4741EC75C277BC273C49345EE055F94FF9E99311B69B",
     "AC0CA0C5B30F066D369BEC7BA7D22CD81184949098912895505384C5"},
    {"report P-256", 4, 221, "72F18E5229AC104D502CD0E630E997A8B66B0EA19C7B68241168E66F9750571D",
     "61D4ECD0385E17FC300D45EC7B2630C4C45A8602A9CAC191BF5B1EC6AA2C3344",
     "5E6D93611B1A6FF6707269A12153313C0269359DD71E3D208E6154D0AC364C6E",
     "08B7FE4B44541FD7FA39670908A2FD7AA58DF7AC1F9C4B053090B32C9EA5227C",
     "CB376EDEB670D86D53120246BA2F3CFE10BF7EF397D3133CFC3C2483022A308A",
     "17C6B60D9CC5340E8991874283F94F06FBD9B8CE77F8BD93F9B04A94250BEF0A"},
    {"report B-233", 6, 231, "007D8E64AFE48A56135424003F5E74EA1DAF1173106E0B8978DA09B155E4",
     "01F9CFF8FB6D1D6DF44613C3A422D11A23E4AFC4AE3DDDE9F4E1502AD897",
     "007F16D737E6A6B61A73947E029FDF52465E96E3728707F30E26CBC9C12B",
     "0093274F3DA362BB893ACC0354EE9F13476BE6DD3F767CCBD399C7CC2351",
     "14A670CD402A5889425ED7C15A542AEEA403B3024E69E0CE8781B0B9",
     "0051A8548019C9E1DDE8E9329B93476C7F6F0FB30AEC861CF02F0C24EDFC"},
    {"manual P-224", 3, 231, "01ACBF47AFC7FBC3B66AFB87653503DD2EEA26A2C41B1F7C6B2CFA0C",
     "83BA5F8AA5CACAF3E53DA0223302B916E37C7F8A49AD49B28D4BFD1B",
     "2EFFCBD614B1552044BBA8C973446D660FC5D6F01EE02E570E4F5E01",
     "C0A87AD488DD44D4E280D35883DC6F5F3994A6161BE76F0C55CBE1BE",
     "68724941E617DAE2C86A4AD3E86EBC70C17108BA07BC5C1B57FD016E",
     "91E89A1FCE4BCDEFEAF6DD7F90D408410B691560E6AD294E4D96DB75"},
    {"manual P-256", 4, 221, "45EC2DF3E517515A0C370E5600C86A20A851E0A65BFE114BF1743778F0E96EA7",
     "4829D795FA1345367B55BA09CC6E10DA20B42DD75F980E91E5EE14EA75701FF2",
     "63DB1BE59253C39968CCFD6122ACC8B731F3EACE2EB005DE711A1F5E96ABD97F",
     "2937297B5522150BA43D13F61F7C96D4A13C24FABEDA8EA9A7C5788F7CFD7C08",
     "0055529AE29603F9D7ACEC4A2B7A6CC851D731555EBB8B58DC7C0C02CFB35AE6",
     "4D1BED4DBADB43A9A179A7083FD679E94BCF3E1BDFE5E009792FA35F65A9487D"},
    {"manual B-233", 6, 231, "00149E2839BF5D8A3D454BAFF06B1D55BF6E7D6B4A6FFCEF718643CD8A32",
     "0025885FB064D502E6C15B2FCC1EA3F754CEDAE8EE72B9174985A2001959",
     "017FF5C2728D5D061755465AFA4EF1DC210F187CCD1BD77D1A1D79B88BA4",
     "007D7E9217F0C1A2FAD73E2C87C1D7960129E44AB7192BDDFFE9682F038D",
     "F841CA66BEEDE52430F7EB36DF51B4145BB551412ABF33F5DBF975D0",
     "00F3BC2727494F20D87D337A25A84B093477E14224E4051EFF778DE0C109"},
    {"manual K-233", 9, 231, "0009B8E708FCADFE22BE4C96B24B9569AEDFBD6D6023994F22DEBB097BDE",
     "016A936F51F3D05BEBEF2D42DDFA1D898DDA6C765CA6DBCC4793AE7C205E",
     "019FA4858BE767671E69AD432C0193836F1F73F54836F321EFA803C8757B",
     "00174CDB57541136C2AA6C22F5934CE0E4A77087AAC4951DD5F4151ADB87",
     "275706D829B182D287E74FC45ABEA542EBC382AC254C8C41D7BC48FB",
     "24F5EFE26A2672D543CAAC3EB3804B4A3F9E3928F104DD997A755B2C2D"},
};

// H(z || M) by OpenSSL, z being Qx || Qy fitted to the hash's block size.
Bytes hashInput(const Vector& v, const ECC_CURVE* C) {
  Bytes z;
  EXPECT_TRUE(xyHex(&z, v.qx, v.qy, C));
  const EVP_MD* md = v.hashId == 231 ? EVP_sha224() : EVP_sha256();
  z.resize(size_t(EVP_MD_get_block_size(md)), 0);
  Bytes in = z;
  in.insert(in.end(), kMessage, kMessage + sizeof kMessage - 1);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EXPECT_EQ(1, EVP_Digest(in.data(), in.size(), out, &n, md, nullptr));
  return Bytes(out, out + n);
}

ECC_POINT publicPoint(const Vector& v, const ECC_CURVE* C) {
  Bytes xy;
  EXPECT_TRUE(xyHex(&xy, v.qx, v.qy, C));
  ECC_POINT Q;
  EXPECT_EQ(1, ecc_point_from_bytes(&Q, xy.data(), int(xy.size()), C)) << v.source;
  return Q;
}

}  // namespace

TEST(EcKcdsaVectors, PublicKeysComeFromThePrivateKeys) {
  for (const Vector& v : kVectors) {
    const ECC_CURVE* C = ecc_curve(v.curve);
    Num d = numHex(v.d);
    ECC_POINT Q;
    ASSERT_EQ(0, eckcdsa_keygenY(d.get(), &Q, C)) << v.source;
    Bytes xy;
    ASSERT_TRUE(xyHex(&xy, v.qx, v.qy, C));
    EXPECT_EQ(qlcitest::toHex(xy), pointHex(Q, C)) << v.source;
  }
}

TEST(EcKcdsaVectors, PublishedSignaturesVerifyAndAlteredOnesDoNot) {
  for (const Vector& v : kVectors) {
    const ECC_CURVE* C = ecc_curve(v.curve);
    const ECC_POINT Q = publicPoint(v, C);
    const Bytes h = hashInput(v, C);
    const Bytes r = qlcitest::fromHex(v.r);
    ASSERT_EQ(size_t(eckcdsa_hash_length(v.hashId)), r.size()) << v.source;
    Num s = numHex(v.s);
    EXPECT_EQ(0, eckcdsa_verify(r.data(), s.get(), h.data(), int(h.size()), &Q, C, v.hashId)) << v.source;
    Bytes h2 = h;
    h2.back() ^= 1;
    EXPECT_EQ(1, eckcdsa_verify(r.data(), s.get(), h2.data(), int(h2.size()), &Q, C, v.hashId)) << v.source;
    Bytes r2 = r;
    r2[0] ^= 0x80;
    EXPECT_EQ(1, eckcdsa_verify(r2.data(), s.get(), h.data(), int(h.size()), &Q, C, v.hashId)) << v.source;
    Num s2;
    C_AddU32(s2.get(), s.get(), 1);
    EXPECT_EQ(1, eckcdsa_verify(r.data(), s2.get(), h.data(), int(h.size()), &Q, C, v.hashId)) << v.source;
  }
}

#ifdef QUELLON_TEST_HOOKS
TEST(EcKcdsaVectors, SigningWithThePublishedNonceGivesThePublishedSignature) {
  for (const Vector& v : kVectors) {
    const ECC_CURVE* C = ecc_curve(v.curve);
    const Bytes h = hashInput(v, C);
    const Bytes k = qlcitest::fromHex(v.k);
    Num d = numHex(v.d), s;
    Bytes r(h.size());
    Drbg drbg(C);
    QLCI_ECTest_SetK(k.data(), int(k.size()));
    const int rc = eckcdsa_sign(r.data(), s.get(), h.data(), int(h.size()), d.get(), C, &drbg.ctx, v.hashId, 1);
    QLCI_ECTest_SetK(nullptr, 0);
    ASSERT_EQ(0, rc) << v.source;
    EXPECT_EQ(qlcitest::toHex(qlcitest::fromHex(v.r)), qlcitest::toHex(r)) << v.source;
    Bytes wantS;
    ASSERT_TRUE(fixedHex(&wantS, v.s, C->orderBytes));
    EXPECT_EQ(qlcitest::toHex(wantS), numToHex(s.get(), C->orderBytes)) << v.source;
  }
}
#endif
