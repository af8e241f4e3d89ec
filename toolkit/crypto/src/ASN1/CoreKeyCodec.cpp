#include "ASN1/CoreKeyCodec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Crypto/BigNum.h"
#include "Crypto/KCDSA.h"
#include "Crypto/RSA.h"
#include "common/QLCIMemory.h"

namespace {

// A constructed string nested deeper than this is refused: the segments of
// real peers are one level deep, and unbounded recursion would let a small
// hostile input exhaust the stack.
const int kMaxSegmentDepth = 8;

void wipeBytes(void* p, size_t n) {
  if (p && n) QLCI_SecureZeroMemory(p, 0, (unsigned)n, 0, 0);
}

bool isZero(const ENUM* a) {
  for (int i = 0; i < a->len; ++i)
    if (a->data[i]) return false;
  return true;
}

int numBytes(const ENUM* a) { return (C_NUM_GetFilledBitNum(a) + 7) / 8; }

// Releases a string's bytes after wiping them (the record stays).
void dropData(ASN1_STRING* s) {
  if (s->data) {
    wipeBytes(s->data, (size_t)(s->length > 0 ? s->length : 0));
    free(s->data);
  }
  s->data = nullptr;
  s->length = 0;
}

int lengthOctets(int length) {
  if (length < 128) return 1;
  int n = 0;
  for (unsigned v = (unsigned)length; v; v >>= 8) ++n;
  return 1 + n;
}

int tagOctets(int tag) {
  if (tag < 31) return 1;
  int n = 0;
  for (unsigned v = (unsigned)tag; v; v >>= 7) ++n;
  return 1 + n;
}

// Elements inside a SEQUENCE context: how many bytes may the next one use,
// and bookkeeping once it was read.
long available(const ASN1_SEQ_CTX* c, long max) {
  long a = c->slen;
  if (max < a) a = max;
  return a < 0 ? 0 : a;
}

void advance(ASN1_SEQ_CTX* c, const unsigned char* p) {
  c->slen -= (long)(p - c->q);
  c->p = p;
  c->q = p;
}

// INTEGER content into s: type 2 for non-negative content, 258 with the
// magnitude for negative content.
int setIntegerContent(ASN1_STRING* s, const unsigned char* c, long len) {
  if (len < 1) return 0;
  unsigned char* buf = static_cast<unsigned char*>(malloc((size_t)len + 2));
  if (!buf) {
    QLCI_ReportAllocFail();
    return 0;
  }
  int outLen;
  int type;
  if (!(c[0] & 0x80)) {
    type = QLCI_V_ASN1_INTEGER;
    if (len > 1 && c[0] == 0) {
      ++c;
      --len;
    }
    memcpy(buf, c, (size_t)len);
    outLen = (int)len;
  } else {
    type = QLCI_V_ASN1_NEG_INTEGER;
    if (len > 1 && c[0] == 0xFF) {
      ++c;
      --len;
    }
    long i = len - 1;
    while (i >= 0 && c[i] == 0) --i;
    if (i < 0) {
      // Only zero octets remain: the magnitude is 1 followed by them.
      buf[0] = 1;
      memset(buf + 1, 0, (size_t)len);
      outLen = (int)len + 1;
    } else {
      memcpy(buf, c, (size_t)len);
      buf[i] = (unsigned char)(0x100 - buf[i]);
      for (long j = 0; j < i; ++j) buf[j] = (unsigned char)~buf[j];
      outLen = (int)len;
    }
  }
  buf[outLen] = 0;
  dropData(s);
  s->data = buf;
  s->length = outLen;
  s->type = type;
  return 1;
}

// Size and content of an INTEGER record (type 2 or 258).
int integerContentSize(const ASN1_STRING* s) {
  if (s->length == 0) return 1;
  const unsigned char* d = s->data;
  int n = s->length;
  if (s->type == QLCI_V_ASN1_NEG_INTEGER) {
    bool pad = d[0] > 0x80;
    if (d[0] == 0x80) {
      for (int i = 1; i < n; ++i)
        if (d[i]) pad = true;
    }
    return n + (pad ? 1 : 0);
  }
  return n + ((d[0] & 0x80) ? 1 : 0);
}

void writeIntegerContent(const ASN1_STRING* s, unsigned char* out) {
  if (s->length == 0) {
    out[0] = 0;
    return;
  }
  const unsigned char* d = s->data;
  int n = s->length;
  int size = integerContentSize(s);
  if (s->type != QLCI_V_ASN1_NEG_INTEGER) {
    if (size > n) *out++ = 0;
    memcpy(out, d, (size_t)n);
    return;
  }
  if (size > n) *out++ = 0xFF;
  int i = n - 1;
  while (i >= 0 && d[i] == 0) out[i--] = 0;
  if (i >= 0) {
    out[i] = (unsigned char)(0x100 - d[i]);
    for (int j = 0; j < i; ++j) out[j] = (unsigned char)~d[j];
  }
}

// --- key numbers ---

// Reads one INTEGER element into num. 0 or QLCI_ASN1_ERR_INTEGER.
int readNumber(ENUM* num, ASN1_STRING** tmp, ASN1_SEQ_CTX* c) {
  int rc = QLCI_ASN1_GetINTEGER(tmp, c, c->slen);
  if (rc) return rc;
  if ((*tmp)->length > QLCI_ASN1_MAX_NUMBER_BYTES) return QLCI_ASN1_ERR_INTEGER;
  if (C_U8ToENUM(num, (*tmp)->data, (*tmp)->length) != 0) return QLCI_ASN1_ERR_INTEGER;
  return 0;
}

bool openSequence(ASN1_SEQ_CTX* c, const unsigned char* der, int len) {
  if (!der || len <= 0) return false;
  memset(c, 0, sizeof(*c));
  c->p = der;
  c->max = der + len;
  long l = len;
  return QLCI_asn1_GetSequence(c, &l) == 1;
}

// INTEGER TLV size of a number (content bit length / 8 + 1, one octet for
// zero).
int numberTlvSize(const ENUM* a) {
  int bits = C_NUM_GetFilledBitNum(a);
  int content = bits == 0 ? 1 : bits / 8 + 1;
  return QLCI_ASN1_object_size(0, content, 2);
}

// Writes a non-negative number as an INTEGER through scratch.
void putNumber(const ENUM* a, unsigned char** pp, unsigned char* scratch) {
  ASN1_STRING s;
  s.type = QLCI_V_ASN1_INTEGER;
  s.flags = 0;
  s.data = scratch;
  s.length = C_ENUMToU8(scratch, a);
  QLCI_ASN1_PutINTEGER(&s, pp);
  wipeBytes(scratch, (size_t)s.length);
}

// Writes SEQUENCE { [version 0,] nums... }; null out gives the size.
int putNumberSequence(const ENUM* const* nums, int count, bool version, unsigned char* out) {
  ENUM zero;
  zero.sign = 0;
  zero.len = 0;
  int content = version ? numberTlvSize(&zero) : 0;
  int longest = 1;
  for (int i = 0; i < count; ++i) {
    content += numberTlvSize(nums[i]);
    int b = numBytes(nums[i]);
    if (b > longest) longest = b;
  }
  int total = QLCI_ASN1_object_size(1, content, 16);
  if (!out) return total;
  unsigned char* scratch = static_cast<unsigned char*>(calloc(1, (size_t)longest + 6));
  if (!scratch) {
    QLCI_ReportAllocFail();
    return -1;
  }
  unsigned char* p = out;
  QLCI_ASN1_put_object(&p, 1, content, 16, 0);
  if (version) putNumber(&zero, &p, scratch);
  for (int i = 0; i < count; ++i) putNumber(nums[i], &p, scratch);
  wipeBytes(scratch, (size_t)longest + 6);
  free(scratch);
  return total;
}

bool rsaModulusSizeOk(const ENUM* n) {
  int k = numBytes(n);
  return k == 128 || k == 256 || k == 384 || k == 512;
}

bool belowModulus(const ENUM* a, const ENUM* n) { return C_NUM_UComp(a, n) < 0; }

void clearNumber(ENUM* a) {
  C_NUM_Destroy(a);
  a->len = 0;
  a->sign = 0;
}

}  // namespace

// ---------------------------------------------------------------- headers

int QLCI_ASN1_get_object(const unsigned char** pp, long* length, int* tag, int* xclass, long max) {
  if (!pp || !*pp || max <= 0) return QLCI_ASN1_HEADER_ERROR;
  const unsigned char* p = *pp;
  long avail = max;
  int id = *p++;
  --avail;
  int ret = id & QLCI_ASN1_CONSTRUCTED;
  int t = id & 0x1F;
  if (t == 0x1F) {
    t = 0;
    for (;;) {
      if (avail <= 0) return QLCI_ASN1_HEADER_ERROR;
      int b = *p++;
      --avail;
      if (t > (0x7FFFFFFF >> 7)) return QLCI_ASN1_HEADER_ERROR;
      t = (t << 7) | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
  }
  if (avail <= 0) return QLCI_ASN1_HEADER_ERROR;
  int b = *p++;
  --avail;
  long len = 0;
  if (b == 0x80) {
    // Indefinite lengths only exist for constructed encodings.
    if (!(ret & QLCI_ASN1_CONSTRUCTED)) return QLCI_ASN1_HEADER_ERROR;
    ret |= QLCI_ASN1_INDEFINITE;
  } else if (b < 0x80) {
    len = b;
  } else {
    int n = b & 0x7F;
    if (n > 4 || n > avail) return QLCI_ASN1_HEADER_ERROR;
    unsigned long v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | *p++;
    avail -= n;
    if (v > 0x7FFFFFFFUL) return QLCI_ASN1_HEADER_ERROR;
    len = (long)v;
  }
  // A content length past the input is refused here, once for every reader.
  if (len > avail) return QLCI_ASN1_HEADER_ERROR;
  if (length) *length = len;
  if (tag) *tag = t;
  if (xclass) *xclass = id & 0xC0;
  *pp = p;
  return ret;
}

void QLCI_ASN1_put_object(unsigned char** pp, int constructed, int length, int tag, int xclass) {
  unsigned char* p = *pp;
  int i = (constructed ? QLCI_ASN1_CONSTRUCTED : 0) | (xclass & 0xC0);
  if (tag < 31) {
    *p++ = (unsigned char)(i | tag);
  } else {
    *p++ = (unsigned char)(i | 0x1F);
    int n = tagOctets(tag) - 1;
    for (int k = n - 1; k >= 0; --k) *p++ = (unsigned char)(((tag >> (7 * k)) & 0x7F) | (k ? 0x80 : 0));
  }
  if (constructed == 2 && length == 0) {
    *p++ = 0x80;
  } else if (length < 128) {
    *p++ = (unsigned char)length;
  } else {
    int n = lengthOctets(length) - 1;
    *p++ = (unsigned char)(0x80 | n);
    for (int k = n - 1; k >= 0; --k) *p++ = (unsigned char)(length >> (8 * k));
  }
  *pp = p;
}

int QLCI_ASN1_object_size(int constructed, int length, int tag) {
  if (length < 0) return -1;
  int size = tagOctets(tag) + length;
  if (constructed == 2 && length == 0) return size + 1 + 2;
  return size + lengthOctets(length);
}

int QLCI_ASN1_check_infinite_end(const unsigned char** p, long max) {
  if (max <= 0) return 1;
  if (max == 1) return 0;
  if ((*p)[0] == 0 && (*p)[1] == 0) {
    *p += 2;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- SEQUENCE

int QLCI_asn1_GetSequence(ASN1_SEQ_CTX* c, long* length) {
  const unsigned char* start = c->p;
  long len = 0;
  c->inf = QLCI_ASN1_get_object(&c->p, &len, &c->tag, &c->xclass, *length);
  if (c->inf & QLCI_ASN1_HEADER_ERROR) {
    c->inf = QLCI_ASN1_HEADER_ERROR;
    return 0;
  }
  // Tag numbers 4, 12, 16 and 22 open a SEQUENCE: some issuers wrap key
  // numbers in those tags, and reading stays bounded whatever they are.
  if (c->tag != 4 && c->tag != 12 && c->tag != 16 && c->tag != 22) {
    c->inf = QLCI_ASN1_HEADER_ERROR;
    return 0;
  }
  long header = (long)(c->p - start);
  *length -= header;
  if (c->max && *length < 0) return 0;
  c->slen = (c->inf & QLCI_ASN1_INDEFINITE) ? *length : len;
  c->eos = 0;
  c->q = c->p;
  return 1;
}

int QLCI_asn1_Finish(ASN1_SEQ_CTX* c) {
  bool indefinite = (c->inf & QLCI_ASN1_INDEFINITE) != 0;
  if (indefinite && !c->eos) {
    if (c->slen < 2 || c->p[0] != 0 || c->p[1] != 0) return 0;
    advance(c, c->p + 2);
    c->eos = 1;
  }
  if (c->slen == 0) return 1;
  return (indefinite && c->slen >= 0) ? 1 : 0;
}

// ---------------------------------------------------------------- strings

ASN1_STRING* QLCI_ASN1_STRING_type_new(int type) {
  ASN1_STRING* s = static_cast<ASN1_STRING*>(calloc(1, sizeof(ASN1_STRING)));
  if (!s) {
    QLCI_ReportAllocFail();
    return nullptr;
  }
  s->type = type;
  return s;
}

ASN1_STRING* QLCI_ASN1_STRING_new(void) { return QLCI_ASN1_STRING_type_new(QLCI_V_ASN1_OCTET_STRING); }

int QLCI_ASN1_STRING_set(ASN1_STRING* s, const void* bytes, int n) {
  if (!s) return 0;
  if (n < 0) {
    if (!bytes) return 0;
    n = (int)strlen(static_cast<const char*>(bytes));
  }
  if (!s->data || s->length < n) {
    unsigned char* buf = static_cast<unsigned char*>(calloc(1, (size_t)n + 3));
    if (!buf) {
      QLCI_ReportAllocFail();
      return 0;
    }
    dropData(s);
    s->data = buf;
  } else if (s->length > n) {
    // The record keeps its buffer: the tail of a longer earlier value (key
    // bytes, say) would otherwise stay behind, and be freed unwiped.
    wipeBytes(s->data + n, (size_t)(s->length - n));
  }
  s->length = n;
  if (bytes && n) memcpy(s->data, bytes, (size_t)n);
  s->data[n] = 0;
  return 1;
}

void QLCI_ASN1_STRING_free(ASN1_STRING* s) {
  if (!s) return;
  dropData(s);
  free(s);
}

ASN1_STRING* QLCI_ASN1_STRING_dup(const ASN1_STRING* s) {
  if (!s) return nullptr;
  ASN1_STRING* d = QLCI_ASN1_STRING_type_new(s->type);
  if (!d) return nullptr;
  // A record without bytes stays without them: PutINTEGER reads "no data"
  // as an absent value and must see the copy the same way.
  if (s->data && !QLCI_ASN1_STRING_set(d, s->data, s->length > 0 ? s->length : 0)) {
    QLCI_ASN1_STRING_free(d);
    return nullptr;
  }
  d->flags = s->flags;
  return d;
}

int QLCI_ASN1_STRING_cmp(const ASN1_STRING* a, const ASN1_STRING* b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  if (a->length != b->length) return a->length - b->length;
  if (a->length > 0) {
    if (!a->data || !b->data) return (a->data ? 1 : 0) - (b->data ? 1 : 0);
    int c = memcmp(a->data, b->data, (size_t)a->length);
    if (c) return c;
  }
  return a->type - b->type;
}

// ---------------------------------------------------------------- INTEGER

int QLCI_ASN1_PutINTEGER(const ASN1_STRING* s, unsigned char** pp) {
  // A record without data writes nothing: callers test the size for an
  // absent value. A zero value is data of length 0.
  if (!s || !s->data || s->length < 0) return 0;
  int content = integerContentSize(s);
  int size = QLCI_ASN1_object_size(0, content, 2);
  if (!pp) return size;
  unsigned char* p = *pp;
  QLCI_ASN1_put_object(&p, 0, content, 2, 0);
  writeIntegerContent(s, p);
  *pp = p + content;
  return size;
}

int QLCI_ASN1_GetINTEGER(ASN1_STRING** s, ASN1_SEQ_CTX* c, long max) {
  if (!s || !c) return QLCI_ASN1_ERR_INTEGER;
  bool created = false;
  if (!*s) {
    *s = QLCI_ASN1_STRING_type_new(QLCI_V_ASN1_INTEGER);
    if (!*s) return QLCI_ASN1_ERR_INTEGER;
    created = true;
  }
  const unsigned char* p = c->p;
  long len = 0;
  int tag = 0, xclass = 0;
  int ret = QLCI_ASN1_get_object(&p, &len, &tag, &xclass, available(c, max));
  if ((ret & (QLCI_ASN1_HEADER_ERROR | QLCI_ASN1_INDEFINITE)) || tag != 2 || len < 1 ||
      !setIntegerContent(*s, p, len)) {
    if (created) {
      QLCI_ASN1_STRING_free(*s);
      *s = nullptr;
    }
    return QLCI_ASN1_ERR_INTEGER;
  }
  advance(c, p + len);
  return 0;
}

int E_ASN1_GetUINTEGER(ASN1_STRING** s, const unsigned char** pp, long max) {
  if (!s || !*s) return QLCI_ASN1_ERR_NULL;
  if (!pp || !*pp) return QLCI_ASN1_ERR_INTEGER;
  const unsigned char* p = *pp;
  long len = 0;
  int tag = 0, xclass = 0;
  int ret = QLCI_ASN1_get_object(&p, &len, &tag, &xclass, max);
  if ((ret & (QLCI_ASN1_HEADER_ERROR | QLCI_ASN1_INDEFINITE)) || tag != 2 || len < 1)
    return QLCI_ASN1_ERR_INTEGER;
  const unsigned char* c = p;
  long n = len;
  if (n > 1 && c[0] == 0) {
    ++c;
    --n;
  }
  if (!QLCI_ASN1_STRING_set(*s, c, (int)n)) return QLCI_ASN1_ERR_INTEGER;
  (*s)->type = QLCI_V_ASN1_INTEGER;
  *pp = p + len;
  return 0;
}

int ASN1_SetINTEGER(ASN1_STRING* s, int64_t v) {
  if (!s) return 0;
  // A magnitude of up to 8 bytes; the buffer keeps room for the
  // terminating zero byte every string record carries.
  if (!s->data || s->length <= 8) {
    unsigned char* buf = static_cast<unsigned char*>(calloc(1, 9));
    if (!buf) {
      QLCI_ReportAllocFail();
      return 0;
    }
    dropData(s);
    s->data = buf;
  } else {
    wipeBytes(s->data, (size_t)s->length);
  }
  uint64_t mag = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
  unsigned char tmp[8];
  int n = 0;
  for (int i = 7; i >= 0; --i) {
    tmp[i] = (unsigned char)mag;
    mag >>= 8;
  }
  while (n < 8 && tmp[n] == 0) ++n;
  s->length = 8 - n;
  memcpy(s->data, tmp + n, (size_t)s->length);
  s->data[s->length] = 0;
  s->type = v < 0 ? QLCI_V_ASN1_NEG_INTEGER : QLCI_V_ASN1_INTEGER;
  return 1;
}

int64_t ASN1_GetINTEGER(const ASN1_STRING* s) {
  if (!s || !s->data || s->length <= 0) return 0;
  if (s->type != QLCI_V_ASN1_INTEGER && s->type != QLCI_V_ASN1_NEG_INTEGER) return 0;
  if (s->length > 8) return ASN1_INTEGER_TOO_LONG;
  uint64_t mag = 0;
  for (int i = 0; i < s->length; ++i) mag = (mag << 8) | s->data[i];
  const uint64_t limit = (uint64_t)1 << 63;
  if (s->type == QLCI_V_ASN1_NEG_INTEGER) {
    if (mag > limit) return ASN1_INTEGER_TOO_LONG;
    return mag == limit ? INT64_MIN : -(int64_t)mag;
  }
  if (mag >= limit) return ASN1_INTEGER_TOO_LONG;
  return (int64_t)mag;
}

int ASN1_ENUM2INTEGER(ASN1_STRING* s, const ENUM* num) {
  if (!s || !num || num->len < 0 || num->len > ENUM_MAX_WORDS) return 0;
  const int n = numBytes(num);
  unsigned char* buf = static_cast<unsigned char*>(calloc(1, (size_t)n + 1));
  if (!buf) {
    QLCI_ReportAllocFail();
    return 0;
  }
  const int len = n ? C_ENUMToU8(buf, num) : 0;
  int ok = QLCI_ASN1_STRING_set(s, buf, len);
  wipeBytes(buf, (size_t)n + 1);
  free(buf);
  if (!ok) return 0;
  s->type = (num->sign && len) ? QLCI_V_ASN1_NEG_INTEGER : QLCI_V_ASN1_INTEGER;
  return 1;
}

int ASN1_INTEGER2ENUM(ENUM* num, const ASN1_STRING* s) {
  if (!num || !s || s->length < 0 || (s->length > 0 && !s->data)) return -1;
  if (s->length > QLCI_ASN1_MAX_NUMBER_BYTES) return -1;
  if (C_U8ToENUM(num, s->data, s->length) != 0) return -1;
  const int negative = s->type == QLCI_V_ASN1_NEG_INTEGER ? 1 : 0;
  num->sign = (negative && !isZero(num)) ? 1 : 0;
  return negative;
}

// ---------------------------------------------------------------- OBJECT

int QLCI_ASN1_PutOBJECT(const ASN1_OBJECT* o, unsigned char** pp) {
  if (!o || !o->data || o->length <= 0) return 0;
  if (!pp) return QLCI_ASN1_object_size(0, o->length, 6);
  unsigned char* p = *pp;
  QLCI_ASN1_put_object(&p, 0, o->length, 6, 0);
  memcpy(p, o->data, (size_t)o->length);
  *pp = p + o->length;
  return o->length;
}

ASN1_OBJECT* QLCI_ASN1_OBJECT_new(void) {
  ASN1_OBJECT* o = static_cast<ASN1_OBJECT*>(calloc(1, sizeof(ASN1_OBJECT)));
  if (!o) {
    QLCI_ReportAllocFail();
    return nullptr;
  }
  o->flags = 1;
  return o;
}

void QLCI_ASN1_OBJECT_free(ASN1_OBJECT* o) {
  if (!o) return;
  if (o->flags & 4) {
    if (o->sn) {
      wipeBytes(const_cast<char*>(o->sn), strlen(o->sn));
      free(const_cast<char*>(o->sn));
    }
    if (o->ln) {
      wipeBytes(const_cast<char*>(o->ln), strlen(o->ln));
      free(const_cast<char*>(o->ln));
    }
    o->sn = o->ln = nullptr;
  }
  if (o->flags & 8) {
    wipeBytes(o->data, (size_t)(o->length > 0 ? o->length : 0));
    free(o->data);
    o->data = nullptr;
    o->length = 0;
  }
  if (o->flags & 1) free(o);
}

int QLCI_ASN1_GetOBJECT(ASN1_OBJECT** o, const unsigned char** pp, long max) {
  if (!o || !pp) return QLCI_ASN1_ERR_OBJECT;
  ASN1_OBJECT* rec = (*o && ((*o)->flags & 1)) ? *o : nullptr;
  bool created = false;
  if (!rec) {
    rec = QLCI_ASN1_OBJECT_new();
    if (!rec) return QLCI_ASN1_ERR_INTEGER;
    created = true;
  }
  const unsigned char* p = *pp;
  long len = 0;
  int tag = 0, xclass = 0;
  int ret = QLCI_ASN1_get_object(&p, &len, &tag, &xclass, max);
  if ((ret & (QLCI_ASN1_HEADER_ERROR | QLCI_ASN1_INDEFINITE)) || tag != 6 || len < 1) {
    if (created) QLCI_ASN1_OBJECT_free(rec);
    return QLCI_ASN1_ERR_OBJECT;
  }
  if (!rec->data || !(rec->flags & 8) || rec->length < len) {
    unsigned char* buf = static_cast<unsigned char*>(malloc((size_t)len));
    if (!buf) {
      QLCI_ReportAllocFail();
      if (created) QLCI_ASN1_OBJECT_free(rec);
      return QLCI_ASN1_ERR_OBJECT;
    }
    if (rec->flags & 8) {
      wipeBytes(rec->data, (size_t)(rec->length > 0 ? rec->length : 0));
      free(rec->data);
    }
    rec->data = buf;
    rec->flags |= 8;
  }
  memcpy(rec->data, p, (size_t)len);
  rec->length = (int)len;
  rec->sn = rec->ln = nullptr;
  *pp = p + len;
  *o = rec;
  return 0;
}

namespace {

char* copyText(const char* t) {
  if (!t) return nullptr;
  const size_t n = strlen(t);
  char* c = static_cast<char*>(malloc(n + 1));
  if (c) memcpy(c, t, n + 1);
  return c;
}

}  // namespace

ASN1_OBJECT* ASN1_OBJ_dup(const ASN1_OBJECT* o) {
  if (!o || o->length < 0 || (o->length > 0 && !o->data)) return nullptr;
  ASN1_OBJECT* r = static_cast<ASN1_OBJECT*>(calloc(1, sizeof(ASN1_OBJECT)));
  unsigned char* data = nullptr;
  if (r && o->length > 0) data = static_cast<unsigned char*>(malloc((size_t)o->length));
  // The copy owns what its flags say it owns: sharing the name pointers
  // under the names-on-heap flag would free them twice (or free texts the
  // caller never allocated), so names are copied too.
  char* sn = r ? copyText(o->sn) : nullptr;
  char* ln = r ? copyText(o->ln) : nullptr;
  if (!r || (o->length > 0 && !data) || (o->sn && !sn) || (o->ln && !ln)) {
    fputs("ERROR: Memory Allocation Fail \n", stdout);
    free(data);
    free(sn);
    free(ln);
    free(r);
    return nullptr;
  }
  if (data) memcpy(data, o->data, (size_t)o->length);
  r->data = data;
  r->length = o->length;
  r->nid = o->nid;
  r->sn = sn;
  r->ln = ln;
  r->flags = (o->flags & ~0x0D) | 1 | (data ? 8 : 0) | ((sn || ln) ? 4 : 0);
  return r;
}

ASN1_OBJECT* QLCI_ASN1_OBJECT_create(int nid, const unsigned char* bytes, int n, const char* sn,
                                     const char* ln) {
  if (n < 0 || (n > 0 && !bytes)) return nullptr;
  ASN1_OBJECT o;
  o.sn = sn;
  o.ln = ln;
  o.nid = nid;
  o.length = n;
  o.data = const_cast<unsigned char*>(bytes);
  o.flags = 1 | 4 | 8;
  return ASN1_OBJ_dup(&o);
}

// ---------------------------------------------------------------- byte strings

int QLCI_BUF_MEM_grow(BUF_MEM* b, int n) {
  if (!b || n < 0) return 0;
  if (n <= b->length) {
    b->length = n;
    return n;
  }
  if (n <= b->max) {
    memset(b->data + b->length, 0, (size_t)(n - b->length));
    b->length = n;
    return n;
  }
  if (n > 0x5FFFFFFF) return 0;
  int cap = ((n + 3) / 3) * 4;
  unsigned char* buf = static_cast<unsigned char*>(calloc(1, (size_t)cap));
  if (!buf) {
    QLCI_ReportAllocFail();
    return 0;
  }
  if (b->data) {
    memcpy(buf, b->data, (size_t)b->length);
    wipeBytes(b->data, (size_t)b->max);
    free(b->data);
  }
  b->data = buf;
  b->max = cap;
  b->length = n;
  return n;
}

int QLCI_i2d_ASN1_bytes(const ASN1_STRING* s, unsigned char** pp, int tag, int xclass) {
  if (!s) return 0;
  if (tag == QLCI_V_ASN1_BIT_STRING) return QLCI_i2d_ASN1_BIT_STRING(s, pp);
  int len = s->length > 0 ? s->length : 0;
  int constructed = (tag == 16 || tag == 17) ? 1 : 0;
  int size = QLCI_ASN1_object_size(constructed, len, tag);
  if (!pp) return size;
  unsigned char* p = *pp;
  QLCI_ASN1_put_object(&p, constructed, len, tag, xclass);
  if (len) memcpy(p, s->data, (size_t)len);
  *pp = p + len;
  return size;
}

namespace {

// Appends the bytes of one (possibly constructed) string to buf.
bool collectSegments(BUF_MEM* buf, const unsigned char** pp, long max, int tag, int depth) {
  const unsigned char* p = *pp;
  long len = 0;
  int t = 0, xclass = 0;
  int ret = QLCI_ASN1_get_object(&p, &len, &t, &xclass, max);
  if ((ret & QLCI_ASN1_HEADER_ERROR) || t != tag) return false;
  long avail = max - (long)(p - *pp);
  if (!(ret & QLCI_ASN1_CONSTRUCTED)) {
    int old = buf->length;
    if (len > 0x3FFFFFFF - old || (len && QLCI_BUF_MEM_grow(buf, old + (int)len) == 0)) return false;
    if (len) memcpy(buf->data + old, p, (size_t)len);
    *pp = p + len;
    return true;
  }
  if (depth >= kMaxSegmentDepth) return false;
  if (ret & QLCI_ASN1_INDEFINITE) {
    for (;;) {
      if (avail >= 2 && p[0] == 0 && p[1] == 0) {
        *pp = p + 2;
        return true;
      }
      const unsigned char* before = p;
      if (!collectSegments(buf, &p, avail, tag, depth + 1)) return false;
      avail -= (long)(p - before);
    }
  }
  const unsigned char* end = p + len;
  while (p < end) {
    if (!collectSegments(buf, &p, (long)(end - p), tag, depth + 1)) return false;
  }
  *pp = end;
  return true;
}

}  // namespace

ASN1_STRING* QLCI_d2i_ASN1_bytes(ASN1_STRING** s, const unsigned char** pp, long max, int tag,
                                 int xclass) {
  (void)xclass;  // the class is not compared: peers use context tags too
  if (!pp || !*pp) return nullptr;
  ASN1_STRING* rec = (s && *s) ? *s : nullptr;
  bool created = false;
  if (!rec) {
    rec = QLCI_ASN1_STRING_type_new(tag);
    if (!rec) return nullptr;
    created = true;
  }
  BUF_MEM buf = {0, nullptr, 0};
  const unsigned char* p = *pp;
  bool ok = collectSegments(&buf, &p, max, tag, 0);
  if (ok) ok = QLCI_ASN1_STRING_set(rec, buf.data, buf.length) == 1;
  if (buf.data) {
    wipeBytes(buf.data, (size_t)buf.max);
    free(buf.data);
  }
  if (!ok) {
    if (created) QLCI_ASN1_STRING_free(rec);
    return nullptr;
  }
  if (rec->length == 0) dropData(rec);
  rec->type = tag;
  *pp = p;
  if (s) *s = rec;
  return rec;
}

int QLCI_i2d_ASN1_OCTET_STRING(const ASN1_STRING* s, unsigned char** pp) {
  return QLCI_i2d_ASN1_bytes(s, pp, QLCI_V_ASN1_OCTET_STRING, 0);
}

ASN1_STRING* QLCI_d2i_ASN1_OCTET_STRING(ASN1_STRING** s, const unsigned char** pp, long max) {
  return QLCI_d2i_ASN1_bytes(s, pp, max, QLCI_V_ASN1_OCTET_STRING, 0);
}

// ---------------------------------------------------------------- BIT STRING

int QLCI_i2d_ASN1_BIT_STRING(const ASN1_STRING* s, unsigned char** pp) {
  if (!s) return 0;
  int len = s->length > 0 && s->data ? s->length : 0;
  int unused = 0;
  if (s->flags & QLCI_ASN1_STRING_FLAG_BITS_LEFT) {
    unused = s->flags & 7;
  } else {
    while (len > 0 && s->data[len - 1] == 0) --len;
    if (len > 0) {
      unsigned char last = s->data[len - 1];
      while (!(last & 1)) {
        last >>= 1;
        ++unused;
      }
    }
  }
  int size = QLCI_ASN1_object_size(0, len + 1, 3);
  if (!pp) return size;
  unsigned char* p = *pp;
  QLCI_ASN1_put_object(&p, 0, len + 1, 3, 0);
  *p++ = (unsigned char)unused;
  if (len) {
    memcpy(p, s->data, (size_t)len);
    p[len - 1] &= (unsigned char)(0xFF << unused);
  }
  *pp = p + len;
  return size;
}

int QLCI_d2i_ASN1_BIT_STRING(ASN1_STRING** s, const unsigned char** pp, long max) {
  if (!s || !pp || !*pp) return 1;
  const unsigned char* p = *pp;
  long len = 0;
  int tag = 0, xclass = 0;
  int ret = QLCI_ASN1_get_object(&p, &len, &tag, &xclass, max);
  if ((ret & (QLCI_ASN1_HEADER_ERROR | QLCI_ASN1_INDEFINITE)) || tag != 3 || len < 1) return 1;
  bool created = false;
  if (!*s) {
    *s = QLCI_ASN1_STRING_type_new(QLCI_V_ASN1_BIT_STRING);
    if (!*s) return 1;
    created = true;
  }
  ASN1_STRING* rec = *s;
  int unused = p[0] & 7;
  unsigned char* data = nullptr;
  if (len > 1) {
    data = static_cast<unsigned char*>(malloc((size_t)len));
    if (!data) {
      QLCI_ReportAllocFail();
      if (created) {
        QLCI_ASN1_STRING_free(rec);
        *s = nullptr;
      }
      return 1;
    }
    memcpy(data, p + 1, (size_t)len - 1);
    data[len - 2] &= (unsigned char)(0xFF << unused);
    data[len - 1] = 0;
  }
  dropData(rec);
  rec->data = data;
  rec->length = (int)len - 1;
  rec->flags = (rec->flags & ~0x0F) | QLCI_ASN1_STRING_FLAG_BITS_LEFT | unused;
  rec->type = QLCI_V_ASN1_BIT_STRING;
  *pp = p + len;
  return 0;
}

int QLCI_ASN1_GetBITString(ASN1_STRING** s, const unsigned char** pp, long max) {
  if (!s || !pp || !*pp) return 1;
  bool created = false;
  ASN1_STRING* rec = (*s && ((*s)->flags & 1)) ? *s : nullptr;
  if (!rec) {
    rec = QLCI_ASN1_STRING_type_new(QLCI_V_ASN1_BIT_STRING);
    if (!rec) return 0x1500000E;
    created = true;
  }
  const unsigned char* p = *pp;
  long len = 0;
  int tag = 0, xclass = 0;
  int ret = QLCI_ASN1_get_object(&p, &len, &tag, &xclass, max);
  if ((ret & (QLCI_ASN1_HEADER_ERROR | QLCI_ASN1_INDEFINITE)) || tag != 3 || len < 1 ||
      !QLCI_ASN1_STRING_set(rec, p + 1, (int)len - 1)) {
    if (created) QLCI_ASN1_STRING_free(rec);
    return 1;
  }
  rec->flags = p[0];
  rec->type = QLCI_V_ASN1_BIT_STRING;
  *pp = p + len;
  *s = rec;
  return 0;
}

int QLCI_ASN1_BIT_STRING_set_bit(ASN1_STRING* s, int n, int value) {
  if (!s || n < 0) return 0;
  const int w = n / 8;
  const unsigned char mask = (unsigned char)(0x80 >> (n & 7));
  s->flags &= ~0x0F;
  int len = s->data && s->length > 0 ? s->length : 0;
  if (value) {
    if (w >= len) {
      // Grown with zero bytes up to the byte of the bit (one byte more for
      // the terminating zero every string record keeps).
      unsigned char* buf = static_cast<unsigned char*>(calloc(1, (size_t)w + 2));
      if (!buf) {
        QLCI_ReportAllocFail();
        return 0;
      }
      if (len) memcpy(buf, s->data, (size_t)len);
      dropData(s);
      s->data = buf;
      len = w + 1;
    }
    s->data[w] |= mask;
  } else if (w < len) {
    s->data[w] &= (unsigned char)~mask;
  }
  while (len > 0 && s->data[len - 1] == 0) --len;
  s->length = len;
  return 1;
}

int QLCI_ASN1_BIT_STRING_get_bit(const ASN1_STRING* s, int n) {
  if (!s || !s->data || n < 0) return 0;
  const int w = n / 8;
  if (w >= s->length) return 0;
  return (s->data[w] & (0x80 >> (n & 7))) ? 1 : 0;
}

// ---------------------------------------------------------------- RSA keys

int QLCI_ASN1_PutRSAPublicKey(const RSA_KEY* key, unsigned char* out) {
  if (!key) return -1;
  const ENUM* nums[] = {&key->n, &key->e};
  return putNumberSequence(nums, 2, false, out);
}

int QLCI_ASN1_GetRSAPublicKeyBytes(const RSA_KEY* key) { return QLCI_ASN1_PutRSAPublicKey(key, nullptr); }

int QLCI_ASN1_PutRSAPrivateKey(const RSA_KEY* key, unsigned char* out) {
  if (!key) return -1;
  const ENUM* nums[] = {&key->n, &key->e, &key->d, &key->p, &key->q, &key->dP, &key->dQ, &key->qInv};
  return putNumberSequence(nums, 8, true, out);
}

int QLCI_ASN1_GetRSAPrivateKeyBytes(const RSA_KEY* key) {
  return QLCI_ASN1_PutRSAPrivateKey(key, nullptr);
}

int QLCI_ASN1_GetRSAPublicKey(RSA_KEY* key, const unsigned char* der, int len) {
  if (!key) return QLCI_ASN1_ERR_PUBKEY;
  ASN1_SEQ_CTX c;
  ASN1_STRING* tmp = nullptr;
  // Further elements after e are tolerated: some writers append them.
  bool ok = openSequence(&c, der, len) && readNumber(&key->n, &tmp, &c) == 0 &&
            readNumber(&key->e, &tmp, &c) == 0;
  QLCI_ASN1_STRING_free(tmp);
  // Moduli the system uses, and an exponent the arithmetic is defined for.
  if (ok) ok = rsaModulusSizeOk(&key->n) && !isZero(&key->e) && belowModulus(&key->e, &key->n);
  if (!ok) {
    clearNumber(&key->n);
    clearNumber(&key->e);
    return QLCI_ASN1_ERR_PUBKEY;
  }
  return 0;
}

int QLCI_ASN1_GetRSAPrivateKey(RSA_KEY* key, const unsigned char* der, int len) {
  if (!key) return QLCI_ASN1_ERR_PRIVKEY;
  ASN1_SEQ_CTX c;
  ASN1_STRING* tmp = nullptr;
  ENUM* nums[] = {&key->n, &key->e, &key->d, &key->p, &key->q, &key->dP, &key->dQ, &key->qInv};
  bool ok = openSequence(&c, der, len) && QLCI_ASN1_GetINTEGER(&tmp, &c, c.slen) == 0;
  for (int i = 0; ok && i < 8; ++i) ok = readNumber(nums[i], &tmp, &c) == 0;
  if (ok) ok = QLCI_asn1_Finish(&c) == 1;
  QLCI_ASN1_STRING_free(tmp);
  if (ok) {
    // Bounds that every key of a supported size keeps; anything else would
    // hand the CRT oversized operands.
    int half = numBytes(&key->n) / 2 + 1;
    ok = rsaModulusSizeOk(&key->n) && !isZero(&key->e) && belowModulus(&key->e, &key->n) &&
         belowModulus(&key->d, &key->n);
    for (int i = 3; ok && i < 8; ++i) ok = numBytes(nums[i]) <= half;
  }
  if (!ok) {
    QLCI_RSA_KeyDestroy(key);
    return QLCI_ASN1_ERR_PRIVKEY;
  }
  return 0;
}

int QLCI_ASN1_GetRSAPublicKeyInfo(const unsigned char* der, int len, unsigned char* n, int* nLen,
                                  unsigned char* e, int* eLen) {
  RSA_KEY* key = static_cast<RSA_KEY*>(calloc(1, sizeof(RSA_KEY)));
  if (!key) {
    QLCI_ReportAllocFail();
    return 0x1000000F;
  }
  int rc = QLCI_ASN1_GetRSAPublicKey(key, der, len);
  if (rc == 0) {
    if (!n || !nLen || !e || !eLen) {
      rc = QLCI_ASN1_ERR_PUBKEY;
    } else {
      *nLen = C_ENUMToU8(n, &key->n);
      *eLen = C_ENUMToU8(e, &key->e);
    }
  }
  QLCI_RSA_KeyDestroy(key);
  free(key);
  return rc == 0 ? 0 : QLCI_ASN1_ERR_PUBKEY;
}

int QLCI_ASN1_GetRSAPrivateKeyInfo(const unsigned char* der, int len, unsigned char* n, int* nLen,
                                   unsigned char* e, int* eLen, unsigned char* d, int* dLen,
                                   unsigned char* p, int* pLen, unsigned char* q, int* qLen,
                                   unsigned char* dP, int* dPLen, unsigned char* dQ, int* dQLen,
                                   unsigned char* qInv, int* qInvLen) {
  RSA_KEY* key = static_cast<RSA_KEY*>(calloc(1, sizeof(RSA_KEY)));
  if (!key) {
    QLCI_ReportAllocFail();
    return 0x1000000F;
  }
  int rc = QLCI_ASN1_GetRSAPrivateKey(key, der, len);
  unsigned char* outs[] = {n, e, d, p, q, dP, dQ, qInv};
  int* lens[] = {nLen, eLen, dLen, pLen, qLen, dPLen, dQLen, qInvLen};
  const ENUM* nums[] = {&key->n, &key->e, &key->d, &key->p, &key->q, &key->dP, &key->dQ, &key->qInv};
  for (int i = 0; rc == 0 && i < 8; ++i)
    if (!outs[i] || !lens[i]) rc = QLCI_ASN1_ERR_PUBKEY;
  for (int i = 0; rc == 0 && i < 8; ++i) *lens[i] = C_ENUMToU8(outs[i], nums[i]);
  QLCI_RSA_KeyDestroy(key);
  free(key);
  return rc == 0 ? 0 : QLCI_ASN1_ERR_PUBKEY;
}

// ---------------------------------------------------------------- KCDSA keys

int QLCI_ASN1_GetKCDSAParams(KCDSA_KEY* key, const unsigned char* der, int len) {
  if (!key) return QLCI_ASN1_ERR_INTEGER;
  ASN1_SEQ_CTX c;
  ASN1_STRING* tmp = nullptr;
  bool ok = openSequence(&c, der, len) && readNumber(&key->p, &tmp, &c) == 0 &&
            readNumber(&key->q, &tmp, &c) == 0 && readNumber(&key->g, &tmp, &c) == 0 &&
            QLCI_asn1_Finish(&c) == 1;
  QLCI_ASN1_STRING_free(tmp);
  // 0 < q < p and 0 < g < p: the group arithmetic is only defined there.
  if (ok)
    ok = !isZero(&key->q) && belowModulus(&key->q, &key->p) && !isZero(&key->g) &&
         belowModulus(&key->g, &key->p);
  if (!ok) {
    clearNumber(&key->p);
    clearNumber(&key->q);
    clearNumber(&key->g);
    return QLCI_ASN1_ERR_INTEGER;
  }
  return 0;
}

int QLCI_ASN1_GetKCDSAPrivateKey(KCDSA_KEY* key, const unsigned char* der, int len) {
  if (!key) return QLCI_ASN1_ERR_PRIVKEY;
  ASN1_SEQ_CTX c;
  ASN1_STRING* tmp = nullptr;
  bool ok = openSequence(&c, der, len) && QLCI_ASN1_GetINTEGER(&tmp, &c, c.slen) == 0 &&
            readNumber(&key->x, &tmp, &c) == 0 && QLCI_asn1_Finish(&c) == 1;
  QLCI_ASN1_STRING_free(tmp);
  if (!ok) {
    clearNumber(&key->x);
    return QLCI_ASN1_ERR_PRIVKEY;
  }
  return 0;
}

int QLCI_ASN1_GetKCDSAPublicKey(KCDSA_KEY* key, const unsigned char* der, int len) {
  if (!key) return QLCI_ASN1_ERR_PUBKEY;
  ASN1_SEQ_CTX c;
  ASN1_STRING* tmp = nullptr;
  bool ok;
  if (der && len > 0 && (der[0] == 0x02 || der[0] == 0x22)) {
    // A bare INTEGER y, as certificates of the national PKI carry it.
    memset(&c, 0, sizeof(c));
    c.p = c.q = der;
    c.max = der + len;
    c.slen = len;
    const unsigned char* p = der;
    long l = 0;
    int tag = 0, xclass = 0;
    int ret = QLCI_ASN1_get_object(&p, &l, &tag, &xclass, len);
    ok = !(ret & (QLCI_ASN1_HEADER_ERROR | QLCI_ASN1_INDEFINITE)) && tag == 2 && l >= 1 &&
         (p + l == der + len);
    if (ok) {
      tmp = QLCI_ASN1_STRING_type_new(QLCI_V_ASN1_INTEGER);
      ok = tmp && setIntegerContent(tmp, p, l) && tmp->length <= QLCI_ASN1_MAX_NUMBER_BYTES &&
           C_U8ToENUM(&key->y, tmp->data, tmp->length) == 0;
    }
  } else {
    ok = openSequence(&c, der, len) && readNumber(&key->y, &tmp, &c) == 0 && QLCI_asn1_Finish(&c) == 1;
  }
  QLCI_ASN1_STRING_free(tmp);
  if (ok) ok = !isZero(&key->y) && (key->p.len == 0 || belowModulus(&key->y, &key->p));
  if (!ok) {
    clearNumber(&key->y);
    return QLCI_ASN1_ERR_PUBKEY;
  }
  return 0;
}

int QLCI_ASN1_PutKCDSAParams(const KCDSA_KEY* key, unsigned char* out) {
  if (!key) return -1;
  const ENUM* nums[] = {&key->p, &key->q, &key->g};
  return putNumberSequence(nums, 3, false, out);
}

int QLCI_ASN1_GetKCDSAParamsBytes(const KCDSA_KEY* key) { return QLCI_ASN1_PutKCDSAParams(key, nullptr); }

int QLCI_ASN1_PutKCDSAPrivateKey(const KCDSA_KEY* key, unsigned char* out) {
  if (!key) return -1;
  const ENUM* nums[] = {&key->x};
  return putNumberSequence(nums, 1, true, out);
}

int QLCI_ASN1_GetKCDSAPrivateKeyBytes(const KCDSA_KEY* key) {
  return QLCI_ASN1_PutKCDSAPrivateKey(key, nullptr);
}

int QLCI_ASN1_PutKCDSAPublicKey(const KCDSA_KEY* key, unsigned char* out) {
  if (!key) return -1;
  const ENUM* nums[] = {&key->y};
  return putNumberSequence(nums, 1, false, out);
}

int QLCI_ASN1_GetKCDSAPublicKeyBytes(const KCDSA_KEY* key) {
  return QLCI_ASN1_PutKCDSAPublicKey(key, nullptr);
}

// ---------------------------------------------------------------- EC keys

namespace {

const unsigned char kIdEcPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};

struct CurveOid {
  int id;
  int len;
  unsigned char bytes[8];
};
const CurveOid kCurveOids[] = {
    {1, 5, {0x2B, 0x81, 0x04, 0x00, 0x08}},                          // secp160r1
    {2, 8, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x01}},        // P-192
    {3, 5, {0x2B, 0x81, 0x04, 0x00, 0x21}},                          // P-224
    {4, 8, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}},        // P-256
    {5, 5, {0x2B, 0x81, 0x04, 0x00, 0x0F}},                          // B-163
    {6, 5, {0x2B, 0x81, 0x04, 0x00, 0x1B}},                          // B-233
    {8, 5, {0x2B, 0x81, 0x04, 0x00, 0x01}},                          // K-163
    {9, 5, {0x2B, 0x81, 0x04, 0x00, 0x1A}},                          // K-233
    {11, 8, {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x00, 0x01}},       // c2pnb163v1
    {12, 5, {0x2B, 0x81, 0x04, 0x00, 0x22}},                         // P-384
};

// One definite-length TLV of the given universal tag starting at *p and
// ending by end; its content and length. Advances *p past it.
bool readTlv(const unsigned char** p, const unsigned char* end, int tag, bool constructed,
             const unsigned char** content, long* len) {
  if (*p >= end) return false;
  const unsigned char* q = *p;
  int t = 0, xclass = 0;
  long l = 0;
  int ret = QLCI_ASN1_get_object(&q, &l, &t, &xclass, (long)(end - *p));
  if (ret & (QLCI_ASN1_HEADER_ERROR | QLCI_ASN1_INDEFINITE)) return false;
  if (t != tag || xclass != 0 || ((ret & QLCI_ASN1_CONSTRUCTED) != 0) != constructed) return false;
  *content = q;
  *len = l;
  *p = q + l;
  return true;
}

// One definite-length, constructed context-specific [tag] TLV; its content.
bool readContextTlv(const unsigned char** p, const unsigned char* end, int tag,
                    const unsigned char** content, long* len) {
  if (*p >= end) return false;
  const unsigned char* q = *p;
  int t = 0, xclass = 0;
  long l = 0;
  int ret = QLCI_ASN1_get_object(&q, &l, &t, &xclass, (long)(end - *p));
  if (ret & (QLCI_ASN1_HEADER_ERROR | QLCI_ASN1_INDEFINITE)) return false;
  if (t != tag || xclass != 0x80 || (ret & QLCI_ASN1_CONSTRUCTED) == 0) return false;
  *content = q;
  *len = l;
  *p = q + l;
  return true;
}

bool sameBytes(const unsigned char* a, long aLen, const unsigned char* b, int bLen) {
  return aLen == bLen && memcmp(a, b, (size_t)bLen) == 0;
}

}  // namespace

const unsigned char* QLCI_ASN1_ECCurveOid(int curveId, int* len) {
  for (const auto& c : kCurveOids) {
    if (c.id == curveId) {
      if (len) *len = c.len;
      return c.bytes;
    }
  }
  return nullptr;
}

int QLCI_ASN1_GetECPublicKey(const unsigned char* der, int len, int curveId, int pointLen,
                             unsigned char* point) {
  int oidLen = 0;
  const unsigned char* oid = QLCI_ASN1_ECCurveOid(curveId, &oidLen);
  if (!der || len <= 0 || !point || !oid || pointLen < 3) return QLCI_ASN1_ERR_PUBKEY;
  const unsigned char* end = der + len;
  const unsigned char *p = der, *spki, *alg, *algEnd, *c;
  long l = 0, cl = 0;
  if (!readTlv(&p, end, 16, true, &spki, &l) || p != end) return QLCI_ASN1_ERR_PUBKEY;
  const unsigned char* spkiEnd = spki + l;
  p = spki;
  if (!readTlv(&p, spkiEnd, 16, true, &alg, &l)) return QLCI_ASN1_ERR_PUBKEY;
  algEnd = alg + l;
  const unsigned char* a = alg;
  if (!readTlv(&a, algEnd, 6, false, &c, &cl) || !sameBytes(c, cl, kIdEcPublicKey, sizeof kIdEcPublicKey))
    return QLCI_ASN1_ERR_PUBKEY;
  if (!readTlv(&a, algEnd, 6, false, &c, &cl) || !sameBytes(c, cl, oid, oidLen) || a != algEnd)
    return QLCI_ASN1_ERR_PUBKEY;
  if (!readTlv(&p, spkiEnd, 3, false, &c, &cl) || p != spkiEnd) return QLCI_ASN1_ERR_PUBKEY;
  // No unused bits, then exactly the uncompressed point.
  if (cl != 1 + pointLen || c[0] != 0 || c[1] != 0x04) return QLCI_ASN1_ERR_PUBKEY;
  memcpy(point, c + 1, (size_t)pointLen);
  return 0;
}

int QLCI_ASN1_PutECPublicKey(int curveId, const unsigned char* point, int pointLen,
                             unsigned char* out) {
  int oidLen = 0;
  const unsigned char* oid = QLCI_ASN1_ECCurveOid(curveId, &oidLen);
  if (!oid || pointLen <= 0 || (out && !point)) return -1;
  const int algContent = QLCI_ASN1_object_size(0, (int)sizeof kIdEcPublicKey, 6) +
                         QLCI_ASN1_object_size(0, oidLen, 6);
  const int content = QLCI_ASN1_object_size(1, algContent, 16) +
                      QLCI_ASN1_object_size(0, pointLen + 1, 3);
  const int total = QLCI_ASN1_object_size(1, content, 16);
  if (!out) return total;
  unsigned char* p = out;
  QLCI_ASN1_put_object(&p, 1, content, 16, 0);
  QLCI_ASN1_put_object(&p, 1, algContent, 16, 0);
  QLCI_ASN1_put_object(&p, 0, (int)sizeof kIdEcPublicKey, 6, 0);
  memcpy(p, kIdEcPublicKey, sizeof kIdEcPublicKey);
  p += sizeof kIdEcPublicKey;
  QLCI_ASN1_put_object(&p, 0, oidLen, 6, 0);
  memcpy(p, oid, (size_t)oidLen);
  p += oidLen;
  QLCI_ASN1_put_object(&p, 0, pointLen + 1, 3, 0);
  *p++ = 0;
  memcpy(p, point, (size_t)pointLen);
  return total;
}

int QLCI_ASN1_GetECPrivateKey(const unsigned char* der, int len, int curveId, unsigned char* d,
                              int* dLen, int maxLen) {
  if (!der || len <= 0 || !d || !dLen || maxLen <= 0) return QLCI_ASN1_ERR_PRIVKEY;
  const unsigned char* end = der + len;
  const unsigned char *p = der, *seq, *c;
  long l = 0, cl = 0;
  if (!readTlv(&p, end, 16, true, &seq, &l) || p != end) return QLCI_ASN1_ERR_PRIVKEY;
  const unsigned char* seqEnd = seq + l;
  p = seq;
  if (!readTlv(&p, seqEnd, 2, false, &c, &cl) || cl != 1 || c[0] != 1) return QLCI_ASN1_ERR_PRIVKEY;
  if (!readTlv(&p, seqEnd, 4, false, &c, &cl)) return QLCI_ASN1_ERR_PRIVKEY;
  // Keys written by other tools carry the curve and the public point after
  // d: [0] EXPLICIT named-curve OID, then [1] EXPLICIT BIT STRING, each at
  // most once and in that order. The curve must be the one asked for
  // (explicit parameters are refused); the point is taken as a
  // well-formed BIT STRING without unused bits and not used.
  const unsigned char *field, *q, *v;
  long fl = 0, vl = 0;
  if (p < seqEnd && *p == 0xA0) {
    int oidLen = 0;
    const unsigned char* oid = QLCI_ASN1_ECCurveOid(curveId, &oidLen);
    if (!oid || !readContextTlv(&p, seqEnd, 0, &field, &fl)) return QLCI_ASN1_ERR_PRIVKEY;
    q = field;
    if (!readTlv(&q, field + fl, 6, false, &v, &vl) || q != field + fl || !sameBytes(v, vl, oid, oidLen))
      return QLCI_ASN1_ERR_PRIVKEY;
  }
  if (p < seqEnd && *p == 0xA1) {
    if (!readContextTlv(&p, seqEnd, 1, &field, &fl)) return QLCI_ASN1_ERR_PRIVKEY;
    q = field;
    if (!readTlv(&q, field + fl, 3, false, &v, &vl) || q != field + fl || vl < 2 || v[0] != 0)
      return QLCI_ASN1_ERR_PRIVKEY;
  }
  if (p != seqEnd) return QLCI_ASN1_ERR_PRIVKEY;
  while (cl > 0 && *c == 0) {
    ++c;
    --cl;
  }
  if (cl < 1 || cl > maxLen) return QLCI_ASN1_ERR_PRIVKEY;
  memcpy(d, c, (size_t)cl);
  *dLen = (int)cl;
  return 0;
}

int QLCI_ASN1_PutECPrivateKey(const unsigned char* d, int dLen, unsigned char* out) {
  if (!d || dLen <= 0) return -1;
  while (dLen > 1 && *d == 0) {
    ++d;
    --dLen;
  }
  const int content = 3 + QLCI_ASN1_object_size(0, dLen, 4);
  const int total = QLCI_ASN1_object_size(1, content, 16);
  if (!out) return total;
  unsigned char* p = out;
  QLCI_ASN1_put_object(&p, 1, content, 16, 0);
  *p++ = 0x02;
  *p++ = 0x01;
  *p++ = 0x01;
  QLCI_ASN1_put_object(&p, 0, dLen, 4, 0);
  memcpy(p, d, (size_t)dLen);
  return total;
}
