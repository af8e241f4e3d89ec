// The valid-policy tree of CtCertificate and its link step: a subset of the
// path-validation policy state of RFC 3280 section 6.1. A certificate's
// policies are tested against the first accepted policy of the root node;
// mappings are not applied and the tree does not change from link to link.

#include "rfc3280/CtCertificate.h"

#include "rfc3280/Certificate.h"
#include "rfc3280/Extension.h"
#include "rfc3280/Extensions.h"
#include "rfc3280/PolicyConstraints.h"
#include "rfc3280/PolicyInformation.h"
#include "rfc3280/PolicyMapping.h"
#include "rfc3280/PolicyMappings.h"
#include "rfc3280/certificatePolicies.h"

#include <cstdlib>
#include <cstring>
#include <string>

using qltoolkit::OctetArray;

namespace {

// The anyPolicy OID, matched only by exact string equality. The other two constants name functions
// in traces.
const char kAnyPolicy[] = "2.5.29.32.0";
const char kPolicyFn[] = "CtCertificate::VerifyPoilcyMapping";
const char kVerify[] = "CtCertificate::VerifyCertificate";

// Builds a heap copy of the text. The buffer is zeroed with room to spare, so it is always
// terminated, and length does not count the terminator. Returns null when allocation fails.
// Release it with freeEntry.
_VX_POLICY_OID* newEntry(const char* text)
{
    _VX_POLICY_OID* e = static_cast<_VX_POLICY_OID*>(calloc(1, sizeof(_VX_POLICY_OID)));
    if (e == nullptr)
        return nullptr;
    size_t n = strlen(text);
    e->text = static_cast<char*>(calloc(n + 2, 1));
    if (e->text == nullptr) {
        free(e);
        return nullptr;
    }
    memcpy(e->text, text, n);
    e->length = static_cast<int>(n);
    return e;
}

void freeEntry(_VX_POLICY_OID* e)
{
    if (e != nullptr) {
        free(e->text);
        free(e);
    }
}

const char* textOf(const _VX_OID_LIST* node)
{
    return (node != nullptr && node->entry != nullptr) ? node->entry->text : nullptr;
}

// Appends a node (entry may be null); false when memory runs out.
bool append(_VX_POLICY_SET* set, _VX_POLICY_OID* entry)
{
    // Walks to the tail on each call, which keeps insertion order. VerifyCertificatePolicy depends
    // on that order, since it reads the first node. count is not touched; callers increment it.
    _VX_OID_LIST* node = static_cast<_VX_OID_LIST*>(calloc(1, sizeof(_VX_OID_LIST)));
    if (node == nullptr)
        return false;
    node->entry = entry;
    _VX_OID_LIST** tail = &set->list;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = node;
    return true;
}

// Frees validPolicySet in every sibling and every descendant. expectedPolicySet stays. Pointers
// are set to null so a later freePolicyTree does not free a set twice.
void dropValidSets(_VX_ValidPolicyTree* node)
{
    for (; node != nullptr; node = node->next) {
        CtCertificate::freePolicySet(node->validPolicySet);
        node->validPolicySet = nullptr;
        dropValidSets(node->child);
    }
}

}  // namespace

bool CtCertificate::policyMatches(const char* oid, const char* policy)
{
    if (oid == nullptr || policy == nullptr || *policy == '\0')
        return false;
    size_t n = strlen(policy);
    // Whole arcs: the policy itself, or a policy below it.
    return strncmp(oid, policy, n) == 0 && (oid[n] == '\0' || oid[n] == '.');
}

// A zeroed set: empty list, count 0, anyPolicy 0.
_VX_POLICY_SET* CtCertificate::newPolicySet()
{
    return static_cast<_VX_POLICY_SET*>(calloc(1, sizeof(_VX_POLICY_SET)));
}

// Returns 1008 for a null argument and 1004 when allocation fails. The set's anyPolicy flag is
// raised only by the exact anyPolicy OID.
int CtCertificate::addPolicy(_VX_POLICY_SET* set, const char* oid)
{
    if (set == nullptr || oid == nullptr)
        return 1008;
    _VX_POLICY_OID* e = newEntry(oid);
    if (e == nullptr || !append(set, e)) {
        freeEntry(e);
        return 1004;
    }
    set->count++;
    if (strcmp(oid, kAnyPolicy) == 0)
        set->anyPolicy = 1;
    return 0;
}

// Frees every node, every entry and the set itself. A null set is allowed.
void CtCertificate::freePolicySet(_VX_POLICY_SET* set)
{
    if (set == nullptr)
        return;
    _VX_OID_LIST* node = set->list;
    while (node != nullptr) {
        _VX_OID_LIST* next = node->next;
        freeEntry(node->entry);
        free(node);
        node = next;
    }
    free(set);
}

// A root node whose valid and expected sets both hold anyPolicy, so a new tree accepts any
// certificate's policies. On failure the partly built node is freed and null is returned.
_VX_ValidPolicyTree* CtCertificate::newPolicyTree()
{
    _VX_ValidPolicyTree* tree =
        static_cast<_VX_ValidPolicyTree*>(calloc(1, sizeof(_VX_ValidPolicyTree)));
    if (tree == nullptr)
        return nullptr;
    tree->validPolicySet = newPolicySet();
    tree->expectedPolicySet = newPolicySet();
    if (tree->validPolicySet == nullptr || tree->expectedPolicySet == nullptr ||
        addPolicy(tree->validPolicySet, kAnyPolicy) != 0 ||
        addPolicy(tree->expectedPolicySet, kAnyPolicy) != 0) {
        freePolicyTree(tree);
        return nullptr;
    }
    return tree;
}

void CtCertificate::freePolicyTree(_VX_ValidPolicyTree* tree)
{
    // Siblings are freed in a loop and children by recursion, so stack depth follows tree depth,
    // not row width.
    while (tree != nullptr) {
        _VX_ValidPolicyTree* next = tree->next;
        freePolicySet(tree->validPolicySet);
        freePolicySet(tree->expectedPolicySet);
        freePolicyTree(tree->child);
        free(tree);
        tree = next;
    }
}

namespace {

// A copy of a policy set, or null (also for a null set).
_VX_POLICY_SET* copySet(const _VX_POLICY_SET* set, bool* ok)
{
    // Null entries are copied as null. On failure *ok is cleared but the partial copy is still
    // returned. The caller attaches it to a node so that freePolicyTree reclaims it.
    if (set == nullptr)
        return nullptr;
    _VX_POLICY_SET* copy = CtCertificate::newPolicySet();
    if (copy == nullptr) {
        *ok = false;
        return nullptr;
    }
    copy->anyPolicy = set->anyPolicy;
    copy->count = set->count;
    for (const _VX_OID_LIST* n = set->list; n != nullptr; n = n->next) {
        _VX_POLICY_OID* e = textOf(n) ? newEntry(textOf(n)) : nullptr;
        if ((textOf(n) && e == nullptr) || !append(copy, e)) {
            freeEntry(e);
            *ok = false;
            break;
        }
    }
    return copy;
}

}  // namespace

_VX_ValidPolicyTree* CtCertificate::copyPolicyTree(const _VX_ValidPolicyTree* tree)
{
    _VX_ValidPolicyTree* head = nullptr;
    _VX_ValidPolicyTree** tail = &head;
    bool ok = true;
    // Siblings in a loop, children by recursion: a tree is as deep as a
    // path is long, its rows may be wide.
    for (; tree != nullptr && ok; tree = tree->next) {
        _VX_ValidPolicyTree* node =
            static_cast<_VX_ValidPolicyTree*>(calloc(1, sizeof(_VX_ValidPolicyTree)));
        if (node == nullptr) {
            ok = false;
            break;
        }
        *tail = node;
        tail = &node->next;
        // Both copies are attached before ok is checked, so a partial copy is freed along with
        // head.
        node->validPolicySet = copySet(tree->validPolicySet, &ok);
        node->expectedPolicySet = copySet(tree->expectedPolicySet, &ok);
        if (ok && tree->child != nullptr) {
            node->child = copyPolicyTree(tree->child);
            ok = node->child != nullptr;
        }
    }
    // The caller gets either a complete copy or null.
    if (!ok) {
        freePolicyTree(head);
        return nullptr;
    }
    return head;
}

// Appends the certificate's policies to the caller-owned *setOut; an anyPolicy entry adds a node
// with a null entry. The result is 0 when the root valid set or the certificate holds anyPolicy.
// Otherwise 0 only if some certificate policy equals, or lies below, the first text of the root
// valid set; else -1. Decoding errors give 3056 and allocation errors 1004.
int CtCertificate::VerifyCertificatePolicy(int, OctetArray& value, _VX_POLICY_SET** setOut)
{
    if (setOut == nullptr || *setOut == nullptr)
        return 1008;
    _VX_POLICY_SET* set = *setOut;
    certificatePolicies policies;
    if (policies.doASNDecoding(value) != 0) {
        setDebugMsg(__FILE__, __LINE__, kPolicyFn, 3056, policies.getDebugMsg());
        QL_TRACE(*this, kPolicyFn, 3056, "failed to decode certificate extend field");
        return 3056;
    }
    for (int i = 0; i < policies.getCounter(); ++i) {
        PolicyInformation info;
        if (info.doASNDecoding(policies.getPolicyInformations(i)) != 0) {
            QL_TRACE(*this, kPolicyFn, 3056, "failed to ASN decode ");
            return 3056;
        }
        const char* id = info.getPolicyIdentifier();
        _VX_POLICY_OID* entry = nullptr;
        // anyPolicy is that OID exactly, not any OID below it.
        if (id != nullptr && strcmp(id, kAnyPolicy) == 0) {
            set->anyPolicy = 1;
        } else {
            set->anyPolicy = 0;
            entry = newEntry(id != nullptr ? id : "");
            if (entry == nullptr) {
                QL_TRACE(*this, kPolicyFn, 1004, "Fail to Alloc");
                return 1004;
            }
        }
        if (!append(set, entry)) {
            freeEntry(entry);
            QL_TRACE(*this, kPolicyFn, 1004, "Fail to Alloc");
            return 1004;
        }
        set->count++;
    }
    _VX_POLICY_SET* valid = validPolicyTree_ != nullptr ? validPolicyTree_->validPolicySet : nullptr;
    if ((valid != nullptr && valid->anyPolicy == 1) || set->anyPolicy == 1)
        return 0;
    const char* first = valid != nullptr ? textOf(valid->list) : nullptr;
    // For example, a root whose first node has a null entry rejects every certificate that does
    // not list anyPolicy.
    if (first == nullptr)
        return -1;
    for (_VX_OID_LIST* n = set->list; n != nullptr; n = n->next)
        if (policyMatches(textOf(n), first))
            return 0;
    return -1;
}

int CtCertificate::policyLinkStep(OctetArray& value)
{
    // The set is temporary and is freed whatever the result; only the code is kept.
    _VX_POLICY_SET* set = newPolicySet();
    if (set == nullptr) {
        QL_TRACE(*this, kVerify, 1004, "Fail to Alloc");
        return 1004;
    }
    int rc = VerifyCertificatePolicy(0, value, &set);
    freePolicySet(set);
    if (rc != 0)
        QL_TRACE(*this, kVerify, rc, "Not match certificate policy");
    return rc;
}

// Both certificates must decode, but only the subject's fields are kept. The subject must be v3
// (version field 2) and have extensions. Each certificatePolicies extension runs policyLinkStep,
// and the first failure returns. certificatePolicies_.value is stored before that check, so it
// keeps the value even when the check fails.
int CtCertificate::InitCertVaildTree(OctetArray& subjectCert, _CertType subjectType,
                                     OctetArray& issuerCert, _CertType issuerType)
{
    if (checkCertType(subjectType, issuerType) != 0) {
        QL_TRACE(*this, kVerify, 3001, "Invalid CertType set.");
        return 3001;
    }
    certType_ = subjectType;
    Certificate subject, issuer;
    if (subject.doASNDecoding(subjectCert) != 0) {
        setDebugMsg(__FILE__, __LINE__, kVerify, 3107, subject.getDebugMsg());
        return 3107;
    }
    if (issuer.doASNDecoding(issuerCert) != 0) {
        setDebugMsg(__FILE__, __LINE__, kVerify, 3107, issuer.getDebugMsg());
        return 3107;
    }
    tbsCertificate_ = subject.getTbsCertificate();
    const char* alg = subject.getSignatureAlgorithm();
    signatureAlgorithm_ = alg ? alg : "";
    signatureValue_ = subject.getSignatureValue();
    TBSCertificate tbs;
    if (tbs.doASNDecoding(tbsCertificate_) != 0) {
        setDebugMsg(__FILE__, __LINE__, kVerify, 3107, tbs.getDebugMsg());
        return 3107;
    }
    version_ = tbs.getVersion();
    if (version_ != 2) {
        QL_TRACE(*this, kVerify, 3064, "Invalid Certificate Version. Must be V3(0x02)");
        return 3064;
    }
    if (!tbs.getExtensionsPresent()) {
        QL_TRACE(*this, kVerify, 3054, "Failed to bring the value of Extensions");
        return 3054;
    }
    Extensions exts;
    int rc = exts.doASNDecoding(tbs.getExtensions());
    if (rc != 0) {
        setDebugMsg(__FILE__, __LINE__, kVerify, rc, exts.getDebugMsg());
        return rc;
    }
    for (int i = 0; i < exts.getCounter(); ++i) {
        Extension ext;
        if (ext.doASNDecoding(exts.getExtension(i)) != 0) {
            QL_TRACE(*this, kVerify, 3054, "Failed to decode Extension");
            return 3054;
        }
        const char* id = ext.getExtnID();
        if (id == nullptr || strcmp(id, "2.5.29.32") != 0)
            continue;
        certificatePolicies_.value = ext.getExtnValue();
        if ((rc = policyLinkStep(ext.getExtnValue())) != 0)
            return rc;
    }
    return 0;
}

// When set holds anyPolicy, its list becomes a deep copy of the expected list, and its flag and
// count are taken from expected. Otherwise only set policies matching some expected entry are
// kept. A policy matching several expected entries is added once for each match. Returns 1008 for
// null input and 1004 when allocation fails.
int CtCertificate::IntersectionEPSwithCP(_VX_POLICY_SET* set, _VX_POLICY_SET* expected)
{
    if (set == nullptr || expected == nullptr)
        return 1008;
    if (set->anyPolicy == 1) {
        // Takes a copy of the expected list, so that each set owns its own.
        _VX_POLICY_SET* copy = newPolicySet();
        if (copy == nullptr) {
            QL_TRACE(*this, kPolicyFn, 1004, "Fail to Alloc");
            return 1004;
        }
        for (_VX_OID_LIST* n = expected->list; n != nullptr; n = n->next) {
            _VX_POLICY_OID* e = textOf(n) ? newEntry(textOf(n)) : nullptr;
            if ((textOf(n) && e == nullptr) || !append(copy, e)) {
                freeEntry(e);
                freePolicySet(copy);
                QL_TRACE(*this, kPolicyFn, 1004, "Fail to Alloc");
                return 1004;
            }
        }
        // The lists are swapped, so freePolicySet(copy) releases the old nodes of set and the
        // header of copy.
        _VX_OID_LIST* old = set->list;
        set->list = copy->list;
        copy->list = old;
        set->anyPolicy = expected->anyPolicy;
        set->count = expected->count;
        freePolicySet(copy);
        return 0;
    }
    _VX_POLICY_SET* kept = newPolicySet();
    if (kept == nullptr) {
        QL_TRACE(*this, kPolicyFn, 1004, "Fail to Alloc");
        return 1004;
    }
    for (_VX_OID_LIST* a = set->list; a != nullptr; a = a->next) {
        for (_VX_OID_LIST* b = expected->list; b != nullptr; b = b->next) {
            if (!policyMatches(textOf(a), textOf(b)))
                continue;
            if (addPolicy(kept, textOf(a)) != 0) {
                freePolicySet(kept);
                QL_TRACE(*this, kPolicyFn, 1004, "Fail to Alloc");
                return 1004;
            }
        }
    }
    _VX_OID_LIST* old = set->list;
    set->list = kept->list;
    set->count = kept->count;
    set->anyPolicy = 0;
    kept->list = old;
    freePolicySet(kept);
    return 0;
}

// Returns 0 when either set holds anyPolicy, or when some acceptable policy matches an initial one
// under policyMatches. Returns -1 for a null set or an empty acceptable list.
int CtCertificate::CompatibleAPSwithIPS(_VX_POLICY_SET* acceptable, _VX_POLICY_SET* initial)
{
    if (acceptable == nullptr || initial == nullptr)
        return -1;
    if (acceptable->anyPolicy == 1 || initial->anyPolicy == 1)
        return 0;
    if (acceptable->list == nullptr)
        return -1;
    for (_VX_OID_LIST* a = acceptable->list; a != nullptr; a = a->next)
        for (_VX_OID_LIST* b = initial->list; b != nullptr; b = b->next)
            if (policyMatches(textOf(a), textOf(b)))
                return 0;
    return -1;
}

// A decode failure gives 3107. Each mapping is decoded and its result ignored; the tree is never
// changed here.
int CtCertificate::addPoilcyTreeNewNode(int, OctetArray&, OctetArray& value)
{
    PolicyMappings mappings;
    if (mappings.doASNDecoding(value) != 0) {
        setDebugMsg(__FILE__, __LINE__, "CtCertificate::addPoilcyTreeNewNode", 3107,
                    mappings.getDebugMsg());
        return 3107;
    }
    // Mappings are read but not applied to the tree.
    for (int i = 0; i < mappings.getCounter(); ++i) {
        PolicyMapping mapping;
        mapping.doASNDecoding(mappings.getPolicyMapping(i));
    }
    return 0;
}

// explicitPolicy_ starts at 0 when initialExplicitPolicy_ is set, and otherwise at maxPathLength_
// + 1. Constraints are optional: if they do not decode, they are ignored. The policies must
// decode, and only the last identifier is kept.
int CtCertificate::VerifyPoilcyMapping(int depth, OctetArray& policiesValue,
                                       OctetArray& constraintsValue)
{
    explicitPolicy_ = initialExplicitPolicy_ ? 0 : maxPathLength_ + 1;
    PolicyConstraints constraints;
    bool haveConstraints = constraints.doASNDecoding(constraintsValue) == 0;
    certificatePolicies policies;
    if (policies.doASNDecoding(policiesValue) != 0) {
        QL_TRACE(*this, kPolicyFn, 3056, "failed to decode certificate extend field");
        return 3056;
    }
    std::string last;
    for (int i = 0; i < policies.getCounter(); ++i) {
        PolicyInformation info;
        if (info.doASNDecoding(policies.getPolicyInformations(i)) != 0) {
            QL_TRACE(*this, kPolicyFn, 3056, "failed to ASN decode ");
            return 3056;
        }
        const char* id = info.getPolicyIdentifier();
        last = id != nullptr ? id : "";
    }
    // This strips the valid sets and the children from the tree before the depth-dependent step.
    isPolicyTreeNULL(validPolicyTree_);
    if (depth > 2) {
        // The counter never goes below 0. A requireExplicitPolicy value below the counter replaces
        // it.
        if (explicitPolicy_ != 0)
            --explicitPolicy_;
        if (haveConstraints && constraints.requireExplicitPolicyPresent &&
            constraints.getRequireExplicitPolicy() < explicitPolicy_)
            explicitPolicy_ = constraints.getRequireExplicitPolicy();
    } else {
        // checkwithIPS takes a char*, so it is given a writable copy. An empty copy never matches,
        // because policyMatches rejects an empty policy.
        std::string copy = last;
        checkwithIPS(&copy[0]);
    }
    return 0;
}

// Returns -1 for a null tree. Otherwise frees the valid sets throughout the tree, then frees the
// children of the top row. The top row's expected sets stay.
int CtCertificate::isPolicyTreeNULL(_VX_ValidPolicyTree* tree)
{
    if (tree == nullptr)
        return -1;
    dropValidSets(tree);
    // The children are cut off; nothing else reaches them, so they go.
    for (_VX_ValidPolicyTree* node = tree; node != nullptr; node = node->next) {
        freePolicyTree(node->child);
        node->child = nullptr;
    }
    return 0;
}

int CtCertificate::checkwithIPS(char* oid)
{
    // If a node of the root valid set equals oid, or lies below it, oid is appended once and the
    // search stops. An allocation failure is silent. The result is always 0.
    if (oid == nullptr || validPolicyTree_ == nullptr || validPolicyTree_->validPolicySet == nullptr)
        return 0;
    _VX_POLICY_SET* valid = validPolicyTree_->validPolicySet;
    for (_VX_OID_LIST* n = valid->list; n != nullptr; n = n->next) {
        if (policyMatches(textOf(n), oid)) {
            _VX_POLICY_OID* e = newEntry(oid);
            if (e != nullptr && append(valid, e))
                valid->count++;
            else
                freeEntry(e);
            return 0;
        }
    }
    return 0;
}

// Frees a bare chain of nodes and their entries, but not a set header.
int CtCertificate::FreeOidList(_VX_OID_LIST* list)
{
    while (list != nullptr) {
        _VX_OID_LIST* next = list->next;
        freeEntry(list->entry);
        free(list);
        list = next;
    }
    return 0;
}
