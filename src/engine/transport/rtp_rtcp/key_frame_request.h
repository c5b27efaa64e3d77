// Asking the remote sender for a key frame: by RTP intra request, PLI, FIR or H.261-style FIR,
// or automatically, where a FIR cycle is repeated while key frames keep arriving within 2 s and
// the method settles on FIR or H.261 FIR once the remote stops answering in time. The module
// owns one and implements KeyFrameRequestOwner (its RTCP sender, RTP sender and receivers).
//
// Threads: any; one recursive lock covers a whole request, including the calls to the owner.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_KEY_FRAME_REQUEST_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_KEY_FRAME_REQUEST_H

#include <cstdint>

#include "engine/transport/wrappers/critical_section_wrapper.h"

namespace vxe_engine {

enum KeyFrameRequestMethod : int32_t {
  kKeyFrameReqNone = 0,
  kKeyFrameReqRtpIntra = 1,
  kKeyFrameReqPliRtcp = 2,
  kKeyFrameReqFirRtcp = 3,
  kKeyFrameReqFirH261 = 4,
  kKeyFrameReqAuto = 5,
};

class KeyFrameRequestOwner {
 public:
  static constexpr uint32_t kFlagPli = 0x10;
  static constexpr uint32_t kFlagFir = 0x40;
  static constexpr uint32_t kFlagFirH261 = 0x10000;

  // Sends one RTCP request (kFlagPli, kFlagFir or kFlagFirH261) through the RTCP sender in use.
  virtual int SendRtcpKeyFrameRequest(uint32_t uiFlags, uint16_t usRtt) = 0;
  virtual int SendRTPIntraRequest() = 0;
  // RTT to the remote SSRC, in ms.
  virtual uint16_t RttToRemote() = 0;
  // What the remote has sent to us (the RTCP receiver's flags), 1 when seen.
  virtual int GetIsReceivePLI() = 0;
  virtual int GetIsReceiveFIR() = 0;
  virtual int GetIsReceiveFIRH261() = 0;
  // The RTP receiver's "key frame arrived" flag.
  virtual void SetIsIDRComedFlag(int iValue) = 0;
  virtual int GetIsIDRCome() = 0;
  virtual ~KeyFrameRequestOwner() = default;
};

class KeyFrameRequester {
 public:
  static constexpr uint32_t kCycleWindowMs = 2000;
  static constexpr uint32_t kMaxFirChecks = 3;

  // iSceneMode is the engine-wide scene mode (0 in this system; 1 prefers PLI).
  KeyFrameRequester(int iId, KeyFrameRequestOwner &owner, int iSceneMode = 0);
  KeyFrameRequester(const KeyFrameRequester &) = delete;
  KeyFrameRequester &operator=(const KeyFrameRequester &) = delete;

  int SetKeyFrameRequestMethod(int32_t iMethod);
  int EnablePLI(int iEnable);
  // The result of the request sent, 0 when the method only switched, -1 for an unknown method.
  int RequestKeyFrame(int iFrameType);
  int32_t CurrentMethod();

 private:
  int SendByMethod(int iFrameType);
  int AutomaticCycle(int iFrameType);

  const int m_iId;
  KeyFrameRequestOwner &m_owner;
  const int m_iSceneMode;
  CriticalSectionLinux m_lock;  // recursive; guards every field below
  int32_t m_iCurMethod = kKeyFrameReqNone;
  int32_t m_iInitMethod = kKeyFrameReqNone;
  int32_t m_iSavedMethod = kKeyFrameReqNone;
  int m_iPliEnabled = 0;
  uint32_t m_uiFirstRequest = 1;
  uint32_t m_uiIdrCome = 0;
  uint32_t m_uiTimeIn = 1;
  uint32_t m_uiFirCheckCount = 0;
  uint32_t m_uiFirstRequestMs = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_KEY_FRAME_REQUEST_H
