#include "engine/channel/core/vie_packet_util.h"

#include <sys/time.h>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

int64_t ViEWallClockUs() {
  struct timeval stNow;
  gettimeofday(&stNow, nullptr);
  return static_cast<int64_t>(stNow.tv_sec) * 1000000 + stNow.tv_usec;
}

bool ViEIsArqPacket(const uint8_t *pData, int iLength) {
  return pData != nullptr && iLength >= 4 && pData[0] == 0x01 && pData[1] == 'A' &&
         pData[2] == 'R' && pData[3] == 'Q';
}

int ViEStartPacketDump(RtpDump *&rpDump, const char *pszFileNameUTF8, int iTraceId,
                       const char *pszStartFailText) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, iTraceId, "fileNameUTF8: %s",
            pszFileNameUTF8 != nullptr ? pszFileNameUTF8 : "(null)");
  if (rpDump != nullptr) {
    rpDump->Stop();
  } else {
    rpDump = RtpDump::CreateRtpDump();
    if (rpDump == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, iTraceId, "Failed to create RTP dump");
      return -1;
    }
  }
  if (rpDump->Start(pszFileNameUTF8) != 0) {
    RtpDump::DestroyRtpDump(rpDump);
    rpDump = nullptr;
    VXE_TRACE(kTraceKindGeneral, kTraceError, iTraceId, "%s", pszStartFailText);
    return -1;
  }
  return 0;
}

int ViEStopPacketDump(RtpDump *&rpDump, int iTraceId) {
  if (rpDump == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iTraceId, "RTP dump not started");
    return -1;
  }
  if (rpDump->IsActive()) {
    rpDump->Stop();
  } else {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iTraceId, "Dump not active");
  }
  RtpDump::DestroyRtpDump(rpDump);
  rpDump = nullptr;
  return 0;
}

}  // namespace vxe_engine
