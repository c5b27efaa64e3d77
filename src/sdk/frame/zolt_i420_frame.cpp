#include "sdk/frame/zolt_i420_frame.h"

#include <limits>
#include <new>

#include "common/util/byte_reader.h"
#include "platform/plax.h"
#include "sdk/frame/zolt_yuv_converter.h"
#include "sdk/sdk_internal.h"

namespace lumora {
namespace sdk {

int64_t ZOLTI420Frame::DataLengthFor(int64_t llWidth, int64_t llHeight) {
  if (llWidth <= 0 || llHeight <= 0) return -1;
  if (llWidth > std::numeric_limits<int32_t>::max() ||
      llHeight > std::numeric_limits<int32_t>::max())
    return -1;
  // Both factors are below 2^31, so every product below stays within 2^62.
  const int64_t llLuma = llWidth * llHeight;
  const int64_t llChroma = ((llWidth + 1) / 2) * ((llHeight + 1) / 2);
  const int64_t llTotal = llLuma + 2 * llChroma;
  return llTotal <= std::numeric_limits<int32_t>::max() ? llTotal : -1;
}

std::shared_ptr<ZOLTI420Frame> ZOLTI420Frame::initWithWidth(int32_t iWidth, int32_t iHeight) {
  const int64_t llLength = DataLengthFor(iWidth, iHeight);
  if (llLength < 0) {
    SdkConsole("ZOLTI420Frame: refused size %d x %d", iWidth, iHeight);
    return nullptr;
  }
  std::shared_ptr<ZOLTI420Frame> frame(new (std::nothrow) ZOLTI420Frame());
  if (!frame) return nullptr;
  frame->m_pBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(llLength)]);
  if (!frame->m_pBuffer) {
    SdkConsole("ZOLTI420Frame: no memory for %lld bytes", static_cast<long long>(llLength));
    return nullptr;
  }
  const uint64_t ulChromaStride = (static_cast<uint64_t>(iWidth) + 1) / 2;
  const uint64_t ulLuma = static_cast<uint64_t>(iWidth) * static_cast<uint64_t>(iHeight);
  const uint64_t ulChroma = ulChromaStride * ((static_cast<uint64_t>(iHeight) + 1) / 2);
  frame->m_iWidth = iWidth;
  frame->m_iHeight = iHeight;
  frame->m_iDataLength = static_cast<int32_t>(llLength);
  frame->m_aulStride[0] = static_cast<uint64_t>(iWidth);
  frame->m_aulStride[1] = ulChromaStride;
  frame->m_aulStride[2] = ulChromaStride;
  frame->m_apPlane[0] = frame->m_pBuffer.get();
  frame->m_apPlane[1] = frame->m_apPlane[0] + ulLuma;
  frame->m_apPlane[2] = frame->m_apPlane[1] + ulChroma;
  return frame;
}

std::shared_ptr<ZOLTI420Frame> ZOLTI420Frame::Parse(const uint8_t *pBuf, uint64_t ulLength,
                                                    bool bLimitSides) {
  ByteReader in(pBuf, static_cast<size_t>(ulLength));
  uint32_t uiWidth = 0;
  uint32_t uiHeight = 0;
  uint32_t uiStatedLength = 0;
  uint64_t ulTimetag = 0;
  if (!in.ReadU32Le(&uiWidth) || !in.ReadU32Le(&uiHeight) || !in.ReadU32Le(&uiStatedLength) ||
      !in.ReadU64Le(&ulTimetag))
    return nullptr;  // shorter than the header
  // A negative stated length counts as larger than any buffer.
  const int32_t iStatedLength = static_cast<int32_t>(uiStatedLength);
  if (iStatedLength < 0 || static_cast<uint64_t>(iStatedLength) > in.Remaining()) return nullptr;
  if (bLimitSides && (uiWidth > kMaxParseSide || uiHeight > kMaxParseSide)) return nullptr;
  // Read as signed: a side above 2^31 - 1 is a negative size and is refused.
  const int64_t llNeed =
      DataLengthFor(static_cast<int32_t>(uiWidth), static_cast<int32_t>(uiHeight));
  if (llNeed < 0 || iStatedLength < llNeed) return nullptr;
  std::shared_ptr<ZOLTI420Frame> frame =
      initWithWidth(static_cast<int32_t>(uiWidth), static_cast<int32_t>(uiHeight));
  if (!frame) return nullptr;
  for (int iPlane = 0; iPlane < kPlaneCount; ++iPlane) {
    const size_t uiSize = static_cast<size_t>(frame->strideOfPlane(iPlane)) *
                          static_cast<size_t>(frame->rowsOfPlane(iPlane));
    if (!in.ReadBytes(frame->dataOfPlane(iPlane), uiSize)) return nullptr;
  }
  return frame;  // the header's time tag is not taken over: timetag stays 0
}

std::shared_ptr<ZOLTI420Frame> ZOLTI420Frame::initWithBuffer(const uint8_t *pBuf,
                                                             uint64_t ulLength) {
  if (pBuf == nullptr) return nullptr;
  return Parse(pBuf, ulLength, true);
}

std::shared_ptr<ZOLTI420Frame> ZOLTI420Frame::initWithData(const std::vector<uint8_t> &data) {
  return Parse(data.data(), data.size(), false);
}

std::vector<uint8_t> ZOLTI420Frame::bytes() const {
  std::vector<uint8_t> out;
  try {
    out.assign(kHeaderSize + static_cast<size_t>(m_iDataLength), 0);
  } catch (...) {
    SdkConsole("ZOLTI420Frame: no memory to serialise %d bytes", m_iDataLength);
    return {};
  }
  ByteWriter w(out.data(), out.size());
  bool bOk = w.WriteU32Le(static_cast<uint32_t>(m_iWidth)) &&
             w.WriteU32Le(static_cast<uint32_t>(m_iHeight)) &&
             w.WriteU32Le(static_cast<uint32_t>(m_iDataLength)) && w.WriteU64Le(m_ulTimetag);
  for (int iPlane = 0; bOk && iPlane < kPlaneCount && m_pBuffer; ++iPlane) {
    bOk = w.WriteBytes(dataOfPlane(iPlane), static_cast<size_t>(strideOfPlane(iPlane)) *
                                                static_cast<size_t>(rowsOfPlane(iPlane)));
  }
  if (!bOk) return {};
  return out;
}

void ZOLTI420Frame::getBytesQueue(const BytesCallback &pfnCallback) const {
  if (!pfnCallback) return;
  const std::vector<uint8_t> all = bytes();
  if (all.size() < kHeaderSize) return;
  std::vector<uint8_t> part;
  try {
    part.assign(all.begin(), all.begin() + kHeaderSize);
    pfnCallback(part, 0);
    size_t uiAt = kHeaderSize;
    for (int iPlane = 0; iPlane < kPlaneCount; ++iPlane) {
      const size_t uiSize = m_pBuffer ? static_cast<size_t>(strideOfPlane(iPlane)) *
                                            static_cast<size_t>(rowsOfPlane(iPlane))
                                      : 0;
      part.assign(all.begin() + uiAt, all.begin() + uiAt + uiSize);
      uiAt += uiSize;
      pfnCallback(part, static_cast<unsigned>(iPlane + 1));
    }
  } catch (...) {
    SdkConsole("ZOLTI420Frame: no memory for the plane copies");
  }
}

uint8_t *ZOLTI420Frame::dataOfPlane(int iPlane) const {
  if (iPlane < 0 || iPlane >= kPlaneCount) return nullptr;
  return m_apPlane[iPlane];
}

uint64_t ZOLTI420Frame::strideOfPlane(int iPlane) const {
  if (iPlane < 0 || iPlane >= kPlaneCount) return 0;
  return m_aulStride[iPlane];
}

int32_t ZOLTI420Frame::rowsOfPlane(int iPlane) const {
  if (iPlane < 0 || iPlane >= kPlaneCount || !m_pBuffer) return 0;
  return iPlane == 0 ? m_iHeight : static_cast<int32_t>((static_cast<int64_t>(m_iHeight) + 1) / 2);
}

void ZOLTI420Frame::freeData() {
  m_pBuffer.reset();
  for (int i = 0; i < kPlaneCount; ++i) {
    m_apPlane[i] = nullptr;
    m_aulStride[i] = 0;
  }
  m_iDataLength = 0;
  m_iWidth = 0;
  m_iHeight = 0;
}

CVPixelBufferRef ZOLTI420Frame::convertToPixelBuffer() const {
  return ZOLTYUVConverter::i420FrameToPixelBuffer(this);
}

CMSampleBufferRef ZOLTI420Frame::convertToSampleBuffer() const {
  CVPixelBufferRef pixelBuffer = ZOLTYUVConverter::i420FrameToPixelBuffer(this);
  if (pixelBuffer == nullptr) return nullptr;
  return ZOLTYUVConverter::pixelBufferToSampleBuffer(pixelBuffer);  // takes the reference over
}

}  // namespace sdk
}  // namespace lumora
