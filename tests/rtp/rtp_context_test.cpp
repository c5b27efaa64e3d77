// Instances, handles and the context table, through the public Rtp functions.
#include <string>
#include <vector>

#include "rtp/rtp_internal.h"
#include "rtp_test_util.h"

namespace {

using rtptest::InstanceHolder;
using rtptest::TraceLog;

::testing::Environment *const g_pEnv = ::testing::AddGlobalTestEnvironment(new rtptest::RtpStack);

class RtpContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rtptest::EnableTrace(true);
    TraceLog::Get().Clear();
  }
  void TearDown() override { rtptest::EnableTrace(false); }

  RtpHandle Create(RtpInstanceType eType, RtpInstanceDir eDir) {
    RtpHandle handle = 0;
    EXPECT_EQ(RtpCreateInstance(nullptr, m_lock.Get(), eType, eDir, &handle), 0u);
    return handle;
  }

  PlaxMutex m_lock{true};
};

TEST_F(RtpContextTest, HandleCarriesSlotKindAndDirection) {
  InstanceHolder rtp(Create(RTP_INSTANCE_RTP, RTP_DIR_SEND));
  InstanceHolder trans(Create(RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV));
  ASSERT_NE(rtp.handle, 0u);
  EXPECT_EQ(rtp.handle & 0xFFu, 0u) << "the first free slot, 0, is usable";
  EXPECT_EQ((rtp.handle >> 8) & 0xFu, 1u);
  EXPECT_EQ((rtp.handle >> 12) & 0xFu, 1u);
  EXPECT_EQ(trans.handle & 0xFFu, 1u);
  EXPECT_EQ((trans.handle >> 8) & 0xFu, 3u);
  EXPECT_EQ((trans.handle >> 12) & 0xFu, 3u);
  EXPECT_EQ(trans.handle >> 32, 0u);

  char acText[512] = {0};
  RtpPrintContext(acText, sizeof(acText));
  const std::string text(acText);
  EXPECT_NE(text.find("type=rtp       dir=send ref=1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("type=transport dir=sendrecv ref=1\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Total=2\r\n"), std::string::npos) << text;
}

TEST_F(RtpContextTest, EmptyTablePrintsOnlyTheTotal) {
  char acText[64] = {0};
  EXPECT_EQ(RtpPrintContext(acText, sizeof(acText)), 9u);
  EXPECT_STREQ(acText, "Total=0\r\n");
}

struct BadCreateCase {
  const char *pcName;
  bool bNullLock;
  bool bNullOut;
  uint32_t uiType;
  uint32_t uiDir;
};
const BadCreateCase kBadCreateCases[] = {
    {"NullLock", true, false, RTP_INSTANCE_RTP, RTP_DIR_SEND},
    {"NullOut", false, true, RTP_INSTANCE_RTP, RTP_DIR_SEND},
    {"TypeFour", false, false, 4, RTP_DIR_SEND},
    {"DirectionFour", false, false, RTP_INSTANCE_RTP, 4},
    {"CommonHasNoRecord", false, false, RTP_INSTANCE_COMMON, RTP_DIR_SEND},
};

class RtpBadCreate : public RtpContextTest, public ::testing::WithParamInterface<BadCreateCase> {};

TEST_P(RtpBadCreate, RefusedWithInvalidParams) {
  const BadCreateCase &c = GetParam();
  RtpHandle handle = 0x1234;
  EXPECT_EQ(RtpCreateInstance(nullptr, c.bNullLock ? nullptr : m_lock.Get(),
                              static_cast<RtpInstanceType>(c.uiType),
                              static_cast<RtpInstanceDir>(c.uiDir), c.bNullOut ? nullptr : &handle),
            1u);
  EXPECT_EQ(handle, 0x1234u) << "the output is written only on success";
  EXPECT_TRUE(TraceLog::Get().Contains("[common][error][RtpCreateInstance]"));
  EXPECT_TRUE(TraceLog::Get().Contains("Invaild params"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RtpBadCreate, ::testing::ValuesIn(kBadCreateCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// Handles that never name a live instance are refused by every operation, whatever the kind.
TEST_F(RtpContextTest, ForeignAndStaleHandlesAreRefused) {
  InstanceHolder rtp(Create(RTP_INSTANCE_RTP, RTP_DIR_SEND));
  InstanceHolder trans(Create(RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV));
  const RtpHandle live = rtp.handle;
  const std::vector<std::pair<const char *, RtpHandle>> foreign = {
      {"zero", 0},
      {"slot 255", (live & ~0xFFull) | 0xFFu},
      {"high bits", live | (1ull << 40)},
      {"other tag", live ^ (1ull << 16)},
      {"other direction", live ^ (3ull << 12)},
  };
  for (const auto &c : foreign) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(RtpCopyInstance(c.second), 0u);
    EXPECT_EQ(RtpSetPayload(c.second, 96), 1u);
    EXPECT_EQ(RtpComSetSync(c.second, m_lock.Get()), 1u);
  }
  // A handle of another kind is refused by the kind's operations.
  RtpNwAddress stAddr = rtptest::LoopbackAddr(5004);
  EXPECT_EQ(TransportSetRemoteAddr(rtp.handle, &stAddr, 0), 1u);
  EXPECT_EQ(RtpConfigCache(trans.handle, RTP_CACHE_NACK), 1u);
  EXPECT_TRUE(TraceLog::Get().Contains("Invaild instance"));

  // Destroyed: the caller's handle is cleared, a copy of it is stale.
  RtpHandle stale = rtp.handle;
  RtpDestoryInstance(&rtp.handle);
  EXPECT_EQ(rtp.handle, 0u);
  TraceLog::Get().Clear();
  EXPECT_EQ(RtpCopyInstance(stale), 0u);
  RtpHandle again = stale;
  RtpDestoryInstance(&again);
  EXPECT_EQ(again, stale) << "an invalid handle is left as it was";
  EXPECT_TRUE(TraceLog::Get().Contains("Invaild context"));

  // The slot is reused with a fresh tag; the old handle still fails unless the tags collide.
  InstanceHolder reused(Create(RTP_INSTANCE_RTP, RTP_DIR_SEND));
  EXPECT_EQ(reused.handle & 0xFFu, stale & 0xFFu);
  if (reused.handle != stale) {
    EXPECT_EQ(RtpCopyInstance(stale), 0u);
  }
}

TEST_F(RtpContextTest, CopiedInstanceLivesUntilItsLastReference) {
  RtpHandle handle = Create(RTP_INSTANCE_RTP, RTP_DIR_SEND);
  EXPECT_EQ(RtpCopyInstance(handle), handle);
  RtpHandle first = handle;
  RtpDestoryInstance(&first);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(RtpSetPayload(handle, 96), 0u) << "one reference is left";
  char acText[256] = {0};
  RtpPrintContext(acText, sizeof(acText));
  EXPECT_NE(std::string(acText).find("ref=1"), std::string::npos);
  RtpHandle second = handle;
  RtpDestoryInstance(&second);
  EXPECT_EQ(RtpSetPayload(handle, 96), 1u);
}

TEST_F(RtpContextTest, TableHolds255InstancesAndCountsNoMore) {
  std::vector<RtpHandle> handles;
  for (uint32_t i = 0; i < RTP_MAX_CONTEXTS; ++i) {
    RtpHandle handle = 0;
    ASSERT_EQ(RtpCreateInstance(nullptr, m_lock.Get(), RTP_INSTANCE_RTP, RTP_DIR_SEND, &handle), 0u)
        << i;
    handles.push_back(handle);
  }
  EXPECT_EQ(handles.back() & 0xFFu, 254u);
  RtpHandle extra = 0xABCD;
  EXPECT_EQ(
      RtpCreateInstance(nullptr, m_lock.Get(), RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV, &extra),
      1u);
  EXPECT_EQ(extra, 0xABCDu);
  for (RtpHandle &handle : handles)
    RtpDestoryInstance(&handle);
  char acText[32] = {0};
  RtpPrintContext(acText, sizeof(acText));
  EXPECT_STREQ(acText, "Total=0\r\n");
}

TEST_F(RtpContextTest, PrintInstanceDescribesKindDirectionAndHandle) {
  InstanceHolder rtp(Create(RTP_INSTANCE_RTP, RTP_DIR_RECV));
  char acText[4096];
  std::memset(acText, 'x', sizeof(acText));
  const uint32_t uiLen = RtpPrintInstance(rtp.handle, acText, sizeof(acText));
  char acExpect[64];
  snprintf(acExpect, sizeof(acExpect), "rtp recv [0x%lx]\r\n",
           static_cast<unsigned long>(rtp.handle));
  EXPECT_EQ(std::strncmp(acText, acExpect, strlen(acExpect)), 0) << acText;
  EXPECT_NE(std::strstr(acText, "Qualities"), nullptr) << "the instance's own dump follows";
  EXPECT_EQ(uiLen, strlen(acText));

  const uint32_t uiBad = RtpPrintInstance(0x77, acText, sizeof(acText));
  EXPECT_STREQ(acText, "Invaild instance id 0x77\r\n");
  EXPECT_EQ(uiBad, strlen(acText));
  EXPECT_EQ(RtpPrintInstance(rtp.handle, acText, 0), 0u);
  EXPECT_EQ(RtpPrintInstance(rtp.handle, nullptr, 10), 0u);
}

TEST_F(RtpContextTest, SetSyncMovesTheInstanceToAnotherLock) {
  InstanceHolder rtp(Create(RTP_INSTANCE_RTP, RTP_DIR_SEND));
  PlaxMutex other(true);
  EXPECT_EQ(RtpComSetSync(rtp.handle, other.Get()), 0u);
  {
    // Holding the old lock no longer serialises the instance; the operation takes the new one.
    PlaxScopedLock old(m_lock.Get());
    EXPECT_EQ(RtpSetPayload(rtp.handle, 97), 0u);
  }
  EXPECT_EQ(RtpComSetSync(rtp.handle, nullptr), 1u);
  TraceLog::Get().Clear();
  EXPECT_EQ(RtpComSetSync(0x12, other.Get()), 1u);
  EXPECT_TRUE(TraceLog::Get().Contains("Invaild handle 12"));
  EXPECT_EQ(RtpComSetSync(rtp.handle, m_lock.Get()), 0u);  // back before `other` is destroyed
}

TEST_F(RtpContextTest, TraceIsSilentUntilSwitchedOnAndDropsLongMessages) {
  rtptest::EnableTrace(false);
  TraceLog::Get().Clear();
  RtpHandle handle = 0;
  EXPECT_EQ(RtpCreateInstance(nullptr, nullptr, RTP_INSTANCE_RTP, RTP_DIR_SEND, &handle), 1u);
  EXPECT_EQ(TraceLog::Get().Size(), 0u);

  RtpSetDbgLevel(0, 0, 1);  // common, error only
  RtpSetDbgLevel(0, 5, 1);  // no such level: nothing changes
  RtpSetDbgLevel(7, 4, 1);  // no such module
  EXPECT_EQ(RtpCreateInstance(nullptr, nullptr, RTP_INSTANCE_RTP, RTP_DIR_SEND, &handle), 1u);
  EXPECT_EQ(TraceLog::Get().Size(), 1u);
  EXPECT_TRUE(TraceLog::Get().Contains("][error][RtpCreateInstance]["));
  EXPECT_TRUE(TraceLog::Get().Contains("] Invaild params\r\n"));

  // A message of more than 127 characters is not output at all; 127 still is.
  TraceLog::Get().Clear();
  const std::string fits(127, 'a');
  const std::string tooLong(128, 'b');
  RtpDbgTrace(0, 0, "%s", fits.c_str());
  RtpDbgTrace(0, 0, "%s", tooLong.c_str());
  EXPECT_EQ(TraceLog::Get().Size(), 1u);
  EXPECT_TRUE(TraceLog::Get().Contains("[common][error]" + fits + "\r\n"));
  RtpSetDbgLevel(0, 4, 0);
}

}  // namespace
