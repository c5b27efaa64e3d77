// Datagrams into the engine's RTP receiver: each record of the input is a 2-byte arrival step in
// milliseconds, a 1-byte length and that many packet bytes. Parsed headers drive the receive
// statistics, and reports, rates and feedback are read between packets: nothing reads outside a
// buffer, divides by zero or loses its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/transport/rtp_rtcp/rtp_receiver.h"

using namespace vxe_engine;

namespace {

class NullOwner : public RTPReceiverOwner {
 public:
  void ExtendRTPNextFrame(int) override {}
  int32_t MinRTT(uint32_t, uint16_t *pusMinRtt) override {
    *pusMinRtt = 0;
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  NullOwner owner;
  RTPReceiver receiver(1, owner);
  receiver.EnableStatsPktLossRate(1);
  receiver.EnableStatsPktLossRateNQ(1);
  uint32_t uiNowMs = 1000;
  uint32_t uiNow90 = 0x7FFFF000u;  // near the top-bit wrap of the 90 kHz clock
  size_t i = 0;
  while (i + 3 <= uiSize) {
    const uint32_t uiStep = (uint32_t{pData[i]} << 8) | pData[i + 1];
    const size_t uiLen = pData[i + 2];
    i += 3;
    if (uiLen > uiSize - i) break;
    uiNowMs += uiStep;
    uiNow90 += uiStep * 90;
    ModuleRTPUtility::RTPHeaderParser parser(pData + i, static_cast<uint32_t>(uiLen));
    VxeRTPHeader header = {};
    if (parser.Parse(header, 1) == 1) {
      receiver.UpdateStatisticsAt(&header, static_cast<uint16_t>(uiLen), uiStep & 1, uiNowMs,
                                  uiNow90);
      (void)receiver.RetransmitOfOldPacket(header.sequenceNumber, header.timestamp);
    }
    i += uiLen;
    if ((uiStep & 0x300) == 0x300) {
      uint8_t ucFraction = 0;
      uint32_t uiCum = 0, uiExt = 0, uiJitter = 0, uiMaxJitter = 0;
      int32_t iMissing = 0;
      (void)receiver.StatisticsAt(&ucFraction, &uiCum, &uiExt, &uiJitter, &uiMaxJitter, &iMissing,
                                  1, uiNowMs);
      if (iMissing < 0) abort();
      receiver.CountReceivedBytesAt(uiNowMs);
      RTCPExtendedReportBlock block = {};
      (void)receiver.GetRTCPExtendBlockInfo(&block, 1);
      uint8_t ucLoss = 0;
      uint16_t usDelay = 0, usAudio = 0, usVideo = 0;
      (void)receiver.GetRTPExtendHeader(ucLoss, usDelay, usAudio, usVideo);
      const float fLoss = receiver.GetPktLossRate();
      if (!(fLoss >= 0.0f && fLoss <= 100.0f)) abort();
      float fNq = 0;
      uint32_t uiNqJitter = 0;
      (void)receiver.UpdateNetQualityReport(fNq, uiNqJitter);
    }
  }
  receiver.CalcContinuePacketLoss(0, 1, nullptr);
  return 0;
}
