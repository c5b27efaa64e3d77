// Small pieces the sender and the receiver share: engine wall-clock time, the in-band
// retransmission request's tag, and the start and stop of an rtpplay packet dump.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_PACKET_UTIL_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_PACKET_UTIL_H

#include <cstdint>

#include "engine/transport/rtp_rtcp/rtp_dump.h"

namespace vxe_engine {

// Time of day in microseconds and in milliseconds.
int64_t ViEWallClockUs();
inline int64_t ViEWallClockMs() {
  return ViEWallClockUs() / 1000;
}

// A packet that begins 0x01 'A' 'R' 'Q' is a private retransmission request; it never goes
// through SRTCP.
bool ViEIsArqPacket(const uint8_t *pData, int iLength);

// Starts (or restarts) the dump in rpDump on the file: 0, or -1 (traced with pszStartFailText,
// the dump gone) when it cannot be created or started. The caller holds the lock guarding rpDump.
int ViEStartPacketDump(RtpDump *&rpDump, const char *pszFileNameUTF8, int iTraceId,
                       const char *pszStartFailText);
// Stops and destroys the dump: 0, or -1 when none was started.
int ViEStopPacketDump(RtpDump *&rpDump, int iTraceId);

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_PACKET_UTIL_H
