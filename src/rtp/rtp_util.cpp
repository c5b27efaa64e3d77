// Utilities of the RTP stack: allocation hooks, clocks, wrap-around arithmetic, NTP time and
// round-trip time, network addresses, random numbers, a windowed average, bounded text building
// with a table renderer, and the stack's own log file.
#include <arpa/inet.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "common/common_api.h"
#include "rtp/rtp_internal.h"

namespace {

std::atomic<RtpMemAllocFn> g_pfnRtpAlloc{nullptr};
std::atomic<RtpMemFreeFn> g_pfnRtpFree{nullptr};
std::atomic<uint32_t> g_uiRtpLogHandle{0};

constexpr uint32_t kNtpUnixOffset = 0x83AA7E80u;  // seconds from 1900 to 1970
constexpr uint32_t kNtpFracPerMs = 4294967u;      // 2^32 / 1000
constexpr int32_t kRttMaxMs = 3000;               // round-trip times from 3 s on are discarded
constexpr uint32_t kLogPathMax = 255;
const char kLogFileName[] = "media_process.log";
constexpr size_t kFmtValueMax = 64;  // a formatted table value holds at most 63 characters

uint32_t StringCatV(char *pcText, uint32_t uiSize, const char *pcFormat, va_list args) {
  if (pcText == nullptr || pcFormat == nullptr || uiSize == 0) return 0;
  const size_t ulLen = strnlen(pcText, uiSize);
  if (ulLen + 1 >= uiSize) return 0;  // already full
  const size_t ulRoom = uiSize - ulLen;
  const int iWritten = vsnprintf_s(pcText + ulLen, ulRoom, ulRoom - 1, pcFormat, args);
  if (iWritten <= 0) {
    pcText[ulLen] = '\0';  // a piece that does not fit is left out whole
    return 0;
  }
  return static_cast<uint32_t>(iWritten);
}

// Formats one table value into pcOut (kFmtValueMax bytes); returns its length.
size_t FormatValue(const RtpFmtValue &stValue, char *pcOut) {
  const char *pcSuffix = stValue.pcSuffix != nullptr ? stValue.pcSuffix : "";
  int iLen = -1;
  pcOut[0] = '\0';
  switch (stValue.uiType) {
    case RTP_FMT_TEXT: {
      const auto *pcText = reinterpret_cast<const char *>(static_cast<uintptr_t>(stValue.ulValue));
      iLen =
          snprintf_s(pcOut, kFmtValueMax, kFmtValueMax - 1, "%s", pcText != nullptr ? pcText : "");
      break;
    }
    case RTP_FMT_UINT:
      iLen = snprintf_s(pcOut, kFmtValueMax, kFmtValueMax - 1, "%u%s",
                        static_cast<uint32_t>(stValue.ulValue), pcSuffix);
      break;
    case RTP_FMT_HEX:
      iLen = snprintf_s(pcOut, kFmtValueMax, kFmtValueMax - 1, "0x%x%s",
                        static_cast<uint32_t>(stValue.ulValue), pcSuffix);
      break;
    case RTP_FMT_FLOAT:
      iLen = snprintf_s(
          pcOut, kFmtValueMax, kFmtValueMax - 1, "%.1f%s",
          static_cast<double>(static_cast<float>(static_cast<uint32_t>(stValue.ulValue))),
          pcSuffix);
      break;
    case RTP_FMT_BOOL:
      iLen = snprintf_s(pcOut, kFmtValueMax, kFmtValueMax - 1, "%s",
                        stValue.ulValue != 0 ? "ture" : "false");
      break;
    case RTP_FMT_INT:
      iLen = snprintf_s(pcOut, kFmtValueMax, kFmtValueMax - 1, "%d%s",
                        static_cast<int32_t>(static_cast<uint32_t>(stValue.ulValue)), pcSuffix);
      break;
    default:
      break;
  }
  if (iLen <= 0) {
    pcOut[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(iLen);
}

size_t TextLen(const char *pcText) {
  return pcText == nullptr ? 0 : std::strlen(pcText);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------------------------

void RtpUtilUseExternalMem(RtpMemAllocFn pfnAlloc, RtpMemFreeFn pfnFree) {
  g_pfnRtpAlloc.store(pfnAlloc, std::memory_order_release);
  g_pfnRtpFree.store(pfnFree, std::memory_order_release);
}

void *RtpUtilMemMalloc(size_t ulSize, const char *pcFile, const char *pcFunc, uint32_t uiLine) {
  if (ulSize == 0) return nullptr;
  const RtpMemAllocFn pfnAlloc = g_pfnRtpAlloc.load(std::memory_order_acquire);
  if (pfnAlloc != nullptr) return pfnAlloc(ulSize, pcFile, pcFunc, uiLine);
  return std::malloc(ulSize);
}

void RtpUtilMemFree(void *pMem) {
  if (pMem == nullptr) return;
  const RtpMemFreeFn pfnFree = g_pfnRtpFree.load(std::memory_order_acquire);
  if (pfnFree != nullptr) {
    pfnFree(pMem);
    return;
  }
  std::free(pMem);
}

// ---------------------------------------------------------------------------------------------
// Clocks and arithmetic
// ---------------------------------------------------------------------------------------------

uint32_t RtpUtilMsTime(void) {
  return PLAX_GetSysRunTime();
}

uint32_t RtpUtilUsec(void) {
  return static_cast<uint32_t>(PLAX_GetMonoTimeUs());
}

int64_t RtpUtilUsecDif(uint64_t ulA, uint64_t ulB) {
  constexpr uint64_t kMax = 0x7FFFFFFFFFFFFFFFull;
  if (ulA < ulB) return static_cast<int64_t>(ulA - ulB);  // negative, two's complement
  const uint64_t ulDiff = ulA - ulB;
  if (ulDiff < kMax) return static_cast<int64_t>(ulDiff);
  return static_cast<int64_t>((kMax - ulA) + ulB);
}

int32_t RtpUtilU32Dif(uint32_t uiA, uint32_t uiB) {
  // The distance on the 32-bit circle, from b forward to a; half a turn or more counts as
  // negative, so 0x10 is 32 after 0xFFFFFFF0 and 0xFFFFFFF0 is 32 before 0x10.
  return static_cast<int32_t>(uiA - uiB);
}

uint32_t RtpUtilSeq2Idx(uint32_t uiReference, uint16_t usSeq) {
  uint32_t uiCycle = uiReference >> 16;
  const uint32_t uiRef = uiReference & 0xFFFFu;
  const uint32_t uiSeq = usSeq;
  if (uiRef < 0x8000u) {
    if (uiRef + 0x8000u < uiSeq && uiCycle > 0) --uiCycle;  // belongs to the previous cycle
  } else if (uiSeq + 0x8000u < uiRef) {
    ++uiCycle;  // wrapped
  }
  return (uiCycle << 16) | uiSeq;
}

void RtpUtilGetNTPTime(uint32_t *puiSeconds, uint32_t *puiFraction) {
  const uint32_t uiNow = RtpUtilMsTime();
  if (puiSeconds != nullptr) *puiSeconds = uiNow / 1000u + kNtpUnixOffset;
  if (puiFraction != nullptr) *puiFraction = (uiNow % 1000u) * kNtpFracPerMs;
}

void RtpUtilCalcRTT(const RtcpReportBlock *pstBlock, uint32_t *puiRttMs) {
  if (pstBlock == nullptr || puiRttMs == nullptr || pstBlock->uiLsr == 0) return;
  uint32_t uiSec = 0;
  uint32_t uiFrac = 0;
  RtpUtilGetNTPTime(&uiSec, &uiFrac);
  const uint32_t uiMid = (uiSec << 16) | (uiFrac >> 16);
  const int32_t iSinceLsr = RtpUtilU32Dif(uiMid, pstBlock->uiLsr);
  if (iSinceLsr <= 0) return;
  // The peer cannot have held the report longer than the time since it was sent.
  if (pstBlock->uiDlsr > static_cast<uint32_t>(iSinceLsr)) return;
  const int32_t iNet = RtpUtilU32Dif(static_cast<uint32_t>(iSinceLsr), pstBlock->uiDlsr);
  // Both values come from the peer: compute wide so no product overflows.
  const int64_t lRtt = iNet >= 1 ? static_cast<int64_t>(iNet) * 1000 / 65536 : 0;
  if (lRtt > 0 && lRtt < kRttMaxMs) *puiRttMs = static_cast<uint32_t>(lRtt);
}

uint32_t RtpUtilCheckSortedArray(const uint32_t *puiArray, uint32_t uiCount, uint32_t uiValue) {
  if (puiArray == nullptr || uiCount == 0) return 0;
  const bool bAscending = puiArray[0] <= puiArray[uiCount - 1];
  uint32_t uiLo = 0;
  uint32_t uiHi = uiCount;  // [lo, hi)
  while (uiLo < uiHi) {
    const uint32_t uiMid = uiLo + (uiHi - uiLo) / 2;
    const uint32_t uiAt = puiArray[uiMid];
    if (uiAt == uiValue) return 1;
    if ((uiAt < uiValue) == bAscending)
      uiLo = uiMid + 1;
    else
      uiHi = uiMid;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Addresses
// ---------------------------------------------------------------------------------------------

void RtpUtilFillNwAddress(RtpNwAddress *pstAddr, const char *pcText, uint16_t usPort) {
  if (pstAddr == nullptr) return;
  uint8_t aucV4[4] = {0};
  uint8_t aucV6[16] = {0};
  if (pcText != nullptr && PLAX_Inet_Pton(AF_INET, pcText, aucV4) == 1) {
    pstAddr->usFamily = AF_INET;
    std::memcpy(pstAddr->aucIpv4, aucV4, sizeof(aucV4));
  } else if (pcText != nullptr && PLAX_Inet_Pton(ORV_Socket_Get_AF_INET6(), pcText, aucV6) == 1) {
    pstAddr->usFamily = static_cast<uint16_t>(ORV_Socket_Get_AF_INET6());
    std::memcpy(pstAddr->aucIpv6, aucV6, sizeof(aucV6));
  }
  pstAddr->usPort = htons(usPort);
}

char *RtpUtilNwAddressString(const RtpNwAddress *pstAddr, char *pcText, uint32_t uiSize) {
  if (pstAddr == nullptr || pcText == nullptr || uiSize == 0) return nullptr;
  const void *pSrc = nullptr;
  int iFamily = 0;
  if (pstAddr->usFamily == AF_INET) {
    iFamily = AF_INET;
    pSrc = pstAddr->aucIpv4;
  } else if (pstAddr->usFamily == ORV_Socket_Get_AF_INET6()) {
    iFamily = ORV_Socket_Get_AF_INET6();
    pSrc = pstAddr->aucIpv6;
  } else {
    return nullptr;
  }
  return PLAX_Inet_Ntop(iFamily, pSrc, pcText, uiSize) != nullptr ? pcText : nullptr;
}

uint32_t RtpUtilCheckLocalPort(uint32_t uiFamily, uint32_t uiProtocol, uint16_t usPort) {
  const char *pcProto = uiProtocol == 6 ? "tcp" : (uiProtocol == 17 ? "udp" : "raw");
  const char *pcSuffix = uiFamily == AF_INET ? "" : "6";
  char acPath[64] = {0};
  char acNeedle[16] = {0};
  if (snprintf_s(acPath, sizeof(acPath), sizeof(acPath) - 1, "/proc/net/%s%s", pcProto, pcSuffix) <
          0 ||
      snprintf_s(acNeedle, sizeof(acNeedle), sizeof(acNeedle) - 1, ":%04X", usPort) < 0)
    return 0;
  FILE *pstFile = PLAX_Fopen(acPath, "r");
  if (pstFile == nullptr) return 0;
  char acLine[64] = {0};  // the table is read 63 characters at a time
  uint32_t uiFound = 0;
  while (uiFound == 0 && PLAX_Fgets(acLine, sizeof(acLine), pstFile) != nullptr) {
    if (PLAX_StrStr(acLine, acNeedle) != nullptr) uiFound = 1;
  }
  (void)PLAX_Fclose(pstFile);
  return uiFound;
}

// ---------------------------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------------------------

uint32_t RtpUtilRand(void) {
  uint32_t uiValue = 0;
  if (ORV_CPYPT_RealRandom(&uiValue, sizeof(uiValue)) != ORV_CRYPT_OK) return 0;
  return uiValue;
}

RtpAvg *RtpUtilInitAvg(uint32_t uiWindow) {
  auto *pstAvg =
      static_cast<RtpAvg *>(RtpUtilMemMalloc(sizeof(RtpAvg), __FILE__, __func__, __LINE__));
  if (pstAvg == nullptr) return nullptr;
  *pstAvg = RtpAvg{};
  pstAvg->ulWindow = uiWindow;
  return pstAvg;
}

uint32_t RtpUtilAddAvgVal(RtpAvg *pstAvg, int64_t lValue) {
  if (pstAvg == nullptr) return 0;
  const auto lWindow = static_cast<int64_t>(pstAvg->ulWindow);
  if (pstAvg->lCount < lWindow) {
    if (pstAvg->lCount == 0) {
      pstAvg->lMax = lValue;
      pstAvg->lMin = lValue;
    } else if (lValue > pstAvg->lMax) {
      pstAvg->lMax = lValue;
    } else if (lValue < pstAvg->lMin) {
      pstAvg->lMin = lValue;
    }
    pstAvg->lSum += lValue;
    pstAvg->lCount += 1;
  } else {
    // The old average stays as one sample beside the new value.
    pstAvg->lMax = lValue;
    pstAvg->lMin = lValue;
    pstAvg->lSum = (pstAvg->lCount != 0 ? pstAvg->lSum / pstAvg->lCount : 0) + lValue;
    pstAvg->lCount = 2;
  }
  return pstAvg->lCount >= lWindow ? 1 : 0;
}

int64_t RtpUtilAvgVal(const RtpAvg *pstAvg) {
  if (pstAvg == nullptr || pstAvg->lCount == 0) return 0;
  return pstAvg->lSum / pstAvg->lCount;
}
int64_t RtpUtilAvgHistoryMax(const RtpAvg *pstAvg) {
  return pstAvg == nullptr ? 0 : pstAvg->lMax;
}
int64_t RtpUtilAvgHistoryMin(const RtpAvg *pstAvg) {
  return pstAvg == nullptr ? 0 : pstAvg->lMin;
}

void RtpUtilAvgRest(RtpAvg *pstAvg) {
  if (pstAvg == nullptr) return;
  pstAvg->lCount = 0;
  pstAvg->lSum = 0;
}

void RtpUtilAvgFree(RtpAvg **ppstAvg) {
  if (ppstAvg == nullptr || *ppstAvg == nullptr) return;
  RtpUtilMemFree(*ppstAvg);
  *ppstAvg = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------------------------

uint32_t RtpUtilStringCat(char *pcText, uint32_t uiSize, const char *pcFormat, ...) {
  va_list args;
  va_start(args, pcFormat);
  const uint32_t uiLen = StringCatV(pcText, uiSize, pcFormat, args);
  va_end(args);
  return uiLen;
}

uint32_t RtpUtilStringCatFmtString(char *pcText, uint32_t uiSize, const RtpFmtRow *pstRows,
                                   uint32_t uiRowCount) {
  if (pcText == nullptr || pstRows == nullptr) return 0;
  // Widths: the longest row name, and per column the longest value name and formatted value.
  int iHeader = 0;
  uint32_t uiColumns = 0;
  for (uint32_t r = 0; r < uiRowCount; ++r) {
    const int iName = static_cast<int>(TextLen(pstRows[r].pcName));
    if (iName > iHeader) iHeader = iName;
    if (pstRows[r].pstValues != nullptr && pstRows[r].uiValueCount > uiColumns)
      uiColumns = pstRows[r].uiValueCount;
  }
  char acValue[kFmtValueMax];
  uint32_t uiTotal = 0;
  for (uint32_t r = 0; r < uiRowCount; ++r) {
    const RtpFmtRow &row = pstRows[r];
    if (row.pstValues == nullptr || row.uiValueCount == 0) continue;
    if (row.pcName != nullptr)
      uiTotal += RtpUtilStringCat(pcText, uiSize, " %-*s: ", iHeader, row.pcName);
    for (uint32_t c = 0; c < row.uiValueCount && c < uiColumns; ++c) {
      if (FormatValue(row.pstValues[c], acValue) == 0) continue;
      int iNameW = 0;
      int iValueW = 0;
      char acOther[kFmtValueMax];
      for (uint32_t o = 0; o < uiRowCount; ++o) {
        if (pstRows[o].pstValues == nullptr || c >= pstRows[o].uiValueCount) continue;
        const int iN = static_cast<int>(TextLen(pstRows[o].pstValues[c].pcName));
        const int iV = static_cast<int>(FormatValue(pstRows[o].pstValues[c], acOther));
        if (iN > iNameW) iNameW = iN;
        if (iV > iValueW) iValueW = iV;
      }
      const char *pcName = row.pstValues[c].pcName != nullptr ? row.pstValues[c].pcName : "";
      uiTotal += RtpUtilStringCat(pcText, uiSize, "%-*s = %-*s ", iNameW, pcName, iValueW, acValue);
    }
    uiTotal += RtpUtilStringCat(pcText, uiSize, "\r\n");
  }
  return uiTotal;
}

// ---------------------------------------------------------------------------------------------
// Log
// ---------------------------------------------------------------------------------------------

uint32_t RTPLogStart(uint32_t uiLevel, uint32_t uiMaxKb, uint32_t uiFiles,
                     const char *pcDirectory) {
  if (pcDirectory == nullptr || pcDirectory[0] == '\0') return 0;
  char acPath[kLogPathMax + 1] = {0};
  const size_t ulDirLen = strnlen(pcDirectory, kLogPathMax + 1);
  const bool bHasSlash = ulDirLen > 0 && pcDirectory[ulDirLen - 1] == '/';
  if (strcpy_s(acPath, sizeof(acPath), pcDirectory) != 0 ||
      (!bHasSlash && strcat_s(acPath, sizeof(acPath), "/") != 0) ||
      strcat_s(acPath, sizeof(acPath), kLogFileName) != 0)
    return 0;  // the path does not fit: nothing is opened
  tagLOG_START_PARAM stParam{};
  stParam.pcFilePath = acPath;
  stParam.uiMaxSizeKB = uiMaxKb;
  stParam.uiFileCount = uiFiles;
  stParam.uiLevel = uiLevel;
  const uint32_t uiHandle = LogOne_StartLog(&stParam);
  const uint32_t uiOld = g_uiRtpLogHandle.exchange(uiHandle, std::memory_order_acq_rel);
  if (uiOld != 0 && uiOld != uiHandle) (void)LogOne_CloseLog(uiOld);
  return uiHandle;
}

uint32_t RtpSetLog(uint32_t uiLevel, uint32_t uiMaxKb, uint32_t uiFiles, const char *pcDirectory) {
  return RTPLogStart(uiLevel, uiMaxKb, uiFiles, pcDirectory);
}

void RTPLogPrintf(const char *pcTag, uint32_t uiLevel, const char *pcFunc, const char *pcFile,
                  uint32_t uiLine, const char *pcFormat, ...) {
  const uint32_t uiHandle = g_uiRtpLogHandle.load(std::memory_order_acquire);
  if (uiHandle == 0 || pcFormat == nullptr) return;
  va_list args;
  va_start(args, pcFormat);
  LogOne_OutputV(uiHandle, pcTag, uiLevel, pcFunc, pcFile, uiLine, pcFormat, args);
  va_end(args);
}

void RTPLogStop(void) {
  const uint32_t uiHandle = g_uiRtpLogHandle.exchange(0, std::memory_order_acq_rel);
  if (uiHandle != 0) (void)LogOne_CloseLog(uiHandle);
}
