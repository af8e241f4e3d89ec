// Elliptic-curve rows of the selectors. The curve arithmetic is not part of
// the core yet, so every EC key type, signature id and agreement is refused
// here with the code of an unsupported algorithm.
#include "QLCrypto/AsymmetricContext.h"

int QLCI_BindECDSA(CRYPTO_CTX* ctx, int id) {
  (void)ctx;
  (void)id;
  return QLC_ERR_SIG_UNSUPPORTED;
}

int QLCI_BindECKCDSA(CRYPTO_CTX* ctx, int id) {
  (void)ctx;
  (void)id;
  return QLC_ERR_SIG_UNSUPPORTED;
}

int QLCI_BindECDH(CRYPTO_CTX* ctx) {
  (void)ctx;
  return QLC_ERR_KA_FAILED;
}
