// Writes synthetic protected streams for the independent recovery decoder (sec_recovery.py):
//   sec_group_writer rs|stnd OUT_FILE              groups straight from the encoders
//   sec_group_writer real OUT_FILE H264_FILE       an encoded stream (see sec_real_stream.h)
//   sec_group_writer sender|sender-multi OUT_FILE H264_FILE  the same through the RTP sender,
//       one or three frames per group
//   sec_group_writer rs-multi|stnd-multi OUT_FILE  frames through the group sender: groups of
//       three frames, key frames alone, large frames split into renumbered groups
// Reed-Solomon groups have 1..40 packets at several code rates; STND groups 1..26 packets, each
// with the matrix made for its size. Sequence numbers cross the 16-bit wrap.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/transport/rtp_rtcp/fec_group_sender.h"
#include "engine/transport/sec_real_stream.h"
#include "engine/transport/sec_stream_writer.h"

namespace {

// Collects what the group sender sends, numbered by its own counter.
class StreamSink : public vxe_engine::FecPacketSink {
 public:
  int SendToNetwork(const uint8_t *p, uint16_t usPayload, uint16_t usHeader, bool, bool) override {
    packets.push_back({uiFrame, std::vector<uint8_t>(p, p + usHeader + usPayload)});
    return 0;
  }
  uint16_t SequenceNumber() const override { return usNext; }
  void ResetSequenceNumber(uint16_t usSeq) override { usNext = usSeq; }
  uint16_t IncrementSequenceNumber() override { return usNext++; }
  std::vector<sec_test::Packet> packets;
  uint32_t uiFrame = 0;
  uint16_t usNext = 65000;
};

int WriteMulti(bool bRs, const char *pszPath) {
  StreamSink sink;
  vxe_engine::FecGroupSender sender(1, &sink);
  sender.SetSecMode(bRs ? vxe_engine::kSecModeRs : vxe_engine::kSecModeStnd);
  std::mt19937 rng(bRs ? 31 : 32);
  for (uint32_t f = 0; f < 90; ++f) {
    const bool bKey = f % 30 == 0;
    const int iPackets = bKey ? 60 : (f % 10 == 5 ? 45 : 1 + static_cast<int>(rng() % 8));
    sender.BeginFrame(bKey, 3, 128);  // may release the open group: still the previous frame's
    sink.uiFrame = f;
    for (int i = 0; i < iPackets; ++i) {
      uint8_t pkt[12 + 1200];
      const int iLen = 1 + static_cast<int>(rng() % 1200);
      sec_test::PutHeader(pkt, i == iPackets - 1, sink.IncrementSequenceNumber(), 3000 * f);
      sec_test::FillPayload(rng, pkt + 12, iLen);
      if (sender.SendPacketWithSecFec(pkt, static_cast<uint16_t>(12 + iLen), 12, bKey) != 0) {
        std::fprintf(stderr, "frame %u: sending failed\n", f);
        return 1;
      }
    }
  }
  sender.ReleaseAllFrameInGroup(false);
  return sec_test::StreamBuilder::WritePackets(pszPath, sink.packets) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  // An encoded stream: sec_group_writer real PACKET_FILE H264_FILE
  if (argc == 4 && std::string(argv[1]) == "real")
    return sec_test::WriteRealStream(argv[2], argv[3], 60);
  // Through the RTP sender: sec_group_writer sender|sender-multi PACKET_FILE H264_FILE
  if (argc == 4 && std::string(argv[1]) == "sender")
    return sec_test::WriteSenderStream(argv[2], argv[3], 60, 1);
  if (argc == 4 && std::string(argv[1]) == "sender-multi")
    return sec_test::WriteSenderStream(argv[2], argv[3], 60, 3);
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "rs" && mode != "stnd" && mode != "rs-multi" && mode != "stnd-multi") {
    std::fprintf(stderr, "usage: %s rs|stnd|rs-multi|stnd-multi OUT_FILE\n", argv[0]);
    return 2;
  }
  const bool bRs = mode == "rs" || mode == "rs-multi";
  if (mode.find("multi") != std::string::npos) return WriteMulti(bRs, argv[2]);
  sec_test::StreamBuilder builder(bRs ? 11 : 12);
  builder.SetSequence(65000);
  static const uint8_t kFactors[] = {20, 64, 77, 128, 255};
  for (int iGroup = 0; iGroup < 120; ++iGroup) {
    const int iMax = bRs ? 40 : 26;
    const int iPackets = 1 + static_cast<int>(builder.Rng()() % static_cast<uint32_t>(iMax));
    const int iMaxPayload = (iGroup % 3 == 0) ? 40 : 1200;
    const uint8_t ucFactor = bRs ? kFactors[iGroup % 5] : 100;
    const int iResult = builder.AddFrame(bRs ? sec_test::Code::kRs : sec_test::Code::kStnd,
                                         iPackets, iMaxPayload, ucFactor);
    if (iResult < 0) {
      std::fprintf(stderr, "group %d (%d packets): generation failed\n", iGroup, iPackets);
      return 1;
    }
  }
  if (!builder.Write(argv[2])) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
