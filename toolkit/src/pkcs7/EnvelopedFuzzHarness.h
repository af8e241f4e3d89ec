// The enveloped- and encrypted-data readers under one harness: parsing an
// envelope and opening every key-transport recipient (with a small test
// key, so the OAEP parameters and the unwrap run), the single-recipient
// parsers, decryption of an EncryptedContentInfo with a given key, the
// EncryptedData opener and the structure classes. Envelopes reach them from
// peers and callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commonasn/StructureSupport.h"
#include "pkcs7/CtEncryptedData.h"
#include "pkcs7/CtEnvelopedData.h"
#include "pkcs7/EnvelopedData.h"

namespace envelopedfuzz {

// A throwaway RSA-1024 RSAPrivateKey made for this harness.
inline qltoolkit::OctetArray testKey() {
  // The throwaway key is stored as hex text and turned into bytes once, on the first call, by the
  // block below.
  static const char kHex[] =
    "3082025d02010002818100a50590e65ab5b65bbaea610ad1c717a1752c16dc10276c95efc1dbdd6ad00523ceff94b4e7"
    "7397caa47b062e3ee89a45ecdea98475e882ad107e662d72fcf6e7a440b8e0687481eadc35719313f9ee38ae6dadccea"
    "ee3c60008ded26714acdd046bc26b1b8b97270c339de8fd14425c48cc1c93beb1a5f907e2f6d76b12d7bbb0203010001"
    "0281807751f5fac9de18146daba92d648f9b839030a7fac8e768b96559fbfb368f61180a457d25ed3104b16e8ad1e640"
    "70799453f890040a296bcb6d60a7caf718f8014eb8f1ce7a63409e58cadef006beb5055e1f59795405f93739c469c92d"
    "8ccc87afad6e2c70e2bd11eefe3ebed98b2fa121f77ca618ff1a4b2fc28518c3f9e0c1024100d48a142efaf59963eae8"
    "b259be363da9e1d687cb9df2b28f394b9a574ddc74941711d30e5df89cfee60a213fb3f296d9e25b225589d3a99cd301"
    "e4edabab8fa1024100c6c40df05bbd6017f31799b06cf3dfd1239325c382fa28d23464b6314939d0e0b68058965b2f39"
    "a1f74a20393eb30971f129a6a5f42a13acdacd0b0dcb487ddb024100a41273c250b987d03a67a846df2fc02a84ccb7c7"
    "d806a3112d89cf7bd5ff797f58cfc9be2d8cdea567b02a3aa30f82a470b929a81edde6f1c9728ce76cbee401024100c2"
    "f8c1ab8a71e2f6db2fc544383ba8ca9f98d1ac4ca852ae8f52531d5974eb1de22757be754787c306ada19a45949da935"
    "24e42159b684824446699768567d8d02405327ab09a566d0e86d8a53a7a17a71356006397bac7d7c778da7132f8e043d"
    "b73a2085187fa47012d399f264c9950351b987786537ba7ff2b08ba65a4b95ae17";
  // Built on the first call only; later calls reuse these bytes. The loop reads two hex digits per
  // byte and stops as soon as either digit of a pair is the terminator, so an odd trailing digit
  // would be dropped.
  static const std::vector<unsigned char> b = [] {
    std::vector<unsigned char> v;
    for (size_t i = 0; kHex[i] && kHex[i + 1]; i += 2)
      v.push_back(static_cast<unsigned char>(std::stoi(std::string(kHex + i, 2), nullptr, 16)));
    return v;
  }();
  return qltoolkit::OctetArray(b.data(), static_cast<int>(b.size()));
}

inline void run(const uint8_t* data, size_t size) {
  // Inputs over 1 MiB (1,048,576 bytes) are skipped, which also keeps the int cast of the length
  // below in range.
  if (size > (1u << 20)) return;
  qltoolkit::OctetArray input(data, static_cast<int>(size));
  {
    // Each block builds its own objects, so no reader sees state left behind by an earlier block;
    // all of them get the same input.
    CtEnvelopedData e;
    if (e.setEnvelopedData(input) == 0) {
      std::vector<qltoolkit::OctetArray> ids;
      int last = 0, kind = 0;
      // Fills ids with one identifier TLV per recipient; last is then used as the highest
      // recipient index, and kind is not read again.
      e.getRecipientIdentifier(&ids, &last, &kind);
      qltoolkit::OctetArray key = testKey();
      // At most eight recipients are opened per input, which bounds the RSA work a long recipient
      // list can cause; each identifier is also decoded and, on success, re-encoded.
      for (int i = 0; i <= last && i < 8; ++i) {
        RecipientIdentifier rid;
        if (rid.doASNDecoding(ids[size_t(i)]) == 0) rid.doASNEncoding();
        qltoolkit::OctetArray plain;
        e.OpenEnvelopedData(key, i, &plain);
      }
      qltoolkit::OctetArray plain;
      // One past the highest index the loop tried, so OpenEnvelopedData also sees an index beyond
      // the recipient list.
      e.OpenEnvelopedData(key, last + 1, &plain);
    }
  }
  {
    CtEnvelopedData e;
    qltoolkit::OctetArray ek, eci, iv, plain;
    std::string oid;
    // The EncryptedContentInfo is decrypted only when this parse returned 0.
    if (e.ParsingEnvelopedData(input, &ek, &eci) == 0) {
      unsigned char k[24] = {0};
      qltoolkit::OctetArray key(k, 16);
      e.DecryptEncryptedContentByDCNKey(eci, key, &plain);
    }
    // Called whatever the first parse returned, and its result is not checked. The raw input is
    // then decrypted as if it were an EncryptedContentInfo, so the decryptor meets bytes no parser
    // has accepted.
    e.ParsingEnvelopedData2(input, &ek, &iv, &oid);
    qltoolkit::OctetArray key(reinterpret_cast<const unsigned char*>("0123456789abcdef"), 16);
    e.DecryptEncryptedContentByDCNKey(input, key, &plain);
  }
  {
    CtEncryptedData e;
    qltoolkit::OctetArray key(reinterpret_cast<const unsigned char*>("0123456789abcdef"), 16);
    qltoolkit::OctetArray plain;
    // The EncryptedData opener takes the raw input with a fixed 16-byte key.
    e.openEncryptedData(input, key, &plain);
  }
  {
    EnvelopedData ed;
    // Only an envelope that decodes is re-encoded and split into its recipient list and
    // EncryptedContentInfo; up to eight list entries are decoded as KeyTransRecipientInfo.
    if (ed.doASNDecoding(input) == 0) {
      ed.doASNEncoding();
      RecipientInfos infos;
      if (infos.doASNDecoding(ed.getRecipientInfos()) == 0) {
        for (int i = 0; i < infos.getCounter() && i < 8; ++i) {
          KeyTransRecipientInfo kt;
          if (kt.doASNDecoding(infos.getRecipientInfo(i)) == 0) kt.doASNEncoding();
        }
        infos.doASNEncoding();
      }
      EncryptedContentInfo eci;
      if (eci.doASNDecoding(ed.getEncryptedContentInfo()) == 0) eci.doASNEncoding();
    }
    // These two decoders take the whole input, whether or not it decoded as an envelope.
    RecipientInfo ri;
    if (ri.doASNDecoding(input) == 0) ri.doASNEncoding();
    RecipientIdentifier rid;
    if (rid.doASNDecoding(input) == 0) rid.doASNEncoding();
  }
}

}  // namespace envelopedfuzz
