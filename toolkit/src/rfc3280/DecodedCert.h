#pragma once
// A certificate decoded once per distinct DER within a scope. A path check
// reads each certificate of its path many times over (names, key
// identifiers, extensions, period, role); inside a DecodedCert::Scope,
// opened for one verification call, those readers share one decoding per
// certificate and one text per name.
//
// The memo belongs to the thread and lives only as long as the outermost
// Scope, so nothing outlives the call and no thread sees another's entries.
// Entries are found by the whole DER, so a changed certificate is simply a
// new entry. Outside any Scope every read decodes afresh.

#include <memory>
#include <string>

#include "ASN1/OctetArray.h"
#include "rfc3280/Certificate.h"
#include "rfc3280/TBSCertificate.h"

struct DecodedCert {
    qltoolkit::OctetArray der;
    Certificate cert;
    TBSCertificate tbs;
    // CCertUtil's DN texts of the subject [0] and issuer [1], once made.
    bool nameDone[2] = {false, false};
    int nameRc[2] = {0, 0};
    std::string name[2];

    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool outermost_;
    };

    // The decoded certificate of the bytes: the open scope's entry, or one
    // decoded afresh into own. 0 with *out set, else the decoder's code
    // (DER that does not decode is never kept). Readers must not change
    // what *out holds: others of the same scope read it after them.
    static int read(const unsigned char* der, int len, std::unique_ptr<DecodedCert>& own, DecodedCert** out);
};
