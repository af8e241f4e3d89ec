// The key-update engine's reply checks under one harness: the first byte
// picks the genp or the kup check, the rest is the reply. The kup check runs
// on an engine that made its kur once (an EC P-256 holder with the engine
// harness's fixed certificate and key), and 128 bytes 0xEE in a reply stand
// for that kur's senderNonce, so inputs get past the nonce check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rfc2510/CmpEngineFuzzHarness.h"
#include "rfc2510/ctUpDate.h"

namespace cmpupdatefuzz {

using qltoolkit::OctetArray;

// The genp an update receives: the CA certificate and an EC P-256 policy,
// without MAC.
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
    stInfoTypeAndValue itav;
    itav.setInfoType("1.3.6.1.5.5.7.4.1");
    OctetArray ca(cmpenginefuzz::kCaCert, static_cast<int>(sizeof cmpenginefuzz::kCaCert));
    itav.setInfoValue(ca);
    stGenRepContent content;
    content.setGenRepContent(itav.doASNEncoding());
    stPKIBody body;
    body.setBodyValue(content.doASNEncoding(), 22);
    stPKIMessage message;
    message.setHeader(header.doASNEncoding());
    message.setBody(body.doASNEncoding());
    return OctetArray(message.doASNEncoding());
}

inline void setHolder(ctUpDate& engine)
{
    OctetArray cert(cmpenginefuzz::kUserCert, static_cast<int>(sizeof cmpenginefuzz::kUserCert));
    OctetArray key(cmpenginefuzz::kUserKey, static_cast<int>(sizeof cmpenginefuzz::kUserKey));
    engine.setCertificate(cert, key);
}

struct Prepared {
    ctUpDate update;
    OctetArray kurNonce;

    Prepared()
    {
        setHolder(update);
        OctetArray out;
        update.makeGenm(&out);
        OctetArray reply = genp();
        if (update.verifyGenp(reply) == 0 && update.parsingFreetext() == 0 &&
            update.makeKur(&out) == 0)
            kurNonce = cmpenginefuzz::nonceOf(out);
    }
};

inline Prepared& prepared()
{
    static Prepared p;
    return p;
}

inline void run(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return;
    const uint8_t* reply = data + 1;
    size_t length = size - 1;
    if (data[0] % 2 == 0) {
        ctUpDate engine;
        setHolder(engine);
        OctetArray genm;
        engine.makeGenm(&genm);
        OctetArray input(reply, static_cast<int>(length));
        if (engine.verifyGenp(input) == 0)
            engine.parsingFreetext();
        return;
    }
    Prepared& p = prepared();
    OctetArray input = cmpenginefuzz::withNonce(reply, length, p.kurNonce);
    p.update.verifyKup(input);
}

} // namespace cmpupdatefuzz
