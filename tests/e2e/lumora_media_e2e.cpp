// liblumora_media_e2e.so: the client's media road for the e2e suite without the control
// channel. The entries below set a connection's media side up as the handshake and the share
// start do (media service, session, registrations, RTP adapter with the receiver's address,
// AES mode, serial, key and IV, channel open, play start), so that frames handed in through the
// interface's queues go through the recording media stand-in's pull and the adapter to a test
// receiver; and tear it down as the connection's close does.
#include <cstring>

#include "e2e_kept_frames.h"
#include "media_recorder.h"
#include "projection/media/projection_client_media_internal.h"
#include "rtp/rtp_api.h"

#define E2E_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
uint32_t g_uiSession = 0;
}  // namespace

// uiAesMode: the receiver's AES mode (0 CBC, 1 OFB), turned into the adapter's mode word as the
// handshake does (1 CBC, 0 OFB).
E2E_EXPORT uint32_t LumoraMediaE2eStart(const char *pcLocal, const char *pcRemote,
                                        uint32_t uiRemotePort, uint32_t uiAesMode,
                                        uint32_t uiSerial, const uint8_t *pucKey,
                                        const uint8_t *pucIv, uint32_t uiServerFeature,
                                        uint32_t uiFps) {
  if (pcLocal == nullptr || pcRemote == nullptr || pucKey == nullptr || pucIv == nullptr) {
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  LumoraMediaRecorderReset();
  LumoraMediaRecorderSetPullRate(uiFps);
  uint32_t uiRet = ProjectionClientTcpInit();
  if (uiRet == 0) uiRet = ProjectionClientCfgInit();
  const LumoraSharePolicy stPolicy{0, 1, 1};  // sound shared, encryption compatibility on
  if (uiRet == 0) uiRet = ProjectionClientShareSetPolicyCfg(&stPolicy);
  if (uiRet == 0) uiRet = ProjectionClientInitMediaService();
  if (uiRet == 0) uiRet = ProjectionClientMediaDataInit();
  if (uiRet == 0) uiRet = ProjectionClientRtpAdapterInit(pcLocal, 0);
  if (uiRet != 0) return uiRet;
  RtpNwAddress stRemote{};
  RtpUtilFillNwAddress(&stRemote, pcRemote, static_cast<uint16_t>(uiRemotePort));
  (void)ProjectionClientRtpSetRemoteAddr(&stRemote);
  (void)ProjectionClientRtpSetEncyptMode(uiAesMode == 0 ? 1u : 0u, stPolicy.isCompatibility);
  (void)ProjectionClientRtpSetSessionKeys(uiSerial, 0, pucKey, nullptr, pucIv);
  ProjectionClientGetTcpClientGlbMngr()->udwServerFeature.store(uiServerFeature);
  ProjectionClientGetTcpClientGlbMngr()->nVelStatus.store(PROJECTION_C_STATUS_SEND);
  (void)ProjectionClientUpdateRtpConfig();
  uiRet = ProjectionClientSetLocalVideoCaps();
  if (uiRet == 0) uiRet = ProjectionClientRegAuxDataCallback(ProjectionClientSendVelAuxDataFn);
  if (uiRet == 0) uiRet = ProjectionClientCreateSession("e2e", &g_uiSession);
  if (uiRet == 0) uiRet = ProjectionClientMediaDataPlayStart();
  if (uiRet == 0) uiRet = ProjectionClientOpenMediaChannel(g_uiSession, 0);
  if (uiRet == 0) uiRet = ProjectionClientRtpSetAudioSwitch(1);
  return uiRet;
}

// Hands one frame in through LumoraSendVideoData; the suite keeps a reference of its own to see
// the client's release.
E2E_EXPORT uint32_t LumoraMediaE2eSendFrame(uint32_t uiWidth, uint32_t uiHeight) {
  return lumora_e2e::KeptFrames::Instance().Send(uiWidth, uiHeight);
}

E2E_EXPORT uint32_t LumoraMediaE2eSendAudio(const char *pcData, uint32_t uiLength) {
  return LumoraSendAudioData(pcData, uiLength);
}

// The connection status the interface's media entries look at (5 sharing).
E2E_EXPORT void LumoraMediaE2eSetStatus(uint32_t uiStatus) {
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp != nullptr) pstTcp->nVelStatus.store(uiStatus);
}

E2E_EXPORT uint32_t LumoraMediaE2ePlayStop(void) {
  return ProjectionClientMediaDataPlayStop();
}

// The frames still held by anyone but the suite.
E2E_EXPORT uint32_t LumoraMediaE2eFramesHeld(void) {
  return lumora_e2e::KeptFrames::Instance().Held();
}

// Tears the media side down as the connection's close does; the suite's frame references go.
E2E_EXPORT uint32_t LumoraMediaE2eStop(void) {
  (void)ProjectionClientTcpStop();  // the screen-size tick reads what is freed below
  (void)ProjectionClientMediaDataPlayStop();
  (void)ProjectionClientRtpSetAudioSwitch(0);
  (void)ProjectionClientCloseMediaChannel();
  (void)ProjectionClientDeleteSession(g_uiSession);
  (void)ProjectionClientRtpAdapterUninit();
  (void)ProjectionClientMediaDataUninit();
  (void)ProjectionClientUninitMediaService();
  ProjectionClientCfgUninit();
  (void)ProjectionClientTcpUninit();
  return lumora_e2e::KeptFrames::Instance().Drop();
}
