/*
 * Base64 (standard alphabet with '=' padding) over OpenSSL's encoder.
 *
 * Include "common/common_api.h" rather than this file. Every function may be called from any
 * thread.
 */
#ifndef LUMORA_COMMON_UTIL_JEV_BASE64_H
#define LUMORA_COMMON_UTIL_JEV_BASE64_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest input either function takes; longer inputs fail (return 0). */
#define JEV_BASE64_MAX_INPUT 0x20000000u

/* JEV_BASE64Encode: encodes ulLength bytes of pucData as a terminated text in a new buffer
 * written to *ppcText. Returns the text length (terminator not counted); 0, with *ppcText null,
 * for a null argument, a length of 0 or above JEV_BASE64_MAX_INPUT, or when memory runs out.
 * The caller frees the text with JEV_BASE64Free. */
uint32_t JEV_BASE64Encode(const uint8_t *pucData, uint32_t ulLength, char **ppcText);

/* JEV_BASE64Decode: decodes ulLength characters of pcText into a new buffer written to
 * *ppucData (one zero byte follows the decoded bytes). The standard alphabet is accepted, with
 * '-' and '_' for '+' and '/'; CR, LF and '=' are ignored wherever they stand. Any other
 * character, a single symbol left over at the end (it cannot hold a byte), a null argument or a
 * length above JEV_BASE64_MAX_INPUT gives 0 with *ppucData null; so does a text with nothing to
 * decode. Returns the decoded length. The caller frees the bytes with JEV_BASE64Free. */
uint32_t JEV_BASE64Decode(const char *pcText, uint32_t ulLength, uint8_t **ppucData);

/* JEV_BASE64Free: wipes (every byte, the terminator included) and frees the result of either
 * function and clears the caller's pointer; ppResult is the address of that pointer (char ** or
 * uint8_t **). Null, or a null result, is ignored. A result must be freed with this function
 * only, never with PLAX_MemFree or free. */
void JEV_BASE64Free(void *ppResult);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_COMMON_UTIL_JEV_BASE64_H */
