// The response parser against hand-written responses (framing rules of RFC 9112): each case is
// fed whole and one byte at a time, and both must end the same way.
#include "http/http_response_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using lumora_http::HttpResponseParser;
using Result = HttpResponseParser::Result;
using Error = HttpResponseParser::Error;

namespace {

constexpr size_t kTestMaxBody = 64;

struct ParseCase {
  const char *pcName;
  std::string input;
  bool bNoBody;     // the request was HEAD
  bool bEofAfter;   // the connection ends after the input
  Result enResult;  // after the input (and the end, when bEofAfter)
  Error enError;
  uint32_t uiStatus;
  std::string body;
};

struct Outcome {
  Result enResult = Result::kNeedMore;
  Error enError = Error::kNone;
  uint32_t uiStatus = 0;
  std::string body;
  size_t uiLeft = 0;  // bytes after the response
};

Outcome Parse(const ParseCase &c, size_t uiPiece) {
  HttpResponseParser parser(kTestMaxBody);
  parser.Reset(c.bNoBody);
  Outcome out;
  size_t uiAt = 0;
  while (uiAt < c.input.size()) {
    const size_t uiLen = std::min(uiPiece, c.input.size() - uiAt);
    ByteReader in(c.input.data() + uiAt, uiLen);
    out.enResult = parser.Feed(&in);
    uiAt += uiLen - in.Remaining();
    if (out.enResult != Result::kNeedMore) break;
  }
  out.uiLeft = c.input.size() - uiAt;
  if (out.enResult == Result::kNeedMore && c.bEofAfter) out.enResult = parser.FinishAtEof();
  out.enError = parser.GetError();
  if (out.enResult == Result::kComplete) {
    out.uiStatus = parser.Status();
    out.body.assign(reinterpret_cast<const char *>(parser.Body().Data()), parser.Body().Size());
  }
  return out;
}

const std::string kBody64(64, 'b');

const ParseCase kParseCases[] = {
    {"ContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, false,
     Result::kComplete, Error::kNone, 200, "hello"},
    {"ContentLengthZero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, false,
     Result::kComplete, Error::kNone, 200, ""},
    {"BareLineFeeds", "HTTP/1.0 404 Not Found\nContent-Length: 2\n\nno", false, false,
     Result::kComplete, Error::kNone, 404, "no"},
    {"NoReasonPhrase", "HTTP/1.1 200\r\nContent-Length: 1\r\n\r\nx", false, false,
     Result::kComplete, Error::kNone, 200, "x"},
    {"SameLengthTwice", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nab",
     false, false, Result::kComplete, Error::kNone, 200, "ab"},
    {"Chunked",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5;x=y\r\npedia\r\n"
     "0\r\n\r\n",
     false, false, Result::kComplete, Error::kNone, 200, "Wikipedia"},
    {"ChunkedWithTrailer",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n"
     "Content-Length: 99\r\n\r\n",
     false, false, Result::kComplete, Error::kNone, 200, "0123456789"},
    {"BodyToClose", "HTTP/1.1 200 OK\r\n\r\nuntil the end", false, true, Result::kComplete,
     Error::kNone, 200, "until the end"},
    {"NoContentIgnoresLength", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", false,
     false, Result::kComplete, Error::kNone, 204, ""},
    {"NotModifiedHasNoBody", "HTTP/1.1 304 Not Modified\r\n\r\n", false, false, Result::kComplete,
     Error::kNone, 304, ""},
    {"HeadResponseHasNoBody", "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n", true, false,
     Result::kComplete, Error::kNone, 200, ""},
    {"ChunkedInHttp12", "HTTP/1.2 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
     false, false, Result::kComplete, Error::kNone, 200, "ok"},
    {"InterimResponseSkipped",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", false,
     false, Result::kComplete, Error::kNone, 201, "ok"},
    {"RedirectIsDelivered", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 1\r\n\r\nm",
     false, false, Result::kComplete, Error::kNone, 302, "m"},
    {"BodyAtTheLimit", "HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n" + kBody64, false, false,
     Result::kComplete, Error::kNone, 200, kBody64},

    {"StatusNotANumber", "HTTP/1.1 2x0 OK\r\n\r\n", false, false, Result::kError, Error::kMalformed,
     0, ""},
    {"StatusBelow100", "HTTP/1.1 099 Odd\r\n\r\n", false, false, Result::kError, Error::kMalformed,
     0, ""},
    {"NotHttp", "SSH-2.0-OpenSSH\r\n\r\n", false, false, Result::kError, Error::kMalformed, 0, ""},
    {"NoSpaceAfterStatus", "HTTP/1.1 200OK\r\n\r\n", false, false, Result::kError,
     Error::kMalformed, 0, ""},
    {"BareCarriageReturn", "HTTP/1.1 200 OK\r\nA: b\rc\r\n\r\n", false, false, Result::kError,
     Error::kMalformed, 0, ""},
    {"NulInHeader", std::string("HTTP/1.1 200 OK\r\nA: b\0c\r\n\r\n", 28), false, false,
     Result::kError, Error::kMalformed, 0, ""},
    {"ObsoleteFolding", "HTTP/1.1 200 OK\r\nA: b\r\n c\r\n\r\n", false, false, Result::kError,
     Error::kMalformed, 0, ""},
    {"FieldWithoutColon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", false, false, Result::kError,
     Error::kMalformed, 0, ""},
    {"SpaceInFieldName", "HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n", false, false, Result::kError,
     Error::kMalformed, 0, ""},
    {"ConflictingLengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nab",
     false, false, Result::kError, Error::kMalformed, 0, ""},
    {"SignedLength", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, false, Result::kError,
     Error::kMalformed, 0, ""},
    {"HugeLength", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", false,
     false, Result::kError, Error::kTooLarge, 0, ""},
    {"LengthOverLimit", "HTTP/1.1 200 OK\r\nContent-Length: 65\r\n\r\n", false, false,
     Result::kError, Error::kTooLarge, 0, ""},
    {"ChunksOverLimit",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n" + std::string(32, 'a') +
         "\r\n21\r\n",
     false, false, Result::kError, Error::kTooLarge, 0, ""},
    {"BodyToCloseOverLimit", "HTTP/1.1 200 OK\r\n\r\n" + kBody64 + "!", false, true, Result::kError,
     Error::kTooLarge, 0, ""},
    // Faulty framing: a transfer coding beside a length (in either order), or in HTTP/1.0.
    {"ChunkedBesideLength",
     "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n"
     "0\r\n\r\n",
     false, false, Result::kError, Error::kMalformed, 0, ""},
    {"LengthAfterChunked",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n2\r\nok\r\n"
     "0\r\n\r\n",
     false, false, Result::kError, Error::kMalformed, 0, ""},
    {"ChunkedBesideLengthWithoutBody",
     "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n", false,
     false, Result::kError, Error::kMalformed, 0, ""},
    {"ChunkedInHttp10", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
     false, false, Result::kError, Error::kMalformed, 0, ""},
    {"UnknownCoding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false, false,
     Result::kError, Error::kUnsupported, 0, ""},
    {"SwitchingProtocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", false, false, Result::kError,
     Error::kUnsupported, 0, ""},
    {"ChunkSizeNotHex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, false,
     Result::kError, Error::kMalformed, 0, ""},
    {"ChunkSizeTooLong",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0000000000000001\r\n", false, false,
     Result::kError, Error::kMalformed, 0, ""},
    {"ChunkWithoutLineEnd",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX\r\n0\r\n\r\n", false, false,
     Result::kError, Error::kMalformed, 0, ""},
    {"LineTooLong", "HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", false, false,
     Result::kError, Error::kTooLarge, 0, ""},
    {"TruncatedBody", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", false, true,
     Result::kError, Error::kTruncated, 0, ""},
    {"TruncatedHead", "HTTP/1.1 200 OK\r\nContent-Le", false, true, Result::kError,
     Error::kTruncated, 0, ""},
    {"TruncatedChunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", false, true,
     Result::kError, Error::kTruncated, 0, ""},
    {"NothingBeforeClose", "", false, true, Result::kNeedMore, Error::kNone, 0, ""},
};

class ResponseParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ResponseParse, WholeAndBytewiseAgree) {
  const ParseCase &c = GetParam();
  for (size_t uiPiece : {c.input.size() + 1, size_t{1}, size_t{7}}) {
    SCOPED_TRACE(uiPiece);
    const Outcome out = Parse(c, uiPiece);
    EXPECT_EQ(out.enResult, c.enResult);
    EXPECT_EQ(out.enError, c.enError);
    if (c.enResult != Result::kComplete) continue;
    EXPECT_EQ(out.uiStatus, c.uiStatus);
    EXPECT_EQ(out.body, c.body);
    EXPECT_EQ(out.uiLeft, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResponseParse, ::testing::ValuesIn(kParseCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// Two responses in one read: the first stops right at its end, and the rest parses after a
// reset; nothing of the second leaks into the first body.
TEST(ResponseParser, BackToBackResponsesSplitAtTheBoundary) {
  const std::string input =
      "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none"
      "HTTP/1.1 201 OK\r\nContent-Length: 3\r\n\r\ntwo";
  HttpResponseParser parser(kTestMaxBody);
  ByteReader in(input.data(), input.size());
  ASSERT_EQ(parser.Feed(&in), Result::kComplete);
  EXPECT_EQ(parser.Status(), 200u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(parser.Body().Data()), parser.Body().Size()),
            "one");
  parser.Reset(false);
  ASSERT_EQ(parser.Feed(&in), Result::kComplete);
  EXPECT_EQ(parser.Status(), 201u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(parser.Body().Data()), parser.Body().Size()),
            "two");
  EXPECT_TRUE(in.Empty());
}

// The head as a whole is bounded, not only each line: many short fields are refused.
TEST(ResponseParser, TooManyFieldsRefused) {
  std::string input = "HTTP/1.1 200 OK\r\n";
  for (uint32_t i = 0; i <= HttpResponseParser::kMaxFields; ++i)
    input += "A: b\r\n";
  input += "\r\n";
  HttpResponseParser parser(kTestMaxBody);
  ByteReader in(input.data(), input.size());
  EXPECT_EQ(parser.Feed(&in), Result::kError);
  EXPECT_EQ(parser.GetError(), Error::kMalformed);
}

}  // namespace
