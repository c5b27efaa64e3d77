#include "engine/channel/processing/video_conversion.h"

#include <libyuv/convert.h>
#include <libyuv/rotate.h>
#include <libyuv/video_common.h>

#include <cstddef>
#include <new>

#include "platform/plax_securec.h"

namespace vxe_engine {

namespace {

// Bits per pixel by conversion code (CalcBufferSize); unknown codes count 32.
uint32_t BitsPerPixel(uint32_t uiType) {
  switch (uiType) {
    case kVideoTypeI420:
    case kVideoTypeIYUV:
    case kVideoTypeYV12:
    case kVideoTypeMJPG:
    case kVideoTypeNV21:
    case kVideoTypeNV12:
    case kVideoTypeNV12Own:
      return 12;
    case kVideoTypeRGB24:
      return 24;
    case kVideoTypeARGB4444:
    case kVideoTypeRGB565:
    case kVideoTypeARGB1555:
    case kVideoTypeYUY2:
    case kVideoTypeUYVY:
      return 16;
    default:
      return 32;
  }
}

// One plane of a packed I420 frame.
struct Plane {
  uint8_t *p;
  uint32_t w;
  uint32_t h;
};
struct ConstPlane {
  const uint8_t *p;
  uint32_t w;
  uint32_t h;
};

// The three planes of a packed I420 (bSwap: YV12) frame of w x h.
void SplitI420(const uint8_t *pucBase, uint32_t w, uint32_t h, bool bSwap, ConstPlane *pstOut) {
  const size_t luma = static_cast<size_t>(w) * h;
  const size_t chroma = static_cast<size_t>(w / 2) * (h / 2);
  pstOut[0] = {pucBase, w, h};
  pstOut[bSwap ? 2 : 1] = {pucBase + luma, w / 2, h / 2};
  pstOut[bSwap ? 1 : 2] = {pucBase + luma + chroma, w / 2, h / 2};
}
void SplitI420(uint8_t *pucBase, uint32_t w, uint32_t h, Plane *pstOut) {
  const size_t luma = static_cast<size_t>(w) * h;
  const size_t chroma = static_cast<size_t>(w / 2) * (h / 2);
  pstOut[0] = {pucBase, w, h};
  pstOut[1] = {pucBase + luma, w / 2, h / 2};
  pstOut[2] = {pucBase + luma + chroma, w / 2, h / 2};
}

size_t I420Size(uint32_t w, uint32_t h) {
  return static_cast<size_t>(w) * h + 2 * static_cast<size_t>(w / 2) * (h / 2);
}

void CopyRow(uint8_t *pucDst, const uint8_t *pucSrc, size_t n) {
  if (n != 0) (void)memcpy_s(pucDst, n, pucSrc, n);
}
void FillRow(uint8_t *pucDst, uint8_t ucValue, size_t n) {
  if (n != 0) (void)memset_s(pucDst, n, ucValue, n);
}

// How a difference between a source and a destination side is split: the larger side loses or
// gains `first` before and `second` after; the first share is kept even so that chroma offsets
// are exactly half of the luma ones.
struct Split {
  uint32_t uiCropFirst;  // source samples skipped before the copy
  uint32_t uiPadFirst;   // border samples before the copy
  uint32_t uiCount;      // samples copied
};
Split SplitSide(uint32_t uiSrc, uint32_t uiDst) {
  const uint32_t uiDiff = uiSrc > uiDst ? uiSrc - uiDst : uiDst - uiSrc;
  uint32_t uiFirst = uiDiff / 2;
  if (uiFirst % 2 != 0) ++uiFirst;
  if (uiFirst > uiDiff) uiFirst = uiDiff;
  Split stSplit{};
  if (uiSrc >= uiDst) {
    stSplit.uiCropFirst = uiFirst;
    stSplit.uiCount = uiDst;
  } else {
    stSplit.uiPadFirst = uiFirst;
    stSplit.uiCount = uiSrc;
  }
  return stSplit;
}
Split HalfSplit(const Split &stLuma, uint32_t uiSrcHalf, uint32_t uiDstHalf) {
  Split stHalf{stLuma.uiCropFirst / 2, stLuma.uiPadFirst / 2, 0};
  const uint32_t uiSrcLeft = uiSrcHalf > stHalf.uiCropFirst ? uiSrcHalf - stHalf.uiCropFirst : 0;
  const uint32_t uiDstLeft = uiDstHalf > stHalf.uiPadFirst ? uiDstHalf - stHalf.uiPadFirst : 0;
  stHalf.uiCount = uiSrcLeft < uiDstLeft ? uiSrcLeft : uiDstLeft;
  return stHalf;
}

// Places one plane into another by the two splits, filling the rest with ucBorder.
void PlacePlane(const ConstPlane &stSrc, const Plane &stDst, const Split &stH, const Split &stV,
                uint8_t ucBorder) {
  for (uint32_t y = 0; y < stDst.h; ++y) {
    uint8_t *pucRow = stDst.p + static_cast<size_t>(y) * stDst.w;
    if (y < stV.uiPadFirst || y >= stV.uiPadFirst + stV.uiCount) {
      FillRow(pucRow, ucBorder, stDst.w);
      continue;
    }
    const uint32_t uiSrcY = y - stV.uiPadFirst + stV.uiCropFirst;
    const uint8_t *pucSrcRow = stSrc.p + static_cast<size_t>(uiSrcY) * stSrc.w + stH.uiCropFirst;
    FillRow(pucRow, ucBorder, stH.uiPadFirst);
    CopyRow(pucRow + stH.uiPadFirst, pucSrcRow, stH.uiCount);
    FillRow(pucRow + stH.uiPadFirst + stH.uiCount, ucBorder,
            stDst.w - stH.uiPadFirst - stH.uiCount);
  }
}

// RGB to YUV, BT.601 video range (8 fraction bits).
inline int RgbToY(int r, int g, int b) {
  return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
}
inline int RgbToU(int r, int g, int b) {
  return (-38 * r - 74 * g + 112 * b + 128) >> 8;
}
inline int RgbToV(int r, int g, int b) {
  return (112 * r - 94 * g - 18 * b + 128) >> 8;
}
inline uint8_t Clamp255(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Converts w x h pixels read through pfnPixel(x, y, &r, &g, &b) into packed I420 of w x h.
template <class PixelFn>
void RgbToI420(uint32_t w, uint32_t h, uint8_t *pucDst, PixelFn pfnPixel) {
  Plane astDst[3];
  SplitI420(pucDst, w, h, astDst);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      int r = 0, g = 0, b = 0;
      pfnPixel(x, y, &r, &g, &b);
      astDst[0].p[static_cast<size_t>(y) * w + x] = Clamp255(RgbToY(r, g, b));
    }
  }
  for (uint32_t y = 0; y < h / 2; ++y) {
    for (uint32_t x = 0; x < w / 2; ++x) {
      int iU = 0, iV = 0;
      for (uint32_t k = 0; k < 4; ++k) {
        int r = 0, g = 0, b = 0;
        pfnPixel(2 * x + (k & 1), 2 * y + (k >> 1), &r, &g, &b);
        iU += RgbToU(r, g, b);
        iV += RgbToV(r, g, b);
      }
      // The mean of four samples that each carry the 128 offset.
      astDst[1].p[static_cast<size_t>(y) * (w / 2) + x] = Clamp255((iU + 512) >> 2);
      astDst[2].p[static_cast<size_t>(y) * (w / 2) + x] = Clamp255((iV + 512) >> 2);
    }
  }
}

// Packed 4:2:2 (YUY2 when bUyvy is false) into I420 of dstW x dstH, centred crop or pad.
int Packed422ToI420(const uint8_t *pucSrc, uint32_t uiSrcW, uint32_t uiSrcH, uint8_t *pucDst,
                    uint32_t uiDstW, uint32_t uiDstH, bool bUyvy, bool bInterlaced) {
  if (pucSrc == nullptr || pucDst == nullptr) return -1;
  if (uiSrcW == 0 || uiSrcH == 0 || uiDstW == 0 || uiDstH == 0) return -1;
  if (uiSrcW % 2 != 0) return -1;      // pixels come in pairs
  const uint32_t uiY = bUyvy ? 1 : 0;  // byte of the first luma sample in a pair
  const uint32_t uiU = bUyvy ? 0 : 1;
  const uint32_t uiV = bUyvy ? 2 : 3;
  const size_t srcStride = static_cast<size_t>(uiSrcW / 2) * 4;
  Plane astDst[3];
  SplitI420(pucDst, uiDstW, uiDstH, astDst);
  const Split stH = SplitSide(uiSrcW, uiDstW);
  const Split stV = SplitSide(uiSrcH, uiDstH);
  auto Luma = [&](uint32_t sy, uint32_t sx) {
    return pucSrc[sy * srcStride + (sx / 2) * 4 + uiY + (sx % 2) * 2];
  };
  for (uint32_t y = 0; y < uiDstH; ++y) {
    uint8_t *pucRow = astDst[0].p + static_cast<size_t>(y) * uiDstW;
    if (y < stV.uiPadFirst || y >= stV.uiPadFirst + stV.uiCount) {
      FillRow(pucRow, kBorderLuma, uiDstW);
      continue;
    }
    const uint32_t sy = y - stV.uiPadFirst + stV.uiCropFirst;
    const bool bRebuild = bInterlaced && sy % 2 == 1 && sy + 1 < uiSrcH;
    for (uint32_t x = 0; x < uiDstW; ++x) {
      if (x < stH.uiPadFirst || x >= stH.uiPadFirst + stH.uiCount) {
        pucRow[x] = kBorderLuma;
        continue;
      }
      const uint32_t sx = x - stH.uiPadFirst + stH.uiCropFirst;
      pucRow[x] =
          bRebuild ? static_cast<uint8_t>((Luma(sy - 1, sx) + Luma(sy + 1, sx)) / 2) : Luma(sy, sx);
    }
  }
  const Split stHc = HalfSplit(stH, uiSrcW / 2, uiDstW / 2);
  const Split stVc = HalfSplit(stV, uiSrcH / 2, uiDstH / 2);
  for (uint32_t y = 0; y < uiDstH / 2; ++y) {
    uint8_t *pucU = astDst[1].p + static_cast<size_t>(y) * (uiDstW / 2);
    uint8_t *pucV = astDst[2].p + static_cast<size_t>(y) * (uiDstW / 2);
    const bool bRowIn = y >= stVc.uiPadFirst && y < stVc.uiPadFirst + stVc.uiCount;
    // Chroma of a row pair comes from the pair's first source row.
    const uint32_t sy = bRowIn ? 2 * (y - stVc.uiPadFirst + stVc.uiCropFirst) : 0;
    for (uint32_t x = 0; x < uiDstW / 2; ++x) {
      if (!bRowIn || x < stHc.uiPadFirst || x >= stHc.uiPadFirst + stHc.uiCount) {
        pucU[x] = kBorderChroma;
        pucV[x] = kBorderChroma;
        continue;
      }
      const uint32_t sx = x - stHc.uiPadFirst + stHc.uiCropFirst;
      pucU[x] = pucSrc[sy * srcStride + sx * 4 + uiU];
      pucV[x] = pucSrc[sy * srcStride + sx * 4 + uiV];
    }
  }
  return static_cast<int>(uiDstW * (uiDstH / 2) * 3);
}

// NV12 (bVuFirst: NV21) to I420, turned by iTurn quarter turns clockwise (0..3).
int SemiPlanarToI420(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h, bool bVuFirst,
                     int iTurn) {
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0) return -1;
  const bool bQuarter = iTurn % 2 != 0;
  const uint32_t uiOutW = bQuarter ? h : w;
  const uint32_t uiOutH = bQuarter ? w : h;
  Plane astDst[3];
  SplitI420(pucDst, uiOutW, uiOutH, astDst);
  // Destination coordinate of source sample (x, y) in a plane of pw x ph.
  auto Target = [iTurn](uint32_t x, uint32_t y, uint32_t pw, uint32_t ph, uint32_t outW) {
    switch (iTurn) {
      case 1:  // clockwise: (x, y) -> (ph - 1 - y, x)
        return static_cast<size_t>(x) * outW + (ph - 1 - y);
      case 2:
        return static_cast<size_t>(ph - 1 - y) * outW + (pw - 1 - x);
      case 3:  // anticlockwise: (x, y) -> (y, pw - 1 - x)
        return static_cast<size_t>(pw - 1 - x) * outW + y;
      default:
        return static_cast<size_t>(y) * outW + x;
    }
  };
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t *pucRow = pucSrc + static_cast<size_t>(y) * w;
    if (iTurn == 0) {
      CopyRow(astDst[0].p + static_cast<size_t>(y) * w, pucRow, w);
      continue;
    }
    for (uint32_t x = 0; x < w; ++x)
      astDst[0].p[Target(x, y, w, h, uiOutW)] = pucRow[x];
  }
  const uint8_t *pucUV = pucSrc + static_cast<size_t>(w) * h;
  const uint32_t cw = w / 2, ch = h / 2;
  uint8_t *pucU = astDst[bVuFirst ? 2 : 1].p;
  uint8_t *pucV = astDst[bVuFirst ? 1 : 2].p;
  const uint32_t uiOutCw = uiOutW / 2;
  for (uint32_t y = 0; y < ch; ++y) {
    const uint8_t *pucRow = pucUV + static_cast<size_t>(y) * w;
    for (uint32_t x = 0; x < cw; ++x) {
      const size_t t = Target(x, y, cw, ch, uiOutCw);
      pucU[t] = pucRow[2 * x];
      pucV[t] = pucRow[2 * x + 1];
    }
  }
  return static_cast<int>(I420Size(uiOutW, uiOutH));
}

// I420 or YV12 turned a quarter turn (bClockwise) into a dstW x dstH frame, centred.
int RotateQuarterInto(const uint8_t *pucSrc, uint32_t w, uint32_t h, uint8_t *pucDst,
                      uint32_t uiDstW, uint32_t uiDstH, VideoType eType, bool bClockwise) {
  if (eType != kVideoTypeI420 && eType != kVideoTypeYV12) return -1;
  if (pucSrc == nullptr || pucDst == nullptr) return -1;
  if (w == 0 || h == 0 || uiDstW == 0 || uiDstH == 0) return -1;
  ConstPlane astSrc[3];
  SplitI420(pucSrc, w, h, eType == kVideoTypeYV12, astSrc);
  Plane astDst[3];
  SplitI420(pucDst, uiDstW, uiDstH, astDst);
  // The turned picture is h x w.
  const Split stH = SplitSide(h, uiDstW);
  const Split stV = SplitSide(w, uiDstH);
  for (int iPlane = 0; iPlane < 3; ++iPlane) {
    const ConstPlane &stS = astSrc[iPlane];
    const Plane &stD = astDst[iPlane];
    const Split stPh = iPlane == 0 ? stH : HalfSplit(stH, stS.h, stD.w);
    const Split stPv = iPlane == 0 ? stV : HalfSplit(stV, stS.w, stD.h);
    const uint8_t ucBorder = iPlane == 0 ? kBorderLuma : kBorderChroma;
    for (uint32_t y = 0; y < stD.h; ++y) {
      uint8_t *pucRow = stD.p + static_cast<size_t>(y) * stD.w;
      const bool bRowIn = y >= stPv.uiPadFirst && y < stPv.uiPadFirst + stPv.uiCount;
      for (uint32_t x = 0; x < stD.w; ++x) {
        if (!bRowIn || x < stPh.uiPadFirst || x >= stPh.uiPadFirst + stPh.uiCount) {
          pucRow[x] = ucBorder;
          continue;
        }
        const uint32_t rx = x - stPh.uiPadFirst + stPh.uiCropFirst;  // column of the turned picture
        const uint32_t ry = y - stPv.uiPadFirst + stPv.uiCropFirst;  // row of the turned picture
        // Clockwise: turned (rx, ry) comes from source (ry, h - 1 - rx); anticlockwise from
        // (w - 1 - ry, rx).
        const uint32_t sx = bClockwise ? ry : stS.w - 1 - ry;
        const uint32_t sy = bClockwise ? stS.h - 1 - rx : rx;
        pucRow[x] = stS.p[static_cast<size_t>(sy) * stS.w + sx];
      }
    }
  }
  return static_cast<int>(I420Size(uiDstW, uiDstH));
}

// The in-place enlargers: make sure the buffer holds uiNeed bytes (see the header).
bool EnsureCapacity(uint8_t *&pucFrame, uint32_t uiCapacity, size_t uiNeed) {
  if (uiCapacity >= uiNeed) return true;
  uint8_t *pucNew = new (std::nothrow) uint8_t[uiNeed];
  if (pucNew == nullptr) return false;
  CopyRow(pucNew, pucFrame, uiCapacity);
  delete[] pucFrame;
  pucFrame = pucNew;
  return true;
}

// Enlarges one plane in place from w x h by iNum/2 (iNum 4 doubles, 3 gives 3/2). The output
// plane starts at pucOut (at or after pucIn); rows and columns are written from the end backwards
// so that every input sample is read before its place is written.
void EnlargePlane(const uint8_t *pucIn, uint8_t *pucOut, uint32_t w, uint32_t h, bool bDouble) {
  const uint32_t ow = bDouble ? 2 * w : w / 2 * 3;
  const uint32_t oh = bDouble ? 2 * h : h / 2 * 3;
  // Source positions of an output index: the two neighbours and whether it is their mean.
  auto Map = [bDouble](uint32_t o, uint32_t n, uint32_t *pA, uint32_t *pB) {
    if (bDouble) {
      *pA = o / 2;
      *pB = (o % 2 != 0 && o / 2 + 1 < n) ? o / 2 + 1 : o / 2;  // the last repeats
    } else {
      const uint32_t k = o / 3, j = o % 3;
      *pA = 2 * k + (j == 2 ? 1 : 0);
      *pB = 2 * k + (j == 0 ? 0 : 1);
    }
  };
  for (uint32_t oy = oh; oy-- > 0;) {
    uint32_t ya = 0, yb = 0;
    Map(oy, h, &ya, &yb);
    const uint8_t *pucA = pucIn + static_cast<size_t>(ya) * w;
    const uint8_t *pucB = pucIn + static_cast<size_t>(yb) * w;
    uint8_t *pucRow = pucOut + static_cast<size_t>(oy) * ow;
    for (uint32_t ox = ow; ox-- > 0;) {
      uint32_t xa = 0, xb = 0;
      Map(ox, w, &xa, &xb);
      const uint32_t s = static_cast<uint32_t>(pucA[xa]) + pucA[xb] + pucB[xa] + pucB[xb];
      pucRow[ox] = static_cast<uint8_t>(s / 4);
    }
  }
}

int EnlargeI420(uint32_t w, uint32_t h, uint8_t *&pucFrame, uint32_t uiCapacity, uint32_t &uiOutW,
                uint32_t &uiOutH, bool bDouble) {
  if (pucFrame == nullptr || w < 2 || h < 2) return -1;
  const uint32_t uiStep = bDouble ? 2 : 4;
  if (w % uiStep != 0 || h % uiStep != 0) return -1;
  if (uiCapacity < I420Size(w, h)) return -1;
  const uint32_t ow = bDouble ? 2 * w : w / 2 * 3;
  const uint32_t oh = bDouble ? 2 * h : h / 2 * 3;
  const size_t uiNeed = I420Size(ow, oh);
  if (uiNeed > 0x7FFFFFEFu || !EnsureCapacity(pucFrame, uiCapacity, uiNeed)) return -1;
  ConstPlane astIn[3];
  SplitI420(pucFrame, w, h, false, astIn);
  Plane astOut[3];
  SplitI420(pucFrame, ow, oh, astOut);
  // V first, then U, then Y: each output plane lies at or after its input plane and after
  // every input plane still to be read.
  for (int iPlane = 2; iPlane >= 0; --iPlane) {
    EnlargePlane(astIn[iPlane].p, astOut[iPlane].p, astIn[iPlane].w, astIn[iPlane].h, bDouble);
  }
  uiOutW = ow;
  uiOutH = oh;
  return static_cast<int>(uiNeed);
}

}  // namespace

uint32_t CalcBufferSize(VideoType eType, uint32_t uiWidth, uint32_t uiHeight) {
  return uiWidth * uiHeight * BitsPerPixel(eType) / 8;
}

uint32_t CalcBufferSize(VideoType eFrom, VideoType eTo, uint32_t uiSize) {
  uint32_t uiFromBits = 32;
  if (eFrom >= kVideoTypeI420 && eFrom <= kVideoTypeNV12) {
    uiFromBits = eFrom == kVideoTypeMJPG ? 32 : BitsPerPixel(eFrom);
  }
  const uint32_t uiToBits =
      (eTo >= kVideoTypeI420 && eTo <= kVideoTypeUYVY) ? BitsPerPixel(eTo) : 32;
  return uiSize * uiToBits / uiFromBits;
}

VideoType RawVideoTypeToVplibVideoType(uint32_t uiRawType) {
  static const VideoType kMap[16] = {
      kVideoTypeI420,     kVideoTypeYV12,     kVideoTypeYUY2,    kVideoTypeUYVY,
      kVideoTypeIYUV,     kVideoTypeARGB,     kVideoTypeRGB24,   kVideoTypeRGB565,
      kVideoTypeARGB4444, kVideoTypeARGB1555, kVideoTypeMJPG,    kVideoTypeNV12,
      kVideoTypeNV21,     kVideoTypeUnknown,  kVideoTypeRGBAMac, kVideoTypeNumber,
  };
  return uiRawType < 16 ? kMap[uiRawType] : kVideoTypeUnknown;
}

int ConvertToI420(VideoType eType, const uint8_t *pucSrc, uint32_t uiWidth, uint32_t uiHeight,
                  uint8_t *pucDst, int iInterlaced, VideoRotationMode iRotation) {
  if (uiWidth == 0 || uiHeight == 0) return -1;
  if (iRotation == 270) iRotation = kRotateAntiClockwise;
  switch (eType) {
    case kVideoTypeI420:
    case kVideoTypeNV21:
    case kVideoTypeNV12: {
      if (pucSrc == nullptr || pucDst == nullptr) return -1;
      libyuv::RotationMode eMode = libyuv::kRotate0;
      if (iRotation == kRotateClockwise) {
        eMode = libyuv::kRotate90;
      } else if (iRotation == kRotate180) {
        eMode = libyuv::kRotate180;
      } else if (iRotation == kRotateAntiClockwise) {
        eMode = libyuv::kRotate270;
      } else if (iRotation != kRotateNone) {
        return -1;
      }
      const bool bQuarter = eMode == libyuv::kRotate90 || eMode == libyuv::kRotate270;
      const uint32_t uiOutW = bQuarter ? uiHeight : uiWidth;
      const uint32_t uiOutH = bQuarter ? uiWidth : uiHeight;
      const uint32_t uiFourcc = eType == kVideoTypeI420   ? libyuv::FOURCC_I420
                                : eType == kVideoTypeNV21 ? libyuv::FOURCC_NV21
                                                          : libyuv::FOURCC_NV12;
      Plane astDst[3];
      SplitI420(pucDst, uiOutW, uiOutH, astDst);
      const int iRc = libyuv::ConvertToI420(
          pucSrc, I420Size(uiWidth, uiHeight), astDst[0].p, static_cast<int>(uiOutW), astDst[1].p,
          static_cast<int>(uiOutW / 2), astDst[2].p, static_cast<int>(uiOutW / 2), 0, 0,
          static_cast<int>(uiWidth), static_cast<int>(uiHeight), static_cast<int>(uiWidth),
          static_cast<int>(uiHeight), eMode, uiFourcc);
      // A refusal (bad arguments) is passed on, never reported as a converted frame.
      if (iRc != 0) return -1;
      return static_cast<int>(I420Size(uiOutW, uiOutH));
    }
    case kVideoTypeRGB24:
      return ConvertRGB24ToI420(uiWidth, uiHeight, pucSrc, pucDst);
    case kVideoTypeRGB565:
      return ConvertRGB565ToI420(pucSrc, uiWidth, uiHeight, pucDst);
    case kVideoTypeYUY2:
      return iInterlaced != 0
                 ? ConvertYUY2ToI420interlaced(pucSrc, uiWidth, uiHeight, pucDst, uiWidth, uiHeight)
                 : ConvertYUY2ToI420(uiWidth, uiHeight, pucSrc, pucDst);
    case kVideoTypeUYVY:
      return iInterlaced != 0
                 ? ConvertUYVYToI420interlaced(pucSrc, uiWidth, uiHeight, pucDst, uiWidth, uiHeight)
                 : ConvertUYVYToI420(uiWidth, uiHeight, pucSrc, pucDst);
    case kVideoTypeYV12:
      switch (iRotation) {
        case kRotateNone:
          return ConvertYV12ToI420(pucSrc, uiWidth, uiHeight, pucDst);
        case kRotateClockwise:
          return ConvertToI420AndRotateClockwise(pucSrc, uiWidth, uiHeight, pucDst, uiHeight,
                                                 uiWidth, kVideoTypeYV12);
        case kRotate180:
          return ConvertToI420AndMirrorUpDown(pucSrc, pucDst, uiWidth, uiHeight, kVideoTypeYV12);
        case kRotateAntiClockwise:
          return ConvertToI420AndRotateAntiClockwise(pucSrc, uiWidth, uiHeight, pucDst, uiHeight,
                                                     uiWidth, kVideoTypeYV12);
        default:
          return -1;
      }
    case kVideoTypeNV12Own:
      switch (iRotation) {
        case kRotateNone:
          return ConvertNV12ToI420(pucSrc, pucDst, uiWidth, uiHeight);
        case kRotateClockwise:
          return ConvertNV12ToI420AndRotateClockwise(pucSrc, pucDst, uiWidth, uiHeight);
        case kRotate180:
          return ConvertNV12ToI420AndRotate180(pucSrc, pucDst, uiWidth, uiHeight);
        case kRotateAntiClockwise:
          return ConvertNV12ToI420AndRotateAntiClockwise(pucSrc, pucDst, uiWidth, uiHeight);
        default:
          return 0;
      }
    case kVideoTypeARGB:
    case kVideoTypeRGBAMac:
      return 0;  // no conversion
    default:
      return -1;
  }
}

int H264_ConvertNV12ToI420(const uint8_t *pucY, const uint8_t *pucUV, uint8_t *pucDst,
                           uint32_t uiStride, uint32_t uiWidth, uint32_t uiHeight) {
  if (uiWidth == 0 || uiHeight == 0) return -1;
  if (pucY == nullptr || pucUV == nullptr || pucDst == nullptr || uiStride < uiWidth) return -1;
  Plane astDst[3];
  SplitI420(pucDst, uiWidth, uiHeight, astDst);
  for (uint32_t y = 0; y < uiHeight; ++y) {
    CopyRow(astDst[0].p + static_cast<size_t>(y) * uiWidth,
            pucY + static_cast<size_t>(y) * uiStride, uiWidth);
  }
  const uint32_t cw = uiWidth / 2;
  for (uint32_t y = 0; y < uiHeight / 2; ++y) {
    const uint8_t *pucRow = pucUV + static_cast<size_t>(y) * uiStride;
    uint8_t *pucU = astDst[1].p + static_cast<size_t>(y) * cw;
    uint8_t *pucV = astDst[2].p + static_cast<size_t>(y) * cw;
    for (uint32_t x = 0; x < cw; ++x) {
      pucU[x] = pucRow[2 * x];
      pucV[x] = pucRow[2 * x + 1];
    }
  }
  return 0;
}

int ConvertNV12ToI420(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  return SemiPlanarToI420(pucSrc, pucDst, w, h, false, 0);
}
int ConvertNV21ToI420(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  return SemiPlanarToI420(pucSrc, pucDst, w, h, true, 0);
}
int ConvertNV12ToI420AndRotate180(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  return SemiPlanarToI420(pucSrc, pucDst, w, h, false, 2);
}
int ConvertNV12ToI420AndRotateClockwise(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w,
                                        uint32_t h) {
  return SemiPlanarToI420(pucSrc, pucDst, w, h, false, 1);
}
int ConvertNV12ToI420AndRotateAntiClockwise(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w,
                                            uint32_t h) {
  return SemiPlanarToI420(pucSrc, pucDst, w, h, false, 3);
}
int ConvertNV21ToI420AndRotate180(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  return SemiPlanarToI420(pucSrc, pucDst, w, h, true, 2);
}
int ConvertNV21ToI420AndRotateClockwise(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w,
                                        uint32_t h) {
  return SemiPlanarToI420(pucSrc, pucDst, w, h, true, 1);
}
int ConvertNV21ToI420AndRotateAntiClockwise(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w,
                                            uint32_t h) {
  return SemiPlanarToI420(pucSrc, pucDst, w, h, true, 3);
}

int ConvertYV12ToI420(const uint8_t *pucSrc, uint32_t w, uint32_t h, uint8_t *pucDst) {
  if (w == 0 || h == 0 || pucSrc == nullptr || pucDst == nullptr) return -1;
  ConstPlane astSrc[3];
  SplitI420(pucSrc, w, h, true, astSrc);
  Plane astDst[3];
  SplitI420(pucDst, w, h, astDst);
  for (int i = 0; i < 3; ++i) {
    CopyRow(astDst[i].p, astSrc[i].p, static_cast<size_t>(astSrc[i].w) * astSrc[i].h);
  }
  return static_cast<int>(I420Size(w, h));
}

int ConvertYUY2ToI420(uint32_t w, uint32_t h, const uint8_t *pucSrc, uint8_t *pucDst) {
  return Packed422ToI420(pucSrc, w, h, pucDst, w, h, false, false);
}
int ConvertUYVYToI420(uint32_t w, uint32_t h, const uint8_t *pucSrc, uint8_t *pucDst) {
  return Packed422ToI420(pucSrc, w, h, pucDst, w, h, true, false);
}
int ConvertYUY2ToI420(const uint8_t *pucSrc, uint32_t uiSrcW, uint32_t uiSrcH, uint8_t *pucDst,
                      uint32_t uiDstW, uint32_t uiDstH) {
  return Packed422ToI420(pucSrc, uiSrcW, uiSrcH, pucDst, uiDstW, uiDstH, false, false);
}
int ConvertUYVYToI420(const uint8_t *pucSrc, uint32_t uiSrcW, uint32_t uiSrcH, uint8_t *pucDst,
                      uint32_t uiDstW, uint32_t uiDstH) {
  return Packed422ToI420(pucSrc, uiSrcW, uiSrcH, pucDst, uiDstW, uiDstH, true, false);
}
int ConvertYUY2ToI420interlaced(const uint8_t *pucSrc, uint32_t uiSrcW, uint32_t uiSrcH,
                                uint8_t *pucDst, uint32_t uiDstW, uint32_t uiDstH) {
  return Packed422ToI420(pucSrc, uiSrcW, uiSrcH, pucDst, uiDstW, uiDstH, false, true);
}
int ConvertUYVYToI420interlaced(const uint8_t *pucSrc, uint32_t uiSrcW, uint32_t uiSrcH,
                                uint8_t *pucDst, uint32_t uiDstW, uint32_t uiDstH) {
  return Packed422ToI420(pucSrc, uiSrcW, uiSrcH, pucDst, uiDstW, uiDstH, true, true);
}

int ConvertRGB24ToI420(uint32_t w, uint32_t h, const uint8_t *pucSrc, uint8_t *pucDst) {
  if (w == 0 || h == 0 || pucSrc == nullptr || pucDst == nullptr) return -1;
  RgbToI420(w, h, pucDst, [&](uint32_t x, uint32_t y, int *r, int *g, int *b) {
    const uint8_t *p = pucSrc + (static_cast<size_t>(y) * w + x) * 3;
    *b = p[0];
    *g = p[1];
    *r = p[2];
  });
  return static_cast<int>(I420Size(w, h));
}

int ConvertRGB24ToI420(const uint8_t *pucSrc, uint32_t uiSrcW, uint32_t uiSrcH, uint8_t *pucDst,
                       uint32_t uiDstW, uint32_t uiDstH) {
  if (uiSrcW == 0 || uiSrcH == 0 || uiDstW == 0 || uiDstH == 0) return -1;
  if (pucSrc == nullptr || pucDst == nullptr) return -1;
  const Split stH = SplitSide(uiSrcW, uiDstW);
  const Split stV = SplitSide(uiSrcH, uiDstH);
  // Pixels outside the source come out as the border colour: black RGB gives luma 16, so the
  // border is painted afterwards over the converted frame.
  RgbToI420(uiDstW, uiDstH, pucDst, [&](uint32_t x, uint32_t y, int *r, int *g, int *b) {
    *r = *g = *b = 0;
    if (x < stH.uiPadFirst || x >= stH.uiPadFirst + stH.uiCount) return;
    if (y < stV.uiPadFirst || y >= stV.uiPadFirst + stV.uiCount) return;
    const uint32_t sx = x - stH.uiPadFirst + stH.uiCropFirst;
    const uint32_t sy = uiSrcH - 1 - (y - stV.uiPadFirst + stV.uiCropFirst);  // bottom row first
    const uint8_t *p = pucSrc + (static_cast<size_t>(sy) * uiSrcW + sx) * 3;
    *b = p[0];
    *g = p[1];
    *r = p[2];
  });
  Plane astDst[3];
  SplitI420(pucDst, uiDstW, uiDstH, astDst);
  for (int i = 0; i < 3; ++i) {
    const Split stPh = i == 0 ? stH : HalfSplit(stH, uiSrcW / 2, uiDstW / 2);
    const Split stPv = i == 0 ? stV : HalfSplit(stV, uiSrcH / 2, uiDstH / 2);
    const uint8_t ucBorder = i == 0 ? kBorderLuma : kBorderChroma;
    for (uint32_t y = 0; y < astDst[i].h; ++y) {
      uint8_t *pucRow = astDst[i].p + static_cast<size_t>(y) * astDst[i].w;
      if (y < stPv.uiPadFirst || y >= stPv.uiPadFirst + stPv.uiCount) {
        FillRow(pucRow, ucBorder, astDst[i].w);
        continue;
      }
      FillRow(pucRow, ucBorder, stPh.uiPadFirst);
      FillRow(pucRow + stPh.uiPadFirst + stPh.uiCount, ucBorder,
              astDst[i].w - stPh.uiPadFirst - stPh.uiCount);
    }
  }
  return static_cast<int>(uiDstW * (uiDstH / 2) * 3);
}

int ConvertRGB565ToI420(const uint8_t *pucSrc, uint32_t w, uint32_t h, uint8_t *pucDst) {
  if (w == 0 || h == 0 || pucSrc == nullptr || pucDst == nullptr) return -1;
  RgbToI420(w, h, pucDst, [&](uint32_t x, uint32_t y, int *r, int *g, int *b) {
    const uint8_t *p = pucSrc + (static_cast<size_t>(y) * w + x) * 2;
    const uint32_t uiWord = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
    const uint32_t r5 = uiWord >> 11, g6 = (uiWord >> 5) & 63, b5 = uiWord & 31;
    *r = static_cast<int>((r5 << 3) | (r5 >> 2));
    *g = static_cast<int>((g6 << 2) | (g6 >> 4));
    *b = static_cast<int>((b5 << 3) | (b5 >> 2));
  });
  return static_cast<int>(I420Size(w, h));
}

int ConvertARGBMacToI420(uint32_t w, uint32_t h, const uint8_t *pucSrc, uint8_t *pucDst) {
  if (w == 0 || h == 0 || pucSrc == nullptr || pucDst == nullptr) return -1;
  RgbToI420(w, h, pucDst, [&](uint32_t x, uint32_t y, int *r, int *g, int *b) {
    const uint8_t *p = pucSrc + (static_cast<size_t>(y) * w + x) * 4;
    *r = p[1];
    *g = p[2];
    *b = p[3];
  });
  return static_cast<int>(I420Size(w, h));
}

namespace {

// Chroma of 4:4:4 or 4:2:2 (bBoxRows false: rows only) into 4:2:0 rows of (width+1)/2 samples.
void ChromaTo420(const uint8_t *pucSrc, int iSrcStride, uint8_t *pucDst, int iDstStride,
                 uint32_t uiSrcW, uint32_t uiHeight, bool b444) {
  const uint32_t uiOutW = b444 ? (uiSrcW + 1) / 2 : uiSrcW;
  for (uint32_t y = 0; y < uiHeight; y += 2) {
    const uint8_t *pucA = pucSrc + static_cast<ptrdiff_t>(y / 2 * 2) * iSrcStride;
    const bool bPair = y + 1 < uiHeight;
    const uint8_t *pucB = bPair ? pucA + iSrcStride : pucA;
    uint8_t *pucOut = pucDst + static_cast<ptrdiff_t>(y / 2) * iDstStride;
    for (uint32_t x = 0; x < uiOutW; ++x) {
      if (b444) {
        const uint32_t x0 = 2 * x, x1 = (2 * x + 1 < uiSrcW) ? 2 * x + 1 : 2 * x;
        // ScaleRowDown2Box: (a + b + c + d + 2) / 4; a lone last row or column boxes with itself.
        pucOut[x] = static_cast<uint8_t>((pucA[x0] + pucA[x1] + pucB[x0] + pucB[x1] + 2) / 4);
      } else {
        // HalfRow: (a + b + 1) / 2; a lone last row is copied.
        pucOut[x] = bPair ? static_cast<uint8_t>((pucA[x] + pucB[x] + 1) / 2) : pucA[x];
      }
    }
  }
}

int Convert4xxToI420(const uint8_t *pucSrcY, const uint8_t *pucSrcU, int iSrcUStride,
                     const uint8_t *pucSrcV, int iSrcVStride, uint8_t *pucDstY, uint8_t *pucDstU,
                     int iDstUStride, uint8_t *pucDstV, int iDstVStride, uint32_t uiWidth,
                     uint32_t uiHeight, bool b444) {
  if (pucSrcY == nullptr || pucSrcU == nullptr || pucSrcV == nullptr || pucDstY == nullptr ||
      pucDstU == nullptr || pucDstV == nullptr || uiWidth == 0 || uiHeight == 0) {
    return -1;
  }
  CopyRow(pucDstY, pucSrcY, static_cast<size_t>(uiWidth) * uiHeight);
  const uint32_t uiChromaW = b444 ? uiWidth : (uiWidth + 1) / 2;
  ChromaTo420(pucSrcU, iSrcUStride, pucDstU, iDstUStride, uiChromaW, uiHeight, b444);
  ChromaTo420(pucSrcV, iSrcVStride, pucDstV, iDstVStride, uiChromaW, uiHeight, b444);
  return 0;
}

}  // namespace

int convert_i444_to_i420(const uint8_t *pucSrcY, int, const uint8_t *pucSrcU, int iSrcUStride,
                         const uint8_t *pucSrcV, int iSrcVStride, uint8_t *pucDstY, int,
                         uint8_t *pucDstU, int iDstUStride, uint8_t *pucDstV, int iDstVStride,
                         uint32_t uiWidth, uint32_t uiHeight) {
  return Convert4xxToI420(pucSrcY, pucSrcU, iSrcUStride, pucSrcV, iSrcVStride, pucDstY, pucDstU,
                          iDstUStride, pucDstV, iDstVStride, uiWidth, uiHeight, true);
}

int convert_i422_to_i420(const uint8_t *pucSrcY, int, const uint8_t *pucSrcU, int iSrcUStride,
                         const uint8_t *pucSrcV, int iSrcVStride, uint8_t *pucDstY, int,
                         uint8_t *pucDstU, int iDstUStride, uint8_t *pucDstV, int iDstVStride,
                         uint32_t uiWidth, uint32_t uiHeight) {
  return Convert4xxToI420(pucSrcY, pucSrcU, iSrcUStride, pucSrcV, iSrcVStride, pucDstY, pucDstU,
                          iDstUStride, pucDstV, iDstVStride, uiWidth, uiHeight, false);
}

int ConvertI444ToI420(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  // The packed I420 output has w/2 chroma columns: odd sizes would not fit it.
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0 || w % 2 || h % 2) return 0;
  const size_t luma = static_cast<size_t>(w) * h;
  Plane astDst[3];
  SplitI420(pucDst, w, h, astDst);
  const int iRc = convert_i444_to_i420(
      pucSrc, static_cast<int>(w), pucSrc + luma, static_cast<int>(w), pucSrc + 2 * luma,
      static_cast<int>(w), astDst[0].p, static_cast<int>(w), astDst[1].p, static_cast<int>(w / 2),
      astDst[2].p, static_cast<int>(w / 2), w, h);
  return iRc == 0 ? static_cast<int>(I420Size(w, h)) : 0;
}

int ConvertI422ToI420(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0 || w % 2 || h % 2) return 0;
  const size_t luma = static_cast<size_t>(w) * h;
  const size_t chroma = static_cast<size_t>(w / 2) * h;
  Plane astDst[3];
  SplitI420(pucDst, w, h, astDst);
  const int iRc = convert_i422_to_i420(
      pucSrc, static_cast<int>(w), pucSrc + luma, static_cast<int>(w / 2), pucSrc + luma + chroma,
      static_cast<int>(w / 2), astDst[0].p, static_cast<int>(w), astDst[1].p,
      static_cast<int>(w / 2), astDst[2].p, static_cast<int>(w / 2), w, h);
  return iRc == 0 ? static_cast<int>(I420Size(w, h)) : 0;
}

int ConvertToI420AndRotateClockwise(const uint8_t *pucSrc, uint32_t uiSrcW, uint32_t uiSrcH,
                                    uint8_t *pucDst, uint32_t uiDstW, uint32_t uiDstH,
                                    VideoType eType) {
  return RotateQuarterInto(pucSrc, uiSrcW, uiSrcH, pucDst, uiDstW, uiDstH, eType, true);
}

int ConvertToI420AndRotateAntiClockwise(const uint8_t *pucSrc, uint32_t uiSrcW, uint32_t uiSrcH,
                                        uint8_t *pucDst, uint32_t uiDstW, uint32_t uiDstH,
                                        VideoType eType) {
  return RotateQuarterInto(pucSrc, uiSrcW, uiSrcH, pucDst, uiDstW, uiDstH, eType, false);
}

int ConvertToI420AndMirrorUpDown(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h,
                                 VideoType eType) {
  if (eType != kVideoTypeI420 && eType != kVideoTypeYV12) return -1;
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0) return -1;
  ConstPlane astSrc[3];
  SplitI420(pucSrc, w, h, eType == kVideoTypeYV12, astSrc);
  Plane astDst[3];
  SplitI420(pucDst, w, h, astDst);
  for (int i = 0; i < 3; ++i) {
    const size_t n = static_cast<size_t>(astSrc[i].w) * astSrc[i].h;
    for (size_t k = 0; k < n; ++k)
      astDst[i].p[k] = astSrc[i].p[n - 1 - k];
  }
  return static_cast<int>(I420Size(w, h));
}

int ConvertI420ToI420(const uint8_t *pucSrc, uint32_t uiSrcW, uint32_t uiSrcH, uint8_t *pucDst,
                      uint32_t uiDstW, uint32_t uiDstH) {
  if (uiSrcW == 0 || uiSrcH == 0 || uiDstW == 0 || uiDstH == 0) return -1;
  if (pucSrc == nullptr || pucDst == nullptr) return -1;
  ConstPlane astSrc[3];
  SplitI420(pucSrc, uiSrcW, uiSrcH, false, astSrc);
  Plane astDst[3];
  SplitI420(pucDst, uiDstW, uiDstH, astDst);
  const Split stH = SplitSide(uiSrcW, uiDstW);
  const Split stV = SplitSide(uiSrcH, uiDstH);
  PlacePlane(astSrc[0], astDst[0], stH, stV, kBorderLuma);
  for (int i = 1; i < 3; ++i) {
    PlacePlane(astSrc[i], astDst[i], HalfSplit(stH, astSrc[i].w, astDst[i].w),
               HalfSplit(stV, astSrc[i].h, astDst[i].h), kBorderChroma);
  }
  return static_cast<int>(uiDstW * (uiDstH / 2) * 3);
}

int ConvertI420ToI420(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h,
                      uint32_t uiStride) {
  if (w == 0 || h == 0 || pucSrc == nullptr || pucDst == nullptr) return -1;
  if (uiStride == 0) uiStride = w;
  if (uiStride < w) return -1;
  ConstPlane astSrc[3];
  SplitI420(pucSrc, w, h, false, astSrc);
  const size_t luma = static_cast<size_t>(uiStride) * h;
  const size_t chroma = static_cast<size_t>(uiStride / 2) * (h / 2);
  uint8_t *apucDst[3] = {pucDst, pucDst + luma, pucDst + luma + chroma};
  for (int i = 0; i < 3; ++i) {
    const uint32_t uiRowStride = i == 0 ? uiStride : uiStride / 2;
    for (uint32_t y = 0; y < astSrc[i].h; ++y) {
      CopyRow(apucDst[i] + static_cast<size_t>(y) * uiRowStride,
              astSrc[i].p + static_cast<size_t>(y) * astSrc[i].w, astSrc[i].w);
    }
  }
  return static_cast<int>(uiStride * (h / 2) * 3);
}

int CutI420Frame(uint8_t *pucFrame, uint32_t uiSrcW, uint32_t uiSrcH, uint32_t uiDstW,
                 uint32_t uiDstH) {
  if (pucFrame == nullptr || uiSrcW == 0 || uiSrcH == 0 || uiDstW == 0 || uiDstH == 0) return -1;
  if (uiDstW > uiSrcW || uiDstH > uiSrcH) return -1;
  if (uiDstW == uiSrcW && uiDstH == uiSrcH) return static_cast<int>(uiDstW * uiDstH * 3 / 2);
  ConstPlane astSrc[3];
  SplitI420(pucFrame, uiSrcW, uiSrcH, false, astSrc);
  Plane astDst[3];
  SplitI420(pucFrame, uiDstW, uiDstH, astDst);
  const uint32_t uiX = (uiSrcW - uiDstW) / 2, uiY = (uiSrcH - uiDstH) / 2;
  // Forward: every destination row lies at or before the source row it comes from.
  for (int i = 0; i < 3; ++i) {
    const uint32_t uiPx = i == 0 ? uiX : (uiSrcW - uiDstW) / 4;
    const uint32_t uiPy = i == 0 ? uiY : uiY / 2;
    for (uint32_t y = 0; y < astDst[i].h; ++y) {
      uint8_t *pucTo = astDst[i].p + static_cast<size_t>(y) * astDst[i].w;
      const uint8_t *pucFrom = astSrc[i].p + static_cast<size_t>(y + uiPy) * astSrc[i].w + uiPx;
      if (astDst[i].w != 0) (void)memmove_s(pucTo, astDst[i].w, pucFrom, astDst[i].w);
    }
  }
  return static_cast<int>(uiDstW * uiDstH * 3 / 2);
}

int ScaleI420FrameQuarter(uint32_t w, uint32_t h, uint8_t *pucFrame) {
  if (pucFrame == nullptr || w == 0 || h == 0) return -1;
  ConstPlane astSrc[3];
  SplitI420(pucFrame, w, h, false, astSrc);
  Plane astDst[3];
  SplitI420(pucFrame, w / 2, h / 2, astDst);
  // Forward: every output sample lies at or before the first of its four sources.
  for (int i = 0; i < 3; ++i) {
    for (uint32_t y = 0; y < astDst[i].h; ++y) {
      const uint8_t *pucA = astSrc[i].p + static_cast<size_t>(2 * y) * astSrc[i].w;
      const uint8_t *pucB = pucA + astSrc[i].w;
      uint8_t *pucOut = astDst[i].p + static_cast<size_t>(y) * astDst[i].w;
      for (uint32_t x = 0; x < astDst[i].w; ++x) {
        pucOut[x] = static_cast<uint8_t>(
            (pucA[2 * x] + pucA[2 * x + 1] + pucB[2 * x] + pucB[2 * x + 1]) / 4);
      }
    }
  }
  return static_cast<int>(h * (w / 2) * 3);
}

int ScaleI420Up2(uint32_t w, uint32_t h, uint8_t *&pucFrame, uint32_t uiCapacity, uint32_t &uiOutW,
                 uint32_t &uiOutH) {
  return EnlargeI420(w, h, pucFrame, uiCapacity, uiOutW, uiOutH, true);
}

int ScaleI420Up3_2(uint32_t w, uint32_t h, uint8_t *&pucFrame, uint32_t uiCapacity,
                   uint32_t &uiOutW, uint32_t &uiOutH) {
  return EnlargeI420(w, h, pucFrame, uiCapacity, uiOutW, uiOutH, false);
}

int MirrorI420LeftRight(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0) return -1;
  ConstPlane astSrc[3];
  SplitI420(pucSrc, w, h, false, astSrc);
  Plane astDst[3];
  SplitI420(pucDst, w, h, astDst);
  for (int i = 0; i < 3; ++i) {
    for (uint32_t y = 0; y < astSrc[i].h; ++y) {
      const uint8_t *pucIn = astSrc[i].p + static_cast<size_t>(y) * astSrc[i].w;
      uint8_t *pucOut = astDst[i].p + static_cast<size_t>(y) * astDst[i].w;
      for (uint32_t x = 0; x < astSrc[i].w; ++x)
        pucOut[x] = pucIn[astSrc[i].w - 1 - x];
    }
  }
  return 0;
}

int MirrorI420UpDown(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0) return -1;
  ConstPlane astSrc[3];
  SplitI420(pucSrc, w, h, false, astSrc);
  Plane astDst[3];
  SplitI420(pucDst, w, h, astDst);
  for (int i = 0; i < 3; ++i) {
    const uint32_t pw = astSrc[i].w, ph = astSrc[i].h;
    for (uint32_t y = 0; y < (ph + 1) / 2; ++y) {
      const uint8_t *pucTop = astSrc[i].p + static_cast<size_t>(y) * pw;
      const uint8_t *pucBottom = astSrc[i].p + static_cast<size_t>(ph - 1 - y) * pw;
      uint8_t *pucOutTop = astDst[i].p + static_cast<size_t>(y) * pw;
      uint8_t *pucOutBottom = astDst[i].p + static_cast<size_t>(ph - 1 - y) * pw;
      for (uint32_t x = 0; x < pw; ++x) {  // swap byte by byte: works in place too
        const uint8_t a = pucTop[x], b = pucBottom[x];
        pucOutTop[x] = b;
        pucOutBottom[x] = a;
      }
    }
  }
  return 0;
}

// ---- Other I420 helpers ----

int PadI420Frame(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h, uint32_t uiDstW,
                 uint32_t uiDstH) {
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0) return -1;
  if (uiDstW < w || uiDstH < h) return -1;
  auto First = [](uint32_t uiMargin) {
    uint32_t uiFirst = uiMargin / 2;
    if (uiMargin % 16 == 0) uiFirst = uiFirst / 16 * 16;
    return uiFirst & ~1u;  // even, so the chroma offset is exactly half
  };
  const Split stH{0, First(uiDstW - w), w};
  const Split stV{0, First(uiDstH - h), h};
  ConstPlane astSrc[3];
  SplitI420(pucSrc, w, h, false, astSrc);
  Plane astDst[3];
  SplitI420(pucDst, uiDstW, uiDstH, astDst);
  PlacePlane(astSrc[0], astDst[0], stH, stV, kBorderLuma);
  for (int i = 1; i < 3; ++i) {
    PlacePlane(astSrc[i], astDst[i], HalfSplit(stH, astSrc[i].w, astDst[i].w),
               HalfSplit(stV, astSrc[i].h, astDst[i].h), kBorderChroma);
  }
  return static_cast<int>(uiDstW * uiDstH * 3 / 2);
}

int PadI420Frame(uint32_t uiSize, const uint8_t *pucSrc, uint8_t *pucDst, int iFlag) {
  if (iFlag == 0 || pucSrc == nullptr || pucDst == nullptr) return -1;
  if (uiSize == 320 * 240 * 3 / 2) return PadI420Frame(pucSrc, pucDst, 320, 240, 352, 288);
  if (uiSize != 160 * 120 * 3 / 2) return -1;
  // 160 x 120 without its four top and bottom rows (two chroma rows each), then padded.
  constexpr uint32_t w = 160, h = 120, kCut = 4, ch = h - 2 * kCut;
  uint8_t aucCut[w * ch * 3 / 2];
  ConstPlane astSrc[3];
  SplitI420(pucSrc, w, h, false, astSrc);
  Plane astCut[3];
  SplitI420(aucCut, w, ch, astCut);
  for (int i = 0; i < 3; ++i) {
    const uint32_t uiSkip = i == 0 ? kCut : kCut / 2;
    CopyRow(astCut[i].p, astSrc[i].p + static_cast<size_t>(uiSkip) * astSrc[i].w,
            static_cast<size_t>(astCut[i].w) * astCut[i].h);
  }
  return PadI420Frame(aucCut, pucDst, w, ch, 176, 144);
}

int PadI420BottomRows(uint8_t *pucFrame, uint32_t uiCapacity, uint32_t w, uint32_t h, int iExtra,
                      uint32_t &uiNewSize) {
  if (pucFrame == nullptr || w == 0 || h == 0 || iExtra < 0 || iExtra % 2 != 0) return -1;
  const uint64_t ullRows = static_cast<uint64_t>(h) + static_cast<uint32_t>(iExtra);
  if (ullRows > UINT32_MAX || uiCapacity < static_cast<uint64_t>(w / 2) * ullRows * 3) return -1;
  const uint32_t uiNewH = static_cast<uint32_t>(ullRows);
  const size_t uiOldLuma = static_cast<size_t>(w) * h, uiNewLuma = static_cast<size_t>(w) * uiNewH;
  const size_t uiOldChroma = static_cast<size_t>(w / 2) * (h / 2);
  const size_t uiNewChroma = static_cast<size_t>(w / 2) * (uiNewH / 2);
  // V first (it moves furthest), then U; then the new rows of each plane.
  if (memmove_s(pucFrame + uiNewLuma + uiNewChroma, uiCapacity - uiNewLuma - uiNewChroma,
                pucFrame + uiOldLuma + uiOldChroma, uiOldChroma) != 0 ||
      memmove_s(pucFrame + uiNewLuma, uiCapacity - uiNewLuma, pucFrame + uiOldLuma, uiOldChroma) !=
          0) {
    return -1;
  }
  FillRow(pucFrame + uiOldLuma, kBorderLuma, uiNewLuma - uiOldLuma);
  FillRow(pucFrame + uiNewLuma + uiOldChroma, kBorderChroma, uiNewChroma - uiOldChroma);
  FillRow(pucFrame + uiNewLuma + uiNewChroma + uiOldChroma, kBorderChroma,
          uiNewChroma - uiOldChroma);
  uiNewSize = static_cast<uint32_t>(I420Size(w, uiNewH));
  return 0;
}

int ScaleI420UpHalfFrame(uint32_t w, uint32_t h, uint8_t *pucFrame) {
  if (pucFrame == nullptr || w < 4 || w % 4 != 0 || h == 0) return -1;
  ConstPlane astIn[3];
  SplitI420(pucFrame, w / 2, h, false, astIn);
  Plane astOut[3];
  SplitI420(pucFrame, w, h, astOut);
  // From the end backwards: every output lies at or after the inputs still to be read.
  for (int i = 2; i >= 0; --i) {
    const uint32_t pw = astIn[i].w;
    for (uint32_t y = astIn[i].h; y-- > 0;) {
      const uint8_t *pucIn = astIn[i].p + static_cast<size_t>(y) * pw;
      uint8_t *pucOut = astOut[i].p + static_cast<size_t>(y) * astOut[i].w;
      for (uint32_t x = pw; x-- > 0;) {
        const uint8_t a = pucIn[x], b = x + 1 < pw ? pucIn[x + 1] : pucIn[x];
        pucOut[2 * x + 1] = static_cast<uint8_t>((a + b) / 2);
        pucOut[2 * x] = a;
      }
    }
  }
  return static_cast<int>(I420Size(w, h));
}

int ScaleI420DownHalfFrame(uint32_t w, uint32_t h, uint8_t *pucFrame) {
  if (pucFrame == nullptr || w < 4 || w % 4 != 0 || h == 0) return -1;
  ConstPlane astIn[3];
  SplitI420(pucFrame, w, h, false, astIn);
  Plane astOut[3];
  SplitI420(pucFrame, w / 2, h, astOut);
  for (int i = 0; i < 3; ++i) {  // forward: outputs lie at or before their inputs
    for (uint32_t y = 0; y < astIn[i].h; ++y) {
      const uint8_t *pucIn = astIn[i].p + static_cast<size_t>(y) * astIn[i].w;
      uint8_t *pucOut = astOut[i].p + static_cast<size_t>(y) * astOut[i].w;
      for (uint32_t x = 0; x < astOut[i].w; ++x) {
        pucOut[x] = static_cast<uint8_t>((pucIn[2 * x] + pucIn[2 * x + 1]) / 2);
      }
    }
  }
  return static_cast<int>(I420Size(w / 2, h));
}

int ScaleI420Down1_3(uint32_t w, uint32_t h, uint8_t *&pucFrame, uint32_t uiCapacity,
                     uint32_t &uiOutW, uint32_t &uiOutH) {
  if (pucFrame == nullptr || w <= 5 || w % 2 != 0 || h <= 5 || (h / 3) % 2 != 0) return -1;
  if (uiCapacity < I420Size(w, h)) return -1;
  const uint32_t ow = (w / 3 + 1) & ~1u, oh = h / 3;
  ConstPlane astIn[3];
  SplitI420(pucFrame, w, h, false, astIn);
  Plane astOut[3];
  SplitI420(pucFrame, ow, oh, astOut);
  for (int i = 0; i < 3; ++i) {  // forward: every output lies before its block
    for (uint32_t y = 0; y < astOut[i].h; ++y) {
      for (uint32_t x = 0; x < astOut[i].w; ++x) {
        uint32_t uiSum = 0, uiCount = 0;
        for (uint32_t dy = 0; dy < 3 && 3 * y + dy < astIn[i].h; ++dy) {
          for (uint32_t dx = 0; dx < 3 && 3 * x + dx < astIn[i].w; ++dx) {
            uiSum += astIn[i].p[static_cast<size_t>(3 * y + dy) * astIn[i].w + 3 * x + dx];
            ++uiCount;
          }
        }
        astOut[i].p[static_cast<size_t>(y) * astOut[i].w + x] =
            static_cast<uint8_t>(uiCount != 0 ? uiSum / uiCount : 0);
      }
    }
  }
  uiOutW = ow;
  uiOutH = oh;
  return static_cast<int>(I420Size(ow, oh));
}

int ConvertNV12ToNV12(const uint8_t *pucSrc, int iStride, int iHeight, int x0, int y0, int x1,
                      int y1, uint8_t *pucDst) {
  if (pucSrc == nullptr || pucDst == nullptr || iStride <= 0 || iHeight <= 0) return -1;
  if (x0 < 0 || y0 < 0 || x1 < x0 || y1 < y0 || x1 >= iStride || y1 >= iHeight) return -1;
  const size_t n = static_cast<size_t>(x1 - x0 + 1);
  size_t uiOut = 0;
  for (int y = y0; y <= y1; ++y, uiOut += n) {
    CopyRow(pucDst + uiOut, pucSrc + static_cast<size_t>(y) * iStride + x0, n);
  }
  const uint8_t *pucUV = pucSrc + static_cast<size_t>(iStride) * iHeight;
  for (int y = y0 / 2; y <= y1 / 2 && y < iHeight / 2; ++y, uiOut += n) {
    CopyRow(pucDst + uiOut, pucUV + static_cast<size_t>(y) * iStride + x0, n);
  }
  return static_cast<int>(uiOut);
}

void HalfRow_C(const uint8_t *pucSrc, int iSrcStride, uint8_t *pucDst, int iCount) {
  for (int x = 0; x < iCount; ++x) {
    pucDst[x] = static_cast<uint8_t>((pucSrc[x] + pucSrc[x + iSrcStride] + 1) / 2);
  }
}

void ScaleRowDown2Box_C(const uint8_t *pucSrc, int iSrcStride, uint8_t *pucDst, int iCount) {
  const uint8_t *pucNext = pucSrc + iSrcStride;
  for (int x = 0; x < iCount; ++x) {
    pucDst[x] = static_cast<uint8_t>(
        (pucSrc[2 * x] + pucSrc[2 * x + 1] + pucNext[2 * x] + pucNext[2 * x + 1] + 2) / 4);
  }
}

int ConvertNV12ToI420_NEON(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  return ConvertNV12ToI420(pucSrc, pucDst, w, h);
}
int ConvertNV12ToI420AndRotateClockwise_NEON(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w,
                                             uint32_t h) {
  return ConvertNV12ToI420AndRotateClockwise(pucSrc, pucDst, w, h);
}
int ConvertNV12ToI420AndRotateAntiClockwise_NEON(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w,
                                                 uint32_t h) {
  return ConvertNV12ToI420AndRotateAntiClockwise(pucSrc, pucDst, w, h);
}
int MirrorI420LeftRight_NEON(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  return MirrorI420LeftRight(pucSrc, pucDst, w, h);
}

// ---- I420 to other formats ----

namespace {

// The five products of the YUV-to-RGB formula, one entry per sample value.
struct RgbTables {
  int32_t aiC[256], aiRv[256], aiGu[256], aiGv[256], aiBu[256];
  RgbTables() {
    for (int i = 0; i < 256; ++i) {
      aiC[i] = 298 * (i - 16);
      aiRv[i] = 409 * (i - 128);
      aiGu[i] = -100 * (i - 128);
      aiGv[i] = -208 * (i - 128);
      aiBu[i] = 516 * (i - 128);
    }
  }
};
const RgbTables &Tables() {
  static const RgbTables kTables;
  return kTables;
}

struct Rgb {
  uint8_t r, g, b;
};
inline Rgb YuvToRgb(const RgbTables &t, uint8_t y, uint8_t u, uint8_t v) {
  const int32_t c = t.aiC[y];
  return {Clamp255((c + t.aiRv[v] + 128) >> 8), Clamp255((c + t.aiGu[u] + t.aiGv[v] + 128) >> 8),
          Clamp255((c + t.aiBu[u] + 128) >> 8)};
}

// Walks a packed I420 frame and hands every pixel's colour to pfnPut(row, x, rgb), the row
// counted in output order (bBottomFirst: the picture's last row is output row 0).
template <class PutFn>
void ForEachRgb(const uint8_t *pucSrc, uint32_t w, uint32_t h, bool bBottomFirst, PutFn pfnPut) {
  const RgbTables &t = Tables();
  ConstPlane astSrc[3];
  SplitI420(pucSrc, w, h, false, astSrc);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t *pucY = astSrc[0].p + static_cast<size_t>(y) * w;
    // An odd last row or column reuses the chroma sample before it.
    const uint32_t cy = astSrc[1].h == 0 ? 0 : (y / 2 < astSrc[1].h ? y / 2 : astSrc[1].h - 1);
    const uint8_t *pucU = astSrc[1].p + static_cast<size_t>(cy) * astSrc[1].w;
    const uint8_t *pucV = astSrc[2].p + static_cast<size_t>(cy) * astSrc[2].w;
    const uint32_t uiRow = bBottomFirst ? h - 1 - y : y;
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t cx = astSrc[1].w == 0 ? 0 : (x / 2 < astSrc[1].w ? x / 2 : astSrc[1].w - 1);
      const bool bChroma = astSrc[1].w != 0 && astSrc[1].h != 0;
      pfnPut(uiRow, x, YuvToRgb(t, pucY[x], bChroma ? pucU[cx] : 128, bChroma ? pucV[cx] : 128));
    }
  }
}

int ToRgb24(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h, bool bBottomFirst) {
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0) return -1;
  ForEachRgb(pucSrc, w, h, bBottomFirst, [&](uint32_t r, uint32_t x, Rgb c) {
    uint8_t *p = pucDst + (static_cast<size_t>(r) * w + x) * 3;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  });
  return static_cast<int>(w * h * 3);
}

// 32-bit pixels; aucOrder names the byte taken from R (0), G (1), B (2) or 255 (3).
int To32(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h, uint32_t uiStride,
         bool bRefuseNarrow, bool bBottomFirst, const uint8_t (&aucOrder)[4]) {
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0) return -1;
  if (uiStride == 0) uiStride = w;
  if (uiStride < w) {
    if (bRefuseNarrow) return -1;
    uiStride = w;  // rows never overlap
  }
  ForEachRgb(pucSrc, w, h, bBottomFirst, [&](uint32_t r, uint32_t x, Rgb c) {
    uint8_t *p = pucDst + (static_cast<size_t>(r) * uiStride + x) * 4;
    const uint8_t aucValue[4] = {c.r, c.g, c.b, 255};
    for (int k = 0; k < 4; ++k)
      p[k] = aucValue[aucOrder[k]];
  });
  return static_cast<int>(h * uiStride * 4);
}

// 16-bit pixels (little-endian words) from pfnPack(rgb); rows uiRowPixels apart.
template <class PackFn>
void To16(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h, uint32_t uiRowPixels,
          bool bBottomFirst, PackFn pfnPack) {
  ForEachRgb(pucSrc, w, h, bBottomFirst, [&](uint32_t r, uint32_t x, Rgb c) {
    const uint16_t usWord = pfnPack(c);
    uint8_t *p = pucDst + (static_cast<size_t>(r) * uiRowPixels + x) * 2;
    p[0] = static_cast<uint8_t>(usWord & 0xFF);
    p[1] = static_cast<uint8_t>(usWord >> 8);
  });
}

uint16_t Pack4444(Rgb c) {
  return static_cast<uint16_t>(0xF000 | ((c.r >> 4) << 8) | ((c.g >> 4) << 4) | (c.b >> 4));
}
uint16_t Pack565(Rgb c) {
  return static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}
uint16_t Pack1555(Rgb c) {
  return static_cast<uint16_t>(0x8000 | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
}

int ToArgb4444(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h, uint32_t uiStride,
               bool bBottomFirst) {
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0) return -1;
  if (uiStride < w) uiStride = w;
  To16(pucSrc, pucDst, w, h, uiStride, bBottomFirst, Pack4444);
  return static_cast<int>(h * uiStride * 2);
}

int ToRgb565(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h, bool bBottomFirst) {
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0) return -1;
  To16(pucSrc, pucDst, w, h, w, bBottomFirst, Pack565);
  return static_cast<int>(w * h * 2);
}

int ToArgb1555(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h, uint32_t uiStride,
               bool bBottomFirst) {
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0) return -1;
  if (uiStride < w) uiStride = w;
  To16(pucSrc, pucDst, w, h, w, bBottomFirst, Pack1555);
  return static_cast<int>(h * uiStride * 2);
}

int ToPacked422(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h, uint32_t uiStride,
                bool bUyvy) {
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0 || w % 2 != 0) return -1;
  if (uiStride < w) uiStride = w;
  ConstPlane astSrc[3];
  SplitI420(pucSrc, w, h, false, astSrc);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t *pucY = astSrc[0].p + static_cast<size_t>(y) * w;
    const uint32_t cy = y / 2 < astSrc[1].h ? y / 2 : astSrc[1].h - 1;
    const uint8_t *pucU = astSrc[1].p + static_cast<size_t>(cy) * astSrc[1].w;
    const uint8_t *pucV = astSrc[2].p + static_cast<size_t>(cy) * astSrc[2].w;
    uint8_t *pucOut = pucDst + static_cast<size_t>(y) * uiStride * 2;
    for (uint32_t x = 0; x < w / 2; ++x) {
      uint8_t *p = pucOut + 4 * x;
      const uint8_t y0 = pucY[2 * x], y1 = pucY[2 * x + 1];
      if (bUyvy) {
        p[0] = pucU[x], p[1] = y0, p[2] = pucV[x], p[3] = y1;
      } else {
        p[0] = y0, p[1] = pucU[x], p[2] = y1, p[3] = pucV[x];
      }
    }
  }
  return static_cast<int>(h * uiStride * 2);
}

int ToSemiPlanar(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h, bool bVuFirst) {
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0) return -1;
  ConstPlane astSrc[3];
  SplitI420(pucSrc, w, h, false, astSrc);
  CopyRow(pucDst, astSrc[0].p, static_cast<size_t>(w) * h);
  uint8_t *pucUV = pucDst + static_cast<size_t>(w) * h;
  const size_t n = static_cast<size_t>(astSrc[1].w) * astSrc[1].h;
  for (size_t i = 0; i < n; ++i) {
    pucUV[2 * i] = bVuFirst ? astSrc[2].p[i] : astSrc[1].p[i];
    pucUV[2 * i + 1] = bVuFirst ? astSrc[1].p[i] : astSrc[2].p[i];
  }
  return static_cast<int>(I420Size(w, h));
}

constexpr uint8_t kOrderBgra[4] = {2, 1, 0, 3};
constexpr uint8_t kOrderArgb[4] = {3, 0, 1, 2};
constexpr uint8_t kOrderRgba[4] = {0, 1, 2, 3};

}  // namespace

int ConvertFromI420(VideoType eType, const uint8_t *pucSrc, uint32_t w, uint32_t h, uint8_t *pucDst,
                    int, VideoRotationMode) {
  if (w == 0 || h == 0) return -1;
  switch (eType) {
    case kVideoTypeI420:
      if (pucSrc == nullptr || pucDst == nullptr) return -1;
      CopyRow(pucDst, pucSrc, I420Size(w, h));
      return static_cast<int>(I420Size(w, h));
    case kVideoTypeRGB24:
      return ConvertI420ToRGB24(pucSrc, pucDst, w, h);
    case kVideoTypeARGB:
      return ConvertI420ToARGB(pucSrc, pucDst, w, h, 0);
    case kVideoTypeARGB4444:
      return ConvertI420ToARGB4444(pucSrc, pucDst, w, h, 0);
    case kVideoTypeRGB565:
      return ConvertI420ToRGB565(pucSrc, pucDst, w, h);
    case kVideoTypeARGB1555:
      return ConvertI420ToARGB1555(pucSrc, pucDst, w, h, 0);
    case kVideoTypeYUY2:
      return ConvertI420ToYUY2(pucSrc, pucDst, w, h, 0);
    case kVideoTypeYV12:
      return ConvertI420ToYV12(pucSrc, pucDst, w, h, 0);
    case kVideoTypeUYVY:
      return ConvertI420ToUYVY(pucSrc, pucDst, w, h, 0);
    default:
      return 0;
  }
}

int ConvertI420ToRGB24(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  return ToRgb24(pucSrc, pucDst, w, h, true);
}
int ConvertI420ToRGB24_EX(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  return ToRgb24(pucSrc, pucDst, w, h, false);
}
int ConvertI420ToARGB(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h,
                      uint32_t uiStride) {
  return To32(pucSrc, pucDst, w, h, uiStride, false, false, kOrderBgra);
}
int ConvertI420ToARGBMac(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h,
                         uint32_t uiStride) {
  return To32(pucSrc, pucDst, w, h, uiStride, true, false, kOrderBgra);
}
int ConvertI420ToRGBAMac(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h,
                         uint32_t uiStride) {
  return To32(pucSrc, pucDst, w, h, uiStride, true, false, kOrderArgb);
}
int ConvertI420ToRGBAIPhone(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h,
                            uint32_t uiStride) {
  return To32(pucSrc, pucDst, w, h, uiStride, true, true, kOrderRgba);
}
int ConvertI420ToARGB4444(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h,
                          uint32_t uiStride) {
  return ToArgb4444(pucSrc, pucDst, w, h, uiStride, true);
}
int ConvertI420ToARGB4444_EX(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h,
                             uint32_t uiStride) {
  return ToArgb4444(pucSrc, pucDst, w, h, uiStride, false);
}
int ConvertI420ToRGB565(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  return ToRgb565(pucSrc, pucDst, w, h, true);
}
int ConvertI420ToRGB565_EX(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  return ToRgb565(pucSrc, pucDst, w, h, false);
}
int ConvertI420ToRGB565Android(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  return ToRgb565(pucSrc, pucDst, w, h, false);
}
int ConvertI420ToARGB1555(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h,
                          uint32_t uiStride) {
  return ToArgb1555(pucSrc, pucDst, w, h, uiStride, true);
}
int ConvertI420ToARGB1555_EX(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h,
                             uint32_t uiStride) {
  return ToArgb1555(pucSrc, pucDst, w, h, uiStride, false);
}
int ConvertI420ToYUY2(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h,
                      uint32_t uiStride) {
  return ToPacked422(pucSrc, pucDst, w, h, uiStride, false);
}
int ConvertI420ToUYVY(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h,
                      uint32_t uiStride) {
  return ToPacked422(pucSrc, pucDst, w, h, uiStride, true);
}
int ConvertI420ToYV12(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h,
                      uint32_t uiStride) {
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0) return -1;
  if (uiStride < w) uiStride = w;
  ConstPlane astSrc[3];
  SplitI420(pucSrc, w, h, false, astSrc);
  const size_t luma = static_cast<size_t>(uiStride) * h;
  const size_t chroma = static_cast<size_t>(uiStride / 2) * (h / 2);
  uint8_t *apucDst[3] = {pucDst, pucDst + luma + chroma, pucDst + luma};  // Y, then V, then U
  for (int i = 0; i < 3; ++i) {
    const uint32_t uiRow = i == 0 ? uiStride : uiStride / 2;
    for (uint32_t y = 0; y < astSrc[i].h; ++y) {
      CopyRow(apucDst[i] + static_cast<size_t>(y) * uiRow,
              astSrc[i].p + static_cast<size_t>(y) * astSrc[i].w, astSrc[i].w);
    }
  }
  return static_cast<int>(h * uiStride * 3 / 2);
}
int ConvertI420ToNV12(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  return ToSemiPlanar(pucSrc, pucDst, w, h, false);
}
int ConvertI420ToNV21(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  return ToSemiPlanar(pucSrc, pucDst, w, h, true);
}

int ConvertNV12ToRGB565(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h) {
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0) return -1;
  const RgbTables &t = Tables();
  const uint8_t *pucUV = pucSrc + static_cast<size_t>(w) * h;
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t cy = (y / 2 < h / 2) ? y / 2 : (h / 2 == 0 ? 0 : h / 2 - 1);
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t cx = (x / 2 < w / 2) ? x / 2 : (w / 2 == 0 ? 0 : w / 2 - 1);
      const bool bChroma = w >= 2 && h >= 2;
      const uint8_t u = bChroma ? pucUV[static_cast<size_t>(cy) * w + 2 * cx] : 128;
      const uint8_t v = bChroma ? pucUV[static_cast<size_t>(cy) * w + 2 * cx + 1] : 128;
      const uint16_t usWord = Pack565(YuvToRgb(t, pucSrc[static_cast<size_t>(y) * w + x], u, v));
      uint8_t *p = pucDst + (static_cast<size_t>(h - 1 - y) * w + x) * 2;
      p[0] = static_cast<uint8_t>(usWord & 0xFF);
      p[1] = static_cast<uint8_t>(usWord >> 8);
    }
  }
  return static_cast<int>(w * h * 2);
}

int ConvertRGB24ToARGB(const uint8_t *pucSrc, uint8_t *pucDst, uint32_t w, uint32_t h,
                       uint32_t uiStride) {
  if (pucSrc == nullptr || pucDst == nullptr || w == 0 || h == 0) return -1;
  if (uiStride == 0) uiStride = w;
  if (uiStride < w) return -1;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t *pucIn = pucSrc + static_cast<size_t>(y) * w * 3;
    uint8_t *pucOut = pucDst + static_cast<size_t>(h - 1 - y) * uiStride * 4;
    for (uint32_t x = 0; x < w; ++x) {
      pucOut[4 * x] = pucIn[3 * x];
      pucOut[4 * x + 1] = pucIn[3 * x + 1];
      pucOut[4 * x + 2] = pucIn[3 * x + 2];
      pucOut[4 * x + 3] = 255;
    }
  }
  return static_cast<int>(h * uiStride * 4);
}

}  // namespace vxe_engine
