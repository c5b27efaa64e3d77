// Process-wide rings of 16-bit PCM samples used by the audio pump.
//
// ringbuffer<T> is a fixed ring of samples: a power-of-two capacity, a write counter and a read
// counter (in samples, never wrapped). put() stores what fits and drops the rest; get() moves what
// is held, up to the count asked for. Each ring is meant for one producer and one consumer; its
// counters and samples are still guarded by a platform mutex, so that a Clear from another
// thread cannot tear a put or a get.
//
// ringbufferinterface offers the two instances of the process: ring_buffer (1024 samples, raw
// PCM; no pump uses it) and ns_ring_buffer (0x200000 samples, noise-suppressed PCM of the audio
// pump). Both exist from program load to exit.
#ifndef LUMORA_SDK_BRIDGE_RING_BUFFER_H
#define LUMORA_SDK_BRIDGE_RING_BUFFER_H

#include <cstdint>
#include <memory>
#include <new>

#include "platform/plax.h"
#include "platform/plax_scoped_lock.h"

namespace lumora {
namespace sdk {

template <class T>
class ringbuffer {
 public:
  // uiCapacity must be a power of two; when it is not, or the samples cannot be allocated, the
  // ring has capacity 0 and moves nothing.
  explicit ringbuffer(uint64_t ulCapacity) {
    if (ulCapacity == 0 || (ulCapacity & (ulCapacity - 1)) != 0) return;
    m_pData.reset(new (std::nothrow) T[ulCapacity]);
    if (m_pData) m_ulCapacity = ulCapacity;
  }
  ringbuffer(const ringbuffer &) = delete;
  ringbuffer &operator=(const ringbuffer &) = delete;

  uint64_t capacity() const { return m_ulCapacity; }

  // Stores min(n, free) samples of pSrc and returns that count (0 for a null source).
  uint64_t put(const T *pSrc, uint64_t ulCount) {
    if (pSrc == nullptr) return 0;
    PlaxScopedLock lock(&m_stMutex);
    if (!lock.IsLocked()) return 0;
    const uint64_t ulFree = m_ulCapacity - (m_ulWrite - m_ulRead);
    const uint64_t ulMove = ulCount < ulFree ? ulCount : ulFree;
    const uint64_t ulOff = m_ulWrite & (m_ulCapacity - 1);
    const uint64_t ulFirst = ulMove < m_ulCapacity - ulOff ? ulMove : m_ulCapacity - ulOff;
    Copy(m_pData.get() + ulOff, pSrc, ulFirst);
    Copy(m_pData.get(), pSrc + ulFirst, ulMove - ulFirst);
    m_ulWrite += ulMove;
    return ulMove;
  }

  // Moves min(n, held) samples to pDst and returns that count (0 for a null destination).
  uint64_t get(T *pDst, uint64_t ulCount) {
    if (pDst == nullptr) return 0;
    PlaxScopedLock lock(&m_stMutex);
    if (!lock.IsLocked()) return 0;
    const uint64_t ulHeld = m_ulWrite - m_ulRead;
    const uint64_t ulMove = ulCount < ulHeld ? ulCount : ulHeld;
    const uint64_t ulOff = m_ulRead & (m_ulCapacity - 1);
    const uint64_t ulFirst = ulMove < m_ulCapacity - ulOff ? ulMove : m_ulCapacity - ulOff;
    Copy(pDst, m_pData.get() + ulOff, ulFirst);
    Copy(pDst + ulFirst, m_pData.get(), ulMove - ulFirst);
    m_ulRead += ulMove;
    return ulMove;
  }

  // Samples held (write - read).
  uint64_t size() {
    PlaxScopedLock lock(&m_stMutex);
    return m_ulWrite - m_ulRead;
  }

  // Sets both counters to 0; the stored samples are no longer counted.
  void clear() {
    PlaxScopedLock lock(&m_stMutex);
    m_ulWrite = 0;
    m_ulRead = 0;
  }

 private:
  static void Copy(T *pDst, const T *pSrc, uint64_t ulCount) {
    if (ulCount == 0) return;
    const size_t uiBytes = static_cast<size_t>(ulCount) * sizeof(T);
    (void)memcpy_s(pDst, uiBytes, pSrc, uiBytes);  // both ranges were sized above
  }

  std::unique_ptr<T[]> m_pData;
  uint64_t m_ulCapacity = 0;
  // A static-style mutex: initialised on first lock, so the process-wide rings need no
  // initialisation order.
  PLAX_MUTEX_S m_stMutex = PLAX_MUTEX_INITIALIZER;  // guards the two counters and the samples
  uint64_t m_ulWrite = 0;
  uint64_t m_ulRead = 0;
};

// The two process-wide PCM rings. Counts are in samples. The puts and gets return the number of
// samples moved (callers may ignore it: a put drops what does not fit, a get moves what is held).
class ringbufferinterface {
 public:
  static constexpr uint64_t kRingBufferSamples = 1024;
  static constexpr uint64_t kNsRingBufferSamples = 0x200000;

  static uint64_t PutDataToRingBuffer(const short *pData, uint64_t ulSize);
  static uint64_t GetDataFromRingBuffer(short *pData, uint64_t ulSize);
  static uint64_t AudioDataSize();
  static void AudioDataClear();

  static uint64_t PutDataToNsRingBuffer(const short *pData, uint64_t ulSize);
  static uint64_t GetDataFromNsRingBuffer(short *pData, uint64_t ulSize);
  static uint64_t NsAudioDataSize();
  static void NsAudioDataClear();
};

}  // namespace sdk
}  // namespace lumora

#endif  // LUMORA_SDK_BRIDGE_RING_BUFFER_H
