// The encryption sub-interface of the engine: SRTP and SRTCP sessions of a channel per direction
// and packet kind, and their master key identifiers. The libsrtp library is initialised once per
// process with InitSrtp before the first session and shut down with DeinitSrtp after the last.
//
// Threads: the C interface serialises every call with its API mutex; InitSrtp and DeinitSrtp act
// on the library's process-wide state and must not race each other.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_ENCRYPTION_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_ENCRYPTION_H

#include <cstdint>

#include "engine/channel/core/vie_data_hook.h"  // CipherTypes, AuthenticationTypes

namespace vxe_engine {

class VideoEngine;

class ViEEncryption {
 public:
  // The engine's encryption sub-interface with its count raised, or null for a null engine.
  static ViEEncryption *GetInterface(VideoEngine *pVie);
  // libsrtp's global initialisation and shut-down: 0, or -1 with the library's status traced.
  static int InitSrtp();
  static int DeinitSrtp();

  virtual int Release() = 0;
  // The key is read while the session is created. 0; -1 (no code) before Init, for an unknown
  // channel or when the channel could not create the session.
  virtual int EnableSRTP(int iChannel, CipherTypes eCipherType, uint32_t uiCipherKeyLength,
                         AuthenticationTypes eAuthType, uint32_t uiAuthKeyLength,
                         uint32_t uiAuthTagLength, const uint8_t *pucKey, int iIsRtp, int iIsSender,
                         int iAllowRepeatTx, uint32_t uiWindowSize) = 0;
  // 0; -1 with 12700 (unknown channel) or 12701 (the channel failed).
  virtual int DisableSRTP(int iChannel, int iIsRtp, int iIsSender) = 0;
  // 0 for an existing channel of an initialised engine, else -1 (no code).
  virtual int EnableSRTPMKI(int iChannel, int iIsSrtp, uint32_t uiMkiLength, uint8_t *pucMki,
                            int iIsSender) = 0;
  virtual int DisableSRTPMKI(int iChannel, int iIsSrtp, int iIsSender) = 0;

 protected:
  ViEEncryption() = default;
  virtual ~ViEEncryption() = default;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_ENCRYPTION_H
