/*
 * Drives each certificate operation with a CA over one TCP connection: connect opens it, exchange
 * and sendFrame carry framed requests, and the engines issue_, update_ and revocation_ build and
 * check the messages. Issue and update run a genm/genp round, then ir/ip or kur/kup. They wrap
 * each returned private key under the user's password with wrapKey. Then they either send the
 * confirmation at once or, when deferred, keep the connection in sock_ with the state that
 * issue_Conf or update_Conf needs. Update and revocation open the user's key with openOwnKey
 * before connecting. ConnectionGuard closes conn_ on every exit of a flow unless a deferred flow
 * keeps it.
 */
#include "rfc2510/mainRFC2510.h"

#include "QLCrypto/QLCrypto.h"
#include "commonasn/StructureSupport.h"
#include "pkcs58/CtEncryptedPrivateKeyInfo.h"
#include "pkcs58/KeyOwnership.h"
#include "pkcs58/PrivateKeyStructures.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/CtCertificate.h"
#include "rfc3280/TBSCertificate.h"
#include "util/NetUtil.h"

#include <cstdlib>
#include <cstring>
#include <string>

using qltoolkit::CNetUtil;
using qltoolkit::OctetArray;

namespace {

// The three wrapping OIDs accepted by isWrappingOid; in wrapKey only kOlderScheme selects PBES1,
// the other two select PBES2.
const char kSeedCbc[] = "1.2.410.200004.1.4";
const char kDesEde3Cbc[] = "1.2.840.113549.3.7";
const char kOlderScheme[] = "1.2.410.200004.1.15";
// Key labels that wrapKey writes into the PrivateKeyInfo.
const char kRsaEncryption[] = "1.2.840.113549.1.1.1";
const char kSecp224r1[] = "1.3.132.0.33";
const char kPrime256v1[] = "1.2.840.10045.3.1.7";

// The engine takes writable texts; the authorisation code is a MAC secret,
// so its copy lives in a wiping buffer.
void setIdAndCode(ctGeneralMessage& engine, const char* id, const char* code)
{
    OctetArray idCopy(id, static_cast<int>(std::strlen(id)));
    OctetArray codeCopy(code, static_cast<int>(std::strlen(code)));
    char empty[1] = {0};
    // An empty text reaches the engine as the local one-byte zero string rather than as the empty
    // buffer's pointer.
    engine.setIdAndPassword(idCopy.getOctetLength() > 0 ? reinterpret_cast<char*>(idCopy.getOctetValue()) : empty,
                            codeCopy.getOctetLength() > 0 ? reinterpret_cast<char*>(codeCopy.getOctetValue())
                                                          : empty);
}

// Closes the flow's connection when the flow leaves, unless it is kept.
struct ConnectionGuard {
    int* conn;
    bool keep = false;
    explicit ConnectionGuard(int* c) : conn(c) {}
    ~ConnectionGuard()
    {
        // Runs on every return path of a flow. Without keep it closes a live handle and then sets
        // conn to -1 even when nothing was open, so the mainRFC2510 destructor no longer sees it.
        if (!keep && *conn > 0)
            CNetUtil::Close(conn);
        if (!keep)
            *conn = -1;
    }
};

} // namespace

// The CA address is released when an update or revocation ends.
struct mainRFC2510::HostRelease {
    // Clears host_ whichever return remakeCertificate or revocationCertificate takes. A later
    // operation needs setIPAndPort again, or connect fails with 3601.
    mainRFC2510* d;
    ~HostRelease() { d->releaseHost(); }
};

mainRFC2510::mainRFC2510() = default;

mainRFC2510::~mainRFC2510()
{
    // A kept connection belongs to the caller's session from now on; only
    // a flow that is still running owns one here.
    if (conn_ > 0 && conn_ != sock_)
        CNetUtil::Close(&conn_);
    // The identity number is zeroed on destruction, just as setIdn zeroes it before taking each
    // new value.
    std::memset(idn_, 0, sizeof idn_);
}

bool mainRFC2510::isWrappingOid(const char* oid)
{
    // Plain strcmp against the three constants. A null OID gives false, so makeCertificate and
    // remakeCertificate refuse it with 1008 before any contact with the CA.
    return oid != nullptr && (std::strcmp(oid, kSeedCbc) == 0 || std::strcmp(oid, kDesEde3Cbc) == 0 ||
                              std::strcmp(oid, kOlderScheme) == 0);
}

int mainRFC2510::setIdn(const char* idn)
{
    // Cleared first so that a null or too long text leaves the field empty. idn_ holds 21 bytes,
    // so up to 20 characters fit with the terminator: a 20-character text is copied, while a
    // 21-character one returns 1008.
    std::memset(idn_, 0, sizeof idn_);
    if (idn == nullptr)
        return 0;
    size_t n = std::strlen(idn);
    if (n > sizeof idn_ - 1)
        return fail("mainRFC2510::setIdn", __LINE__, 1008, "Identity Number Too Long");
    std::memcpy(idn_, idn, n);
    return 0;
}

int mainRFC2510::setIPAndPort(const char* host, int port)
{
    host_.clearOctetValue();
    // A null or empty host leaves host_ empty, which connect reports as 3601. The port is stored
    // unchecked here, and connect rejects 0 or below.
    if (host != nullptr && *host != '\0')
        host_.setOctetValue(host);
    port_ = port;
    return 0;
}

int mainRFC2510::setIterationCountAndSalt(const unsigned char* salt, int length, int count)
{
    // Kept for the record only: message protection and key wrapping draw
    // their own salts.
    salt_.clearOctetValue();
    if (salt != nullptr && length > 0)
        salt_.setOctetValue(salt, length);
    iterationCount_ = count;
    return 0;
}

void mainRFC2510::setTrustedCertificates(const std::vector<OctetArray>& caCerts,
                                         const std::vector<OctetArray>& roots)
{
    caCerts_ = caCerts;
    roots_ = roots;
}

int mainRFC2510::fail(const char* fn, int line, int code, const char* trace, const char* message)
{
    // Records the code, the optional user message and a trace under this file and the given line,
    // then returns the code so that callers can return fail(...) directly.
    setErrorCode(code);
    if (message != nullptr)
        setErrorMsg(message);
    setDebugMsg(__FILE__, line, fn, code, trace);
    return code;
}

int mainRFC2510::failEngine(const char* fn, int line, int code, CToolkitBase& engine, const char* trace)
{
    setErrorCode(code);
    TraceText inner = engine.getDebugMsg();
    // The engine's own trace is preferred because it points at where the message work failed; the
    // short text is used only when the engine left none.
    if (inner.empty())
        setDebugMsg(__FILE__, line, fn, code, trace);
    else
        setDebugMsg(__FILE__, line, fn, code, std::move(inner));
    return code;
}

int mainRFC2510::refused(const char* fn, int line, CToolkitBase& engine, OctetArray& errorText, int ownCode)
{
    // 3604 wins whenever the CA sent error text, whatever ownCode is. ownCode (3609, 3606, 3615 or
    // 3617 from the callers) applies only when the text is empty.
    if (errorText.getOctetLength() > 0) {
        // The CA's own words are what the user gets to read.
        OctetArray text(errorText);
        setErrorMsg(reinterpret_cast<const char*>(text.getOctetValue()));
        return failEngine(fn, line, 3604, engine, "CA refused the request");
    }
    return failEngine(fn, line, ownCode, engine, "Reply refused");
}

void mainRFC2510::releaseHost()
{
    host_.clearOctetValue();
}

int mainRFC2510::close_socket(int sock)
{
    // Closes a handle the caller holds. Handles of 0 or below are ignored, and the result is 0 in
    // every case.
    if (sock > 0)
        CNetUtil::Close(&sock);
    return 0;
}

int mainRFC2510::connect(const char* fn, const char* failText)
{
    // Reset first, so a failed connect leaves no earlier handle in conn_ for the destructor to
    // close.
    conn_ = -1;
    if (host_.getOctetLength() == 0 || port_ <= 0)
        return fail(fn, __LINE__, 3601, "No CA Address", failText);
    int sock = -1;
    if (CNetUtil::Connect(&sock, reinterpret_cast<char*>(host_.getOctetValue()), port_) != 0 || sock <= 0) {
        // A handle that comes back alongside a failure is closed here so that it is not left open.
        if (sock > 0)
            CNetUtil::Close(&sock);
        return fail(fn, __LINE__, 3601, "Connect Fail", failText);
    }
    conn_ = sock;
    return 0;
}

int mainRFC2510::sendFrame(const char* fn, OctetArray& request)
{
    const int n = request.getOctetLength();
    OctetArray frame;
    // The frame is the request with one type byte in front: a 300-byte request becomes a 301-byte
    // frame whose first byte is 0.
    unsigned char* p = frame.allocateForWrite(n + 1);
    if (p == nullptr)
        return fail(fn, __LINE__, 3602, "Frame Not Allocated", "socket writing Fail");
    p[0] = 0x00; // pkiMsg
    if (n > 0)
        std::memcpy(p + 1, request.getOctetValue(), static_cast<size_t>(n));
    if (CNetUtil::SendCMP(&conn_, reinterpret_cast<char*>(p), n + 1) != 0)
        return fail(fn, __LINE__, 3602, "SendCMP Fail", "socket writing Fail");
    return 0;
}

int mainRFC2510::exchange(const char* fn, OctetArray& request, OctetArray& reply, const char* readFailText)
{
    int rc = sendFrame(fn, request);
    if (rc != 0)
        return rc;
    char* frame = nullptr;
    int length = 0;
    // A missing buffer or an empty frame counts as a read failure; the buffer is released on this
    // path as well.
    if (CNetUtil::RecvCMP(&conn_, &frame, &length) != 0 || frame == nullptr || length < 1) {
        std::free(frame);
        return fail(fn, __LINE__, 3603, "RecvCMP Fail", readFailText);
    }
    // The type byte is not looked at: the DER decides what the reply is.
    reply.clearOctetValue();
    // A frame of exactly one byte yields an empty reply, which the engine's verify step then
    // judges.
    if (length > 1)
        reply.setOctetValue(reinterpret_cast<unsigned char*>(frame) + 1, length - 1);
    std::free(frame);
    return 0;
}

int mainRFC2510::openOwnKey(const char* fn, OctetArray& cert, OctetArray& encryptedKey,
                            const unsigned char* password, int passwordLength, OctetArray& rawKey)
{
    CtEncryptedPrivateKeyInfo file;
    // Decrypting with the password is the password check. An empty key file or a wrong password
    // ends with 3101 before any network contact.
    file.setPassword(password, passwordLength);
    if (encryptedKey.getOctetLength() == 0 || file.setEncryptedPrivateKeyInfo(encryptedKey) != 0)
        return failEngine(fn, __LINE__, 3101, file, "Fail to Decrypt PrivateKey");
    PrivateKeyInfo info;
    if (info.doASNDecoding(file.getPrivateKeyInfo()) != 0)
        return failEngine(fn, __LINE__, 3613, info, "Fail to Decode PrivateKeyInfo");
    if (info.getPrivateKey().getOctetLength() == 0)
        return fail(fn, __LINE__, 5002, "Invalid Data");
    qlstruct::assignRaw(rawKey, info.getPrivateKey());
    // The key must belong to cert. On a mismatch the decrypted key is wiped from rawKey before
    // 3613 is returned, so rawKey is left empty.
    if (!qlkeyowner::keyMatchesCertificate(cert, rawKey)) {
        rawKey.clearOctetValue();
        return fail(fn, __LINE__, 3613, "PrivateKey Is Not The Certificate's");
    }
    return 0;
}

OctetArray mainRFC2510::issuerOf(OctetArray& certDer)
{
    Certificate cert;
    // A certificate that does not decode, or that has no signature algorithm, gets no issuer.
    if (cert.doASNDecoding(certDer) != 0 || cert.getSignatureAlgorithm() == nullptr)
        return OctetArray();
    // caCerts_ are tried before roots_, and the first candidate whose public key verifies cert's
    // signature is returned. Undecodable candidates are skipped. Each candidate is copied because
    // decoding needs a non-const buffer.
    for (const std::vector<OctetArray>* list : {&caCerts_, &roots_}) {
        for (const OctetArray& candidate : *list) {
            OctetArray copy(candidate);
            Certificate ca;
            TBSCertificate tbs;
            if (ca.doASNDecoding(copy) != 0 || tbs.doASNDecoding(ca.getTbsCertificate()) != 0)
                continue;
            CtCertificate checker;
            if (checker.VerifySignatureVal(cert.getTbsCertificate(), cert.getSignatureAlgorithm(),
                                           tbs.getSubjectPublicKeyInfo(), cert.getSignatureValue()) == 0)
                return copy;
        }
    }
    return OctetArray();
}

int mainRFC2510::wrapKey(const char* fn, OctetArray& rawKey, OctetArray& signRawKey, int keyType,
                         const OctetArray& identityRandom, const unsigned char* password, int passwordLength,
                         const char* pbeOid, OctetArray& out)
{
    out.clearOctetValue();
    // RSA keys keep the labels the CA's clients have always written; an EC
    // key names its own curve, so that it opens as the key it is.
    CtPrivateKeyInfo maker;
    std::string label;
    // A key the maker reports as EC (result 1) gets kSecp224r1 for keyType 543, kPrime256v1 for
    // 544, and otherwise the curve read from the key. Any other key is labelled RSA when there is
    // an identity random or the signing key exceeds 127 bytes, and kSecp224r1 otherwise. Example:
    // a 1190-byte signing key with no identity random gives kRsaEncryption. For the km key the
    // length test looks at the signing key.
    if (maker.GetPriKeyAlgoInfo(rawKey) == 1)
        label = keyType == 543 ? kSecp224r1
                : keyType == 544 ? kPrime256v1
                                 : CtPrivateKeyInfo::CurveOfEcPrivateKey(rawKey);
    else if (identityRandom.getOctetLength() > 0 || signRawKey.getOctetLength() > 127)
        label = kRsaEncryption;
    else
        label = kSecp224r1;
    OctetArray info(maker.MakePrivateKeyInfo(label.c_str(), rawKey, identityRandom.getOctetValue(),
                                             identityRandom.getOctetLength()));
    if (info.getOctetLength() == 0)
        return failEngine(fn, __LINE__, 3612, maker, "Fail to Make EncryptedPrivateKeyInfo");
    CtEncryptedPrivateKeyInfo wrapper;
    OctetArray wrapped;
    // The wrapper's own code is returned on failure.
    int rc = std::strcmp(pbeOid, kOlderScheme) == 0
                 ? wrapper.makeEncryptedPrivateKeyInfo_PBES1(pbeOid, password, passwordLength, info, &wrapped)
                 : wrapper.makeEncryptedPrivateKeyInfo_PBES2(pbeOid, password, passwordLength, info, &wrapped);
    if (rc != 0)
        return failEngine(fn, __LINE__, rc, wrapper, "Fail to Encrypt PrivateKeyInfo");
    // out was cleared at entry and is filled only here, so any failure leaves it empty.
    out.swap(wrapped);
    return 0;
}

int mainRFC2510::makeCertificate(const char* referenceNumber, const char* authCode, const unsigned char* password,
                                 int passwordLength, const char* pbeOid, int medium, int deferred)
{
    const char fn[] = "mainRFC2510::makeCertificate";
    // Refused before the CA issues anything: a key it cannot wrap would be
    // lost while the CA counts the certificate as delivered.
    if (!isWrappingOid(pbeOid))
        return fail(fn, __LINE__, 1008, "Unknown PBE Algorithm");
    if (referenceNumber == nullptr || authCode == nullptr || password == nullptr || passwordLength <= 0)
        return fail(fn, __LINE__, 1008, "invalid Input");
    int rc = connect(fn, "Failed to socket open.");
    if (rc != 0)
        return rc;
    // From here every return closes the connection, unless the deferred branch sets keep.
    ConnectionGuard guard(&conn_);

    // The engine gets the identity number, the reference number and the authorisation code before
    // makeGenm builds the first message.
    issue_.setIdn(idn_);
    setIdAndCode(issue_, referenceNumber, authCode);
    if (medium == 1024)
        issue_.setHsmLowMedia();

    OctetArray genm, genp;
    if ((rc = issue_.makeGenm(&genm)) != 0)
        return failEngine(fn, __LINE__, 3605, issue_, "Fail to Make Genm");
    if ((rc = exchange(fn, genm, genp, "socket read Fail")) != 0)
        return rc;
    // A genp that fails verification goes through refused, so the CA's own text takes precedence
    // over 3609.
    if (issue_.verifyGenp(genp) != 0)
        return refused(fn, __LINE__, issue_, issue_.getErrorValue(), 3609);
    // The policy text from the genp must be parsed before makeIr builds the ir.
    if ((rc = issue_.parsingFreetext()) != 0)
        return failEngine(fn, __LINE__, rc, issue_, "Fail to Parse Policy");

    OctetArray ir, ip;
    if ((rc = issue_.makeIr(&ir)) != 0)
        return failEngine(fn, __LINE__, rc, issue_, "Fail to Make Ir");
    // The random value is read after makeIr, and only when the engine holds a CA key certificate.
    // wrapKey adds it to each PrivateKeyInfo. Its presence also makes a non-EC key be labelled
    // RSA.
    OctetArray identityRandom;
    if (issue_.getCAKeyCertificate().getOctetLength() > 0)
        qlstruct::assignRaw(identityRandom, issue_.getRandomValue());
    if ((rc = exchange(fn, ir, ip, "socket reading Fail")) != 0)
        return rc;
    if (issue_.verifyIp(ip) != 0)
        return refused(fn, __LINE__, issue_, issue_.getErrorValue(), 3609);

    // Results replace those of any earlier operation. Both wrapped keys are cleared first, so a
    // key absent from this reply does not survive from before.
    qlstruct::assignRaw(signCert_, issue_.getSignCertificate());
    qlstruct::assignRaw(kmCert_, issue_.getKeyCertificate());
    qlstruct::assignRaw(caPubs_, issue_.getCaPubs());
    signKey_.clearOctetValue();
    kmKey_.clearOctetValue();
    const int keyType = issue_.getAssyAlgorithm();
    OctetArray& signRaw = issue_.getSignPrivateKey();
    // The signing key is wrapped first. Each key is wrapped only when the reply carried one.
    if (signRaw.getOctetLength() > 0 &&
        (rc = wrapKey(fn, signRaw, signRaw, keyType, identityRandom, password, passwordLength, pbeOid, signKey_)) != 0)
        return rc;
    OctetArray& kmRaw = issue_.getKeyPrivateKey();
    if (kmRaw.getOctetLength() > 0 &&
        (rc = wrapKey(fn, kmRaw, signRaw, keyType, identityRandom, password, passwordLength, pbeOid, kmKey_)) != 0)
        return rc;

    // Deferred: no confirmation is sent now. The algorithm, hash, km flag, symmetric key (in
    // recvMsg_) and transaction id are kept; issue_Conf takes them back together with the handle
    // from getSocketId.
    if (deferred) {
        asymmAlgorithm_ = keyType;
        hashAlgorithm_ = issue_.getHashAlgorithm();
        kmKeyGen_ = issue_.getIsKmKeyGen();
        qlstruct::assignRaw(recvMsg_, issue_.getSymmetricKey());
        qlstruct::assignRaw(transactionId_, issue_.getTransactionID());
        // Setting keep stops the guard from closing conn_. The destructor then skips conn_ because
        // it equals sock_.
        sock_ = conn_;
        guard.keep = true;
        return 0;
    }
    // Immediate path: the confirmation is sent without waiting for an answer, and the guard then
    // closes the connection.
    OctetArray conf;
    if (issue_.makeConf(&conf) != 0 || conf.getOctetLength() == 0)
        return failEngine(fn, __LINE__, 3611, issue_, "Fail to Make Confirm");
    if ((rc = sendFrame(fn, conf)) != 0)
        return rc;
    return 0;
}

int mainRFC2510::issue_Conf(int sock, const char* referenceNumber, const char* authCode,
                            const unsigned char* symmetricKey, int keyLength, int kmKeyGen,
                            const OctetArray& transactionId)
{
    const char fn[] = "mainRFC2510::issue_Conf";
    // The caller's handle becomes the flow's connection, and the guard closes it on every return,
    // success included.
    conn_ = sock > 0 ? sock : -1;
    ConnectionGuard guard(&conn_);
    if (conn_ <= 0 || referenceNumber == nullptr || authCode == nullptr)
        return fail(fn, __LINE__, 3611, "Fail to Make Confirm");
    issue_.setIdn(idn_);
    setIdAndCode(issue_, referenceNumber, authCode);
    // The engine is rebuilt from the values a deferred makeCertificate kept. An absent symmetric
    // key or a zero km flag is simply not set.
    if (symmetricKey != nullptr && keyLength > 0)
        issue_.setSymmetricKey(const_cast<unsigned char*>(symmetricKey), keyLength);
    if (kmKeyGen)
        issue_.setIsKmKeyGen();
    issue_.setTransactionID(transactionId);
    OctetArray conf;
    // makeConf_input builds the confirmation from the values set here, since this object has run
    // no ir/ip exchange.
    if (issue_.makeConf_input(&conf) != 0 || conf.getOctetLength() == 0)
        return failEngine(fn, __LINE__, 3611, issue_, "Fail to Make Confirm");
    return sendFrame(fn, conf);
}

int mainRFC2510::update_Conf(int sock, const unsigned char* conf, int length)
{
    const char fn[] = "mainRFC2510::update_Conf";
    // As in issue_Conf, the guard closes the handle whatever the outcome.
    conn_ = sock > 0 ? sock : -1;
    ConnectionGuard guard(&conn_);
    if (conn_ <= 0 || conf == nullptr || length <= 0)
        return fail(fn, __LINE__, 3611, "No Confirm To Send");
    // conf is sent as already built, for example the one a deferred remakeCertificate leaves in
    // recvMsg_.
    OctetArray request(conf, length), reply;
    // The CA's answer is read so that it has been delivered before the
    // connection goes; what it says changes nothing.
    return exchange(fn, request, reply, "socket reading Fail");
}

int mainRFC2510::remakeCertificate(OctetArray& oldCert, OctetArray& encryptedKey, const unsigned char* password,
                                   int passwordLength, const char* pbeOid, int mode, int deferred)
{
    const char fn[] = "mainRFC2510::remakeCertificate";
    // Whatever the outcome, host_ is cleared when this function returns.
    HostRelease hostRelease{this};
    if (!isWrappingOid(pbeOid))
        return fail(fn, __LINE__, 1008, "Unknown PBE Algorithm");
    // Only the holder of the old key may renew, and a wrong password must
    // not leave the CA with a transaction begun.
    OctetArray rawKey;
    int rc = openOwnKey(fn, oldCert, encryptedKey, password, passwordLength, rawKey);
    if (rc != 0)
        return rc;
    if ((rc = connect(fn, "Failed To socket open")) != 0)
        return rc;
    ConnectionGuard guard(&conn_);

    update_.setIdn(idn_);
    // The old certificate and its key let the engine protect the kur. The trusted lists are what
    // the kup's signature is checked against.
    update_.setCertificate(oldCert, rawKey);
    for (OctetArray& ca : caCerts_)
        update_.addCACertificate(ca);
    for (OctetArray& root : roots_)
        update_.addTrustRoot(root);
    // Mode 2003 requests a km certificate and 1024 the low medium; any other value sets neither.
    if (mode == 2003)
        update_.setMakeKmcert();
    else if (mode == 1024)
        update_.setHsmLowMedia();

    OctetArray genm, genp;
    if (update_.makeGenm(&genm) != 0)
        return failEngine(fn, __LINE__, 3605, update_, "Fail to Make Genm");
    if ((rc = exchange(fn, genm, genp, "socket reading Fail")) != 0)
        return rc;
    if (update_.verifyGenp(genp) != 0)
        return refused(fn, __LINE__, update_, update_.getErrorValue(), 3606);
    if (update_.parsingFreetext() != 0)
        return failEngine(fn, __LINE__, 3607, update_, "Fail to Parse Policy");

    OctetArray kur, kup;
    if (update_.makeKur(&kur) != 0)
        return failEngine(fn, __LINE__, 3614, update_, "Fail to Make Kur");
    OctetArray identityRandom;
    // As in makeCertificate, the random is read after makeKur and only when a CA key certificate
    // is present.
    if (update_.getCAKeyCertificate().getOctetLength() > 0)
        qlstruct::assignRaw(identityRandom, update_.getRandomValue());
    if ((rc = exchange(fn, kur, kup, "socket reading Fail")) != 0)
        return rc;
    if (update_.verifyKup(kup) != 0)
        return refused(fn, __LINE__, update_, update_.getErrorValue(), 3615);

    // Results are stored and keys wrapped as in makeCertificate; here keyType comes from
    // getAsymmAlgorithm.
    qlstruct::assignRaw(signCert_, update_.getSignCertificate());
    qlstruct::assignRaw(kmCert_, update_.getKeyCertificate());
    qlstruct::assignRaw(caPubs_, update_.getCaPubs());
    signKey_.clearOctetValue();
    kmKey_.clearOctetValue();
    const int keyType = update_.getAsymmAlgorithm();
    OctetArray& signRaw = update_.getSignPrivateKey();
    if (signRaw.getOctetLength() > 0 &&
        (rc = wrapKey(fn, signRaw, signRaw, keyType, identityRandom, password, passwordLength, pbeOid, signKey_)) != 0)
        return rc;
    OctetArray& kmRaw = update_.getKeyPrivateKey();
    if (kmRaw.getOctetLength() > 0 &&
        (rc = wrapKey(fn, kmRaw, signRaw, keyType, identityRandom, password, passwordLength, pbeOid, kmKey_)) != 0)
        return rc;

    OctetArray conf;
    if (deferred) {
        // The CA takes a later confirmation unsigned: the old key is not
        // kept for it.
        update_.setProtectionExist(false);
        if (update_.makeConf(&conf) != 0 || conf.getOctetLength() == 0)
            return failEngine(fn, __LINE__, 3611, update_, "Fail to Make Confirm");
        // The unsigned confirmation waits in recvMsg_ for update_Conf, and the connection stays
        // open in sock_.
        recvMsg_.swap(conf);
        sock_ = conn_;
        guard.keep = true;
        return 0;
    }
    // An immediate confirmation is signed with the old key, as the kur was.
    update_.setProtectionExist(true);
    if (update_.makeConf(&conf) != 0 || conf.getOctetLength() == 0)
        return failEngine(fn, __LINE__, 3611, update_, "Fail to Make Confirm");
    return sendFrame(fn, conf);
}

int mainRFC2510::revocationCertificate(OctetArray& signCert, OctetArray& kmCert, OctetArray& encryptedKey,
                                       const unsigned char* password, int passwordLength, const char* reason)
{
    const char fn[] = "mainRFC2510::revocationCertificate";
    HostRelease hostRelease{this};
    // A revocation cannot be undone: only the holder of the certificate's
    // key may ask for one, and the CA is not contacted before that is
    // known.
    OctetArray rawKey;
    int rc = openOwnKey(fn, signCert, encryptedKey, password, passwordLength, rawKey);
    if (rc != 0)
        return rc;
    if ((rc = connect(fn, "Failed To socket open")) != 0)
        return rc;
    ConnectionGuard guard(&conn_);

    OctetArray issuer = issuerOf(signCert);
    // An issuer found among the trusted certificates is handed to the engine; when none is found,
    // the engine gets no CA certificate.
    if (issuer.getOctetLength() > 0)
        revocation_.setCACertificate(issuer);
    revocation_.setRr(signCert, kmCert, rawKey);
    // makeRr takes a writable char*, so the reason is copied into a string. A null reason becomes
    // an empty string.
    std::string reasonText(reason != nullptr ? reason : "");
    OctetArray rr, rp;
    if (revocation_.makeRr(&reasonText[0], &rr) != 0)
        return failEngine(fn, __LINE__, 3616, revocation_, "Fail to Make Rr");
    if ((rc = exchange(fn, rr, rp, "socket read Fail")) != 0)
        return rc;
    // The connection is closed as soon as the rp has been read, before it is verified, since
    // nothing more is sent.
    CNetUtil::Close(&conn_);
    if (revocation_.verifyRp(rp) != 0)
        return refused(fn, __LINE__, revocation_, revocation_.getErrorValue(), 3617);
    return 0;
}
