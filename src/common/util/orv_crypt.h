/*
 * Cryptographic random bytes and cipher facts, over OpenSSL.
 *
 * Include "common/common_api.h" rather than this file. Every function may be called from any
 * thread.
 */
#ifndef LUMORA_COMMON_UTIL_ORV_CRYPT_H
#define LUMORA_COMMON_UTIL_ORV_CRYPT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORV_CRYPT_OK 0u
#define ORV_CRYPT_ERR_PARAM 1u  /* null buffer, length 0 or above 0x7FFFFFFF */
#define ORV_CRYPT_ERR_RANDOM 2u /* the random generator failed; the buffer is cleared */

/* Cipher numbers of ORV_CRYPT_GetblockSize. */
#define ORV_CRYPT_ALG_AES_256_CBC 0u

/* ORV_CPYPT_RealRandom: fills ulLength bytes of pBuffer from the cryptographic random
 * generator (OpenSSL's DRBG). Returns ORV_CRYPT_OK, ORV_CRYPT_ERR_PARAM or
 * ORV_CRYPT_ERR_RANDOM. */
uint32_t ORV_CPYPT_RealRandom(void *pBuffer, uint32_t ulLength);

/* ORV_CRYPT_GetblockSize: the block size in bytes of cipher number ulAlgorithm (16 for
 * ORV_CRYPT_ALG_AES_256_CBC); 0 for a number it does not know. */
uint32_t ORV_CRYPT_GetblockSize(uint32_t ulAlgorithm);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_COMMON_UTIL_ORV_CRYPT_H */
