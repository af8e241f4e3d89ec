// The vector LEA modes written once over a register type V that holds one
// 32-bit word of V::kBlocks blocks per lane. Each vector translation unit
// sets its instruction set, defines V inside its own anonymous namespace
// and includes this file there, so no inline code is shared between units
// built for different processors.
//
// V provides: Vec; kBlocks; Keys (built from the key record: round-key word
// i broadcast to every lane by get(i), wiped when released); load/store of
// the k-th register (k = 0..3) of a group of blocks in memory; transpose of
// four registers (between blocks in registers and words in registers, its
// own inverse); add, sub, xor and rol<N>.
//
// Not a stand-alone header: no include guard on purpose.

template <class V>
struct LeaGroup {
  typedef typename V::Vec Vec;
  typedef typename V::Keys Keys;
  static constexpr size_t kBytes = 16 * V::kBlocks;

  static inline void load(const uint8_t* p, Vec x[4]) {
    for (int k = 0; k < 4; ++k) x[k] = V::load(p, k);
  }
  static inline void store(uint8_t* p, const Vec x[4]) {
    for (int k = 0; k < 4; ++k) V::store(p, k, x[k]);
  }

  // x: a group of blocks as loaded; the same layout on return.
  static inline void encrypt(const Keys& key, Vec x[4]) {
    V::transpose(x[0], x[1], x[2], x[3]);
    Vec x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
    const int rounds = key.rounds;
#pragma GCC unroll 4
    for (int r = 0; r < rounds; ++r) {
      const int i = 6 * r;
      Vec n0 = V::template rol<9>(V::add(V::xor_(x0, key.get(i)), V::xor_(x1, key.get(i + 1))));
      Vec n1 = V::template rol<27>(V::add(V::xor_(x1, key.get(i + 2)), V::xor_(x2, key.get(i + 3))));
      Vec n2 = V::template rol<29>(V::add(V::xor_(x2, key.get(i + 4)), V::xor_(x3, key.get(i + 5))));
      x3 = x0;
      x0 = n0;
      x1 = n1;
      x2 = n2;
    }
    V::transpose(x0, x1, x2, x3);
    x[0] = x0;
    x[1] = x1;
    x[2] = x2;
    x[3] = x3;
  }

  // The rounds undone from the last: the old fourth word comes back from the
  // old first, each later word from its rotation minus the keyed word before.
  static inline void decrypt(const Keys& key, Vec x[4]) {
    V::transpose(x[0], x[1], x[2], x[3]);
    Vec x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
#pragma GCC unroll 4
    for (int r = key.rounds - 1; r >= 0; --r) {
      const int i = 6 * r;
      Vec p0 = x3;
      Vec p1 = V::xor_(V::sub(V::template rol<23>(x0), V::xor_(p0, key.get(i))), key.get(i + 1));
      Vec p2 = V::xor_(V::sub(V::template rol<5>(x1), V::xor_(p1, key.get(i + 2))), key.get(i + 3));
      Vec p3 = V::xor_(V::sub(V::template rol<3>(x2), V::xor_(p2, key.get(i + 4))), key.get(i + 5));
      x0 = p0;
      x1 = p1;
      x2 = p2;
      x3 = p3;
    }
    V::transpose(x0, x1, x2, x3);
    x[0] = x0;
    x[1] = x1;
    x[2] = x2;
    x[3] = x3;
  }

  static size_t ecb(const QLCI_LEA_KEY* rec, const uint8_t* in, uint8_t* out, size_t length, bool enc) {
    if (length < kBytes) return 0;
    const Keys key(rec);
    size_t i = 0;
    for (; i + kBytes <= length; i += kBytes) {
      Vec x[4];
      load(in + i, x);
      if (enc) encrypt(key, x);
      else decrypt(key, x);
      store(out + i, x);
    }
    return i;
  }

  // prev holds the chaining value and all but the last ciphertext block of
  // the group, so that prev's k-th register lines up with the k-th one of
  // the group.
  static size_t cbcDecrypt(const QLCI_LEA_KEY* rec, const uint8_t* in, uint8_t* out, size_t length,
                           uint8_t* iv) {
    if (length < kBytes) return 0;
    const Keys key(rec);
    alignas(32) uint8_t prev[kBytes];
    size_t i = 0;
    for (; i + kBytes <= length; i += kBytes) {
      memcpy(prev, iv, 16);
      memcpy(prev + 16, in + i, kBytes - 16);
      memcpy(iv, in + i + kBytes - 16, 16);
      Vec x[4], p[4];
      load(in + i, x);
      load(prev, p);
      decrypt(key, x);
      for (int k = 0; k < 4; ++k) x[k] = V::xor_(x[k], p[k]);
      store(out + i, x);
    }
    return i;
  }

  // CFB-128 decryption: the keystream of each block is the encryption of
  // the ciphertext block before it, so a whole group is known in advance.
  static size_t cfbDecrypt(const QLCI_LEA_KEY* rec, const uint8_t* in, uint8_t* out, size_t length,
                           uint8_t* iv) {
    if (length < kBytes) return 0;
    const Keys key(rec);
    alignas(32) uint8_t prev[kBytes];
    size_t i = 0;
    for (; i + kBytes <= length; i += kBytes) {
      memcpy(prev, iv, 16);
      memcpy(prev + 16, in + i, kBytes - 16);
      memcpy(iv, in + i + kBytes - 16, 16);
      Vec x[4], c[4];
      load(prev, x);
      load(in + i, c);
      encrypt(key, x);
      for (int k = 0; k < 4; ++k) x[k] = V::xor_(x[k], c[k]);
      store(out + i, x);
    }
    return i;
  }

  // The whole 16-byte block is one big-endian counter, kept here as two
  // 64-bit halves.
  static size_t ctr(const QLCI_LEA_KEY* rec, const uint8_t* in, uint8_t* out, size_t length,
                    uint8_t* counter) {
    if (length < kBytes) return 0;
    const Keys key(rec);
    uint64_t hi, lo;
    memcpy(&hi, counter, 8);
    memcpy(&lo, counter + 8, 8);
    hi = __builtin_bswap64(hi);
    lo = __builtin_bswap64(lo);
    alignas(32) uint8_t blocks[kBytes];
    size_t i = 0;
    for (; i + kBytes <= length; i += kBytes) {
      for (int j = 0; j < V::kBlocks; ++j) {
        const uint64_t bh = __builtin_bswap64(hi), bl = __builtin_bswap64(lo);
        memcpy(blocks + 16 * j, &bh, 8);
        memcpy(blocks + 16 * j + 8, &bl, 8);
        if (++lo == 0) ++hi;
      }
      Vec x[4], d[4];
      load(blocks, x);
      encrypt(key, x);
      load(in + i, d);
      for (int k = 0; k < 4; ++k) x[k] = V::xor_(x[k], d[k]);
      store(out + i, x);
    }
    hi = __builtin_bswap64(hi);
    lo = __builtin_bswap64(lo);
    memcpy(counter, &hi, 8);
    memcpy(counter + 8, &lo, 8);
    return i;
  }
};
