// Feeds arbitrary protection parameters to every loss-protection method: each record is a set
// of raw 32-bit floats (loss, bit rate, packets per frame and key frame, frame rate, key-frame
// size, length ratio, configured loss), a round trip, the code and the counts. Any bit pattern
// (huge, negative, infinite, not a number) must give a decision without an undefined
// conversion or an out-of-table read.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/coding/media_opt_util.h"

namespace {

using namespace vxe_engine;

struct Reader {
  const uint8_t *p;
  size_t n;
  uint8_t U8() {
    if (n == 0) return 0;
    n--;
    return *p++;
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
      v = v << 8 | U8();
    return v;
  }
  float F32() {
    const uint32_t v = U32();
    float f = 0.0f;
    memcpy(&f, &v, sizeof(f));
    return f;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader r{data, size};
  VCMNackMethod stNack(200, 1);
  VCMFecMethod stFec(1);
  VCMNackFecMethod stHybrid(1);
  VCMIntraReqMethod stIntra(200, 1);
  VCMMbIntraRefreshMethod stMbRefresh(100, 1);
  // Bounded: at most 64 records.
  for (int iRecord = 0; iRecord < 64 && r.n > 0; iRecord++) {
    VCMProtectionParameters p;
    p.lossPr = r.F32();
    p.bitRate = r.F32();
    p.packetsPerFrame = r.F32();
    p.packetsPerFrameKey = r.F32();
    p.frameRate = r.F32();
    p.keyFrameSize = r.F32();
    p.lenRatio = r.F32();
    const float fConfigured = r.F32();
    p.rtt = r.U32();
    p.fecType = r.U8() % 4;
    p.enableMultiframe = r.U8() & 1;
    p.enableLayer = r.U8() & 1;
    p.continueLossNum = r.U8();
    p.continuePacketLossMaxIn2Frame = r.U8();
    p.continuePacketLossMaxIn3Frame = r.U8();
    const uint16_t usFrameSize = static_cast<uint16_t>(r.U8() << 8 | r.U8());
    stNack.UpdateParameters(&p);
    stFec.UpdateParameters(&p);
    stFec.ProtectionFactor(&p);
    stFec.EffectivePacketLoss(&p);
    stFec.SetIniteLossRate(r.U8() % 40, fConfigured, usFrameSize);
    stHybrid.UpdateParameters(&p);
    stIntra.UpdateParameters(&p);
    stMbRefresh.UpdateParameters(&p);
  }
  return 0;
}
