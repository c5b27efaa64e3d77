// HTTP sessions against real loopback servers: Python's http.server (plain and wrapped in ssl)
// with a test CA made by the openssl command, a listener that never answers, and closed ports.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "common/common_api.h"
#include "http/http_internal.h"
#include "http/jev_http.h"
#include "http_test_support.h"

namespace {

using http_test::Certificates;
using http_test::SilentListener;
using http_test::StateRecorder;
using http_test::TempDir;
using http_test::TestServer;

constexpr int kConnected = JEV_HTTP_CLTSTATE_CONNECTED;
constexpr int kConnectFailed = JEV_HTTP_CLTSTATE_CONNECT_FAILED;
constexpr int kSendDone = JEV_HTTP_CLTSTATE_SEND_DONE;
constexpr int kRecvDone = JEV_HTTP_CLTSTATE_RECV_DONE;
constexpr int kRecvFailed = JEV_HTTP_CLTSTATE_RECV_FAILED;
constexpr int kInterrupted = JEV_HTTP_CLTSTATE_INTERRUPTED;
constexpr int kProcessFailed = JEV_HTTP_CLTSTATE_PROCESS_FAILED;
constexpr int kDisconnected = JEV_HTTP_CLTSTATE_DISCONNECTED;
constexpr int kClosed = JEV_HTTP_CLTSTATE_CLOSED;

// The suites the projection client asks for, in OpenSSL's 32-bit form.
const int kClientSuites[] = {0x0300C030, 0x0300C02F, 0x0300C02C,
                             0x0300C02B, 0x0300009E, 0x0300009F};

std::atomic<int> g_iVerifyCalls{0};
std::atomic<int> g_iVerifyFailures{0};
int CountingVerify(int iPreVerify, void *pvStore) {
  ++g_iVerifyCalls;
  if (iPreVerify != 1 || pvStore == nullptr) ++g_iVerifyFailures;
  return 1;
}
int RejectingVerify(int, void *) {
  return 0;
}
// Accepts even what failed pre-verification; verification must still fail closed.
int OverridingVerify(int, void *) {
  return 1;
}

std::string Sha256Hex(const std::string &data) {
  unsigned char aucDigest[EVP_MAX_MD_SIZE];
  unsigned int uiLen = 0;
  EVP_Digest(data.data(), data.size(), aucDigest, &uiLen, EVP_sha256(), nullptr);
  std::string hex;
  char acByte[3];
  for (unsigned int i = 0; i < uiLen; ++i) {
    std::snprintf(acByte, sizeof(acByte), "%02x", aucDigest[i]);
    hex += acByte;
  }
  return hex;
}

struct Reply {
  uint32_t uiStatus = 0;
  std::string body;
};

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pDir = new TempDir();
    s_pCerts = new Certificates(*s_pDir);
    const std::string log = s_pDir->File("http.log");
    tagLOG_START_PARAM stLog = {log.c_str(), 1024, 2, E_LOG_DEBUG};
    s_uiLog = LogOne_StartLog(&stLog);
    JEV_HTTP_SetLogHandle(s_uiLog);
    s_pPlain = new TestServer();
    s_pTls = new TestServer();
    s_pSelf = new TestServer();
    s_pTls13 = new TestServer();
    s_pLookup = new TestServer();
    if (!s_pCerts->bOk) return;
    s_bServers =
        s_pPlain->StartServer({}) &&
        s_pTls->StartServer({"--cert", s_pCerts->ServerCert(), "--key", s_pCerts->ServerKey()}) &&
        s_pSelf->StartServer({"--cert", s_pCerts->SelfCert(), "--key", s_pCerts->SelfKey()}) &&
        s_pTls13->StartServer(
            {"--cert", s_pCerts->ServerCert(), "--key", s_pCerts->ServerKey(), "--tls13-only"}) &&
        s_pLookup->StartServer({"--cert", s_pCerts->LookupCert(), "--key", s_pCerts->LookupKey()});
  }
  static void TearDownTestSuite() {
    delete s_pPlain;
    delete s_pTls;
    delete s_pSelf;
    delete s_pTls13;
    delete s_pLookup;
    JEV_HTTP_SetLogHandle(0);
    if (s_uiLog != 0) LogOne_CloseLog(s_uiLog);
    delete s_pCerts;
    delete s_pDir;
  }

  void SetUp() override {
    ASSERT_TRUE(s_pCerts->bOk);
    ASSERT_TRUE(s_bServers);
    ASSERT_EQ(JEV_HTTPS_Init(), JEV_HTTP_OK);
    ASSERT_EQ(JEV_HTTPS_SetSslShakeHandTimeOut(JEV_HTTPS_HANDSHAKE_TIMEOUT_DEFAULT), JEV_HTTP_OK);
    ASSERT_EQ(JEV_HTTP_ClientInit(nullptr), JEV_HTTP_OK);
    g_iVerifyCalls = 0;
    g_iVerifyFailures = 0;
  }
  void TearDown() override {
    EXPECT_EQ(JEV_HTTP_ClientUnInit(), JEV_HTTP_OK);
    for (JEV_HTTPS_CtlPara *p : m_paras)
      EXPECT_EQ(JEV_HTTPS_DestroyCtlPara(p), JEV_HTTP_OK);
  }

  // Finalised TLS parameters: TLS 1.2 by default, the client's suites, and the CA directory
  // with verification when one is given.
  JEV_HTTPS_CtlPara *Para(const std::string &caDir, JEV_HTTPS_PFN_VERIFY pfnVerify = nullptr,
                          uint32_t uiBits = JEV_HTTPS_PROTO_TLS1_2) {
    JEV_HTTPS_CtlPara *p = nullptr;
    EXPECT_EQ(JEV_HTTPS_CreateCtlPara(&p), JEV_HTTP_OK);
    m_paras.push_back(p);
    EXPECT_EQ(JEV_HTTPS_SetSslVersion(p, uiBits), JEV_HTTP_OK);
    if (!caDir.empty()) {
      EXPECT_EQ(JEV_HTTPS_SetTrustCaFileListInDir(p, caDir.c_str()), JEV_HTTP_OK);
    }
    EXPECT_EQ(JEV_HTTPS_SetVerifyCallBackEx(p, pfnVerify), JEV_HTTP_OK);
    EXPECT_EQ(JEV_HTTPS_SetVerifyMode(p, caDir.empty() ? 0 : 1), JEV_HTTP_OK);
    EXPECT_EQ(JEV_HTTPS_SetCipherList(p, kClientSuites, 6, nullptr), JEV_HTTP_OK);
    EXPECT_EQ(JEV_HTTPS_FinalCtlPara(p), JEV_HTTP_OK);
    return p;
  }

  // Recorders live as long as the fixture, so that they outlive every session: the last
  // reference is dropped (and the select thread joined) in TearDown.
  StateRecorder &Recorder() { return m_recorders.emplace_back(); }

  uint32_t Session(StateRecorder *pRec, JEV_HTTPS_CtlPara *pPara = nullptr) {
    uint32_t uiHandle = 0;
    EXPECT_EQ(JEV_HTTP_ClientCreat(&uiHandle, StateRecorder::Callback, pRec), JEV_HTTP_OK);
    if (pPara != nullptr) {
      EXPECT_EQ(JEV_HTTP_ClientSetSslCtrlHandle(uiHandle, pPara), JEV_HTTP_OK);
    }
    EXPECT_EQ(JEV_HTTP_ClientSetTimeout(uiHandle, 300), JEV_HTTP_OK);
    return uiHandle;
  }

  // An https connect to a local peer on iPort that never completes the handshake: the attempt
  // ends with one state 1 within 15 s, and with nothing else.
  void ExpectHandshakeTimeout(int iPort) {
    ASSERT_NE(iPort, 0);
    StateRecorder &rec = Recorder();
    const uint32_t h = Session(&rec, Para(""));
    const std::string url = "https://127.0.0.1:" + std::to_string(iPort) + "/";
    ASSERT_EQ(JEV_HTTP_ClientSetRequestLine(h, "POST", url.c_str(), "HTTP/1.1"), JEV_HTTP_OK);
    ASSERT_EQ(JEV_HTTP_ClientConnectTo(h), JEV_HTTP_OK);
    ASSERT_TRUE(rec.WaitFor(kConnectFailed, 1, 15000));
    EXPECT_EQ(rec.States(), std::vector<int>{kConnectFailed});
  }

  // Connects and waits for state 0 or 1; returns the state seen (or -1).
  static int Connect(uint32_t uiHandle, StateRecorder *pRec, const std::string &url) {
    const size_t uiOk = pRec->Count(kConnected);
    const size_t uiFailed = pRec->Count(kConnectFailed);
    EXPECT_EQ(JEV_HTTP_ClientSetRequestLine(uiHandle, "POST", url.c_str(), "HTTP/1.1"),
              JEV_HTTP_OK);
    if (JEV_HTTP_ClientConnectTo(uiHandle) != JEV_HTTP_OK) return -1;
    for (int i = 0; i < 3000; ++i) {  // 15 s at most
      if (pRec->Count(kConnected) > uiOk) return kConnected;
      if (pRec->Count(kConnectFailed) > uiFailed) return kConnectFailed;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

  // One request on a connected session: head, body (in pieces after each state 2), reply.
  static bool Request(uint32_t uiHandle, StateRecorder *pRec, const char *pcMethod,
                      const std::string &url, const std::string &body, Reply *pReply) {
    EXPECT_EQ(JEV_HTTP_ClientSetRequestLine(uiHandle, pcMethod, url.c_str(), "HTTP/1.1"),
              JEV_HTTP_OK);
    EXPECT_EQ(JEV_HTTP_ClientDelAllHeader(uiHandle), JEV_HTTP_OK);
    EXPECT_EQ(JEV_HTTP_ClientSetHeader(uiHandle, "X-Requested-With", "XMLHttpRequest"),
              JEV_HTTP_OK);
    if (!body.empty()) {
      EXPECT_EQ(
          JEV_HTTP_ClientSetHeader(uiHandle, "Content-Length", std::to_string(body.size()).c_str()),
          JEV_HTTP_OK);
    }
    size_t uiSends = pRec->Count(kSendDone);
    const size_t uiReplies = pRec->Count(kRecvDone);
    if (JEV_HTTP_ClientSendHead(uiHandle) != JEV_HTTP_OK || !pRec->WaitFor(kSendDone, ++uiSends))
      return false;
    size_t uiAt = 0;
    while (uiAt < body.size()) {
      uint32_t uiSent = 0;
      if (JEV_HTTP_ClientSendBody(uiHandle, body.data() + uiAt,
                                  static_cast<uint32_t>(body.size() - uiAt),
                                  &uiSent) != JEV_HTTP_OK ||
          uiSent == 0 || !pRec->WaitFor(kSendDone, ++uiSends))
        return false;
      uiAt += uiSent;
    }
    if (!pRec->WaitFor(kRecvDone, uiReplies + 1)) return false;
    return ReadReply(uiHandle, pReply);
  }

  static bool ReadReply(uint32_t uiHandle, Reply *pReply) {
    if (JEV_HTTP_ClientGetStatusLine(uiHandle, nullptr, 0, &pReply->uiStatus, nullptr, 0) !=
        JEV_HTTP_OK)
      return false;
    std::vector<char> buf(JEV_HTTP_MAX_BODY_LEN);
    uint32_t uiLen = 0;
    if (JEV_HTTP_ClientGetBody(uiHandle, buf.data(), static_cast<uint32_t>(buf.size()), &uiLen) !=
        JEV_HTTP_OK)
      return false;
    pReply->body.assign(buf.data(), uiLen);
    return true;
  }

  static TempDir *s_pDir;
  static Certificates *s_pCerts;
  static uint32_t s_uiLog;
  static TestServer *s_pPlain;
  static TestServer *s_pTls;
  static TestServer *s_pSelf;
  static TestServer *s_pTls13;
  static TestServer *s_pLookup;  // a certificate for the name lookup.test only
  static bool s_bServers;
  std::vector<JEV_HTTPS_CtlPara *> m_paras;
  std::list<StateRecorder> m_recorders;
};
TempDir *HttpClientTest::s_pDir = nullptr;
Certificates *HttpClientTest::s_pCerts = nullptr;
uint32_t HttpClientTest::s_uiLog = 0;
TestServer *HttpClientTest::s_pPlain = nullptr;
TestServer *HttpClientTest::s_pTls = nullptr;
TestServer *HttpClientTest::s_pSelf = nullptr;
TestServer *HttpClientTest::s_pTls13 = nullptr;
TestServer *HttpClientTest::s_pLookup = nullptr;
bool HttpClientTest::s_bServers = false;

// ---- Requests and responses ---------------------------------------------------------------

TEST_F(HttpClientTest, GetAndPostOverPlainHttp) {
  StateRecorder &rec = Recorder();
  const uint32_t h = Session(&rec);
  ASSERT_EQ(Connect(h, &rec, s_pPlain->Url("http", "/")), kConnected);
  Reply get;
  ASSERT_TRUE(Request(h, &rec, "GET", s_pPlain->Url("http", "/hello"), "", &get));
  EXPECT_EQ(get.uiStatus, 200u);
  EXPECT_EQ(get.body, "hello world");
  // The same connection carries the next request.
  Reply post;
  ASSERT_TRUE(
      Request(h, &rec, "POST", s_pPlain->Url("http", "/echo"), "{\"password\":\"x\"}", &post));
  EXPECT_EQ(post.uiStatus, 200u);
  EXPECT_EQ(post.body, "{\"password\":\"x\"}");
  EXPECT_EQ(rec.States(),
            (std::vector<int>{kConnected, kSendDone, kRecvDone, kSendDone, kSendDone, kRecvDone}));
  char acReason[8];
  char acVersion[9];
  uint32_t uiStatus = 0;
  EXPECT_EQ(JEV_HTTP_ClientGetStatusLine(h, acReason, sizeof(acReason), &uiStatus, acVersion,
                                         sizeof(acVersion)),
            JEV_HTTP_OK);
  EXPECT_STREQ(acReason, "OK");
  EXPECT_STREQ(acVersion, "HTTP/1.1");
  // "OK" and its terminator need 3 bytes, "HTTP/1.1" 9.
  EXPECT_EQ(JEV_HTTP_ClientGetStatusLine(h, acReason, 2, &uiStatus, nullptr, 0),
            JEV_HTTP_ERR_BUF_TOO_SMALL);
  EXPECT_EQ(JEV_HTTP_ClientGetStatusLine(h, nullptr, 0, &uiStatus, acVersion, 8),
            JEV_HTTP_ERR_BUF_TOO_SMALL);
  EXPECT_EQ(JEV_HTTP_ClientStop(h), JEV_HTTP_OK);
  EXPECT_TRUE(rec.WaitFor(kClosed));
}

TEST_F(HttpClientTest, GetAndPostOverVerifiedHttps) {
  StateRecorder &rec = Recorder();
  const uint32_t h = Session(&rec, Para(s_pCerts->CaDir(), CountingVerify));
  ASSERT_EQ(Connect(h, &rec, s_pTls->Url("https", "/")), kConnected);
  // The callback saw the CA and the server certificate, both verified.
  EXPECT_GE(g_iVerifyCalls.load(), 2);
  EXPECT_EQ(g_iVerifyFailures.load(), 0);
  Reply get;
  ASSERT_TRUE(Request(h, &rec, "GET", s_pTls->Url("https", "/hello"), "", &get));
  EXPECT_EQ(get.uiStatus, 200u);
  EXPECT_EQ(get.body, "hello world");
  Reply post;
  ASSERT_TRUE(Request(h, &rec, "POST",
                      s_pTls->Url("https", "/echo?ActionID=WEB_RequestCertificate"), "{\"a\":1}",
                      &post));
  EXPECT_EQ(post.body, "{\"a\":1}");
  EXPECT_EQ(rec.States(),
            (std::vector<int>{kConnected, kSendDone, kRecvDone, kSendDone, kSendDone, kRecvDone}));
}

TEST_F(HttpClientTest, HostLineAndHeadersGoOutInOrder) {
  StateRecorder &rec = Recorder();
  const uint32_t h = Session(&rec);
  ASSERT_EQ(Connect(h, &rec, s_pPlain->Url("http", "/")), kConnected);
  ASSERT_EQ(JEV_HTTP_ClientSetRequestLine(h, "GET", s_pPlain->Url("http", "/headers").c_str(),
                                          "HTTP/1.1"),
            JEV_HTTP_OK);
  ASSERT_EQ(JEV_HTTP_ClientSetHeader(h, "Gone", "wiped"), JEV_HTTP_OK);
  ASSERT_EQ(JEV_HTTP_ClientDelAllHeader(h), JEV_HTTP_OK);
  for (const char *pcName : {"X-Requested-With", "TermType", "Content-Type", "User-Agent"}) {
    ASSERT_EQ(JEV_HTTP_ClientSetHeader(h, pcName, "v"), JEV_HTTP_OK);
  }
  ASSERT_EQ(JEV_HTTP_ClientSendHead(h), JEV_HTTP_OK);
  ASSERT_TRUE(rec.WaitFor(kRecvDone));
  Reply reply;
  ASSERT_TRUE(ReadReply(h, &reply));
  EXPECT_EQ(reply.body, "Host: 127.0.0.1:" + std::to_string(s_pPlain->Port()) +
                            "\nX-Requested-With: v\nTermType: v\nContent-Type: v\nUser-Agent: v\n");
}

struct BodyCase {
  const char *pcName;
  const char *pcPath;
  uint32_t uiStatus;
  std::string body;
  std::vector<int> after;  // states after the request's state 2
};

const BodyCase kBodyCases[] = {
    {"Chunked", "/chunked", 200, "part one|part two", {kRecvDone}},
    {"UntilClose", "/toclose", 200, "until close", {kRecvDone, kInterrupted}},
    {"CloseAfterLength", "/closeafter", 200, "last one", {kRecvDone, kInterrupted}},
    {"RedirectNotFollowed", "/redirect", 302, "moved", {kRecvDone}},
    {"NoContent", "/nocontent", 204, "", {kRecvDone}},
    {"NotFound", "/missing", 404, "not found", {kRecvDone}},
};

class HttpBodies : public HttpClientTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(HttpBodies, FramingAndStates) {
  const BodyCase &c = GetParam();
  for (TestServer *pServer : {s_pPlain, s_pTls}) {
    const bool bTls = pServer == s_pTls;
    SCOPED_TRACE(bTls ? "https" : "http");
    StateRecorder &rec = Recorder();
    const uint32_t h = Session(&rec, bTls ? Para(s_pCerts->CaDir()) : nullptr);
    const std::string scheme = bTls ? "https" : "http";
    ASSERT_EQ(Connect(h, &rec, pServer->Url(scheme, "/")), kConnected);
    ASSERT_EQ(
        JEV_HTTP_ClientSetRequestLine(h, "GET", pServer->Url(scheme, c.pcPath).c_str(), "HTTP/1.1"),
        JEV_HTTP_OK);
    ASSERT_EQ(JEV_HTTP_ClientSendHead(h), JEV_HTTP_OK);
    ASSERT_TRUE(rec.WaitFor(c.after.back()));
    std::vector<int> expected = {kConnected, kSendDone};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(rec.States(), expected);
    Reply reply;
    ASSERT_TRUE(ReadReply(h, &reply));
    EXPECT_EQ(reply.uiStatus, c.uiStatus);
    EXPECT_EQ(reply.body, c.body);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpBodies, ::testing::ValuesIn(kBodyCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// A body delimited by the close is whole only when the close is orderly. Over TLS that takes
// close_notify (the /toclose case of HttpBodies); a TLS stream that just stops may have been
// cut by anyone on the path, so receiving failed and nothing of the body is handed out.
TEST_F(HttpClientTest, BodyUntilCloseCutWithoutCloseNotifyFailsOverTls) {
  for (TestServer *pServer : {s_pPlain, s_pTls}) {
    const bool bTls = pServer == s_pTls;
    SCOPED_TRACE(bTls ? "https" : "http");
    StateRecorder &rec = Recorder();
    const uint32_t h = Session(&rec, bTls ? Para(s_pCerts->CaDir()) : nullptr);
    const std::string scheme = bTls ? "https" : "http";
    ASSERT_EQ(Connect(h, &rec, pServer->Url(scheme, "/")), kConnected);
    ASSERT_EQ(
        JEV_HTTP_ClientSetRequestLine(h, "GET", pServer->Url(scheme, "/cut").c_str(), "HTTP/1.1"),
        JEV_HTTP_OK);
    ASSERT_EQ(JEV_HTTP_ClientSendHead(h), JEV_HTTP_OK);
    ASSERT_TRUE(rec.WaitFor(kInterrupted));
    if (!bTls) {
      EXPECT_EQ(rec.States(), (std::vector<int>{kConnected, kSendDone, kRecvDone, kInterrupted}));
      Reply reply;
      ASSERT_TRUE(ReadReply(h, &reply));
      EXPECT_EQ(reply.body, "until close");
      continue;
    }
    EXPECT_EQ(rec.States(), (std::vector<int>{kConnected, kSendDone, kRecvFailed, kInterrupted}));
    char acBuf[64];
    uint32_t uiLen = 0;
    EXPECT_EQ(JEV_HTTP_ClientGetBody(h, acBuf, sizeof(acBuf), &uiLen), JEV_HTTP_ERR_NO_RESPONSE);
  }
}

TEST_F(HttpClientTest, BodyLargerThanBufferIsRefusedNotCut) {
  StateRecorder &rec = Recorder();
  const uint32_t h = Session(&rec);
  ASSERT_EQ(Connect(h, &rec, s_pPlain->Url("http", "/")), kConnected);
  ASSERT_EQ(JEV_HTTP_ClientSetRequestLine(h, "GET", s_pPlain->Url("http", "/big?n=4097").c_str(),
                                          "HTTP/1.1"),
            JEV_HTTP_OK);
  ASSERT_EQ(JEV_HTTP_ClientSendHead(h), JEV_HTTP_OK);
  ASSERT_TRUE(rec.WaitFor(kRecvDone));
  std::vector<char> small(4096, '\0');
  uint32_t uiLen = 7;
  EXPECT_EQ(JEV_HTTP_ClientGetBody(h, small.data(), 4096, &uiLen), JEV_HTTP_ERR_BUF_TOO_SMALL);
  EXPECT_EQ(uiLen, 7u);
  EXPECT_EQ(small[0], '\0');
  // The body is kept whole for a buffer that fits, and handed out once.
  std::vector<char> big(8192, '\0');
  ASSERT_EQ(JEV_HTTP_ClientGetBody(h, big.data(), 8192, &uiLen), JEV_HTTP_OK);
  EXPECT_EQ(uiLen, 4097u);
  EXPECT_EQ(std::string(big.data(), uiLen), std::string(4097, 'x'));
  ASSERT_EQ(JEV_HTTP_ClientGetBody(h, big.data(), 8192, &uiLen), JEV_HTTP_OK);
  EXPECT_EQ(uiLen, 0u);
}

struct FailureCase {
  const char *pcName;
  const char *pcPath;
  std::vector<int> after;        // states after the request's state 2
  const char *pcBody = nullptr;  // the response that stays readable, when one does
};

const FailureCase kFailureCases[] = {
    {"MalformedStatusLine", "/bad", {kProcessFailed, kDisconnected}},
    {"BodyOverClientLimit", "/big?n=1048577", {kProcessFailed, kDisconnected}},
    {"HangupBeforeReply", "/hangup", {kRecvFailed, kInterrupted}},
    // A response must answer a request: a second one to the same request, in the same read
    // or later, ends the connection instead of replacing the first.
    {"TwoResponsesToOneRequest", "/double", {kRecvDone, kProcessFailed, kDisconnected}, "first"},
    {"ResponseNobodyAskedFor", "/late", {kRecvDone, kProcessFailed, kDisconnected}, "first"},
    // Faulty framing that two parsers could split differently.
    {"LengthBesideChunked", "/lengthchunked", {kProcessFailed, kDisconnected}},
    {"ChunkedInHttp10", "/chunked10", {kProcessFailed, kDisconnected}},
};

class HttpFailures : public HttpClientTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HttpFailures, StatesAndSessionStaysUsable) {
  const FailureCase &c = GetParam();
  StateRecorder &rec = Recorder();
  const uint32_t h = Session(&rec);
  ASSERT_EQ(Connect(h, &rec, s_pPlain->Url("http", "/")), kConnected);
  ASSERT_EQ(
      JEV_HTTP_ClientSetRequestLine(h, "GET", s_pPlain->Url("http", c.pcPath).c_str(), "HTTP/1.1"),
      JEV_HTTP_OK);
  ASSERT_EQ(JEV_HTTP_ClientSendHead(h), JEV_HTTP_OK);
  ASSERT_TRUE(rec.WaitFor(c.after.back()));
  std::vector<int> expected = {kConnected, kSendDone};
  expected.insert(expected.end(), c.after.begin(), c.after.end());
  EXPECT_EQ(rec.States(), expected);
  if (c.pcBody != nullptr) {
    Reply first;
    ASSERT_TRUE(ReadReply(h, &first));
    EXPECT_EQ(first.body, c.pcBody);
  }
  // The connection is gone; the session connects again and works.
  uint32_t uiSent = 0;
  EXPECT_EQ(JEV_HTTP_ClientSendBody(h, "x", 1, &uiSent), JEV_HTTP_ERR_NOT_CONNECTED);
  ASSERT_EQ(Connect(h, &rec, s_pPlain->Url("http", "/")), kConnected);
  Reply reply;
  ASSERT_TRUE(Request(h, &rec, "GET", s_pPlain->Url("http", "/hello"), "", &reply));
  EXPECT_EQ(reply.body, "hello world");
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpFailures, ::testing::ValuesIn(kFailureCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// The owner sends its body from the state callback, as the projection client does: each
// state 2 pulls the next piece until nothing is left.
TEST_F(HttpClientTest, LargeBodyGoesOutInPiecesFromTheCallback) {
  std::string body(300 * 1024 + 17, '\0');
  for (size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>('a' + i % 23);
  std::atomic<size_t> uiAt{0};
  std::atomic<bool> bHeadSent{false};
  StateRecorder &rec = Recorder();
  rec.m_onState = [&](uint32_t uiHandle, int iState) {
    if (iState != kSendDone || !bHeadSent.load() || uiAt.load() >= body.size()) return;
    uint32_t uiSent = 0;
    const size_t uiFrom = uiAt.load();
    if (JEV_HTTP_ClientSendBody(uiHandle, body.data() + uiFrom,
                                static_cast<uint32_t>(body.size() - uiFrom),
                                &uiSent) == JEV_HTTP_OK)
      uiAt += uiSent;
  };
  const uint32_t h = Session(&rec, Para(s_pCerts->CaDir()));
  ASSERT_EQ(Connect(h, &rec, s_pTls->Url("https", "/")), kConnected);
  ASSERT_EQ(
      JEV_HTTP_ClientSetRequestLine(h, "POST", s_pTls->Url("https", "/digest").c_str(), "HTTP/1.1"),
      JEV_HTTP_OK);
  ASSERT_EQ(JEV_HTTP_ClientSetHeader(h, "Content-Length", std::to_string(body.size()).c_str()),
            JEV_HTTP_OK);
  bHeadSent = true;
  ASSERT_EQ(JEV_HTTP_ClientSendHead(h), JEV_HTTP_OK);
  ASSERT_TRUE(rec.WaitFor(kRecvDone, 1, 20000));
  EXPECT_EQ(uiAt.load(), body.size());
  // One state 2 for the head and one per piece of at most JEV_HTTP_MAX_BODY_PIECE bytes.
  EXPECT_EQ(rec.Count(kSendDone),
            1 + (body.size() + JEV_HTTP_MAX_BODY_PIECE - 1) / JEV_HTTP_MAX_BODY_PIECE);
  Reply reply;
  ASSERT_TRUE(ReadReply(h, &reply));
  EXPECT_EQ(reply.body, std::to_string(body.size()) + " " + Sha256Hex(body));
}

// ---- TLS verification and versions --------------------------------------------------------

struct TlsCase {
  const char *pcName;
  int iServer;  // 0 CA-signed, 1 self-signed, 2 TLS 1.3 only
  bool bVerify;
  bool bWrongCa;
  JEV_HTTPS_PFN_VERIFY pfnVerify;
  uint32_t uiBits;
  int iExpected;
};

const TlsCase kTlsCases[] = {
    {"RightCaVerified", 0, true, false, nullptr, JEV_HTTPS_PROTO_TLS1_2, kConnected},
    {"WrongCaRefused", 0, true, true, nullptr, JEV_HTTPS_PROTO_TLS1_2, kConnectFailed},
    {"CallbackCannotOverrideFailedChain", 0, true, true, OverridingVerify, JEV_HTTPS_PROTO_TLS1_2,
     kConnectFailed},
    {"CallbackRejectsGoodChain", 0, true, false, RejectingVerify, JEV_HTTPS_PROTO_TLS1_2,
     kConnectFailed},
    {"SelfSignedWithoutVerification", 1, false, false, nullptr, JEV_HTTPS_PROTO_TLS1_2, kConnected},
    {"SelfSignedVerifiedRefused", 1, true, false, nullptr, JEV_HTTPS_PROTO_TLS1_2, kConnectFailed},
    {"Tls12OnlyAgainstTls13Server", 2, false, false, nullptr, JEV_HTTPS_PROTO_TLS1_2,
     kConnectFailed},
};

class HttpsConnect : public HttpClientTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(HttpsConnect, OutcomeOfTheHandshake) {
  const TlsCase &c = GetParam();
  TestServer *apServers[] = {s_pTls, s_pSelf, s_pTls13};
  const std::string caDir =
      !c.bVerify ? std::string() : (c.bWrongCa ? s_pCerts->WrongCaDir() : s_pCerts->CaDir());
  StateRecorder &rec = Recorder();
  const uint32_t h = Session(&rec, Para(caDir, c.pfnVerify, c.uiBits));
  EXPECT_EQ(Connect(h, &rec, apServers[c.iServer]->Url("https", "/")), c.iExpected);
  if (c.iExpected == kConnectFailed) {
    EXPECT_EQ(JEV_HTTP_ClientSendHead(h), JEV_HTTP_ERR_NOT_CONNECTED);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpsConnect, ::testing::ValuesIn(kTlsCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// A peer that asks for a new handshake inside the connection is refused: no second handshake
// runs outside the checks of the first. OpenSSL's server then ends the connection.
TEST_F(HttpClientTest, RenegotiationAskedByThePeerIsRefused) {
  http_test::OpensslServer server(s_pCerts->ServerCert(), s_pCerts->ServerKey(),
                                  s_pDir->File("s_server.out"));
  ASSERT_NE(server.Port(), 0);
  StateRecorder &rec = Recorder();
  const uint32_t h = Session(&rec, Para(s_pCerts->CaDir()));
  const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
  ASSERT_EQ(Connect(h, &rec, url), kConnected);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server's side is done too
  ASSERT_TRUE(server.Command("R"));
  EXPECT_TRUE(rec.WaitFor(kInterrupted, 1, 10000));
  EXPECT_EQ(rec.States(), (std::vector<int>{kConnected, kInterrupted}));
}

TEST_F(HttpClientTest, HandshakeTimesOutAgainstSilentPeer) {
  SilentListener silent;
  // The default handshake time-out is 3 s; the wait is bounded well above it.
  ExpectHandshakeTimeout(silent.Port());
}

TEST_F(HttpClientTest, HandshakeTimesOutAgainstTricklingPeer) {
  http_test::TricklingPeer peer;
  // The peer keeps sending for 60 s; the 3 s handshake time-out must end the attempt first.
  ExpectHandshakeTimeout(peer.Port());
}

TEST_F(HttpClientTest, ConnectToClosedPortFails) {
  int iPort = 0;
  {
    SilentListener probe;  // a port that was free a moment ago, closed again
    iPort = probe.Port();
  }
  StateRecorder &rec = Recorder();
  const uint32_t h = Session(&rec);
  EXPECT_EQ(Connect(h, &rec, "http://127.0.0.1:" + std::to_string(iPort) + "/"), kConnectFailed);
}

// ---- Session life ---------------------------------------------------------------------------

TEST_F(HttpClientTest, DisconnectThenConnectAgain) {
  StateRecorder &rec = Recorder();
  const uint32_t h = Session(&rec, Para(s_pCerts->CaDir()));
  ASSERT_EQ(Connect(h, &rec, s_pTls->Url("https", "/")), kConnected);
  ASSERT_EQ(JEV_HTTP_ClientDisconnect(h), JEV_HTTP_OK);
  // Disconnect returns once the connection is closed.
  EXPECT_EQ(rec.Count(kDisconnected), 1u);
  EXPECT_EQ(JEV_HTTP_ClientDisconnect(h), JEV_HTTP_ERR_NOT_CONNECTED);
  EXPECT_EQ(JEV_HTTP_ClientSendHead(h), JEV_HTTP_ERR_NOT_CONNECTED);
  ASSERT_EQ(Connect(h, &rec, s_pTls->Url("https", "/")), kConnected);
  Reply reply;
  ASSERT_TRUE(Request(h, &rec, "GET", s_pTls->Url("https", "/hello"), "", &reply));
  EXPECT_EQ(reply.body, "hello world");
}

TEST_F(HttpClientTest, StopDeliversClosedThenHandleIsGone) {
  StateRecorder &rec = Recorder();
  const uint32_t h = Session(&rec);
  ASSERT_EQ(Connect(h, &rec, s_pPlain->Url("http", "/")), kConnected);
  EXPECT_EQ(JEV_HTTP_ClientStop(h), JEV_HTTP_OK);
  // Stop returns after state 15 has been delivered: the owner may free its user data now.
  EXPECT_EQ(rec.States(), (std::vector<int>{kConnected, kClosed}));
  EXPECT_EQ(JEV_HTTP_ClientSetTimeout(h, 1), JEV_HTTP_ERR_INVALID_HANDLE);
  EXPECT_EQ(JEV_HTTP_ClientStop(h), JEV_HTTP_ERR_INVALID_HANDLE);

  // Without a connection the session goes at once, with no callback.
  StateRecorder &idle = Recorder();
  const uint32_t hIdle = Session(&idle);
  EXPECT_EQ(JEV_HTTP_ClientStop(hIdle), JEV_HTTP_STOP_DESTROYED);
  EXPECT_TRUE(idle.States().empty());
  EXPECT_EQ(JEV_HTTP_ClientSetTimeout(hIdle, 1), JEV_HTTP_ERR_INVALID_HANDLE);
}

// A callback that stops or disconnects its own session returns at once (no deadlock), and the
// session hears nothing more: no state 15 or 14 that could reach an owner who freed its data
// once its callback had returned. A disconnected session connects again and is heard again.
TEST_F(HttpClientTest, StopAndDisconnectFromInsideTheCallback) {
  for (bool bStop : {true, false}) {
    SCOPED_TRACE(bStop ? "stop" : "disconnect");
    StateRecorder &rec = Recorder();
    rec.m_onState = [bStop](uint32_t uiHandle, int iState) {
      if (iState != kRecvDone) return;
      if (bStop) {
        EXPECT_EQ(JEV_HTTP_ClientStop(uiHandle), JEV_HTTP_OK);
      } else {
        EXPECT_EQ(JEV_HTTP_ClientDisconnect(uiHandle), JEV_HTTP_OK);
      }
    };
    const uint32_t h = Session(&rec);
    ASSERT_EQ(Connect(h, &rec, s_pPlain->Url("http", "/")), kConnected);
    ASSERT_EQ(JEV_HTTP_ClientSetRequestLine(h, "GET", s_pPlain->Url("http", "/hello").c_str(),
                                            "HTTP/1.1"),
              JEV_HTTP_OK);
    ASSERT_EQ(JEV_HTTP_ClientSendHead(h), JEV_HTTP_OK);
    ASSERT_TRUE(rec.WaitFor(kRecvDone));
    if (bStop) {
      EXPECT_EQ(JEV_HTTP_ClientSetTimeout(h, 1), JEV_HTTP_ERR_INVALID_HANDLE);
    } else {
      // The connection closes right after the callback.
      bool bClosed = false;
      for (int i = 0; i < 2000 && !bClosed; ++i) {  // 10 s at most
        bClosed = JEV_HTTP_ClientDisconnect(h) == JEV_HTTP_ERR_NOT_CONNECTED;
        if (!bClosed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_TRUE(bClosed);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(rec.States(), (std::vector<int>{kConnected, kSendDone, kRecvDone}));
    if (!bStop) {
      rec.m_onState = nullptr;  // no callback runs now: the session has no connection
      ASSERT_EQ(Connect(h, &rec, s_pPlain->Url("http", "/")), kConnected);
      EXPECT_EQ(JEV_HTTP_ClientStop(h), JEV_HTTP_OK);
      EXPECT_EQ(rec.States(),
                (std::vector<int>{kConnected, kSendDone, kRecvDone, kConnected, kClosed}));
    }
  }
}

// A callback may stop another session too: that session hears nothing more either.
TEST_F(HttpClientTest, StopOfAnotherSessionFromACallback) {
  StateRecorder &other = Recorder();
  const uint32_t hOther = Session(&other);
  ASSERT_EQ(Connect(hOther, &other, s_pPlain->Url("http", "/")), kConnected);
  StateRecorder &rec = Recorder();
  std::atomic<uint32_t> uiStopResult{0xFFFFFFFFu};
  rec.m_onState = [hOther, &uiStopResult](uint32_t, int iState) {
    if (iState == kConnected) uiStopResult = JEV_HTTP_ClientStop(hOther);
  };
  const uint32_t h = Session(&rec);
  ASSERT_EQ(Connect(h, &rec, s_pPlain->Url("http", "/")), kConnected);
  EXPECT_EQ(uiStopResult.load(), JEV_HTTP_OK);
  EXPECT_EQ(JEV_HTTP_ClientSetTimeout(hOther, 1), JEV_HTTP_ERR_INVALID_HANDLE);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(other.States(), std::vector<int>{kConnected});
  EXPECT_EQ(JEV_HTTP_ClientStop(h), JEV_HTTP_OK);
}

// A callback that takes seconds (as the owner's handler of a granted reply does, opening its
// control channel on this thread) while another thread stops or disconnects the session: the
// call returns only once that callback has returned and its last state has been delivered, so
// the owner may free its user data at once. A late callback would touch freed memory, which the
// sanitizer build reports.
struct SlowCallbackCase {
  const char *pcName;
  bool bStop;
  uint32_t uiCallbackMs;
  int iLastState;
};

const SlowCallbackCase kSlowCallbackCases[] = {
    {"StopWaitsForAFiveSecondCallback", true, 5000, kClosed},
    {"DisconnectWaitsForASlowCallback", false, 1000, kDisconnected},
};

class HttpSlowCallback : public HttpClientTest,
                         public ::testing::WithParamInterface<SlowCallbackCase> {};

TEST_P(HttpSlowCallback, CallReturnsOnlyAfterTheLastCallback) {
  const SlowCallbackCase &c = GetParam();
  std::atomic<bool> bInside{false};
  std::atomic<bool> bReturned{false};
  auto *pRec = new StateRecorder();  // freed as soon as the call has returned
  pRec->m_onState = [&c, &bInside, &bReturned](uint32_t, int iState) {
    if (iState != kRecvDone) return;
    bInside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(c.uiCallbackMs));
    bReturned = true;
  };
  const uint32_t h = Session(pRec);
  ASSERT_EQ(Connect(h, pRec, s_pPlain->Url("http", "/")), kConnected);
  ASSERT_EQ(
      JEV_HTTP_ClientSetRequestLine(h, "GET", s_pPlain->Url("http", "/hello").c_str(), "HTTP/1.1"),
      JEV_HTTP_OK);
  ASSERT_EQ(JEV_HTTP_ClientSendHead(h), JEV_HTTP_OK);
  for (int i = 0; i < 2000 && !bInside.load(); ++i)  // 10 s at most
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(bInside.load());
  const uint32_t uiRc = c.bStop ? JEV_HTTP_ClientStop(h) : JEV_HTTP_ClientDisconnect(h);
  EXPECT_EQ(uiRc, JEV_HTTP_OK);
  EXPECT_TRUE(bReturned.load());
  EXPECT_EQ(pRec->States(), (std::vector<int>{kConnected, kSendDone, kRecvDone, c.iLastState}));
  delete pRec;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // room for a late callback
  if (!c.bStop) {
    EXPECT_EQ(JEV_HTTP_ClientStop(h), JEV_HTTP_STOP_DESTROYED);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpSlowCallback, ::testing::ValuesIn(kSlowCallbackCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// The client's last reference closes and frees what its owner left behind.
TEST_F(HttpClientTest, LastUnInitClosesLeftSessions) {
  ASSERT_EQ(JEV_HTTP_ClientInit(nullptr), JEV_HTTP_OK);  // a second reference
  StateRecorder &rec = Recorder();
  const uint32_t h = Session(&rec, Para(s_pCerts->CaDir()));
  ASSERT_EQ(Connect(h, &rec, s_pTls->Url("https", "/")), kConnected);
  ASSERT_EQ(JEV_HTTP_ClientUnInit(), JEV_HTTP_OK);  // still one left: the session lives
  EXPECT_EQ(JEV_HTTP_ClientSetTimeout(h, 1), JEV_HTTP_OK);
  ASSERT_EQ(JEV_HTTP_ClientUnInit(), JEV_HTTP_OK);
  EXPECT_EQ(JEV_HTTP_ClientSetTimeout(h, 1), JEV_HTTP_ERR_INVALID_HANDLE);
  uint32_t uiHandle = 0;
  EXPECT_EQ(JEV_HTTP_ClientCreat(&uiHandle, StateRecorder::Callback, &rec), JEV_HTTP_ERR_NOT_INIT);
  EXPECT_EQ(JEV_HTTP_ClientUnInit(), JEV_HTTP_ERR_NOT_INIT);
  ASSERT_EQ(JEV_HTTP_ClientInit(nullptr), JEV_HTTP_OK);  // for TearDown
}

int MapTestHost(const char *pcHost, char *pcAddr, uint32_t uiSize) {
  if (std::strcmp(pcHost, "receiver.test") != 0 && std::strcmp(pcHost, "lookup.test") != 0 &&
      std::strcmp(pcHost, "other.test") != 0)
    return 1;
  std::snprintf(pcAddr, uiSize, "127.0.0.1");
  return 0;
}

TEST_F(HttpClientTest, ResolverGivenAtInitNamesTheHost) {
  ASSERT_EQ(JEV_HTTP_ClientUnInit(), JEV_HTTP_OK);
  ASSERT_EQ(JEV_HTTP_ClientInit(MapTestHost), JEV_HTTP_OK);
  StateRecorder &rec = Recorder();
  const uint32_t h = Session(&rec);
  const std::string port = std::to_string(s_pPlain->Port());
  ASSERT_EQ(Connect(h, &rec, "http://receiver.test:" + port + "/"), kConnected);
  Reply reply;
  ASSERT_TRUE(Request(h, &rec, "GET", "http://receiver.test:" + port + "/headers", "", &reply));
  EXPECT_EQ(reply.body.rfind("Host: receiver.test:" + port + "\n", 0), 0u);
  ASSERT_EQ(JEV_HTTP_ClientDisconnect(h), JEV_HTTP_OK);
  ASSERT_EQ(JEV_HTTP_ClientSetRequestLine(h, "GET", "http://unknown.test/", "HTTP/1.1"),
            JEV_HTTP_OK);
  EXPECT_EQ(JEV_HTTP_ClientConnectTo(h), JEV_HTTP_ERR_RESOLVE);
}

// With verification on, a peer reached by name must present a certificate for that name, and
// one reached by an address outside the local network a certificate for that address. The
// server here holds a certificate of the trusted CA for lookup.test only.
struct PeerNameCase {
  const char *pcName;
  const char *pcHost;
  bool bVerify;
  int iExpected;
};

const PeerNameCase kPeerNameCases[] = {
    {"NameMatches", "lookup.test", true, kConnected},
    {"OtherNameRefused", "other.test", true, kConnectFailed},
    {"OtherNameWithoutVerification", "other.test", false, kConnected},
    {"AddressNotInCertificateRefused", "127.0.0.1", true, kConnectFailed},
};

class HttpsPeerName : public HttpClientTest, public ::testing::WithParamInterface<PeerNameCase> {};

TEST_P(HttpsPeerName, CertificateMustNameThePeer) {
  const PeerNameCase &c = GetParam();
  ASSERT_EQ(JEV_HTTP_ClientUnInit(), JEV_HTTP_OK);
  ASSERT_EQ(JEV_HTTP_ClientInit(MapTestHost), JEV_HTTP_OK);
  StateRecorder &rec = Recorder();
  const uint32_t h = Session(&rec, Para(c.bVerify ? s_pCerts->CaDir() : std::string()));
  const std::string url =
      std::string("https://") + c.pcHost + ":" + std::to_string(s_pLookup->Port()) + "/hello";
  ASSERT_EQ(Connect(h, &rec, url), c.iExpected);
  if (c.iExpected != kConnected) return;
  Reply reply;
  ASSERT_TRUE(Request(h, &rec, "GET", url, "", &reply));
  EXPECT_EQ(reply.body, "hello world");
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpsPeerName, ::testing::ValuesIn(kPeerNameCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// The receivers, on the local network, are checked on their chain only; every other address
// must be in the certificate. The edges of each range decide.
TEST(PeerAddress, LocalNetworkRanges) {
  const struct {
    const char *pcAddr;
    bool bLocal;
  } kCases[] = {
      {"10.0.0.1", true},
      {"10.255.255.255", true},
      {"9.255.255.255", false},
      {"11.0.0.0", false},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.15.255.255", false},
      {"172.32.0.0", false},
      {"192.168.1.20", true},
      {"192.169.0.1", false},
      {"169.254.3.4", true},
      {"169.253.0.1", false},
      {"127.0.0.1", false},
      {"8.8.8.8", false},
      {"fe80::1", true},
      {"febf::1", true},
      {"fec0::1", false},
      {"fc00::1", true},
      {"fdff::1", true},
      {"fe00::1", false},
      {"::1", false},
      {"2001:db8::1", false},
      {"::ffff:192.168.0.9", true},
      {"::ffff:8.8.8.8", false},
      {"lookup.test", false},
      {"", false},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.pcAddr);
    EXPECT_EQ(lumora_http::IsLocalNetworkAddress(c.pcAddr), c.bLocal);
  }
}

// ---- Argument and state codes -------------------------------------------------------------

struct ApiCase {
  const char *pcName;
  std::function<uint32_t(uint32_t)> call;  // on a fresh, unconnected session
  uint32_t uiExpected;
};

uint32_t Line(uint32_t h, const char *pcMethod, const char *pcUrl, const char *pcVersion) {
  return JEV_HTTP_ClientSetRequestLine(h, pcMethod, pcUrl, pcVersion);
}

const ApiCase kApiCases[] = {
    {"LineGood", [](uint32_t h) { return Line(h, "POST", "https://[::1]:1444/a?b=c", "HTTP/1.1"); },
     JEV_HTTP_OK},
    {"LineGets", [](uint32_t h) { return Line(h, "GETS", "http://127.0.0.1/", "HTTP/1.0"); },
     JEV_HTTP_OK},
    {"LineUnknownMethod", [](uint32_t h) { return Line(h, "FETCH", "http://h/", "HTTP/1.1"); },
     JEV_HTTP_ERR_PARA},
    {"LineLowerCaseMethod", [](uint32_t h) { return Line(h, "get", "http://h/", "HTTP/1.1"); },
     JEV_HTTP_ERR_PARA},
    {"LineUnknownVersion", [](uint32_t h) { return Line(h, "GET", "http://h/", "HTTP/2"); },
     JEV_HTTP_ERR_PARA},
    {"LineNullUrl", [](uint32_t h) { return Line(h, "GET", nullptr, "HTTP/1.1"); },
     JEV_HTTP_ERR_PARA},
    {"UrlOtherScheme", [](uint32_t h) { return Line(h, "GET", "ftp://h/", "HTTP/1.1"); },
     JEV_HTTP_ERR_BAD_URL},
    {"UrlNoHost", [](uint32_t h) { return Line(h, "GET", "http:///x", "HTTP/1.1"); },
     JEV_HTTP_ERR_BAD_URL},
    {"UrlBlank", [](uint32_t h) { return Line(h, "GET", "http://h/a b", "HTTP/1.1"); },
     JEV_HTTP_ERR_BAD_URL},
    {"UrlLineBreak",
     [](uint32_t h) { return Line(h, "GET", "http://h/\r\nX-Injected: 1", "HTTP/1.1"); },
     JEV_HTTP_ERR_BAD_URL},
    {"UrlPortZero", [](uint32_t h) { return Line(h, "GET", "http://h:0/", "HTTP/1.1"); },
     JEV_HTTP_ERR_BAD_URL},
    {"UrlPortTooBig", [](uint32_t h) { return Line(h, "GET", "http://h:65536/", "HTTP/1.1"); },
     JEV_HTTP_ERR_BAD_URL},
    {"UrlEmptyPort", [](uint32_t h) { return Line(h, "GET", "http://h:/", "HTTP/1.1"); },
     JEV_HTTP_ERR_BAD_URL},
    {"UrlUserInfo", [](uint32_t h) { return Line(h, "GET", "http://u:p@h/", "HTTP/1.1"); },
     JEV_HTTP_ERR_BAD_URL},
    {"UrlOpenBracket", [](uint32_t h) { return Line(h, "GET", "http://[::1/", "HTTP/1.1"); },
     JEV_HTTP_ERR_BAD_URL},
    {"UrlTooLong",
     [](uint32_t h) {
       const std::string url = "http://h/" + std::string(JEV_HTTP_MAX_URL_LEN, 'a');
       return Line(h, "GET", url.c_str(), "HTTP/1.1");
     },
     JEV_HTTP_ERR_BAD_URL},
    {"HeaderGood", [](uint32_t h) { return JEV_HTTP_ClientSetHeader(h, "SessionID", "abc"); },
     JEV_HTTP_OK},
    {"HeaderEmptyValue", [](uint32_t h) { return JEV_HTTP_ClientSetHeader(h, "A", ""); },
     JEV_HTTP_OK},
    {"HeaderEmptyName", [](uint32_t h) { return JEV_HTTP_ClientSetHeader(h, "", "v"); },
     JEV_HTTP_ERR_PARA},
    {"HeaderNameWithSpace", [](uint32_t h) { return JEV_HTTP_ClientSetHeader(h, "A B", "v"); },
     JEV_HTTP_ERR_PARA},
    {"HeaderValueLineBreak",
     [](uint32_t h) { return JEV_HTTP_ClientSetHeader(h, "SessionID", "a\r\nX-Injected: 1"); },
     JEV_HTTP_ERR_PARA},
    {"HeaderNull", [](uint32_t h) { return JEV_HTTP_ClientSetHeader(h, "A", nullptr); },
     JEV_HTTP_ERR_PARA},
    {"HeaderTooMany",
     [](uint32_t h) {
       for (uint32_t i = 0; i < JEV_HTTP_MAX_HEADERS; ++i) {
         if (JEV_HTTP_ClientSetHeader(h, "A", "v") != JEV_HTTP_OK) return 1u;
       }
       return JEV_HTTP_ClientSetHeader(h, "A", "v");
     },
     JEV_HTTP_ERR_TOO_LARGE},
    {"ConnectWithoutLine", [](uint32_t h) { return JEV_HTTP_ClientConnectTo(h); },
     JEV_HTTP_ERR_NO_URL},
    {"ConnectHttpsWithoutTls",
     [](uint32_t h) {
       (void)Line(h, "POST", "https://127.0.0.1:1444/", "HTTP/1.1");
       return JEV_HTTP_ClientConnectTo(h);
     },
     JEV_HTTP_ERR_NO_SSL_PARA},
    {"SendHeadWithoutLine", [](uint32_t h) { return JEV_HTTP_ClientSendHead(h); },
     JEV_HTTP_ERR_NO_URL},
    {"SendHeadUnconnected",
     [](uint32_t h) {
       (void)Line(h, "POST", "http://127.0.0.1/", "HTTP/1.1");
       return JEV_HTTP_ClientSendHead(h);
     },
     JEV_HTTP_ERR_NOT_CONNECTED},
    {"SendBodyNullCount", [](uint32_t h) { return JEV_HTTP_ClientSendBody(h, "x", 1, nullptr); },
     JEV_HTTP_ERR_PARA},
    {"SendBodyNullData",
     [](uint32_t h) {
       uint32_t uiSent = 0;
       return JEV_HTTP_ClientSendBody(h, nullptr, 1, &uiSent);
     },
     JEV_HTTP_ERR_PARA},
    {"SendBodyUnconnected",
     [](uint32_t h) {
       uint32_t uiSent = 0;
       return JEV_HTTP_ClientSendBody(h, "x", 1, &uiSent);
     },
     JEV_HTTP_ERR_NOT_CONNECTED},
    {"StatusWithoutResponse",
     [](uint32_t h) {
       uint32_t uiStatus = 0;
       return JEV_HTTP_ClientGetStatusLine(h, nullptr, 0, &uiStatus, nullptr, 0);
     },
     JEV_HTTP_ERR_NO_RESPONSE},
    {"StatusNullCode",
     [](uint32_t h) { return JEV_HTTP_ClientGetStatusLine(h, nullptr, 0, nullptr, nullptr, 0); },
     JEV_HTTP_ERR_PARA},
    {"BodyWithoutResponse",
     [](uint32_t h) {
       char acBuf[4];
       uint32_t uiLen = 0;
       return JEV_HTTP_ClientGetBody(h, acBuf, sizeof(acBuf), &uiLen);
     },
     JEV_HTTP_ERR_NO_RESPONSE},
    {"BodyNullBuffer",
     [](uint32_t h) {
       uint32_t uiLen = 0;
       return JEV_HTTP_ClientGetBody(h, nullptr, 4, &uiLen);
     },
     JEV_HTTP_ERR_PARA},
    {"DisconnectUnconnected", [](uint32_t h) { return JEV_HTTP_ClientDisconnect(h); },
     JEV_HTTP_ERR_NOT_CONNECTED},
    {"TlsNullParameters", [](uint32_t h) { return JEV_HTTP_ClientSetSslCtrlHandle(h, nullptr); },
     JEV_HTTPS_ERR_PARA},
    {"TlsUnfinalisedParameters",
     [](uint32_t h) {
       JEV_HTTPS_CtlPara *p = nullptr;
       (void)JEV_HTTPS_CreateCtlPara(&p);
       const uint32_t uiRc = JEV_HTTP_ClientSetSslCtrlHandle(h, p);
       (void)JEV_HTTPS_DestroyCtlPara(p);
       return uiRc;
     },
     JEV_HTTPS_ERR_NOT_FINALISED},
};

class HttpApiCodes : public HttpClientTest, public ::testing::WithParamInterface<ApiCase> {};

TEST_P(HttpApiCodes, OnFreshSession) {
  StateRecorder &rec = Recorder();
  const uint32_t h = Session(&rec);
  EXPECT_EQ(GetParam().call(h), GetParam().uiExpected);
  EXPECT_EQ(JEV_HTTP_ClientStop(h), JEV_HTTP_STOP_DESTROYED);
  EXPECT_TRUE(rec.States().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpApiCodes, ::testing::ValuesIn(kApiCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// A handle that is gone is refused by every function that takes one.
TEST_F(HttpClientTest, GoneHandleRefusedEverywhere) {
  StateRecorder &rec = Recorder();
  const uint32_t h = Session(&rec);
  ASSERT_EQ(JEV_HTTP_ClientStop(h), JEV_HTTP_STOP_DESTROYED);
  char acBuf[8];
  uint32_t uiValue = 0;
  const uint32_t auiCodes[] = {
      JEV_HTTP_ClientSetTimeout(h, 1),
      JEV_HTTP_ClientSetSslCtrlHandle(h, Para("")),
      JEV_HTTP_ClientSetRequestLine(h, "GET", "http://h/", "HTTP/1.1"),
      JEV_HTTP_ClientDelAllHeader(h),
      JEV_HTTP_ClientSetHeader(h, "A", "b"),
      JEV_HTTP_ClientConnectTo(h),
      JEV_HTTP_ClientSendHead(h),
      JEV_HTTP_ClientSendBody(h, "x", 1, &uiValue),
      JEV_HTTP_ClientGetStatusLine(h, nullptr, 0, &uiValue, nullptr, 0),
      JEV_HTTP_ClientGetBody(h, acBuf, sizeof(acBuf), &uiValue),
      JEV_HTTP_ClientDisconnect(h),
      JEV_HTTP_ClientStop(h),
      JEV_HTTP_ClientSetTimeout(0, 1),
      JEV_HTTP_ClientSetTimeout(0xFFFFFFFFu, 1),
  };
  for (size_t i = 0; i < sizeof(auiCodes) / sizeof(auiCodes[0]); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(auiCodes[i], JEV_HTTP_ERR_INVALID_HANDLE);
  }
  EXPECT_TRUE(rec.States().empty());
}

TEST_F(HttpClientTest, CreateArguments) {
  StateRecorder &rec = Recorder();
  uint32_t uiHandle = 0;
  EXPECT_EQ(JEV_HTTP_ClientCreat(nullptr, StateRecorder::Callback, &rec), JEV_HTTP_ERR_PARA);
  EXPECT_EQ(JEV_HTTP_ClientCreat(&uiHandle, nullptr, &rec), JEV_HTTP_ERR_PARA);
  EXPECT_EQ(uiHandle, 0u);
  // Every slot can be used, and one more is refused.
  std::vector<uint32_t> handles;
  for (uint32_t i = 0; i < JEV_HTTP_MAX_SESSIONS; ++i) {
    ASSERT_EQ(JEV_HTTP_ClientCreat(&uiHandle, StateRecorder::Callback, &rec), JEV_HTTP_OK);
    handles.push_back(uiHandle);
  }
  EXPECT_EQ(JEV_HTTP_ClientCreat(&uiHandle, StateRecorder::Callback, &rec),
            JEV_HTTP_ERR_NO_FREE_HANDLE);
  for (uint32_t h : handles)
    EXPECT_EQ(JEV_HTTP_ClientStop(h), JEV_HTTP_STOP_DESTROYED);
  // A slot used again gives a new handle; the old one stays refused.
  ASSERT_EQ(JEV_HTTP_ClientCreat(&uiHandle, StateRecorder::Callback, &rec), JEV_HTTP_OK);
  EXPECT_NE(uiHandle, handles[0]);
  EXPECT_EQ(JEV_HTTP_ClientSetTimeout(handles[0], 1), JEV_HTTP_ERR_INVALID_HANDLE);
  EXPECT_EQ(JEV_HTTP_ClientStop(uiHandle), JEV_HTTP_STOP_DESTROYED);
}

}  // namespace
