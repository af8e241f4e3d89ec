/*
 * Speaks a small LDAP client over CNetUtil. Bind and search requests are built as BER by Put and
 * its helpers, each part capped at what the 0x82 long form can state, and handed out in buffers
 * with two spare zero bytes. A bind or search sends its request and reads its answer with RecvASN
 * under one shared deadline. The answer is kept whole in an ldapmsg, and every walk over it goes
 * through ElemAt, whose views lie within the range they are read from. The ldapmsg's entry offset
 * and a berelement's pos are the cursors: first_entry selects an entry, first_attribute starts a
 * berelement that next_attribute advances, and get_values_len searches the selected entry by type.
 */
#include "util/vxldap.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ASN1/asnObject.h"
#include "util/NetUtil.h"

using qltoolkit::CNetUtil;

namespace {

constexpr unsigned kMaxPart = 65535;
// The largest SearchRequest the client writes.
constexpr size_t kMaxSearchRequest = 2050;

// Tags as written on the wire: universal SEQUENCE, SET, INTEGER, OCTET STRING and ENUMERATED, then
// the LDAP application tags BindResponse [APPLICATION 1] and SearchResultEntry [APPLICATION 4].
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kEnumerated = 0x0A;
constexpr unsigned char kBindResponse = 0x61;
constexpr unsigned char kSearchEntry = 0x64;

using Bytes = std::vector<unsigned char>;

// Appends one element; false when the content is over 65,535 bytes (the
// longest length the client writes is 0x82 and two bytes).
bool Put(Bytes& out, unsigned char tag, const unsigned char* v, size_t n) {
  if (n > kMaxPart) return false;
  unsigned char head[8];
  head[0] = tag;
  // h is the count of length bytes written after the tag, so the header is 1 + h bytes followed by
  // the content.
  int h = qltoolkit::asnObject::lengthASNLengthValue(static_cast<int>(n), head + 1);
  out.insert(out.end(), head, head + 1 + h);
  // An empty content may come with a null v, so v is read only when n > 0.
  if (n > 0) out.insert(out.end(), v, v + n);
  return true;
}

bool Put(Bytes& out, unsigned char tag, const Bytes& v) { return Put(out, tag, v.data(), v.size()); }

// strnlen stops at 65,536, so an over-long text gives n one above kMaxPart and Put refuses it
// without scanning further. A null text becomes an empty element.
bool PutText(Bytes& out, unsigned char tag, const char* text) {
  size_t n = text != nullptr ? strnlen(text, kMaxPart + 1) : 0;
  return Put(out, tag, reinterpret_cast<const unsigned char*>(text), n);
}

// Worked: v = 2 is written as 00 00 00 02, and VX_SetAsn drops the leading zeros to give 02 01 02.
// v = 200 keeps one zero, giving 02 02 00 C8, since C8 alone would read as negative. The longest
// result, 7 bytes, fits tmp.
bool PutSmallInt(Bytes& out, unsigned char tag, unsigned v) {
  unsigned char b[5];
  unsigned n = 0;
  b[n++] = static_cast<unsigned char>(v >> 24);
  b[n++] = static_cast<unsigned char>(v >> 16);
  b[n++] = static_cast<unsigned char>(v >> 8);
  b[n++] = static_cast<unsigned char>(v);
  unsigned char tmp[8];
  unsigned w = VX_SetAsn(tmp, b, n, kInteger);
  // Same minimal content under the caller's tag (ENUMERATED shares it).
  tmp[0] = tag;
  out.insert(out.end(), tmp, tmp + w);
  // When VX_SetAsn gives 0, nothing is appended and the call returns false.
  return w > 0;
}

// The header of the element at p (tag, then a short length or 0x81 to
// 0x83 and that many bytes), read within avail bytes: its size with the
// content length in *content, or 0.
unsigned HeaderAt(const unsigned char* p, size_t avail, size_t* content, unsigned char tag) {
  // Worked: 30 82 01 00 gives extra = 2, content 0x0100 = 256 and a header size of 4.
  if (p == nullptr || avail < 2) return 0;
  // A tag of 0 accepts any first byte.
  if (tag != 0 && p[0] != tag) return 0;
  *content = p[1];
  if ((p[1] & 0x80) == 0) return 2;
  unsigned extra = p[1] & 0x7F;
  // extra 0 is the indefinite form and extra over 3 is longer than the client reads. Both give 0,
  // as does a header cut off by avail.
  if (extra == 0 || extra > 3 || avail < 2 + size_t(extra)) return 0;
  size_t v = 0;
  for (unsigned i = 0; i < extra; ++i) v = v << 8 | p[2 + i];
  *content = v;
  return 2 + extra;
}

// A bounded view of one element: its tag, content offset and end.
struct Elem {
  unsigned char tag;
  // start is the offset of the tag, content the offset of the first content byte and end one past
  // the last; all are offsets into the message data.
  size_t start;
  size_t content;
  size_t end;
};

// Reads the element at pos within [pos, limit) of data.
bool ElemAt(const unsigned char* data, size_t pos, size_t limit, Elem* e, unsigned char tag = 0) {
  if (pos >= limit) return false;
  size_t len = 0;
  // Content that runs past limit is refused, so e->end never exceeds limit, and a child read with
  // its parent's end stays inside the parent.
  unsigned h = VX_GetAsnIn(data + pos, limit - pos, &len, tag);
  if (h == 0) return false;
  e->tag = data[pos];
  e->start = pos;
  e->content = pos + h;
  e->end = pos + h + len;
  return true;
}

// The protocol operation of a message: after the SEQUENCE header and the
// messageID. False when the message is not shaped so.
bool ProtocolOp(const ldapmsg* m, Elem* op, Elem* top) {
  // The message must be a SEQUENCE at offset 0 whose first child is the messageID INTEGER. op is
  // the next child, of any tag, bounded by top.end rather than by length.
  if (m == nullptr || m->data == nullptr) return false;
  Elem id;
  return ElemAt(m->data, 0, m->length, top, kSequence) && ElemAt(m->data, top->content, top->end, &id, kInteger) &&
         ElemAt(m->data, id.end, top->end, op);
}

// The attributes SEQUENCE of the current entry.
bool EntryAttributes(const ldapmsg* m, Elem* attrs) {
  // entry 0 means no entry is selected, since offset 0 always holds the top SEQUENCE. A
  // SearchResultEntry holds the object name OCTET STRING and then the attributes SEQUENCE that
  // attrs views.
  if (m == nullptr || m->data == nullptr || m->entry == 0) return false;
  Elem top, entry, name;
  if (!ElemAt(m->data, 0, m->length, &top, kSequence)) return false;
  return ElemAt(m->data, m->entry, top.end, &entry, kSearchEntry) &&
         ElemAt(m->data, entry.content, entry.end, &name, kOctetString) &&
         ElemAt(m->data, name.end, entry.end, attrs, kSequence);
}

// The type of the PartialAttribute at pos, or false.
bool AttributeType(const ldapmsg* m, size_t pos, size_t limit, Elem* attr, Elem* type) {
  // A PartialAttribute is a SEQUENCE whose first child, the type, is an OCTET STRING; the caller
  // reads the values SET after it.
  return ElemAt(m->data, pos, limit, attr, kSequence) && ElemAt(m->data, attr->content, attr->end, type, kOctetString);
}

char* CopyText(const unsigned char* p, size_t n) {
  // n + 2 zeroed bytes give a NUL-terminated copy with two spare zero bytes; the result is null
  // when calloc fails.
  char* t = static_cast<char*>(calloc(n + 2, 1));
  if (t != nullptr && n > 0) memcpy(t, p, n);
  return t;
}

bool SameTypeIgnoringCase(const unsigned char* p, size_t n, const char* type) {
  // p is not NUL-terminated, so the lengths must match first. Case folds only ASCII A to Z, so
  // "CN" matches "cn".
  if (strlen(type) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = p[i], b = static_cast<unsigned char>(type[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The attribute name of a presence filter "(name=*)" or "name=*"; the
// name keeps to the characters of attribute descriptions.
bool FilterName(const char* filter, const char** name, size_t* n) {
  if (filter == nullptr) return false;
  // Worked: "(cn=*)" has len 6 and ends in "=*)", so the name starts at p + 1 with n = 6 - 4 = 2,
  // and "mail=*" gives n = 4. "(=*)" gives n = 0, and "(a=b=*)" holds '=' in its name; both are
  // refused.
  size_t len = strnlen(filter, 1024);
  const char* p = filter;
  if (len >= 4 && p[0] == '(' && strcmp(p + len - 3, "=*)") == 0) {
    *name = p + 1;
    *n = len - 4;
  } else if (len >= 3 && strcmp(p + len - 2, "=*") == 0) {
    *name = p;
    *n = len - 2;
  } else {
    return false;
  }
  if (*n == 0) return false;
  for (size_t i = 0; i < *n; ++i) {
    char c = (*name)[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == ';';
    if (!ok) return false;
  }
  return true;
}

unsigned char* HandOut(const Bytes& b) {
  // The copy is followed by MALLOC's two spare zero bytes. MALLOC allocates with calloc, so the
  // caller releases the result with free; it is null if allocation fails.
  unsigned char* p = static_cast<unsigned char*>(MALLOC(static_cast<int>(b.size())));
  if (p != nullptr) memcpy(p, b.data(), b.size());
  return p;
}

struct ErrorText {
  int code;
  const char* text;
};

// VX_ldap_err2string searches this list from the start. Codes with no row, such as 15 or 22 to 31,
// get the same "Unknown error" text as 80.
const ErrorText kErrors[] = {
    {0, "Success"},
    {1, "Operations error"},
    {2, "Protocol error"},
    {3, "Timelimit exceeded"},
    {4, "Sizelimit exceeded"},
    {5, "Compare false"},
    {6, "Compare true"},
    {7, "Authentication method not supported"},
    {8, "Strong authentication required"},
    {9, "Partial results and referral received"},
    {10, "Referral received"},
    {11, "Administrative limit exceeded"},
    {12, "Unavailable critical extension"},
    {13, "Confidentiality required"},
    {14, "SASL bind in progress"},
    {16, "No such attribute"},
    {17, "Undefined attribute type"},
    {18, "Inappropriate matching"},
    {19, "Constraint violation"},
    {20, "Type or value exists"},
    {21, "Invalid syntax"},
    {32, "No such object"},
    {33, "Alias problem"},
    {34, "Invalid DN syntax"},
    {35, "Object is a leaf"},
    {36, "Alias dereferencing problem"},
    {48, "Inappropriate authentication"},
    {49, "Invalid credentials"},
    {50, "Insufficient access"},
    {51, "DSA is busy"},
    {52, "DSA is unavailable"},
    {53, "DSA is unwilling to perform"},
    {54, "Loop detected"},
    {60, "Sort Control is missing"},
    {61, "Search results exceed the range specified by the offsets"},
    {64, "Naming violation"},
    {65, "Object class violation"},
    {66, "Operation not allowed on nonleaf"},
    {67, "Operation not allowed on RDN"},
    {68, "Already exists"},
    {69, "Cannot modify object class"},
    {70, "Results too large"},
    {71, "Affects multiple servers"},
    {80, "Unknown error"},
    {81, "Can't contact LDAP server"},
    {82, "Local error"},
    {83, "Encoding error"},
    {84, "Decoding error"},
    {85, "Timed out"},
    {86, "Unknown authentication method"},
    {87, "Bad search filter"},
    {88, "User cancelled operation"},
    {89, "Bad parameter to an ldap routine"},
    {90, "Out of memory"},
    {91, "Can't connect to the LDAP server"},
    {92, "Not supported by this version of the LDAP protocol"},
    {93, "Requested LDAP control not found"},
    {94, "No results returned"},
    {95, "More results to return"},
    {96, "Client detected loop"},
    {97, "Referral hop limit exceeded"},
};

}  // namespace

void* MALLOC(int n) {
  // A negative n gives null. Otherwise n + 2 zeroed bytes come back, so n = 0 still yields a
  // two-byte buffer.
  if (n < 0) return nullptr;
  return calloc(size_t(n) + 2, 1);
}

// With out null, the element is written back over value, which must then have room for the header
// and any added zero byte. Returns the element's size, or 0.
unsigned VX_SetAsn(unsigned char* out, unsigned char* value, unsigned len, unsigned char tag) {
  if (value == nullptr && len > 0) return 0;
  const unsigned char* v = value;
  size_t n = len;
  bool zeroFirst = false;
  if (tag == kInteger) {
    // INTEGER content is made minimal. A leading zero is dropped only while the next byte's top
    // bit is clear, and a zero is put first when the remaining top bit is set, so the value stays
    // positive.
    while (n > 1 && v[0] == 0 && (v[1] & 0x80) == 0) {
      ++v;
      --n;
    }
    zeroFirst = n > 0 && (v[0] & 0x80) != 0;
  } else if (tag == 0x03) {
    zeroFirst = true;
  }
  Bytes content;
  if (zeroFirst) content.push_back(0x00);
  if (n > 0) content.insert(content.end(), v, v + n);
  Bytes elem;
  if (!Put(elem, tag, content)) return 0;
  memcpy(out != nullptr ? out : value, elem.data(), elem.size());
  return static_cast<unsigned>(elem.size());
}

// Header and content together must fit in avail, else the result is 0 and *len is left as it was.
unsigned VX_GetAsnIn(const unsigned char* p, size_t avail, size_t* len, unsigned char tag) {
  size_t content = 0;
  unsigned head = HeaderAt(p, avail, &content, tag);
  if (head == 0 || content > avail - head) return 0;
  *len = content;
  return head;
}

unsigned VX_GetAsn(unsigned char* p, unsigned* len, unsigned char tag) {
  size_t content = 0;
  // Reads the header as though 5 bytes were at p, the longest header HeaderAt accepts (tag, 0x83
  // and three bytes). The content length is handed back without being checked against any buffer.
  unsigned head = HeaderAt(p, 5, &content, tag);
  if (head == 0 || len == nullptr) return 0;
  *len = static_cast<unsigned>(content);
  return head;
}

// Worked: with null dn and password the op is 02 01 02 04 00 80 00 (7 bytes). The message adds 02
// 01 01 60 07 for 12 bytes, and the SEQUENCE 30 0C makes 14. Version 2 and messageID 1 are fixed,
// and the password goes under context tag [0] 0x80.
int VX_MakeBindRequest(unsigned char** out, unsigned* outLen, char* dn, char* password) {
  if (out == nullptr || outLen == nullptr) return VX_LDAP_ENCODING_ERROR;
  // Sized to its parts: a long DN or password is encoded whole or refused,
  // never cut or written past a buffer.
  Bytes op, msg, whole;
  if (!PutSmallInt(op, kInteger, 2) || !PutText(op, kOctetString, dn) || !PutText(op, 0x80, password))
    return VX_LDAP_ENCODING_ERROR;
  if (!PutSmallInt(msg, kInteger, 1) || !Put(msg, 0x60, op) || !Put(whole, kSequence, msg))
    return VX_LDAP_ENCODING_ERROR;
  unsigned char* p = HandOut(whole);
  if (p == nullptr) return VX_LDAP_ENCODING_ERROR;
  *out = p;
  *outLen = static_cast<unsigned>(whole.size());
  return 0;
}

int VX_MakeSearchRequestMsg(char* base, unsigned long scope, unsigned char deref, unsigned char sizeLimit,
                            unsigned char timeLimit, unsigned long attrsonly, char* filter, char** attrs,
                            unsigned char** out, unsigned* outLen) {
  if (out == nullptr || outLen == nullptr) return -1;
  const char* name = nullptr;
  size_t nameLen = 0;
  // Only presence filters are encoded, with the name under [7] 0x87; any other filter makes the
  // call return -1. A scope other than 1 or 2 is sent as 0.
  if (!FilterName(filter, &name, &nameLen)) return -1;
  Bytes op;
  if (!PutText(op, kOctetString, base)) return -1;
  unsigned char typesOnly = attrsonly != 0 ? 0x01 : 0x00;
  if (!PutSmallInt(op, kEnumerated, scope == 1 || scope == 2 ? unsigned(scope) : 0) ||
      !PutSmallInt(op, kEnumerated, deref) || !PutSmallInt(op, kInteger, sizeLimit) ||
      !PutSmallInt(op, kInteger, timeLimit) || !Put(op, 0x01, &typesOnly, 1) ||
      !Put(op, 0x87, reinterpret_cast<const unsigned char*>(name), nameLen))
    return -1;
  Bytes list;
  // attrs is a null-terminated list, and a null attrs sends an empty attributes SEQUENCE. The size
  // check inside the loop stops a long list before it is built whole.
  for (char** a = attrs; a != nullptr && *a != nullptr; ++a) {
    if (!PutText(list, kOctetString, *a) || list.size() > kMaxSearchRequest) return -1;
  }
  Bytes msg, whole;
  // The messageID is always 2, and the whole message, headers included, may not pass 2,050 bytes.
  if (!Put(op, kSequence, list) || !PutSmallInt(msg, kInteger, 2) || !Put(msg, 0x63, op) ||
      !Put(whole, kSequence, msg) || whole.size() > kMaxSearchRequest)
    return -1;
  unsigned char* p = HandOut(whole);
  if (p == nullptr) return -1;
  *out = p;
  *outLen = static_cast<unsigned>(whole.size());
  return 0;
}

ldap* VX_ldap_init(char* host, int port) {
  // strnlen stops at the size of host, so n reaches it only when no NUL comes first. Requiring n
  // to be smaller keeps a terminating zero in the calloc'd struct after the copy.
  size_t n = host != nullptr ? strnlen(host, sizeof(ldap::host)) : 0;
  // A longer name is refused rather than cut to another host's name.
  if (n >= sizeof(ldap::host)) return nullptr;
  ldap* ld = static_cast<ldap*>(calloc(1, sizeof(ldap)));
  if (ld == nullptr) return nullptr;
  if (n > 0) memcpy(ld->host, host, n);
  ld->port = port;
  // sock -1 marks the handle as not connected; VX_ldap_simple_bind_s connects when it sees that
  // mark.
  ld->sock = -1;
  ld->version = 2;
  return ld;
}

ldap* VX_ldap_open(char* host, int port) {
  ldap* ld = VX_ldap_init(host, port);
  if (ld == nullptr) return nullptr;
  // On a failed connect the handle is freed and null returned, so the caller never holds an
  // unconnected ldap from this call.
  if (CNetUtil::Connect(&ld->sock, ld->host, ld->port) != 0) {
    free(ld);
    return nullptr;
  }
  return ld;
}

int VX_ldap_simple_bind_s(ldap* ld, char* dn, char* password) {
  if (ld == nullptr) return VX_LDAP_CONNECT_ERROR;
  // A handle from VX_ldap_init connects here. A failed connect leaves sock at -1, so a later bind
  // tries again.
  if (ld->sock == -1 && CNetUtil::Connect(&ld->sock, ld->host, ld->port) != 0) {
    ld->sock = -1;
    return VX_LDAP_CONNECT_ERROR;
  }
  unsigned char* req = nullptr;
  unsigned reqLen = 0;
  int rc = VX_MakeBindRequest(&req, &reqLen, dn, password);
  // An encoding error returns before any byte is sent.
  if (rc != 0) return rc;
  // One deadline for the request and its answer together.
  const long long deadline = CNetUtil::DeadlineFromNow();
  int sent = CNetUtil::SendASN(&ld->sock, reinterpret_cast<char*>(req), int(reqLen), deadline);
  free(req);
  // A failed send and a failed receive both come back as VX_LDAP_NO_RESULTS_RETURNED, not as the
  // CNetUtil code.
  if (sent != 0) return VX_LDAP_NO_RESULTS_RETURNED;
  ldapmsg m = {nullptr, 0, 0};
  char* resp = nullptr;
  int respLen = 0;
  if (CNetUtil::RecvASN(&ld->sock, &resp, &respLen, deadline) <= 0) return VX_LDAP_NO_RESULTS_RETURNED;
  m.data = reinterpret_cast<unsigned char*>(resp);
  m.length = size_t(respLen);
  Elem top, op, code;
  rc = VX_LDAP_DECODING_ERROR;
  // Success needs a BindResponse whose first child, the resultCode ENUMERATED, starts with 0. A
  // result such as 49, like a malformed reply, comes back as VX_LDAP_DECODING_ERROR.
  if (ProtocolOp(&m, &op, &top) && op.tag == kBindResponse &&
      ElemAt(m.data, op.content, op.end, &code, kEnumerated) && code.end > code.content && m.data[code.content] == 0)
    rc = 0;
  free(resp);
  return rc;
}

int VX_ldap_search_s(ldap* ld, char* base, unsigned long scope, char* filter, char** attrs,
                     unsigned long attrsonly, ldapmsg** res) {
  if (ld == nullptr || res == nullptr) return VX_LDAP_ENCODING_ERROR;
  unsigned char* req = nullptr;
  unsigned reqLen = 0;
  // deref 3 and size and time limits of 0 are the same for every search.
  if (VX_MakeSearchRequestMsg(base, scope, 3, 0, 0, attrsonly, filter, attrs, &req, &reqLen) != 0)
    return VX_LDAP_ENCODING_ERROR;
  // One deadline for the request, the entry and the result behind it.
  const long long deadline = CNetUtil::DeadlineFromNow();
  int sent = CNetUtil::SendASN(&ld->sock, reinterpret_cast<char*>(req), int(reqLen), deadline);
  free(req);
  if (sent != 0) return VX_LDAP_SEND_ERROR;
  ldapmsg* m = static_cast<ldapmsg*>(calloc(1, sizeof(ldapmsg)));
  if (m == nullptr) return VX_LDAP_NO_RESULTS_RETURNED;
  *res = m;
  char* resp = nullptr;
  int respLen = 0;
  if (CNetUtil::RecvASN(&ld->sock, &resp, &respLen, deadline) <= 0) return VX_LDAP_NO_RESULTS_RETURNED;
  m->data = reinterpret_cast<unsigned char*>(resp);
  m->length = size_t(respLen);
  Elem top, op;
  // Only the first answer is kept in *res. An answer that is no entry still returns 0, and
  // VX_ldap_first_entry then gives null.
  if (ProtocolOp(m, &op, &top) && op.tag == kSearchEntry) {
    // An entry is followed by at least its SearchResultDone: read that
    // whole message off the stream (its length may take several bytes).
    char* next = nullptr;
    int nextLen = 0;
    if (CNetUtil::RecvASN(&ld->sock, &next, &nextLen, deadline) <= 0) return VX_LDAP_NO_RESULTS_RETURNED;
    free(next);
  }
  return 0;
}

ldapmsg* VX_ldap_first_entry(ldap*, ldapmsg* res) {
  Elem top, op;
  if (!ProtocolOp(res, &op, &top) || op.tag != kSearchEntry) return nullptr;
  // The op's start is never 0, so EntryAttributes treats it as selected. res itself is returned,
  // so the entry and the result are one object and its cursor moves for both.
  res->entry = op.start;
  return res;
}

ldapmsg* VX_ldap_next_entry(ldap*, ldapmsg* res) {
  // Moves only when another SearchResultEntry directly follows the current one inside the same top
  // SEQUENCE; otherwise it returns null and leaves entry unchanged.
  if (res == nullptr || res->data == nullptr || res->entry == 0) return nullptr;
  Elem top, cur, next;
  if (!ElemAt(res->data, 0, res->length, &top, kSequence) || !ElemAt(res->data, res->entry, top.end, &cur) ||
      !ElemAt(res->data, cur.end, top.end, &next, kSearchEntry))
    return nullptr;
  res->entry = cur.end;
  return res;
}

char* VX_ldap_first_attribute(ldap*, ldapmsg* entry, berelement** ber) {
  Elem attrs, attr, type;
  if (ber == nullptr || !EntryAttributes(entry, &attrs)) return nullptr;
  if (!AttributeType(entry, attrs.content, attrs.end, &attr, &type)) return nullptr;
  // The berelement holds the offset of the attribute just returned. The name is a fresh copy for
  // VX_ldap_memfree, and the cursor is released with VX_ber_free.
  berelement* b = static_cast<berelement*>(calloc(1, sizeof(berelement)));
  if (b == nullptr) return nullptr;
  b->pos = attrs.content;
  *ber = b;
  return CopyText(entry->data + type.content, type.end - type.content);
}

char* VX_ldap_next_attribute(ldap*, ldapmsg* entry, berelement* ber) {
  Elem attrs, cur, attr, type;
  if (ber == nullptr || !EntryAttributes(entry, &attrs)) return nullptr;
  // pos must be the start of the attribute last returned. It is stepped past that attribute and
  // the following type is copied out; at the end of the list null comes back with pos left at the
  // list's end.
  if (ber->pos < attrs.content || !ElemAt(entry->data, ber->pos, attrs.end, &cur, kSequence)) return nullptr;
  ber->pos = cur.end;
  if (!AttributeType(entry, cur.end, attrs.end, &attr, &type)) return nullptr;
  return CopyText(entry->data + type.content, type.end - type.content);
}

berval** VX_ldap_get_values_len(ldap*, ldapmsg* entry, char* type) {
  Elem attrs;
  if (type == nullptr || !EntryAttributes(entry, &attrs)) return nullptr;
  const unsigned char* d = entry->data;
  Elem attr, t;
  // Only the first attribute whose type matches, ignoring ASCII case, is read; if it has no values
  // SET the result is null and later attributes are not tried.
  for (size_t pos = attrs.content; AttributeType(entry, pos, attrs.end, &attr, &t); pos = attr.end) {
    if (!SameTypeIgnoringCase(d + t.content, t.end - t.content, type)) continue;
    Elem vals;
    if (!ElemAt(d, t.end, attr.end, &vals, kSet)) return nullptr;
    // MAX + 1 zeroed slots leave a null after at most VX_LDAP_MAX_VALUES values, and values past
    // that count are dropped. An empty SET yields a list holding only that null.
    berval** out = static_cast<berval**>(calloc(VX_LDAP_MAX_VALUES + 1, sizeof(berval*)));
    if (out == nullptr) return nullptr;
    int n = 0;
    Elem v;
    for (size_t p = vals.content; n < VX_LDAP_MAX_VALUES && ElemAt(d, p, vals.end, &v); p = v.end) {
      // A value not tagged OCTET STRING is skipped and takes no slot.
      if (v.tag != kOctetString) continue;
      berval* b = static_cast<berval*>(calloc(1, sizeof(berval)));
      char* copy = CopyText(d + v.content, v.end - v.content);
      // On a failed allocation, everything built so far is released along with out.
      if (b == nullptr || copy == nullptr) {
        free(b);
        free(copy);
        VX_ldap_value_free_len(out);
        return nullptr;
      }
      // bv_len is the exact value length; bv_val is followed by two zero bytes as well.
      b->bv_len = v.end - v.content;
      b->bv_val = copy;
      out[n++] = b;
    }
    return out;
  }
  return nullptr;
}

// Walks to the null slot that the MAX + 1 allocation guarantees; a null list is accepted.
int VX_ldap_value_free_len(berval** values) {
  if (values == nullptr) return 0;
  for (berval** v = values; *v != nullptr; ++v) {
    free((*v)->bv_val);
    free(*v);
  }
  free(values);
  return 0;
}

// The second argument is ignored here and in VX_ldap_ber_free; both only release the cursor.
void VX_ber_free(berelement* ber, int) { free(ber); }

void VX_ldap_ber_free(berelement* ber, int) { free(ber); }

// Releases the names handed out by the attribute calls, which come from calloc.
void VX_ldap_memfree(void* p) { free(p); }

int VX_ldap_msgfree(ldapmsg* res) {
  if (res == nullptr) return 0;
  // data may be null, as after a failed search receive.
  free(res->data);
  free(res);
  return 0;
}

int VX_ldap_unbind(ldap* ld) {
  if (ld == nullptr) return 0;
  if (ld->sock >= 0) {
    char unbind[] = {0x30, 0x05, 0x02, 0x01, 0x03, 0x42, 0x00};
    // The send's result is not checked; the socket is closed and ld freed whatever it returns.
    CNetUtil::Send(&ld->sock, unbind, sizeof unbind);
    CNetUtil::Close(&ld->sock);
  }
  free(ld);
  return 0;
}

const char* VX_ldap_err2string(int code) {
  for (const ErrorText& e : kErrors)
    if (e.code == code) return e.text;
  return "Unknown error";
}

int VX_ldap_set_option(ldap* ld, int option, const void* value) {
  // Only option 17 is acted on, with value read as an int; every call returns 0 whatever the
  // option.
  if (ld != nullptr && option == 17 && value != nullptr) ld->version = *static_cast<const int*>(value);
  return 0;
}

ldapmsg* VX_ldap_msg_from(const unsigned char* data, size_t length) {
  // The bytes are copied into a fresh zeroed buffer with two spare bytes, so the caller's data
  // need not outlive the message. entry starts at 0, so attribute calls give null until
  // VX_ldap_first_entry selects an entry. Release with VX_ldap_msgfree.
  ldapmsg* m = static_cast<ldapmsg*>(calloc(1, sizeof(ldapmsg)));
  if (m == nullptr) return nullptr;
  m->data = static_cast<unsigned char*>(calloc(length + 2, 1));
  if (m->data == nullptr) {
    free(m);
    return nullptr;
  }
  if (length > 0) memcpy(m->data, data, length);
  m->length = length;
  return m;
}
