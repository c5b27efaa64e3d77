#include "engine/channel/core/vie_channel_srtp.h"

#include <srtp2/srtp.h>

#include <cstring>
#include <mutex>

#include "engine/channel/core/vie_defines.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr int kSendRtp = 0;
constexpr int kSendRtcp = 1;
constexpr int kRecvRtp = 2;
constexpr int kRecvRtcp = 3;

// libsrtp2 is set up once per process and never shut down: other users of the library in the
// process may hold sessions of their own.
srtp_err_status_t InitLibrary() {
  static std::once_flag s_once;
  static srtp_err_status_t s_status = srtp_err_status_ok;
  std::call_once(s_once, [] { s_status = srtp_init(); });
  return s_status;
}

}  // namespace

ViEChannelSrtp::ViEChannelSrtp(int iEngineId, int iChannelId, ViESender &rSender,
                               ViEReceiver &rReceiver)
    : _engineId(iEngineId), _channelId(iChannelId), _sender(rSender), _receiver(rReceiver) {}

ViEChannelSrtp::~ViEChannelSrtp() {
  DisableSRTP(1, 1);
  DisableSRTP(0, 1);
  DisableSRTP(1, 0);
  DisableSRTP(0, 0);
}

int ViEChannelSrtp::Id() const {
  return ViEId(_engineId, _channelId);
}

int ViEChannelSrtp::Index(int iIsRTP, int iIsSender) const {
  if (iIsSender == 1) return iIsRTP != 0 ? kSendRtp : kSendRtcp;
  return iIsRTP != 0 ? kRecvRtp : kRecvRtcp;
}

bool ViEChannelSrtp::SessionEnabled(int iIsRTP, int iIsSender) const {
  return _sessionCreated[Index(iIsRTP, iIsSender)] != 0;
}

int ViEChannelSrtp::EnableSRTP(CipherTypes eCipher, unsigned uiCipherKeyLength,
                               AuthenticationTypes eAuth, unsigned uiAuthKeyLength,
                               unsigned uiAuthTagLength, const unsigned char *pKey, int iIsRTP,
                               int iIsSender, int iAllowRepeatTx, unsigned uiWindowSize) {
  VXE_TRACE(kTraceKindModule, kTraceError, Id(), "srtp_version_new:%s!", srtp_get_version_string());
  // A session without encryption or authentication, or one that takes repeated packets, would
  // let a peer read, forge or replay the stream: refused rather than built.
  if (eCipher == 0 || eAuth == 0 || iAllowRepeatTx != 0 || pKey == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(),
              "SRTP policy refused: cipher %d, auth %d, repeat %d, key %s", eCipher, eAuth,
              iAllowRepeatTx, pKey != nullptr ? "set" : "missing");
    return -1;
  }
  if (uiAuthTagLength == 0 || uiAuthTagLength > SRTP_MAX_TAG_LEN) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "SRTP tag length %u refused", uiAuthTagLength);
    return -1;
  }
  const int iIndex = Index(iIsRTP, iIsSender);
  if (_sessionCreated[iIndex] != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "SRTP session %d already enabled", iIndex);
    return -1;
  }
  srtp_err_status_t eStatus = InitLibrary();
  if (eStatus != srtp_err_status_ok) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "srtp_create failed with error code:%d!",
              static_cast<int>(eStatus));
    return -1;
  }
  srtp_policy_t stPolicy;
  memset(&stPolicy, 0, sizeof(stPolicy));
  stPolicy.ssrc.type = iIsSender == 1 ? ssrc_any_outbound : ssrc_any_inbound;
  stPolicy.ssrc.value = 0;
  stPolicy.rtp.cipher_type = static_cast<srtp_cipher_type_id_t>(eCipher);
  stPolicy.rtp.cipher_key_len = static_cast<int>(uiCipherKeyLength);
  stPolicy.rtp.auth_type = static_cast<srtp_auth_type_id_t>(eAuth);
  stPolicy.rtp.auth_key_len = static_cast<int>(uiAuthKeyLength);
  stPolicy.rtp.auth_tag_len = static_cast<int>(uiAuthTagLength);
  stPolicy.rtp.sec_serv = sec_serv_conf_and_auth;
  stPolicy.rtcp = stPolicy.rtp;
  stPolicy.key = const_cast<unsigned char *>(pKey);
  stPolicy.keys = nullptr;
  stPolicy.num_master_keys = 0;
  stPolicy.window_size = uiWindowSize;
  stPolicy.allow_repeat_tx = 0;
  stPolicy.enc_xtn_hdr = nullptr;
  stPolicy.enc_xtn_hdr_count = 0;
  stPolicy.next = nullptr;
  srtp_t pSession = nullptr;
  eStatus = srtp_create(&pSession, &stPolicy);
  if (eStatus != srtp_err_status_ok) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "srtp_create failed with error code:%d!",
              static_cast<int>(eStatus));
    return -1;
  }
  Attach(iIndex, pSession, eAuth, uiAuthTagLength);
  return 0;
}

void ViEChannelSrtp::Attach(int iIndex, srtp_ctx_t_ *pSession, AuthenticationTypes eAuth,
                            unsigned uiTagLen) {
  switch (iIndex) {
    case kSendRtp:
      _sender.SetSendRTPauthTypeAndTagLen(eAuth, uiTagLen);
      _sender.RegisterSrtpSession(pSession);
      break;
    case kSendRtcp:
      _sender.SetSendRTCPauthTypeAndTagLen(eAuth, uiTagLen);
      _sender.RegisterSrtcpSession(pSession);
      break;
    case kRecvRtp:
      _receiver.SetRecvRTPauthTypeAndTagLen(eAuth, uiTagLen);
      _receiver.RegisterSrtpSession(pSession);
      break;
    default:
      _receiver.SetRecvRTCPauthTypeAndTagLen(eAuth, uiTagLen);
      _receiver.RegisterSrtcpSession(pSession);
      break;
  }
  _sessions[iIndex] = pSession;
  _sessionCreated[iIndex] = 1;
}

void ViEChannelSrtp::Detach(int iIndex) {
  switch (iIndex) {
    case kSendRtp:
      _sender.DeregisterSrtpSession();
      break;
    case kSendRtcp:
      _sender.DeregisterSrtcpSession();
      break;
    case kRecvRtp:
      _receiver.DeregisterSrtpSession();
      break;
    default:
      _receiver.DeregisterSrtcpSession();
      break;
  }
}

int ViEChannelSrtp::DisableSRTP(int iIsRTP, int iIsSender) {
  const int iIndex = Index(iIsRTP, iIsSender);
  const bool bSending = iIsSender == 1;
  if (_sessionCreated[iIndex] != 0) {
    Detach(iIndex);
    const srtp_err_status_t eStatus = srtp_dealloc(_sessions[iIndex]);
    _sessions[iIndex] = nullptr;
    _sessionCreated[iIndex] = 0;
    if (eStatus != srtp_err_status_ok) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "srtp_dealloc failed with error code:%d!",
                static_cast<int>(eStatus));
      VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(),
                bSending ? "Failed to Disable SRTP Encryption for sending"
                         : "Failed to Disable SRTP Encryption for receiving");
      return -1;
    }
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(),
            bSending ? "SRTP Disabled for sending" : "SRTP Disabled for receiving");
  return 0;
}

int ViEChannelSrtp::EnableSRTPMKI(int iIsRTP, unsigned uiLength, unsigned char *pMki,
                                  int iIsSender) {
  if (iIsSender == 1) {
    return iIsRTP != 0 ? _sender.SetSRTPMKI(uiLength, pMki) : _sender.SetSRTCPMKI(uiLength, pMki);
  }
  return iIsRTP != 0 ? _receiver.SetSRTPMKI(uiLength, pMki) : _receiver.SetSRTCPMKI(uiLength, pMki);
}

int ViEChannelSrtp::DisableSRTPMKI(int bIsSrtp, int iIsSender) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "bIsSrtp %d, isSender %d", bIsSrtp, iIsSender);
  if (iIsSender == 1) {
    if (bIsSrtp != 0) {
      _sender.CleanSRTPMKI();
    } else {
      _sender.CleanSRTCPMKI();
    }
  } else if (bIsSrtp != 0) {
    _receiver.CleanSRTPMKI();
  } else {
    _receiver.CleanSRTCPMKI();
  }
  return 0;
}

int ViEChannelSrtp::StartRTPDump(const char *pszFileNameUTF8, RTPDirections eDirection) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "StartRTPDump direction %d",
            static_cast<int>(eDirection));
  if (eDirection == kRtpIncoming) return _receiver.StartRTPDump(pszFileNameUTF8);
  if (eDirection == kRtpOutgoing) return _sender.StartRTPDump(pszFileNameUTF8);
  VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "invalid input");
  return -1;
}

int ViEChannelSrtp::StopRTPDump(RTPDirections eDirection) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "StopRTPDump direction %d",
            static_cast<int>(eDirection));
  if (eDirection == kRtpIncoming) return _receiver.StopRTPDump();
  if (eDirection == kRtpOutgoing) return _sender.StopRTPDump();
  VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "invalid input");
  return -1;
}

}  // namespace vxe_engine
