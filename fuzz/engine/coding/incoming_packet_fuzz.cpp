// Feeds arbitrary packets to the coding module's receive side on a scripted clock: the first
// bytes choose the retransmission mode, the round trip, the dual receiver and the render-time
// mode; each record of the rest is a packet header (sequence number, time stamp, marker, frame
// kind, first flag, H.264 unit type, unit count with offsets and sizes, fragmentation flags), a
// clock step and its payload. Frames are drained through the receiver's render-timed hand-out
// and the jitter buffers, and retransmission lists asked for between packets.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/coding/receiver.h"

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
  uint16_t U16() { return static_cast<uint16_t>(U8() << 8 | U8()); }
};

struct Clock {
  int64_t now = 1000000;
  static int64_t Read(void *p) { return static_cast<Clock *>(p)->now; }
  static void Sleep(void *p, uint32_t uiMs) { static_cast<Clock *>(p)->now += uiMs; }
};

void Check(const VCMFrameBuffer *pFrame) {
  if (pFrame->_length > 0 && pFrame->_buffer == nullptr) __builtin_trap();
  if (pFrame->_length > pFrame->_size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const FrameType kTypes[4] = {kFrameEmpty, kVideoFrameKey, kVideoFrameNonRef,
                                      kVideoFrameRef};
  Clock clock;
  VideoCodingReceiveSide rs(1);
  rs.SetClock(Clock::Read, Clock::Sleep, &clock);
  rs.InitializeReceiver();
  Reader r{data, size};
  const uint8_t ucMode = r.U8();
  rs.SetNackMode(static_cast<VCMNackMode>(ucMode % 3));
  if ((ucMode & 0x10) != 0) rs.SetDualReceiver(1);
  if ((ucMode & 0x20) != 0) rs.SetTSMode(0);
  rs.SetReceiveChannelParameters(r.U8());
  VCMReceiver &main = rs.Receiver();
  VCMJitterBuffer &dual = rs.DualReceiver().JitterBuffer();
  uint16_t usBase = r.U16();
  uint32_t uiTsBase = 90000;
  for (int iPacket = 0; iPacket < 64 && r.n > 0; iPacket++) {
    VxeRTPReceivedHeader h;
    const uint8_t ucFlags = r.U8();
    h.header.sequenceNumber = static_cast<uint16_t>(usBase + static_cast<int8_t>(r.U8()));
    usBase = h.header.sequenceNumber;
    h.header.timestamp = uiTsBase + 3000u * (r.U8() % 8);
    if ((ucFlags & 0x80) != 0) uiTsBase += 3000;
    h.header.markerBit = ucFlags & 1;
    h.header.extension = (ucFlags >> 6) & 1;
    h.header.orientation = r.U8();
    h.frameType = kTypes[(ucFlags >> 1) & 3];
    h.type.isFirstPacket = (ucFlags >> 3) & 1;
    h.type.codec = (ucFlags & 0x20) != 0 ? kRtpH264Video : kRtpH263Video;
    h.type.h263Words[1] = (ucFlags >> 4) & 1;
    RTPVideoHeaderH264 &v = h.type.h264;
    v.naluType = r.U8() % 32;
    v.nalusLength = r.U8() % 5;
    for (int i = 0; i < v.nalusLength; i++) {
      v.nalOffsets[i] = r.U8();
      v.nalSizes[i] = r.U8();
    }
    const uint8_t ucFu = r.U8();
    v.fuStart = ucFu & 1;
    v.fuEnd = (ucFu >> 1) & 1;
    v.startOfNalu = (ucFu >> 2) & 1;
    v.nalHeader = r.U8();
    // Clock steps up to about 3 s, so that time-outs and the tracker's windows are crossed.
    const uint8_t ucStep = r.U8();
    clock.now += (ucStep & 0x80) != 0 ? (ucStep & 0x7F) * 25 : ucStep & 0x7F;
    const size_t uiLen = r.U8();
    const size_t uiTake = uiLen < r.n ? uiLen : r.n;
    rs.IncomingPacket(uiTake > 0 ? r.p : nullptr, static_cast<uint32_t>(uiTake), h);
    r.p += uiTake;
    r.n -= uiTake;
    if ((ucFu & 0x80) != 0) {
      uint16_t list[512];
      uint16_t usSize = static_cast<uint16_t>(ucFu & 0x7F) * 4;
      rs.NackList(list, usSize);
    }
    for (int i = 0; i < 4; i++) {
      int64_t llNext = 0;
      VCMFrameBuffer *pFrame = (ucFu & 0x40) != 0
                                   ? main.JitterBuffer().GetFrameForDecoding()
                                   : main.FrameForDecoding(0, llNext, 0, &rs.DualReceiver());
      if (pFrame == nullptr) break;
      Check(pFrame);
      main.ReleaseFrame(pFrame);
    }
    VCMFrameBuffer *pDualFrame = dual.GetCompleteFrameForDecoding(0);
    if (pDualFrame != nullptr) {
      Check(pDualFrame);
      dual.ReleaseFrame(pDualFrame);
    }
  }
  return 0;
}
