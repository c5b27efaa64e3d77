// Prints the encoders' throughput (Reed-Solomon for 40 media + 12 check packets of 1200 bytes,
// STND over 26 packets, XOR FEC with its masks over the same 40 packets), and, from the
// independent recovery decoder over a bounded simulated stream, the share of frames complete at
// 5 % and 10 % random loss and under 3-packet bursts, with and without protection.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/transport/rtp_rtcp/fec_packet_masks.h"
#include "engine/transport/rtp_rtcp/forward_error_correction.h"
#include "engine/transport/rtp_rtcp/forward_error_correction_sec.h"
#include "engine/transport/sec_stream_writer.h"

using namespace vxe_engine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPayloadBytes = 1200;

std::vector<FecPacketRecord> MakePackets(int iCount) {
  std::vector<FecPacketRecord> packets(static_cast<size_t>(iCount));
  std::mt19937 rng(5);
  for (int i = 0; i < iCount; ++i) {
    FecPacketRecord &rec = packets[static_cast<size_t>(i)];
    std::memset(&rec, 0, sizeof(rec));
    sec_test::PutHeader(rec.data, i == iCount - 1, static_cast<uint16_t>(i), 9000);
    sec_test::FillPayload(rng, rec.data + 12, kPayloadBytes);
    rec.length = 12 + kPayloadBytes;
  }
  return packets;
}

template <class Fn>
void Measure(const char *pszName, int iMedia, int iIterations, Fn &&fn) {
  int iChecks = 0;
  const auto start = Clock::now();
  for (int i = 0; i < iIterations; ++i)
    iChecks = fn();
  const double dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double dMb = static_cast<double>(iMedia) * kPayloadBytes * iIterations / 1e6;
  std::printf("%-34s %2d media -> %2d check packets: %8.1f MB/s of media (%d groups)\n", pszName,
              iMedia, iChecks, dMb / dSeconds, iIterations);
}

void Throughput() {
  std::vector<FecPacketRecord> packets = MakePackets(40);
  ListWrapper media;
  for (FecPacketRecord &rec : packets)
    media.PushBack(&rec);
  ForwardErrorCorrectionSEC sec(1, 0, 0, nullptr);
  Measure("Reed-Solomon encode", 40, 400, [&] {
    ListWrapper out;
    sec.GenerateRSPacket(&media, 77, &out, 1, 1);  // (40 x 77 + 128) / 256 = 12
    const int n = static_cast<int>(out.GetSize());
    while (out.PopFront() == 0) {
    }
    return n;
  });

  std::vector<FecPacketRecord> stndPackets = MakePackets(26);
  ListWrapper stndMedia;
  for (FecPacketRecord &rec : stndPackets)
    stndMedia.PushBack(&rec);
  sec.SetUcTndMatNo(26);
  Measure("STND matrix encode", 26, 4000, [&] {
    ListWrapper out;
    const int n = sec.GenerateSTNDPacket(&stndMedia, 100, &out);
    while (out.PopFront() == 0) {
    }
    return n;
  });

  ForwardErrorCorrection xorFec(1);
  uint8_t masks[internal::kMaskBufferBytes];
  Measure("XOR FEC with packet masks", 40, 4000, [&] {
    ListWrapper out;
    xorFec.GenerateFEC(media, 77, 0, out, masks);
    const int n = static_cast<int>(out.GetSize());
    while (out.PopFront() == 0) {
    }
    return n;
  });
  const int iMaskRuns = 100000;
  const auto start = Clock::now();
  for (int i = 0; i < iMaskRuns; ++i)
    internal::GeneratePacketMasks(48 - i % 8, 12, 0, masks);
  const double dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%-34s %8.2f million masks/s (41..48 media, 12 rows)\n", "XOR packet masks alone",
              iMaskRuns / dSeconds / 1e6);
  while (stndMedia.PopFront() == 0) {
  }
  while (media.PopFront() == 0) {
  }
}

// 300 frames at 30 frames per second: a 40-packet key frame every 60 frames, delta frames of
// 2..12 packets; one group per frame.
void FrameCompleteness(sec_test::Code eCode, uint8_t ucFactor, const char *pszFile) {
  sec_test::StreamBuilder builder(21);
  for (int f = 0; f < 300; ++f) {
    const int iMax = eCode == sec_test::Code::kRs ? 40 : 26;
    const int iPackets = f % 60 == 0 ? iMax : 2 + static_cast<int>(builder.Rng()() % 11);
    if (builder.AddFrame(eCode, iPackets, kPayloadBytes, ucFactor) < 0) {
      std::printf("frame %d: generation failed\n", f);
      return;
    }
  }
  const std::string path = std::string(LUMORA_FEC_BENCH_DIR) + "/" + pszFile;
  if (!builder.Write(path.c_str())) {
    std::printf("cannot write %s\n", path.c_str());
    return;
  }
  const std::string cmd =
      std::string("/usr/bin/python3 '") + LUMORA_FEC_DECODER + "' simulate '" + path + "'";
  std::fflush(stdout);
  if (std::system(cmd.c_str()) != 0) std::printf("recovery decoder failed: %s\n", cmd.c_str());
}

}  // namespace

int main() {
  Throughput();
  std::printf("Frames complete, protection factor 64/256 (Reed-Solomon), 100/256 (STND):\n");
  FrameCompleteness(sec_test::Code::kRs, 64, "fec_bench_rs.bin");
  FrameCompleteness(sec_test::Code::kStnd, 100, "fec_bench_stnd.bin");
  return 0;
}
