// Writes synthetic protected groups for the independent recovery decoder (sec_recovery.py):
//   sec_group_writer rs|stnd OUT_FILE
// Reed-Solomon: groups of 1..40 packets at several code rates; STND: groups of 1..26 packets,
// each with the matrix made for its size. Sequence numbers cross the 16-bit wrap.
#include <cstdio>
#include <cstring>

#include "engine/transport/sec_stream_writer.h"

int main(int argc, char **argv) {
  if (argc != 3 || (std::strcmp(argv[1], "rs") != 0 && std::strcmp(argv[1], "stnd") != 0)) {
    std::fprintf(stderr, "usage: %s rs|stnd OUT_FILE\n", argv[0]);
    return 2;
  }
  const bool bRs = std::strcmp(argv[1], "rs") == 0;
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
