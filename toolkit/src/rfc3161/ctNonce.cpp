/*
 * Encodes a nonce as a minimal positive DER INTEGER and decodes an INTEGER back into its content
 * bytes. Each doASNEncoding call rebuilds encoded_ from nonce_ and returns that member by
 * reference, so the result changes if setNonce is called again.
 */
#include "rfc3161/ctNonce.h"

#include "ASN1/asnInteger.h"
#include "commonasn/StructureSupport.h"

#include <vector>

namespace qltoolkit {

ctNonce::ctNonce() = default;
ctNonce::~ctNonce() = default;

void ctNonce::setNonce(OctetArray& bytes)
{
    nonce_ = bytes;
}

OctetArray& ctNonce::doASNEncoding()
{
    encoded_.clearOctetValue();
    int n = nonce_.getOctetLength();
    // An empty nonce yields an empty encoding, which ctTSPRequest::setNonce turns into error 3800.
    if (n <= 0)
        return encoded_;
    const unsigned char* p = nonce_.getOctetValue();
    int start = 0;
    // Leading zero bytes are skipped, but the loop stops one short of the end so at least one byte
    // is kept. For example, 00 00 85 gives content 00 85 (TLV 02 02 00 85), and 00 00 gives 02 01
    // 00.
    while (start < n - 1 && p[start] == 0x00)
        ++start;
    std::vector<unsigned char> content;
    content.reserve(static_cast<size_t>(n - start + 1));
    if (p[start] & 0x80)
        content.push_back(0x00);
    content.insert(content.end(), p + start, p + n);
    qlstruct::writeTLV(encoded_, 0x02, content.data(), static_cast<int>(content.size()));
    return encoded_;
}

int ctNonce::doASNDecoding(OctetArray& der)
{
    asnInteger value;
    int rc = qlstruct::decodeUntagged(value, der);
    if (rc != 0) {
        QL_TRACE_FROM(*this, "ctNonce::doASNDecoding", rc, value, "Invalid nonce");
        return rc;
    }
    // nonce_ takes the INTEGER's raw content, including any 0x00 sign byte the encoder added.
    qlstruct::assignRaw(nonce_, value.getValue());
    return 0;
}

} // namespace qltoolkit
