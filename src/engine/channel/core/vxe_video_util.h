// Plain helpers of the engine's C interface: the trace sink that writes the engine's trace lines
// into the five engine log files, their reset, the conversions between the C interface's type
// codes and the engine's, the lookups in the handle tables, a real-path function and a
// file-truncation wrapper.
//
// They keep no state of their own: they work on the records below, which the C interface owns,
// fills at its start (log level, files, limits, encryption callback, encoder-channel table) and
// clears at its exit.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VXE_VIDEO_UTIL_H
#define LUMORA_ENGINE_CHANNEL_CORE_VXE_VIDEO_UTIL_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "engine/channel/api/vxe_v_internal.h"
#include "engine/coding/video_codec_types.h"
#include "platform/plax.h"

// Result codes of the C interface used here.
#define VXE_VIDEO_UTIL_ERR_INVALID_PARAM 0xF0000001u

// The engine log files, in this order in the global record.
enum {
  VXE_LOG_FILE_API = 0,  // "vxe_v_log_api.txt"
  VXE_LOG_FILE_ERROR,    // "vxe_v_log_error.txt"
  VXE_LOG_FILE_IO,       // "vxe_v_log_io.txt"
  VXE_LOG_FILE_ALL,      // "vxe_v_log_all.txt"
  VXE_LOG_FILE_TRACE,    // "vxe_v_log_trace.txt"
  VXE_LOG_FILE_COUNT,
};

// The encoder-channel handle table's size.
#define VXE_VIDEO_MAX_ENC_CHANNELS 30
// The last-error text's size.
#define VXE_VIDEO_LAST_ERROR_BYTES 400
// The output buffer handed to the log-encryption callback (its last byte is always zero).
#define VXE_VIDEO_ENCRYPT_OUT_BYTES 1073
// The longest path VXE_RealPath resolves, without its terminating zero.
#define VXE_VIDEO_REAL_PATH_MAX 1024

typedef struct {
  uint32_t bOpen;
  FILE *pFile;
  uint32_t uiWritten;  // bytes written since the last wrap
  uint32_t uiLimit;    // the size at which the file wraps
} VXE_VIDEO_LOG_FILE_S;

// Log-line encryption (the C interface's VXE_V_LOG_ENCRYPT_CALLBACK): (context, line, length,
// output buffer, output length out) -> 0, or a failure code that drops the line.
typedef VXE_V_LOG_ENCRYPT_CALLBACK VXE_VIDEO_LOG_ENCRYPT_FN;

// The C interface's global information record. The log level, the initialised (started) flag and
// the start count are read without a lock; the log files, the encryption callback and the
// last-error text are guarded by stLogMutex (the trace writer's lock); everything else by
// stApiMutex (the interface lock, not recursive). Lock order: stApiMutex may be held while a
// trace takes stLogMutex, never the reverse.
typedef struct {
  std::atomic<uint32_t> eLogLevel;      // 0 to 4, also the engine's trace filter
  std::atomic<uint32_t> bEngineInited;  // the started flag; written under stApiMutex
  VXE_VIDEO_LOG_FILE_S astLogFile[VXE_LOG_FILE_COUNT];
  VXE_VIDEO_LOG_ENCRYPT_FN pfnLogEncrypt;
  void *pLogEncryptContext;
  PLAX_MUTEX_S stLogMutex;
  PLAX_MUTEX_S stApiMutex;
  std::atomic<int32_t> iReferenceCount;  // the start count
  uint32_t uiLogSize;                    // the caller's log size as given
  char aacLogPath[VXE_LOG_FILE_COUNT][VXE_V_LOG_PATH_LEN];
  uint32_t bH263Enable;  // the three codec-list switches
  uint32_t bH264SoftEnable;
  uint32_t bH265Enable;
  uint32_t auiCodecList[VXE_V_CODEC_LIST_MAX];  // indices into the engine's codec database
  char acLogDir[VXE_V_LOG_DIR_LEN];             // the saved log directory
} VXE_VIDEO_GLOBAL_INFO_S;

// The engine record (the C interface's engine context).
typedef STRU_VIDEO_ENGINE VXE_VIDEO_ENGINE_CTX_S;

extern VXE_VIDEO_GLOBAL_INFO_S gstGlobalInfo;
extern VXE_VIDEO_ENGINE_CTX_S g_stVideoEngineCtx;

extern "C" {

// VXE_Video_Trace: the sink behind the trace adapter. The first three arguments are ignored.
// Does nothing before the engine is initialised. An API-call error line (kind 1, level 0) is
// copied into the last-error text (cut to fit, always terminated). The line passes the
// log-encryption callback when one is set (a non-zero result ends the call with it; an output
// length outside 1..1072 drops the line, result 0) and is written to the log files that its
// delivery (iFromWriter 0: at once, 1: from the trace's writer), kind, level and the log level
// select; a file that reaches its limit is cut to a quarter of it and written again from its
// start. Returns 0 or the callback's failure code.
uint32_t VXE_Video_Trace(void *p1, void *p2, void *p3, int iKind, int iLevel, int iFromWriter,
                         char *pcText);

// Reset_Global_Info: closes the five log files (api, io, error, all, trace) and clears their
// handles and open flags; zero-fills the last-error text.
void Reset_Global_Info(void);

// VXE_Video_RawVideoTypeConversionFrom: engine raw type -> C-interface format code (999 for an
// unknown type, traced). 0, or VXE_VIDEO_UTIL_ERR_INVALID_PARAM for a null output.
uint32_t VXE_Video_RawVideoTypeConversionFrom(int32_t iEngineType, uint32_t *puiCode);
// RawVideoTypeConversionTo: C-interface format code -> engine raw type; an unknown code writes
// 99, is traced and gives VXE_VIDEO_UTIL_ERR_INVALID_PARAM (as does a null output).
uint32_t RawVideoTypeConversionTo(uint32_t uiCode, int32_t *piEngineType);
// VXE_Video_CodecTypeConversionTo: C-interface codec type -> the codecType of pCodec; an unknown
// type writes 23, is traced and gives VXE_VIDEO_UTIL_ERR_INVALID_PARAM (as does null).
uint32_t VXE_Video_CodecTypeConversionTo(uint32_t uiCodecType, vxe_engine::VideoCodec *pCodec);
// VXE_Video_ERtpTypeConvert: H.264 RTP packetisation type 0 -> 1, 1 -> 3, 2 -> 2; another type
// (or a null output) writes nothing, is traced and gives VXE_VIDEO_UTIL_ERR_INVALID_PARAM.
uint32_t VXE_Video_ERtpTypeConvert(uint32_t uiType, uint32_t *puiOut);
// VXE_Video_H265ERtpTypeConvert: the same for H.265; 0xFFFFFFFF (-1) for a null output.
uint32_t VXE_Video_H265ERtpTypeConvert(uint32_t uiType, uint32_t *puiOut);

// VXE_Video_Channel_FindFreeIndex: the first index below uiCount whose entry is null, or uiCount
// when there is none (also for a null table).
uint32_t VXE_Video_Channel_FindFreeIndex(void *const *ppTable, uint32_t uiCount);
// VXE_Video_Channel_FindHandle: the index of the first entry equal to *ppHandle, or iCount when
// there is none (also for iCount of 0 or less and for null arguments).
int32_t VXE_Video_Channel_FindHandle(void *const *ppTable, int32_t iCount, void *const *ppHandle);
// VXE_Video_Encode_GetChannelCount: the encoder-channel handles whose data type is 2 (for
// uiType 2), or whose data type is not 2 (any other uiType).
uint32_t VXE_Video_Encode_GetChannelCount(uint32_t uiType);

// VXE_RealPath: the canonical absolute form of pcPath (every link and "." / ".." resolved) with
// its terminating zero into pcOut. 0, or -1 when an argument is null, the path does not resolve,
// is longer than VXE_VIDEO_REAL_PATH_MAX or does not fit uiOutSize (pcOut is then untouched).
int VXE_RealPath(char *pcOut, uint32_t uiOutSize, const char *pcPath);
// VXE_Ftruncate: ftruncate(iFd, llLength)'s result.
int VXE_Ftruncate(int iFd, off_t llLength);

}  // extern "C"

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VXE_VIDEO_UTIL_H
