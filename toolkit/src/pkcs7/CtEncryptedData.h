// CtEncryptedData: the toolkit's CMS (PKCS#7) EncryptedData engine. Content
// is encrypted under a symmetric key the caller holds, with no recipient
// information; the IV is drawn at random when the caller gives none and
// travels as the algorithm's parameters. One object per call.
#pragma once

#include "ASN1/OctetArray.h"

class CtEncryptedData : public CToolkitBase {
public:
    CtEncryptedData();
    ~CtEncryptedData() override;

    // 0 wraps the EncryptedData in a ContentInfo, anything else writes it bare.
    void setWrapContentInfo(int form) { wrapContentInfo_ = form; }
    // 2 labels the encrypted content signedData, anything else data.
    void setContentType(int type) { contentType_ = type; }

    // Version 0 or 2 (always written as 0). A null IV with length 0 asks
    // for a random IV in the CBC modes; the ECB modes take none.
    int makeEncryptedData(int version, const unsigned char* data, int dataLength, int algorithmId,
                          const unsigned char* key, int keyLength, const unsigned char* iv,
                          int ivLength, qltoolkit::OctetArray* out);
    int openEncryptedData(qltoolkit::OctetArray& message, qltoolkit::OctetArray& key,
                          qltoolkit::OctetArray* content);

private:
    int wrapContentInfo_ = 0;
    int contentType_ = 1;
};
