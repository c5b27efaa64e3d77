#include "engine/channel/core/vxe_video_util.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "engine/transport/wrappers/trace.h"
#include "platform/plax_scoped_lock.h"
#include "platform/plax_securec.h"

VXE_VIDEO_GLOBAL_INFO_S gstGlobalInfo = {
    {0}, {0}, {}, nullptr, nullptr, PLAX_MUTEX_INITIALIZER, PLAX_MUTEX_INITIALIZER, {0}, 0, {},
    0,   0,   0,  {},      {}};
VXE_VIDEO_ENGINE_CTX_S g_stVideoEngineCtx = {};

namespace {

using vxe_engine::kTraceError;
using vxe_engine::kTraceKindApi;
using vxe_engine::kTraceWarning;

constexpr int kKindApi = 1;
constexpr int kKindStats = 3;
constexpr int kKindKeyEvent = 5;

// Writes one line to a file; true when every byte went out.
bool WriteLine(VXE_VIDEO_LOG_FILE_S &stFile, const char *pcText, uint32_t uiLength, bool bFlush) {
  if (stFile.bOpen == 0 || stFile.pFile == nullptr) return false;
  const size_t ulWritten = fwrite(pcText, 1, uiLength, stFile.pFile);
  if (bFlush) (void)fflush(stFile.pFile);
  return ulWritten == uiLength;
}

// A counted write; a file that reached its limit starts again from its beginning, cut to a
// quarter of the limit.
void CountAndWrap(VXE_VIDEO_LOG_FILE_S &stFile, uint32_t uiLength, bool bErrorLog) {
  const uint64_t ullWritten = static_cast<uint64_t>(stFile.uiWritten) + uiLength;
  if (ullWritten < stFile.uiLimit) {
    stFile.uiWritten = static_cast<uint32_t>(ullWritten);
    return;
  }
  stFile.uiWritten = stFile.uiLimit;
  const off_t llQuarter = static_cast<off_t>(stFile.uiLimit / 4);
  if (bErrorLog) {
    (void)fflush(stFile.pFile);
    (void)VXE_Ftruncate(fileno(stFile.pFile), llQuarter);
    if (fseek(stFile.pFile, 0, SEEK_SET) == 0) stFile.uiWritten = 0;
    return;
  }
  if (fseek(stFile.pFile, 0, SEEK_SET) != 0) return;
  const int iFd = fileno(stFile.pFile);
  if (iFd >= 0) (void)VXE_Ftruncate(iFd, llQuarter);
  stFile.uiWritten = 0;
}

void WriteCounted(int iFile, const char *pcText, uint32_t uiLength, bool bFlush) {
  VXE_VIDEO_LOG_FILE_S &stFile = gstGlobalInfo.astLogFile[iFile];
  if (!WriteLine(stFile, pcText, uiLength, bFlush)) return;
  CountAndWrap(stFile, uiLength, iFile == VXE_LOG_FILE_ERROR);
}

}  // namespace

extern "C" {

uint32_t VXE_Video_Trace(void *, void *, void *, int iKind, int iLevel, int iFromWriter,
                         char *pcText) {
  if (gstGlobalInfo.bEngineInited.load() == 0 || pcText == nullptr) return 0;
  const size_t ulLength = strlen(pcText);
  uint32_t uiLength = static_cast<uint32_t>(ulLength);

  VXE_VIDEO_LOG_ENCRYPT_FN pfnEncrypt = nullptr;
  void *pEncryptContext = nullptr;
  bool bCopyFailed = false;
  {
    PlaxScopedLock lock(&gstGlobalInfo.stLogMutex);
    // Only the delivery at once counts: the writer thread hands every line over again later, and
    // an older error line of its queue would otherwise replace a newer one already recorded.
    if (iKind == kKindApi && iLevel == 0 && iFromWriter == 0) {
      // Cut to the text's size and always terminated, so its reader never runs past it.
      char *pcLast = g_stVideoEngineCtx.acLastErrorMsg;
      const size_t ulCopy =
          ulLength < VXE_VIDEO_LAST_ERROR_BYTES - 1 ? ulLength : VXE_VIDEO_LAST_ERROR_BYTES - 1;
      if (memcpy_s(pcLast, VXE_VIDEO_LAST_ERROR_BYTES, pcText, ulCopy) != 0) {
        bCopyFailed = true;
      } else {
        pcLast[ulCopy] = '\0';
      }
    }
    pfnEncrypt = gstGlobalInfo.pfnLogEncrypt;
    pEncryptContext = gstGlobalInfo.pLogEncryptContext;
  }
  // Traced outside the log mutex: the line comes back through this sink.
  if (bCopyFailed) VXE_TRACE(kTraceKindApi, kTraceError, 0, "memcpy_s failed");

  const char *pcOut = pcText;
  char acEncrypted[VXE_VIDEO_ENCRYPT_OUT_BYTES] = {};
  if (pfnEncrypt != nullptr) {
    int32_t iOutLength = 0;
    const int iResult = pfnEncrypt(pEncryptContext, pcText, uiLength, acEncrypted, &iOutLength);
    if (iResult != 0) return static_cast<uint32_t>(iResult);
    if (iOutLength < 1 || iOutLength > static_cast<int32_t>(VXE_VIDEO_ENCRYPT_OUT_BYTES - 1)) {
      return 0;
    }
    const uint32_t uiOutLength = static_cast<uint32_t>(iOutLength);
    acEncrypted[VXE_VIDEO_ENCRYPT_OUT_BYTES - 1] = '\0';
    pcOut = acEncrypted;
    uiLength = uiOutLength;
  }

  const uint32_t uiLogLevel = gstGlobalInfo.eLogLevel.load();
  PlaxScopedLock lock(&gstGlobalInfo.stLogMutex);
  if (iFromWriter != 0) {
    if (uiLogLevel == 4) WriteCounted(VXE_LOG_FILE_ALL, pcOut, uiLength, false);
    if (iKind == kKindStats && uiLogLevel >= 3) {
      WriteCounted(VXE_LOG_FILE_IO, pcOut, uiLength, false);
    } else if (iKind == kKindKeyEvent) {
      WriteCounted(VXE_LOG_FILE_TRACE, pcOut, uiLength, false);
    }
    return 0;
  }
  if (iKind == kKindApi) {
    WriteCounted(VXE_LOG_FILE_API, pcOut, uiLength, true);
    return 0;
  }
  if (iKind == kKindKeyEvent) WriteCounted(VXE_LOG_FILE_TRACE, pcOut, uiLength, false);
  if (iLevel == 0 && uiLogLevel >= 2) WriteCounted(VXE_LOG_FILE_ERROR, pcOut, uiLength, true);
  return 0;
}

void Reset_Global_Info(void) {
  static const int kCloseOrder[] = {VXE_LOG_FILE_API, VXE_LOG_FILE_IO, VXE_LOG_FILE_ERROR,
                                    VXE_LOG_FILE_ALL, VXE_LOG_FILE_TRACE};
  PlaxScopedLock lock(&gstGlobalInfo.stLogMutex);
  for (int iFile : kCloseOrder) {
    VXE_VIDEO_LOG_FILE_S &stFile = gstGlobalInfo.astLogFile[iFile];
    if (stFile.pFile == nullptr) continue;
    (void)fclose(stFile.pFile);
    stFile.pFile = nullptr;
    stFile.bOpen = 0;
  }
  if (memset_s(g_stVideoEngineCtx.acLastErrorMsg, sizeof g_stVideoEngineCtx.acLastErrorMsg, 0,
               sizeof g_stVideoEngineCtx.acLastErrorMsg) != 0) {
    VXE_TRACE(kTraceKindApi, kTraceError, 0, "memset_s failed");
  }
}

uint32_t VXE_Video_RawVideoTypeConversionFrom(int32_t iEngineType, uint32_t *puiCode) {
  static const uint32_t kCodes[] = {100, 101, 102, 103, 100, 200, 201,
                                    202, 204, 205, 300, 104, 105};
  if (puiCode == nullptr) return VXE_VIDEO_UTIL_ERR_INVALID_PARAM;
  if (iEngineType >= 0 && iEngineType < static_cast<int32_t>(sizeof kCodes / sizeof kCodes[0])) {
    *puiCode = kCodes[iEngineType];
    return 0;
  }
  *puiCode = 999;
  if (iEngineType != 99) {
    VXE_TRACE(kTraceKindApi, kTraceWarning, 0, "RawVideoType[%d] is unknown!", iEngineType);
  }
  return 0;
}

uint32_t RawVideoTypeConversionTo(uint32_t uiCode, int32_t *piEngineType) {
  static const struct {
    uint32_t uiCode;
    int32_t iType;
  } kTable[] = {{100, 0}, {101, 1},  {102, 2}, {103, 3}, {104, 11}, {105, 12}, {200, 5}, {201, 6},
                {202, 7}, {203, 14}, {204, 8}, {205, 9}, {300, 10}, {301, 16}, {999, 99}};
  if (piEngineType == nullptr) return VXE_VIDEO_UTIL_ERR_INVALID_PARAM;
  for (const auto &stEntry : kTable) {
    if (stEntry.uiCode != uiCode) continue;
    *piEngineType = stEntry.iType;
    return 0;
  }
  *piEngineType = 99;
  VXE_TRACE(kTraceKindApi, kTraceError, 0, "RawVideoType[%d] is invalid !",
            static_cast<int>(uiCode));
  return VXE_VIDEO_UTIL_ERR_INVALID_PARAM;
}

uint32_t VXE_Video_CodecTypeConversionTo(uint32_t uiCodecType, vxe_engine::VideoCodec *pCodec) {
  using vxe_engine::VideoCodecType;
  static const struct {
    uint32_t uiCode;
    VideoCodecType eType;
  } kTable[] = {{1000, vxe_engine::kVideoCodecH264Soft}, {1001, vxe_engine::kVideoCodecH264Hard},
                {1010, vxe_engine::kVideoCodecH263},     {1020, vxe_engine::kVideoCodecSvcSoft},
                {1030, vxe_engine::kVideoCodecH265Soft}, {1031, vxe_engine::kVideoCodecH265Hard}};
  if (pCodec == nullptr) return VXE_VIDEO_UTIL_ERR_INVALID_PARAM;
  for (const auto &stEntry : kTable) {
    if (stEntry.uiCode != uiCodecType) continue;
    pCodec->codecType = stEntry.eType;
    return 0;
  }
  pCodec->codecType = vxe_engine::kVideoCodecUnknown;
  VXE_TRACE(kTraceKindApi, kTraceError, 0, "InCodecType[%d] is invalid !",
            static_cast<int>(uiCodecType));
  return VXE_VIDEO_UTIL_ERR_INVALID_PARAM;
}

uint32_t VXE_Video_ERtpTypeConvert(uint32_t uiType, uint32_t *puiOut) {
  static const uint32_t kModes[] = {1, 3, 2};
  if (puiOut == nullptr || uiType >= sizeof kModes / sizeof kModes[0]) {
    VXE_TRACE(kTraceKindApi, kTraceError, 0, "eRtpType[%d] is invalid !", static_cast<int>(uiType));
    return VXE_VIDEO_UTIL_ERR_INVALID_PARAM;
  }
  *puiOut = kModes[uiType];
  return 0;
}

uint32_t VXE_Video_H265ERtpTypeConvert(uint32_t uiType, uint32_t *puiOut) {
  if (puiOut == nullptr) return 0xFFFFFFFFu;
  return VXE_Video_ERtpTypeConvert(uiType, puiOut);
}

uint32_t VXE_Video_Channel_FindFreeIndex(void *const *ppTable, uint32_t uiCount) {
  if (ppTable == nullptr) return uiCount;
  for (uint32_t i = 0; i < uiCount; ++i) {
    if (ppTable[i] == nullptr) return i;
  }
  return uiCount;
}

int32_t VXE_Video_Channel_FindHandle(void *const *ppTable, int32_t iCount, void *const *ppHandle) {
  if (ppTable == nullptr || ppHandle == nullptr) return iCount;
  for (int32_t i = 0; i < iCount; ++i) {
    if (ppTable[i] == *ppHandle) return i;
  }
  return iCount;
}

uint32_t VXE_Video_Encode_GetChannelCount(uint32_t uiType) {
  constexpr uint32_t kRtcpOnly = 2;
  uint32_t uiCount = 0;
  for (const STRU_ENCODER_CHANNEL_HANDLE *pstHandle : g_stVideoEngineCtx.apstEncChannel) {
    if (pstHandle == nullptr) continue;
    const bool bRtcpOnly = pstHandle->eChannelType == kRtcpOnly;
    if (bRtcpOnly == (uiType == kRtcpOnly)) ++uiCount;
  }
  return uiCount;
}

int VXE_RealPath(char *pcOut, uint32_t uiOutSize, const char *pcPath) {
  if (pcOut == nullptr || pcPath == nullptr) return -1;
  // The system allocates the result, so a long resolution can never overrun a fixed buffer.
  char *pcResolved = realpath(pcPath, nullptr);
  if (pcResolved == nullptr) return -1;
  const size_t ulLength = strlen(pcResolved);
  int iResult = 0;
  if (ulLength > VXE_VIDEO_REAL_PATH_MAX || ulLength + 1 > uiOutSize) {
    iResult = -1;
  } else if (memcpy_s(pcOut, uiOutSize, pcResolved, ulLength + 1) != 0) {
    VXE_TRACE(kTraceKindApi, kTraceError, 0, "memcpy_s failed");
    iResult = -1;
  }
  free(pcResolved);
  return iResult;
}

int VXE_Ftruncate(int iFd, off_t llLength) {
  return ftruncate(iFd, llLength);
}

}  // extern "C"
