// Any bytes as one received compound RTCP packet, walked by the RTCP receiver and dispatched to
// a module stand-in: no read outside the packet, no unbounded list, and the NACK list, APP data
// and TMMBR sets stay within their limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/transport/rtp_rtcp/rtcp_receiver.h"

using namespace vxe_engine;

namespace {

class NullOwner : public RTCPReceiverOwner {
 public:
  uint32_t SendTimeOfSendReport(uint32_t uiLastSr) override { return uiLastSr & 0xFFFF; }
  void OnPacketLossStatisticsUpdate(uint8_t, int32_t, uint8_t, uint16_t, uint16_t, uint8_t,
                                    uint16_t, uint16_t, uint16_t, uint16_t, uint32_t, uint32_t,
                                    int32_t) override {}
  void EnableFeedbackReceivedBitrateBYAPP(int) override {}
  void OnReceivedNTP() override {}
  void OnRequestSendReport() override {}
  void OnReceivedNACK(uint16_t usCount, const uint16_t *) override {
    if (usCount > RTCPHelp::kMaxNackItems) abort();
  }
  void OnReceivedTMMBR() override {}
  void OnReceivedIntraFrameRequest(uint8_t) override {}
  void OnReceivedSliceLossIndication(uint8_t) override {}
  void OnReceivedReferencePictureSelectionIndication(uint64_t) override {}
  void OnReceivedAPPReport(uint8_t, uint32_t, uint16_t, const uint8_t *) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  if (uiSize < 1) return 0;
  NullOwner owner;
  RTCPReceiver receiver(1, owner);
  receiver.SetRTCPStatus(kRtcpCompound);
  receiver.SetSSRC(0x55667788);
  receiver.SetRemoteSSRC(0x11223344);
  // Two passes over the same bytes, so the second meets the senders the first created.
  for (uint32_t uiPass = 0; uiPass < 2; ++uiPass) {
    RTCPUtility::RTCPParserV2 parser(pData + 1, uiSize - 1, 1);
    RTCPHelp::RTCPPacketInformation info;
    (void)receiver.IncomingRTCPPacketAt(info, &parser, 1000 + uiPass * (pData[0] * 200u), 1,
                                        uiPass);
    if (info.applicationData.size() > 0xFFFF) abort();
    receiver.TriggerCallbacksFromRTCPPacket(info, 0);
  }
  TMMBRSet cand;
  cand.VerifyAndAllocateSet(8);
  if (receiver.TMMBRReceivedAt(8, 0, &cand, 30000) > 8) abort();
  (void)receiver.UpdateRTCPReceiveInformationTimersAt(60000);
  return 0;
}
