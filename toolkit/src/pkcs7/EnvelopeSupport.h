// Pieces the enveloped-data and encrypted-data engines share: the
// content-encryption algorithms they write, one-shot symmetric encryption
// into a buffer that is wiped after use, reading an EncryptedContentInfo,
// and taking a message out of its ContentInfo (or as it stands, bare).
#pragma once

#include "ASN1/OctetArray.h"

#include <string>
#include <vector>

namespace qlenvelope {

const char kIdData[] = "1.2.840.113549.1.7.1";
const char kIdSignedData[] = "1.2.840.113549.1.7.2";
const char kIdEnvelopedData[] = "1.2.840.113549.1.7.3";
const char kIdEncryptedData[] = "1.2.840.113549.1.7.6";

// A content-encryption algorithm by its toolkit id: crypto-core cipher and
// mode, the OID written, its key and block lengths.
struct ContentCipher {
    int id;
    int cipher;
    int mode;
    const char* oid;
    int keyBytes;
    int blockBytes;
};

// The row of a toolkit id (1012, 1021, 1022, 1032, 1041, 1042), else null.
const ContentCipher* contentCipherById(int algorithmId);

// QLC_Encrypt or QLC_Decrypt with PKCS#7 padding: once for the size, once
// into a block of its own that then becomes `out`'s contents (the old ones
// wiped). 0 or the core's code (out unchanged; also for an empty result).
int symmetric(bool encrypt, int cipher, int mode, const unsigned char* key, int keyLength,
              const unsigned char* iv, int ivLength, const unsigned char* in, int inLength,
              qltoolkit::OctetArray* out);

// The content key of a key-transport recipient, unwrapped from
// `encryptedKey` with the recipient's RSA private key (scheme 31 PKCS#1
// v1.5, 33 OAEP). A failed unwrap, or one of another length than
// `keyBytes`, gives a random key of `keyBytes` instead, chosen without a
// branch: the content then fails as it does under a wrong key, with the
// same code, message and work, so the answer tells a sender probing with
// altered key blocks nothing about the RSA padding. 0, or the random
// generator's code (contentKey unchanged).
int unwrapContentKey(int keyType, int scheme, qltoolkit::OctetArray& privateKey,
                     qltoolkit::OctetArray& encryptedKey, int keyBytes,
                     qltoolkit::OctetArray* contentKey);

// The parts of an EncryptedContentInfo DER: algorithm OID text, IV (the
// OCTET STRING parameters; absent or NULL parameters give an empty IV) and
// the encrypted content. 0 or the failing decoder's code, recorded on `self`.
// With `contentElsewhere` the ciphertext was taken out beforehand and its
// absence here is no failure.
int readEncryptedContentInfo(CToolkitBase& self, const char* fn, qltoolkit::OctetArray& der,
                             std::string* oid, qltoolkit::OctetArray* iv,
                             qltoolkit::OctetArray* content, bool contentElsewhere = false);

// EncryptedContentInfo DER: content type data (or signedData when
// `contentType` is 2), the algorithm with an OCTET STRING of the IV as
// parameters, the ciphertext.
void writeEncryptedContentInfo(int contentType, const char* oid, const unsigned char* iv,
                               int ivLength, qltoolkit::OctetArray& ciphertext,
                               qltoolkit::OctetArray* out);

// The inner message of `input`: the content of a ContentInfo whose type is
// `typeOid` (3333 for another type), or the input itself when it is a bare
// SEQUENCE (kept whole by the ContentInfo reader, or one whose first
// element is the INTEGER `bareVersion`; another value 3107). 0 or the code,
// recorded on `self`.
int unwrapMessage(CToolkitBase& self, const char* fn, qltoolkit::OctetArray& input,
                  const char* typeOid, int bareVersion, qltoolkit::OctetArray* inner);

// One DER TLV header (tag and definite length) appended to `out`.
void appendHeader(std::vector<unsigned char>& out, unsigned char tag, size_t length);

// A run of bytes inside a buffer the caller keeps alive.
struct Span {
    const unsigned char* p;
    int n;
};

// Splits the content of the single TLV that fills [p, p+n) and carries
// `tag` into its elements, without copying. False on any irregularity
// (callers then take the copying readers, which report the fault).
bool splitSpans(const unsigned char* p, int n, unsigned char tag, std::vector<Span>* out);

}  // namespace qlenvelope
