// HTTP/1.x response parsing. Every byte is taken through the bounded reader; lines are gathered
// into a fixed buffer, so no length from the peer sizes an allocation except the body, which is
// bounded by the parser's body limit.
#include "http/http_response_parser.h"

#include <cctype>
#include <cstring>
#include <new>

#include "platform/plax.h"

namespace lumora_http {

namespace {

constexpr size_t kFirstBufferSize = 4096;
constexpr size_t kStatusLineMinLen = 12;    // "HTTP/1.1 200"
constexpr size_t kMaxChunkSizeDigits = 15;  // below 2^60, far above any body limit
constexpr uint64_t kMaxContentLength = 1ull << 60;

bool EqualsNoCase(const char *pcA, size_t uiLenA, const char *pcB) {
  const size_t uiLenB = std::strlen(pcB);
  if (uiLenA != uiLenB) return false;
  for (size_t i = 0; i < uiLenA; ++i) {
    if (std::tolower(static_cast<unsigned char>(pcA[i])) !=
        std::tolower(static_cast<unsigned char>(pcB[i])))
      return false;
  }
  return true;
}

// The version text of a parsed status line, "HTTP/" digit "." digit.
bool IsHttp11OrLater(const char *pcVersion) {
  const int iMajor = pcVersion[5] - '0';
  const int iMinor = pcVersion[7] - '0';
  return iMajor > 1 || (iMajor == 1 && iMinor >= 1);
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool IsTokenChar(uint8_t c) {
  if (c == '\0') return false;
  return std::isalnum(c) != 0 || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsTextChar(uint8_t c) {
  return c == '\t' || (c >= 0x20 && c != 0x7F);
}

// ---- ByteBuffer ---------------------------------------------------------------------------

bool ByteBuffer::Append(const uint8_t *pData, size_t uiLen, size_t uiLimit) {
  if (uiLen == 0) return true;
  if (pData == nullptr || uiLen > uiLimit || m_uiSize > uiLimit - uiLen) return false;
  const size_t uiNeed = m_uiSize + uiLen;
  if (uiLen > m_uiCap - m_uiStart - m_uiSize) {
    if (uiNeed <= m_uiCap) {
      (void)memmove_s(m_data.get(), m_uiCap, m_data.get() + m_uiStart, m_uiSize);
    } else {
      // Doubles from kFirstBufferSize, never past the limit (uiNeed is within it).
      size_t uiNewCap = m_uiCap < kFirstBufferSize ? kFirstBufferSize : m_uiCap;
      while (uiNewCap < uiNeed)
        uiNewCap = uiNewCap > uiLimit / 2 ? uiLimit : uiNewCap * 2;
      if (uiNewCap > uiLimit) uiNewCap = uiLimit;
      std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[uiNewCap]);
      if (!grown) return false;
      if (m_uiSize != 0 && memcpy_s(grown.get(), uiNewCap, m_data.get() + m_uiStart, m_uiSize) != 0)
        return false;
      if (m_data) (void)memset_s(m_data.get(), m_uiCap, 0, m_uiCap);  // old copy may hold keys
      m_data = std::move(grown);
      m_uiCap = uiNewCap;
    }
    m_uiStart = 0;
  }
  if (memcpy_s(m_data.get() + m_uiStart + m_uiSize, m_uiCap - m_uiStart - m_uiSize, pData, uiLen) !=
      0)
    return false;
  m_uiSize = uiNeed;
  return true;
}

void ByteBuffer::Consume(size_t uiLen) {
  if (uiLen >= m_uiSize) {
    Wipe();
    return;
  }
  m_uiStart += uiLen;
  m_uiSize -= uiLen;
}

void ByteBuffer::Wipe() {
  if (m_data) (void)memset_s(m_data.get(), m_uiCap, 0, m_uiCap);
  m_uiStart = 0;
  m_uiSize = 0;
}

// ---- HttpResponseParser -------------------------------------------------------------------

HttpResponseParser::HttpResponseParser(size_t uiMaxBody) : m_uiMaxBody(uiMaxBody) {
  Reset(false);
}

void HttpResponseParser::Reset(bool bNoBody) {
  m_bNoBody = bNoBody;
  m_bStarted = false;
  m_enPhase = Phase::kStatusLine;
  m_enError = Error::kNone;
  m_uiLineLen = 0;
  m_uiHeadLen = 0;
  m_uiFields = 0;
  m_uiInterim = 0;
  m_uiStatus = 0;
  m_acVersion[0] = '\0';
  m_acReason[0] = '\0';
  m_bHaveLength = false;
  m_ulContentLength = 0;
  m_bChunked = false;
  m_ulLeft = 0;
  m_body.Wipe();
}

HttpResponseParser::Result HttpResponseParser::Fail(Error enError) {
  m_enError = enError;
  m_enPhase = Phase::kFailed;
  return Result::kError;
}

// Gathers one line into m_acLine (without its CR LF or LF). A CR anywhere else, a NUL, or a
// line over kMaxLineLen is an error.
HttpResponseParser::LineResult HttpResponseParser::TakeLine(ByteReader *pIn) {
  const bool bCountsAsHead = m_enPhase == Phase::kStatusLine || m_enPhase == Phase::kFieldLine ||
                             m_enPhase == Phase::kTrailerLine;
  uint8_t c = 0;
  while (pIn->ReadU8(&c)) {
    m_bStarted = true;
    if (bCountsAsHead && ++m_uiHeadLen > kMaxHeadLen) return LineResult::kError;
    if (c == '\n') {
      if (m_uiLineLen != 0 && m_acLine[m_uiLineLen - 1] == '\r') --m_uiLineLen;
      m_acLine[m_uiLineLen] = '\0';
      if (std::memchr(m_acLine, '\r', m_uiLineLen) != nullptr) return LineResult::kError;
      return LineResult::kLine;
    }
    if (c == '\0' || m_uiLineLen >= kMaxLineLen) return LineResult::kError;
    m_acLine[m_uiLineLen++] = static_cast<char>(c);
  }
  return LineResult::kNeedMore;
}

// "HTTP/" DIGIT "." DIGIT SP 3DIGIT [SP reason-phrase]
bool HttpResponseParser::ParseStatusLine() {
  const char *p = m_acLine;
  const size_t uiLen = m_uiLineLen;
  if (uiLen < kStatusLineMinLen || std::memcmp(p, "HTTP/", 5) != 0) return false;
  if (std::isdigit(static_cast<unsigned char>(p[5])) == 0 || p[6] != '.' ||
      std::isdigit(static_cast<unsigned char>(p[7])) == 0 || p[8] != ' ')
    return false;
  uint32_t uiStatus = 0;
  for (size_t i = 9; i < 12; ++i) {
    if (std::isdigit(static_cast<unsigned char>(p[i])) == 0) return false;
    uiStatus = uiStatus * 10 + static_cast<uint32_t>(p[i] - '0');
  }
  if (uiStatus < 100) return false;
  if (uiLen > kStatusLineMinLen && p[12] != ' ') return false;
  const char *pcReason = uiLen > kStatusLineMinLen ? p + 13 : p + uiLen;
  const size_t uiReasonLen = uiLen > kStatusLineMinLen ? uiLen - 13 : 0;
  for (size_t i = 0; i < uiReasonLen; ++i) {
    if (!IsTextChar(static_cast<uint8_t>(pcReason[i]))) return false;
  }
  // A longer phrase is kept to its first kMaxReasonLen characters; it carries no meaning.
  const size_t uiKeep = uiReasonLen > kMaxReasonLen ? kMaxReasonLen : uiReasonLen;
  if (strncpy_s(m_acReason, sizeof(m_acReason), pcReason, uiKeep) != 0) return false;
  if (strncpy_s(m_acVersion, sizeof(m_acVersion), p, 8) != 0) return false;
  m_uiStatus = uiStatus;
  return true;
}

// name ":" OWS value OWS; acts on Content-Length and Transfer-Encoding in the header section.
bool HttpResponseParser::ParseFieldLine() {
  const char *p = m_acLine;
  const size_t uiLen = m_uiLineLen;
  if (++m_uiFields > kMaxFields) return false;
  if (p[0] == ' ' || p[0] == '\t') return false;  // obsolete line folding is refused
  const char *pcColon = static_cast<const char *>(std::memchr(p, ':', uiLen));
  if (pcColon == nullptr || pcColon == p) return false;
  const size_t uiNameLen = static_cast<size_t>(pcColon - p);
  for (size_t i = 0; i < uiNameLen; ++i) {
    if (!IsTokenChar(static_cast<uint8_t>(p[i]))) return false;
  }
  size_t uiBegin = uiNameLen + 1;
  size_t uiEnd = uiLen;
  while (uiBegin < uiEnd && (p[uiBegin] == ' ' || p[uiBegin] == '\t'))
    ++uiBegin;
  while (uiEnd > uiBegin && (p[uiEnd - 1] == ' ' || p[uiEnd - 1] == '\t'))
    --uiEnd;
  for (size_t i = uiBegin; i < uiEnd; ++i) {
    if (!IsTextChar(static_cast<uint8_t>(p[i]))) return false;
  }
  if (m_enPhase == Phase::kTrailerLine) return true;  // trailers never change the framing

  const char *pcValue = p + uiBegin;
  const size_t uiValueLen = uiEnd - uiBegin;
  if (EqualsNoCase(p, uiNameLen, "content-length")) {
    if (uiValueLen == 0) return false;
    uint64_t ulValue = 0;
    for (size_t i = 0; i < uiValueLen; ++i) {
      if (std::isdigit(static_cast<unsigned char>(pcValue[i])) == 0) return false;
      ulValue = ulValue * 10 + static_cast<uint64_t>(pcValue[i] - '0');
      if (ulValue > kMaxContentLength) {
        m_enError = Error::kTooLarge;
        return false;
      }
    }
    if (m_bHaveLength && ulValue != m_ulContentLength) return false;  // conflicting lengths
    m_bHaveLength = true;
    m_ulContentLength = ulValue;
    return true;
  }
  if (EqualsNoCase(p, uiNameLen, "transfer-encoding")) {
    if (m_bChunked) return false;  // chunked twice
    if (!EqualsNoCase(pcValue, uiValueLen, "chunked")) {
      m_enError = Error::kUnsupported;  // only chunked is understood
      return false;
    }
    m_bChunked = true;
  }
  return true;
}

// The header section has ended: decides how the body is framed.
HttpResponseParser::Result HttpResponseParser::StartBody() {
  if (m_uiStatus < 200) {
    // 101 would switch protocols, which this client never asks for; other 1xx are skipped.
    if (m_uiStatus == 101) return Fail(Error::kUnsupported);
    if (++m_uiInterim > kMaxInterim) return Fail(Error::kMalformed);
    m_enPhase = Phase::kStatusLine;
    m_uiFields = 0;
    m_bHaveLength = false;
    m_ulContentLength = 0;
    m_bChunked = false;
    return Result::kNeedMore;
  }
  // Faulty framing (a response a request smuggler could split differently): both a transfer
  // coding and a length, or a transfer coding in a message older than HTTP/1.1.
  if (m_bChunked && m_bHaveLength) return Fail(Error::kMalformed);
  if (m_bChunked && !IsHttp11OrLater(m_acVersion)) return Fail(Error::kMalformed);
  if (m_bNoBody || m_uiStatus == 204 || m_uiStatus == 304) {
    m_enPhase = Phase::kDone;
    return Result::kComplete;
  }
  if (m_bChunked) {
    m_enPhase = Phase::kChunkSize;
    return Result::kNeedMore;
  }
  if (m_bHaveLength) {
    if (m_ulContentLength > m_uiMaxBody) return Fail(Error::kTooLarge);
    if (m_ulContentLength == 0) {
      m_enPhase = Phase::kDone;
      return Result::kComplete;
    }
    m_ulLeft = m_ulContentLength;
    m_enPhase = Phase::kBodyLength;
    return Result::kNeedMore;
  }
  m_enPhase = Phase::kBodyToEof;
  return Result::kNeedMore;
}

// chunk-size [ OWS ";" chunk-ext ]
bool HttpResponseParser::ParseChunkSize(uint64_t *pulSize) const {
  uint64_t ulSize = 0;
  size_t i = 0;
  for (; i < m_uiLineLen; ++i) {
    const int iDigit = HexValue(static_cast<uint8_t>(m_acLine[i]));
    if (iDigit < 0) break;
    if (i == kMaxChunkSizeDigits) return false;
    ulSize = (ulSize << 4) | static_cast<uint64_t>(iDigit);
  }
  if (i == 0) return false;
  while (i < m_uiLineLen && (m_acLine[i] == ' ' || m_acLine[i] == '\t'))
    ++i;
  if (i < m_uiLineLen) {
    if (m_acLine[i] != ';') return false;
    for (; i < m_uiLineLen; ++i) {
      if (!IsTextChar(static_cast<uint8_t>(m_acLine[i]))) return false;
    }
  }
  *pulSize = ulSize;
  return true;
}

HttpResponseParser::Result HttpResponseParser::TakeBodyBytes(ByteReader *pIn, uint64_t *pulLeft) {
  const size_t uiTake =
      *pulLeft < pIn->Remaining() ? static_cast<size_t>(*pulLeft) : pIn->Remaining();
  const uint8_t *pBytes = nullptr;
  if (!pIn->ReadSpan(&pBytes, uiTake)) return Fail(Error::kMalformed);
  if (uiTake != 0) m_bStarted = true;
  if (!m_body.Append(pBytes, uiTake, m_uiMaxBody)) {
    return Fail(m_body.Size() + uiTake > m_uiMaxBody ? Error::kTooLarge : Error::kNoMemory);
  }
  *pulLeft -= uiTake;
  return Result::kNeedMore;
}

HttpResponseParser::Result HttpResponseParser::Feed(ByteReader *pIn) {
  while (true) {
    switch (m_enPhase) {
      case Phase::kDone:
        return Result::kComplete;
      case Phase::kFailed:
        return Result::kError;
      case Phase::kBodyLength:
        if (TakeBodyBytes(pIn, &m_ulLeft) == Result::kError) return Result::kError;
        if (m_ulLeft != 0) return Result::kNeedMore;
        m_enPhase = Phase::kDone;
        return Result::kComplete;
      case Phase::kBodyToEof: {
        uint64_t ulAll = pIn->Remaining();
        if (TakeBodyBytes(pIn, &ulAll) == Result::kError) return Result::kError;
        return Result::kNeedMore;
      }
      case Phase::kChunkData:
        if (TakeBodyBytes(pIn, &m_ulLeft) == Result::kError) return Result::kError;
        if (m_ulLeft != 0) return Result::kNeedMore;
        m_enPhase = Phase::kChunkDataEnd;
        break;
      case Phase::kStatusLine:
      case Phase::kFieldLine:
      case Phase::kChunkSize:
      case Phase::kChunkDataEnd:
      case Phase::kTrailerLine: {
        const LineResult enLine = TakeLine(pIn);
        if (enLine == LineResult::kNeedMore) return Result::kNeedMore;
        if (enLine == LineResult::kError) {
          return Fail(m_uiHeadLen > kMaxHeadLen || m_uiLineLen >= kMaxLineLen ? Error::kTooLarge
                                                                              : Error::kMalformed);
        }
        const Result enStep = [&]() -> Result {
          switch (m_enPhase) {
            case Phase::kStatusLine:
              if (!ParseStatusLine()) return Fail(Error::kMalformed);
              m_enPhase = Phase::kFieldLine;
              return Result::kNeedMore;
            case Phase::kFieldLine:
              if (m_uiLineLen == 0) return StartBody();
              if (!ParseFieldLine()) {
                return Fail(m_enError != Error::kNone ? m_enError : Error::kMalformed);
              }
              return Result::kNeedMore;
            case Phase::kChunkSize: {
              uint64_t ulSize = 0;
              if (!ParseChunkSize(&ulSize)) return Fail(Error::kMalformed);
              if (ulSize > m_uiMaxBody - m_body.Size()) return Fail(Error::kTooLarge);
              m_ulLeft = ulSize;
              m_enPhase = ulSize == 0 ? Phase::kTrailerLine : Phase::kChunkData;
              return Result::kNeedMore;
            }
            case Phase::kChunkDataEnd:
              if (m_uiLineLen != 0) return Fail(Error::kMalformed);
              m_enPhase = Phase::kChunkSize;
              return Result::kNeedMore;
            default:  // kTrailerLine
              if (m_uiLineLen == 0) {
                m_enPhase = Phase::kDone;
                return Result::kComplete;
              }
              if (!ParseFieldLine()) return Fail(Error::kMalformed);
              return Result::kNeedMore;
          }
        }();
        m_uiLineLen = 0;  // the next line starts afresh
        if (enStep != Result::kNeedMore) return enStep;
        break;
      }
    }
  }
}

HttpResponseParser::Result HttpResponseParser::FinishAtEof() {
  switch (m_enPhase) {
    case Phase::kDone:
      return Result::kComplete;
    case Phase::kFailed:
      return Result::kError;
    case Phase::kBodyToEof:
      m_enPhase = Phase::kDone;
      return Result::kComplete;
    case Phase::kStatusLine:
      if (!m_bStarted) return Result::kNeedMore;
      return Fail(Error::kTruncated);
    default:
      return Fail(Error::kTruncated);
  }
}

}  // namespace lumora_http
