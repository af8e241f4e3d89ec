#pragma once
// The checks every engine runs on a CA's reply before it takes anything
// from it: the message and header read, the nonce and transaction id that
// tie it to our request, the body type, the CA's error text, and the MAC.

#include "ASN1/OctetArray.h"
#include "rfc2510/stPKIBody.h"
#include "rfc2510/stPKIHeader.h"
#include "rfc2510/stPKIMessage.h"
#include "rfc2510/stPKIStatusInfo.h"

namespace cmpreply {

const int BODY_ERROR = 23;

struct Reply {
    Reply(CToolkitBase& owner, const char* function) : self(owner), fn(function) {}

    // 3107 when the message does not read; a header that does not read
    // leaves headerRead false with its code in headerCode.
    int readMessage(qltoolkit::OctetArray& der);
    // The recipNonce must repeat sent exactly; a missing one passes only
    // when nothing requires it. 0, 3107 or 3622.
    int checkNonce(const qltoolkit::OctetArray& sent, bool required);
    // Once a transaction id is held, every reply repeats it. 0 or 3622.
    int checkTransaction(const qltoolkit::OctetArray& held);
    // 0 or failCode when the body does not read.
    int readBody(int failCode);
    // The first statusString text of an error body into errorValue; 0 or
    // 3107.
    int takeError(qltoolkit::OctetArray& errorValue);
    // The MAC keyed by secret must be present and verify: 0, 3419, or the
    // check's code.
    int checkProtection(const qltoolkit::OctetArray& secret, const qltoolkit::OctetArray& salt,
                        int iterations, int owf, int mac);
    // After acceptance: the reply's senderNonce (as its OCTET STRING TLV)
    // for the next request, and its transaction id when none was held.
    void adoptNonceAndTransaction(qltoolkit::OctetArray& recipNonce,
                                  qltoolkit::OctetArray& transactionID);

    CToolkitBase& self;
    const char* fn;
    stPKIMessage message;
    stPKIHeader header;
    stPKIBody body;
    bool headerRead = false;
    int headerCode = 0;
};

// The first text of a statusString kept as UTF-8 into out (unchanged
// without one); 0 or 3107.
int takeStatusText(CToolkitBase& self, const char* fn, stPKIStatusInfo& info,
                   qltoolkit::OctetArray& out);

// Whether the INTEGER TLV is exactly 0.
bool isZeroStatus(qltoolkit::OctetArray& status);

} // namespace cmpreply
