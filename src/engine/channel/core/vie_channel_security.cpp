// The channel's SRTP and SRTCP sessions, packet dumps and data hooks: each passes to the
// channel's session holder, which registers a session with the sender or the receiver and
// detaches it before freeing it.
#include "engine/channel/core/vie_channel.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

int32_t ViEChannel::EnableSRTP(CipherTypes eCipher, unsigned int uiCipherKeyLength,
                               AuthenticationTypes eAuth, unsigned int uiAuthKeyLength,
                               unsigned int uiAuthTagLength, const unsigned char *pKey, int iIsRTP,
                               int iIsSender, int iAllowRepeatTx, unsigned int uiWindowSize) {
  if (_srtp == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "channel not initialised");
    return -1;
  }
  return _srtp->EnableSRTP(eCipher, uiCipherKeyLength, eAuth, uiAuthKeyLength, uiAuthTagLength,
                           pKey, iIsRTP, iIsSender, iAllowRepeatTx, uiWindowSize);
}

int32_t ViEChannel::DisableSRTP(int iIsRTP, int iIsSender) {
  if (_srtp == nullptr) return 0;
  return _srtp->DisableSRTP(iIsRTP, iIsSender);
}

int32_t ViEChannel::EnableSRTPMKI(int iIsRTP, unsigned int uiLength, unsigned char *pMki,
                                  int iIsSender) {
  if (_srtp == nullptr) return -1;
  return _srtp->EnableSRTPMKI(iIsRTP, uiLength, pMki, iIsSender);
}

int32_t ViEChannel::DisableSRTPMKI(int bIsSrtp, int iIsSender) {
  if (_srtp == nullptr) return 0;
  return _srtp->DisableSRTPMKI(bIsSrtp, iIsSender);
}

int32_t ViEChannel::StartRTPDump(const char *pszFileNameUTF8, RTPDirections eDirection) {
  if (_srtp == nullptr) return -1;
  return _srtp->StartRTPDump(pszFileNameUTF8, eDirection);
}

int32_t ViEChannel::StopRTPDump(RTPDirections eDirection) {
  if (_srtp == nullptr) return -1;
  return _srtp->StopRTPDump(eDirection);
}

int32_t ViEChannel::RegisterSendDataHook(DataHook &rHook) {
  // -1 when a packet was still inside the hook it replaced: that hook must not be freed yet.
  return _srtp != nullptr ? _srtp->RegisterSendDataHook(rHook) : 0;
}

int32_t ViEChannel::DeregisterSendDataHook() {
  // -1 when a packet was still inside the hook it replaced: that hook must not be freed yet.
  return _srtp != nullptr ? _srtp->DeregisterSendDataHook() : 0;
}

int32_t ViEChannel::RegisterRecvDataHook(DataHook &rHook) {
  if (_srtp != nullptr) _srtp->RegisterRecvDataHook(rHook);
  return 0;
}

int32_t ViEChannel::DeregisterRecvDataHook() {
  if (_srtp != nullptr) _srtp->DeregisterRecvDataHook();
  return 0;
}

int32_t ViEChannel::SetSendPreRecord(DataHook *pHook) {
  // -1 when a packet was still inside the hook it replaced: that hook must not be freed yet.
  return _srtp != nullptr ? _srtp->SetSendPreRecord(pHook) : 0;
}

int32_t ViEChannel::SetRecvPreRecord(DataHook *pHook) {
  if (_srtp != nullptr) _srtp->SetRecvPreRecord(pHook);
  return 0;
}

}  // namespace vxe_engine
