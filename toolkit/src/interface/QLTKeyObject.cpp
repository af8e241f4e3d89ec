/*
 * Releases and replaces the heap buffers of a _KEY_OBJECT: dropKeyField wipes one field and then
 * frees it, setKeyField copies new bytes into a newOutput buffer, and destroyKeyObject drops all
 * five buffers, wipes the struct and deletes it.
 */
#include "interface/QLTKeyObject.h"

#include <cstdlib>
#include <cstring>

#include "interface/QLTContext.h"

namespace qlt {

void dropKeyField(unsigned char*& field, int& length) {
  wipeFree(field, length > 0 ? size_t(length) : 0);
  field = nullptr;
  length = 0;
}

bool setKeyField(unsigned char*& field, int& length, const unsigned char* data, int n) {
  dropKeyField(field, length);
  // The old field is dropped first, so a negative n or a failed allocation leaves the field empty
  // with length 0.
  if (n < 0) return false;
  unsigned char* b = newOutput(size_t(n));
  if (b == nullptr) return false;
  if (n > 0) memcpy(b, data, size_t(n));
  field = b;
  length = n;
  return true;
}

void destroyKeyObject(_KEY_OBJECT* key) {
  if (key == nullptr) return;
  dropKeyField(key->symmetricKey, key->symmetricKeyLength);
  dropKeyField(key->iv, key->ivLength);
  dropKeyField(key->privateKey, key->privateKeyLength);
  dropKeyField(key->publicKey, key->publicKeyLength);
  dropKeyField(key->domainParams, key->domainParamsLength);
  wipe(key, sizeof *key);
  delete key;
}

}  // namespace qlt
