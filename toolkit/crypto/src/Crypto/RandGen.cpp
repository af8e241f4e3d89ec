// The random generators. Every private key, content key, padding and
// signature nonce of the toolkit comes from here, so:
//  - each seed refresh mixes 32 bytes of the operating system's generator
//    (getrandom) with the clock, and the MD5 pool seeds itself from it: the
//    clock alone is guessable to within a few million values;
//  - a request that delivers nothing says so with an error code, and the
//    output then holds no random bytes;
//  - the seed state and the pool are process-wide and guarded by one mutex,
//    because 20 server threads draw at the same time.
#include "Crypto/RandGen.h"

#include <sys/random.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <atomic>
#include <unistd.h>

#include "Crypto/BigNum.h"
#include "Crypto/MD5.h"
#include "Crypto/RandDrbgLink.h"
#include "Crypto/SHA1.h"
#include "Crypto/SHA256.h"
#include "QLCrypto/CryptoCtx.h"
#include "QLCrypto/QLCryptoErrors.h"
#include "common/QLCIMemory.h"

namespace {

std::mutex g_randMutex;  // guards every static below

uint8_t rand_seed_ctx_data[32];
uint8_t state[1024];
int state_index;
int state_num;
uint8_t md[16];
bool md5Seeded;

#ifdef QUELLON_TEST_HOOKS
int g_freezeRefresh;
int g_failContinuous;
int g_failFips;
std::atomic<int> g_hookCalls{0};
#endif

// Chunk of the FIPS 186-2 generator: bounds its work buffer.
const int kX931Chunk = 20 * 200;

void wipe(void* p, size_t n) {
  if (p && n) QLCI_SecureZeroMemory(p, 0, (unsigned)n, 0, 0);
}

// Reads n bytes from the operating system's generator. getrandom blocks
// only until the kernel pool is initialised once after boot.
bool osRandom(uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += (size_t)r;
  }
  if (got == n) return true;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (got < n) {
    ssize_t r = read(fd, out + got, n - got);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      break;
    }
    got += (size_t)r;
  }
  close(fd);
  return got == n;
}

void reportContinuousFailure() {
#ifdef QUELLON_TEST_HOOKS
  ++g_hookCalls;
#endif
  QLCI_Internal_ErrorMessage(QLC_ERR_RAND_CONTINUOUS);
  QLCI_Internal_CS(4);
}

// Seed refresh; the caller holds g_randMutex.
int refreshSeedLocked() {
#ifdef QUELLON_TEST_HOOKS
  if (g_freezeRefresh > 0) {
    --g_freezeRefresh;
    return 0;
  }
#endif
  uint8_t in[8 + 32];
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  uint32_t t = (uint32_t)time(nullptr);
  uint32_t us = (uint32_t)tv.tv_usec;
  for (int i = 0; i < 4; ++i) {
    in[i] = (uint8_t)(t >> (8 * i));
    in[4 + i] = (uint8_t)(us >> (8 * i));
  }
  if (!osRandom(in + 8, 32)) {
    wipe(in, sizeof in);
    return QLC_ERR_RAND_NOT_DELIVERED;
  }
  uint8_t d[32];
  QLCI_SHA256(d, in, sizeof in);
  wipe(in, sizeof in);
  if (std::memcmp(d, rand_seed_ctx_data, 32) == 0) {
    wipe(d, sizeof d);
    reportContinuousFailure();
    return 0;  // the generator goes on with the unchanged state
  }
  for (int i = 0; i < 32; ++i) rand_seed_ctx_data[i] ^= d[i];
  wipe(d, sizeof d);
  return 0;
}

// r = a + b + carry mod 2^160 on 20-byte big-endian numbers; r may be a
// or b. The generator's values stay in their 20-byte form throughout.
void add160(uint8_t r[20], const uint8_t a[20], const uint8_t b[20], unsigned carry) {
  for (int i = 19; i >= 0; --i) {
    const unsigned s = (unsigned)a[i] + b[i] + carry;
    r[i] = (uint8_t)s;
    carry = s >> 8;
  }
}

// One FIPS 186-2 request of at most kX931Chunk bytes; the caller holds the
// lock. Returns 0 or QLC_ERR_RAND_NOT_DELIVERED.
int x931ChunkLocked(uint8_t* out, int len) {
#ifdef QUELLON_TEST_HOOKS
  if (g_failFips > 0) {
    --g_failFips;
    return QLC_ERR_RAND_NOT_DELIVERED;
  }
#endif
  int rc = refreshSeedLocked();
  if (rc) return rc;
  uint8_t xkey[20], xseed[20], newXkey[20];
  std::memcpy(xkey, rand_seed_ctx_data, 20);
  QLCI_SHA1(xseed, xkey, 20);
  rc = QLCI_X9RandomBytes(xkey, xseed, out, len, newXkey);
  std::memcpy(rand_seed_ctx_data, newXkey, 20);
  wipe(xkey, sizeof xkey);
  wipe(xseed, sizeof xseed);
  wipe(newXkey, sizeof newXkey);
  return rc;
}

// One HMAC-DRBG request of at most 625 bytes, exactly as one generator
// call: fresh state from the seed, two outputs, the second delivered when
// they differ. Returns 0, QLC_ERR_RAND_NOT_DELIVERED when they agree, or
// an allocation or entropy code.
int x962Once(uint8_t* out, int len) {
  uint8_t e[32];
  {
    std::lock_guard<std::mutex> lock(g_randMutex);
    int rc = refreshSeedLocked();
    if (rc) return rc;
    std::memcpy(e, rand_seed_ctx_data, 32);
  }
  uint8_t n[32], a1[32], a2[32];
  QLCI_SHA256(n, e, 32);
  QLCI_SHA256(a1, n, 32);
  QLCI_SHA256(a2, a1, 32);
  uint8_t* work = static_cast<uint8_t*>(std::calloc(2, (size_t)len));
  void* drbg = QLCI_DrbgLink_New();
  int rc = 0;
  if (!work || !drbg) {
    QLCI_ReportAllocFail();
    rc = QLC_ERR_RAND_ALLOC;
  } else {
    uint8_t* o1 = work;
    uint8_t* o2 = work + len;
    // A refused step leaves its output zero; the comparison below then
    // treats the request as a failed continuous test.
    int bad = QLCI_DrbgLink_Init(drbg, e, 32, n, 32, 256);
    if (!bad) bad = QLCI_DrbgLink_Generate(drbg, o1, 8 * len, a1, 32, 256);
    if (!bad) bad = QLCI_DrbgLink_Generate(drbg, o2, 8 * len, a2, 32, 256);
    bool same = bad || std::memcmp(o1, o2, (size_t)len) == 0;
#ifdef QUELLON_TEST_HOOKS
    {
      std::lock_guard<std::mutex> lock(g_randMutex);
      if (g_failContinuous > 0) {
        --g_failContinuous;
        same = true;
      }
    }
#endif
    if (same) rc = QLC_ERR_RAND_NOT_DELIVERED;
    else std::memcpy(out, o2, (size_t)len);
  }
  if (work) {
    wipe(work, 2 * (size_t)len);
    std::free(work);
  }
  QLCI_DrbgLink_Free(drbg);
  wipe(e, sizeof e);
  wipe(n, sizeof n);
  wipe(a1, sizeof a1);
  wipe(a2, sizeof a2);
  return rc;
}

// Two outputs of a few bytes agree by chance (one request in 256 for one
// byte), which is no sign of a stuck generator. Short requests are
// therefore tried again from the next seed state until at least 16 bytes
// have been compared; a generator that repeats itself fails every try.
int x962Chunk(uint8_t* out, int len) {
  const int tries = len >= 16 ? 1 : (16 + len - 1) / len + 1;
  int rc = QLC_ERR_RAND_NOT_DELIVERED;
  for (int i = 0; i < tries && rc == QLC_ERR_RAND_NOT_DELIVERED; ++i) rc = x962Once(out, len);
  if (rc == QLC_ERR_RAND_NOT_DELIVERED) reportContinuousFailure();
  return rc;
}

void md5SeedLocked(const uint8_t* buf, int num) {
  int st = state_index;
  // In 64 bits: a length near INT_MAX must not wrap the index negative.
  const int64_t next = (int64_t)st + num;
  if (next >= 1024) {
    state_index = (int)(next % 1023);
    state_num = 1023;
  } else {
    state_index = (int)next;
    if (state_num <= 1022 && state_index > state_num) state_num = state_index;
  }
  st %= 1023;
  for (int off = 0; off < num; off += 16) {
    int j = num - off < 16 ? num - off : 16;
    QLCI_MD5_CTX c;
    QLCI_MD5_Init(&c);
    QLCI_MD5_Update(&c, md, 16);
    uint8_t pool[16];
    for (int k = 0, p = st; k < j; ++k, p = (p + 1) % 1023) pool[k] = state[p];
    QLCI_MD5_Update(&c, pool, (uint32_t)j);
    QLCI_MD5_Update(&c, buf + off, (uint32_t)j);
    QLCI_MD5_Final(&c, md);
    for (int k = 0; k < j; ++k) {
      state[st] ^= md[k];
      st = (st + 1) % 1023;
    }
    wipe(pool, sizeof pool);
    wipe(&c, sizeof c);
  }
}

}  // namespace

// ------------------------------------------------------------------ hooks

extern "C++" __attribute__((weak)) int QLCI_Internal_ErrorMessage(uint32_t) { return 0; }
extern "C++" __attribute__((weak)) int QLCI_Internal_CS(int) { return 0; }

// ------------------------------------------------------------------ seed

int QLCI_RAND_GenSeed_SHA256() {
  std::lock_guard<std::mutex> lock(g_randMutex);
  return refreshSeedLocked();
}

int QLCI_GenerateSeedKeyRandom() { return QLCI_RAND_GenSeed_SHA256(); }

// ------------------------------------------------------------------ FIPS 186-2

void QLCI_SHA1_function_G(const uint8_t in[64], uint8_t out[20]) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i)
    w[i] = ((uint32_t)in[4 * i] << 24) | ((uint32_t)in[4 * i + 1] << 16) | ((uint32_t)in[4 * i + 2] << 8) |
           in[4 * i + 3];
  uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  C_SHA1_Round(h, w);
  for (int i = 0; i < 5; ++i) {
    out[4 * i] = (uint8_t)(h[i] >> 24);
    out[4 * i + 1] = (uint8_t)(h[i] >> 16);
    out[4 * i + 2] = (uint8_t)(h[i] >> 8);
    out[4 * i + 3] = (uint8_t)h[i];
  }
  wipe(w, sizeof w);
  wipe(h, sizeof h);
}

int QLCI_X9RandomBytes(const uint8_t xkey[20], const uint8_t xseed[20], uint8_t* out, int len,
                       uint8_t newXkey[20]) {
  if (len < 0) return QLC_ERR_RAND_LENGTH;
  // ceil(8 len / 160) without forming 8 len, which overflows for long
  // requests and would leave the work buffer shorter than the copy.
  const int m = len / 20 + (len % 20 != 0);
  uint8_t* buf = static_cast<uint8_t*>(std::calloc((size_t)m + 1, 20));
  if (!buf) {
    QLCI_ReportAllocFail();
    std::memcpy(newXkey, xkey, 20);
    return QLC_ERR_RAND_ALLOC;
  }
  uint8_t key[20], val[20];
  std::memcpy(key, xkey, 20);
  int rc = 0;
  uint8_t block[64];
  for (int j = 0; j < m; ++j) {
    add160(val, key, xseed, 0);
    std::memset(block, 0, sizeof block);
    std::memcpy(block, val, 20);
    uint8_t x[20];
    QLCI_SHA1_function_G(block, x);
    add160(key, key, x, 1);
    std::memcpy(buf + 20 * j, x, 20);
    bool repeat = std::memcmp(x, xkey, 20) == 0;
    wipe(x, sizeof x);
    if (repeat) {
      wipe(buf, 20 * ((size_t)m + 1));
      rc = QLC_ERR_RAND_NOT_DELIVERED;
      break;
    }
  }
  std::memcpy(newXkey, key, 20);
  if (rc == 0 && std::memcmp(xkey, xseed, 20) == 0) rc = QLC_ERR_RAND_NOT_DELIVERED;
  if (rc == 0 && len > 0) std::memcpy(out, buf, (size_t)len);
  wipe(block, sizeof block);
  wipe(key, sizeof key);
  wipe(val, sizeof val);
  wipe(buf, 20 * ((size_t)m + 1));
  std::free(buf);
  return rc;
}

int C_RAND_Bytes(unsigned char* out, int len, int mode) {
  (void)mode;  // no caller relies on a fixed generator key
  if (len < 0) return QLC_ERR_RAND_LENGTH;
  if (!out && len > 0) return QLC_ERR_RAND_NULL_OUTPUT;
  int done = 0;
  do {
    int n = len - done < kX931Chunk ? len - done : kX931Chunk;
    int rc;
    {
      std::lock_guard<std::mutex> lock(g_randMutex);
      rc = x931ChunkLocked(out + done, n);
    }
    if (rc) {
      if (done) wipe(out, (size_t)done);
      return rc;
    }
    done += n;
  } while (done < len);
  return 0;
}

// ------------------------------------------------------------------ HMAC-DRBG

int QLCI_RAND_Bytes_X9_62(unsigned char* out, int len, int mode) {
  (void)mode;
  if (len < 0) return QLC_ERR_RAND_LENGTH;
  if (len == 0) return 0;
  if (!out) return QLC_ERR_RAND_NULL_OUTPUT;
  for (int done = 0; done < len;) {
    int n = len - done < QLCI_X9_62_MAX_REQUEST ? len - done : QLCI_X9_62_MAX_REQUEST;
    int rc = x962Chunk(out + done, n);
    if (rc) {
      if (done) wipe(out, (size_t)done);
      return rc;
    }
    done += n;
  }
  return 0;
}

// ------------------------------------------------------------------ MD5 pool

void QLCI_MD5_Seed(const uint8_t* buf, int len) {
  if (!buf || len <= 0) return;
  std::lock_guard<std::mutex> lock(g_randMutex);
  md5SeedLocked(buf, len);
}

int QLCI_Random_MD5(unsigned char* buf, int num) {
  if (num < 0) return QLC_ERR_RAND_LENGTH;
  if (!buf && num > 0) return QLC_ERR_RAND_NULL_OUTPUT;
  std::lock_guard<std::mutex> lock(g_randMutex);
  std::memset(md, 0, sizeof md);
  if (!md5Seeded) {
    uint8_t seed[88];
    if (!osRandom(seed, sizeof seed)) return QLC_ERR_RAND_NOT_DELIVERED;
    md5Seeded = true;
    md5SeedLocked(seed, sizeof seed);
    wipe(seed, sizeof seed);
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    double ms = ((double)(float)tv.tv_sec + (double)(float)tv.tv_usec * 1e-6) * 1000.0;
    uint32_t v = (uint32_t)(uint64_t)(int64_t)ms;
    uint8_t t[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    md5SeedLocked(t, 4);
  }
  int n = state_num;
  if (n <= 0) return QLC_ERR_RAND_NOT_DELIVERED;
  int st = state_index % n;
  const int64_t next = (int64_t)st + num;
  state_index = next > n ? (int)(next % n) : (int)next;
  while (num > 0) {
    int j = num < 8 ? num : 8;
    QLCI_MD5_CTX c;
    QLCI_MD5_Init(&c);
    QLCI_MD5_Update(&c, md + 8, 8);
    QLCI_MD5_Update(&c, buf, (uint32_t)j);
    uint8_t pool[8];
    // A chunk that ends exactly at the fill count leaves st == n: the next
    // chunk's pool bytes start again at position 0, as the writes do.
    for (int k = 0, p = st >= n ? 0 : st; k < j; ++k, p = (p + 1) % n) pool[k] = state[p];
    QLCI_MD5_Update(&c, pool, (uint32_t)j);
    QLCI_MD5_Final(&c, md);
    for (int i = 0; i < j; ++i) {
      if (st >= n) st = 0;
      state[st] ^= md[i];
      ++st;
      buf[i] = md[8 + i];
    }
    wipe(pool, sizeof pool);
    wipe(&c, sizeof c);
    buf += j;
    num -= j;
  }
  return 0;
}

// ------------------------------------------------------------------ numbers

int C_NUM_Random(ENUM* out, int bits, int topTwo, int odd) {
  if (bits < 1 || bits > 32 * ENUM_MAX_WORDS) return ENUM_ERR_CAPACITY;
  const int n = (bits + 7) / 8;
  uint8_t* buf = static_cast<uint8_t*>(std::malloc((size_t)n));
  if (!buf) {
    QLCI_ReportAllocFail();
    return QLC_ERR_RAND_ALLOC;
  }
  int rc = QLCI_RAND_Bytes_X9_62(buf, n, 0);
  if (rc == 0) {
    const int r = (bits - 1) % 8;
    buf[0] &= (uint8_t)((2u << r) - 1);
    buf[0] |= (uint8_t)(1u << r);
    if (topTwo) {
      if (r > 0) buf[0] |= (uint8_t)(1u << (r - 1));
      else if (n > 1) buf[1] |= 0x80;
    }
    if (odd) buf[n - 1] |= 1;
    rc = C_U8ToENUM(out, buf, n);
  }
  wipe(buf, (size_t)n);
  std::free(buf);
  return rc;
}

// ------------------------------------------------------------------ selector

int QLCI_RAND_Bytes_Random_X9_31(uint8_t* buf, int len, int mode) {
  if (!buf) return QLC_ERR_RAND_NULL_OUTPUT;
  return C_RAND_Bytes(buf, len, mode);
}

int QLCI_RAND_Bytes_Random_X9_62(uint8_t* buf, int len, int mode) {
  if (!buf) return QLC_ERR_RAND_NULL_OUTPUT;
  return QLCI_RAND_Bytes_X9_62(buf, len, mode);
}

int MD5_Random(uint8_t* buf, int len, int mode) {
  (void)mode;
  if (!buf) return QLC_ERR_RAND_NULL_OUTPUT;
  return QLCI_Random_MD5(buf, len);
}

int QLCI_GetRandomContext(CRYPTO_CTX* ctx, int id) {
  if (!ctx) return 0;
  switch (id) {
    case 101:
    case 102:
    case 440:
    case 460:
    case 461:
    case 470:
    case 471:
    case 472:
      ctx->random = QLCI_RAND_Bytes_Random_X9_31;
      break;
    case 103:
      ctx->random = QLCI_RAND_Bytes_Random_X9_62;
      break;
    default:
      ctx->random = MD5_Random;
      break;
  }
  return 0;
}

// ------------------------------------------------------------------ test hooks

#ifdef QUELLON_TEST_HOOKS
void QLCI_RandTest_SetSeedState(const uint8_t seed[32]) {
  std::lock_guard<std::mutex> lock(g_randMutex);
  std::memcpy(rand_seed_ctx_data, seed, 32);
}
void QLCI_RandTest_GetSeedState(uint8_t seed[32]) {
  std::lock_guard<std::mutex> lock(g_randMutex);
  std::memcpy(seed, rand_seed_ctx_data, 32);
}
void QLCI_RandTest_FreezeRefresh(int n) {
  std::lock_guard<std::mutex> lock(g_randMutex);
  g_freezeRefresh = n;
}
void QLCI_RandTest_FailNextContinuous(int n) {
  std::lock_guard<std::mutex> lock(g_randMutex);
  g_failContinuous = n;
}
void QLCI_RandTest_FailNextFips(int n) {
  std::lock_guard<std::mutex> lock(g_randMutex);
  g_failFips = n;
}
int QLCI_RandTest_PoolNum() {
  std::lock_guard<std::mutex> lock(g_randMutex);
  return state_num;
}
void QLCI_RandTest_SetPool(const uint8_t* pool, int num, int index) {
  std::lock_guard<std::mutex> lock(g_randMutex);
  std::memcpy(state, pool, (size_t)num);
  state_num = num;
  state_index = index;
  md5Seeded = true;
}
int QLCI_RandTest_HookCalls() {
  return g_hookCalls.load();
}
#endif
