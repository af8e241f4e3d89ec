// The vector LEA modes written once over a register type V that holds one
// 32-bit word of V::kBlocks blocks per lane. Each vector translation unit
// sets its instruction set, defines V inside its own anonymous namespace
// and includes this file there, so no inline code is shared between units
// built for different processors.
//
// V provides: Vec; kBlocks (blocks per group of four registers); kGroups
// (1 or 2: groups worked side by side); Keys (built from the key record: round-key word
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
  static constexpr size_t kBytes = 16 * V::kBlocks;  // one group: four registers
  static constexpr int kMaxW = V::kGroups;           // groups worked side by side

  static inline void load(const uint8_t* p, Vec* x, int w) {
    for (int g = 0; g < w; ++g)
      for (int k = 0; k < 4; ++k) x[4 * g + k] = V::load(p + kBytes * g, k);
  }
  static inline void store(uint8_t* p, const Vec* x, int w) {
    for (int g = 0; g < w; ++g)
      for (int k = 0; k < 4; ++k) V::store(p + kBytes * g, k, x[4 * g + k]);
  }
  // Groups to take at byte i: as many side by side as fit.
  static inline int groupsAt(size_t i, size_t length) {
    int w = 1;
    while (w < kMaxW && i + kBytes * (w + 1) <= length) ++w;
    return w;
  }

  // x: W groups as loaded; the same layout on return. Several groups side
  // by side give the vector units independent work while one group's
  // round waits on its additions and rotations.
  template <int W>
  static inline void encryptW(const Keys& key, Vec* x) {
    Vec x0[W], x1[W], x2[W], x3[W];
    for (int g = 0; g < W; ++g) {
      V::transpose(x[4 * g], x[4 * g + 1], x[4 * g + 2], x[4 * g + 3]);
      x0[g] = x[4 * g];
      x1[g] = x[4 * g + 1];
      x2[g] = x[4 * g + 2];
      x3[g] = x[4 * g + 3];
    }
    const int rounds = key.rounds;
#pragma GCC unroll 4
    for (int r = 0; r < rounds; ++r) {
      const int i = 6 * r;
      const Vec k0 = key.get(i), k1 = key.get(i + 1), k2 = key.get(i + 2);
      const Vec k3 = key.get(i + 3), k4 = key.get(i + 4), k5 = key.get(i + 5);
      for (int g = 0; g < W; ++g) {
        Vec n0 = V::template rol<9>(V::add(V::xor_(x0[g], k0), V::xor_(x1[g], k1)));
        Vec n1 = V::template rol<27>(V::add(V::xor_(x1[g], k2), V::xor_(x2[g], k3)));
        Vec n2 = V::template rol<29>(V::add(V::xor_(x2[g], k4), V::xor_(x3[g], k5)));
        x3[g] = x0[g];
        x0[g] = n0;
        x1[g] = n1;
        x2[g] = n2;
      }
    }
    for (int g = 0; g < W; ++g) {
      V::transpose(x0[g], x1[g], x2[g], x3[g]);
      x[4 * g] = x0[g];
      x[4 * g + 1] = x1[g];
      x[4 * g + 2] = x2[g];
      x[4 * g + 3] = x3[g];
    }
  }

  // The rounds undone from the last: the old fourth word comes back from the
  // old first, each later word from its rotation minus the keyed word before.
  template <int W>
  static inline void decryptW(const Keys& key, Vec* x) {
    Vec x0[W], x1[W], x2[W], x3[W];
    for (int g = 0; g < W; ++g) {
      V::transpose(x[4 * g], x[4 * g + 1], x[4 * g + 2], x[4 * g + 3]);
      x0[g] = x[4 * g];
      x1[g] = x[4 * g + 1];
      x2[g] = x[4 * g + 2];
      x3[g] = x[4 * g + 3];
    }
#pragma GCC unroll 4
    for (int r = key.rounds - 1; r >= 0; --r) {
      const int i = 6 * r;
      const Vec k0 = key.get(i), k1 = key.get(i + 1), k2 = key.get(i + 2);
      const Vec k3 = key.get(i + 3), k4 = key.get(i + 4), k5 = key.get(i + 5);
      for (int g = 0; g < W; ++g) {
        Vec p0 = x3[g];
        Vec p1 = V::xor_(V::sub(V::template rol<23>(x0[g]), V::xor_(p0, k0)), k1);
        Vec p2 = V::xor_(V::sub(V::template rol<5>(x1[g]), V::xor_(p1, k2)), k3);
        Vec p3 = V::xor_(V::sub(V::template rol<3>(x2[g]), V::xor_(p2, k4)), k5);
        x0[g] = p0;
        x1[g] = p1;
        x2[g] = p2;
        x3[g] = p3;
      }
    }
    for (int g = 0; g < W; ++g) {
      V::transpose(x0[g], x1[g], x2[g], x3[g]);
      x[4 * g] = x0[g];
      x[4 * g + 1] = x1[g];
      x[4 * g + 2] = x2[g];
      x[4 * g + 3] = x3[g];
    }
  }

  static inline void encrypt(const Keys& key, Vec* x, int w) {
    if (kMaxW > 1 && w == 2) encryptW<(kMaxW > 1 ? 2 : 1)>(key, x);
    else encryptW<1>(key, x);
  }
  static inline void decrypt(const Keys& key, Vec* x, int w) {
    if (kMaxW > 1 && w == 2) decryptW<(kMaxW > 1 ? 2 : 1)>(key, x);
    else decryptW<1>(key, x);
  }

  static size_t ecb(const QLCI_LEA_KEY* rec, const uint8_t* in, uint8_t* out, size_t length, bool enc) {
    if (length < kBytes) return 0;
    const Keys key(rec);
    size_t i = 0;
    while (i + kBytes <= length) {
      const int w = groupsAt(i, length);
      Vec x[4 * kMaxW];
      load(in + i, x, w);
      if (enc) encrypt(key, x, w);
      else decrypt(key, x, w);
      store(out + i, x, w);
      i += kBytes * w;
    }
    return i;
  }

  // prev holds the chaining value and all but the last ciphertext block of
  // the groups, so that prev's registers line up with those of the groups.
  static size_t cbcDecrypt(const QLCI_LEA_KEY* rec, const uint8_t* in, uint8_t* out, size_t length,
                           uint8_t* iv) {
    if (length < kBytes) return 0;
    const Keys key(rec);
    alignas(32) uint8_t prev[kBytes * kMaxW];
    size_t i = 0;
    while (i + kBytes <= length) {
      const int w = groupsAt(i, length);
      const size_t bytes = kBytes * w;
      memcpy(prev, iv, 16);
      memcpy(prev + 16, in + i, bytes - 16);
      memcpy(iv, in + i + bytes - 16, 16);
      Vec x[4 * kMaxW], p[4 * kMaxW];
      load(in + i, x, w);
      load(prev, p, w);
      decrypt(key, x, w);
      for (int k = 0; k < 4 * w; ++k) x[k] = V::xor_(x[k], p[k]);
      store(out + i, x, w);
      i += bytes;
    }
    return i;
  }

  // CFB-128 decryption: the keystream of each block is the encryption of
  // the ciphertext block before it, so whole groups are known in advance.
  static size_t cfbDecrypt(const QLCI_LEA_KEY* rec, const uint8_t* in, uint8_t* out, size_t length,
                           uint8_t* iv) {
    if (length < kBytes) return 0;
    const Keys key(rec);
    alignas(32) uint8_t prev[kBytes * kMaxW];
    size_t i = 0;
    while (i + kBytes <= length) {
      const int w = groupsAt(i, length);
      const size_t bytes = kBytes * w;
      memcpy(prev, iv, 16);
      memcpy(prev + 16, in + i, bytes - 16);
      memcpy(iv, in + i + bytes - 16, 16);
      Vec x[4 * kMaxW], c[4 * kMaxW];
      load(prev, x, w);
      load(in + i, c, w);
      encrypt(key, x, w);
      for (int k = 0; k < 4 * w; ++k) x[k] = V::xor_(x[k], c[k]);
      store(out + i, x, w);
      i += bytes;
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
    alignas(32) uint8_t blocks[kBytes * kMaxW];
    size_t i = 0;
    while (i + kBytes <= length) {
      const int w = groupsAt(i, length);
      for (int j = 0; j < V::kBlocks * w; ++j) {
        const uint64_t bh = __builtin_bswap64(hi), bl = __builtin_bswap64(lo);
        memcpy(blocks + 16 * j, &bh, 8);
        memcpy(blocks + 16 * j + 8, &bl, 8);
        if (++lo == 0) ++hi;
      }
      Vec x[4 * kMaxW], d[4 * kMaxW];
      load(blocks, x, w);
      encrypt(key, x, w);
      load(in + i, d, w);
      for (int k = 0; k < 4 * w; ++k) x[k] = V::xor_(x[k], d[k]);
      store(out + i, x, w);
      i += kBytes * w;
    }
    hi = __builtin_bswap64(hi);
    lo = __builtin_bswap64(lo);
    memcpy(counter, &hi, 8);
    memcpy(counter + 8, &lo, 8);
    return i;
  }
};
