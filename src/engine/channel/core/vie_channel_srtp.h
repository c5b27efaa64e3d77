// A channel's SRTP and SRTCP sessions (libsrtp2), both directions, with the master key
// identifiers, packet dumps and data hooks of its sender and receiver. The channel owns one.
//
// Every session is both encrypted and authenticated and never accepts a repeated transmission:
// a request for a session without either, or with repeats allowed, is refused.
//
// Threads: the API thread only. The sender and receiver take their own locks when a session is
// registered or removed, so a session is detached before it is freed.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_CHANNEL_SRTP_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_CHANNEL_SRTP_H

#include <cstdint>

#include "engine/channel/core/vie_data_hook.h"
#include "engine/channel/core/vie_receiver.h"
#include "engine/channel/core/vie_sender.h"

struct srtp_ctx_t_;

namespace vxe_engine {

enum RTPDirections : int { kRtpIncoming = 0, kRtpOutgoing = 1 };

class ViEChannelSrtp {
 public:
  ViEChannelSrtp(int iEngineId, int iChannelId, ViESender &rSender, ViEReceiver &rReceiver);
  // Detaches and frees every session still enabled.
  ~ViEChannelSrtp();
  ViEChannelSrtp(const ViEChannelSrtp &) = delete;
  ViEChannelSrtp &operator=(const ViEChannelSrtp &) = delete;

  // key: master key then master salt, as libsrtp2 expects for the cipher. 0, or -1 when the
  // policy would go without encryption or authentication or allow repeats, a key is missing,
  // the session is already enabled (disable it first) or libsrtp2 refuses it.
  int EnableSRTP(CipherTypes eCipher, unsigned uiCipherKeyLength, AuthenticationTypes eAuth,
                 unsigned uiAuthKeyLength, unsigned uiAuthTagLength, const unsigned char *pKey,
                 int iIsRTP, int iIsSender, int iAllowRepeatTx, unsigned uiWindowSize);
  // isSender exactly 1 selects the sending side, anything else the receiving side.
  int DisableSRTP(int iIsRTP, int iIsSender);
  // 0, or -1 for an identifier the path refused (null or longer than 16 bytes).
  int EnableSRTPMKI(int iIsRTP, unsigned uiLength, unsigned char *pMki, int iIsSender);
  int DisableSRTPMKI(int bIsSrtp, int iIsSender);

  int StartRTPDump(const char *pszFileNameUTF8, RTPDirections eDirection);
  int StopRTPDump(RTPDirections eDirection);

  int RegisterSendDataHook(DataHook &rHook) { return _sender.RegisterSendDataHook(rHook); }
  int DeregisterSendDataHook() { return _sender.DeregisterSendDataHook(); }
  int SetSendPreRecord(DataHook *pHook) { return _sender.SetSendPreRecord(pHook); }
  int RegisterRecvDataHook(DataHook &rHook) { return _receiver.RegisterRecvDataHook(rHook); }
  int DeregisterRecvDataHook() { return _receiver.DeregisterRecvDataHook(); }
  int SetRecvPreRecord(DataHook *pHook) { return _receiver.SetRecvPreRecord(pHook); }

  bool SessionEnabled(int iIsRTP, int iIsSender) const;

 private:
  int Index(int iIsRTP, int iIsSender) const;
  void Attach(int iIndex, srtp_ctx_t_ *pSession, AuthenticationTypes eAuth, unsigned uiTagLen);
  void Detach(int iIndex);
  int Id() const;

  const int _engineId;
  const int _channelId;
  ViESender &_sender;
  ViEReceiver &_receiver;
  // send SRTP, send SRTCP, receive SRTP, receive SRTCP.
  srtp_ctx_t_ *_sessions[4] = {nullptr, nullptr, nullptr, nullptr};
  int _sessionCreated[4] = {0, 0, 0, 0};
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_CHANNEL_SRTP_H
