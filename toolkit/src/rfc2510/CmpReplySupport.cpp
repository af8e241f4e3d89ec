/*
 * Runs the checks an engine applies to a CA reply before taking anything from it. readMessage
 * decodes the PKIMessage and its header into the Reply's fields, and must come first. checkNonce,
 * checkTransaction, readBody, takeError and checkProtection then work on those stored parts. Once
 * a reply is accepted, adoptNonceAndTransaction copies its senderNonce and transaction id out for
 * the next request. A failure records a debug message on the owner under fn and returns a fixed
 * code: 3107 for decoding, 3622 for a nonce or transaction mismatch, 3419 when protection is
 * absent.
 */
#include "rfc2510/CmpReplySupport.h"

#include "ASN1/asnOctetString.h"
#include "rfc2510/ctPKIProtection.h"
#include "rfc2510/stErrorMsgContent.h"
#include "rfc2510/stPKIFreeText.h"

#include <cstring>

using qltoolkit::OctetArray;

namespace cmpreply {

namespace {

// Lengths must match first. memcmp is skipped when both are empty, so two empty arrays compare
// equal without reading either buffer.
bool sameBytes(const OctetArray& a, const OctetArray& b)
{
    return a.getOctetLength() == b.getOctetLength() &&
           (a.getOctetLength() == 0 ||
            std::memcmp(a.getOctetValue(), b.getOctetValue(), a.getOctetLength()) == 0);
}

// The content of an OCTET STRING TLV; false when it is none.
bool octetsOf(OctetArray& der, OctetArray& out)
{
    qltoolkit::asnOctetString s;
    if (s.doASNDecoding(der) != 0)
        return false;
    out.setOctetValue(s.getValue());
    return true;
}

} // namespace

int Reply::readMessage(OctetArray& der)
{
    int rc = message.doASNDecoding(der);
    if (rc != 0) {
        self.setDebugMsg(__FILE__, __LINE__, fn, 3107, message.getDebugMsg());
        return 3107;
    }
    headerCode = header.doASNDecoding(message.getHeader());
    headerRead = headerCode == 0;
    return 0;
}

int Reply::checkNonce(const OctetArray& sent, bool required)
{
    // A reply without recipNonce passes only when the caller does not require one.
    if (!header.recipNoncePresent) {
        if (!required)
            return 0;
        QL_TRACE(self, fn, 3622, "Diffrent Nonce");
        return 3622;
    }
    OctetArray got;
    if (!octetsOf(header.getRecipNonce(), got)) {
        QL_TRACE(self, fn, 3107, "Fail To Decoded recipNonce");
        return 3107;
    }
    // An empty sent nonce never matches, not even an empty recipNonce, so a present recipNonce
    // always fails when no nonce was sent.
    if (sent.getOctetLength() == 0 || !sameBytes(got, sent)) {
        QL_TRACE(self, fn, 3622, "Diffrent Nonce");
        return 3622;
    }
    return 0;
}

int Reply::checkTransaction(const OctetArray& held)
{
    // With no transaction id held yet, any reply passes; adoptNonceAndTransaction then takes the
    // CA's id.
    if (held.getOctetLength() == 0)
        return 0;
    OctetArray got;
    // A missing, undecodable or different id all give the same 3622.
    if (!header.transactionIDPresent || !octetsOf(header.getTransactionID(), got) ||
        !sameBytes(got, held)) {
        QL_TRACE(self, fn, 3622, "Diffrent TransactionID");
        return 3622;
    }
    return 0;
}

int Reply::readBody(int failCode)
{
    if (body.doASNDecoding(message.getBody()) != 0) {
        self.setDebugMsg(__FILE__, __LINE__, fn, failCode, body.getDebugMsg());
        return failCode;
    }
    return 0;
}

int Reply::takeError(OctetArray& errorValue)
{
    stErrorMsgContent error;
    stPKIStatusInfo info;
    // The status info sits inside the error content, so both decodes must succeed before any text
    // is taken.
    if (error.doASNDecoding(body.getBodyValue()) != 0 ||
        info.doASNDecoding(error.getPKIStatusInfo()) != 0) {
        QL_TRACE(self, fn, 3107, "Fail To Decoded ErrorMsgContent");
        return 3107;
    }
    return takeStatusText(self, fn, info, errorValue);
}

int Reply::checkProtection(const OctetArray& secret, const OctetArray& salt, int iterations,
                           int owf, int mac)
{
    if (!message.protectionPresent) {
        QL_TRACE(self, fn, 3419, "No PKIProtection");
        return 3419;
    }
    OctetArray key(secret), saltCopy(salt);
    ctPKIProtection protection;
    protection.setPassword(key);
    protection.setParameter(saltCopy, iterations);
    protection.setOwfAlgorithmOID(owf);
    protection.setMacAlgorithmOID(mac);
    // The MAC is checked over the header and body exactly as the reply encoded them, taken from
    // the decoded message rather than rebuilt.
    protection.setProtectedPart(message.getHeader(), message.getBody());
    int rc = protection.verifyPKIProtectionInfo(message.getProtection());
    if (rc != 0)
        self.setDebugMsg(__FILE__, __LINE__, fn, rc, protection.getDebugMsg());
    return rc;
}

void Reply::adoptNonceAndTransaction(OctetArray& recipNonce, OctetArray& transactionID)
{
    // Cleared first, so a reply without senderNonce leaves no stale nonce for the next request.
    recipNonce.clearOctetValue();
    if (header.senderNoncePresent)
        recipNonce.setOctetValue(header.getSenderNonce());
    OctetArray got;
    // An id already held is never replaced; only a reply answering a request with no id supplies
    // one.
    if (transactionID.getOctetLength() == 0 && header.transactionIDPresent &&
        octetsOf(header.getTransactionID(), got))
        transactionID.setOctetValue(got);
}

int takeStatusText(CToolkitBase& self, const char* fn, stPKIStatusInfo& info, OctetArray& out)
{
    // Without a statusString, out keeps its content and the call succeeds.
    if (!info.statusStringPresent)
        return 0;
    stPKIFreeText text;
    if (text.octetDoASNDecoding(info.getStatusString()) != 0) {
        self.setDebugMsg(__FILE__, __LINE__, fn, 3107, text.getDebugMsg());
        return 3107;
    }
    out.clearOctetValue();
    // Only the first string of the free text is kept.
    out.setOctetValue(text.getPKIFreeText(0));
    return 0;
}

// The whole TLV is compared, so only the minimal encoding 02 01 00 counts as zero. A longer
// encoding of zero is treated as a refusal.
bool isZeroStatus(OctetArray& status)
{
    // 02 01 00: grantedWithMods and every other value are refusals.
    return status.getOctetLength() == 3 && status.getOctetValue()[0] == 0x02 &&
           status.getOctetValue()[1] == 0x01 && status.getOctetValue()[2] == 0x00;
}

} // namespace cmpreply
