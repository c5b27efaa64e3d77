// A real encoded stream for the recovery check: frames from the system's H.264 encoder,
// packetised (single NAL units, FU-A fragments of at most 1100 bytes), protected with
// Reed-Solomon check packets one frame per group through the group sender, written as sent;
// the encoder's own byte stream is written beside it for the decoder comparison. A second
// writer sends the same kind of stream through the RTP sender itself.
#ifndef LUMORA_TESTS_ENGINE_TRANSPORT_SEC_REAL_STREAM_H
#define LUMORA_TESTS_ENGINE_TRANSPORT_SEC_REAL_STREAM_H

#include <string>
#include <vector>

#include "codec/h264/encoder/encoder_test_util.h"
#include "engine/transport/rtp_rtcp/fec_group_sender.h"
#include "engine/transport/rtp_rtcp/rtp_sender.h"
#include "engine/transport/sec_stream_writer.h"

namespace sec_test {

class CollectingSink : public vxe_engine::FecPacketSink {
 public:
  int SendToNetwork(const uint8_t *p, uint16_t usPayload, uint16_t usHeader, bool, bool) override {
    packets.push_back({uiFrame, std::vector<uint8_t>(p, p + usHeader + usPayload)});
    return 0;
  }
  uint16_t SequenceNumber() const override { return usNext; }
  void ResetSequenceNumber(uint16_t usSeq) override { usNext = usSeq; }
  uint16_t IncrementSequenceNumber() override { return usNext++; }
  std::vector<Packet> packets;
  uint32_t uiFrame = 0;
  uint16_t usNext = 65400;
};

// A moving pattern, so that delta frames carry motion.
inline enc_test::Picture MovingPicture(int iW, int iH, int iFrame) {
  enc_test::Picture pic;
  pic.iW = iW;
  pic.iH = iH;
  pic.data.resize(static_cast<size_t>(iW) * iH * 3 / 2);
  for (int y = 0; y < iH; ++y)
    for (int x = 0; x < iW; ++x)
      pic.data[static_cast<size_t>(y) * iW + x] =
          static_cast<uint8_t>(((x + 3 * iFrame) ^ (y + iFrame)) * 3 + ((x * y) >> 6));
  for (size_t i = static_cast<size_t>(iW) * iH; i < pic.data.size(); ++i)
    pic.data[i] = static_cast<uint8_t>(128 + (i + static_cast<size_t>(iFrame)) % 40);
  return pic;
}

// Sends one NAL unit (start code removed) as RTP packets; bLastOfFrame marks the last one.
inline int PacketiseNal(vxe_engine::FecGroupSender &sender, CollectingSink &sink,
                        const uint8_t *pNal, size_t uiLen, bool bLastOfFrame, uint32_t uiTs,
                        bool bKey) {
  constexpr size_t kMaxPayload = 1100;
  std::vector<std::vector<uint8_t>> payloads;
  if (uiLen <= kMaxPayload) {
    payloads.emplace_back(pNal, pNal + uiLen);
  } else {
    const uint8_t ucIndicator = static_cast<uint8_t>((pNal[0] & 0xE0) | 28);
    for (size_t off = 1; off < uiLen; off += kMaxPayload - 2) {
      const size_t n = std::min(kMaxPayload - 2, uiLen - off);
      uint8_t ucFu = pNal[0] & 0x1F;
      if (off == 1) ucFu |= 0x80;
      if (off + n == uiLen) ucFu |= 0x40;
      std::vector<uint8_t> p = {ucIndicator, ucFu};
      p.insert(p.end(), pNal + off, pNal + off + n);
      payloads.push_back(std::move(p));
    }
  }
  int iResult = 0;
  for (size_t i = 0; i < payloads.size(); ++i) {
    std::vector<uint8_t> pkt(12);
    PutHeader(pkt.data(), bLastOfFrame && i + 1 == payloads.size(), sink.IncrementSequenceNumber(),
              uiTs);
    pkt.insert(pkt.end(), payloads[i].begin(), payloads[i].end());
    iResult |= sender.SendPacketWithSecFec(pkt.data(), static_cast<uint16_t>(pkt.size()), 12, bKey);
  }
  return iResult;
}

// Encodes iFrames frames of 320x240 and writes the protected packets to pszPackets and the
// encoder's byte stream to pszStream. 0 or 1.
inline int WriteRealStream(const char *pszPackets, const char *pszStream, int iFrames) {
  const int iW = 320, iH = 240;
  enc_test::Capture capture;
  enc_test::Encoder enc;
  tagIQV264E_INIT_PARAM init = enc_test::InitRecord(&capture, iW, iH);
  if (enc.Create(init) != 0) return 1;
  tagIQV264E_CTRL_PARAM ctrl = enc_test::CtrlRecord(iW, iH, 24);
  ctrl.iKeyInterval = 30;
  if (IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl) != 0) return 1;
  CollectingSink sink;
  vxe_engine::FecGroupSender sender(1, &sink);
  sender.SetSecMode(vxe_engine::kSecModeRs);
  std::string stream;
  for (int f = 0; f < iFrames; ++f) {
    const size_t uiFirstNal = capture.nals.size();
    const enc_test::Picture pic = MovingPicture(iW, iH, f);
    tagIQV264E_INARGS in = enc_test::InArgs(pic);
    tagIQV264E_OUTARGS out{};
    if (IQV264E_Encode(enc.Get(), &in, &out) != 0) return 1;
    const bool bKey = out.eFrmType == IQV264E_FRAME_IDR;
    sender.BeginFrame(bKey, 1, 64);
    sink.uiFrame = static_cast<uint32_t>(f);
    for (size_t n = uiFirstNal; n < capture.nals.size(); ++n) {
      const std::vector<uint8_t> &nal = capture.nals[n];
      stream.append(reinterpret_cast<const char *>(nal.data()), nal.size());
      size_t uiSkip = nal.size() > 3 && nal[2] == 1 ? 3 : 4;  // start code
      if (PacketiseNal(sender, sink, nal.data() + uiSkip, nal.size() - uiSkip,
                       n + 1 == capture.nals.size(), 3000u * static_cast<uint32_t>(f), bKey) != 0)
        return 1;
    }
  }
  if (!StreamBuilder::WritePackets(pszPackets, sink.packets)) return 1;
  return enc_test::WriteFile(pszStream, stream) ? 0 : 1;
}

// What the RTP sender hands its transport, tagged with the frame being sent.
class FrameTaggingTransport : public vxe_engine::Transport {
 public:
  int SendPacket(int, const void *pData, int iLength, int, int, int) override {
    const auto *p = static_cast<const uint8_t *>(pData);
    packets.push_back({uiFrame, std::vector<uint8_t>(p, p + iLength)});
    return iLength;
  }
  std::vector<Packet> packets;
  uint32_t uiFrame = 0;
};

// The same kind of stream through the real send path: the RTP sender's packetiser (single NAL
// units and FU-A), its Reed-Solomon protection with ucMultiFrame frames per group, and the
// history on. The packets stay within a 1400-byte MTU, so that every check NAL unit stays
// within the SEC code's 1500 bytes. 0 or 1.
inline int WriteSenderStream(const char *pszPackets, const char *pszStream, int iFrames,
                             uint8_t ucMultiFrame) {
  const int iW = 320, iH = 240;
  enc_test::Capture capture;
  enc_test::Encoder enc;
  tagIQV264E_INIT_PARAM init = enc_test::InitRecord(&capture, iW, iH);
  if (enc.Create(init) != 0) return 1;
  tagIQV264E_CTRL_PARAM ctrl = enc_test::CtrlRecord(iW, iH, 24);
  ctrl.iKeyInterval = 30;
  if (IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl) != 0) return 1;
  FrameTaggingTransport transport;
  vxe_engine::RTPSender sender(1, 0, 0);
  constexpr int8_t kPt = 96;
  if (sender.Init(0) != 0 || sender.RegisterSendTransport(&transport) != 0 ||
      sender.RegisterPayload("H264", kPt, 90000, 1, 2000000) != 0 ||
      sender.SetSequenceNumber(65400) != 0 || sender.SetMaxPayloadLength(1400, 48) != 0 ||
      sender.SetH264PacketizationMode(vxe_engine::kH264NonAggregateMode) != 0 ||
      sender.SetGenericSECStatus(1, 32, ucMultiFrame) != 0 ||
      sender.SetTargetMultiFrameNum(ucMultiFrame) != 0 || sender.SetFECCodeRate(64, 64, 48) != 0 ||
      sender.SetStorePacketsStatus(1, 300) != 0)
    return 1;
  std::string stream;
  for (int f = 0; f < iFrames; ++f) {
    const size_t uiFirstNal = capture.nals.size();
    const enc_test::Picture pic = MovingPicture(iW, iH, f);
    tagIQV264E_INARGS in = enc_test::InArgs(pic);
    tagIQV264E_OUTARGS out{};
    if (IQV264E_Encode(enc.Get(), &in, &out) != 0) return 1;
    const bool bKey = out.eFrmType == IQV264E_FRAME_IDR;
    std::string frame;
    for (size_t n = uiFirstNal; n < capture.nals.size(); ++n)
      frame.append(reinterpret_cast<const char *>(capture.nals[n].data()), capture.nals[n].size());
    stream += frame;
    transport.uiFrame = static_cast<uint32_t>(f);
    if (sender.SendOutgoingData(bKey ? vxe_engine::kVideoFrameKey : vxe_engine::kVideoFrameRef, kPt,
                                3000u * static_cast<uint32_t>(f),
                                reinterpret_cast<const uint8_t *>(frame.data()),
                                static_cast<uint32_t>(frame.size())) != 0) {
      std::fprintf(stderr, "frame %d: the sender failed\n", f);
      return 1;
    }
  }
  if (!StreamBuilder::WritePackets(pszPackets, transport.packets)) return 1;
  return enc_test::WriteFile(pszStream, stream) ? 0 : 1;
}

}  // namespace sec_test

#endif  // LUMORA_TESTS_ENGINE_TRANSPORT_SEC_REAL_STREAM_H
