// liblumora_e2e.so bundles the subsystem libraries and the recording media stand-in. Its code of
// its own is a few test entries: LumoraE2eDecodeWithLocalAddresses hands the 8-digit decoder a list
// of local addresses of the suite's choosing, so that the decoding is checked on any host (one
// with only a loopback interface has no address of its own); LumoraE2eLastSession lets the suite
// see the session values a granted authorisation stored (transmit id, serial, key, IV) without any
// of them going to a log: an observer copies them as they are stored; the frame and audio entries
// at the end hand media in as an app and the interface do.
#include <cstdint>
#include <cstring>
#include <mutex>

#include "e2e_kept_frames.h"
#include "lumora/lumora.h"
#include "projection/projection_internal.h"
#include "shims/cv_pixel_buffer.h"

extern "C" __attribute__((visibility("default"))) uint32_t LumoraE2eDecodeWithLocalAddresses(
    const char *pcCode, const char (*paacLocalIps)[PROJECTION_IP_TEXT_LEN], uint32_t uiLocalNum,
    LumoraDiscoverResult *pstResult) {
  return ProjectionCodeDecode(pcCode, paacLocalIps, uiLocalNum, pstResult);
}

namespace {

struct E2eSession {
  uint32_t uiCount = 0;  // sessions observed since load
  char acTransmitId[65] = {};
  uint32_t uiSerial = 0;
  uint8_t aucKey[32] = {};
  uint8_t aucIv[16] = {};
};

std::mutex g_sessionLock;  // guards g_stSession
E2eSession g_stSession;

void ObserveSession(const char *pcTransmitId, uint32_t uiSerial, const uint8_t *pucKey,
                    const uint8_t *pucIv) {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  ++g_stSession.uiCount;
  std::strncpy(g_stSession.acTransmitId, pcTransmitId, sizeof(g_stSession.acTransmitId) - 1);
  g_stSession.uiSerial = uiSerial;
  std::memcpy(g_stSession.aucKey, pucKey, sizeof(g_stSession.aucKey));
  std::memcpy(g_stSession.aucIv, pucIv, sizeof(g_stSession.aucIv));
}

__attribute__((constructor)) void InstallObserver() {
  ProjectionClientSetSessionObserver(ObserveSession);
}

}  // namespace

// LumoraE2eLastSession: the last observed session: transmit id (into a 65-byte buffer), serial,
// 32 key bytes and 16 IV bytes. Returns how many sessions were observed since load.
extern "C" uint32_t LumoraE2eLastSession(char *pcTransmitId, uint32_t *puiSerial, uint8_t *pucKey,
                                         uint8_t *pucIv) {
  std::lock_guard<std::mutex> lock(g_sessionLock);
  if (pcTransmitId != nullptr) std::memcpy(pcTransmitId, g_stSession.acTransmitId, 65);
  if (puiSerial != nullptr) *puiSerial = g_stSession.uiSerial;
  if (pucKey != nullptr) std::memcpy(pucKey, g_stSession.aucKey, 32);
  if (pucIv != nullptr) std::memcpy(pucIv, g_stSession.aucIv, 16);
  return g_stSession.uiCount;
}

// LumoraE2eSendFrame: hands the client one fresh NV12 (full range) pixel buffer of the given size,
// as a capture would; the client takes over its reference.
extern "C" __attribute__((visibility("default"))) uint32_t LumoraE2eSendFrame(uint32_t uiWidth,
                                                                              uint32_t uiHeight) {
  CVPixelBufferRef pFrame = nullptr;
  if (CVPixelBufferCreate(uiWidth, uiHeight, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                          &pFrame) != kCVReturnSuccess) {
    return PROJECTION_E_FAILED;
  }
  return LumoraSendVideoData(pFrame, uiWidth * uiHeight * 3 / 2, uiWidth, uiHeight);
}

// LumoraE2eSendKeptFrame: as LumoraE2eSendFrame, while the suite keeps a reference of its own;
// LumoraE2eKeptFramesHeld counts the kept frames someone else still holds, and
// LumoraE2eDropKeptFrames drops the suite's references (returning that count first).
extern "C" __attribute__((visibility("default"))) uint32_t LumoraE2eSendKeptFrame(
    uint32_t uiWidth, uint32_t uiHeight) {
  return lumora_e2e::KeptFrames::Instance().Send(uiWidth, uiHeight);
}

extern "C" __attribute__((visibility("default"))) uint32_t LumoraE2eKeptFramesHeld(void) {
  return lumora_e2e::KeptFrames::Instance().Held();
}

extern "C" __attribute__((visibility("default"))) uint32_t LumoraE2eDropKeptFrames(void) {
  return lumora_e2e::KeptFrames::Instance().Drop();
}

// LumoraE2eQueueAudio: one chunk straight into the client's audio queue, as LumoraSendAudioData
// does while sharing, whatever the connection status: the suite sees what the RTP adapter's
// audio switch lets through while the share is being set up or after the receiver stopped it.
extern "C" __attribute__((visibility("default"))) uint32_t LumoraE2eQueueAudio(const char *pcData,
                                                                               uint32_t uiLength) {
  return ProjectionClientAudioDataPush(pcData, uiLength);
}
