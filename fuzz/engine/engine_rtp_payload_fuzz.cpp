// Any bytes into the engine's receive payload parser as each video type (the first byte picks
// it): a parse accepts or refuses, never reads outside the payload, and an accepted record's
// data and aggregated units lie inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/transport/utility/rtp_utility.h"

using namespace vxe_engine;

namespace {

void CheckInside(const uint8_t *pBegin, size_t uiSize, const uint8_t *pData, size_t uiLen) {
  if (pData == nullptr) return;
  if (pData < pBegin || pData + uiLen > pBegin + uiSize) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  if (uiSize == 0 || uiSize > 0xFFFF) return 0;
  const uint8_t *pPayload = pData + 1;
  const size_t uiLen = uiSize - 1;
  const auto eType = static_cast<RtpVideoCodecTypes>(pData[0] % 7);
  ModuleRTPUtility::RTPPayloadParser parser(eType, pPayload, static_cast<uint16_t>(uiLen));
  RTPPayload out = {};
  if (parser.Parse(out) == 1) {
    switch (eType) {
      case kRtpH263Video:
      case kRtpH2631998Video:
        CheckInside(pPayload, uiLen, out.info.H263.data, out.info.H263.dataLength);
        break;
      case kRtpMpeg4Video:
        CheckInside(pPayload, uiLen, out.info.MPEG4.data, out.info.MPEG4.dataLength);
        break;
      case kRtpH264Video: {
        const RTPPayloadH264 &h = out.info.H264;
        CheckInside(pPayload, uiLen, h.data, h.dataLength);
        if (h.nalNum > kMaxAggregatedNalUnits) abort();
        if (h.nalType == 24) {
          for (int i = 0; i < h.nalNum; ++i)
            CheckInside(pPayload, uiLen, h.data + h.nalOffset[i], h.nalSize[i]);
        }
        break;
      }
      default:
        break;
    }
  }
  RTPPayload vp8 = {};
  if (parser.ParseVP8(vp8) == 1)
    CheckInside(pPayload, uiLen, vp8.info.VP8.data, vp8.info.VP8.dataLength);
  return 0;
}
