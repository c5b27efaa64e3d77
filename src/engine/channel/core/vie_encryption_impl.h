// ViEEncryptionImpl: the engine object's implementation of ViEEncryption (vie_encryption.h).
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_ENCRYPTION_IMPL_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_ENCRYPTION_IMPL_H

#include "engine/channel/core/vie_encryption.h"
#include "engine/channel/core/vie_ref_count.h"
#include "engine/channel/core/vie_shared_data.h"

namespace vxe_engine {

class ViEEncryptionImpl : public virtual ViESharedData, public ViEEncryption, public ViERefCount {
 public:
  int Release() override;
  int EnableSRTP(int iChannel, CipherTypes eCipherType, uint32_t uiCipherKeyLength,
                 AuthenticationTypes eAuthType, uint32_t uiAuthKeyLength, uint32_t uiAuthTagLength,
                 const uint8_t *pucKey, int iIsRtp, int iIsSender, int iAllowRepeatTx,
                 uint32_t uiWindowSize) override;
  int DisableSRTP(int iChannel, int iIsRtp, int iIsSender) override;
  int EnableSRTPMKI(int iChannel, int iIsSrtp, uint32_t uiMkiLength, uint8_t *pucMki,
                    int iIsSender) override;
  int DisableSRTPMKI(int iChannel, int iIsSrtp, int iIsSender) override;

 protected:
  ViEEncryptionImpl();
  ~ViEEncryptionImpl() override;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_ENCRYPTION_IMPL_H
