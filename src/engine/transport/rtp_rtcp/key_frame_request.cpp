#include "engine/transport/rtp_rtcp/key_frame_request.h"

#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

#define KFR_TRACE(level, ...) VXE_TRACE(kTraceKindModule, level, m_iId, __VA_ARGS__)

}  // namespace

KeyFrameRequester::KeyFrameRequester(int iId, KeyFrameRequestOwner &owner, int iSceneMode)
    : m_iId(iId), m_owner(owner), m_iSceneMode(iSceneMode) {}

int KeyFrameRequester::SetKeyFrameRequestMethod(int32_t iMethod) {
  CriticalSectionScoped lock(&m_lock);
  KFR_TRACE(kTraceInfo, "SetKeyFrameRequestMethod(method:%u)", static_cast<unsigned>(iMethod));
  m_iCurMethod = iMethod;
  m_iInitMethod = iMethod;
  m_iSavedMethod = iMethod;
  return 0;
}

int KeyFrameRequester::EnablePLI(int iEnable) {
  CriticalSectionScoped lock(&m_lock);
  const int32_t iMethod = iEnable != 0 ? kKeyFrameReqPliRtcp : m_iSavedMethod;
  m_iCurMethod = iMethod;
  m_iInitMethod = iMethod;
  m_iPliEnabled = iEnable;
  return 0;
}

int32_t KeyFrameRequester::CurrentMethod() {
  CriticalSectionScoped lock(&m_lock);
  return m_iCurMethod;
}

int KeyFrameRequester::RequestKeyFrame(int iFrameType) {
  CriticalSectionScoped lock(&m_lock);
  KFR_TRACE(kTraceDebug, "RequestKeyFrame(frameType:%d) curReqMethod %d MethodInitSet %d",
            iFrameType, m_iCurMethod, m_iInitMethod);
  if (m_iPliEnabled != 0 && m_iSceneMode == 1) {
    if (m_iInitMethod != kKeyFrameReqPliRtcp) {
      m_iCurMethod = kKeyFrameReqPliRtcp;
      m_iInitMethod = kKeyFrameReqPliRtcp;
    }
  } else if (m_iInitMethod == kKeyFrameReqAuto) {
    if (m_iSceneMode == 1 && m_owner.GetIsReceivePLI() == 1 &&
        m_iCurMethod != kKeyFrameReqPliRtcp) {
      m_iCurMethod = kKeyFrameReqPliRtcp;
    } else if (m_owner.GetIsReceiveFIR() == 1 && m_iCurMethod != kKeyFrameReqFirRtcp) {
      m_iCurMethod = kKeyFrameReqFirRtcp;
    } else if (m_owner.GetIsReceiveFIRH261() == 1) {
      m_iCurMethod = kKeyFrameReqFirH261;
    }
  }
  return SendByMethod(iFrameType);
}

int KeyFrameRequester::SendByMethod(int iFrameType) {
  switch (m_iCurMethod) {
    case kKeyFrameReqNone:
      KFR_TRACE(kTraceWarning, "IDR frame request is not enabled!");
      return 0;
    case kKeyFrameReqRtpIntra:
      return m_owner.SendRTPIntraRequest();
    case kKeyFrameReqPliRtcp:
      return m_owner.SendRtcpKeyFrameRequest(KeyFrameRequestOwner::kFlagPli, 0);
    case kKeyFrameReqFirRtcp:
      return m_owner.SendRtcpKeyFrameRequest(KeyFrameRequestOwner::kFlagFir, m_owner.RttToRemote());
    case kKeyFrameReqFirH261:
      return m_owner.SendRtcpKeyFrameRequest(KeyFrameRequestOwner::kFlagFirH261,
                                             m_owner.RttToRemote());
    case kKeyFrameReqAuto:
      return AutomaticCycle(iFrameType);
    default:
      KFR_TRACE(kTraceError, "This should never happen ,some fetal error occured!!");
      return -1;
  }
}

int KeyFrameRequester::AutomaticCycle(int iFrameType) {
  const uint32_t uiNow = static_cast<uint32_t>(EngineNowMs());
  const uint32_t uiKind =
      m_iSceneMode == 1 ? KeyFrameRequestOwner::kFlagPli : KeyFrameRequestOwner::kFlagFir;
  if (m_uiFirstRequest != 0) {
    m_uiFirstRequestMs = uiNow;
    m_uiFirstRequest = 0;
    m_owner.SetIsIDRComedFlag(0);
    return m_owner.SendRtcpKeyFrameRequest(uiKind, m_owner.RttToRemote());
  }
  // Unsigned difference: the window test survives the 32-bit millisecond wrap.
  if (uiNow - m_uiFirstRequestMs > kCycleWindowMs) m_uiTimeIn = 0;
  m_uiIdrCome = static_cast<uint32_t>(m_owner.GetIsIDRCome());
  KFR_TRACE(kTraceInfo, "change IFrame request type to RtcpH261 _bIDRCome:%d _btimeIn %d",
            m_uiIdrCome, m_uiTimeIn);
  if (m_uiIdrCome == 0 && m_uiTimeIn == 1) {
    return m_owner.SendRtcpKeyFrameRequest(uiKind, m_owner.RttToRemote());
  }
  if (m_uiIdrCome == 1 && m_uiTimeIn == 1) {
    KFR_TRACE(kTraceInfo, "change IFrame request type to RtcpH261 _bIDRCome:%d _btimeIn %d", 1, 1);
    if (m_uiFirCheckCount == kMaxFirChecks) {
      m_iCurMethod = kKeyFrameReqFirRtcp;
      RequestKeyFrame(iFrameType);
      KFR_TRACE(kTraceInfo, "change IFrame request type to FirRtcp _bIDRCome:%d _btimeIn %d",
                m_uiIdrCome, m_uiTimeIn);
      return 0;
    }
    ++m_uiFirCheckCount;
    m_uiFirstRequest = 1;
    m_uiIdrCome = 0;
    m_uiTimeIn = 1;
    m_iCurMethod = kKeyFrameReqAuto;
    RequestKeyFrame(iFrameType);
    KFR_TRACE(kTraceInfo, "check FIR %d time max %d times!", m_uiFirCheckCount, kMaxFirChecks);
    return 0;
  }
  if (m_iSceneMode == 1) {
    KFR_TRACE(kTraceInfo, "change IFrame request type to RtcpFIR _bIDRCome:%d _btimeIn %d",
              m_uiIdrCome, m_uiTimeIn);
    m_iCurMethod = kKeyFrameReqFirRtcp;
  } else {
    KFR_TRACE(kTraceInfo, "change IFrame request type to RtcpH261 _bIDRCome:%d _btimeIn %d",
              m_uiIdrCome, m_uiTimeIn);
    m_iCurMethod = kKeyFrameReqFirH261;
  }
  RequestKeyFrame(iFrameType);
  return 0;
}

}  // namespace vxe_engine
