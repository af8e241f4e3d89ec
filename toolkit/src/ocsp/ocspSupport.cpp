/*
 * Shared helpers for the OCSP structures. unwrap and wrap move one whole TLV into and out of an
 * EXPLICIT context tag, and same compares whole values. nonceValue takes the nonce out of an
 * extension value, and digest and utcNowText give hashes and timestamps. DerHolder keeps a
 * SEQUENCE OF as raw elements, and the meaning of its getIndex changes once a decode succeeds.
 */
#include "ocsp/ocspSupport.h"

#include "QLCrypto/QLCrypto.h"
#include "rfc3280/derWalk.h"

#include <cstring>
#include <ctime>

namespace qlocsp {

int unwrap(const OctetArray& tagged, OctetArray* inner, int* number, unsigned char universal)
{
    derwalk::Tlv outer;
    if (!derwalk::readWhole(tagged, outer))
        return 3107;
    if (!isContext(static_cast<unsigned char>(outer.tag)))
        return 7001;
    derwalk::Tlv in;
    // The length check makes the content exactly one TLV, so trailing bytes after it, or a TLV
    // running past the content, give 3107.
    if (!derwalk::readTlv(outer.content, outer.length, in) || in.total != outer.length)
        return 3107;
    if (universal != 0 && in.tag != universal)
        return 3107;
    if (inner)
        inner->setOctetValue(in.start, static_cast<int>(in.total));
    // The low five bits are the tag number, so 0xA3 gives 3.
    if (number)
        *number = outer.tag & 0x1F;
    return 0;
}

bool wrap(OctetArray& out, unsigned char tag, const OctetArray& inner, unsigned char universal)
{
    derwalk::Tlv t;
    // The inner value must be one whole TLV of the expected universal tag; otherwise out keeps its
    // old bytes and the caller stops encoding.
    if (!derwalk::readWhole(inner, t) || t.tag != universal)
        return false;
    qlstruct::writeTLV(out, tag, inner.getOctetValue(), inner.getOctetLength());
    return true;
}

bool same(const OctetArray& a, const OctetArray& b)
{
    // Two empty values match without their bytes being read.
    return a.getOctetLength() == b.getOctetLength() &&
           (a.getOctetLength() == 0 ||
            memcmp(a.getOctetValue(), b.getOctetValue(), size_t(a.getOctetLength())) == 0);
}

void nonceValue(const OctetArray& extnValue, OctetArray* out)
{
    derwalk::Tlv t;
    // Exactly 8 bytes are taken raw even if they would parse as a TLV; a 10-byte 04 08 <8 bytes>
    // yields its 8 content bytes.
    if (extnValue.getOctetLength() != 8 && derwalk::readWhole(extnValue, t) && t.tag == 0x04 && t.length > 0)
        out->setOctetValue(t.content, static_cast<int>(t.length));
    else
        qlstruct::assignRaw(*out, extnValue);
}

int digest(int hashId, const unsigned char* data, int length, OctetArray* out)
{
    // SHA-1 runs only outside the approved mode, and CertIDs are SHA-1 by
    // the protocol's convention.
    if (hashId == 220 && QLC_CheckState() != 2)
        QLC_ChangeState(2);
    unsigned char buf[64];
    // n goes in as the buffer size and comes back as the digest length.
    int n = sizeof buf;
    int rc = QLC_Digest(hashId, data, length, buf, &n);
    if (rc != 0)
        return rc;
    out->setOctetValue(buf, n);
    return 0;
}

void utcNowText(char out[15])
{
    time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    // strftime returns 14 only when every digit fits; any other count leaves an empty string.
    if (strftime(out, 15, "%Y%m%d%H%M%S", &t) != 14)
        out[0] = 0;
}

DerHolder::~DerHolder() = default;

void DerHolder::append(const OctetArray& der)
{
    list_.append(der);
}

int DerHolder::decode(const char* fn, OctetArray& der)
{
    // Only a successful decode sets decoded_, which turns getIndex from a count into a last index.
    int rc = list_.decode(*this, fn, der, false);
    if (rc == 0)
        decoded_ = true;
    return rc;
}

OctetArray& DerHolder::encode()
{
    // Every held element goes out under one SEQUENCE tag.
    list_.encode(encoded_, 0x30);
    return encoded_;
}

} // namespace qlocsp
