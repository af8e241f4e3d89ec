// The engines' reply checks under one harness: the first byte picks the
// genp, ip or rp check, the rest is the reply. The ip and rp checks run on
// engines that made their request once (an EC P-256 issue and revocation
// with fixed keys), and 128 bytes 0xEE in a reply stand for that request's
// senderNonce, so inputs get past the nonce check. A refused reply changes
// nothing in an engine, so the prepared engines serve every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ASN1/asnOctetString.h"
#include "rfc2510/CmpEngineFuzzData.h"
#include "rfc2510/CmpPolicy.h"
#include "rfc2510/ctGeneralMessage.h"
#include "rfc2510/ctPKIProtection.h"
#include "rfc2510/ctRevocation.h"
#include "rfc2510/stGenRepContent.h"
#include "rfc2510/stInfoTypeAndValue.h"
#include "rfc2510/stPKIBody.h"
#include "rfc2510/stPKIFreeText.h"
#include "rfc2510/stPKIHeader.h"
#include "rfc2510/stPKIMessage.h"

namespace cmpenginefuzz {

using qltoolkit::OctetArray;

const int NONCE = 128;
const char CODE[] = "code";

inline OctetArray nonceOf(OctetArray& message)
{
    stPKIMessage m;
    stPKIHeader h;
    qltoolkit::asnOctetString s;
    if (m.doASNDecoding(message) != 0 || h.doASNDecoding(m.getHeader()) != 0 ||
        s.doASNDecoding(h.getSenderNonce()) != 0)
        return OctetArray();
    return OctetArray(s.getValue());
}

// A genp the issue engine accepts: the CA certificate and an EC P-256
// policy under the MAC of CODE.
inline OctetArray genp()
{
    OctetArray blank(reinterpret_cast<const unsigned char*>("\x81\x01\x20"), 3);
    stPKIFreeText text;
    std::string policyText = "key_size=14$algorithm=sha256WithECDSA";
    OctetArray policy(policyText.data(), static_cast<int>(policyText.size()));
    text.setPKIFreeText(policy);
    stPKIHeader header;
    header.setPvno(0);
    header.setSender(blank);
    header.setRecipient(blank);
    header.setFreeText(text.doASNEncoding());
    OctetArray headerDer(header.doASNEncoding());
    stInfoTypeAndValue itav;
    itav.setInfoType("1.3.6.1.5.5.7.4.1");
    OctetArray ca(kCaCert, static_cast<int>(sizeof kCaCert));
    itav.setInfoValue(ca);
    stGenRepContent content;
    content.setGenRepContent(itav.doASNEncoding());
    stPKIBody body;
    body.setBodyValue(content.doASNEncoding(), 22);
    OctetArray bodyDer(body.doASNEncoding());
    ctPKIProtection protection;
    OctetArray secret(CODE, 4), salt("tqlmzrkwpd", 10);
    protection.setPassword(secret);
    protection.setParameter(salt, 2);
    protection.setOwfAlgorithmOID(220);
    protection.setMacAlgorithmOID(300);
    protection.setProtectedPart(headerDer, bodyDer);
    stPKIMessage message;
    message.setHeader(headerDer);
    message.setBody(bodyDer);
    message.setProtection(protection.makePKIProtectionInfo());
    return OctetArray(message.doASNEncoding());
}

struct Prepared {
    ctGeneralMessage issue;
    ctRevocation revocation;
    OctetArray irNonce;
    OctetArray rrNonce;

    Prepared()
    {
        char id[] = "ref", code[] = "code";
        issue.setIdAndPassword(id, code);
        OctetArray out;
        issue.makeGenm(&out);
        OctetArray reply = genp();
        if (issue.verifyGenp(reply) == 0 && issue.parsingFreetext() == 0 &&
            issue.makeIr(&out) == 0)
            irNonce = nonceOf(out);
        OctetArray cert(kUserCert, static_cast<int>(sizeof kUserCert)), none;
        OctetArray key(kUserKey, static_cast<int>(sizeof kUserKey));
        revocation.setRr(cert, none, key);
        char reason[] = "keyCompromise";
        if (revocation.makeRr(reason, &out) == 0)
            rrNonce = nonceOf(out);
    }
};

inline Prepared& prepared()
{
    static Prepared p;
    return p;
}

// The input with every run of 128 0xEE bytes replaced by nonce.
inline OctetArray withNonce(const uint8_t* data, size_t size, const OctetArray& nonce)
{
    std::string s(reinterpret_cast<const char*>(data), size);
    if (nonce.getOctetLength() == NONCE) {
        std::string marker(NONCE, '\xee');
        std::string real(reinterpret_cast<const char*>(nonce.getOctetValue()), NONCE);
        for (size_t at = s.find(marker); at != std::string::npos; at = s.find(marker, at + NONCE))
            s.replace(at, NONCE, real);
    }
    return OctetArray(s.data(), static_cast<int>(s.size()));
}

inline void run(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return;
    Prepared& p = prepared();
    const uint8_t* reply = data + 1;
    size_t length = size - 1;
    switch (data[0] % 3) {
    case 0: {
        ctGeneralMessage engine;
        char id[] = "ref", code[] = "code";
        engine.setIdAndPassword(id, code);
        OctetArray input = withNonce(reply, length, OctetArray());
        if (engine.verifyGenp(input) == 0)
            engine.parsingFreetext();
        cmppolicy::Policy policy;
        cmppolicy::parse(std::string(reinterpret_cast<const char*>(reply), length), policy);
        break;
    }
    case 1: {
        OctetArray input = withNonce(reply, length, p.irNonce);
        p.issue.verifyIp(input);
        break;
    }
    default: {
        OctetArray input = withNonce(reply, length, p.rrNonce);
        p.revocation.verifyRp(input);
        break;
    }
    }
}

} // namespace cmpenginefuzz
