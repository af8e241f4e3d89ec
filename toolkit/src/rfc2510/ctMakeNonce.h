#pragma once
// Random nonces for the certificate-management engines' senderNonce, from
// the crypto core's HMAC-DRBG. A request the generator refuses leaves the
// member empty, which the engines report as 3422.

#include "ASN1/OctetArray.h"

class ctMakeNonce {
public:
    ctMakeNonce();
    virtual ~ctMakeNonce();

    // The member, holding length new random bytes; empty when the generator
    // refuses; unchanged for a length of 0 or less.
    qltoolkit::OctetArray& makeNonce(int length);

private:
    qltoolkit::OctetArray nonce_;
};
