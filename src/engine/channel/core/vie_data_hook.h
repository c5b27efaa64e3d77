// Data hooks and the external packet decryptor: interfaces the application installs on a
// channel's pictures, payloads and packets.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_DATA_HOOK_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_DATA_HOOK_H

#include <cstdint>

namespace vxe_engine {

// One picture, payload or packet shown to a hook. size is the real capacity of buffer and length
// the bytes in it; a hook may shorten or lengthen the data in place up to size, and change the
// picture size; the callers read length, width and height back and refuse a length above size.
struct HookParams {
  uint32_t rawType = 0;    // 0 I420 picture, 99 packet or payload
  uint32_t codecType = 0;  // 23 for pictures and packets, the codec type for payloads
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t *buffer = nullptr;
  uint32_t size = 0;
  uint32_t length = 0;
};

class DataHook {
 public:
  virtual void OutputHookData(HookParams *pParams) = 0;
  virtual ~DataHook() = default;
};

// An external packet cipher. On entry *pOutLength holds the room of pOut; a cipher writes at most
// that many bytes and stores the bytes it wrote (below 1 for a failure).
class Encryption {
 public:
  virtual void encrypt(int iChannel, const uint8_t *pIn, uint8_t *pOut, int iInLength,
                       int *pOutLength) = 0;
  virtual void decrypt(int iChannel, const uint8_t *pIn, uint8_t *pOut, int iInLength,
                       int *pOutLength) = 0;
  virtual void encrypt_rtcp(int iChannel, const uint8_t *pIn, uint8_t *pOut, int iInLength,
                            int *pOutLength) = 0;
  virtual void decrypt_rtcp(int iChannel, const uint8_t *pIn, uint8_t *pOut, int iInLength,
                            int *pOutLength) = 0;
  virtual ~Encryption() = default;
};

// SRTP authentication and cipher identifiers: libsrtp2's own values, passed through unchanged.
typedef int AuthenticationTypes;
typedef int CipherTypes;

// Room a protected packet may need beyond its plain length: the SRTP trailer (authentication
// tag, SRTCP index) and a master key identifier.
constexpr int kSrtpMaxMkiLength = 16;

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_DATA_HOOK_H
