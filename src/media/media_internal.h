// Declarations shared by the media control service's files: the media mutex and its scope lock,
// the three media log channels and the log call convention, the media socket layer, and the
// service log that every line of the service itself goes to.
#ifndef LUMORA_MEDIA_MEDIA_INTERNAL_H
#define LUMORA_MEDIA_MEDIA_INTERNAL_H

#include <stdarg.h>
#include <stdio.h>
#include <stdint.h>

#include "common/common_api.h"
#include "platform/plax.h"

struct sockaddr;

// ---- Media mutex ------------------------------------------------------------------------------

// MediaMutex: a recursive platform mutex. The owner may lock it again; each Lock needs its
// Unlock. When the platform mutex cannot be allocated or initialised the object holds none and
// Lock and Unlock do nothing (the service treats construction as infallible).
class MediaMutex {
 public:
  MediaMutex();
  // Waits until a current holder has released the mutex, then destroys it.
  ~MediaMutex();
  MediaMutex(const MediaMutex &) = delete;
  MediaMutex &operator=(const MediaMutex &) = delete;

  void Lock();
  void Unlock() const;
  bool IsValid() const { return m_pstMutex != nullptr; }

 private:
  PLAX_MUTEX_S *m_pstMutex = nullptr;
};

// MediaLocker: holds a MediaMutex for the lifetime of a scope.
class MediaLocker {
 public:
  explicit MediaLocker(MediaMutex &rMutex) : m_rMutex(rMutex) { m_rMutex.Lock(); }
  ~MediaLocker() { m_rMutex.Unlock(); }
  MediaLocker(const MediaLocker &) = delete;
  MediaLocker &operator=(const MediaLocker &) = delete;

 private:
  MediaMutex &m_rMutex;
};

// ---- Media log channels -----------------------------------------------------------------------

typedef enum EN_MEDIA_LOG_INDEX {
  MEDIA_LOG_AUDIO = 0,       // "OrvAudio", "orv_audio.log"; nothing switches it on
  MEDIA_LOG_VIDEO = 1,       // "OrvVideo", "orv_video.log"
  MEDIA_LOG_VIDEOTRACE = 2,  // "OrvVideoTrace", "orv_videotrace.log"
  MEDIA_LOG_COUNT = 3
} EN_MEDIA_LOG_INDEX;

// Largest maximum size MediaLogUpdateParams applies, in KB.
constexpr int kMediaLogMaxSizeKB = 10240;

extern "C" {
// Getters of one channel: null (or 0 for the mode) for an index other than 0, 1, 2.
LogOne *MediaLogGetHandle(uint32_t uiIndex);
LogPrintCallback MediaLogGetFunc(uint32_t uiIndex);
uint32_t MediaLogGetMode(uint32_t uiIndex);
const char *MediaLogGetTag(uint32_t uiIndex);

// MediaLogUpdateParams: sets the print level and maximum size (cut to kMediaLogMaxSizeKB) of the
// channel's open log. 0; 0 without a change for a channel in mode 1; -1 for a bad index or a
// channel without a log.
int MediaLogUpdateParams(uint32_t uiIndex, int iLevel, int iMaxSizeKB);

// MediaLogFlushLogToFile: flushes the channel's open log; does nothing for a bad index or none.
void MediaLogFlushLogToFile(uint32_t uiIndex);

// MediaLogSwitch: switches a channel on (mode 1: lines go to pvFunc; mode 0: the file
// "<pcDir>/<channel file name>" is opened with the size, count and level, or an open one gets
// level and pause) or off (its log is closed, which only pauses it, and its function cleared).
// 0; -1 for a bad index, or in mode 0 for a null, empty or unsafe directory (MediaLogPathIsSafe)
// or a path longer than the log library takes. A log that cannot be opened leaves the channel
// without one and still returns 0.
int MediaLogSwitch(uint32_t uiIndex, bool bOn, const char *pcDir, int iMaxSizeKB, int iFileCount,
                   int iLevel, int iPause, const void *pvFunc, int iMode);
}

// MediaLogPathIsSafe: whether a caller-supplied log directory or file path may be used: not
// null, not empty, shorter than LOG_PATH_MAX, no control characters and no ".." component.
bool MediaLogPathIsSafe(const char *pcPath);

// The syslog level of a log level (ERROR 3, WARN 4, INFO 6, DEBUG 7).
constexpr unsigned int MediaSyslogLevel(uint32_t uiLevel) {
  return uiLevel == E_LOG_ERROR ? 3u : uiLevel == E_LOG_WARN ? 4u : uiLevel == E_LOG_INFO ? 6u : 7u;
}

// MediaLogWrite: one line on channel uiIndex by the log call convention: the host function in
// mode 1 when one is set (through WriteLog with the call site's record), else the channel's file
// log, else nowhere.
void MediaLogWrite(uint32_t uiIndex, const _LogBasicInfo *pstInfo, uint32_t uiLevel,
                   const char *pcFile, ...);

// A line on a media log channel, with the call site's constant record.
#define MEDIA_CHAN_LOG(index, level, fmt, ...)                                                   \
  do {                                                                                           \
    static const _LogBasicInfo kMediaLogSite_ = {fmt, MediaLogGetTag(index), __func__, __LINE__, \
                                                 MediaSyslogLevel(level)};                       \
    if (false) (void)printf(fmt, ##__VA_ARGS__); /* format checking only */                      \
    MediaLogWrite((index), &kMediaLogSite_, (level), __FILE__, ##__VA_ARGS__);                   \
  } while (0)

// ---- Service log ------------------------------------------------------------------------------

// The service log's sink, by the same convention with the empty tag: the host function when the
// mode is 1 and one is set, else the service's file log, else nowhere. The three words are read
// by every logging thread; the service start-up and log switch set them.
void MediaServiceLogSet(LogOne *pLog, LogPrintCallback pfnFunc, uint32_t uiMode);
LogOne *MediaServiceLogGetHandle();
void MediaServiceLogWrite(const _LogBasicInfo *pstInfo, uint32_t uiLevel, const char *pcFile, ...);

#define MEDIA_SVC_LOG(level, fmt, ...)                                        \
  do {                                                                        \
    static const _LogBasicInfo kMediaSvcSite_ = {fmt, "", __func__, __LINE__, \
                                                 MediaSyslogLevel(level)};    \
    if (false) (void)printf(fmt, ##__VA_ARGS__); /* format checking only */   \
    MediaServiceLogWrite(&kMediaSvcSite_, (level), __FILE__, ##__VA_ARGS__);  \
  } while (0)
#define MEDIA_LOG_ERR(fmt, ...) MEDIA_SVC_LOG(E_LOG_ERROR, fmt, ##__VA_ARGS__)
#define MEDIA_LOG_WARN(fmt, ...) MEDIA_SVC_LOG(E_LOG_WARN, fmt, ##__VA_ARGS__)
#define MEDIA_LOG_INFO(fmt, ...) MEDIA_SVC_LOG(E_LOG_INFO, fmt, ##__VA_ARGS__)
#define MEDIA_LOG_DEBUG(fmt, ...) MEDIA_SVC_LOG(E_LOG_DEBUG, fmt, ##__VA_ARGS__)

// ---- Media socket layer -----------------------------------------------------------------------

typedef enum EN_MEDIA_SOCK_INDEX { MEDIA_SOCK_VIDEO = 1, MEDIA_SOCK_DATA = 2 } EN_MEDIA_SOCK_INDEX;
typedef enum EN_MEDIA_SOCK_TYPE {
  MEDIA_SOCK_NORMAL = 0,
  MEDIA_SOCK_QSN = 1,  // gateway tunnel
  MEDIA_SOCK_STG = 2   // secure tunnel
} EN_MEDIA_SOCK_TYPE;

// The socket layer has no provider behind it in this system: every operation ignores its
// arguments, writes nothing through its pointers and returns 0 (so sockets are the handle 0,
// binds and sends report success, and the socket type is always normal). The screen stream
// leaves through the projection client's packet-send function instead.
extern "C" {
uint32_t MediaIsInited(EN_MEDIA_SOCK_INDEX enIndex);
uint32_t MediaSockInit(EN_MEDIA_SOCK_INDEX enIndex, EN_MEDIA_SOCK_TYPE enType, const char *pcName);
uint32_t MediaSockUnInit(EN_MEDIA_SOCK_INDEX enIndex);
uint32_t MediaSockSetType(EN_MEDIA_SOCK_INDEX enIndex, EN_MEDIA_SOCK_TYPE enType);
uint32_t MediaGetType(EN_MEDIA_SOCK_INDEX enIndex);
uint32_t MediaSocket(EN_MEDIA_SOCK_INDEX enIndex, int iFamily, int iType, int iProtocol);
uint32_t MediaCloseSock(EN_MEDIA_SOCK_INDEX enIndex, int iSocket);
uint32_t MediaBind(EN_MEDIA_SOCK_INDEX enIndex, int iSocket, const struct sockaddr *pstAddr,
                   int iAddrLen);
uint32_t MediaSendTo(EN_MEDIA_SOCK_INDEX enIndex, int iSocket, const char *pcData, int iLength,
                     int iFlags, const struct sockaddr *pstAddr, int iAddrLen);
uint32_t MediaSetSockOpt(EN_MEDIA_SOCK_INDEX enIndex, int iSocket, int iLevel, int iOption,
                         const char *pcValue, int iValueLen);
uint32_t MediaGetSockName(EN_MEDIA_SOCK_INDEX enIndex, int iSocket, struct sockaddr *pstAddr,
                          int *piAddrLen);
uint32_t MediaStgBindTunnel(EN_MEDIA_SOCK_INDEX enIndex, int iTunnel);
uint32_t MediaStgUnBindTunnel(EN_MEDIA_SOCK_INDEX enIndex);
uint32_t MediaStgGetTunnelBufSize(EN_MEDIA_SOCK_INDEX enIndex);
}

#endif  // LUMORA_MEDIA_MEDIA_INTERNAL_H
