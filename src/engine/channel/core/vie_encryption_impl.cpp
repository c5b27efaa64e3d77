#include "engine/channel/core/vie_encryption_impl.h"

#include <srtp2/srtp.h>

#include "engine/channel/core/video_engine_impl.h"
#include "engine/channel/core/vie_channel.h"
#include "engine/channel/core/vie_channel_manager.h"
#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_impl_checks.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr ViEInterfaceSlot kSlot = ViEInterfaceSlot::kEncryption;

}  // namespace

ViEEncryption *ViEEncryption::GetInterface(VideoEngine *pVie) {
  return ViEGetInterface<ViEEncryptionImpl>(pVie);
}

int ViEEncryption::InitSrtp() {
  const srtp_err_status_t eStatus = srtp_init();
  if (eStatus != srtp_err_status_ok) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "srtp_init failed with error code:%d!",
              static_cast<int>(eStatus));
    return -1;
  }
  return 0;
}

int ViEEncryption::DeinitSrtp() {
  const srtp_err_status_t eStatus = srtp_shutdown();
  if (eStatus != srtp_err_status_ok) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "srtp_shutdown failed with error code:%d!",
              static_cast<int>(eStatus));
    return -1;
  }
  return 0;
}

ViEEncryptionImpl::ViEEncryptionImpl() {
  RegisterInterfaceCount(kSlot, this);
  ViETraceInterfaceCtor(*this, ViETextsOf(kSlot));
}

ViEEncryptionImpl::~ViEEncryptionImpl() {
  ViETraceInterfaceDtor(*this, ViETextsOf(kSlot));
}

int ViEEncryptionImpl::Release() {
  return ViEReleaseInterface(*this, *this, ViETextsOf(kSlot));
}

int ViEEncryptionImpl::EnableSRTP(int iChannel, CipherTypes eCipherType, uint32_t uiCipherKeyLength,
                                  AuthenticationTypes eAuthType, uint32_t uiAuthKeyLength,
                                  uint32_t uiAuthTagLength, const uint8_t *pucKey, int iIsRtp,
                                  int iIsSender, int iAllowRepeatTx, uint32_t uiWindowSize) {
  const int iId = ViEId(InstanceId(), iChannel);
  // The enabling operations store no code for an engine that is not initialised.
  if (ViERefuseUninitialized(*this, "- ViE instance %d not initialized", kTraceKindGeneral, false))
    return -1;
  ViEChannelManagerScoped stScope(ChannelManager());
  ViEChannel *pChannel = stScope.Channel(iChannel);
  if (pChannel == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "No channel %d", iChannel);
    return -1;
  }
  if (pChannel->EnableSRTP(eCipherType, uiCipherKeyLength, eAuthType, uiAuthKeyLength,
                           uiAuthTagLength, pucKey, iIsRtp, iIsSender, iAllowRepeatTx,
                           uiWindowSize) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId,
              "Failed to configure SRTP Encryption for sending");
    return -1;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, iId, "SRTP Enabled for sending");
  return 0;
}

int ViEEncryptionImpl::DisableSRTP(int iChannel, int iIsRtp, int iIsSender) {
  const int iId = ViEId(InstanceId(), iChannel);
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, iId, "DisableSRTP(videoChannel=%d)", iChannel);
  ViEChannelManagerScoped stScope(ChannelManager());
  ViEChannel *pChannel = stScope.Channel(iChannel);
  if (pChannel == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "No channel %d", iChannel);
    SetLastError(kViEEncryptionInvalidChannelId);
    return -1;
  }
  if (pChannel->DisableSRTP(iIsRtp, iIsSender) != 0) {
    SetLastError(kViEEncryptionUnknownError);
    return -1;
  }
  return 0;
}

int ViEEncryptionImpl::EnableSRTPMKI(int iChannel, int iIsSrtp, uint32_t uiMkiLength,
                                     uint8_t *pucMki, int iIsSender) {
  // The enabling operations store no code for an engine that is not initialised.
  if (ViERefuseUninitialized(*this, "- ViE instance %d not initialized", kTraceKindGeneral, false))
    return -1;
  ViEChannelManagerScoped stScope(ChannelManager());
  ViEChannel *pChannel = stScope.Channel(iChannel);
  if (pChannel == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId(), iChannel), "No channel %d",
              iChannel);
    return -1;
  }
  pChannel->EnableSRTPMKI(iIsSrtp, uiMkiLength, pucMki, iIsSender);
  return 0;
}

int ViEEncryptionImpl::DisableSRTPMKI(int iChannel, int iIsSrtp, int iIsSender) {
  // The enabling operations store no code for an engine that is not initialised.
  if (ViERefuseUninitialized(*this, "- ViE instance %d not initialized", kTraceKindGeneral, false))
    return -1;
  ViEChannelManagerScoped stScope(ChannelManager());
  ViEChannel *pChannel = stScope.Channel(iChannel);
  if (pChannel == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId(), iChannel), "No channel %d",
              iChannel);
    return -1;
  }
  pChannel->DisableSRTPMKI(iIsSrtp, iIsSender);
  return 0;
}

}  // namespace vxe_engine
