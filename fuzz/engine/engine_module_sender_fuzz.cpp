// The engine module as a sender with a resend history, driven by records of the input: each is an
// operation byte and two argument bytes, and for the "frame" and "RTCP" operations a 2-byte
// length and that many bytes. Operations: send a key or delta frame, change the MTU or the
// transport overhead (both resize the history's slots), answer a NACK list, feed an RTCP packet,
// switch the retransmission mode or the SEC protection, run the periodic work. Every packet that
// reaches the transports is checked for its length and read whole; nothing is read from a freed
// or foreign buffer (checked under ASan).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"

using namespace vxe_engine;

namespace {

class ReadingTransport : public Transport {
 public:
  int SendPacket(int, const void *pData, int iLength, int, int, int) override {
    if (pData == nullptr || iLength <= 0 || iLength > kIpPacketSize) abort();
    const uint8_t *p = static_cast<const uint8_t *>(pData);
    for (int i = 0; i < iLength; ++i)
      m_uiSum += p[i];  // every byte handed out must be readable
    return iLength;
  }
  int SendRTCPPacket(int, const void *pData, int iLength) override {
    if (pData == nullptr || iLength <= 0) abort();
    return iLength;
  }
  uint32_t m_uiSum = 0;
};

enum Op : uint8_t {
  kOpFrame = 0,
  kOpMtu,
  kOpOverhead,
  kOpNack,
  kOpRtcp,
  kOpRtxMode,
  kOpSec,
  kOpProcess,
  kOpCount
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  ReadingTransport transport;
  ReadingTransport rtxTransport;
  std::unique_ptr<ModuleRtpRtcpImpl> module(new ModuleRtpRtcpImpl(1, 0, 0));
  (void)module->InitSender();
  (void)module->SetSSRC(0x55667788);
  (void)module->RegisterSendPayload("H264", 96, 90000, 1, 0);
  (void)module->RegisterSendTransport(&transport);
  (void)module->RegisterSendTransportRtx(&rtxTransport);
  (void)module->SetH264PacketizationMode(kH264NonAggregateMode);
  (void)module->SetStorePacketsStatus(1, 128);
  (void)module->SetArqMaxStorePktTime(0);
  (void)module->SetRtxPayLoadTpye(107);
  (void)module->SetRTCPStatus(kRtcpCompound);
  size_t i = 0;
  uint32_t uiTimestamp = 0;
  std::vector<uint8_t> frame;
  while (i + 3 <= uiSize) {
    const uint8_t ucOp = pData[i] % kOpCount;
    const uint8_t ucA = pData[i + 1];
    const uint8_t ucB = pData[i + 2];
    i += 3;
    switch (ucOp) {
      case kOpFrame: {
        // A frame of (a, b) x 16 bytes behind a start code; the bytes are the input's or a ramp.
        const size_t uiLen = std::min<size_t>((size_t{ucA} << 8 | ucB) * 4u, 60000);
        frame.assign({0, 0, 0, 1, static_cast<uint8_t>((ucA & 1) != 0 ? 0x65 : 0x41)});
        for (size_t k = 0; k < uiLen; ++k)
          frame.push_back(i + k < uiSize ? pData[i + k] : static_cast<uint8_t>(k));
        uiTimestamp += 3000;
        (void)module->SendOutgoingData((ucA & 1) != 0 ? kVideoFrameKey : kVideoFrameRef, 96,
                                       uiTimestamp, frame.data(),
                                       static_cast<uint32_t>(frame.size()));
        break;
      }
      case kOpMtu:
        (void)module->SetMaxTransferUnit(static_cast<uint16_t>(ucA << 8 | ucB));
        break;
      case kOpOverhead:
        (void)module->SetTransportOverhead(ucA & 1, (ucA >> 1) & 1, ucB);
        break;
      case kOpNack: {
        const uint16_t usFirst = module->SequenceNumber();
        uint16_t list[16];
        const uint16_t usCount = static_cast<uint16_t>(1 + (ucA & 15));
        for (uint16_t k = 0; k < usCount; ++k)
          list[k] = static_cast<uint16_t>(usFirst - 1 - ucB - k);
        (void)module->OnReceivedNACK(usCount, list, static_cast<uint16_t>(ucA >> 4));
        break;
      }
      case kOpRtcp: {
        const size_t uiLen = std::min<size_t>(size_t{ucA} << 8 | ucB, uiSize - i);
        (void)module->IncomingPacket(pData + i, static_cast<uint16_t>(uiLen), 1);
        i += uiLen;
        break;
      }
      case kOpRtxMode:
        (void)module->SetRtxMode(static_cast<ReTransMissionMode>(ucA % 3), 1);
        break;
      case kOpSec:
        (void)module->SetGenericSECStatus(ucA & 1, (ucB & 1) != 0 ? 32 : 31, 1 + ucB % 3);
        break;
      case kOpProcess:
        (void)module->Process();
        break;
      default:
        break;
    }
  }
  module.reset();  // before the transports it holds
  return 0;
}
