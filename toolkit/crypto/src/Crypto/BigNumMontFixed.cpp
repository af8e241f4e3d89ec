// Fixed-size Montgomery kernels: separate product (or squaring) and
// word-by-word reduction, each row a straight run of products with no loop
// counter, so the carries stay in flags and registers.
#include "Crypto/BigNumMontFixed.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O3", "unroll-loops")
#endif

#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Crypto/BigNumWipe.h"

namespace {

typedef uint64_t u64;
typedef unsigned __int128 u128;

// Rows with the double-width type; the compiler unrolls the fixed lengths.
struct Portable {
  static constexpr bool kBlocks = false;
  // d = v - m over N limbs; returns the borrow out (0 or 1).
  template <int N>
  static inline u64 subtract(u64* __restrict d, const u64* __restrict v, const u64* __restrict m) {
    u64 borrow = 0;
    for (int i = 0; i < N; ++i) {
      u128 s = (u128)v[i] - m[i] - borrow;
      d[i] = (u64)s;
      borrow = (u64)(s >> 64) & 1;
    }
    return borrow;
  }
  // t[0 .. L-1] += a[0 .. L-1] * b; returns the carry word.
  template <int L>
  static inline u64 row(u64* __restrict t, const u64* __restrict a, u64 b) {
    u64 c = 0;
    for (int j = 0; j < L; ++j) {
      u128 s = (u128)a[j] * b + t[j] + c;
      t[j] = (u64)s;
      c = (u64)(s >> 64);
    }
    return c;
  }

  // t[0 .. 2N-1] = 2 t + the squares a[i]^2 at limb 2i.
  template <int N>
  static inline void doubleAddSquares(u64* __restrict t, const u64* __restrict a) {
    u64 c = 0, topbit = 0;
    for (int i = 0; i < N; ++i) {
      u128 sq = (u128)a[i] * a[i];
      u64 lo = t[2 * i], hi = t[2 * i + 1];
      u64 dlo = (lo << 1) | topbit;
      u64 dhi = (hi << 1) | (lo >> 63);
      topbit = hi >> 63;
      u128 s = (u128)dlo + (u64)sq + c;
      t[2 * i] = (u64)s;
      s = (u128)dhi + (u64)(sq >> 64) + (u64)(s >> 64);
      t[2 * i + 1] = (u64)s;
      c = (u64)(s >> 64);
    }
  }
};

#if defined(__x86_64__)
// The same rows with MULX and two independent carry chains (ADCX on CF for
// the running sum, ADOX on OF for the previous high word). Plain inline
// assembly, so no target attribute is needed and the rows inline into the
// exponentiation; callers reach them only when CPUID reports BMI2 and ADX.
struct Adx {
  static constexpr bool kBlocks = true;
  // d = v - m over N limbs in one borrow chain; returns the borrow out.
  template <int N>
  static inline u64 subtract(u64* d, const u64* v, const u64* m) {
    u64 borrow;
    __asm__ volatile(
        "mov (%[v]), %%rax\n"
        "sub (%[m]), %%rax\n"
        "mov %%rax, (%[d])\n"
        ".set qlf_s, 8\n"
        ".rept %c[n] - 1\n"
        "mov qlf_s(%[v]), %%rax\n"
        "sbb qlf_s(%[m]), %%rax\n"
        "mov %%rax, qlf_s(%[d])\n"
        ".set qlf_s, qlf_s + 8\n"
        ".endr\n"
        "sbb %%rax, %%rax\n"
        "neg %%rax\n"
        "mov %%rax, %[b]\n"
        : [b] "=r"(borrow)
        : [d] "r"(d), [v] "r"(v), [m] "r"(m), [n] "i"(N)
        : "rax", "cc", "memory");
    return borrow;
  }
  // Steps in pairs with the high words alternating between r9 and r10, so
  // no register copy sits between the products; an odd length ends with
  // one single step.
  template <int L>
  static inline u64 row(u64* t, const u64* a, u64 b) {
    u64 carry;
    __asm__ volatile(
        "xor %%r10d, %%r10d\n"
        ".set qlf_off, 0\n"
        ".rept %c[pairs]\n"
        "mulx qlf_off(%[a]), %%r8, %%r9\n"
        "adcx qlf_off(%[t]), %%r8\n"
        "adox %%r10, %%r8\n"
        "mov %%r8, qlf_off(%[t])\n"
        "mulx qlf_off+8(%[a]), %%r11, %%r10\n"
        "adcx qlf_off+8(%[t]), %%r11\n"
        "adox %%r9, %%r11\n"
        "mov %%r11, qlf_off+8(%[t])\n"
        ".set qlf_off, qlf_off + 16\n"
        ".endr\n"
        ".if %c[odd]\n"
        "mulx qlf_off(%[a]), %%r8, %%r9\n"
        "adcx qlf_off(%[t]), %%r8\n"
        "adox %%r10, %%r8\n"
        "mov %%r8, qlf_off(%[t])\n"
        "mov %%r9, %%r10\n"
        ".endif\n"
        "mov $0, %%r8d\n"
        "adcx %%r8, %%r10\n"
        "adox %%r8, %%r10\n"
        "mov %%r10, %[c]\n"
        : [c] "=r"(carry)
        : [t] "r"(t), [a] "r"(a), "d"(b), [pairs] "i"(L / 2), [odd] "i"(L & 1)
        : "r8", "r9", "r10", "r11", "cc", "memory");
    return carry;
  }

  // Montgomery reduction of t[0 .. 2N] (t[2N] the carry limb, zero on
  // entry) by N, in 8 x 8 blocks of products whose eight running limbs stay
  // in registers (a ring of nine, rotated one place per row), so a product
  // costs a MULX and two flag-chain additions rather than a load and a
  // store of t. Blocks go by row group g (multipliers m of rows 8g .. 8g+7)
  // and column group h (limbs 8h .. 8h+7 of N). The first block of a group
  // computes its m from the limb it is about to clear and keeps them where
  // that limb was (never read again as a value); the others read them back.
  // A block's last eight limbs are added into t and the carry runs to t[2N].
  // nx holds N followed by n0.
  template <int N>
  static void redcBlocks(u64* t, const u64* nx) {
    static_assert(N % 8 == 0, "whole blocks");
    __asm__ volatile(
        ".macro QLF_ROW k, y, a0, a1, a2, a3, a4, a5, a6, a7, a8\n"
        ".if \\y\n"
        "mov 8*\\k+qlf_yofs(%[t]), %%rdx\n"
        ".else\n"
        "mov \\a0, %%rdx\n"
        "imul 8*%c[n](%[nx]), %%rdx\n"
        "mov %%rdx, 8*\\k+qlf_pofs(%[t])\n"
        ".endif\n"
        "xor \\a8, \\a8\n"
        "mulx qlf_qofs(%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a0\n"
        "adox %%r13, \\a1\n"
        "mulx qlf_qofs+8(%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a1\n"
        "adox %%r13, \\a2\n"
        "mulx qlf_qofs+16(%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a2\n"
        "adox %%r13, \\a3\n"
        "mulx qlf_qofs+24(%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a3\n"
        "adox %%r13, \\a4\n"
        "mulx qlf_qofs+32(%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a4\n"
        "adox %%r13, \\a5\n"
        "mulx qlf_qofs+40(%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a5\n"
        "adox %%r13, \\a6\n"
        "mulx qlf_qofs+48(%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a6\n"
        "adox %%r13, \\a7\n"
        "mulx qlf_qofs+56(%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a7\n"
        "adox %%r13, \\a8\n"
        "adc $0, \\a8\n"
        ".if \\y\n"
        "mov \\a0, 8*\\k+qlf_pofs(%[t])\n"
        ".endif\n"
        ".endm\n"
        ".macro QLF_BLOCK y\n"
        "mov qlf_pofs(%[t]), %%rax\n"
        "mov qlf_pofs+8(%[t]), %%rbx\n"
        "mov qlf_pofs+16(%[t]), %%rcx\n"
        "mov qlf_pofs+24(%[t]), %%rsi\n"
        "mov qlf_pofs+32(%[t]), %%rdi\n"
        "mov qlf_pofs+40(%[t]), %%r8\n"
        "mov qlf_pofs+48(%[t]), %%r9\n"
        "mov qlf_pofs+56(%[t]), %%r10\n"
        "QLF_ROW 0, \\y, %%rax, %%rbx, %%rcx, %%rsi, %%rdi, %%r8, %%r9, %%r10, %%r11\n"
        "QLF_ROW 1, \\y, %%rbx, %%rcx, %%rsi, %%rdi, %%r8, %%r9, %%r10, %%r11, %%rax\n"
        "QLF_ROW 2, \\y, %%rcx, %%rsi, %%rdi, %%r8, %%r9, %%r10, %%r11, %%rax, %%rbx\n"
        "QLF_ROW 3, \\y, %%rsi, %%rdi, %%r8, %%r9, %%r10, %%r11, %%rax, %%rbx, %%rcx\n"
        "QLF_ROW 4, \\y, %%rdi, %%r8, %%r9, %%r10, %%r11, %%rax, %%rbx, %%rcx, %%rsi\n"
        "QLF_ROW 5, \\y, %%r8, %%r9, %%r10, %%r11, %%rax, %%rbx, %%rcx, %%rsi, %%rdi\n"
        "QLF_ROW 6, \\y, %%r9, %%r10, %%r11, %%rax, %%rbx, %%rcx, %%rsi, %%rdi, %%r8\n"
        "QLF_ROW 7, \\y, %%r10, %%r11, %%rax, %%rbx, %%rcx, %%rsi, %%rdi, %%r8, %%r9\n"
        "add %%r11, qlf_pofs+64(%[t])\n"
        "adc %%rax, qlf_pofs+72(%[t])\n"
        "adc %%rbx, qlf_pofs+80(%[t])\n"
        "adc %%rcx, qlf_pofs+88(%[t])\n"
        "adc %%rsi, qlf_pofs+96(%[t])\n"
        "adc %%rdi, qlf_pofs+104(%[t])\n"
        "adc %%r8, qlf_pofs+112(%[t])\n"
        "adc %%r9, qlf_pofs+120(%[t])\n"
        ".set qlf_r, qlf_pofs+128\n"
        ".rept qlf_ripple\n"
        "adcq $0, qlf_r(%[t])\n"
        ".set qlf_r, qlf_r+8\n"
        ".endr\n"
        ".endm\n"
        ".set qlf_g, 0\n"
        ".rept %c[nb]\n"
        ".set qlf_h, 0\n"
        ".rept %c[nb]\n"
        ".set qlf_pofs, 64*(qlf_g+qlf_h)\n"
        ".set qlf_qofs, 64*qlf_h\n"
        ".set qlf_yofs, 64*qlf_g\n"
        ".set qlf_ripple, 2*%c[n]-8*(qlf_g+qlf_h)-15\n"
        ".if qlf_h\n"
        "QLF_BLOCK 1\n"
        ".else\n"
        "QLF_BLOCK 0\n"
        ".endif\n"
        ".set qlf_h, qlf_h+1\n"
        ".endr\n"
        ".set qlf_g, qlf_g+1\n"
        ".endr\n"
        ".purgem QLF_BLOCK\n"
        ".purgem QLF_ROW\n"
        :
        : [t] "r"(t), [nx] "r"(nx), [n] "i"(N), [nb] "i"(N / 8)
        : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "cc", "memory");
  }

  // One block (row group G, column group H) of redcBlocks, for callers that
  // interleave the blocks of two reductions: the blocks must run in the same
  // order as there (G outer, H inner).
  template <int N, int G, int H>
  static inline void redcBlock(u64* t, const u64* nx) {
    static_assert(N % 8 == 0, "whole blocks");
    __asm__ volatile(
        ".macro QLF_ROW k, y, a0, a1, a2, a3, a4, a5, a6, a7, a8\n"
        ".if \\y\n"
        "mov 8*\\k+%c[yofs](%[t]), %%rdx\n"
        ".else\n"
        "mov \\a0, %%rdx\n"
        "imul 8*%c[n](%[nx]), %%rdx\n"
        "mov %%rdx, 8*\\k+%c[pofs](%[t])\n"
        ".endif\n"
        "xor \\a8, \\a8\n"
        "mulx %c[qofs](%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a0\n"
        "adox %%r13, \\a1\n"
        "mulx %c[qofs]+8(%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a1\n"
        "adox %%r13, \\a2\n"
        "mulx %c[qofs]+16(%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a2\n"
        "adox %%r13, \\a3\n"
        "mulx %c[qofs]+24(%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a3\n"
        "adox %%r13, \\a4\n"
        "mulx %c[qofs]+32(%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a4\n"
        "adox %%r13, \\a5\n"
        "mulx %c[qofs]+40(%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a5\n"
        "adox %%r13, \\a6\n"
        "mulx %c[qofs]+48(%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a6\n"
        "adox %%r13, \\a7\n"
        "mulx %c[qofs]+56(%[nx]), %%r12, %%r13\n"
        "adcx %%r12, \\a7\n"
        "adox %%r13, \\a8\n"
        "adc $0, \\a8\n"
        ".if \\y\n"
        "mov \\a0, 8*\\k+%c[pofs](%[t])\n"
        ".endif\n"
        ".endm\n"
        "mov %c[pofs](%[t]), %%rax\n"
        "mov %c[pofs]+8(%[t]), %%rbx\n"
        "mov %c[pofs]+16(%[t]), %%rcx\n"
        "mov %c[pofs]+24(%[t]), %%rsi\n"
        "mov %c[pofs]+32(%[t]), %%rdi\n"
        "mov %c[pofs]+40(%[t]), %%r8\n"
        "mov %c[pofs]+48(%[t]), %%r9\n"
        "mov %c[pofs]+56(%[t]), %%r10\n"
        "QLF_ROW 0, %c[y], %%rax, %%rbx, %%rcx, %%rsi, %%rdi, %%r8, %%r9, %%r10, %%r11\n"
        "QLF_ROW 1, %c[y], %%rbx, %%rcx, %%rsi, %%rdi, %%r8, %%r9, %%r10, %%r11, %%rax\n"
        "QLF_ROW 2, %c[y], %%rcx, %%rsi, %%rdi, %%r8, %%r9, %%r10, %%r11, %%rax, %%rbx\n"
        "QLF_ROW 3, %c[y], %%rsi, %%rdi, %%r8, %%r9, %%r10, %%r11, %%rax, %%rbx, %%rcx\n"
        "QLF_ROW 4, %c[y], %%rdi, %%r8, %%r9, %%r10, %%r11, %%rax, %%rbx, %%rcx, %%rsi\n"
        "QLF_ROW 5, %c[y], %%r8, %%r9, %%r10, %%r11, %%rax, %%rbx, %%rcx, %%rsi, %%rdi\n"
        "QLF_ROW 6, %c[y], %%r9, %%r10, %%r11, %%rax, %%rbx, %%rcx, %%rsi, %%rdi, %%r8\n"
        "QLF_ROW 7, %c[y], %%r10, %%r11, %%rax, %%rbx, %%rcx, %%rsi, %%rdi, %%r8, %%r9\n"
        "add %%r11, %c[pofs]+64(%[t])\n"
        "adc %%rax, %c[pofs]+72(%[t])\n"
        "adc %%rbx, %c[pofs]+80(%[t])\n"
        "adc %%rcx, %c[pofs]+88(%[t])\n"
        "adc %%rsi, %c[pofs]+96(%[t])\n"
        "adc %%rdi, %c[pofs]+104(%[t])\n"
        "adc %%r8, %c[pofs]+112(%[t])\n"
        "adc %%r9, %c[pofs]+120(%[t])\n"
        ".set qlf_r, %c[pofs]+128\n"
        ".rept %c[ripple]\n"
        "adcq $0, qlf_r(%[t])\n"
        ".set qlf_r, qlf_r+8\n"
        ".endr\n"
        ".purgem QLF_ROW\n"
        :
        : [t] "r"(t), [nx] "r"(nx), [n] "i"(N), [pofs] "i"(64 * (G + H)), [qofs] "i"(64 * H),
          [yofs] "i"(64 * G), [y] "i"(H != 0 ? 1 : 0), [ripple] "i"(2 * N - 8 * (G + H) - 15)
        : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "cc", "memory");
  }

  // One 8 x 8 block of a product in the register ring of redcBlock:
  // t[0 .. 15] += y[0 .. 7] * q[0 .. 7] with y = src + YOff and q = src +
  // QOff (row k multiplies q by y[k]), the carry out of t[15] running on
  // through Ripple more limbs. With Tri set (y and q the same eight limbs of
  // a square) a row takes only the columns above its own, so the block adds
  // the products y[k] * y[j] with k < j once each. One source pointer with
  // fixed offsets keeps the operands to two registers beside the twelve the
  // block uses, which a frame-pointer build still has.
  template <bool Tri, int Ripple, int YOff, int QOff>
  static inline void prodBlock(u64* t, const u64* src) {
    __asm__ volatile(
        ".macro QLP_COL k, j, lo, hi\n"
        ".if (%c[tri] == 0) || (\\k < \\j)\n"
        "mulx 8*\\j+8*%c[qoff](%[s]), %%r12, %%r13\n"
        "adcx %%r12, \\lo\n"
        "adox %%r13, \\hi\n"
        ".endif\n"
        ".endm\n"
        ".macro QLP_ROW k, a0, a1, a2, a3, a4, a5, a6, a7, a8\n"
        "mov 8*\\k+8*%c[yoff](%[s]), %%rdx\n"
        "xor \\a8, \\a8\n"
        "QLP_COL \\k, 0, \\a0, \\a1\n"
        "QLP_COL \\k, 1, \\a1, \\a2\n"
        "QLP_COL \\k, 2, \\a2, \\a3\n"
        "QLP_COL \\k, 3, \\a3, \\a4\n"
        "QLP_COL \\k, 4, \\a4, \\a5\n"
        "QLP_COL \\k, 5, \\a5, \\a6\n"
        "QLP_COL \\k, 6, \\a6, \\a7\n"
        "QLP_COL \\k, 7, \\a7, \\a8\n"
        "adc $0, \\a8\n"
        "mov \\a0, 8*\\k(%[t])\n"
        ".endm\n"
        "mov (%[t]), %%rax\n"
        "mov 8(%[t]), %%rbx\n"
        "mov 16(%[t]), %%rcx\n"
        "mov 24(%[t]), %%rsi\n"
        "mov 32(%[t]), %%rdi\n"
        "mov 40(%[t]), %%r8\n"
        "mov 48(%[t]), %%r9\n"
        "mov 56(%[t]), %%r10\n"
        "QLP_ROW 0, %%rax, %%rbx, %%rcx, %%rsi, %%rdi, %%r8, %%r9, %%r10, %%r11\n"
        "QLP_ROW 1, %%rbx, %%rcx, %%rsi, %%rdi, %%r8, %%r9, %%r10, %%r11, %%rax\n"
        "QLP_ROW 2, %%rcx, %%rsi, %%rdi, %%r8, %%r9, %%r10, %%r11, %%rax, %%rbx\n"
        "QLP_ROW 3, %%rsi, %%rdi, %%r8, %%r9, %%r10, %%r11, %%rax, %%rbx, %%rcx\n"
        "QLP_ROW 4, %%rdi, %%r8, %%r9, %%r10, %%r11, %%rax, %%rbx, %%rcx, %%rsi\n"
        "QLP_ROW 5, %%r8, %%r9, %%r10, %%r11, %%rax, %%rbx, %%rcx, %%rsi, %%rdi\n"
        "QLP_ROW 6, %%r9, %%r10, %%r11, %%rax, %%rbx, %%rcx, %%rsi, %%rdi, %%r8\n"
        "QLP_ROW 7, %%r10, %%r11, %%rax, %%rbx, %%rcx, %%rsi, %%rdi, %%r8, %%r9\n"
        "add %%r11, 64(%[t])\n"
        "adc %%rax, 72(%[t])\n"
        "adc %%rbx, 80(%[t])\n"
        "adc %%rcx, 88(%[t])\n"
        "adc %%rsi, 96(%[t])\n"
        "adc %%rdi, 104(%[t])\n"
        "adc %%r8, 112(%[t])\n"
        "adc %%r9, 120(%[t])\n"
        ".set qlp_r, 128\n"
        ".rept %c[ripple]\n"
        "adcq $0, qlp_r(%[t])\n"
        ".set qlp_r, qlp_r+8\n"
        ".endr\n"
        ".purgem QLP_ROW\n"
        ".purgem QLP_COL\n"
        :
        : [t] "r"(t), [s] "r"(src), [yoff] "i"(YOff), [qoff] "i"(QOff), [tri] "i"(Tri ? 1 : 0),
          [ripple] "i"(Ripple)
        : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "r13", "cc", "memory");
  }

  // Doubling on the CF chain, the squares on the OF chain. Neither chain
  // carries out: the top limb of the doubled triangle is below 2^63 and
  // the total is a square below 2^(128 N).
  template <int N>
  static inline void doubleAddSquares(u64* t, const u64* a) {
    __asm__ volatile(
        "xor %%r8d, %%r8d\n"
        ".set qlf_t, 0\n"
        ".set qlf_a, 0\n"
        ".rept %c[n]\n"
        "mov qlf_a(%[a]), %%rdx\n"
        "mov qlf_t(%[t]), %%r8\n"
        "mov qlf_t+8(%[t]), %%r9\n"
        "mulx %%rdx, %%r10, %%r11\n"
        "adcx %%r8, %%r8\n"
        "adcx %%r9, %%r9\n"
        "adox %%r10, %%r8\n"
        "adox %%r11, %%r9\n"
        "mov %%r8, qlf_t(%[t])\n"
        "mov %%r9, qlf_t+8(%[t])\n"
        ".set qlf_t, qlf_t + 16\n"
        ".set qlf_a, qlf_a + 8\n"
        ".endr\n"
        :
        : [t] "r"(t), [a] "r"(a), [n] "i"(N)
        : "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
  }
};
#endif

// Zeroes L limbs with a straight run of stores: a loop here becomes a
// memset call, whose string instruction has a startup cost that shows in
// the profile of these short fixed runs.
template <int L, int I = 0>
inline void zeroLimbs(u64* p) {
  if constexpr (I + 2 <= L) {
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + I), _mm_setzero_si128());
#else
    p[I] = 0;
    p[I + 1] = 0;
#endif
    zeroLimbs<L, I + 2>(p);
  } else if constexpr (I < L) {
    p[I] = 0;
  }
}

// How far the carry out of product block G, H (limbs 8(G+H) .. 8(G+H)+15)
// has to run. The blocks go by row group G, then H, into a zeroed t: before
// the block, the groups done hold less than 2^(64 (8G + N)) and the blocks
// of group G done less than 2^(64 (8(G+H) + 8)), so the sum after it fits
// below limb max(8G + N, 8(G+H) + 16) + 1 and the carry stops there.
template <int N, int G, int H>
constexpr int productRipple() {
  return (8 * G + N > 8 * (G + H) + 16 ? 8 * G + N : 8 * (G + H) + 16) - 8 * (G + H) - 15;
}

// t[0 .. 2N-1] += a * b in 8 x 8 register blocks, ab holding a (N limbs)
// then b (block G, H: limbs 8G .. 8G+7 of b times limbs 8H .. 8H+7 of a);
// for the MULX/ADX rows only.
template <int N, class K, int G = 0, int H = 0>
inline void mulBlocks(u64* t, const u64* ab) {
  if constexpr (G < N / 8) {
    if constexpr (H < N / 8) {
      K::template prodBlock<false, productRipple<N, G, H>(), N + 8 * G, 8 * H>(t + 8 * (G + H), ab);
      mulBlocks<N, K, G, H + 1>(t, ab);
    } else {
      mulBlocks<N, K, G + 1, 0>(t, ab);
    }
  }
}

// t[0 .. 2N-1] += the products a[i] a[j], i < j, once each: whole blocks
// above the diagonal, triangles on it.
template <int N, class K, int G = 0, int H = 0>
inline void triangleBlocks(u64* t, const u64* a) {
  if constexpr (G < N / 8) {
    if constexpr (H < N / 8) {
      K::template prodBlock<G == H, productRipple<N, G, H>(), 8 * G, 8 * H>(t + 8 * (G + H), a);
      triangleBlocks<N, K, G, H + 1>(t, a);
    } else {
      triangleBlocks<N, K, G + 1, G + 1>(t, a);
    }
  }
}

// The same for two independent products, block by block in turn.
template <int N, class K, int G = 0, int H = 0>
inline void mulBlocksPair(u64* t0, u64* t1, const u64* ab0, const u64* ab1) {
  if constexpr (G < N / 8) {
    if constexpr (H < N / 8) {
      K::template prodBlock<false, productRipple<N, G, H>(), N + 8 * G, 8 * H>(t0 + 8 * (G + H), ab0);
      K::template prodBlock<false, productRipple<N, G, H>(), N + 8 * G, 8 * H>(t1 + 8 * (G + H), ab1);
      mulBlocksPair<N, K, G, H + 1>(t0, t1, ab0, ab1);
    } else {
      mulBlocksPair<N, K, G + 1, 0>(t0, t1, ab0, ab1);
    }
  }
}

template <int N, class K, int G = 0, int H = 0>
inline void triangleBlocksPair(u64* t0, u64* t1, const u64* a0, const u64* a1) {
  if constexpr (G < N / 8) {
    if constexpr (H < N / 8) {
      K::template prodBlock<G == H, productRipple<N, G, H>(), 8 * G, 8 * H>(t0 + 8 * (G + H), a0);
      K::template prodBlock<G == H, productRipple<N, G, H>(), 8 * G, 8 * H>(t1 + 8 * (G + H), a1);
      triangleBlocksPair<N, K, G, H + 1>(t0, t1, a0, a1);
    } else {
      triangleBlocksPair<N, K, G + 1, G + 1>(t0, t1, a0, a1);
    }
  }
}

u64 negInv64(u64 n0) {
  u64 inv = n0;  // correct to 3 bits for odd n0; each step doubles them
  for (int i = 0; i < 5; ++i) inv *= 2 - n0 * inv;
  return 0 - inv;
}

template <int N, class K>
class MontN {
 public:
  // scratch: kScratch limbs.
  static const int kScratch = 5 * N + 3;
  MontN(const u64* m, u64* scratch)
      : M(m), n0(negInv64(m[0])), t(scratch), nx(scratch + 2 * N + 1), ab(scratch + 3 * N + 3) {
    std::memcpy(nx, m, sizeof(u64) * N);
    nx[N] = n0;
  }

  // r = a * b * R^-1 mod M; r may be a or b.
  void mul(u64* r, const u64* a, const u64* b) {
    if constexpr (K::kBlocks) {
      zeroLimbs<2 * N>(t);
      std::memcpy(ab, a, sizeof(u64) * N);
      std::memcpy(ab + N, b, sizeof(u64) * N);
      mulBlocks<N, K>(t, ab);
    } else {
      zeroLimbs<N>(t);
      for (int i = 0; i < N; ++i) t[i + N] = K::template row<N>(t + i, a, b[i]);
    }
    redc(r);
  }

  // r = a^2 * R^-1 mod M: the products of distinct limbs once, doubled,
  // plus the squares; r may be a.
  void sqr(u64* r, const u64* a) {
    zeroLimbs<2 * N>(t);
    if constexpr (K::kBlocks) triangleBlocks<N, K>(t, a);
    else triangle<0>(a);
    K::template doubleAddSquares<N>(t, a);
    redc(r);
  }

  // r = a * R^-1 mod M (leaving Montgomery form).
  void fromMont(u64* r, const u64* a) {
    std::memcpy(t, a, sizeof(u64) * N);
    zeroLimbs<N>(t + N);
    redc(r);
  }

 private:
  const u64* M;
  u64 n0;
  u64* t;   // 2N + 1 limbs
  u64* nx;  // M, then n0
  u64* ab;  // 2N limbs: the factors side by side for the product blocks

  // Row I adds a[I] * a[I+1 .. N-1] at limb 2I+1; its carry lands on a
  // limb no earlier row reached.
  template <int I>
  void triangle(const u64* a) {
    if constexpr (I + 1 < N) {
      t[I + N] = K::template row<N - 1 - I>(t + 2 * I + 1, a + I + 1, a[I]);
      triangle<I + 1>(a);
    }
  }

  // r = t[0 .. 2N-1] * R^-1 mod M for t < M * R.
  void redc(u64* r) {
    u64 c2 = 0;
    if constexpr (K::kBlocks) {
      t[2 * N] = 0;
      K::template redcBlocks<N>(t, nx);
      c2 = t[2 * N];
    } else {
      for (int i = 0; i < N; ++i) {
        u64 m = t[i] * n0;
        u64 c = K::template row<N>(t + i, M, m);
        u128 s = (u128)t[i + N] + c + c2;
        t[i + N] = (u64)s;
        c2 = (u64)(s >> 64);
      }
    }
    // The result t[N .. 2N-1] + c2 * R is below 2M: subtract M and keep
    // whichever is in range, by mask rather than by branch. The low half
    // of t is free for the difference.
    const u64* v = t + N;
    u64* d = t;
    const u64 borrow = K::template subtract<N>(d, v, M);
    u64 keep = 0 - (borrow & (c2 ^ 1));
    for (int i = 0; i < N; ++i) r[i] = (v[i] & keep) | (d[i] & ~keep);
  }
};

inline unsigned expBits(const u64* e, int lo, int width) {
  // Bits lo .. lo+width-1 (width <= 5, lo >= 0); the positions are public.
  const int limb = lo >> 6, sh = lo & 63;
  u64 v = e[limb] >> sh;
  if (sh + width > 64) v |= e[limb + 1] << (64 - sh);
  return (unsigned)(v & ((1u << width) - 1));
}

const int kWindow = 5;
const int kTable = 1 << kWindow;

// out = tab[idx], reading every entry; out lies in the caller's scratch,
// which is wiped once at the end. Written with the 128-bit registers every
// x86-64 processor has: left to itself the compiler turns the loops around
// and spills. At most 16 limbs are gathered per pass over the table, so the
// accumulators fit the 16 registers with the mask and a load beside them:
// a spill would leave part of the entry in a stack slot nobody wipes.
template <int N>
void gatherInto(u64* __restrict out, const u64* __restrict tab, unsigned idx) {
#if defined(__SSE2__)
  static_assert(N % 2 == 0, "pairs of limbs");
  constexpr int kChunk = N / 2 < 8 ? N / 2 : 8;  // registers per pass
  static_assert((N / 2) % kChunk == 0, "whole passes");
  for (int c = 0; c < N / 2; c += kChunk) {
    __m128i acc[kChunk];
    for (int i = 0; i < kChunk; ++i) acc[i] = _mm_setzero_si128();
    for (int k = 0; k < kTable; ++k) {
      const u64 m = 0 - (((u64)((unsigned)k ^ idx) - 1) >> 63);
      const __m128i mask = _mm_set1_epi64x((long long)m);
      const __m128i* src = reinterpret_cast<const __m128i*>(tab + (size_t)k * N) + c;
      for (int i = 0; i < kChunk; ++i) acc[i] = _mm_or_si128(acc[i], _mm_and_si128(_mm_loadu_si128(src + i), mask));
    }
    for (int i = 0; i < kChunk; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(out) + c + i, acc[i]);
  }
#else
  for (int i = 0; i < N; ++i) out[i] = 0;
  for (int k = 0; k < kTable; ++k) {
    const u64 mask = 0 - (((u64)((unsigned)k ^ idx) - 1) >> 63);
    const u64* src = tab + (size_t)k * N;
    for (int i = 0; i < N; ++i) out[i] |= src[i] & mask;
  }
#endif
}

template <int N, class K>
void expN(u64* out, const u64* x, const u64* e, int ebits, const u64* M, const u64* rr) {
  // A public exponent (at most 32 bits, RSA's e) needs x R alone.
  const bool shortE = ebits <= 32;
  const int entries = shortE ? 2 : kTable;
  // Layout: Montgomery scratch | acc | tmp | table.
  std::vector<u64> s((size_t)MontN<N, K>::kScratch + (size_t)N * (2 + entries), 0);
  u64* acc = s.data() + MontN<N, K>::kScratch;
  u64* tmp = acc + N;
  u64* tab = tmp + N;
  MontN<N, K> mont(M, s.data());

  // tab[1] = x R mod M.
  mont.mul(tab + N, x, rr);

  if (shortE) {
    // Square-and-multiply. The product of the last set bit takes x itself
    // instead of x R, which leaves Montgomery form in the same step: an odd
    // e (every RSA exponent) needs no separate conversion.
    std::memcpy(acc, tab + N, sizeof(u64) * N);
    bool plain = false;
    for (int i = ebits - 2; i >= 0; --i) {
      mont.sqr(acc, acc);
      if ((e[0] >> i) & 1) {
        if (i == 0) {
          mont.mul(acc, acc, x);
          plain = true;
        } else {
          mont.mul(acc, acc, tab + N);
        }
      }
    }
    if (plain) std::memcpy(out, acc, sizeof(u64) * N);
    else mont.fromMont(out, acc);
    bn_wipe(s.data(), s.size() * sizeof(u64));
    return;
  }
  // tab[0] = R (1 in Montgomery form).
  std::memset(tmp, 0, sizeof(u64) * N);
  tmp[0] = 1;
  mont.mul(tab, tmp, rr);
  for (int k = 2; k < kTable; ++k) {
    u64* dst = tab + (size_t)k * N;
    if (k & 1) mont.mul(dst, tab + (size_t)(k - 1) * N, tab + N);
    else mont.sqr(dst, tab + (size_t)(k / 2) * N);
  }
  int first = ebits % kWindow;
  if (first == 0) first = kWindow;
  int pos = ebits - first;
  gatherInto<N>(acc, tab, expBits(e, pos, first));
  while (pos > 0) {
    pos -= kWindow;
    for (int k = 0; k < kWindow; ++k) mont.sqr(acc, acc);
    gatherInto<N>(tmp, tab, expBits(e, pos, kWindow));
    mont.mul(acc, acc, tmp);
  }
  mont.fromMont(out, acc);
  bn_wipe(s.data(), s.size() * sizeof(u64));
}

// Two Montgomery contexts of the same size worked in lock step: every row
// (or reduction block) of one half is followed by the same row of the
// other. The halves share nothing, so the processor runs one half's
// products while the other waits on its carries and stores.
template <int N, class K>
class MontPair {
 public:
  explicit MontPair(const u64* const m[2]) {
    for (int k = 0; k < 2; ++k) {
      M[k] = m[k];
      n0[k] = negInv64(m[k][0]);
      std::memcpy(nx[k], m[k], sizeof(u64) * N);
      nx[k][N] = n0[k];
    }
  }
  // The moduli are the private primes: their copy and n0 go with the
  // products.
  ~MontPair() {
    bn_wipe(t, sizeof t);
    bn_wipe(ab, sizeof ab);
    bn_wipe(nx, sizeof nx);
    bn_wipe(n0, sizeof n0);
  }

  // r[k] = a[k] * b[k] * R^-1 mod M[k]; r may be a or b.
  void mul(u64* const r[2], const u64* const a[2], const u64* const b[2]) {
    if constexpr (K::kBlocks) {
      zeroLimbs<2 * N>(t[0]);
      zeroLimbs<2 * N>(t[1]);
      for (int k = 0; k < 2; ++k) {
        std::memcpy(ab[k], a[k], sizeof(u64) * N);
        std::memcpy(ab[k] + N, b[k], sizeof(u64) * N);
      }
      mulBlocksPair<N, K>(t[0], t[1], ab[0], ab[1]);
    } else {
      zeroLimbs<N>(t[0]);
      zeroLimbs<N>(t[1]);
      for (int i = 0; i < N; ++i) {
        t[0][i + N] = K::template row<N>(t[0] + i, a[0], b[0][i]);
        t[1][i + N] = K::template row<N>(t[1] + i, a[1], b[1][i]);
      }
    }
    redc(r);
  }

  // r[k] = a[k]^2 * R^-1 mod M[k]; r may be a.
  void sqr(u64* const r[2], const u64* const a[2]) {
    zeroLimbs<2 * N>(t[0]);
    zeroLimbs<2 * N>(t[1]);
    if constexpr (K::kBlocks) triangleBlocksPair<N, K>(t[0], t[1], a[0], a[1]);
    else triangle<0>(a);
    K::template doubleAddSquares<N>(t[0], a[0]);
    K::template doubleAddSquares<N>(t[1], a[1]);
    redc(r);
  }

  // r[k] = a[k] * R^-1 mod M[k] (leaving Montgomery form).
  void fromMont(u64* const r[2], const u64* const a[2]) {
    for (int k = 0; k < 2; ++k) {
      std::memcpy(t[k], a[k], sizeof(u64) * N);
      zeroLimbs<N>(t[k] + N);
    }
    redc(r);
  }

 private:
  const u64* M[2];
  u64 n0[2];
  u64 t[2][2 * N + 1];
  u64 nx[2][N + 1];
  u64 ab[2][2 * N];  // the factors side by side for the product blocks

  template <int I>
  void triangle(const u64* const a[2]) {
    if constexpr (I + 1 < N) {
      t[0][I + N] = K::template row<N - 1 - I>(t[0] + 2 * I + 1, a[0] + I + 1, a[0][I]);
      t[1][I + N] = K::template row<N - 1 - I>(t[1] + 2 * I + 1, a[1] + I + 1, a[1][I]);
      triangle<I + 1>(a);
    }
  }

  template <int G, int H>
  void blocks() {
    if constexpr (G < N / 8) {
      if constexpr (H < N / 8) {
        K::template redcBlock<N, G, H>(t[0], nx[0]);
        K::template redcBlock<N, G, H>(t[1], nx[1]);
        blocks<G, H + 1>();
      } else {
        blocks<G + 1, 0>();
      }
    }
  }

  void redc(u64* const r[2]) {
    u64 c2[2] = {0, 0};
    if constexpr (K::kBlocks) {
      t[0][2 * N] = 0;
      t[1][2 * N] = 0;
      blocks<0, 0>();
      c2[0] = t[0][2 * N];
      c2[1] = t[1][2 * N];
    } else {
      for (int i = 0; i < N; ++i) {
        for (int k = 0; k < 2; ++k) {
          u64 m = t[k][i] * n0[k];
          u64 c = K::template row<N>(t[k] + i, M[k], m);
          u128 s = (u128)t[k][i + N] + c + c2[k];
          t[k][i + N] = (u64)s;
          c2[k] = (u64)(s >> 64);
        }
      }
    }
    // As MontN::redc: below 2M, one subtraction kept or not by mask.
    for (int k = 0; k < 2; ++k) {
      const u64* v = t[k] + N;
      u64* d = t[k];
      const u64 borrow = K::template subtract<N>(d, v, M[k]);
      u64 keep = 0 - (borrow & (c2[k] ^ 1));
      for (int i = 0; i < N; ++i) r[k][i] = (v[i] & keep) | (d[i] & ~keep);
    }
  }
};

int limbBitLength(const u64* x, int n) {
  for (int i = n - 1; i >= 0; --i)
    if (x[i]) return 64 * i + 64 - __builtin_clzll(x[i]);
  return 0;
}

#ifdef QUELLON_TEST_HOOKS
thread_local int g_lastPairWindows = 0;
#endif

// Both halves of a pair through the same fixed 5-bit windows; the shorter
// exponent's leading windows are zero and pick the Montgomery one.
template <int N, class K>
void expPairN(u64* const out[2], const u64* const x[2], const u64* const e[2], const int ebits[2],
              const u64* const M[2], const u64* const rr[2]) {
  // Per half: table (32 entries) | acc | tmp | one | exponent (N + 1 limbs,
  // so the last window may read a limb past the top).
  const size_t perHalf = (size_t)N * (kTable + 3) + N + 1;
  std::vector<u64> s(2 * perHalf, 0);
  u64 *tab[2], *acc[2], *tmp[2], *one[2], *ex[2];
  for (int k = 0; k < 2; ++k) {
    tab[k] = s.data() + k * perHalf;
    acc[k] = tab[k] + (size_t)N * kTable;
    tmp[k] = acc[k] + N;
    one[k] = tmp[k] + N;
    ex[k] = one[k] + N;
    one[k][0] = 1;
    std::memcpy(ex[k], e[k], sizeof(u64) * ((ebits[k] + 63) / 64));
  }
  MontPair<N, K> mont(M);
  auto entry = [&](int j) {
    return std::array<u64*, 2>{tab[0] + (size_t)j * N, tab[1] + (size_t)j * N};
  };
  {
    // tab[1] = x R, tab[0] = R (1 in Montgomery form).
    auto t1 = entry(1), t0 = entry(0);
    mont.mul(t1.data(), x, rr);
    const u64* const ones[2] = {one[0], one[1]};
    mont.mul(t0.data(), ones, rr);
  }
  for (int j = 2; j < kTable; ++j) {
    auto dst = entry(j);
    if (j & 1) {
      auto a = entry(j - 1), b = entry(1);
      const u64* const ca[2] = {a[0], a[1]};
      const u64* const cb[2] = {b[0], b[1]};
      mont.mul(dst.data(), ca, cb);
    } else {
      auto a = entry(j / 2);
      const u64* const ca[2] = {a[0], a[1]};
      mont.sqr(dst.data(), ca);
    }
  }
  // Enough windows for the longer exponent and for the longer modulus:
  // exponents below their moduli (CRT halves) take a count set by the
  // public moduli alone, whatever leading zero bits they have.
  int bits = ebits[0] > ebits[1] ? ebits[0] : ebits[1];
  for (int k = 0; k < 2; ++k) {
    const int mb = limbBitLength(M[k], N);
    if (mb > bits) bits = mb;
  }
  int pos = kWindow * ((bits + kWindow - 1) / kWindow - 1);
#ifdef QUELLON_TEST_HOOKS
  g_lastPairWindows = pos / kWindow + 1;
#endif
  const u64* const caccs[2] = {acc[0], acc[1]};
  const u64* const ctmps[2] = {tmp[0], tmp[1]};
  for (int k = 0; k < 2; ++k) gatherInto<N>(acc[k], tab[k], expBits(ex[k], pos, kWindow));
  while (pos > 0) {
    pos -= kWindow;
    for (int i = 0; i < kWindow; ++i) mont.sqr(acc, caccs);
    for (int k = 0; k < 2; ++k) gatherInto<N>(tmp[k], tab[k], expBits(ex[k], pos, kWindow));
    mont.mul(acc, caccs, ctmps);
  }
  mont.fromMont(out, caccs);
  bn_wipe(s.data(), s.size() * sizeof(u64));
}

}  // namespace

bool QLCI_MontExpFixedPair(uint64_t* const out[2], const uint64_t* const x[2], const uint64_t* const e[2],
                           const int ebits[2], const uint64_t* const N[2], const uint64_t* const rr[2], int n,
                           bool adx) {
  for (int k = 0; k < 2; ++k)
    if (ebits[k] < 1 || ebits[k] > 64 * n) return false;
#if defined(__x86_64__)
  if (adx) {
    if (n == 16) return expPairN<16, Adx>(out, x, e, ebits, N, rr), true;
    if (n == 32) return expPairN<32, Adx>(out, x, e, ebits, N, rr), true;
  }
#else
  (void)adx;
#endif
  if (n == 16) return expPairN<16, Portable>(out, x, e, ebits, N, rr), true;
  if (n == 32) return expPairN<32, Portable>(out, x, e, ebits, N, rr), true;
  return false;
}

bool QLCI_MontExpFixed(uint64_t* out, const uint64_t* x, const uint64_t* e, int ebits, const uint64_t* N,
                       const uint64_t* rr, int n, bool adx) {
  if (ebits < 1) return false;
#if defined(__x86_64__)
  if (adx) {
    if (n == 16) return expN<16, Adx>(out, x, e, ebits, N, rr), true;
    if (n == 32) return expN<32, Adx>(out, x, e, ebits, N, rr), true;
  }
#else
  (void)adx;
#endif
  if (n == 16) return expN<16, Portable>(out, x, e, ebits, N, rr), true;
  if (n == 32) return expN<32, Portable>(out, x, e, ebits, N, rr), true;
  return false;
}

#ifdef QUELLON_TEST_HOOKS
int QLCI_MontFixedTest_LastPairWindows() { return g_lastPairWindows; }
#endif
