#pragma once
// The authority's issuing policy as the issue and key-update engines read
// it from the genp's free text ("key=value" tokens joined by "$"), and the
// table of the policy's signature algorithm names. Values are kept whole:
// the CA decides how long they are.

#include <string>

namespace cmppolicy {

struct Policy {
    std::string userNotice;
    std::string kmKeyGen;
    std::string kmKeyBackup;
    std::string signAlgorithm;
    std::string secondAlgorithm;
    bool algorithmSeen = false;
    bool keySizeSeen = false;
    int passwordLength = 0;
    int passwordDigits = 0;
    int passwordLetters = 0;
    int lastKeyLength = 0;
    std::string protectAlgorithm;
    std::string allowSuspend;
    std::string dirServerAddr;
    std::string saveDevice;
    int signKeySize = 0;
    int secondKeySize = -1;
};

// Reads every token of text into policy; unknown keys are ignored.
void parse(const std::string& text, Policy& policy);

enum Family { RSA = 1, EC = 2 };

struct Algorithm {
    const char* name;
    Family family;
    int hash;                 // crypto-core hash id
    const char* signatureOid;
    const char* hashOid;
};

// The algorithm the policy's name stands for: the first listed name that
// the policy's name equals or begins (so an empty name gives the first
// tried). withMakeIrOnly adds the name only the issue request knows.
const Algorithm* findAlgorithm(const std::string& name, bool withMakeIrOnly);

// Key type for a name and key size: RSA 511 to 514 for 1024 to 4096 bits,
// EC 543 for size code 12 and 544 for 14; 0 otherwise.
int keyType(const std::string& name, int keySize);
// Hash id for a name (220 or 221), 0 when none applies.
int hashOf(const std::string& name);

// The hash a signature algorithm OID text names (matched as its beginning):
// hash id, digest length, digest OID, and for RSA the key type the
// signature is made with (0 for ECDSA, whose digest is signed bare).
struct SignatureHash {
    const char* signatureOid;
    int hash;
    int length;
    const char* hashOid;
    int rsaKeyType;
};
const SignatureHash* signatureHash(const char* oid);

} // namespace cmppolicy
