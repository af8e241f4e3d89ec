// The crypto core's own small DER layer for keys and signatures: TLV
// headers, string records (INTEGER, BIT STRING, OCTET STRING), object
// identifiers, a SEQUENCE reading context, and the PKCS#1 RSA and KCDSA key
// formats. Writers emit DER; readers also take the BER forms peers send
// (indefinite lengths, constructed OCTET STRINGs, long-form lengths).
//
// Every reader refuses a content length that runs past its input, so
// nothing is ever read beyond the bytes a caller hands in. Key readers also
// refuse numbers outside the bounds a usable key keeps (modulus sizes,
// exponents below the modulus, CRT values of half the modulus), so a
// hostile key file cannot drive the arithmetic out of its range.
#ifndef QUELLON_CRYPTO_CORE_KEY_CODEC_H
#define QUELLON_CRYPTO_CORE_KEY_CODEC_H

#include <cstdint>

struct RSA_KEY;
struct KCDSA_KEY;
struct ENUM;

// Header result bits.
#define QLCI_ASN1_CONSTRUCTED 0x20
#define QLCI_ASN1_INDEFINITE 0x01
#define QLCI_ASN1_HEADER_ERROR 0x80

// String types.
#define QLCI_V_ASN1_INTEGER 2
#define QLCI_V_ASN1_NEG_INTEGER 258
#define QLCI_V_ASN1_BIT_STRING 3
#define QLCI_V_ASN1_OCTET_STRING 4
// BIT STRING flag: bits 0-2 hold the unused-bit count of the last byte.
#define QLCI_ASN1_STRING_FLAG_BITS_LEFT 0x08

// Reader codes.
#define QLCI_ASN1_ERR_PUBKEY 0x15000003
#define QLCI_ASN1_ERR_PRIVKEY 0x15000005
#define QLCI_ASN1_ERR_INTEGER 0x1500000E
#define QLCI_ASN1_ERR_OBJECT 0x15000010
#define QLCI_ASN1_ERR_NULL 0x15000011

// Largest INTEGER magnitude a key number can hold (an ENUM's capacity).
#define QLCI_ASN1_MAX_NUMBER_BYTES 4096

struct ASN1_STRING {
  int32_t length;
  int32_t type;
  unsigned char* data;  // length + 1 bytes (zero-terminated) or null
  int32_t flags;
};

struct ASN1_OBJECT {
  const char* sn;
  const char* ln;
  int32_t nid;
  int32_t length;
  unsigned char* data;
  int32_t flags;  // 1 record on the heap, 4 names on the heap, 8 data on the heap
};

struct BUF_MEM {
  int32_t length;
  unsigned char* data;
  int32_t max;
};

// State of reading one SEQUENCE.
struct ASN1_SEQ_CTX {
  const unsigned char* p;    // current position
  int eos;                   // end-of-contents octets already consumed
  int inf;                   // header result of the SEQUENCE header
  int tag;
  int xclass;
  long slen;                 // bytes of content still unread
  const unsigned char* max;  // end bound (null for none)
  const unsigned char* q;    // start of the element being read
  const unsigned char** pp;  // caller's position variable
};

// --- headers ---
int QLCI_ASN1_get_object(const unsigned char** pp, long* length, int* tag, int* xclass, long max);
void QLCI_ASN1_put_object(unsigned char** pp, int constructed, int length, int tag, int xclass);
int QLCI_ASN1_object_size(int constructed, int length, int tag);
int QLCI_ASN1_check_infinite_end(const unsigned char** p, long max);

// --- SEQUENCE reading ---
int QLCI_asn1_GetSequence(ASN1_SEQ_CTX* c, long* length);
int QLCI_asn1_Finish(ASN1_SEQ_CTX* c);

// --- strings ---
ASN1_STRING* QLCI_ASN1_STRING_new(void);
ASN1_STRING* QLCI_ASN1_STRING_type_new(int type);
int QLCI_ASN1_STRING_set(ASN1_STRING* s, const void* bytes, int n);
void QLCI_ASN1_STRING_free(ASN1_STRING* s);
// A new record of the same type and flags with a copy of the bytes; null
// for null or when memory runs out.
ASN1_STRING* QLCI_ASN1_STRING_dup(const ASN1_STRING* s);
// The length difference when the lengths differ, else the byte
// comparison, else the type difference (a null record sorts first).
int QLCI_ASN1_STRING_cmp(const ASN1_STRING* a, const ASN1_STRING* b);

// --- INTEGER ---
int QLCI_ASN1_PutINTEGER(const ASN1_STRING* s, unsigned char** pp);
int QLCI_ASN1_GetINTEGER(ASN1_STRING** s, ASN1_SEQ_CTX* c, long max);
// Reads one INTEGER at *pp within max bytes into the existing *s as
// unsigned content (one leading 00 of a longer content dropped), type 2,
// and advances *pp. 0, QLCI_ASN1_ERR_NULL for a null s or *s, else
// QLCI_ASN1_ERR_INTEGER.
int E_ASN1_GetUINTEGER(ASN1_STRING** s, const unsigned char** pp, long max);
// s = v: type 258 with the magnitude for a negative v, length 0 for zero,
// else the minimal big-endian bytes (at most 8). 1, or 0 without a buffer.
int ASN1_SetINTEGER(ASN1_STRING* s, int64_t v);
// The value of an INTEGER record (negated for type 258); 0 for null, for
// another type, without data or for length 0. ASN1_INTEGER_TOO_LONG when
// the value does not fit a signed 64-bit number (more than 8 bytes): that
// answer is NOT a value, and callers that may meet long numbers must test
// the record's length themselves, since 0xFFFFFFFF is also a value.
#define ASN1_INTEGER_TOO_LONG ((int64_t)0xFFFFFFFF)
int64_t ASN1_GetINTEGER(const ASN1_STRING* s);
// s = the minimal big-endian magnitude of num, type 258 when num is
// negative (and not zero), else 2. 1, or 0 for a null argument or when
// memory runs out.
int ASN1_ENUM2INTEGER(ASN1_STRING* s, const ENUM* num);
// num = the magnitude in s, negative for type 258. 1 for a negative
// value, 0 otherwise, -1 when s does not fit a number (null, or more than
// QLCI_ASN1_MAX_NUMBER_BYTES bytes; num then unchanged).
int ASN1_INTEGER2ENUM(ENUM* num, const ASN1_STRING* s);

// --- OBJECT IDENTIFIER ---
int QLCI_ASN1_PutOBJECT(const ASN1_OBJECT* o, unsigned char** pp);
int QLCI_ASN1_GetOBJECT(ASN1_OBJECT** o, const unsigned char** pp, long max);
ASN1_OBJECT* QLCI_ASN1_OBJECT_new(void);
void QLCI_ASN1_OBJECT_free(ASN1_OBJECT* o);
// A heap record (flags 1, 8, and 4 when named) with its own copies of the
// content bytes and of the two name texts; null for a negative n, for
// missing bytes, or (after printing the allocation-failure line) when
// memory runs out.
ASN1_OBJECT* QLCI_ASN1_OBJECT_create(int nid, const unsigned char* bytes, int n, const char* sn,
                                     const char* ln);
// A heap copy of o: the data and name texts copied, nid and length kept.
ASN1_OBJECT* ASN1_OBJ_dup(const ASN1_OBJECT* o);

// --- OCTET STRING and other byte strings ---
int QLCI_i2d_ASN1_bytes(const ASN1_STRING* s, unsigned char** pp, int tag, int xclass);
ASN1_STRING* QLCI_d2i_ASN1_bytes(ASN1_STRING** s, const unsigned char** pp, long max, int tag,
                                 int xclass);
int QLCI_i2d_ASN1_OCTET_STRING(const ASN1_STRING* s, unsigned char** pp);
ASN1_STRING* QLCI_d2i_ASN1_OCTET_STRING(ASN1_STRING** s, const unsigned char** pp, long max);
// Named apart from the TLS library's routine of the same purpose, which
// the same process loads.
int QLCI_BUF_MEM_grow(BUF_MEM* b, int n);

// --- BIT STRING ---
int QLCI_i2d_ASN1_BIT_STRING(const ASN1_STRING* s, unsigned char** pp);
int QLCI_d2i_ASN1_BIT_STRING(ASN1_STRING** s, const unsigned char** pp, long max);
int QLCI_ASN1_GetBITString(ASN1_STRING** s, const unsigned char** pp, long max);
// Bit n counts from the most significant bit of the first byte. set_bit
// clears the four low flag bits, sets (value non-zero) or clears the bit,
// growing the bytes with zeros when setting beyond them, then drops
// trailing zero bytes; 1, or 0 for a null record, a negative n or when
// memory runs out. get_bit: 1 when the bit is set, else 0.
int QLCI_ASN1_BIT_STRING_set_bit(ASN1_STRING* s, int n, int value);
int QLCI_ASN1_BIT_STRING_get_bit(const ASN1_STRING* s, int n);

// --- RSA keys (writers: a null out asks for the size; -1 when scratch
// cannot be allocated) ---
int QLCI_ASN1_PutRSAPublicKey(const RSA_KEY* key, unsigned char* out);
int QLCI_ASN1_GetRSAPublicKeyBytes(const RSA_KEY* key);
int QLCI_ASN1_PutRSAPrivateKey(const RSA_KEY* key, unsigned char* out);
int QLCI_ASN1_GetRSAPrivateKeyBytes(const RSA_KEY* key);
int QLCI_ASN1_GetRSAPublicKey(RSA_KEY* key, const unsigned char* der, int len);
int QLCI_ASN1_GetRSAPrivateKey(RSA_KEY* key, const unsigned char* der, int len);
// Split a key into minimal big-endian numbers; each output holds k bytes.
int QLCI_ASN1_GetRSAPublicKeyInfo(const unsigned char* der, int len, unsigned char* n, int* nLen,
                                  unsigned char* e, int* eLen);
int QLCI_ASN1_GetRSAPrivateKeyInfo(const unsigned char* der, int len, unsigned char* n, int* nLen,
                                   unsigned char* e, int* eLen, unsigned char* d, int* dLen,
                                   unsigned char* p, int* pLen, unsigned char* q, int* qLen,
                                   unsigned char* dP, int* dPLen, unsigned char* dQ, int* dQLen,
                                   unsigned char* qInv, int* qInvLen);

// --- KCDSA keys ---
// The public-key reader checks y against p when the parameters are already
// in the record (read them first).
int QLCI_ASN1_GetKCDSAParams(KCDSA_KEY* key, const unsigned char* der, int len);
int QLCI_ASN1_GetKCDSAPrivateKey(KCDSA_KEY* key, const unsigned char* der, int len);
int QLCI_ASN1_GetKCDSAPublicKey(KCDSA_KEY* key, const unsigned char* der, int len);
int QLCI_ASN1_PutKCDSAParams(const KCDSA_KEY* key, unsigned char* out);
int QLCI_ASN1_GetKCDSAParamsBytes(const KCDSA_KEY* key);
int QLCI_ASN1_PutKCDSAPrivateKey(const KCDSA_KEY* key, unsigned char* out);
int QLCI_ASN1_GetKCDSAPrivateKeyBytes(const KCDSA_KEY* key);
int QLCI_ASN1_PutKCDSAPublicKey(const KCDSA_KEY* key, unsigned char* out);
int QLCI_ASN1_GetKCDSAPublicKeyBytes(const KCDSA_KEY* key);

// --- EC keys ---
// Curve ids are those of Crypto/ecc.h (1 secp160r1, 2 P-192, 3 P-224,
// 4 P-256, 5 B-163, 6 B-233, 8 K-163, 9 K-233, 11 c2pnb163v1, 12 P-384).
// The named-curve OID's content bytes; null for another id.
const unsigned char* QLCI_ASN1_ECCurveOid(int curveId, int* len);
// SubjectPublicKeyInfo { { id-ecPublicKey, named curve }, BIT STRING point }.
// The reader takes exactly that: one SEQUENCE spanning the input, the
// algorithm id-ecPublicKey, the curve of curveId, a BIT STRING without
// unused bits holding exactly pointLen bytes that start with 04 (the
// uncompressed point); the point is copied to point. 0 or
// QLCI_ASN1_ERR_PUBKEY. The writer returns the DER length (a null out asks
// for it) or -1 for an unknown curve.
int QLCI_ASN1_GetECPublicKey(const unsigned char* der, int len, int curveId, int pointLen,
                             unsigned char* point);
int QLCI_ASN1_PutECPublicKey(int curveId, const unsigned char* point, int pointLen,
                             unsigned char* out);
// SEQUENCE { INTEGER 1, OCTET STRING d, [0] curve OID OPTIONAL,
// [1] BIT STRING point OPTIONAL }. The reader takes the optional fields in
// that order, each at most once; [0] must name the curve of curveId and
// [1] must have no unused bits (the point itself is not used). It copies d
// without its leading zero bytes (at most maxLen of them remain, at least
// one) to d and its length to *dLen; 0 or QLCI_ASN1_ERR_PRIVKEY. The writer
// puts SEQUENCE { 1, d } with d in its shortest form and returns the DER
// length (a null out asks for it).
int QLCI_ASN1_GetECPrivateKey(const unsigned char* der, int len, int curveId, unsigned char* d,
                              int* dLen, int maxLen);
int QLCI_ASN1_PutECPrivateKey(const unsigned char* d, int dLen, unsigned char* out);

#endif
