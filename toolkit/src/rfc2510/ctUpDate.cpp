#include "rfc2510/ctUpDate.h"

using qltoolkit::OctetArray;

// Interface placeholder: every message operation still refuses.
namespace {
const int NOT_BUILT = 3107;
}

ctUpDate::ctUpDate() : infoType_("1.3.6.1.5.5.7.4.1"), salt_("tqlmzrkwpd", 10) {}
ctUpDate::~ctUpDate() = default;

int ctUpDate::fail(const char* fn, int code, const char* message)
{
    QL_TRACE(*this, fn, code, message);
    return code;
}

int ctUpDate::setIdn(char*) { return 0; }
void ctUpDate::setCertificate(OctetArray&, OctetArray&) {}
int ctUpDate::setOldSignPrivateKey(unsigned char*, int) { return 1008; }
int ctUpDate::setSignPublicKey(unsigned char*, int) { return 1008; }
int ctUpDate::setSymmetricKey(unsigned char*, int) { return 1008; }
int ctUpDate::setRandomValue(unsigned char*, int) { return 1008; }
void ctUpDate::addTrustRoot(OctetArray&) {}
void ctUpDate::addCACertificate(OctetArray&) {}
bool ctUpDate::getIsSaveDeviceHSM() const { return false; }
int ctUpDate::makeGenm(OctetArray*) { return NOT_BUILT; }
int ctUpDate::verifyGenp(OctetArray&) { return NOT_BUILT; }
int ctUpDate::parsingFreetext() { return NOT_BUILT; }
int ctUpDate::makeKur(OctetArray*) { return NOT_BUILT; }
int ctUpDate::verifyKup(OctetArray&) { return NOT_BUILT; }
int ctUpDate::makeConf(OctetArray*) { return NOT_BUILT; }
int ctUpDate::makeKur_TbsKurProtection(unsigned char*, int, OctetArray*, OctetArray*, OctetArray*) { return NOT_BUILT; }
int ctUpDate::makeKur_input(unsigned char*, int, OctetArray*, OctetArray*, OctetArray*) { return NOT_BUILT; }
int ctUpDate::makeKur_input2(OctetArray&, OctetArray&, OctetArray&, OctetArray*) { return NOT_BUILT; }
void ctUpDate::setKeys(OctetArray&, OctetArray&, OctetArray&) {}
int ctUpDate::getSignatureAlgorithmOID(char*) { return -1; }
void ctUpDate::setBlankSender() {}
int ctUpDate::setSenderRecipient() { return NOT_BUILT; }
int ctUpDate::setPKIHeaderMessage(OctetArray*) { return NOT_BUILT; }
int ctUpDate::getAsymmAlgorithm() { return 0; }
int ctUpDate::getHashAlgorithm() { return 0; }
int ctUpDate::makePOPOSigningKeyInput(int, OctetArray&, OctetArray*) { return NOT_BUILT; }
int ctUpDate::makePOPDigestInfo(int, int, OctetArray&, OctetArray*) { return NOT_BUILT; }
int ctUpDate::makeDigestInfo(int, int, OctetArray&, OctetArray*) { return NOT_BUILT; }
int ctUpDate::makeASNSequencePubKey(int, OctetArray&, OctetArray*) { return NOT_BUILT; }
int ctUpDate::getSignatureAlgorithm(OctetArray&, char*, char*, OctetArray*, OctetArray*) { return NOT_BUILT; }
int ctUpDate::makeCertASNSequence(int, char*, OctetArray&, OctetArray*) { return NOT_BUILT; }
int ctUpDate::makeAttributeTypeAndValue(OctetArray&, OctetArray&, OctetArray*) { return NOT_BUILT; }
int ctUpDate::getHashAlgorithm(char*, int*, int*, char*) { return NOT_BUILT; }
int ctUpDate::getAsymmAlgorithm(char*, int*) { return NOT_BUILT; }
int ctUpDate::getEncryptedVID(char*, char*, OctetArray*) { return NOT_BUILT; }
int ctUpDate::generateKeyPair_km() { return NOT_BUILT; }
int ctUpDate::makeAsymmEncrypt(int, OctetArray&, OctetArray&, OctetArray*) { return NOT_BUILT; }
int ctUpDate::makePOPValue_km(char*, char*, int, OctetArray*, OctetArray*) { return NOT_BUILT; }
int ctUpDate::makePKIProtectionDigestInfo(char*, char*, int, OctetArray&, OctetArray*) { return NOT_BUILT; }
