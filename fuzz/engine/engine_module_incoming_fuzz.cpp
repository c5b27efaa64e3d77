// Datagrams into the engine module's packet entry, IncomingPacket: each record of the input is a
// control byte (bit 0 RTCP, bits 1-2 the retransmission mode, bit 3 switches the protection
// method, bit 4 flushes the buffered frames, bit 5 runs the periodic work), a 2-byte length and
// that many bytes. The module also sends (with a resend history and compound RTCP on), so a
// received NACK is answered through a transport that checks and drops what it is given. The
// retransmission rewrite is also run on every record into the 1500-byte buffer: nothing reads or
// writes outside a buffer, and a rewritten packet is never longer than the buffer. The receive
// and CHR statistics are read at the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"

using namespace vxe_engine;

namespace {

class Sink : public RtpData {
 public:
  int32_t OnReceivedPayloadData(const uint8_t *pPayload, uint16_t usSize,
                                const VxeRTPHeader *pHeader) override {
    if (pPayload == nullptr && usSize != 0) abort();
    if (pHeader == nullptr) abort();
    uint32_t uiSum = 0;
    for (uint16_t i = 0; i < usSize; ++i)
      uiSum += pPayload[i];  // every delivered byte must be readable
    m_uiSum += uiSum;
    return 0;
  }
  int32_t GetNackList(uint16_t *pList, uint16_t usRoom) override {
    const uint16_t usCount = usRoom < 4 ? usRoom : 4;
    for (uint16_t i = 0; i < usCount; ++i)
      pList[i] = static_cast<uint16_t>(i * 7);
    return usCount;
  }
  uint32_t m_uiSum = 0;
};

class DropTransport : public Transport {
 public:
  int SendPacket(int, const void *pData, int iLength, int, int, int) override {
    if (pData == nullptr || iLength <= 0 || iLength > kIpPacketSize) abort();
    return iLength;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  std::unique_ptr<ModuleRtpRtcpImpl> module(new ModuleRtpRtcpImpl(1, 0, 0));
  Sink sink;
  DropTransport transport;
  (void)module->InitSender();
  (void)module->SetSSRC(0x55667788);
  (void)module->RegisterSendPayload("H264", 96, 90000, 1, 0);
  (void)module->RegisterSendTransport(&transport);
  (void)module->SetStorePacketsStatus(1, 64);
  (void)module->SetRTCPStatus(kRtcpCompound);
  (void)module->SetNACKStatus(2);
  (void)module->SetSequenceNumber(0);  // the NACK seed names packet 0
  static const uint8_t kFrame[] = {0, 0, 0, 1, 0x65, 0x88, 1, 2, 3, 4, 5, 6, 7, 8};
  (void)module->SendOutgoingData(kVideoFrameKey, 96, 3000, kFrame, sizeof(kFrame));
  (void)module->InitReceiver();
  (void)module->RegisterReceivePayload("H264", 96, 90000, 1, 0);
  (void)module->RegisterReceivePayload("red", 116, 90000, 1, 0);
  (void)module->RegisterReceivePayload("ULPFEC", 117, 90000, 1, 0);
  (void)module->SetRtxPayLoadTpye(107);
  (void)module->SetRecvCVOID(1);
  (void)module->RegisterIncomingDataCallback(&sink);
  size_t i = 0;
  int iRound = 0;
  while (i + 3 <= uiSize) {
    const uint8_t ucControl = pData[i];
    const size_t uiLen = (size_t{pData[i + 1]} << 8) | pData[i + 2];
    i += 3;
    if (uiLen > uiSize - i) break;
    const uint8_t *pPacket = pData + i;
    i += uiLen;
    (void)module->SetRtxMode(static_cast<ReTransMissionMode>((ucControl >> 1) % 3), 0);
    if ((ucControl & 0x08) != 0)
      (void)module->SetReceiveFECMethod(++iRound % 2 == 0 ? kFecMethodSecRs : kFecMethodXor);
    (void)module->IncomingPacket(pPacket, static_cast<uint16_t>(uiLen), ucControl & 1);
    VxeRTPHeader header = {};
    if (ModuleRTPUtility::RTPHeaderParser(pPacket, static_cast<uint32_t>(uiLen)).Parse(header, 1) ==
        1) {
      uint8_t aucOut[ModuleRtpRtcpImpl::kRtxBufferBytes];
      uint16_t usOut = 0;
      if (module->Rtx2Ori(aucOut, sizeof(aucOut), &usOut, pPacket, static_cast<uint16_t>(uiLen),
                          header) == 0 &&
          usOut > sizeof(aucOut))
        abort();
    }
    if ((ucControl & 0x10) != 0) module->GetRtpReceiver()->FlushFrames();
    if ((ucControl & 0x20) != 0) (void)module->Process();
  }
  module->GetRtpReceiver()->FlushFrames();
  // The statistics over whatever the input left: the shortest interval holds every figure at its
  // top instead of wrapping; the percentages stay within 100.
  STRU_SESSION_RECV_INFO info = {};
  if (module->GetRecvSessionInfo(1, info) != 0) abort();
  if (module->GetRecvSessionInfo(static_cast<uint32_t>(uiSize) + 1000, info) != 0) abort();
  VXE_V_DEC_CHR_RTPRTCP_SPECIAL_STATISTICS received = {};
  if (module->GetChrRcvRtpRtcpSpecialStatistics(&received) != 0) abort();
  VXE_V_ENC_CHR_RTPRTCP_STATISTICS sent = {};
  if (module->GetChrSndRTPRTCPStatistics(&sent) != 0) abort();
  if (sent.fKeyRedundanceRate > 100 || sent.fRefRedundanceRate > 100 ||
      sent.fNoRefRedundanceRate > 100)
    abort();
  module.reset();  // before the transport it holds
  return 0;
}
