// Fuzz target for the HTTP response parser. The input is a byte stream from a peer, parsed
// response after response as the select thread does, once whole and once in pieces whose sizes
// come from the first byte; both runs must see the same responses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "http/http_response_parser.h"

namespace {

using lumora_http::HttpResponseParser;

constexpr size_t kFuzzMaxBody = 4096;  // small, so that the body limit is reached too

struct Seen {
  int iResult;
  uint32_t uiStatus;
  size_t uiBodyLen;
  uint8_t ucBodyHash;
};

std::vector<Seen> Run(const uint8_t *pData, size_t uiSize, bool bNoBody, size_t uiPiece) {
  std::vector<Seen> seen;
  HttpResponseParser parser(kFuzzMaxBody);
  parser.Reset(bNoBody);
  auto record = [&](HttpResponseParser::Result enResult) {
    Seen s{static_cast<int>(enResult), 0, 0, 0};
    if (enResult == HttpResponseParser::Result::kComplete) {
      s.uiStatus = parser.Status();
      s.uiBodyLen = parser.Body().Size();
      for (size_t i = 0; i < s.uiBodyLen; ++i)
        s.ucBodyHash ^= parser.Body().Data()[i];
      if (s.uiBodyLen > kFuzzMaxBody || s.uiStatus < 100 || s.uiStatus > 999) std::abort();
      if (std::strlen(parser.Reason()) > HttpResponseParser::kMaxReasonLen) std::abort();
    }
    seen.push_back(s);
  };
  size_t uiAt = 0;
  bool bFailed = false;
  while (uiAt < uiSize && !bFailed) {
    const size_t uiLen = uiPiece < uiSize - uiAt ? uiPiece : uiSize - uiAt;
    ByteReader in(pData + uiAt, uiLen);
    while (true) {
      const HttpResponseParser::Result enResult = parser.Feed(&in);
      if (enResult == HttpResponseParser::Result::kNeedMore) break;
      record(enResult);
      if (enResult == HttpResponseParser::Result::kError) {
        bFailed = true;
        break;
      }
      parser.Reset(bNoBody);
      if (in.Empty()) break;
    }
    uiAt += uiLen;
  }
  if (!bFailed) record(parser.FinishAtEof());
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  if (uiSize == 0) return 0;
  const bool bNoBody = (pData[0] & 0x80) != 0;
  const size_t uiPiece = (pData[0] & 0x7F) + 1;
  const std::vector<Seen> whole = Run(pData + 1, uiSize - 1, bNoBody, uiSize);
  const std::vector<Seen> pieces = Run(pData + 1, uiSize - 1, bNoBody, uiPiece);
  if (whole.size() != pieces.size()) std::abort();
  for (size_t i = 0; i < whole.size(); ++i) {
    const Seen &a = whole[i];
    const Seen &b = pieces[i];
    if (a.iResult != b.iResult || a.uiStatus != b.uiStatus || a.uiBodyLen != b.uiBodyLen ||
        a.ucBodyHash != b.ucBodyHash)
      std::abort();
  }
  return 0;
}
