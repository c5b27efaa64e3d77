// The RTP payload cipher: AES-256 in OFB or CBC mode through OpenSSL's EVP interface, one
// context per connection, re-initialised for every payload.
//
// The receiver speaks this wire format: every payload of a connection is encrypted on its own
// with the same key and IV, and carries no integrity tag. It is kept as the peer needs it, and
// only behind this one interface, so that a stronger form can replace it in one place.
#include <openssl/evp.h>

#include <new>

#include "projection/media/projection_client_media_internal.h"

class ProjectionClientPayloadCipher {
 public:
  ProjectionClientPayloadCipher() : m_pCtx(EVP_CIPHER_CTX_new()) {}
  ~ProjectionClientPayloadCipher() { EVP_CIPHER_CTX_free(m_pCtx); }
  ProjectionClientPayloadCipher(const ProjectionClientPayloadCipher &) = delete;
  ProjectionClientPayloadCipher &operator=(const ProjectionClientPayloadCipher &) = delete;
  EVP_CIPHER_CTX *Get() const { return m_pCtx; }

 private:
  EVP_CIPHER_CTX *m_pCtx;
};

namespace {
constexpr uint32_t kKeyLen = 32;
constexpr uint32_t kIvLen = 16;
constexpr uint32_t kBlock = 16;
}  // namespace

ProjectionClientPayloadCipher *ProjectionClientCipherCreate(void) {
  auto *pCipher = new (std::nothrow) ProjectionClientPayloadCipher();
  if (pCipher != nullptr && pCipher->Get() == nullptr) {
    delete pCipher;
    return nullptr;
  }
  return pCipher;
}

void ProjectionClientCipherFree(ProjectionClientPayloadCipher *pCipher) {
  delete pCipher;
}

uint32_t ProjectionClientGetEncryptLen(uint32_t uiLen) {
  return kBlock * (uiLen / kBlock + 1);
}

uint32_t ProjectionClientEncrypt(ProjectionClientPayloadCipher *pCipher, uint32_t uiMode,
                                 const uint8_t *pucKey, uint32_t uiKeyLen, const uint8_t *pucIv,
                                 uint32_t uiIvLen, const uint8_t *pucIn, uint32_t uiLen,
                                 uint8_t *pucOut, uint32_t *puiOutLen) {
  if (pCipher == nullptr || pucKey == nullptr || pucIv == nullptr || pucOut == nullptr ||
      puiOutLen == nullptr || (pucIn == nullptr && uiLen != 0) || uiKeyLen != kKeyLen ||
      uiIvLen != kIvLen) {
    return PROJECTION_E_FAILED;
  }
  const EVP_CIPHER *pstType = nullptr;
  uint32_t uiNeed = uiLen;
  if (uiMode == 0) {
    pstType = EVP_aes_256_ofb();
  } else if (uiMode == 1) {
    pstType = EVP_aes_256_cbc();
    uiNeed = ProjectionClientGetEncryptLen(uiLen);
  } else {
    return PROJECTION_E_FAILED;
  }
  if (*puiOutLen < uiNeed || uiLen > 0x7FFFFFF0u) return PROJECTION_E_FAILED;
  EVP_CIPHER_CTX *pCtx = pCipher->Get();
  int iOut = 0;
  int iFinal = 0;
  static const uint8_t kEmpty = 0;
  if (EVP_EncryptInit_ex(pCtx, pstType, nullptr, pucKey, pucIv) != 1 ||
      EVP_EncryptUpdate(pCtx, pucOut, &iOut, pucIn != nullptr ? pucIn : &kEmpty,
                        static_cast<int>(uiLen)) != 1 ||
      EVP_EncryptFinal_ex(pCtx, pucOut + iOut, &iFinal) != 1) {
    (void)EVP_CIPHER_CTX_reset(pCtx);
    return PROJECTION_E_FAILED;
  }
  *puiOutLen = static_cast<uint32_t>(iOut + iFinal);
  return PROJECTION_E_OK;
}
