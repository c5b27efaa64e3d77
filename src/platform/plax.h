/*
 * Platform runtime (PLAX_): the portable operating-system layer every other subsystem builds on.
 *
 * Memory with caller file and line, threads, mutexes, condition variables, semaphores, the
 * relative timer service, clocks, last errors, socket wrappers, files and directories, strings
 * and (through plax_securec.h) the bounds-checked memory and string functions.
 *
 * Unless a comment says otherwise the wrappers return the operating system's own result
 * (0 for success, else an errno value or -1) and may be called from any thread.
 */
#ifndef LUMORA_PLATFORM_PLAX_H
#define LUMORA_PLATFORM_PLAX_H

#include <dirent.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>

#include "platform/plax_securec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------ */
/* Memory                                                                                     */
/* ------------------------------------------------------------------------------------------ */

#define PLAX_MEM_TYPE_NORMAL 0u
#define PLAX_MEM_TYPE_ALIGNED 2u /* block aligned to PLAX_MEM_ALIGNMENT bytes */
#define PLAX_MEM_ALIGNMENT 64u

/* PLAX_MemTypeMallocD: allocates uiSize bytes without clearing them. Memory type
 * PLAX_MEM_TYPE_ALIGNED asks for a block aligned to PLAX_MEM_ALIGNMENT; any other type gives an
 * ordinary block. iLine and pcFile name the caller. Returns null for size 0 or when memory is
 * exhausted. The caller owns the block and frees it with PLAX_MemTypeFreeD. */
void *PLAX_MemTypeMallocD(uint32_t uiSize, uint32_t uiMemType, int iLine, const char *pcFile);

/* PLAX_MemTypeMallocS: as PLAX_MemTypeMallocD, then fills every byte with ucFill. */
void *PLAX_MemTypeMallocS(uint32_t uiSize, uint8_t ucFill, uint32_t uiMemType, int iLine,
                          const char *pcFile);

/* PLAX_MemTypeFreeD: frees a block of the two functions above; a null block is ignored.
 * Returns 0. */
int PLAX_MemTypeFreeD(void *pBlock, uint32_t uiMemType, int iLine, const char *pcFile);

/* Shorthands that pass the caller's file and line. */
#define PLAX_MemMalloc(size) PLAX_MemTypeMallocD((size), PLAX_MEM_TYPE_NORMAL, __LINE__, __FILE__)
#define PLAX_MemMallocSetNull(size) \
  PLAX_MemTypeMallocS((size), 0, PLAX_MEM_TYPE_NORMAL, __LINE__, __FILE__)
#define PLAX_MemFree(block) PLAX_MemTypeFreeD((block), PLAX_MEM_TYPE_NORMAL, __LINE__, __FILE__)

/* PLAX_MemCmp: compares uiLen bytes as memcmp does (0 when equal); no argument checks. */
int PLAX_MemCmp(const void *pA, const void *pB, uint32_t uiLen);

/* ------------------------------------------------------------------------------------------ */
/* Threads                                                                                    */
/* ------------------------------------------------------------------------------------------ */

typedef pthread_t PLAX_THREAD_T;
typedef pthread_attr_t PLAX_THREAD_ATTR_S;
typedef void *(*PLAX_THREAD_FUNC)(void *pArg);

/* PLAX_PthreadCreate: starts a thread running pfnStart(pArg) and writes its handle to
 * pstThread. pstAttr null gives a joinable thread with default attributes; given attributes
 * keep their detach state, stack size and guard size, but the thread always runs with ordinary
 * time-sharing scheduling (a real-time policy in the attributes is not applied). Returns 0 when
 * the thread runs, EINVAL for a null handle or routine, else the system's error number (the
 * handle is then untouched). */
int PLAX_PthreadCreate(PLAX_THREAD_T *pstThread, const PLAX_THREAD_ATTR_S *pstAttr,
                       PLAX_THREAD_FUNC pfnStart, void *pArg);

/* PLAX_PthreadJoin: waits for the thread to end; its result goes to ppResult when not null.
 * Returns 0 or the system's error number. */
int PLAX_PthreadJoin(PLAX_THREAD_T stThread, void **ppResult);

/* PLAX_PthreadSelf: the calling thread's handle. */
PLAX_THREAD_T PLAX_PthreadSelf(void);

/* PLAX_PthreadDetach: detaches the thread so that nobody joins it; 0 or the system's error. */
int PLAX_PthreadDetach(PLAX_THREAD_T stThread);

/* PLAX_GetThreadId: the calling thread's system-wide number, as log lines and message headers
 * show it (the kernel's thread id where the system has one). */
uint32_t PLAX_GetThreadId(void);

/* ------------------------------------------------------------------------------------------ */
/* Mutexes                                                                                    */
/* ------------------------------------------------------------------------------------------ */

/* A platform mutex. Initialise it with PLAX_MutexInit / PLAX_MutexInitRecursive, or declare it
 * statically with PLAX_MUTEX_INITIALIZER (all-zero body followed by the two marker words): such
 * a mutex is initialised on its first lock, race-free, and needs no initialisation call. */
typedef struct tagPLAX_MUTEX_S {
  uint64_t aulBody[9]; /* the system mutex and its initialisation state; zero when static */
  uint32_t uiMarker1;
  uint32_t uiMarker2;
} PLAX_MUTEX_S;

#define PLAX_MUTEX_STATIC_MARKER1 0x504C4158u /* "PLAX" */
#define PLAX_MUTEX_STATIC_MARKER2 0x53544154u /* "STAT" */
#define PLAX_MUTEX_INITIALIZER \
  { {0}, PLAX_MUTEX_STATIC_MARKER1, PLAX_MUTEX_STATIC_MARKER2 }

/* PLAX_MutexInit: initialises pstMutex with the given attributes (default ones when null).
 * Returns the system's result (0 ok), -1 for a null mutex. */
int PLAX_MutexInit(PLAX_MUTEX_S *pstMutex, const pthread_mutexattr_t *pstAttr);

/* PLAX_MutexInitRecursive: initialises pstMutex as a recursive mutex (the owner may lock it
 * again; it is released after as many unlocks). uiAttr is reserved, pass 0. Returns 0, or -1
 * for a null mutex or when the attributes cannot be made or the initialisation fails. */
int PLAX_MutexInitRecursive(PLAX_MUTEX_S *pstMutex, uint32_t uiAttr);

/* PLAX_MutexDestroy: destroys the mutex (a static one that was never locked needs nothing).
 * Returns 0, or -1 for a null, uninitialised or still locked mutex. */
int PLAX_MutexDestroy(PLAX_MUTEX_S *pstMutex);

/* PLAX_MutexLock / PLAX_MutexUnLock: lock and unlock. Return 0, the system's error number on
 * failure (EINVAL for a mutex that was never initialised), -1 for a null mutex. Prefer the
 * scoped guard PlaxScopedLock ("platform/plax_scoped_lock.h") in C++. */
int PLAX_MutexLock(PLAX_MUTEX_S *pstMutex);
int PLAX_MutexUnLock(PLAX_MUTEX_S *pstMutex);

/* ------------------------------------------------------------------------------------------ */
/* Condition variables                                                                        */
/* ------------------------------------------------------------------------------------------ */

typedef pthread_cond_t PLAX_COND_S;

/* PLAX_PthreadCondInit: initialises a condition (default attributes when pstAttr is null).
 * Returns 0, or -1 on failure or for a null condition. */
int PLAX_PthreadCondInit(PLAX_COND_S *pstCond, const pthread_condattr_t *pstAttr);

/* PLAX_PthreadCondDestroy: destroys a condition; 0, or -1 on failure or for null. */
int PLAX_PthreadCondDestroy(PLAX_COND_S *pstCond);

/* PLAX_PthreadCondWait: waits once with pstMutex held (the caller re-checks its predicate).
 * Returns 0 when woken, -1 for a null argument or a mutex that is not initialised, else the
 * system's error number. */
int PLAX_PthreadCondWait(PLAX_COND_S *pstCond, PLAX_MUTEX_S *pstMutex);

/* PLAX_PthreadCondSignal / PLAX_PthreadCondBroadcast: wake one / every waiter; -1 for null. */
int PLAX_PthreadCondSignal(PLAX_COND_S *pstCond);
int PLAX_PthreadCondBroadcast(PLAX_COND_S *pstCond);

/* ------------------------------------------------------------------------------------------ */
/* Semaphores                                                                                 */
/* ------------------------------------------------------------------------------------------ */

/* An unnamed counting semaphore in caller-allocated memory. */
typedef struct tagPLAX_SEM_S {
  PLAX_MUTEX_S stMutex; /* guards uiCount */
  pthread_cond_t stCond;
  uint32_t uiCount;
  uint32_t uiMagic; /* set while initialised */
} PLAX_SEM_S;

/* PLAX_SemInit: initialises the semaphore with uiInitCount; iShared is ignored. Returns 0, -1
 * for a null record, else the system's error number. */
int PLAX_SemInit(PLAX_SEM_S *pstSem, int iShared, uint32_t uiInitCount);

/* PLAX_SemPost: signals the semaphore once. 0, -1 for a null or uninitialised record,
 * EOVERFLOW when the count is at its maximum. */
int PLAX_SemPost(PLAX_SEM_S *pstSem);

/* PLAX_SemWaitTimeOut: waits at most uiTimeOutMs (measured on the monotonic clock) for the
 * semaphore. 0 when signalled (the count is taken), ETIMEDOUT on time-out, -1 for a null or
 * uninitialised record. A time-out of 0 polls. */
int PLAX_SemWaitTimeOut(PLAX_SEM_S *pstSem, uint32_t uiTimeOutMs);

/* PLAX_SemDestroy: destroys the semaphore; the record's memory stays the caller's. 0, or -1 on
 * failure or for a null or uninitialised record. No thread may still wait on it. */
int PLAX_SemDestroy(PLAX_SEM_S *pstSem);

/* ------------------------------------------------------------------------------------------ */
/* Relative timers                                                                            */
/* ------------------------------------------------------------------------------------------ */

/* One timer thread serves every timer on a 10 ms tick (a 1024-slot wheel); at most
 * PLAX_TIMER_MAX timers exist at a time. Periods are rounded up to whole ticks. Callbacks run
 * on the timer thread, one at a time, and must not block for long. */
#define PLAX_TIMER_TICK_MS 10u
#define PLAX_TIMER_WHEEL_SLOTS 1024u
#define PLAX_TIMER_MAX 2000u

#define PLAX_TIMER_MODE_PERIODIC 0u /* re-armed after every firing */
#define PLAX_TIMER_MODE_ONESHOT 1u  /* stays allocated after it fires; may be started again */

typedef struct tagPLAX_REL_TIMER_S *PLAX_TIMER_H; /* opaque; never dereference */
typedef int (*PLAX_TIMER_FUNC)(void *pArg);       /* the result is ignored */

/* PLAX_CreateRelTimerM: creates a stopped timer that will call pfnCallback. Starts the timer
 * thread on first use. Returns the handle, or null for a null callback, an unknown mode, when
 * the timer thread cannot start or PLAX_TIMER_MAX timers exist. iLine/pcFile name the caller. */
PLAX_TIMER_H PLAX_CreateRelTimerM(PLAX_TIMER_FUNC pfnCallback, uint32_t uiMode, int iLine,
                                  const char *pcFile);
#define PLAX_CreateRelTimer(callback, mode) \
  PLAX_CreateRelTimerM((callback), (mode), __LINE__, __FILE__)

/* PLAX_StartRelTimer: (re)arms the timer to fire uiPeriodMs from now (then every uiPeriodMs for
 * a periodic timer), passing pArg to the callback. May be called from inside the callback.
 * Returns 0, EINVAL for an unknown or freed handle or a period of 0. */
int PLAX_StartRelTimer(PLAX_TIMER_H hTimer, uint32_t uiPeriodMs, void *pArg);

/* PLAX_FreeRelTimer: stops and releases the timer and returns at once, from any thread (the
 * caller may hold a lock that the callback takes). The handle is invalid at once and the timer
 * never fires again. A callback already running on the timer thread completes; the timer
 * thread frees the timer's record after it, so the argument given at start must stay valid
 * until that callback has returned. Returns 0, EINVAL for an unknown or already freed handle. */
int PLAX_FreeRelTimer(PLAX_TIMER_H hTimer);

/* ------------------------------------------------------------------------------------------ */
/* Clocks and sleeping                                                                        */
/* ------------------------------------------------------------------------------------------ */

/* PLAX_GetMonoTimeUs: monotonic time in microseconds (never goes back; arbitrary origin). */
uint64_t PLAX_GetMonoTimeUs(void);

/* PLAX_GetSysRunTime: milliseconds since the system started, wrapping after about 49.7 days. */
uint32_t PLAX_GetSysRunTime(void);

/* PLAX_GetSystemTime: wall-clock milliseconds since the Unix epoch; 0 when the clock reads
 * before the epoch. */
uint64_t PLAX_GetSystemTime(void);

/* PLAX_GetTime: the current calendar time as broken-down UTC (struct tm). 0, -1 for null. */
int PLAX_GetTime(struct tm *pstTime);

/* PLAX_SleepMs / PLAX_SleepNs: sleep the calling thread at least that long (interrupted sleeps
 * are resumed). Return 0. */
int PLAX_SleepMs(uint32_t uiMs);
int PLAX_SleepNs(uint64_t ulNs);

/* ------------------------------------------------------------------------------------------ */
/* Last errors                                                                                */
/* ------------------------------------------------------------------------------------------ */

/* PLAX_GetLastErr / PLAX_GetLastSocketErr: the calling thread's last system error number. */
int PLAX_GetLastErr(void);
int PLAX_GetLastSocketErr(void);

/* PLAX_StrError: the text of a system error number; the text stays valid until the calling
 * thread's next call. */
const char *PLAX_StrError(int iErr);

/* ------------------------------------------------------------------------------------------ */
/* Sockets                                                                                    */
/* ------------------------------------------------------------------------------------------ */

#define PLAX_FIONBIO FIONBIO
#define PLAX_SOL_SOCKET SOL_SOCKET
#define PLAX_SO_RCVBUF SO_RCVBUF
#define PLAX_SO_SNDBUF SO_SNDBUF
#define PLAX_SO_RCVTIMEO SO_RCVTIMEO
#define PLAX_SO_SNDTIMEO SO_SNDTIMEO
#define PLAX_SO_REUSEADDR SO_REUSEADDR
#ifdef SO_NOSIGPIPE
#define PLAX_SO_NOSIGPIPE SO_NOSIGPIPE
#else
/* This platform has no per-socket option: every send of the runtime passes MSG_NOSIGNAL, and
 * PLAX_SetSockOpt accepts the option at socket level as a no-op. */
#define PLAX_SO_NOSIGPIPE 0x1022
#endif

#define PLAX_FD_SETSIZE 1024
typedef fd_set PLAX_FD_SET_S; /* 128 bytes: descriptors 0 to 1023 */

/* PLAX_Socket: a new socket descriptor, or -1. */
int PLAX_Socket(int iFamily, int iType, int iProtocol);

/* ORV_Socket_Get_AF_INET6: this platform's IPv6 address-family number (AF_INET6). */
int ORV_Socket_Get_AF_INET6(void);

/* PLAX_Bind / PLAX_Connect: bind / connect (a non-blocking socket returns at once). -1 for a
 * null address. */
int PLAX_Bind(int iFd, const struct sockaddr *pstAddr, socklen_t uiAddrLen);
int PLAX_Connect(int iFd, const struct sockaddr *pstAddr, socklen_t uiAddrLen);

/* PLAX_IoctlSocket: ioctl on a socket (PLAX_FIONBIO with a pointer to an int 1/0 switches
 * non-blocking mode). -1 for a null argument. */
int PLAX_IoctlSocket(int iFd, unsigned long ulRequest, void *pArg);

/* PLAX_SetSockOpt: setsockopt; 0 or -1 (also for a null value). PLAX_SO_NOSIGPIPE is accepted at
 * socket level on every platform. */
int PLAX_SetSockOpt(int iFd, int iLevel, int iOption, const void *pValue, socklen_t uiValueLen);

/* PLAX_Select: select over PLAX_FD_SET_S sets (any may be null); a zero time-out polls, a null
 * one blocks. Returns the system's result; -1 with EINVAL when iMaxFdPlusOne is above
 * PLAX_FD_SETSIZE or negative. */
int PLAX_Select(int iMaxFdPlusOne, PLAX_FD_SET_S *pstRead, PLAX_FD_SET_S *pstWrite,
                PLAX_FD_SET_S *pstError, struct timeval *pstTimeOut);

/* The descriptor-set helpers ignore a null set and a descriptor outside 0..1023
 * (PLAX_FD_ISSET then gives 0). */
void PLAX_FD_ZERO(PLAX_FD_SET_S *pstSet);
void PLAX_FD_SET(int iFd, PLAX_FD_SET_S *pstSet);
void PLAX_FD_CLR(int iFd, PLAX_FD_SET_S *pstSet);
int PLAX_FD_ISSET(int iFd, const PLAX_FD_SET_S *pstSet);

/* PLAX_Sendto: sends a datagram (always without raising SIGPIPE). Bytes sent or -1; 0 for null
 * data. A null destination sends on a connected socket. */
int PLAX_Sendto(int iFd, const void *pData, uint32_t uiLen, int iFlags,
                const struct sockaddr *pstTo, socklen_t uiToLen);

/* PLAX_Recvfrom: receives into pBuf; the source address is written to pstFrom (at most
 * *puiFromLen bytes, which is updated) when both are given. Bytes received or -1; 0 for a null
 * buffer. */
int PLAX_Recvfrom(int iFd, void *pBuf, uint32_t uiSize, int iFlags, struct sockaddr *pstFrom,
                  socklen_t *puiFromLen);

/* PLAX_GetSockName: the local address of the socket; -1 when a pointer is null. */
int PLAX_GetSockName(int iFd, struct sockaddr *pstAddr, socklen_t *puiAddrLen);

/* PLAX_CloseSocket: closes the descriptor; the system's result. */
int PLAX_CloseSocket(int iFd);

/* PLAX_Inet_Pton: 1 when pcText is a valid address of the family (written to pDst), else 0
 * (also for null pointers or an unknown family). */
int PLAX_Inet_Pton(int iFamily, const char *pcText, void *pDst);

/* PLAX_Inet_Ntop: writes the address as text; returns pcText, or null on failure or for null
 * pointers. */
const char *PLAX_Inet_Ntop(int iFamily, const void *pSrc, char *pcText, socklen_t uiSize);

/* PLAX_InetAddr: the IPv4 address of a dotted-decimal text in network byte order; all ones
 * (INADDR_NONE) when the text is refused, 0 for a null text. */
uint32_t PLAX_InetAddr(const char *pcText);

/* ------------------------------------------------------------------------------------------ */
/* Files and directories                                                                      */
/* ------------------------------------------------------------------------------------------ */

/* PLAX_GetFileSize: 0 and the size of the file in *puiSize; -1 for null pointers, a file that
 * cannot be read or is larger than 4 GiB - 1 (the size is then untouched). */
int PLAX_GetFileSize(const char *pcPath, uint32_t *puiSize);

/* Thin wrappers of the C library's stream functions, null-safe: PLAX_Fopen gives null for null
 * arguments; PLAX_Fread 0 for a null buffer or file; PLAX_Fgets null at the end, on error or
 * for null arguments; PLAX_Fclose EOF for a null file. */
FILE *PLAX_Fopen(const char *pcPath, const char *pcMode);
size_t PLAX_Fread(void *pBuf, size_t ulSize, size_t ulCount, FILE *pstFile);
char *PLAX_Fgets(char *pcBuf, int iSize, FILE *pstFile);
int PLAX_Fclose(FILE *pstFile);

typedef DIR *PLAX_DIR_H;
typedef struct dirent PLAX_DIRENT_S;

/* PLAX_OpenDir: a directory handle, null on failure or for a null path. */
PLAX_DIR_H PLAX_OpenDir(const char *pcPath);

/* PLAX_ReadDir_S: copies the next entry into *pstEntry and sets *ppstResult to pstEntry; at the
 * end returns 0 with *ppstResult null. -1 for a null argument; the system's error number when
 * reading fails. Each handle is read by one thread at a time. */
int PLAX_ReadDir_S(PLAX_DIR_H hDir, PLAX_DIRENT_S *pstEntry, PLAX_DIRENT_S **ppstResult);

/* PLAX_CloseDir: closes the handle; 0, -1 for null. */
int PLAX_CloseDir(PLAX_DIR_H hDir);

/* ------------------------------------------------------------------------------------------ */
/* Strings                                                                                    */
/* ------------------------------------------------------------------------------------------ */

/* PLAX_StrLen: length in bytes, 0 for a null text. */
uint32_t PLAX_StrLen(const char *pcText);

/* PLAX_StrCmp / PLAX_StrStr: strcmp / strstr; no null checks. */
int PLAX_StrCmp(const char *pcA, const char *pcB);
char *PLAX_StrStr(const char *pcText, const char *pcPart);

/* PLAX_StrToInt32: reads a 32-bit signed number (optional leading white space and sign;
 * decimal, "0x"/"0X" hexadecimal or leading-0 octal; reading stops at the first character that
 * does not belong to the number). 0 with the value in *piValue; 1 (value untouched) when no
 * digit could be read, the value is out of range, or a pointer is null. */
int PLAX_StrToInt32(const char *pcText, int32_t *piValue);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_PLATFORM_PLAX_H */
