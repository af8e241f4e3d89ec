// The ten curves: published constants (SEC 2 secp160r1; FIPS 186-2 P-192,
// P-224, P-256, P-384, B-163, B-233, K-163, K-233; X9.62 c2pnb163v1), the
// identifiers that name them, and the once-per-process records.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Crypto/ecc.h"
#include "Crypto/eccInternal.h"
#include "common/QLCIMemory.h"

namespace {

// One row per curve; p is null on binary curves, whose modulus is poly instead, and orderBits is
// taken as given rather than derived from n, since it sets the digest cut length.
struct CurveParams {
  int id;
  int binary;
  int orderBits;
  int poly[6];  // binary: m, middle exponents, 0
  const char *p, *a, *b, *gx, *gy, *n;
  unsigned h;
};

// Hex strings as published (big-endian).
const CurveParams kCurves[] = {
    {1, 0, 160, {0}, "ffffffffffffffffffffffffffffffff7fffffff", "ffffffffffffffffffffffffffffffff7ffffffc",
     "1c97befc54bd7a8b65acf89f81d4d4adc565fa45", "4a96b5688ef573284664698968c38bb913cbfc82",
     "23a628553168947d59dcc912042351377ac5fb32", "100000000000000000001f4c8f927aed3ca752257", 1},
    {2, 0, 192, {0}, "fffffffffffffffffffffffffffffffeffffffffffffffff",
     "fffffffffffffffffffffffffffffffefffffffffffffffc", "64210519e59c80e70fa7e9ab72243049feb8deecc146b9b1",
     "188da80eb03090f67cbf20eb43a18800f4ff0afd82ff1012", "07192b95ffc8da78631011ed6b24cdd573f977a11e794811",
     "ffffffffffffffffffffffff99def836146bc9b1b4d22831", 1},
    {3, 0, 224, {0}, "ffffffffffffffffffffffffffffffff000000000000000000000001",
     "fffffffffffffffffffffffffffffffefffffffffffffffffffffffe",
     "b4050a850c04b3abf54132565044b0b7d7bfd8ba270b39432355ffb4",
     "b70e0cbd6bb4bf7f321390b94a03c1d356c21122343280d6115c1d21",
     "bd376388b5f723fb4c22dfe6cd4375a05a07476444d5819985007e34",
     "ffffffffffffffffffffffffffff16a2e0b8f03e13dd29455c5c2a3d", 1},
    {4, 0, 256, {0}, "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
     "ffffffff00000001000000000000000000000000fffffffffffffffffffffffc",
     "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b",
     "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
     "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5",
     "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551", 1},
    {5, 1, 163, {163, 7, 6, 3, 0}, nullptr, "1", "20a601907b8c953ca1481eb10512f78744a3205fd",
     "3f0eba16286a2d57ea0991168d4994637e8343e36", "0d51fbc6c71a0094fa2cdd545b11c5c0c797324f1",
     "40000000000000000000292fe77e70c12a4234c33", 2},
    {6, 1, 233, {233, 74, 0}, nullptr, "1", "66647ede6c332c7f8c0923bb58213b333b20e9ce4281fe115f7d8f90ad",
     "0fac9dfcbac8313bb2139f1bb755fef65bc391f8b36f8f8eb7371fd558b",
     "1006a08a41903350678e58528bebf8a0beff867a7ca36716f7e01f81052",
     "1000000000000000000000000000013e974e72f8a6922031d2603cfe0d7", 2},
    {8, 1, 163, {163, 7, 6, 3, 0}, nullptr, "1", "1", "2fe13c0537bbc11acaa07d793de4e6d5e5c94eee8",
     "289070fb05d38ff58321f2e800536d538ccdaa3d9", "4000000000000000000020108a2e0cc0d99f8a5ef", 2},
    {9, 1, 232, {233, 74, 0}, nullptr, "0", "1", "17232ba853a7e731af129f22ff4149563a419c26bf50a4c9d6eefad6126",
     "1db537dece819b7f70f555a67c427a8cd9bf18aeb9b56e0c11056fae6a3",
     "8000000000000000000000000000069d5bb915bcd46efb1ad5f173abdf", 4},
    {11, 1, 163, {163, 8, 2, 1, 0}, nullptr, "72546b5435234a422e0789675f432c89435de5242",
     "c9517d06d5240d3cff38c74b20b6cd4d6f9dd4d9", "7af69989546103d79329fcc3d74880f33bbe803cb",
     "1ec23211b5966adea1d3f87f7ea5848aef0b7ca9f", "400000000000000000001e60fc8821cc74daeafc1", 2},
    {12, 0, 384, {0},
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff",
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000fffffffc",
     "b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8edd3ec2aef",
     "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7",
     "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f",
     "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973", 1},
};

// Fills all six limbs from the last digit up: digit i lands at bit 4 (i % 16) of limb i / 16, so
// "1c" gives r[0] = 0x1c. (ch | 0x20) folds upper-case letters to lower. The string must hold only
// hex digits and at most 96 of them.
void hexLimbs(uint64_t* r, const char* hex) {
  memset(r, 0, sizeof(uint64_t) * ECC_LIMBS);
  const int n = (int)strlen(hex);
  for (int i = 0; i < n; ++i) {
    const char ch = hex[n - 1 - i];
    uint64_t v = (ch >= '0' && ch <= '9') ? (uint64_t)(ch - '0') : (uint64_t)((ch | 0x20) - 'a' + 10);
    r[i / 16] |= v << (4 * (i % 16));
  }
}

// Scans down from bit 383 and returns the index of the highest set bit plus one, so 5 gives 3 and
// zero gives 0.
int bitLen(const uint64_t* a) {
  for (int b = 64 * ECC_LIMBS - 1; b >= 0; --b)
    if ((a[b / 64] >> (b % 64)) & 1) return b + 1;
  return 0;
}

// Linear search over kCurves; ids 7 and 10 have no row and give null.
const CurveParams* paramsFor(int id) {
  for (const CurveParams& c : kCurves)
    if (c.id == id) return &c;
  return nullptr;
}

// Field element from hex in the curve's representation.
void hexFe(ECC_FE* r, const char* hex, const ECC_CURVE* C) {
  // Prime fields enter Montgomery form through one product with rr: t 2^(128 L) 2^(-64 L) = t
  // 2^(64 L) mod p. C->p must already be initialised. Binary elements keep the coefficients as
  // read.
  uint64_t t[ECC_LIMBS];
  hexLimbs(t, hex);
  memset(r, 0, sizeof(*r));
  if (C->binary) {
    memcpy(r->v, t, sizeof(t));
  } else {
    C->p.mul(r->v, t, C->p.rr, &C->p);
  }
}

// The order of steps matters. The moduli come before any hexFe, methods before the squarings for
// c, G before the comb, and the comb before the P-256 window table.
int buildCurve(ECC_CURVE* C, const CurveParams& P) {
  memset(C, 0, sizeof(*C));
  C->id = P.id;
  C->binary = P.binary;
  C->orderBits = P.orderBits;
  uint64_t t[ECC_LIMBS];
  hexLimbs(t, P.n);
  const int nBits = bitLen(t);
  // Limb count of n clamped to the sizes ECC_MODN supports. A value needing 5 limbs is widened to
  // 6, and one needing fewer than 3 is raised to 3.
  ecc_modn_init(&C->n, t, (nBits + 63) / 64 == 5 ? 6 : ((nBits + 63) / 64 < 3 ? 3 : (nBits + 63) / 64));
  C->h = P.h;
  if (P.binary) {
    C->fieldBits = P.poly[0];
    C->fieldLimbs = (C->fieldBits + 63) / 64;
    memcpy(C->poly, P.poly, sizeof(C->poly));
    // Only K-163 and K-233 get window 5.
    C->window = (P.id == 8 || P.id == 9) ? 5 : 3;
    C->methods = &ecc_gf2m_jacobian_method;
    memset(&C->one, 0, sizeof(C->one));
    C->one.v[0] = 1;
  } else {
    hexLimbs(t, P.p);
    C->fieldBits = bitLen(t);
    const int limbs = (C->fieldBits + 63) / 64;
    // Widened the same way as n, so a 5-limb field modulus would run on 6 limbs.
    C->fieldLimbs = limbs == 5 ? 6 : limbs;
    ecc_modn_init(&C->p, t, C->fieldLimbs);
    C->window = 3;
    C->methods = &ecc_prime_jacobian_method;
    memset(&C->one, 0, sizeof(C->one));
    // One in Montgomery form, so G.z and any comparison with C->one use the field's
    // representation.
    memcpy(C->one.v, C->p.one, sizeof(C->p.one));
  }
  C->fieldBytes = (C->fieldBits + 7) / 8;
  C->orderBytes = (C->n.bits + 7) / 8;
  hexFe(&C->a, P.a, C);
  hexFe(&C->b, P.b, C);
  if (P.binary) {
    C->c = C->b;
    // Squaring is repeated m - 2 times, giving b^(2^(m-2)). On m = 163 that is 161 squarings.
    for (int i = 0; i < C->fieldBits - 2; ++i) C->methods->f_sqr(&C->c, &C->c, C);
  }
  hexFe(&C->G.x, P.gx, C);
  hexFe(&C->G.y, P.gy, C);
  C->G.z = C->one;
  C->G.infinity = 0;
  // One row per 32-bit word of the scalar, grouped four rows to a table. A 256-bit order gives 8
  // rows and 2 tables; with 4 blocks of 8 columns, a product takes 8 doublings.
  C->combRows = (C->n.bits + 31) / 32;
  C->combTables = (C->combRows + 3) / 4;
  C->combBlocks = 4;
  int rc = ecc_comb_build(C);
  // The window table is built only for P-256 and only when the comb succeeded.
  if (rc == 0 && P.id == 4) rc = ecc_window_build(C);
  return rc;
}

// Indexed directly by curve id, hence 13 entries; slots 0, 7 and 10 stay unused.
ECC_CURVE* g_curves[13];
std::once_flag g_once[13];

}  // namespace

ECC_CURVE* ecc_curve_new(int id) {
  const CurveParams* P = paramsFor(id);
  if (!P) return nullptr;
  // calloc leaves every table pointer null, and buildCurve's memset keeps them so. A failed build
  // therefore frees only what was allocated, since free(nullptr) does nothing.
  ECC_CURVE* C = static_cast<ECC_CURVE*>(calloc(1, sizeof(ECC_CURVE)));
  if (!C) {
    QLCI_ReportAllocFail();
    return nullptr;
  }
  if (buildCurve(C, *P) != 0) {
    ecc_curve_free(C);  // also the tables built before the failure
    return nullptr;
  }
  return C;
}

// Accepts null; releases the comb, the odd multiples and the window table, then the record.
void ecc_curve_free(ECC_CURVE* C) {
  if (!C) return;
  free(const_cast<ECC_POINT*>(C->comb));
  free(const_cast<ECC_POINT*>(C->gOdd));
  free(const_cast<uint64_t*>(C->win));
  free(C);
}

const ECC_CURVE* ecc_curve(int id) {
  // Unknown ids return before touching a once_flag, so flags 7 and 10 are never used.
  if (id < 1 || id > 12 || !paramsFor(id)) return nullptr;
  // The lambda returns normally even when ecc_curve_new gives null, so call_once marks the flag
  // done. That id then stays null for the rest of the process.
  std::call_once(g_once[id], [id] { g_curves[id] = ecc_curve_new(id); });
  return g_curves[id];
}

// Each listed character maps to character - 35; 42 and 45 name no curve here.
int ecc_curve_id_for_character(int character) {
  switch (character) {
    case 36: return 1;
    case 37: return 2;
    case 38: return 3;
    case 39: return 4;
    case 40: return 5;
    case 41: return 6;
    case 43: return 8;
    case 44: return 9;
    case 46: return 11;
    case 47: return 12;
    default: return 0;
  }
}

// The 54x-56x ECDSA types and the 57x-58x EC-KCDSA types map to the same ids. 546 (P-384) has no
// EC-KCDSA counterpart in this switch.
int ecc_curve_id_for_key_type(int keyType) {
  switch (keyType) {
    case 541: case 571: return 1;
    case 542: case 572: return 2;
    case 543: case 573: return 3;
    case 544: case 574: return 4;
    case 546: return 12;
    case 551: case 575: return 5;
    case 552: case 576: return 6;
    case 561: case 578: return 8;
    case 562: case 579: return 9;
    case 564: case 581: return 11;
    default: return 0;
  }
}
