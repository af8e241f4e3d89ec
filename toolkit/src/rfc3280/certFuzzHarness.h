/*
 * run pushes each input through three stages in a fixed order. First, a CtCertificate verifier is
 * set up with required key usages and checks full links against the issuer. Next come standalone
 * extension checks that use the input for every extension argument. Last, utilities calls the
 * CCertUtil helpers. The issuer DER is decoded from hex once into a function-local static, and
 * utilities borrows that same buffer by reference. Verification results are discarded, but any
 * buffer a helper hands back is freed, so a leak checker reports only the helpers' own
 * allocations.
 */
#pragma once
// Drives one-link verification and every certificate utility over one input
// taken as a subject certificate (and as a name, a text and a caPubs list),
// against a fixed issuer: an RSA-2048 CA of the test hierarchy, so that
// inputs derived from its certificates get past the signature check into the
// extension checks. Shared by the libFuzzer target and the replay test.
// Certificates arrive from web pages, files and servers: nothing here may
// read or write outside its buffers, leak, or hang.

#include "ASN1/OctetArray.h"
#include "rfc3280/CCertUtil.h"
#include "rfc3280/CtCertificate.h"
#include "rfc3280/CtCertificateList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace certfuzz {

// "Quellon CA1" of testdata/link_hierarchy.py, as one run made it.
inline const char* issuerHex()
{
    return
    "308203d9308202c1a00302010202021001300d06092a864886f70d01010b05003048310b3009060355040613024b5231"
    "10300e060355040a0c075175656c6c6f6e310d300b060355040b0c04526f6f743118301606035504030c0f5175656c6c"
    "6f6e20526f6f74204341301e170d3235303130313030303030305a170d3335303130313030303030305a3042310b3009"
    "060355040613024b523110300e060355040a0c075175656c6c6f6e310b3009060355040b0c0243413114301206035504"
    "030c0b5175656c6c6f6e2043413130820122300d06092a864886f70d01010105000382010f003082010a0282010100b9"
    "5c88e796418d4e5e12dc29d4ffa7ce1270566761ef9ef4d894fa75a84e1c3d5d32017f7ce91987019662d366d08a5f5f"
    "1c93aa09be506e963c4a10d91b41234f72a15f9b34e6cf7f633a32a8266edd7dc35b034b440ed5ca0822a55b7acedb22"
    "9ebccfc195bb1e358bb4edf8094aa2db2a060b189ae405845e5a27e04fd27cae2add91874922a820e0218c1291826a1e"
    "8ea1bfa28837716627ba8dd5eec35b5cde656bbacb371a702bcec8dbeb445d32a9801d00db9a9daf88537abed9c366fc"
    "5cdb38d84428bac42f2025f7e4aa9c4211739c19ebef32117d3cb141cb5d3d308e78d9294ccbbd463a15261bace20970"
    "432d6650029125258c648a4ce0ea690203010001a381d23081cf30120603551d130101ff040830060101ff020100300e"
    "0603551d0f0101ff040403020106301d0603551d0e04160414fa1c409bc47c503fb9810a5862725a558f645c62307106"
    "03551d23046a30688014651515ce55c51b8dd5385d3c6fe82d13f3cc199aa14ca44a3048310b3009060355040613024b"
    "523110300e060355040a0c075175656c6c6f6e310d300b060355040b0c04526f6f743118301606035504030c0f517565"
    "6c6c6f6e20526f6f742043418202100030170603551d200410300e300c060a2a831a8c9a4405010105300d06092a8648"
    "86f70d01010b05000382010100c00a8c3d4c7f56f0b5a210a907e6091c0a95d4358a56f72a9e1aafbeddea7f77f5cee8"
    "2af355a22317c8eed4755baf2d02c1de77b87144e169336e9ff9671fbcf9f8b9ececc0cd1bae6f90b92a55cedc422301"
    "9e23dbf8c081db14109bbc8d4f7360889acf027bdc3b37a32fa4c99f98a4d3298ada7488751163fc86144a5bed8db6f3"
    "a46cd7d8946a3e830ada50cae5a7b2f5f76f4aed3244a62d3ecef37cf9b690f8c2591eb2b376ccae4dfd8afe50969bc7"
    "60c36c706d469e4bdf954d7c6a685a03573c686aed435628e42712432541290b9a875f3966fb1a32418c6bec682910f9"
    "4594374d7517bca155945ceb06bfb510a1e508fece92fd078e71377dbf";
}

// Reads two characters at a time and stops when either of the next two is the terminator, so a
// trailing odd digit is dropped. For example, "3082" gives {0x30, 0x82}.
inline std::vector<unsigned char> fromHexText(const char* hex)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

inline void freeText(char* p) { free(p); }

inline void utilities(const unsigned char* data, size_t size, std::vector<unsigned char>& issuer)
{
    // The input is copied into an owned vector, so helpers get a non-const pointer and any write
    // they make lands in this copy, not in the caller's const data.
    std::vector<unsigned char> copy(data, data + size);
    // An empty input becomes a null pointer with length 0, rather than whatever data() returns for
    // an empty vector.
    unsigned char* p = copy.empty() ? nullptr : copy.data();
    int n = static_cast<int>(copy.size());
    qltoolkit::OctetArray in(p, n);
    // Each text call starts from a null out pointer and frees only on a 0 return, so a helper that
    // fails is never relied on to have set it.
    char* t = nullptr;
    if (CCertUtil::GetCertIssuerDnFromCert(p, n, &t) == 0)
        freeText(t);
    t = nullptr;
    if (CCertUtil::GetCertSubjectDnFromCert(p, n, &t) == 0)
        freeText(t);
    t = nullptr;
    if (CCertUtil::GetDN(in, &t) == 0)
        freeText(t);
    t = nullptr;
    if (CCertUtil::ParseRelativeDistinguishedName(in, &t) == 0)
        freeText(t);
    t = nullptr;
    if (CCertUtil::DirectoryStringToStr(p, n, &t) == 0)
        freeText(t);
    // Key identifier bytes come back in a malloc-style buffer with their length in idLen, and are
    // freed only when the call returns 0.
    unsigned char* id = nullptr;
    int idLen = 0;
    if (CCertUtil::GetCertSubjectKeyIdentifierFromCert(p, n, &id, &idLen) == 0)
        free(id);
    id = nullptr;
    if (CCertUtil::GetCertAuthorityKeyIdentifierFromCert(p, n, &id, &idLen) == 0)
        free(id);
    char *a = nullptr, *b = nullptr;
    if (CCertUtil::GetCertValidityFromCert(p, n, &a, &b) == 0) {
        free(a);
        free(b);
    }
    a = b = nullptr;
    if (CCertUtil::GetCertValidityFromCertList(p, n, &a, &b) == 0) {
        free(a);
        free(b);
    }
    // Both flag values, 0 and 1, are run on the same bytes.
    CCertUtil::ChkCertValidityFromCert(p, n, 0);
    CCertUtil::ChkCertValidityFromCert(p, n, 1);
    t = nullptr;
    if (CCertUtil::GetCertExtKeyUsageFromCert(p, n, &t) == 0)
        freeText(t);
    t = nullptr;
    if (CCertUtil::GetCertDistributionPointsFromCert(p, n, &t) == 0)
        freeText(t);
    t = nullptr;
    if (CCertUtil::GetCertBasicConstraintsFromCert(p, n, &t) == 0)
        freeText(t);
    CCertUtil::CheckTypeCertificate(in);
    int in2 = static_cast<int>(issuer.size());
    // The fixed issuer fills both the issuer and the CA slot of the SKI/AKI check, while the input
    // is the subject.
    CCertUtil::CheckCertSKIAndAKI(p, n, issuer.data(), in2, issuer.data(), in2);
    // CheckCertDN gets the input as subject, the issuer second and the input again as the third
    // certificate.
    CCertUtil::CheckCertDN(p, n, issuer.data(), in2, p, n);
    qltoolkit::OctetArray root, ca;
    // The same bytes are read as a caPubs list and split into a root part and a CA part.
    CCertUtil::divideCaPubs(in, &root, &ca);
    int count = 0;
    CCertUtil::GetCACertCountFromCaPubs(p, n, &count);
    // The index is size % 5 - 2, which spans -2 .. 2. A 7-byte input asks for index 0, and a
    // 5-byte input asks for -2, so negative and out-of-range indices are tried too.
    if (CCertUtil::GetCACertFromCaPubs(p, n, static_cast<int>(size % 5) - 2, &id, &idLen) == 0)
        free(id);

    // The input as text.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();   // up to the first zero byte, as C callers pass it
    char* host = nullptr;
    char* dn = nullptr;
    int port = 0, kind = 0;
    // &text[0] gives the C-style helpers a writable buffer that ends in a zero byte. host and dn
    // are freed whatever the call returns, which is fine because both start null.
    CCertUtil::GetLDAPInfo(&text[0], &host, &port, &dn, &kind);
    free(host);
    free(dn);
    CCertUtil::CrlARLChkFromDistPoint(&text[0]);
    char disp[32];
    // DispTime writes into this fixed 32-byte buffer.
    CCertUtil::DispTime(&text[0], disp);
    // The buffer holds twice the text plus two bytes, so the string can double in place and still
    // end in a zero. A 10-character text gets 22 bytes.
    std::vector<char> room(text.size() * 2 + 2, 0);
    memcpy(room.data(), text.c_str(), text.size() + 1);
    CCertUtil::RemoveSpace(room.data());
    // The buffer is copied again so EscapeStr sees the original text, not RemoveSpace's output.
    memcpy(room.data(), text.c_str(), text.size() + 1);
    CCertUtil::EscapeStr(room.data());
    free(CCertUtil::str2upr(&text[0]));
    // The output holds the text plus two bytes. It is zeroed again before DNReverseString so the
    // second call does not start from the first call's result.
    std::vector<char> out(text.size() + 2, 0);
    CCertUtil::ReverseString(&text[0], ',', out.data());
    std::fill(out.begin(), out.end(), 0);
    CCertUtil::DNReverseString(&text[0], ',', out.data());
}

inline void run(const uint8_t* data, size_t size)
{
    // The static is initialised once per process. Later calls reuse the same buffer, which is also
    // the one handed to utilities.
    static std::vector<unsigned char> issuer = fromHexText(issuerHex());
    qltoolkit::OctetArray subject(data, static_cast<int>(size));
    qltoolkit::OctetArray fixed(issuer.data(), static_cast<int>(issuer.size()));
    // A fixed 14-digit time keeps every validity check independent of the wall clock.
    char now[] = "20300101000000";
    const _CertType types[] = {CERTTYPE_END_ENTITY, CERTTYPE_TSA, CERTTYPE_END_ENTITY_ENC};
    // The subject type is picked by (size / 3) % 3. A 3-byte input gives TSA, 6 bytes gives
    // END_ENTITY_ENC and 9 bytes gives END_ENTITY. This choice is independent of the size % 3
    // switch below, so the pairings vary.
    _CertType type = types[(size / 3) % 3];
    {
        CtCertificate v;
        unsigned char required[2] = {0x80, 0};
        v.setRequiredKeyUsage(required, 2);
        // The required extended key usages are given as one '|'-separated list of two OIDs.
        v.setRequiredExtKeyUsage("1.3.6.1.5.5.7.3.8|1.3.6.1.5.5.7.3.1");
        v.VerifyCertificate(subject, type, fixed, CERTTYPE_CA, now);
        // The validity tree is built for the same pair right after the plain verification.
        v.InitCertVaildTree(subject, type, fixed, CERTTYPE_CA);
        // Signature checks are the slow part: the other link forms take
        // turns by the input's length. The input as a CA under the same
        // issuer, and as a root on its own.
        switch (size % 3) {
        case 0: v.VerifyCertificate_GPKI(subject, type, fixed, CERTTYPE_CA, now); break;
        case 1: v.VerifyCertificate(subject, CERTTYPE_CA, fixed, CERTTYPE_CA, now); break;
        default: v.VerifyCertificate(subject, CERTTYPE_ROOT_CA, subject, CERTTYPE_ROOT_CA, now);
        }
    }
    {
        // Fragments of the input as extension values of the free checks.
        CtCertificate v;
        // The first 32 bytes of the issuer DER are the key-identifier argument. The issuer is far
        // longer than 32 bytes, so this view stays in bounds.
        qltoolkit::OctetArray key(issuer.data(), 32);
        VerifyTimeVal(subject, now);
        VerifyExSubjectKeyIdentifier(subject, key);
        VerifyExKeyUsage(type, subject);
        VerifyExKeyUsage_GPKI(type, subject);
        v.VerifyExBasicConstraints(CERTTYPE_CA, subject);
        v.VerifyExBasicConstraints_MPKI(CERTTYPE_ROOT_CA, subject);
        v.VerifyExNameConstraints(subject, subject, subject);
        v.VerifyExAuthorityKeyIdentifier(subject, subject, key, key);
        v.VerifyExAuthorityKeyIdentifierForROOTCA(subject, subject, subject, key, key);
        v.addPoilcyTreeNewNode(0, subject, subject);
        // The set is passed by address, so VerifyCertificatePolicy may replace it. Whatever it
        // ends up holding is then released by freePolicySet.
        _VX_POLICY_SET* set = CtCertificate::newPolicySet();
        v.VerifyCertificatePolicy(0, subject, &set);
        CtCertificate::freePolicySet(set);
        // size % 4 gives the depth argument 0 .. 3.
        v.VerifyPoilcyMapping(static_cast<int>(size % 4), subject, subject);
    }
    CtCertificateList names;
    names.CompareByRDN(subject, subject);
    utilities(data, size, issuer);
}

}  // namespace certfuzz
