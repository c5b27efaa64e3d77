// Incremental, bounded parser of HTTP/1.x responses: status line, header fields, and a body
// framed by Content-Length, by chunked transfer coding, or by the end of the connection.
#ifndef LUMORA_HTTP_HTTP_RESPONSE_PARSER_H
#define LUMORA_HTTP_HTTP_RESPONSE_PARSER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "common/util/byte_reader.h"

namespace lumora_http {

// Character classes of HTTP/1.1, for the request checks and the parser alike: a token character
// (field names, methods), and a character of field values, reason phrases and chunk extensions
// (visible characters, blanks and obs-text).
bool IsTokenChar(uint8_t c);
bool IsTextChar(uint8_t c);

// A growable byte buffer with a hard limit; it never throws.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer() { Wipe(); }  // a body may hold keys
  ByteBuffer(ByteBuffer &&other) noexcept { Swap(&other); }
  ByteBuffer &operator=(ByteBuffer &&other) noexcept {
    if (this != &other) {
      Release();
      Swap(&other);
    }
    return *this;
  }
  ByteBuffer(const ByteBuffer &) = delete;
  ByteBuffer &operator=(const ByteBuffer &) = delete;

  void Swap(ByteBuffer *pOther) {
    m_data.swap(pOther->m_data);
    std::swap(m_uiStart, pOther->m_uiStart);
    std::swap(m_uiSize, pOther->m_uiSize);
    std::swap(m_uiCap, pOther->m_uiCap);
  }

  // Appends uiLen bytes unless the size would pass uiLimit or memory runs out (false, nothing
  // appended).
  bool Append(const uint8_t *pData, size_t uiLen, size_t uiLimit);
  // Drops the first uiLen bytes (at most Size()).
  void Consume(size_t uiLen);
  // Zeroes the bytes held and empties the buffer (memory is kept).
  void Wipe();
  // Wipes and frees the memory.
  void Release() {
    Wipe();
    m_data.reset();
    m_uiCap = 0;
  }

  const uint8_t *Data() const { return m_data.get() + m_uiStart; }
  size_t Size() const { return m_uiSize; }
  bool Empty() const { return m_uiSize == 0; }

 private:
  std::unique_ptr<uint8_t[]> m_data;
  size_t m_uiStart = 0;  // offset of the first byte held
  size_t m_uiSize = 0;
  size_t m_uiCap = 0;
};

class HttpResponseParser {
 public:
  enum class Result { kNeedMore, kComplete, kError };
  enum class Error { kNone, kMalformed, kTooLarge, kUnsupported, kNoMemory, kTruncated };

  // Longest status, header, chunk-size or trailer line, its end included.
  static constexpr size_t kMaxLineLen = 8192;
  // Bytes of the status line, header fields and trailers of one response together.
  static constexpr size_t kMaxHeadLen = 65536;
  // Header and trailer fields of one response.
  static constexpr uint32_t kMaxFields = 128;
  // Longest reason phrase kept.
  static constexpr size_t kMaxReasonLen = 255;
  // Interim (1xx) responses skipped before the final one.
  static constexpr uint32_t kMaxInterim = 8;

  explicit HttpResponseParser(size_t uiMaxBody);

  // Starts a new response. bNoBody: the request was HEAD, so the response has no body whatever
  // its header fields say.
  void Reset(bool bNoBody);

  // Consumes bytes of *pIn. kComplete when a response has ended; *pIn is then just past it and
  // the rest belongs to the next response. kNeedMore when all of *pIn was taken. kError when
  // the bytes are not a response this parser accepts (see GetError); the parser stays in error
  // until Reset.
  Result Feed(ByteReader *pIn);

  // The connection has ended: completes a body delimited by the close; kError (kTruncated)
  // for a response cut short; kNeedMore when no byte of a response had arrived.
  Result FinishAtEof();

  // True once a byte of the current response has been taken.
  bool Started() const { return m_bStarted; }
  Error GetError() const { return m_enError; }

  // The final response, valid after kComplete.
  uint32_t Status() const { return m_uiStatus; }
  const char *Version() const { return m_acVersion; }
  const char *Reason() const { return m_acReason; }
  ByteBuffer &Body() { return m_body; }

 private:
  enum class Phase {
    kStatusLine,
    kFieldLine,
    kBodyLength,
    kBodyToEof,
    kChunkSize,
    kChunkData,
    kChunkDataEnd,
    kTrailerLine,
    kDone,
    kFailed
  };
  enum class LineResult { kNeedMore, kLine, kError };

  Result Fail(Error enError);
  LineResult TakeLine(ByteReader *pIn);
  bool ParseStatusLine();
  bool ParseFieldLine();
  Result StartBody();
  bool ParseChunkSize(uint64_t *pulSize) const;
  Result TakeBodyBytes(ByteReader *pIn, uint64_t *pulLeft);

  const size_t m_uiMaxBody;
  bool m_bNoBody = false;
  bool m_bStarted = false;
  Phase m_enPhase = Phase::kStatusLine;
  Error m_enError = Error::kNone;
  char m_acLine[kMaxLineLen + 1] = {};
  size_t m_uiLineLen = 0;
  size_t m_uiHeadLen = 0;
  uint32_t m_uiFields = 0;
  uint32_t m_uiInterim = 0;
  uint32_t m_uiStatus = 0;
  char m_acVersion[16] = {};
  char m_acReason[kMaxReasonLen + 1] = {};
  bool m_bHaveLength = false;
  uint64_t m_ulContentLength = 0;
  bool m_bChunked = false;
  uint64_t m_ulLeft = 0;  // body or chunk bytes still to come
  ByteBuffer m_body;
};

}  // namespace lumora_http

#endif  // LUMORA_HTTP_HTTP_RESPONSE_PARSER_H
