// Random bytes and cipher facts over OpenSSL.
#include "common/util/orv_crypt.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

extern "C" uint32_t ORV_CPYPT_RealRandom(void *pBuffer, uint32_t ulLength) {
  if (pBuffer == nullptr || ulLength == 0 || ulLength > 0x7FFFFFFFu) return ORV_CRYPT_ERR_PARAM;
  if (RAND_bytes(static_cast<unsigned char *>(pBuffer), static_cast<int>(ulLength)) != 1) {
    OPENSSL_cleanse(pBuffer, ulLength);  // never hand out partly filled bytes as random
    return ORV_CRYPT_ERR_RANDOM;
  }
  return ORV_CRYPT_OK;
}

extern "C" uint32_t ORV_CRYPT_GetblockSize(uint32_t ulAlgorithm) {
  switch (ulAlgorithm) {
    case ORV_CRYPT_ALG_AES_256_CBC:
      return 16;  // AES works on 16-byte blocks whatever the key length
    default:
      return 0;
  }
}
