// The CMS signed-data readers under one harness: verification (attached,
// detached, by hash), certificate counting, co-signing's decode and the
// structure classes. Signed messages reach them from callers and peers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pkcs7/CtSignedData.h"
#include "pkcs7/DigestedData.h"
#include "pkcs7/SignedData.h"

namespace signeddatafuzz {

inline void run(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return;
  qltoolkit::OctetArray input(data, static_cast<int>(size));
  {
    CtSignedData e;
    if (e.verifySignedData2(input, nullptr) == 0) {
      // The verified content is a view into the input; reading it out must
      // stay inside the input.
      e.getTBSMessage();
      qltoolkit::OctetArray cert;
      e.getSignedDataCert(e.getSignerCertIndex(), &cert);
    }
  }
  {
    // The callers' form: the input read where it lies, nothing behind it.
    CtSignedData e;
    if (e.verifySignedData2(qltoolkit::OctetView(data, static_cast<int>(size)),
                            qltoolkit::OctetView()) == 0)
      e.getTBSMessage();
  }
  {
    CtSignedData e;
    qltoolkit::OctetArray content(reinterpret_cast<const unsigned char*>("content"), 7);
    e.verifySignedData2(input, &content);
  }
  {
    CtSignedData e;
    unsigned char h[32] = {0};
    qltoolkit::OctetArray hash(h, 32);
    e.verifySignedData2WithHash(input, hash);
  }
  {
    CtSignedData e;
    if (e.getSignedDataCertCount_NoContent(input) == 0) {
      qltoolkit::OctetArray cert;
      e.getSignedDataCert(e.getSignedDataCertCount() - 1, &cert);
    }
  }
  {
    // Co-signing decodes the whole input before it needs the signer.
    CtSignedData e;
    qltoolkit::OctetArray cert, key, out;
    qltoolkit::OctetArray content(reinterpret_cast<const unsigned char*>("x"), 1);
    e.AddSignDataInParallel(input, cert, "2.16.840.1.101.3.4.2.1", "1.2.840.113549.1.1.1", key,
                            &out, &content);
  }
  {
    SignedData sd;
    if (sd.doASNDecoding(input) == 0) {
      sd.doASNEncoding();
      SignerInfos infos;
      if (infos.doASNDecoding(sd.getSignerInfos()) == 0) {
        for (int i = 0; i < infos.getCount(); ++i) {
          SignerInfo si;
          if (si.doASNDecoding(infos.getSignerInfo(i)) == 0) si.doASNEncoding();
        }
        infos.doASNEncoding();
      }
      EncapsulatedContentInfo eci;
      if (eci.doASNDecoding(sd.getContentInfo()) == 0) eci.doASNEncoding();
    }
    SignerInfo si;
    if (si.doASNDecoding(input) == 0) si.doASNEncoding();
  }
  {
    CtDigestedData d;
    d.verifyDigestedData(input);
  }
}

}  // namespace signeddatafuzz
