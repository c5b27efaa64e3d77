// The image resizer: geometry, limits, block layout, tap counts, and frame scaling through
// libyuv's box filter.
#include "codec/resize/resize_api.h"

#include <libyuv/scale.h>
#include <math.h>

#include <atomic>

#include "platform/plax.h"

namespace {

constexpr uint32_t kCreatedFlag = 1;
constexpr uint32_t kMaxType = 6;
constexpr uint32_t kMaxVertTaps = 416;
constexpr uint32_t kSlackBytes = 1024;
constexpr uint8_t kBlackY = 16;
constexpr uint8_t kBlackUV = 128;
constexpr double kTrimShare = 0.002;

enum Kernel { kNearest = 0, kLinear = 1, kCubic = 2, kSinc = 3 };

std::atomic<uint32_t> g_uiInstanceCounter{0};
std::atomic<RESIZE_LOG_FXN> g_LogFxn{nullptr};

struct RESIZE_INSTANCE {
  uint32_t uiInstance;
  uint32_t uiCreated;
  uint32_t uiSrcWidth;  // as used, after cropping
  uint32_t uiSrcHeight;
  uint32_t uiSrcStride;
  uint32_t uiSrcWidthGiven;
  uint32_t uiSrcHeightGiven;
  uint32_t uiDstWidth;  // as used, after fitting
  uint32_t uiDstHeight;
  uint32_t uiDstStride;
  uint8_t *apucStage[3];     // source staging planes (null when not needed)
  uint8_t *apucDstStage[3];  // destination staging planes (null when not needed)
  uint32_t uiW, uiH, uiSrcWork;
  uint32_t uiw, uih, uiDstWork;
  uint32_t uiDstHeightGiven;
  uint32_t uiDstWidthGiven;
  uint32_t auiTaps[4];  // luma horizontal, luma vertical, chroma horizontal, chroma vertical
  uint32_t auiPitch[4];
  uint32_t uiFitCols;  // fit mode: luma columns and rows of the left and top borders
  uint32_t uiFitRows;
  uint32_t uiType;
};

// The adjusted and rounded geometry of one set of creation arguments.
struct Geometry {
  uint32_t uiType;
  uint32_t uiSrcWidth, uiSrcHeight, uiSrcStride, uiSrcWidthGiven, uiSrcHeightGiven;
  uint32_t uiDstWidth, uiDstHeight, uiDstStride, uiDstWidthGiven, uiDstHeightGiven;
  uint32_t uiW, uiH, uiw, uih;
  uint32_t uiSrcWork, uiDstWork;
  bool bSrcStage, bDstStage;
  uint32_t uiFitCols, uiFitRows;
};

uint32_t Up16(uint32_t v) {
  return static_cast<uint32_t>((uint64_t{v} + 15) / 16 * 16);
}
uint32_t UpEven(uint32_t v) {
  return static_cast<uint32_t>((uint64_t{v} + 1) / 2 * 2);
}

uint32_t Ratio(uint32_t uiWidth, uint32_t uiHeight) {
  return (uiWidth << 16) / uiHeight;
}

// Fit: the destination size that keeps the source's aspect ratio inside the destination.
void SetDstStrideWidth(uint32_t uiSrcW, uint32_t uiSrcH, uint32_t *puiDstW, uint32_t *puiDstH) {
  const uint32_t uiDstW = *puiDstW;
  const uint32_t uiDstH = *puiDstH;
  if (uiSrcH == 0 || uiDstH == 0 || uiSrcW == 0) return;
  const uint32_t uiSrcRatio = Ratio(uiSrcW, uiSrcH);
  const uint32_t uiDstRatio = Ratio(uiDstW, uiDstH);
  if (uiSrcRatio == uiDstRatio) return;
  if (uiSrcRatio > uiDstRatio) {
    const uint64_t ullH0 = uint64_t{uiDstW} * uiSrcH / uiSrcW;
    if (ullH0 >= uiDstH) return;
    const uint64_t ullNew = (ullH0 + 3) / 4 * 4;
    if (ullNew < uiDstH && ullNew != 0) *puiDstH = static_cast<uint32_t>(ullNew);
    return;
  }
  const uint64_t ullW0 = uint64_t{uiDstH} * uiSrcW / uiSrcH;
  if (ullW0 >= uiDstW) return;
  const uint64_t ullNew = uiDstW - (uiDstW - ullW0) / 4 * 4;
  if (ullNew < uiDstW && ullNew != 0) *puiDstW = static_cast<uint32_t>(ullNew);
}

// Crop: the source size that has the destination's aspect ratio.
void SetSrcStrideWidth(uint32_t *puiSrcW, uint32_t *puiSrcH, uint32_t uiDstW, uint32_t uiDstH) {
  const uint32_t uiSrcW = *puiSrcW;
  const uint32_t uiSrcH = *puiSrcH;
  if (uiDstH == 0 || uiDstW == 0 || uiSrcH == 0) return;
  const uint32_t uiSrcRatio = Ratio(uiSrcW, uiSrcH);
  const uint32_t uiDstRatio = Ratio(uiDstW, uiDstH);
  if (uiSrcRatio == uiDstRatio) return;
  if (uiSrcRatio > uiDstRatio) {
    *puiSrcW = static_cast<uint32_t>(uint64_t{uiDstW} * uiSrcH / uiDstH / 16 * 16);
  } else {
    *puiSrcH = static_cast<uint32_t>(uint64_t{uiDstH} * uiSrcW / uiDstW / 4 * 4);
  }
}

bool NeedsStaging(uint32_t uiStride, uint32_t uiHeight) {
  return uiStride % 16 != 0 || uiHeight % 2 != 0;
}

uint32_t WorkStride(uint32_t uiStride, uint32_t uiRounded, bool bStage) {
  if (!bStage) return uiStride;
  const uint32_t uiUp = Up16(uiStride);
  return uiUp < uiRounded ? uiUp : uiRounded;
}

bool CheckParam(const Geometry &g) {
  if (g.uiType > kMaxType) return false;
  if (g.uiW < 32 || g.uiW > 7680 || g.uiH < 16 || g.uiH > 7680) return false;
  if (g.uiw < 32 || g.uiw > 3840 || g.uih < 16 || g.uih > 2176) return false;
  if (g.uiSrcWork < g.uiW || g.uiSrcWork % 16 != 0) return false;
  if (g.uiDstWork < g.uiw || g.uiDstWork % 16 != 0) return false;
  if (g.uiSrcStride < g.uiSrcWidthGiven || g.uiDstStride < g.uiDstWidthGiven) return false;
  // libyuv takes strides as int: a larger one would be read as negative.
  if (g.uiSrcStride > INT32_MAX || g.uiDstStride > INT32_MAX) return false;
  if (g.uiType == 6 && (g.uiw < 2 * g.uiW || g.uih < 2 * g.uiH)) return false;
  return true;
}

// Fit mode: the left and top border of the picture inside the given destination size.
void FitBorders(Geometry *g) {
  g->uiFitCols = 0;
  g->uiFitRows = 0;
  if (g->uiDstHeightGiven == g->uih) {
    const uint32_t uiD =
        g->uiw > g->uiDstWidthGiven ? g->uiw - g->uiDstWidthGiven : g->uiDstWidthGiven - g->uiw;
    g->uiFitCols = uiD / 2;
    return;
  }
  const uint32_t uiD = g->uiDstHeightGiven > g->uih ? g->uiDstHeightGiven - g->uih : 0;
  const uint32_t uiR = (uiD % 4 != 0 && uiD >= 2) ? uiD - 2 : uiD;
  g->uiFitRows = uiR / 2;
}

// The geometry of the creation arguments, or false when it breaks the limits.
bool MakeGeometry(uint32_t uiType, uint32_t uiSrcW, uint32_t uiSrcH, uint32_t uiSrcStride,
                  uint32_t uiDstW, uint32_t uiDstH, uint32_t uiDstStride, uint32_t uiAspect,
                  Geometry *g) {
  *g = Geometry{};
  g->uiType = uiType;
  g->uiSrcWidthGiven = uiSrcW;
  g->uiSrcHeightGiven = uiSrcH;
  g->uiDstWidthGiven = uiDstW;
  g->uiDstHeightGiven = uiDstH;
  g->uiSrcStride = uiSrcStride;
  g->uiDstStride = uiDstStride;
  if (uiAspect == RESIZE_ASPECT_FIT) SetDstStrideWidth(uiSrcW, uiSrcH, &uiDstW, &uiDstH);
  if (uiAspect == RESIZE_ASPECT_CROP) SetSrcStrideWidth(&uiSrcW, &uiSrcH, uiDstW, uiDstH);
  g->uiSrcWidth = uiSrcW;
  g->uiSrcHeight = uiSrcH;
  g->uiDstWidth = uiDstW;
  g->uiDstHeight = uiDstH;
  g->uiW = Up16(uiSrcW);
  g->uiH = UpEven(uiSrcH);
  g->uiw = Up16(uiDstW);
  g->uih = UpEven(uiDstH);
  g->bSrcStage = NeedsStaging(uiSrcStride, uiSrcH);
  g->bDstStage = NeedsStaging(uiDstStride, g->uiDstHeightGiven);
  g->uiSrcWork = WorkStride(uiSrcStride, g->uiW, g->bSrcStage);
  g->uiDstWork = WorkStride(uiDstStride, g->uiw, g->bDstStage);
  if (!CheckParam(*g)) return false;
  if (uiAspect == RESIZE_ASPECT_FIT) {
    FitBorders(g);
    // Scaled straight into the caller's planes, the rounded picture must stay inside its rows.
    if (!g->bDstStage &&
        (g->uiFitCols + g->uiw > g->uiDstWork || g->uiFitRows + g->uih > g->uiDstHeightGiven))
      return false;
  }
  return true;
}

uint32_t BaseTaps(uint32_t uiS, uint32_t uiD, uint32_t uiBase) {
  if (uiS < uiD) return uiBase + 1;
  if (uiD == 0) return 1;
  return static_cast<uint32_t>((uint64_t{uiBase} * uiS + uiD - 1) / uiD + 1);
}

uint64_t TablePitchBytes(uint32_t uiTaps) {
  const uint64_t ullTwo = 2ull * uiTaps;
  return uiTaps < 5 ? (ullTwo + 7) / 8 * 8 : (ullTwo + 15) / 16 * 16;
}

void Bases(uint32_t uiType, uint32_t *puiLuma, uint32_t *puiChroma) {
  switch (uiType) {
    case 2:
      *puiLuma = 2;
      *puiChroma = 2;
      return;
    case 4:
    case 6:
      *puiLuma = 4;
      *puiChroma = 4;
      return;
    case 5:
      *puiLuma = 6;
      *puiChroma = 6;
      return;
    default:
      *puiLuma = 4;
      *puiChroma = 2;
      return;
  }
}

uint64_t StageBytes(uint32_t uiStride, uint32_t uiHeight) {
  return uint64_t{uiStride} * uiHeight * 3 / 2;
}

uint64_t RequiredSize(const Geometry &g) {
  uint64_t ullSize = sizeof(RESIZE_INSTANCE) + kSlackBytes;
  if (g.bSrcStage) ullSize += StageBytes(g.uiSrcWork, g.uiH);
  if (g.bDstStage) ullSize += StageBytes(g.uiDstWork, g.uih);
  const uint64_t ullDstHalf = (uint64_t{g.uiDstHeight} + 1) / 2;
  if (g.uiType == 1) {
    ullSize += ((8 * (uint64_t{g.uiDstHeight} + 1)) | 8) + ((4 * uint64_t{g.uiw}) | 8);
    ullSize += 8 * (g.uiw + ullDstHalf) + 80 + 16 * (uint64_t{g.uih} + g.uih / 2);
    return ullSize;
  }
  uint32_t uiB = 0;
  uint32_t uiC = 0;
  Bases(g.uiType, &uiB, &uiC);
  const uint32_t auiS[4] = {g.uiW, g.uiH, g.uiW / 2, (g.uiSrcHeight + 1) / 2};
  const uint32_t auiD[4] = {g.uiw, g.uih, g.uiw / 2, static_cast<uint32_t>(ullDstHalf)};
  const uint32_t auiBase[4] = {uiB, uiB, uiC, uiC};
  uint64_t ullScratch = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t uiT = BaseTaps(auiS[i], auiD[i], auiBase[i]);
    ullSize += (TablePitchBytes(uiT) + 8) * auiD[i] + 40;
    const uint64_t ullS = uint64_t{auiD[i]} * uiT * 8 + 16;
    if (ullS > ullScratch) ullScratch = ullS;
  }
  ullSize += ullScratch;
  const uint64_t ullTv = BaseTaps(g.uiH, g.uih, uiB);
  const uint64_t ullTc = BaseTaps(g.uiH, g.uih, uiC);
  ullSize += 2 * ullTv * g.uiw + 16 * (g.uih * ullTv + (g.uih * ullTc) / 2);
  if (g.uiType == 6) ullSize += 10ull * g.uiW * g.uiH;
  return ullSize;
}

double KernelWeight(Kernel eKernel, double x) {
  const double a = fabs(x);
  switch (eKernel) {
    case kLinear:
      return a < 1.0 ? 1.0 - a : 0.0;
    case kCubic:
      if (a < 1.0) return 6.0 * (1.4 * a * a * a - 2.4 * a * a + 1.0);
      if (a < 2.0) return 6.0 * (-0.6 * a * a * a + 3.0 * a * a - 4.8 * a + 2.4);
      return 0.0;
    case kSinc:
      if (a == 0.0) return 1.0;
      if (a > 3.0) return 0.0;
      return sin(M_PI * a) * sin(M_PI * a / 3.0) / (M_PI * M_PI * x * x / 3.0);
    case kNearest:
    default:
      return 0.0;
  }
}

int KernelWidth(Kernel eKernel) {
  return eKernel == kLinear ? 2 : (eKernel == kCubic ? 4 : 6);
}

// Tap count and row pitch of one filter table for input length s and output length d.
uint32_t FilterTaps(Kernel eKernel, uint32_t uiS, uint32_t uiD, uint32_t *puiTaps,
                    uint32_t *puiPitch) {
  *puiTaps = 0;
  *puiPitch = 0;
  if (uiS == 0 || uiD == 0) return 0;
  if (eKernel == kNearest) {
    *puiTaps = 1;
    *puiPitch = 1;
    return 0;
  }
  if (eKernel != kLinear && eKernel != kCubic && eKernel != kSinc) return RESIZE_ERR_KERNEL;
  const bool bEnlarge = uiS < uiD;
  const uint64_t ullWidth = static_cast<uint64_t>(KernelWidth(eKernel));
  uint64_t ullN = bEnlarge ? ullWidth + 1 : (ullWidth * uiS + uiD - 1) / uiD + 1;
  if (uiS >= 3 && ullN > uiS - 2) ullN = uiS - 2;
  if (ullN == 0) ullN = 1;
  const int64_t llN = static_cast<int64_t>(ullN);
  uint32_t uiMax = 0;
  if (bEnlarge) {
    uiMax = static_cast<uint32_t>(llN);
  } else {
    const double dScale = static_cast<double>(uiS) / uiD;
    const double dK = static_cast<double>(uiD) / uiS;
    for (uint32_t i = 0; i < uiD; ++i) {
      const double dCentre = dScale * (i + 0.5) - 0.5;
      const int64_t llFirst = static_cast<int64_t>(floor(dCentre)) - (llN - 1) / 2;
      double dSum = 0.0;
      for (int64_t j = 0; j < llN; ++j)
        dSum += KernelWeight(eKernel, dK * (static_cast<double>(llFirst + j) - dCentre));
      const double dLimit = kTrimShare * dSum;
      int64_t llLeft = 0;
      double dRun = 0.0;
      while (llLeft < llN - 1) {
        dRun += fabs(KernelWeight(eKernel, dK * (static_cast<double>(llFirst + llLeft) - dCentre)));
        if (dRun >= dLimit) break;
        ++llLeft;
      }
      int64_t llRight = 0;
      dRun = 0.0;
      while (llRight < llN - 1 - llLeft) {
        const int64_t llTap = llFirst + llN - 1 - llRight;
        dRun += fabs(KernelWeight(eKernel, dK * (static_cast<double>(llTap) - dCentre)));
        if (dRun >= dLimit) break;
        ++llRight;
      }
      const uint32_t uiLeft = static_cast<uint32_t>(llN - llLeft - llRight);
      if (uiLeft > uiMax) uiMax = uiLeft;
    }
  }
  *puiTaps = uiMax;
  *puiPitch = uiMax <= 4 ? 4 : (uiMax + 7) / 8 * 8;
  return 0;
}

void KernelsOf(uint32_t uiType, Kernel *peLuma, Kernel *peChroma) {
  switch (uiType) {
    case 1:
      *peLuma = kNearest;
      *peChroma = kNearest;
      return;
    case 2:
      *peLuma = kLinear;
      *peChroma = kLinear;
      return;
    case 4:
    case 6:
      *peLuma = kCubic;
      *peChroma = kCubic;
      return;
    case 5:
      *peLuma = kSinc;
      *peChroma = kSinc;
      return;
    default:
      *peLuma = kCubic;
      *peChroma = kLinear;
      return;
  }
}

uint8_t *Align16(uint8_t *p) {
  const uintptr_t u = reinterpret_cast<uintptr_t>(p);
  return p + ((16 - u % 16) % 16);
}

// Lays out one staging plane set (Y, then U and V of a quarter each) from *ppucFree.
void LayOutStage(uint8_t **ppucFree, uint32_t uiStride, uint32_t uiHeight, uint8_t *apucOut[3]) {
  const size_t uiLuma = size_t{uiStride} * uiHeight;
  apucOut[0] = Align16(*ppucFree);
  apucOut[1] = Align16(apucOut[0] + uiLuma);
  apucOut[2] = Align16(apucOut[1] + uiLuma / 4);
  *ppucFree = apucOut[2] + uiLuma / 4;
}

RESIZE_INSTANCE *InstanceOf(RESIZE_HANDLE h) {
  return static_cast<RESIZE_INSTANCE *>(h);
}

uint32_t CheckHandle(RESIZE_HANDLE h) {
  if (h == nullptr) return RESIZE_ERR_NULL_HANDLE;
  if (InstanceOf(h)->uiCreated != kCreatedFlag) return RESIZE_ERR_NOT_CREATED;
  return 0;
}

bool Misaligned(const uint8_t *p, uintptr_t uAlign) {
  return reinterpret_cast<uintptr_t>(p) % uAlign != 0;
}

uint32_t CheckPlanes(const RESIZE_INSTANCE *pInst, const tagRESIZE_PLANES *pSrc,
                     const tagRESIZE_PLANES *pDst, int iPlanes) {
  if (pSrc == nullptr || pDst == nullptr) return RESIZE_ERR_NULL_PLANE;
  const tagRESIZE_PLANES *apRec[2] = {pSrc, pDst};
  for (const tagRESIZE_PLANES *pRec : apRec) {
    const uint8_t *apuc[3] = {pRec->pucY, pRec->pucU, pRec->pucV};
    for (int i = 0; i < iPlanes; ++i) {
      if (apuc[i] == nullptr) return RESIZE_ERR_NULL_PLANE;
    }
  }
  for (const tagRESIZE_PLANES *pRec : apRec) {
    const uint8_t *apuc[3] = {pRec->pucY, pRec->pucU, pRec->pucV};
    for (int i = 0; i < iPlanes; ++i) {
      if (Misaligned(apuc[i], i == 0 ? 16 : 8)) return RESIZE_ERR_ALIGNMENT;
    }
  }
  const bool bSrcStage = NeedsStaging(pInst->uiSrcStride, pInst->uiSrcHeight);
  const bool bDstStage = NeedsStaging(pInst->uiDstStride, pInst->uiDstHeightGiven);
  for (int i = 0; i < iPlanes; ++i) {
    if (bSrcStage && pInst->apucStage[i] == nullptr) return RESIZE_ERR_NULL_PLANE;
    if (bDstStage && pInst->apucDstStage[i] == nullptr) return RESIZE_ERR_NULL_PLANE;
  }
  return 0;
}

void FillRows(uint8_t *p, uint32_t uiStride, uint32_t uiWidth, uint32_t uiRows, uint8_t ucValue) {
  for (uint32_t y = 0; y < uiRows; ++y)
    memset_s(p + size_t{y} * uiStride, uiWidth, ucValue, uiWidth);
}

void CopyRows(uint8_t *pDst, uint32_t uiDstStride, const uint8_t *pSrc, uint32_t uiSrcStride,
              uint32_t uiWidth, uint32_t uiRows) {
  for (uint32_t y = 0; y < uiRows; ++y)
    memcpy_s(pDst + size_t{y} * uiDstStride, uiDstStride, pSrc + size_t{y} * uiSrcStride, uiWidth);
}

// Right columns copy each row's last sample; rows below the height copy the last row.
void PadPlane(uint8_t *p, uint32_t uiStride, uint32_t uiWidth, uint32_t uiHeight,
              uint32_t uiPadWidth, uint32_t uiPadHeight) {
  if (uiWidth == 0 || uiHeight == 0) return;
  for (uint32_t y = 0; y < uiHeight; ++y) {
    uint8_t *pRow = p + size_t{y} * uiStride;
    for (uint32_t x = uiWidth; x < uiPadWidth; ++x)
      pRow[x] = pRow[uiWidth - 1];
  }
  const uint8_t *pLast = p + size_t{uiHeight - 1} * uiStride;
  for (uint32_t y = uiHeight; y < uiPadHeight; ++y)
    memmove_s(p + size_t{y} * uiStride, uiStride, pLast, uiStride);
}

// One frame, or its luma plane alone (iPlanes 1).
uint32_t Zoom(RESIZE_HANDLE hHandle, const tagRESIZE_PLANES *pstSrc, const tagRESIZE_PLANES *pstDst,
              uint32_t uiAspect, int iPlanes) {
  const uint32_t uiRc = CheckHandle(hHandle);
  if (uiRc != 0) return uiRc;
  RESIZE_INSTANCE *pI = InstanceOf(hHandle);
  const uint32_t uiCheck = CheckPlanes(pI, pstSrc, pstDst, iPlanes);
  if (uiCheck != 0) return uiCheck;
  // Working copies: the caller's records are never moved.
  uint8_t *apucSrc[3] = {pstSrc->pucY, pstSrc->pucU, pstSrc->pucV};
  uint8_t *apucDst[3] = {pstDst->pucY, pstDst->pucU, pstDst->pucV};
  const uint32_t auiSrcStride[3] = {pI->uiSrcStride, pI->uiSrcStride / 2, pI->uiSrcStride / 2};
  const uint32_t auiDstStride[3] = {pI->uiDstStride, pI->uiDstStride / 2, pI->uiDstStride / 2};

  if (uiAspect == RESIZE_ASPECT_FIT) {
    for (int i = 0; i < iPlanes; ++i) {
      const uint32_t s = i == 0 ? 0 : 1;
      FillRows(apucDst[i], auiDstStride[i], pI->uiDstWidthGiven >> s, pI->uiDstHeightGiven >> s,
               i == 0 ? kBlackY : kBlackUV);
    }
    apucDst[0] += size_t{pI->uiFitRows} * auiDstStride[0] + pI->uiFitCols;
    for (int i = 1; i < iPlanes; ++i)
      apucDst[i] += size_t{pI->uiFitRows / 2} * auiDstStride[i] + pI->uiFitCols / 2;
  }
  if (uiAspect == RESIZE_ASPECT_CROP) {
    // The window is centred in the picture as given and never reaches past its last column.
    if (pI->uiSrcWidth != pI->uiSrcWidthGiven) {
      const uint32_t uiO = (pI->uiSrcWidthGiven + 15 - pI->uiSrcWidth) / 16 * 16;
      const uint32_t uiRoom = pI->uiSrcWidthGiven - pI->uiSrcWidth;
      const uint32_t uiCols = uiO / 2 < uiRoom ? uiO / 2 : uiRoom;
      apucSrc[0] += uiCols;
      for (int i = 1; i < iPlanes; ++i)
        apucSrc[i] += uiCols / 2;
    } else if (pI->uiSrcHeight != pI->uiSrcHeightGiven) {
      const uint32_t uiHalf = (pI->uiSrcHeightGiven - pI->uiH) / 2;
      apucSrc[0] += size_t{auiSrcStride[0]} * (uiHalf - uiHalf % 2);
      const uint32_t uiC = (pI->uiSrcHeightGiven / 2 - pI->uiH / 2) / 2;
      for (int i = 1; i < iPlanes; ++i)
        apucSrc[i] += size_t{auiSrcStride[i]} * uiC;
    }
  }

  const bool bSrcStage = NeedsStaging(pI->uiSrcStride, pI->uiSrcHeight);
  const bool bDstStage = NeedsStaging(pI->uiDstStride, pI->uiDstHeightGiven);
  const uint8_t *apucIn[3] = {apucSrc[0], apucSrc[1], apucSrc[2]};
  uint32_t auiIn[3] = {auiSrcStride[0], auiSrcStride[1], auiSrcStride[2]};
  for (int i = 0; i < iPlanes; ++i) {
    const uint32_t s = i == 0 ? 0 : 1;
    const uint32_t uiWidth = pI->uiSrcWidth >> s;
    const uint32_t uiHeight = pI->uiSrcHeight >> s;
    if (!bSrcStage) {
      if (pI->uiSrcWidth != pI->uiW)
        PadPlane(apucSrc[i], auiSrcStride[i], uiWidth, uiHeight, pI->uiW >> s, uiHeight);
      continue;
    }
    const uint32_t uiWork = pI->uiSrcWork >> s;
    CopyRows(pI->apucStage[i], uiWork, apucSrc[i], auiSrcStride[i], uiWidth, uiHeight);
    PadPlane(pI->apucStage[i], uiWork, uiWidth, uiHeight, pI->uiW >> s, pI->uiH >> s);
    apucIn[i] = pI->apucStage[i];
    auiIn[i] = uiWork;
  }
  uint8_t *apucOut[3] = {apucDst[0], apucDst[1], apucDst[2]};
  uint32_t auiOut[3] = {pI->uiDstWork, pI->uiDstWork / 2, pI->uiDstWork / 2};
  if (bDstStage) {
    for (int i = 0; i < iPlanes; ++i)
      apucOut[i] = pI->apucDstStage[i];
  } else {
    for (int i = 0; i < iPlanes; ++i)
      auiOut[i] = auiDstStride[i];
  }

  if (pI->uiW == pI->uiw && pI->uiH == pI->uih) {
    for (int i = 0; i < iPlanes; ++i) {
      const uint32_t s = i == 0 ? 0 : 1;
      CopyRows(apucOut[i], auiOut[i], apucIn[i], auiIn[i], pI->uiW >> s, pI->uiH >> s);
    }
  } else if (iPlanes == 1) {
    libyuv::ScalePlane(apucIn[0], static_cast<int>(auiIn[0]), static_cast<int>(pI->uiW),
                       static_cast<int>(pI->uiH), apucOut[0], static_cast<int>(auiOut[0]),
                       static_cast<int>(pI->uiw), static_cast<int>(pI->uih), libyuv::kFilterBox);
  } else {
    libyuv::I420Scale(apucIn[0], static_cast<int>(auiIn[0]), apucIn[1], static_cast<int>(auiIn[1]),
                      apucIn[2], static_cast<int>(auiIn[2]), static_cast<int>(pI->uiW),
                      static_cast<int>(pI->uiH), apucOut[0], static_cast<int>(auiOut[0]),
                      apucOut[1], static_cast<int>(auiOut[1]), apucOut[2],
                      static_cast<int>(auiOut[2]), static_cast<int>(pI->uiw),
                      static_cast<int>(pI->uih), libyuv::kFilterBox);
  }
  if (bDstStage) {
    for (int i = 0; i < iPlanes; ++i) {
      const uint32_t s = i == 0 ? 0 : 1;
      CopyRows(apucDst[i], auiDstStride[i], apucOut[i], auiOut[i], pI->uiDstWidth >> s,
               pI->uiDstHeight >> s);
    }
  }
  return 0;
}

}  // namespace

extern "C" uint32_t RESIZE_QuerryMem(uint32_t uiType, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                     uint32_t uiSrcStride, uint32_t uiDstWidth,
                                     uint32_t uiDstHeight, uint32_t uiDstStride, uint32_t *puiSize,
                                     uint32_t uiAspectMode) {
  if (puiSize == nullptr) return RESIZE_ERR_NULL_ARG;
  Geometry g;
  if (!MakeGeometry(uiType, uiSrcWidth, uiSrcHeight, uiSrcStride, uiDstWidth, uiDstHeight,
                    uiDstStride, uiAspectMode, &g))
    return RESIZE_ERR_PARAM;
  const uint64_t ullSize = RequiredSize(g);
  if (ullSize > UINT32_MAX) return RESIZE_ERR_PARAM;
  *puiSize = static_cast<uint32_t>(ullSize);
  return 0;
}

extern "C" uint32_t RESIZE_Create(RESIZE_HANDLE *phHandle, uint32_t uiReserved, uint32_t uiType,
                                  uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                                  uint32_t uiDstWidth, uint32_t uiDstHeight, uint32_t uiDstStride,
                                  void *pBlock, uint32_t uiBlockSize, RESIZE_LOG_FXN LogFxn,
                                  uint32_t uiAspectMode) {
  (void)uiReserved;
  g_LogFxn.store(LogFxn);
  if (phHandle == nullptr) return RESIZE_ERR_NULL_HANDLE;
  if (pBlock == nullptr) return RESIZE_ERR_NULL_ARG;
  Geometry g;
  if (!MakeGeometry(uiType, uiSrcWidth, uiSrcHeight, uiSrcStride, uiDstWidth, uiDstHeight,
                    uiDstStride, uiAspectMode, &g))
    return RESIZE_ERR_PARAM;
  const uint64_t ullNeed = RequiredSize(g);
  if (ullNeed > UINT32_MAX) return RESIZE_ERR_PARAM;
  if (uiBlockSize < ullNeed) return RESIZE_ERR_BLOCK_SIZE;

  Kernel eLuma = kNearest;
  Kernel eChroma = kNearest;
  KernelsOf(uiType, &eLuma, &eChroma);
  uint32_t auiTaps[4] = {};
  uint32_t auiPitch[4] = {};
  const uint32_t auiS[4] = {g.uiSrcWidth, g.uiSrcHeight, g.uiSrcWidth / 2, g.uiSrcHeight / 2};
  const uint32_t auiD[4] = {g.uiw, g.uih, g.uiw / 2, g.uih / 2};
  const Kernel aeK[4] = {eLuma, eLuma, eChroma, eChroma};
  for (int i = 0; i < 4; ++i) {
    if (FilterTaps(aeK[i], auiS[i], auiD[i], &auiTaps[i], &auiPitch[i]) != 0)
      return RESIZE_ERR_FILTER;
  }
  if (auiTaps[1] > kMaxVertTaps || auiTaps[3] > kMaxVertTaps) return RESIZE_ERR_FILTER;

  uint8_t *pucBase = Align16(static_cast<uint8_t *>(pBlock));
  auto *pI = reinterpret_cast<RESIZE_INSTANCE *>(pucBase);
  *pI = RESIZE_INSTANCE{};
  uint8_t *pucFree = pucBase + sizeof(RESIZE_INSTANCE);
  if (g.bSrcStage) LayOutStage(&pucFree, g.uiSrcWork, g.uiH, pI->apucStage);
  if (g.bDstStage) LayOutStage(&pucFree, g.uiDstWork, g.uih, pI->apucDstStage);
  pI->uiSrcWidth = g.uiSrcWidth;
  pI->uiSrcHeight = g.uiSrcHeight;
  pI->uiSrcStride = g.uiSrcStride;
  pI->uiSrcWidthGiven = g.uiSrcWidthGiven;
  pI->uiSrcHeightGiven = g.uiSrcHeightGiven;
  pI->uiDstWidth = g.uiDstWidth;
  pI->uiDstHeight = g.uiDstHeight;
  pI->uiDstStride = g.uiDstStride;
  pI->uiW = g.uiW;
  pI->uiH = g.uiH;
  pI->uiSrcWork = g.uiSrcWork;
  pI->uiw = g.uiw;
  pI->uih = g.uih;
  pI->uiDstWork = g.uiDstWork;
  pI->uiDstHeightGiven = g.uiDstHeightGiven;
  pI->uiDstWidthGiven = g.uiDstWidthGiven;
  for (int i = 0; i < 4; ++i) {
    pI->auiTaps[i] = auiTaps[i];
    pI->auiPitch[i] = auiPitch[i];
  }
  pI->uiFitCols = g.uiFitCols;
  pI->uiFitRows = g.uiFitRows;
  pI->uiType = uiType;
  pI->uiInstance = g_uiInstanceCounter.fetch_add(1) + 1;
  pI->uiCreated = kCreatedFlag;
  *phHandle = pI;
  return 0;
}

extern "C" uint32_t RESIZE_Zoom(RESIZE_HANDLE hHandle, const tagRESIZE_PLANES *pstSrc,
                                const tagRESIZE_PLANES *pstDst, uint32_t uiAspectMode) {
  return Zoom(hHandle, pstSrc, pstDst, uiAspectMode, 3);
}

extern "C" uint32_t RESIZE_Zoom_Gray(RESIZE_HANDLE hHandle, const tagRESIZE_PLANES *pstSrc,
                                     const tagRESIZE_PLANES *pstDst, uint32_t uiAspectMode) {
  return Zoom(hHandle, pstSrc, pstDst, uiAspectMode, 1);
}

extern "C" uint32_t RESIZE_GetTapCount(RESIZE_HANDLE hHandle, uint32_t *puiLumaHorz,
                                       uint32_t *puiChromaHorz, uint32_t *puiLumaVert,
                                       uint32_t *puiChromaVert) {
  const uint32_t uiRc = CheckHandle(hHandle);
  if (uiRc != 0) return uiRc;
  if (puiLumaHorz == nullptr || puiChromaHorz == nullptr || puiLumaVert == nullptr ||
      puiChromaVert == nullptr)
    return RESIZE_ERR_NULL_ARG;
  const RESIZE_INSTANCE *pI = InstanceOf(hHandle);
  *puiLumaHorz = pI->auiTaps[0];
  *puiLumaVert = pI->auiTaps[1];
  *puiChromaHorz = pI->auiTaps[2];
  *puiChromaVert = pI->auiTaps[3];
  return 0;
}
