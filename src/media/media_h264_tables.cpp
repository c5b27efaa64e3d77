// H.264 capability arithmetic in the service's own level numbering: the largest picture of a
// level, the custom MaxMBPS and MaxFS of a level, the level a frame-size limit needs, the
// macroblock rate of a frame rate, and look-ups in a video capability record. The values are the
// service's own table, not the limits of the H.264 standard's level table.
#include <cstring>

#include "media/media_api.h"
#include "media/media_internal.h"

namespace {

// Own level codes beside the H.264 levels times ten.
constexpr uint16_t kLevel360p = 211;  // 640 x 360
constexpr uint16_t kLevelVga = 212;   // 640 x 480
constexpr uint16_t kLevel576p = 301;  // 1024 x 576

constexpr uint32_t kFmtFallback = 4;  // 352 x 288, for a code outside the ranges

struct PictureFormat {
  uint32_t uiCode;
  uint32_t uiWidth;
  uint32_t uiHeight;
};

// One entry per format code 0 to 93 (index = code).
constexpr PictureFormat kPictureFormats[] = {
    {0, 128, 96},     {1, 176, 144},    {2, 352, 240},    {3, 400, 240},    {4, 352, 288},
    {5, 512, 288},    {6, 480, 320},    {7, 352, 480},    {8, 352, 576},    {9, 640, 360},
    {10, 672, 384},   {11, 576, 448},   {12, 512, 512},   {13, 720, 400},   {14, 640, 480},
    {15, 704, 480},   {16, 768, 448},   {17, 720, 480},   {18, 704, 480},   {19, 800, 480},
    {20, 704, 576},   {21, 848, 480},   {22, 720, 576},   {23, 704, 576},   {24, 800, 600},
    {25, 1024, 576},  {26, 1024, 576},  {27, 1280, 600},  {28, 1024, 768},  {29, 1152, 720},
    {30, 1152, 768},  {31, 1280, 720},  {32, 1120, 834},  {33, 1280, 768},  {34, 1152, 864},
    {35, 1280, 800},  {36, 1152, 900},  {37, 1360, 768},  {38, 1024, 1024}, {39, 1366, 768},
    {40, 1280, 854},  {41, 1280, 960},  {42, 1600, 768},  {43, 1440, 900},  {44, 1280, 1024},
    {45, 1440, 960},  {46, 1600, 900},  {47, 1392, 1050}, {48, 1400, 1050}, {49, 1400, 1080},
    {50, 1408, 1152}, {51, 1600, 1024}, {52, 2048, 858},  {53, 1680, 1050}, {54, 1920, 960},
    {55, 1200, 1600}, {56, 1600, 1200}, {57, 1920, 1080}, {58, 1920, 1080}, {59, 1998, 1080},
    {60, 1920, 1200}, {61, 2048, 1152}, {62, 1792, 1344}, {63, 1828, 1332}, {64, 2048, 1236},
    {65, 1856, 1392}, {66, 1920, 1400}, {67, 1920, 1440}, {68, 2048, 1484}, {69, 2048, 1536},
    {70, 2048, 1556}, {71, 2560, 1600}, {72, 2560, 2048}, {73, 2800, 2100}, {74, 3200, 2048},
    {75, 4096, 1714}, {76, 3200, 2400}, {77, 3840, 2160}, {78, 3996, 2160}, {79, 4096, 2160},
    {80, 3840, 2400}, {81, 3656, 2664}, {82, 4096, 3072}, {83, 4096, 3112}, {84, 5120, 3200},
    {85, 5120, 4096}, {86, 6400, 4096}, {87, 6400, 4800}, {88, 7680, 4320}, {89, 7680, 4800},
    {90, 1280, 544},  {91, 960, 720},   {92, 424, 240},   {93, 848, 480},
};
static_assert(sizeof(kPictureFormats) / sizeof(kPictureFormats[0]) == 94, "94 picture formats");

struct LevelLimits {
  uint16_t usLevel;
  int32_t iMaxMBPS;
  int32_t iMaxFS;
};

// The custom macroblock limits of the levels that have them; every other code gives 0 and 0.
constexpr LevelLimits kLevelLimits[] = {
    {10, 1485, 99},           {11, 3000, 396},           {12, 6000, 396},
    {13, 11880, 396},         {20, 11880, 396},          {21, 19800, 792},
    {22, 54000, 1792},        {30, 54000, 1792},         {31, 115000, 3840},
    {32, 153500, 5120},       {40, 246000, 8192},        {kLevel360p, 31000, 920},
    {kLevelVga, 38500, 1200}, {kLevel576p, 69000, 2304},
};

// Frame-size thresholds of the level derivation, first match wins.
struct FsThreshold {
  uint32_t uiMinFS;
  uint16_t usLevel;
};
constexpr FsThreshold kFsThresholds[] = {
    {36864, 51}, {21760, 50},        {8704, 42}, {7936, 40},        {5120, 32},
    {3584, 31},  {2304, kLevel576p}, {1536, 22}, {1200, kLevelVga}, {920, kLevel360p},
};

constexpr uint8_t kMaxFrameRate = 70;

// Byte positions of the detail entries in a video capability record.
constexpr size_t kCodecDetailOffsets[] = {124, 196, 268, 340, 412};
constexpr uint32_t kCodecDetailTypes[] = {18, 16, 13, 11, 10};
constexpr size_t kH264DetailOffsets[] = {484, 592, 700, 808};
constexpr size_t kType21DetailOffset = 6808;
static_assert(kType21DetailOffset < MEDIA_VIDEO_CAPS_LEN, "the record holds the last entry");

const PictureFormat *FindFormat(uint32_t uiCode) {
  for (const PictureFormat &fmt : kPictureFormats) {
    if (fmt.uiCode == uiCode) return &fmt;
  }
  return nullptr;
}

}  // namespace

extern "C" {

uint32_t MEDIAGetH264FmtByLevel(uint16_t usLevel) {
  if (usLevel <= 10) return 1;
  if (usLevel <= 20) return 4;
  if (usLevel == 21) return 8;
  if (usLevel <= 30) return 20;
  if (usLevel == 31) return 31;
  if (usLevel == 32) return 44;
  if (usLevel <= 42) return 57;
  if (usLevel == kLevel360p) return 9;
  if (usLevel == kLevelVga) return 14;
  if (usLevel == kLevel576p) return 26;
  MEDIA_LOG_WARN("Invalid input param (Level=%d).", static_cast<int>(usLevel));
  return kFmtFallback;
}

uint32_t MEDIAGetH264MaxPixel(uint16_t usLevel, int32_t *piWidth, int32_t *piHeight) {
  if (piWidth == nullptr || piHeight == nullptr) {
    MEDIA_LOG_ERR("pstPixel param is null!!");
    return 1;
  }
  const PictureFormat *pFmt = FindFormat(MEDIAGetH264FmtByLevel(usLevel));
  if (pFmt == nullptr) return 1;  // every code the level table gives is in the format table
  *piHeight = static_cast<int32_t>(pFmt->uiHeight);
  *piWidth = static_cast<int32_t>(pFmt->uiWidth);
  return 0;
}

void MediaGetH264ParamByLevel(uint16_t usLevel, int32_t *piMaxMBPS, int32_t *piMaxFS) {
  if (piMaxMBPS == nullptr || piMaxFS == nullptr) {
    MEDIA_LOG_ERR("pnCustomMaxFS or pnCustomMaxMBPS is null!");
    return;
  }
  int32_t iMaxMBPS = 0;
  int32_t iMaxFS = 0;
  for (const LevelLimits &lim : kLevelLimits) {
    if (lim.usLevel != usLevel) continue;
    iMaxMBPS = lim.iMaxMBPS;
    iMaxFS = lim.iMaxFS;
    break;
  }
  *piMaxMBPS = iMaxMBPS;
  *piMaxFS = iMaxFS;
}

uint16_t MEDIADoGetH264LevelByParam(uint16_t usLevel, uint32_t uiEnable, uint32_t uiMaxFS) {
  if (uiEnable == 0) return usLevel;
  uint16_t usDerived = usLevel;
  for (const FsThreshold &th : kFsThresholds) {
    if (uiMaxFS >= th.uiMinFS) {
      usDerived = th.usLevel;
      break;
    }
  }
  // The codes are compared as numbers, so the own codes rank above 51.
  return usDerived >= usLevel ? usDerived : usLevel;
}

void MediaGetH264ParamByFrameRate(uint8_t ucFrameRate, uint32_t uiMaxFS, int32_t *piMaxMBPS) {
  if (uiMaxFS == 0 || ucFrameRate == 0) {
    MEDIA_LOG_ERR("usH264CustomMaxFS or ucH264FrameRate is invalid!");
    return;
  }
  if (ucFrameRate > kMaxFrameRate) return;
  if (piMaxMBPS == nullptr) {
    MEDIA_LOG_ERR("pnCustomMaxMBPS is null!");
    return;
  }
  *piMaxMBPS = static_cast<int32_t>(static_cast<uint32_t>(ucFrameRate) * uiMaxFS);
}

const void *MediaGetH264DetailByProfile(const void *pvCaps, uint8_t ucProfile) {
  if (pvCaps == nullptr) return nullptr;
  const uint8_t *pucCaps = static_cast<const uint8_t *>(pvCaps);
  for (size_t uiOffset : kH264DetailOffsets) {
    const uint8_t *pucEntry = pucCaps + uiOffset;
    if (pucEntry[0] != 0 && pucEntry[1] == ucProfile) return pucEntry;
  }
  return nullptr;
}

const void *MediaGetVideoDetail(const void *pvCaps, uint32_t uiType) {
  if (pvCaps == nullptr) return nullptr;
  const uint8_t *pucCaps = static_cast<const uint8_t *>(pvCaps);
  switch (uiType) {
    case 1:
      return MediaGetH264DetailByProfile(pvCaps, 66);  // Baseline
    case 2:
      return MediaGetH264DetailByProfile(pvCaps, 77);  // Main
    case 3:
      return MediaGetH264DetailByProfile(pvCaps, 100);  // High
    case 4:
      return MediaGetH264DetailByProfile(pvCaps, 80);
    case 21:
      return pucCaps[kType21DetailOffset] != 0 ? pucCaps + kType21DetailOffset : nullptr;
    default:
      break;
  }
  for (size_t i = 0; i < sizeof(kCodecDetailTypes) / sizeof(kCodecDetailTypes[0]); ++i) {
    if (kCodecDetailTypes[i] != uiType) continue;
    const uint8_t *pucEntry = pucCaps + kCodecDetailOffsets[i];
    uint16_t usFlags = 0;
    memcpy(&usFlags, pucEntry, sizeof(usFlags));  // the entry's first u16, bit 0: present
    return (usFlags & 0x1u) != 0 ? pucEntry : nullptr;
  }
  return nullptr;
}

uint32_t MEDIA_GetH264PixByLevel(uint16_t usLevel, int32_t *piWidth, int32_t *piHeight) {
  return MEDIAGetH264MaxPixel(usLevel, piWidth, piHeight);
}

void MEDIA_GetH264ParamByLevel(uint16_t usLevel, int32_t *piMaxMBPS, int32_t *piMaxFS) {
  MediaGetH264ParamByLevel(usLevel, piMaxMBPS, piMaxFS);
}

uint16_t MEDIA_GetH264LevelByParam(uint16_t usLevel, uint32_t uiEnable, uint32_t uiMaxFS) {
  return MEDIADoGetH264LevelByParam(usLevel, uiEnable, uiMaxFS);
}

void MEDIA_GetH264ParamByFrameRate(uint8_t ucFrameRate, uint32_t uiMaxFS, int32_t *piMaxMBPS) {
  MediaGetH264ParamByFrameRate(ucFrameRate, uiMaxFS, piMaxMBPS);
}

const void *MEDIA_GetVideoDetail(const void *pvCaps, uint32_t uiType) {
  return MediaGetVideoDetail(pvCaps, uiType);
}

uint32_t MEDIA_Divider(uint32_t uiDividend, uint32_t uiDivisor) {
  if (uiDivisor == 0) return 0;
  // Twice the remainder is formed in 64 bits: in 32 bits it wraps for divisors above 2^31 and
  // the rounding would be lost.
  const uint64_t ulTwiceRem = 2ull * (uiDividend % uiDivisor);
  return uiDividend / uiDivisor + static_cast<uint32_t>(ulTwiceRem / uiDivisor);
}

uint8_t MEDIA_CalcH264FrameRate(uint32_t uiDividend, uint32_t uiDivisor) {
  return static_cast<uint8_t>(MEDIA_Divider(uiDividend, uiDivisor) & 0xFFu);
}

}  // extern "C"
