// The symmetric streaming layer: drives a context bound by
// QLCI_GetSymmetricContext through Init, any number of Updates and one
// Final, adding the padding on encryption and checking and removing it on
// decryption. Output lengths are written to the int* arguments.
#pragma once

#include <stdint.h>

#include "QLCrypto/CryptoCtx.h"

int QLCI_EncryptData_Init(CRYPTO_CTX* ctx, int cipherId, int mode, int padType, const uint8_t* key,
                          int keyLength, const uint8_t* iv, int ivLength);
// Encrypts whole blocks of the buffered bytes and input; the remainder stays
// buffered. out needs room for the buffered bytes plus length.
int QLCI_EncryptData_Update(CRYPTO_CTX* ctx, const uint8_t* in, int length, uint8_t* out,
                            int* written);
// Pads and encrypts the last block (blockLen bytes of output, none for
// padding 21 on aligned data).
int QLCI_EncryptData_Final(CRYPTO_CTX* ctx, uint8_t* out, int* written);

int QLCI_DecryptData_Init(CRYPTO_CTX* ctx, int cipherId, int mode, int padType, const uint8_t* key,
                          int keyLength, const uint8_t* iv, int ivLength);
// Decrypts all but the last block, which stays buffered for the padding
// check. out needs room for the buffered bytes plus length.
int QLCI_DecryptData_Update(CRYPTO_CTX* ctx, const uint8_t* in, int length, uint8_t* out,
                            int* written);
// Decrypts the buffered last block, checks and removes the padding.
int QLCI_DecryptData_Final(CRYPTO_CTX* ctx, uint8_t* out, int* written);

// One-shot forms on a fresh context. *outLength holds the capacity of out on
// entry and the written length on return; on failure the whole capacity is
// wiped, after a decryption the bytes past the plaintext are zero.
int QLCI_EncryptData(int cipherId, int mode, int padType, const uint8_t* key, int keyLength,
                     const uint8_t* iv, int ivLength, const uint8_t* in, int inLength,
                     uint8_t* out, int* outLength);
int QLCI_DecryptData(int cipherId, int mode, int padType, const uint8_t* key, int keyLength,
                     const uint8_t* iv, int ivLength, const uint8_t* in, int inLength,
                     uint8_t* out, int* outLength);

// Check and strip the padding that ends *length bytes at buffer, against the
// block length block: removePad5 the PKCS form of the ids 23-25 (last byte c
// in 1..block, the last c bytes equal to c), removePadSSL the TLS form of
// id 26 with a last byte of 1 or more (c in 1..block-1, the last c + 1 bytes
// equal to c). 0 with *length lowered, or -1 (nothing changed).
int removePad5(uint8_t* buffer, int* length, int block);
int removePadSSL(uint8_t* buffer, int* length, int block);
