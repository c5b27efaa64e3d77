#include "engine/channel/processing/spatial_resampler.h"

#include <cstddef>
#include <cstdio>
#include <initializer_list>

#include "engine/channel/processing/interpolator.h"
#include "engine/channel/processing/video_conversion.h"
#include "engine/transport/wrappers/cpu_wrapper.h"
#include "engine/transport/wrappers/sys_info.h"
#include "engine/transport/wrappers/trace.h"
#include "platform/plax_securec.h"

namespace vxe_engine {
namespace channel {

namespace {

// The engine's scene mode is always 0 here: no scene mode skips resampling.
constexpr int kSceneMode = 0;
// Resizer filter types: 5-tap, or the cheaper 3-tap under load or on one processor.
constexpr uint32_t kResizeType5Tap = 4;
constexpr uint32_t kResizeType3Tap = 2;
constexpr uint32_t kCpuLoadLimit = 90;
// The CIF-family sizes of the H.263 codec, largest first.
constexpr uint32_t kCifSizes[4][2] = {{704, 576}, {352, 288}, {176, 144}, {128, 96}};

uint64_t I420Bytes(uint32_t w, uint32_t h) {
  return static_cast<uint64_t>(w) * h + 2 * static_cast<uint64_t>(w / 2) * (h / 2);
}

uint32_t RoundUp8(uint32_t v) {
  return (v + 7u) & ~7u;
}

bool Aligned(const uint8_t *p, uintptr_t n) {
  return reinterpret_cast<uintptr_t>(p) % n == 0;
}

// The input must be a packed I420 picture of its size (no reference, no surface).
bool HoldsPicture(const VideoFrame &stIn) {
  if (stIn._rawType == kVideoPixelBuffer || stIn._buffer == nullptr) return false;
  if (stIn._surfaceType != VideoFrame::kSurfaceNone) return false;
  return stIn._length >= I420Bytes(stIn._width, stIn._height);
}

// Sets the picture fields of a frame that now holds a w x h I420 picture.
void MarkPicture(VideoFrame &stFrame, uint32_t w, uint32_t h) {
  stFrame._width = w;
  stFrame._height = h;
  stFrame._targetWidth = w;
  stFrame._targetHeight = h;
  const uint64_t ullLength = static_cast<uint64_t>(w) * h * 3 / 2;
  if (stFrame._surfaceType == VideoFrame::kSurfaceNone && ullLength <= stFrame._size) {
    stFrame._length = static_cast<uint32_t>(ullLength);
  }
}

}  // namespace

VPMSimpleSpatialResampler::VPMSimpleSpatialResampler() {
  int iCpu = 1;
  if (SysInfoGetIos::GetCPUNum(&iCpu) != 0 || iCpu < 1) iCpu = 1;
  m_cCpuNum = static_cast<int8_t>(iCpu > 127 ? 127 : iCpu);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "Get CPU num :%d", m_cCpuNum);
}

VPMSimpleSpatialResampler::~VPMSimpleSpatialResampler() {
  Release();
  // m_stWork frees the resizer's memory (and the instance in it) as a frame.
}

int VPMSimpleSpatialResampler::Release() {
  delete m_pInterpolator;
  m_pInterpolator = nullptr;
  return 0;
}

void VPMSimpleSpatialResampler::FoldMaxMin(uint32_t uiWidth, uint32_t uiHeight) {
  if (uiWidth > m_uiMaxWidth) m_uiMaxWidth = uiWidth;
  if (uiHeight > m_uiMaxHeight) m_uiMaxHeight = uiHeight;
  if (m_uiMinWidth == 0 || uiWidth < m_uiMinWidth) m_uiMinWidth = uiWidth;
  if (m_uiMinHeight == 0 || uiHeight < m_uiMinHeight) m_uiMinHeight = uiHeight;
}

void VPMSimpleSpatialResampler::SetMaxMinResolution(uint32_t uiWidth, uint32_t uiHeight) {
  FoldMaxMin(uiWidth, uiHeight);
}

int VPMSimpleSpatialResampler::SetTargetFrameSize(uint32_t uiWidth, uint32_t uiHeight) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "width %u height %u", uiWidth, uiHeight);
  if (m_eResamplingMode == kPassThrough) return 0;
  if (uiWidth == 0 || uiHeight == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "Error. width:%u height:%u", uiWidth,
              uiHeight);
    return -3;
  }
  m_uiTargetWidth = m_uiConfiguredWidth = uiWidth;
  m_uiTargetHeight = m_uiConfiguredHeight = uiHeight;
  FoldMaxMin(uiWidth, uiHeight);
  return 0;
}

int VPMSimpleSpatialResampler::SetTargetCodecType(VideoCodecType eType) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "codecType:%d", static_cast<int>(eType));
  m_eCodecType = static_cast<int32_t>(eType);
  m_bH263 = eType == kVideoCodecH263;
  return 0;
}

void VPMSimpleSpatialResampler::Reset() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "kBiLinear %d", static_cast<int>(kBiLinear));
  m_eResamplingMode = kBiLinear;
  m_uiTargetWidth = 0;
  m_uiTargetHeight = 0;
}

uint32_t VPMSimpleSpatialResampler::TargetWidth(int iStatus) {
  switch (iStatus) {
    case kResamplerStatusCurrent:
    case kResamplerStatusAverage:
      return m_uiTargetWidth;
    case kResamplerStatusMin:
      return m_uiMinWidth;
    case kResamplerStatusMax:
      return m_uiMaxWidth;
    default:
      return 0;
  }
}

uint32_t VPMSimpleSpatialResampler::TargetHeight(int iStatus) {
  switch (iStatus) {
    case kResamplerStatusCurrent:
    case kResamplerStatusAverage:
      return m_uiTargetHeight;
    case kResamplerStatusMin:
      return m_uiMinHeight;
    case kResamplerStatusMax:
      return m_uiMaxHeight;
    default:
      return 0;
  }
}

void VPMSimpleSpatialResampler::ResizeTrace(int iLevel, const char *pszText) {
  if (pszText == nullptr || iLevel < 0 || iLevel > 3) return;
  char szLine[2048];
  if (snprintf_s(szLine, sizeof(szLine), sizeof(szLine) - 1, "%s", pszText) < 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, 0, "snprintf_s failed ");
    return;
  }
  Trace::Add("", 0, "", kTraceKindGeneral, static_cast<TraceLevel>(iLevel), 0, "%s", szLine);
}

int VPMSimpleSpatialResampler::ResampleFrame(const VideoFrame &stIn, VideoFrame &stOut,
                                             int iResizeMode) {
  return Resample(stIn, stOut, iResizeMode, false);
}

int VPMSimpleSpatialResampler::ResampleFrameGray(const VideoFrame &stIn, VideoFrame &stOut,
                                                 int iResizeMode) {
  return Resample(stIn, stOut, iResizeMode, true);
}

int VPMSimpleSpatialResampler::Resample(const VideoFrame &stIn, VideoFrame &stOut, int iResizeMode,
                                        bool bGray) {
  if (kSceneMode != 0) {
    m_uiOutputWidth = m_uiTargetWidth;
    m_uiOutputHeight = m_uiTargetHeight;
    return 0;
  }
  if (&stIn == &stOut) return -1;  // the paths below read the input while writing the output
  // A pixel-buffer reference is no picture: it is never read as pixels.
  if (stIn._rawType == kVideoPixelBuffer) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId,
              "pixel-buffer frame %ux%u: nothing to resample", stIn._width, stIn._height);
    return -3;
  }
  if (m_eCodecType == kVideoCodecH264Hard) {
    m_uiTargetWidth = m_uiConfiguredWidth;
    m_uiTargetHeight = m_uiConfiguredHeight;
  }
  const uint32_t uiInW = stIn._width, uiInH = stIn._height;
  const bool bInLandscape = uiInW >= uiInH;
  const bool bTargetLandscape = m_uiTargetWidth > m_uiTargetHeight;
  bool bSkipToSizeCheck = false;
  if (bInLandscape != bTargetLandscape) {
    if (!m_bH263) {
      if (iResizeMode != 4 && iResizeMode != 5) {
        const uint32_t uiSwap = m_uiTargetWidth;
        m_uiTargetWidth = m_uiTargetHeight;
        m_uiTargetHeight = uiSwap;
      }
      FoldMaxMin(m_uiTargetWidth, m_uiTargetHeight);
    } else {
      bSkipToSizeCheck = true;
    }
  }
  if (!bSkipToSizeCheck && m_eResamplingMode == kPassThrough) {
    m_uiOutputWidth = uiInW;
    m_uiOutputHeight = uiInH;
    if (stIn._surfaceType == VideoFrame::kSurfaceNone) stOut.SetRawType(kVideoI420);
    return stOut.CopyFrame(stIn);
  }
  uint32_t uiW = m_uiTargetWidth, uiH = m_uiTargetHeight;
  if (uiW == 0 || uiH == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "Error. width:%u height:%u", uiW, uiH);
    return -3;
  }
  const bool bPixels = stIn._surfaceType == VideoFrame::kSurfaceNone;
  if (bPixels && !HoldsPicture(stIn)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId,
              "input %ux%u holds %u bytes: no I420 picture of its size", uiInW, uiInH,
              stIn._length);
    return -3;
  }
  if (uiInW == uiW && uiInH == uiH) {
    m_uiOutputWidth = uiW;
    m_uiOutputHeight = uiH;
    if (stIn._surfaceType == VideoFrame::kSurfaceNone) stOut.SetRawType(kVideoI420);
    if (stOut.CopyFrame(stIn) != 0) return -1;
    if (stOut._surfaceType == VideoFrame::kSurfaceNone) MarkPicture(stOut, uiW, uiH);
    return 0;
  }
  if (!bPixels || uiInW == 0 || uiInH == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "input %ux%u carries no pixels to scale",
              uiInW, uiInH);
    return -3;
  }
  if ((uiW > uiInW || uiH > uiInH) && !m_bH263 && !m_bUpResampleCalled) {
    m_bUpResampleCalled = true;
    if (m_pUpResample != nullptr) m_pUpResample->UpResample();
  }
  if (m_bH263) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, m_iId,
              "User want to encode Width:%d Height:%d, width %d, height %d",
              static_cast<int>(m_uiConfiguredWidth), static_cast<int>(m_uiConfiguredHeight),
              static_cast<int>(uiInW), static_cast<int>(uiInH));
    int iFound = -1;
    for (int i = 0; i < 4; ++i) {
      if (kCifSizes[i][0] <= uiInW && kCifSizes[i][1] <= uiInH) {
        iFound = i;
        break;
      }
    }
    if (iFound < 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId,
                "User want to encode Width:%d Height:%d, but input frame width %d, height %d, "
                "res range is invalidn",
                static_cast<int>(uiW), static_cast<int>(uiH), static_cast<int>(uiInW),
                static_cast<int>(uiInH));
      return -3;
    }
    m_uiConfiguredWidth = kCifSizes[iFound][0];
    m_uiConfiguredHeight = kCifSizes[iFound][1];
    // Lowered for this frame only: the stored target stays, so a larger input that follows
    // gets the larger size again.
    if (uiW > m_uiConfiguredWidth) uiW = m_uiConfiguredWidth;
    if (uiH > m_uiConfiguredHeight) uiH = m_uiConfiguredHeight;
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, m_iId, "Actually encode Width:%d Height:%d",
              static_cast<int>(uiW), static_cast<int>(uiH));
  }
  m_uiFrameWidth = uiW;
  m_uiFrameHeight = uiH;
  const bool bCrop =
      m_eResamplingMode == kNoRescaling || (iResizeMode == 2 && (uiInW == uiW || uiInH == uiH));
  return bCrop ? CropPath(stIn, stOut) : ScalerPath(stIn, stOut, iResizeMode, bGray);
}

int VPMSimpleSpatialResampler::PrepareScaler(uint32_t uiInW, uint32_t uiInH, int iResizeMode) {
  const uint32_t uiW = m_uiFrameWidth, uiH = m_uiFrameHeight;
  if (m_hResize != nullptr && m_uiLastInWidth == uiInW && m_uiLastInHeight == uiInH &&
      m_uiKeyWidth == uiW && m_uiKeyHeight == uiH && m_iLastResamplingMode == m_eResamplingMode &&
      m_iLastResizeMode == iResizeMode) {
    return 0;
  }
  m_hResize = nullptr;  // a half-built key must not be reused
  const uint32_t uiType =
      (m_cCpuNum >= 2 && g_iCpuLoad.load() <= kCpuLoadLimit) ? kResizeType5Tap : kResizeType3Tap;
  const uint32_t uiFit = iResizeMode > 3 ? static_cast<uint32_t>(iResizeMode - 3)
                                         : static_cast<uint32_t>(iResizeMode < 0 ? 0 : iResizeMode);
  uint32_t uiSize = 0;
  if (RESIZE_QuerryMem(uiType, uiInW, uiInH, uiInW, uiW, uiH, uiW, &uiSize, uiFit) != RESIZE_OK) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "RESIZE_QuerryMem failed!");
    return -3;
  }
  if (uiSize == 0 || uiSize > VideoFrame::kMaxBufferSize ||
      m_stWork.VerifyAndAllocate(uiSize) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "Malloc memory for resize frame failed!");
    return -3;
  }
  RESIZE_HANDLE hHandle = nullptr;
  if (RESIZE_Create(&hHandle, 0, uiType, uiInW, uiInH, uiInW, uiW, uiH, uiW, m_stWork._buffer,
                    m_stWork._size, ResizeTrace, uiFit) != RESIZE_OK) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "RESIZE_Create failed!");
    return -3;
  }
  m_hResize = hHandle;
  m_uiLastInWidth = uiInW;
  m_uiLastInHeight = uiInH;
  m_uiKeyWidth = uiW;
  m_uiKeyHeight = uiH;
  m_iLastResamplingMode = m_eResamplingMode;
  m_iLastResizeMode = iResizeMode;
  ++m_uiScalerCreations;
  return 0;
}

int VPMSimpleSpatialResampler::ScalerPath(const VideoFrame &stIn, VideoFrame &stOut,
                                          int iResizeMode, bool bGray) {
  const uint32_t uiInW = stIn._width, uiInH = stIn._height;
  const uint32_t uiW = m_uiFrameWidth, uiH = m_uiFrameHeight;
  stOut._timeStamp = stIn._timeStamp;
  stOut._renderTimeMs = stIn._renderTimeMs;
  const int iRc = PrepareScaler(uiInW, uiInH, iResizeMode);
  if (iRc != 0) return iRc;
  // Output: W*H*3/2 bytes and room to place the chroma planes on 8-byte boundaries.
  const uint64_t ullNeed = I420Bytes(uiW, uiH) + 16;
  if (stOut._surfaceType != VideoFrame::kSurfaceNone || ullNeed > VideoFrame::kMaxBufferSize ||
      stOut.VerifyAndAllocate(static_cast<uint32_t>(ullNeed)) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "outFrame.VerifyAndAllocate failed.");
    return -3;
  }
  // The buffer is about to hold pixels: a reference left in it goes first.
  stOut.SetRawType(kVideoI420);

  // Source planes: luma at the buffer's start (16-aligned by the buffer rule); chroma planes
  // that do not sit on 8-byte boundaries are read from aligned copies, so the caller's frame is
  // never written.
  const uint32_t uiInLuma = uiInW * uiInH, uiInChroma = (uiInW / 2) * (uiInH / 2);
  uint8_t *pucInY = stIn._buffer;
  uint8_t *pucInU = stIn._buffer + uiInLuma;
  uint8_t *pucInV = pucInU + uiInChroma;
  if (!bGray && (!Aligned(pucInU, 8) || !Aligned(pucInV, 8))) {
    const uint32_t uiVOffset = RoundUp8(uiInChroma);
    if (m_stChroma.VerifyAndAllocate(uiVOffset + uiInChroma) != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "Malloc memory for resize frame failed!");
      return -3;
    }
    if (memcpy_s(m_stChroma._buffer, m_stChroma._size, pucInU, uiInChroma) != 0 ||
        memcpy_s(m_stChroma._buffer + uiVOffset, m_stChroma._size - uiVOffset, pucInV,
                 uiInChroma) != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "memmove_s fail!");
      return -1;
    }
    pucInU = m_stChroma._buffer;
    pucInV = m_stChroma._buffer + uiVOffset;
  }
  // Destination planes: U and V at the next 8-byte boundary, moved back into place afterwards.
  const uint32_t uiLuma = uiW * uiH, uiChroma = (uiW / 2) * (uiH / 2);
  const uint32_t uiUOffset = RoundUp8(uiLuma);
  const uint32_t uiVOffset = RoundUp8(uiUOffset + uiChroma);
  const tagRESIZE_PLANES stSrc = {pucInY, pucInU, pucInV};  // read only (stride = width)
  const tagRESIZE_PLANES stDst = {stOut._buffer, stOut._buffer + uiUOffset,
                                  stOut._buffer + uiVOffset};
  const uint32_t uiFit = iResizeMode > 3 ? static_cast<uint32_t>(iResizeMode - 3)
                                         : static_cast<uint32_t>(iResizeMode < 0 ? 0 : iResizeMode);
  const uint32_t uiZoom = bGray ? RESIZE_Zoom_Gray(m_hResize, &stSrc, &stDst, uiFit)
                                : RESIZE_Zoom(m_hResize, &stSrc, &stDst, uiFit);
  if (uiZoom != RESIZE_OK) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "RESIZE_Zoom Error. _resizeHandle:0x%lx",
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_hResize)));
    return -3;
  }
  if (!bGray) {
    // U first (it moves down into free room), then V behind it.
    if ((uiUOffset != uiLuma && memmove_s(stOut._buffer + uiLuma, stOut._size - uiLuma,
                                          stOut._buffer + uiUOffset, uiChroma) != 0) ||
        (uiVOffset != uiLuma + uiChroma &&
         memmove_s(stOut._buffer + uiLuma + uiChroma, stOut._size - uiLuma - uiChroma,
                   stOut._buffer + uiVOffset, uiChroma) != 0)) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "memmove_s fail!");
      return -1;
    }
  }
  MarkPicture(stOut, uiW, uiH);
  m_uiOutputWidth = uiW;
  m_uiOutputHeight = uiH;
  return 0;
}

bool VPMSimpleSpatialResampler::ExactMultiplier(uint32_t uiWidth, uint32_t uiHeight) const {
  if (uiWidth == 0 || uiHeight == 0) return false;
  for (uint32_t f : {1u, 2u, 4u, 8u}) {
    if (static_cast<uint64_t>(uiWidth) * f == m_uiFrameWidth &&
        static_cast<uint64_t>(uiHeight) * f == m_uiFrameHeight) {
      return true;
    }
  }
  return false;
}

void VPMSimpleSpatialResampler::CropSize(uint32_t uiWidth, uint32_t uiHeight, uint32_t *puiW,
                                         uint32_t *puiH) const {
  for (uint32_t f : {8u, 4u, 2u}) {
    if (uiWidth >= static_cast<uint64_t>(f) * m_uiFrameWidth &&
        uiHeight >= static_cast<uint64_t>(f) * m_uiFrameHeight) {
      *puiW = f * m_uiFrameWidth;
      *puiH = f * m_uiFrameHeight;
      return;
    }
  }
  *puiW = m_uiFrameWidth;
  *puiH = m_uiFrameHeight;
}

void VPMSimpleSpatialResampler::SubsampleMultipleOf2(VideoFrame &stFrame) {
  uint32_t w = stFrame._width, h = stFrame._height;
  while (m_uiFrameWidth != 0 && m_uiFrameHeight != 0 &&
         static_cast<uint64_t>(w) >= 2ull * m_uiFrameWidth &&
         static_cast<uint64_t>(h) >= 2ull * m_uiFrameHeight) {
    if (ScaleI420FrameQuarter(w, h, stFrame._buffer) < 0) break;
    w /= 2;
    h /= 2;
  }
  MarkPicture(stFrame, w, h);
}

int VPMSimpleSpatialResampler::CropPath(const VideoFrame &stIn, VideoFrame &stOut) {
  const uint32_t uiInW = stIn._width, uiInH = stIn._height;
  const uint32_t uiW = m_uiFrameWidth, uiH = m_uiFrameHeight;
  m_uiOutputWidth = uiW;
  m_uiOutputHeight = uiH;
  stOut._timeStamp = stIn._timeStamp;
  stOut._renderTimeMs = stIn._renderTimeMs;
  // An output that owns no memory of its own is never grown and never written past its size.
  const bool bOwns = stOut._surfaceType == VideoFrame::kSurfaceNone;
  if (uiW > uiInW && ExactMultiplier(uiInW, uiInH)) {
    const uint64_t ullGrow =
        (static_cast<uint64_t>(uiW) + 8) * (static_cast<uint64_t>(uiH) + 8) * 3 / 2;
    if (bOwns && ullGrow <= VideoFrame::kMaxBufferSize) {
      (void)stOut.VerifyAndAllocate(static_cast<uint32_t>(ullGrow));
    }
    return UpsampleFrame(stIn, stOut);
  }
  uint32_t uiCw = 0, uiCh = 0;
  CropSize(uiInW, uiInH, &uiCw, &uiCh);
  const uint64_t ullNeed = I420Bytes(uiCw, uiCh);
  if (bOwns && ullNeed <= VideoFrame::kMaxBufferSize) {
    (void)stOut.VerifyAndAllocate(static_cast<uint32_t>(ullNeed));
  }
  if (!bOwns || stOut._buffer == nullptr || stOut._size < ullNeed) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "outFrame.VerifyAndAllocate failed.");
    return -3;
  }
  stOut.SetRawType(kVideoI420);
  if (ConvertI420ToI420(stIn._buffer, uiInW, uiInH, stOut._buffer, uiCw, uiCh) < 0) return -1;
  MarkPicture(stOut, uiCw, uiCh);
  SubsampleMultipleOf2(stOut);
  return 0;
}

int VPMSimpleSpatialResampler::UpsampleFrame(const VideoFrame &stIn, VideoFrame &stOut) {
  const uint32_t uiW = m_uiFrameWidth, uiH = m_uiFrameHeight;
  stOut.SetRawType(kVideoI420);
  if (stOut.CopyFrame(stIn) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "could not copy frame inFrame to outFrame ");
    return -1;
  }
  const float fRw = static_cast<float>(uiW) / static_cast<float>(stIn._width);
  const float fRh = static_cast<float>(uiH) / static_cast<float>(stIn._height);
  if (fRw <= 1.0f && fRh <= 1.0f) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "Invaild ratio.ratioWidth:%f ratioHeight:%f",
              static_cast<double>(fRw), static_cast<double>(fRh));
    return -1;
  }
  // Steps by the first bound both ratios respect: 2 is a doubling, 3 a 3/2 enlargement.
  static const struct {
    float fBound;
    int aiSteps[2];
  } kPlans[] = {{1.5f, {3, 0}}, {2.0f, {2, 0}}, {2.25f, {3, 3}}, {3.0f, {2, 3}}, {4.0f, {2, 2}}};
  const int *piSteps = nullptr;
  for (const auto &stPlan : kPlans) {
    if (fRw <= stPlan.fBound && fRh <= stPlan.fBound) {
      piSteps = stPlan.aiSteps;
      break;
    }
  }
  uint32_t w = stIn._width, h = stIn._height;
  if (piSteps == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId,
              "Invaild scale. scaledWidth:%u scaledHeight:%u", w, h);
    return -1;
  }
  for (int i = 0; i < 2 && piSteps[i] != 0; ++i) {
    const bool bDouble = piSteps[i] == 2;
    const uint64_t ullOutW = bDouble ? 2ull * w : w / 2 * 3ull;
    const uint64_t ullOutH = bDouble ? 2ull * h : h / 2 * 3ull;
    // The step works in the output's own buffer: it must already be large enough, since that
    // buffer follows the frame's allocation rule and is never replaced by the step.
    uint32_t uiOutW = 0, uiOutH = 0;
    uint8_t *pucBuffer = stOut._buffer;
    if (I420Bytes(static_cast<uint32_t>(ullOutW), static_cast<uint32_t>(ullOutH)) > stOut._size ||
        (bDouble ? ScaleI420Up2(w, h, pucBuffer, stOut._size, uiOutW, uiOutH)
                 : ScaleI420Up3_2(w, h, pucBuffer, stOut._size, uiOutW, uiOutH)) < 0 ||
        uiOutW == 0 || uiOutH == 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId,
                "Invaild scale. scaledWidth:%u scaledHeight:%u", static_cast<uint32_t>(ullOutW),
                static_cast<uint32_t>(ullOutH));
      return -1;
    }
    w = uiOutW;
    h = uiOutH;
  }
  if (w > uiW || h > uiH) {
    if (CutI420Frame(stOut._buffer, w, h, uiW < w ? uiW : w, uiH < h ? uiH : h) < 0) return -1;
    if (uiW < w) w = uiW;
    if (uiH < h) h = uiH;
  }
  MarkPicture(stOut, w, h);
  return 0;
}

}  // namespace channel
}  // namespace vxe_engine
