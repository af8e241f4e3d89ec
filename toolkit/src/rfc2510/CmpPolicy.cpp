/*
 * Reads a policy string of "$"-separated key=value tokens into a Policy, and maps policy algorithm
 * names and signature OIDs to hash ids, key types and digest OIDs through fixed tables. Names are
 * matched as prefixes of listed names, and OIDs by a listed OID being their prefix. In both cases
 * the first hit in table order wins, so the order of kAlgorithms, kHashOrder and kSignatureHashes
 * decides ambiguous input.
 */
#include "rfc2510/CmpPolicy.h"

#include <cstdlib>
#include <cstring>

namespace cmppolicy {

namespace {

const char SHA1_OID[] = "1.3.14.3.2.26";
const char SHA256_OID[] = "2.16.840.1.101.3.4.2.1";

// The order in which the key-type query tries the names; the last one is
// known to the issue request only.
const Algorithm kAlgorithms[] = {
    {"sha1WithRSAEncryption", RSA, 220, "1.2.840.113549.1.1.5", SHA1_OID},
    {"sha256WithRSAEncryption", RSA, 221, "1.2.840.113549.1.1.11", SHA256_OID},
    {"sha1WithECDSA", EC, 220, "1.2.840.10045.4.1", SHA1_OID},
    {"sha1WithAnsix9p224r1", EC, 220, "1.2.840.10045.4.1", SHA1_OID},
    {"sha256WithAnsix9p224r1", EC, 221, "1.2.840.10045.4.3.2", SHA256_OID},
    {"sha256WithAnsix9p256r1", EC, 221, "1.2.840.10045.4.3.2", SHA256_OID},
    {"sha256WithECDSA", EC, 221, "1.2.840.10045.4.3.2", SHA256_OID},
    {"sha1WithAnsix9p256r1", EC, 220, "1.2.840.10045.4.1", SHA1_OID},
};
// The queries search only the first seven rows. The last row is found only by findAlgorithm with
// withMakeIrOnly.
const int QUERY_NAMES = 7;
// The hash query tries the SHA-1 names first.
const int kHashOrder[] = {0, 2, 3, 1, 4, 5, 6};

// True when listed begins with name, so "" or "sha" matches the first row tried, and "sha256" hits
// sha256WithRSAEncryption before any EC row.
bool matches(const std::string& name, const char* listed)
{
    return std::strncmp(listed, name.c_str(), name.size()) == 0;
}

// Only leading digits count: "2048bits" gives 2048, and text without digits gives 0.
int decimal(const std::string& value)
{
    return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
}

const SignatureHash kSignatureHashes[] = {
    {"1.2.840.113549.1.1.5", 220, 20, SHA1_OID, 511},
    {"1.2.840.113549.1.1.11", 221, 32, SHA256_OID, 512},
    {"1.2.840.113549.1.1.12", 222, 48, "2.16.840.1.101.3.4.2.2", 512},
    {"1.2.840.113549.1.1.13", 223, 64, "2.16.840.1.101.3.4.2.3", 512},
    {"1.2.840.10045.4.1", 220, 20, SHA1_OID, 0},
    {"1.2.840.10045.4.3.2", 221, 32, SHA256_OID, 0},
};

} // namespace

// A null oid gives null, as does an OID that no row prefixes.
const SignatureHash* signatureHash(const char* oid)
{
    if (oid == nullptr)
        return nullptr;
    for (const SignatureHash& r : kSignatureHashes)
        if (std::strncmp(oid, r.signatureOid, std::strlen(r.signatureOid)) == 0)
            return &r;
    return nullptr;
}

void parse(const std::string& text, Policy& p)
{
    size_t start = 0;
    // The <= lets the text after the last '$' still be read. An empty text yields one empty token,
    // which is skipped.
    while (start <= text.size()) {
        size_t end = text.find('$', start);
        if (end == std::string::npos)
            end = text.size();
        std::string token = text.substr(start, end - start);
        start = end + 1;
        size_t k = token.find_first_not_of("\t \\");
        if (k == std::string::npos)
            continue;
        // The four-character construction keeps NUL as a delimiter, which a plain literal would
        // cut off.
        size_t keyEnd = token.find_first_of(std::string("\t =\0", 4), k);
        if (keyEnd == std::string::npos)
            keyEnd = token.size();
        std::string key = token.substr(k, keyEnd - k);
        // This happens when the token starts with '=', e.g. "=5".
        if (key.empty())
            continue;
        // Trailing blanks are kept: "key_size = 2048" gives "2048", and a key alone gives "".
        size_t v = token.find_first_not_of("\t =", keyEnd);
        std::string value = v == std::string::npos ? std::string() : token.substr(v);
        // Set for every non-empty key, known or not, so it ends as the last key's length.
        p.lastKeyLength = static_cast<int>(key.size());
        if (key == "user_notice") {
            p.userNotice = value;
        } else if (key == "key_size") {
            // The first key_size goes to signKeySize, and each later one overwrites secondKeySize,
            // which stays -1 if only one appears.
            if (!p.keySizeSeen) {
                p.signKeySize = decimal(value);
                p.keySizeSeen = true;
            } else {
                p.secondKeySize = decimal(value);
            }
        } else if (key == "km_key_gen") {
            p.kmKeyGen = value;
        } else if (key == "km_key_backup") {
            p.kmKeyBackup = value;
        } else if (key == "signature_algorithm" || key == "algorithm") {
            // Both key spellings fill one pair. Other repeated keys keep their last value.
            if (!p.algorithmSeen) {
                p.signAlgorithm = value;
                p.algorithmSeen = true;
            } else {
                p.secondAlgorithm = value;
            }
        } else if (key == "passwd_len") {
            p.passwordLength = decimal(value);
        } else if (key == "passwd_num_len") {
            p.passwordDigits = decimal(value);
        } else if (key == "passwd_alpha_len") {
            p.passwordLetters = decimal(value);
        } else if (key == "protect_algorithm") {
            p.protectAlgorithm = value;
        } else if (key == "allow_suspend") {
            p.allowSuspend = value;
        } else if (key == "dir_server_addr") {
            p.dirServerAddr = value;
        } else if (key == "save_device") {
            p.saveDevice = value;
        }
    }
}

const Algorithm* findAlgorithm(const std::string& name, bool withMakeIrOnly)
{
    int count = withMakeIrOnly ? static_cast<int>(sizeof kAlgorithms / sizeof kAlgorithms[0])
                               : QUERY_NAMES;
    for (int i = 0; i < count; ++i)
        if (matches(name, kAlgorithms[i].name))
            return &kAlgorithms[i];
    return nullptr;
}

int keyType(const std::string& name, int keySize)
{
    const Algorithm* a = findAlgorithm(name, false);
    // A name matching none of the seven query rows, such as the issue-only row's name, gives 0.
    if (a == nullptr)
        return 0;
    if (a->family == RSA)
        return keySize == 1024 || keySize == 2048 || keySize == 3072 || keySize == 4096
                   ? 511 + (keySize - 1024) / 1024
                   : 0;
    // The policy's EC sizes are curve codes, not bit counts.
    return keySize == 12 ? 543 : keySize == 14 ? 544 : 0;
}

int hashOf(const std::string& name)
{
    // "sha1With" is answered by row 0 with 220. A name matching nothing gives 0.
    for (int i : kHashOrder)
        if (matches(name, kAlgorithms[i].name))
            return kAlgorithms[i].hash;
    return 0;
}

} // namespace cmppolicy
