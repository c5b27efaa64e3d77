/*
 * Bounds-checked memory and string functions of the platform runtime.
 *
 * Include "platform/plax.h" rather than this file.
 *
 * Argument order is always (destination, destination size, source or value, count). Result codes
 * of the copy, move, fill and text-copy functions:
 *   0                    success
 *   PLAX_EOK_INVAL   22  destination is null
 *   PLAX_EOK_RANGE   34  destination size is 0 or above PLAX_SECUREC_MAX_SIZE (nothing is written)
 *   PLAX_EOK_NOSRC  150  source is null
 *   PLAX_EOK_NOFIT  162  the result does not fit the destination
 *   PLAX_EOK_OVERLAP 182 destination and source overlap
 * On 150, 162 and 182 the memory functions zero-fill the whole destination size (memset_s fills it
 * with the value instead) and the text functions leave an empty text (first byte 0).
 * The formatting functions return the number of characters written, or -1.
 * These functions never allocate and may be called from any thread.
 */
#ifndef LUMORA_PLATFORM_PLAX_SECUREC_H
#define LUMORA_PLATFORM_PLAX_SECUREC_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLAX_SECUREC_MAX_SIZE 0x7FFFFFFFUL

#define PLAX_EOK 0
#define PLAX_EOK_INVAL 22
#define PLAX_EOK_RANGE 34
#define PLAX_EOK_NOSRC 150
#define PLAX_EOK_NOFIT 162
#define PLAX_EOK_OVERLAP 182

#if defined(__GNUC__) || defined(__clang__)
#define PLAX_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define PLAX_PRINTF_LIKE(fmt, args)
#endif

/* memcpy_s: copies count bytes of src to dest. A count of 0 with a valid destination copies
 * nothing and returns 0. Returns 34 (bad size, nothing written), 22 (null dest), 150 (null src),
 * 162 (count > destMax) or 182 (areas overlap); the last three after zero-filling destMax bytes. */
int memcpy_s(void *dest, size_t destMax, const void *src, size_t count);

/* memmove_s: as memcpy_s, but overlapping areas are allowed (no 182). */
int memmove_s(void *dest, size_t destMax, const void *src, size_t count);

/* memset_s: fills count bytes of dest with the byte value c. Returns 34 (bad size, nothing
 * written), 22 (null dest), or 162 after filling the whole destMax when count > destMax. */
int memset_s(void *dest, size_t destMax, int c, size_t count);

/* strcpy_s: copies the text src with its terminator. Returns 34, 22, or 150 / 162 (text and
 * terminator do not fit) / 182 (overlap) with dest left empty. */
int strcpy_s(char *dest, size_t destMax, const char *src);

/* strncpy_s: copies at most count characters of src and always terminates dest. A count of 0
 * gives an empty dest and 0. 162 when the copied part and its terminator do not fit destMax;
 * 34, 22, 150 and 182 as strcpy_s. dest is left empty on 150, 162 and 182. */
int strncpy_s(char *dest, size_t destMax, const char *src, size_t count);

/* strcat_s: appends src and a terminator to the text in dest. 162 when the result does not fit
 * (or dest holds no terminator within destMax); 34, 22, 150 and 182 as strcpy_s; dest is left
 * empty on 150, 162 and 182. */
int strcat_s(char *dest, size_t destMax, const char *src);

/* strncat_s: appends at most count characters of src and a terminator; codes as strcat_s. A
 * count of 0 leaves dest unchanged and returns 0. */
int strncat_s(char *dest, size_t destMax, const char *src, size_t count);

/* sprintf_s / vsprintf_s: formats into dest (at most destMax - 1 characters and a terminator).
 * Returns the number of characters written, or -1 for a bad argument, a formatting error or a
 * text that does not fit; dest then holds an empty text (when dest and destMax are usable). */
int sprintf_s(char *dest, size_t destMax, const char *format, ...) PLAX_PRINTF_LIKE(3, 4);
int vsprintf_s(char *dest, size_t destMax, const char *format, va_list argList)
    PLAX_PRINTF_LIKE(3, 0);

/* snprintf_s / vsnprintf_s: formats at most count characters (destMax - 1 when count is not
 * smaller than destMax) and a terminator into dest. Returns the number of characters written,
 * or -1 when the output was cut (dest then holds the cut, terminated text), on a formatting
 * error or a bad argument (dest then empty when usable). */
int snprintf_s(char *dest, size_t destMax, size_t count, const char *format, ...)
    PLAX_PRINTF_LIKE(4, 5);
int vsnprintf_s(char *dest, size_t destMax, size_t count, const char *format, va_list argList)
    PLAX_PRINTF_LIKE(4, 0);

/* sscanf_s: reads fields from the text buffer as the C library's sscanf does, for the
 * conversions d i u o x X c s [set] n and %% (with '*', a width, and the length modifiers hh h l
 * ll j z t). Each %s, %c and %[ destination is followed by its buffer size as an unsigned int
 * (sizeof(buf) is fine); a field that does not fit its buffer (text + terminator for %s and %[)
 * ends the scan with an empty text stored there and is not counted. Leading white space is
 * skipped before every conversion except %c, %[ and %n; any character that does not fit a
 * conversion ends the scan with no value stored; a number that does not fit its destination
 * type ends the scan too. Returns the number of fields assigned, or -1 when the text ended (or
 * an argument is null) before the first conversion. */
int sscanf_s(const char *buffer, const char *format, ...);

/* strtok_s: splits str in place at any character of delim, skipping runs of them, and returns
 * the next part or null; pass str the first time and null afterwards, with the same context.
 * Null for a null delim or context, or when nothing is left. */
char *strtok_s(char *str, const char *delim, char **context);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_PLATFORM_PLAX_SECUREC_H */
