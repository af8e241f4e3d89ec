// The toolkit's own small LDAP version 2 client: an anonymous or simple
// bind, one base search with a presence filter, the walk over the first
// entry's attributes and values, and the unbind, in the manner of the
// classic LDAP C interface with the prefix VX_. It speaks over plain TCP
// through CNetUtil and reads exactly one response message per request.
//
// Every walk stays inside the received message: an element that claims
// more bytes than its container holds ends the walk (null), it is never
// read past. Nothing a server sends chooses a file, a path or the shape of
// a request.
#pragma once

#include <cstddef>

// A connection handle (VX_ldap_init, VX_ldap_open).
struct ldap {
  char host[64];
  int port;
  int sock;     // -1 until connected
  int version;  // stored by VX_ldap_set_option; the bind announces version 2
};

// One received response message and the current SearchResultEntry in it.
struct ldapmsg {
  unsigned char* data;  // one whole BER element and 2 spare zero bytes
  size_t length;
  size_t entry;         // offset of the current entry; 0 for none
};

// An attribute cursor: the offset of the current PartialAttribute.
struct berelement {
  size_t pos;
};

// One attribute value; bv_val is followed by 2 zero bytes.
struct berval {
  unsigned long long bv_len;
  char* bv_val;
};

// Result codes of the client besides the server's own.
enum {
  VX_LDAP_ENCODING_ERROR = 83,
  VX_LDAP_DECODING_ERROR = 84,
  VX_LDAP_CONNECT_ERROR = 91,
  VX_LDAP_SEND_ERROR = 93,
  VX_LDAP_NO_RESULTS_RETURNED = 94,
};

// At most this many values come back from VX_ldap_get_values_len.
constexpr int VX_LDAP_MAX_VALUES = 15;

// A handle without a connection; null for a host name over 63 bytes.
ldap* VX_ldap_init(char* host, int port);
// A connected handle, or null.
ldap* VX_ldap_open(char* host, int port);
// 0, 83 (a DN or password too long to encode), 84, 91, 94.
int VX_ldap_simple_bind_s(ldap* ld, char* dn, char* password);
// 0, 83, 93, 94. *res is set as soon as the record exists; the caller
// frees it with VX_ldap_msgfree also on failure.
int VX_ldap_search_s(ldap* ld, char* base, unsigned long scope, char* filter, char** attrs,
                     unsigned long attrsonly, ldapmsg** res);
ldapmsg* VX_ldap_first_entry(ldap* ld, ldapmsg* res);
ldapmsg* VX_ldap_next_entry(ldap* ld, ldapmsg* res);
// New zero-terminated attribute types (VX_ldap_memfree), or null.
char* VX_ldap_first_attribute(ldap* ld, ldapmsg* entry, berelement** ber);
char* VX_ldap_next_attribute(ldap* ld, ldapmsg* entry, berelement* ber);
// The values of the attribute named type (ASCII case ignored), at most
// VX_LDAP_MAX_VALUES and a null pointer; null when the entry lacks it.
berval** VX_ldap_get_values_len(ldap* ld, ldapmsg* entry, char* type);
int VX_ldap_value_free_len(berval** values);
void VX_ber_free(berelement* ber, int freebuf);
void VX_ldap_ber_free(berelement* ber, int freebuf);
void VX_ldap_memfree(void* p);
int VX_ldap_msgfree(ldapmsg* res);
int VX_ldap_unbind(ldap* ld);
const char* VX_ldap_err2string(int code);
// Option 17 stores the integer at value as the protocol version.
int VX_ldap_set_option(ldap* ld, int option, const void* value);

// Writes tag, length and content (an INTEGER minimal, with a 0x00 in front
// of a top bit; a BIT STRING with its 0x00 unused-bits byte): the bytes
// written, 0 for a content over 65,535 bytes. With no out the element
// replaces the value's own bytes, which must have room for it.
unsigned VX_SetAsn(unsigned char* out, unsigned char* value, unsigned len, unsigned char tag);
// Reads one element header at p (5 readable bytes): the header size (2 to
// 5) with the content length in *len, or 0 for another tag (tag 0 takes
// any) or a length form other than short, 0x81, 0x82 and 0x83.
unsigned VX_GetAsn(unsigned char* p, unsigned* len, unsigned char tag);
// The same within avail bytes, also 0 when the content runs past them.
unsigned VX_GetAsnIn(const unsigned char* p, size_t avail, size_t* len, unsigned char tag);
// 0, or 83 when a part is over 65,535 bytes. *out is freed with free().
int VX_MakeBindRequest(unsigned char** out, unsigned* outLen, char* dn, char* password);
// 0, or -1 for a filter other than "(name=*)" or "name=*" (a name of
// letters, digits, '-', '.' and ';'), a part over 65,535 bytes or a
// request over 2,050 bytes.
int VX_MakeSearchRequestMsg(char* base, unsigned long scope, unsigned char deref, unsigned char sizeLimit,
                            unsigned char timeLimit, unsigned long attrsonly, char* filter, char** attrs,
                            unsigned char** out, unsigned* outLen);
// A zeroed block of n + 2 bytes, or null.
void* MALLOC(int n);

// The received message as a search result over memory (for the fuzzers
// and tests): a record that VX_ldap_msgfree releases.
ldapmsg* VX_ldap_msg_from(const unsigned char* data, size_t length);
