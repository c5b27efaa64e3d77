// Bounded reader and writer for every byte that comes from, or goes to, the network, a file or the
// app. A reader is a pointer plus the number of bytes left; a writer is a pointer plus its capacity
// and the number of bytes written so far.
//
// Every operation either succeeds and advances, or fails (returns false) and leaves both the
// reader/writer and the output untouched. Lengths are always compared with what is left, never
// by forming `pos + len`, so no length can overflow a position.
#ifndef LUMORA_COMMON_UTIL_BYTE_READER_H
#define LUMORA_COMMON_UTIL_BYTE_READER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumora {

class ByteReader {
 public:
  ByteReader() = default;
  // Borrows [pData, pData + uiLen); the buffer must outlive the reader. A null pointer with a
  // non-zero length gives an empty reader.
  ByteReader(const void *pData, size_t uiLen)
      : m_p(static_cast<const uint8_t *>(pData)), m_uiLeft(pData != nullptr ? uiLen : 0) {}

  size_t Remaining() const { return m_uiLeft; }
  bool Empty() const { return m_uiLeft == 0; }
  // The next unread byte; only meaningful while Remaining() > 0.
  const uint8_t *Data() const { return m_p; }

  bool ReadU8(uint8_t *pOut) {
    if (pOut == nullptr || m_uiLeft < 1) return false;
    *pOut = m_p[0];
    Advance(1);
    return true;
  }
  bool ReadU16(uint16_t *pOut) { return ReadBe(pOut); }
  bool ReadU32(uint32_t *pOut) { return ReadBe(pOut); }
  bool ReadU64(uint64_t *pOut) { return ReadBe(pOut); }
  bool ReadU16Le(uint16_t *pOut) { return ReadLe(pOut); }
  bool ReadU32Le(uint32_t *pOut) { return ReadLe(pOut); }
  bool ReadU64Le(uint64_t *pOut) { return ReadLe(pOut); }

  // Copies the next uiLen bytes to pDst. A zero length always succeeds and touches nothing.
  bool ReadBytes(void *pDst, size_t uiLen) {
    if (uiLen == 0) return true;
    if (pDst == nullptr || uiLen > m_uiLeft) return false;
    std::memcpy(pDst, m_p, uiLen);
    Advance(uiLen);
    return true;
  }

  bool Skip(size_t uiLen) {
    if (uiLen > m_uiLeft) return false;
    Advance(uiLen);
    return true;
  }

  // Looks at the byte uiOffset positions ahead without advancing.
  bool Peek(uint8_t *pOut, size_t uiOffset = 0) const {
    if (pOut == nullptr || uiOffset >= m_uiLeft) return false;
    *pOut = m_p[uiOffset];
    return true;
  }
  // Copies the next uiLen bytes without advancing.
  bool PeekBytes(void *pDst, size_t uiLen) const {
    if (uiLen == 0) return true;
    if (pDst == nullptr || uiLen > m_uiLeft) return false;
    std::memcpy(pDst, m_p, uiLen);
    return true;
  }

  // A reader over the next uiLen bytes; this reader advances past them. When fewer than uiLen
  // bytes are left, returns an empty reader and this reader does not move: callers that must tell
  // the two apart compare uiLen with Remaining() first, or use the checked form below.
  ByteReader Sub(size_t uiLen) {
    ByteReader sub;
    TakeSub(uiLen, &sub);
    return sub;
  }
  bool TakeSub(size_t uiLen, ByteReader *pOut) {
    if (pOut == nullptr || uiLen > m_uiLeft) return false;
    *pOut = ByteReader(m_p, uiLen);
    Advance(uiLen);
    return true;
  }

  // Borrows a pointer to the next uiLen bytes (no copy) and advances past them.
  bool ReadSpan(const uint8_t **ppOut, size_t uiLen) {
    if (ppOut == nullptr || uiLen > m_uiLeft) return false;
    *ppOut = m_p;
    Advance(uiLen);
    return true;
  }

 private:
  void Advance(size_t uiLen) {
    m_p += uiLen;
    m_uiLeft -= uiLen;
  }
  template <class T>
  bool ReadBe(T *pOut) {
    if (pOut == nullptr || m_uiLeft < sizeof(T)) return false;
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
      v = static_cast<T>((v << 8) | m_p[i]);
    *pOut = v;
    Advance(sizeof(T));
    return true;
  }
  template <class T>
  bool ReadLe(T *pOut) {
    if (pOut == nullptr || m_uiLeft < sizeof(T)) return false;
    T v = 0;
    for (size_t i = sizeof(T); i > 0; --i)
      v = static_cast<T>((v << 8) | m_p[i - 1]);
    *pOut = v;
    Advance(sizeof(T));
    return true;
  }

  const uint8_t *m_p = nullptr;
  size_t m_uiLeft = 0;
};

class ByteWriter {
 public:
  ByteWriter() = default;
  // Borrows [pData, pData + uiCapacity); the buffer must outlive the writer.
  ByteWriter(void *pData, size_t uiCapacity)
      : m_p(static_cast<uint8_t *>(pData)), m_uiCap(pData != nullptr ? uiCapacity : 0) {}

  size_t Size() const { return m_uiLen; }
  size_t Capacity() const { return m_uiCap; }
  size_t Remaining() const { return m_uiCap - m_uiLen; }
  const uint8_t *Data() const { return m_p; }

  bool WriteU8(uint8_t v) {
    if (Remaining() < 1) return false;
    m_p[m_uiLen++] = v;
    return true;
  }
  bool WriteU16(uint16_t v) { return WriteBe(v); }
  bool WriteU32(uint32_t v) { return WriteBe(v); }
  bool WriteU64(uint64_t v) { return WriteBe(v); }
  bool WriteU16Le(uint16_t v) { return WriteLe(v); }
  bool WriteU32Le(uint32_t v) { return WriteLe(v); }
  bool WriteU64Le(uint64_t v) { return WriteLe(v); }

  bool WriteBytes(const void *pSrc, size_t uiLen) {
    if (uiLen == 0) return true;
    if (pSrc == nullptr || uiLen > Remaining()) return false;
    std::memcpy(m_p + m_uiLen, pSrc, uiLen);
    m_uiLen += uiLen;
    return true;
  }
  bool WriteZeros(size_t uiLen) {
    if (uiLen > Remaining()) return false;
    if (uiLen != 0) std::memset(m_p + m_uiLen, 0, uiLen);
    m_uiLen += uiLen;
    return true;
  }

  // Reserves uiLen zeroed bytes (for a length field filled in once the body is written) and
  // gives their offset. Fill them with the Put... calls below.
  bool Reserve(size_t uiLen, size_t *puiOffset) {
    if (puiOffset == nullptr || uiLen > Remaining()) return false;
    const size_t uiAt = m_uiLen;
    if (!WriteZeros(uiLen)) return false;
    *puiOffset = uiAt;
    return true;
  }
  // Overwrite already written bytes at uiOffset (never past Size()).
  bool PutU8(size_t uiOffset, uint8_t v) { return PutBytes(uiOffset, &v, 1); }
  bool PutU16(size_t uiOffset, uint16_t v) { return PutBe(uiOffset, v); }
  bool PutU32(size_t uiOffset, uint32_t v) { return PutBe(uiOffset, v); }
  bool PutU16Le(size_t uiOffset, uint16_t v) { return PutLe(uiOffset, v); }
  bool PutU32Le(size_t uiOffset, uint32_t v) { return PutLe(uiOffset, v); }
  bool PutBytes(size_t uiOffset, const void *pSrc, size_t uiLen) {
    if (uiLen == 0) return true;
    if (pSrc == nullptr || uiOffset > m_uiLen || uiLen > m_uiLen - uiOffset) return false;
    std::memcpy(m_p + uiOffset, pSrc, uiLen);
    return true;
  }

 private:
  template <class T>
  bool WriteBe(T v) {
    uint8_t b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
      b[i] = static_cast<uint8_t>(v >> (8 * (sizeof(T) - 1 - i)));
    return WriteBytes(b, sizeof(T));
  }
  template <class T>
  bool WriteLe(T v) {
    uint8_t b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
      b[i] = static_cast<uint8_t>(v >> (8 * i));
    return WriteBytes(b, sizeof(T));
  }
  template <class T>
  bool PutBe(size_t uiOffset, T v) {
    uint8_t b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
      b[i] = static_cast<uint8_t>(v >> (8 * (sizeof(T) - 1 - i)));
    return PutBytes(uiOffset, b, sizeof(T));
  }
  template <class T>
  bool PutLe(size_t uiOffset, T v) {
    uint8_t b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
      b[i] = static_cast<uint8_t>(v >> (8 * i));
    return PutBytes(uiOffset, b, sizeof(T));
  }

  uint8_t *m_p = nullptr;
  size_t m_uiCap = 0;
  size_t m_uiLen = 0;
};

}  // namespace lumora

// Parsers throughout the library name them unqualified.
using lumora::ByteReader;
using lumora::ByteWriter;

#endif  // LUMORA_COMMON_UTIL_BYTE_READER_H
