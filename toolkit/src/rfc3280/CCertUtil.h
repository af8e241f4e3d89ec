#pragma once
// CCertUtil: the toolkit's small certificate operations on bytes in memory:
// DER names and directory strings to the distinguished-name text
// ("cn=Z,ou=Y,o=X,c=KR", the last RDN first), single facts read out of a DER
// certificate or CRL, classification of a certificate, caPubs lists, the name
// and key-identifier links of a three-certificate chain and the parsing of a
// CRL distribution-point text for a directory or web fetch.
//
// Every operation is class-level and keeps no state, so any thread may call
// it. Results are codes (0 for success) and nothing is written on a trace.
// Texts and byte strings handed out are calloc'ed (length + 2 bytes, zero
// filled) and released by the caller with free(); outputs are written only
// on success unless an operation says otherwise. Texts have no fixed bound:
// names and OIDs from outside may be of any length.

#include "ASN1/OctetArray.h"

#include <string>

class CCertUtil : public CToolkitBase {
public:
    CCertUtil() = default;
    ~CCertUtil() override = default;

    // Names and strings.
    static int DirectoryStringToStr(unsigned char* der, int len, char** text);
    static int ParseRelativeDistinguishedName(qltoolkit::OctetArray& nameDer, char** text);
    static int GetDN(qltoolkit::OctetArray& nameDer, char** text);
    static int GetCertIssuerDnFromCert(unsigned char* cert, int len, char** text);
    static int GetCertSubjectDnFromCert(unsigned char* cert, int len, char** text);
    // The label ("cn=", "ou=", "serialNumber=" ...) the DN texts give an
    // attribute type, by its whole OID text; null for a type without one.
    static const char* DnLabel(const char* oid);
    static int RemoveSpace(char* text);
    // Room for the longer text is the caller's (at most twice the length + 1).
    static int EscapeStr(char* text);
    static char* str2upr(char* text);
    // out must hold a terminated string and room for text's length + 2.
    static long ReverseString(char* text, int sep, char* out);
    static long DNReverseString(char* text, int sep, char* out);

    // Certificate facts.
    static int GetCertSubjectKeyIdentifierFromCert(unsigned char* cert, int len,
                                                   unsigned char** id, int* idLen);
    static int GetCertAuthorityKeyIdentifierFromCert(unsigned char* cert, int len,
                                                     unsigned char** id, int* idLen);
    static int GetCertValidityFromCert(unsigned char* cert, int len, char** notBefore,
                                       char** notAfter);
    static int GetCertValidityFromCertList(unsigned char* crl, int len, char** thisUpdate,
                                           char** nextUpdate);
    static int ChkCertValidityFromCert(unsigned char* der, int len, int kind);
    static int DispTime(char* time, char* out);
    static int GetCertExtKeyUsageFromCert(unsigned char* cert, int len, char** oid);
    static int GetCertDistributionPointsFromCert(unsigned char* cert, int len, char** text);
    static int GetCertBasicConstraintsFromCert(unsigned char* cert, int len, char** text);
    static int CheckTypeCertificate(qltoolkit::OctetArray& cert);

    // Chains and caPubs.
    static int CheckCertSKIAndAKI(unsigned char* user, int userLen, unsigned char* ca, int caLen,
                                  unsigned char* root, int rootLen);
    static int CheckCertDN(unsigned char* user, int userLen, unsigned char* ca, int caLen,
                           unsigned char* root, int rootLen);
    static int divideCaPubs(qltoolkit::OctetArray& caPubs, qltoolkit::OctetArray* root,
                            qltoolkit::OctetArray* ca);
    static int GetCACertCountFromCaPubs(unsigned char* caPubs, int len, int* count);
    static int GetCACertFromCaPubs(unsigned char* caPubs, int len, int index, unsigned char** cert,
                                   int* certLen);

    // Distribution-point text.
    static int GetLDAPInfo(char* text, char** host, int* port, char** dn, int* kind);
    static int CrlARLChkFromDistPoint(char* text);

    // The same texts as std::string, for the toolkit's own callers.
    static int dnText(qltoolkit::OctetArray& nameDer, std::string& out);
    static int directoryStringText(const unsigned char* der, int len, std::string& out);
};
