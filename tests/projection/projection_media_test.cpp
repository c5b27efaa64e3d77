// The screen channel's tables and arithmetic, the media session over the recording media
// service, the capture callbacks, and the latest-frame slot and audio queue with the pixel
// buffers' ownership.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "media_recorder.h"
#include "projection/media/projection_client_media_internal.h"
#include "shims/cv_pixel_buffer.h"
#include "shims/device_info.h"

namespace {

// ---- Frame-rate cap ----------------------------------------------------------------------

struct CapCase {
  const char *pcName;
  uint32_t uiProtocolType;  // channel protocol type
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiKbps;
  uint32_t uiBaseRate;
  uint32_t uiStartRate;
  uint32_t uiExpected;
};

class MediaFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    LumoraMediaRecorderReset();
    ASSERT_EQ(PROJECTION_E_OK, ProjectionClientTcpInit());
    // The tests drive the media side directly and free its records at will: the screen-size
    // timer, whose tick reads them, is stopped (the client's shut-down stops it first too).
    ASSERT_TRUE(ProjectionClientTcpStop());
    ASSERT_EQ(PROJECTION_E_OK, ProjectionClientInitMediaService());
    m_pstBasic = ProjectionClientGetVelBasic();
    ASSERT_NE(nullptr, m_pstBasic);
  }
  void TearDown() override {
    (void)ProjectionClientUninitMediaService();
    (void)ProjectionClientTcpUninit();
    LumoraMediaRecorderReset();
    UIDeviceSetIsPad(0);
  }
  ProjectionClientVelBasic *m_pstBasic = nullptr;
};

class FrameCapTest : public MediaFixture, public ::testing::WithParamInterface<CapCase> {};

TEST_P(FrameCapTest, CapsByPictureSizeAndBandwidth) {
  const CapCase &c = GetParam();
  tagMEDIA_CHAN_PARAMS stParams{};
  stParams.uiBandwidth = c.uiKbps;
  stParams.stVideoParam.enProtocolType = c.uiProtocolType;
  stParams.stVideoParam.uiWidth = c.uiWidth;
  stParams.stVideoParam.uiHeight = c.uiHeight;
  stParams.stVideoParam.uiFrameRate = c.uiStartRate;
  m_pstBasic->uiBaseFrameRate = c.uiBaseRate;
  AdjustFrameRateByMacroBlockTable(&stParams);
  EXPECT_EQ(c.uiExpected, stParams.stVideoParam.uiFrameRate);
}

// Protocol types: 0 software H.264 (code 2), 2 (code 3), 5 hardware (code 6).
const CapCase kCapCases[] = {
    {"hd720_1920k_row62", 0, 1280, 720, 1920, 60, 10, 30},
    {"hd720_800k_row60", 0, 1280, 720, 800, 60, 10, 20},
    {"hd720_base_rate_is_lower", 0, 1280, 720, 800, 15, 10, 15},
    {"fullhd_hw_2500k_row51", 5, 1920, 1080, 2500, 60, 10, 30},
    {"fullhd_hw_2700k_row52", 5, 1920, 1080, 2700, 60, 10, 60},
    {"small_picture_only_mb1_rows", 0, 320, 240, 200, 60, 10, 15},
    {"small_picture_first_mb1_row", 0, 320, 240, 50, 60, 7, 5},
    {"above_every_bound_unchanged", 2, 1280, 720, 3000, 60, 17, 17},
    {"bound_equal_is_not_greater", 0, 1280, 720, 700, 60, 10, 20},
    {"unknown_protocol_unchanged", 1, 1280, 720, 500, 60, 12, 12},
};

INSTANTIATE_TEST_SUITE_P(Table, FrameCapTest, ::testing::ValuesIn(kCapCases),
                         [](const ::testing::TestParamInfo<CapCase> &info) {
                           return std::string(info.param.pcName);
                         });

// ---- Conversions -------------------------------------------------------------------------

struct FormatCase {
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiCode;
};

class FormatCodeTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatCodeTest, FirstRowWithTheExactSize) {
  EXPECT_EQ(GetParam().uiCode, ProjectionClientFormatCode(GetParam().uiWidth, GetParam().uiHeight));
}

INSTANTIATE_TEST_SUITE_P(Table, FormatCodeTest,
                         ::testing::Values(FormatCase{640, 480, 14}, FormatCase{1920, 1080, 57},
                                           FormatCase{1024, 576, 23}, FormatCase{848, 480, 18},
                                           FormatCase{7680, 4800, 89},
                                           FormatCase{128, 96, PROJECTION_FORMAT_NONE},
                                           FormatCase{1281, 720, PROJECTION_FORMAT_NONE},
                                           FormatCase{720, 1280, PROJECTION_FORMAT_NONE}));

struct LevelCase {
  uint32_t uiProtocol;
  uint32_t uiCode;
  uint16_t usStart;
  uint16_t usExpected;
};

class LevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelTest, ReceiverCodeToLevelIdc) {
  uint16_t usLevel = GetParam().usStart;
  EXPECT_EQ(GetParam().uiCode,
            ProjectionClientConvertLevel(GetParam().uiProtocol, GetParam().uiCode, &usLevel));
  EXPECT_EQ(GetParam().usExpected, usLevel);
}

INSTANTIATE_TEST_SUITE_P(Table, LevelTest,
                         ::testing::Values(LevelCase{6, 15, 40, 10}, LevelCase{6, 71, 40, 31},
                                           LevelCase{6, 85, 31, 40}, LevelCase{6, 113, 40, 51},
                                           LevelCase{1, 64, 40, 30},
                                           LevelCase{6, 86, 40, PROJECTION_LEVEL_UNKNOWN},
                                           LevelCase{6, 0, 40, PROJECTION_LEVEL_UNKNOWN},
                                           // Codes 2 and 3 keep the channel's level.
                                           LevelCase{2, 85, 31, 31}, LevelCase{3, 113, 40, 40}));

TEST(ProtocolConversion, BothDirections) {
  const uint32_t auiCodes[][2] = {{1, 1}, {2, 0}, {3, 2}, {6, 5}};
  for (const auto &pair : auiCodes) {
    uint32_t uiType = 99;
    EXPECT_EQ(0u, ConvertProto2ChanParam(pair[0], &uiType));
    EXPECT_EQ(pair[1], uiType) << pair[0];
  }
  uint32_t uiType = 99;
  EXPECT_EQ(0u, ConvertProto2ChanParam(4, &uiType));
  EXPECT_EQ(99u, uiType);  // an unknown code leaves the target
  EXPECT_EQ(2u, ProjectionClientChanProto2MsgCode(0));
  EXPECT_EQ(3u, ProjectionClientChanProto2MsgCode(2));
  EXPECT_EQ(3u, ProjectionClientChanProto2MsgCode(3));
  EXPECT_EQ(6u, ProjectionClientChanProto2MsgCode(5));
  EXPECT_EQ(7u, ProjectionClientChanProto2MsgCode(1));
}

TEST(FrameTableLoad, RowLimitsAndBuiltInRows) {
  uint32_t uiSize = 0;
  const ProjectionClientFrameAdjustRow *pstRows = ProjectionClientGetFrameSet(&uiSize);
  EXPECT_EQ(1824u, uiSize);
  // Spot rows from the documented order.
  EXPECT_EQ(6u, pstRows[0].uiProtocol);
  EXPECT_EQ(135000u, pstRows[0].uiBandWidth);
  EXPECT_EQ(2700000u, pstRows[51].uiBandWidth);
  EXPECT_EQ(60u, pstRows[52].uiFrameRate);
  EXPECT_EQ(10000000u, pstRows[62].uiBandWidth);
  EXPECT_EQ(1u, pstRows[113].uiPicMBs);
  EXPECT_EQ(60u, pstRows[113].uiFrameRate);

  std::vector<ProjectionClientFrameAdjustRow> vecRows(151, pstRows[0]);
  ProjectionClientFrameAdjustTable stTable{};
  ProjectionClientFrameAdjustTable stSrc{151, vecRows.data()};
  EXPECT_EQ(1u, ProjectionConfigSetFrameAdjustParamTable(&stTable, &stSrc, 1));
  EXPECT_EQ(0u, stTable.uiTableRowNum);
  stSrc.uiTableRowNum = 150;
  EXPECT_EQ(0u, ProjectionConfigSetFrameAdjustParamTable(&stTable, &stSrc, 0));
  EXPECT_EQ(150u, stTable.uiTableRowNum);
  stSrc.uiTableRowNum = 0;
  EXPECT_EQ(1u, ProjectionConfigSetFrameAdjustParamTable(&stTable, &stSrc, 1));
  EXPECT_EQ(150u, stTable.uiTableRowNum);  // a refused load keeps the table
  EXPECT_EQ(1u, ProjectionClientInitAuxFrameAdjustTable(&stTable, nullptr, 16));
  EXPECT_EQ(1u, ProjectionClientInitAuxFrameAdjustTable(&stTable, pstRows, 151 * 16));
  EXPECT_EQ(0u, stTable.uiTableRowNum);  // a failed initial load empties the target
  EXPECT_EQ(nullptr, stTable.pstTableParamsSet);
  ProjectionClientFreeFrameAdjustTable(&stTable);
}

// ---- Capability hand-off and the channel -------------------------------------------------

std::vector<uint8_t> CapsBody(uint32_t uiProtocol, uint32_t uiLevel, uint32_t uiProfile,
                              uint32_t uiFps, uint32_t uiKbps, uint8_t ucMouse) {
  std::vector<uint8_t> vec(PROJECTION_COMMON_CAPS_LEN + 8, 0);  // longer bodies are fine
  auto put = [&vec](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      vec[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, uiProtocol);
  put(4, uiLevel);
  put(8, uiProfile);
  put(16, uiFps);
  put(20, uiKbps);
  put(80, 0x1234);
  put(84, 0x5678);
  vec[88] = ucMouse;
  return vec;
}

TEST_F(MediaFixture, ShortCapabilityBodyIsRefused) {
  std::vector<uint8_t> vec = CapsBody(2, 85, 8, 30, 2000, 0);
  int32_t iFull = 0;
  EXPECT_EQ(PROJECTION_E_ERROR_PARAM_ERROR,
            ProjectionClientMediaSetCommonCaps(1, vec.data(), 91, &iFull, 0));
  EXPECT_EQ(0, iFull);
}

TEST_F(MediaFixture, SessionReusedAndChannelOpenedOnce) {
  uint32_t uiId = 0;
  ASSERT_EQ(0u, ProjectionClientCreateSession("x", &uiId));
  ASSERT_NE(0u, uiId);
  uint32_t uiSecond = 777;
  EXPECT_EQ(0u, ProjectionClientCreateSession("x", &uiSecond));
  EXPECT_EQ(777u, uiSecond);
  EXPECT_EQ(1u, LumoraMediaRecorderCount("MEDIA_CreateSession"));
  EXPECT_EQ(1u, ProjectionClientCreateSession(nullptr, &uiSecond));

  const std::vector<uint8_t> vec = CapsBody(2, 85, 8, 30, 2000, 0);
  int32_t iFull = 0;
  ASSERT_EQ(0u, ProjectionClientMediaSetCommonCaps(uiId, vec.data(),
                                                   static_cast<uint32_t>(vec.size()), &iFull, 0));
  EXPECT_EQ(1, iFull);
  const tagMEDIA_CHAN_PARAMS &p = m_pstBasic->stChanParams;
  EXPECT_EQ(2000u, p.uiBandwidth);
  EXPECT_EQ(2660u, p.stVideoParam.uiMaxDataRate);
  EXPECT_EQ(100u, p.stVideoParam.ucProfile);
  EXPECT_EQ(0x1234u, p.stVideoParam.uiPeerWord2);

  ASSERT_EQ(0u, ProjectionClientOpenMediaChannel(uiId, 0));
  EXPECT_EQ(1900u, p.uiBandwidth);
  EXPECT_EQ(2527u, p.stVideoParam.uiMaxDataRate);
  EXPECT_EQ(1u, p.stVideoParam.enPacketMode);
  EXPECT_EQ(1u, p.stVideoParam.uiComplexityCtrl);  // the update request of every open
  EXPECT_EQ(5u, p.stVideoParam.uiMinFrameRate);
  EXPECT_EQ(0u, ProjectionClientOpenMediaChannel(uiId, 0));
  EXPECT_EQ(1u, LumoraMediaRecorderCount("MEDIA_OpenChannel"));

  // A close and a re-open without a new hand-off keep the rates (no second 0.95).
  EXPECT_EQ(0u, ProjectionClientCloseMediaChannel());
  ASSERT_EQ(0u, ProjectionClientOpenMediaChannel(uiId, 0));
  EXPECT_EQ(1900u, p.uiBandwidth);
  EXPECT_EQ(2527u, p.stVideoParam.uiMaxDataRate);
  // The next full hand-off resets them, and the next open takes 95 % once more.
  EXPECT_EQ(0u, ProjectionClientCloseMediaChannel());
  ASSERT_EQ(0u, ProjectionClientMediaSetCommonCaps(uiId, vec.data(),
                                                   static_cast<uint32_t>(vec.size()), &iFull, 0));
  ASSERT_EQ(0u, ProjectionClientOpenMediaChannel(uiId, 0));
  EXPECT_EQ(1900u, p.uiBandwidth);

  EXPECT_EQ(0u, ProjectionClientFlowControl(uiId, 1900, 0));
  EXPECT_EQ(0u, LumoraMediaRecorderCount("MEDIA_UpdateChannel"));
  EXPECT_EQ(1u, ProjectionClientMtuControl(1201));
  EXPECT_EQ(0u, ProjectionClientMtuControl(1200));
  EXPECT_EQ(1200u, m_pstBasic->uiMtu.load());

  EXPECT_EQ(0u, ProjectionClientCloseMediaChannel());
  EXPECT_EQ(0u, ProjectionClientDeleteSession(uiId));
  EXPECT_EQ(0u, LumoraMediaRecorderLiveSessions());
  EXPECT_EQ(0u, ProjectionClientCloseMediaChannel());  // session 0: nothing to do
}

// The journal lines of one entry, in order.
std::vector<std::string> JournalOf(const std::string &entry) {
  std::vector<char> buf(LumoraMediaRecorderJournal(nullptr, 0) + 1);
  (void)LumoraMediaRecorderJournal(buf.data(), static_cast<uint32_t>(buf.size()));
  std::vector<std::string> lines;
  std::string all(buf.data());
  for (size_t uiAt = 0; uiAt < all.size();) {
    size_t uiEnd = all.find('\n', uiAt);
    if (uiEnd == std::string::npos) uiEnd = all.size();
    const std::string line = all.substr(uiAt, uiEnd - uiAt);
    if (line.compare(0, entry.size() + 1, entry + " ") == 0) lines.push_back(line);
    uiAt = uiEnd + 1;
  }
  return lines;
}

TEST_F(MediaFixture, ReceiversMtuHoldsForEveryOpenOnTheConnectionOnly) {
  const std::vector<uint8_t> vec = CapsBody(2, 85, 8, 30, 2000, 0);
  int32_t iFull = 0;
  uint32_t uiId = 0;
  // Set before the connection's first share: its first open takes it.
  (void)ProjectionClientMtuControl(700);  // no session yet: only stored
  ASSERT_EQ(0u, ProjectionClientCreateSession("x", &uiId));
  ASSERT_EQ(0u, ProjectionClientMediaSetCommonCaps(uiId, vec.data(),
                                                   static_cast<uint32_t>(vec.size()), &iFull, 0));
  ASSERT_EQ(0u, ProjectionClientOpenMediaChannel(uiId, 0));
  const std::string session = "MEDIA_SetVelAuxMTU session=" + std::to_string(uiId);
  EXPECT_EQ(session + " mtu=700 -> 0", JournalOf("MEDIA_SetVelAuxMTU").back());
  ASSERT_EQ(0u, ProjectionClientMtuControl(576));
  const uint32_t uiAfterSet = LumoraMediaRecorderCount("MEDIA_SetVelAuxMTU");

  // Re-created by a full record, and opened again for the next share: the MTU comes along.
  const std::string want = session + " mtu=576 -> 0";
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(0u, ProjectionClientCloseMediaChannel());
    if (i == 0) {
      ASSERT_EQ(0u, ProjectionClientMediaSetCommonCaps(
                        uiId, vec.data(), static_cast<uint32_t>(vec.size()), &iFull, 0));
    }
    ASSERT_EQ(0u, ProjectionClientOpenMediaChannel(uiId, 0));
    const std::vector<std::string> lines = JournalOf("MEDIA_SetVelAuxMTU");
    ASSERT_EQ(uiAfterSet + 1 + static_cast<uint32_t>(i), lines.size());
    EXPECT_EQ(want, lines.back());
  }
  // Set while no channel is open, it is applied at the next open.
  EXPECT_EQ(0u, ProjectionClientCloseMediaChannel());
  ASSERT_EQ(0u, ProjectionClientMtuControl(800));
  const uint32_t uiBeforeOpen = LumoraMediaRecorderCount("MEDIA_SetVelAuxMTU");
  ASSERT_EQ(0u, ProjectionClientOpenMediaChannel(uiId, 0));
  EXPECT_EQ(uiBeforeOpen + 1, LumoraMediaRecorderCount("MEDIA_SetVelAuxMTU"));
  EXPECT_EQ(session + " mtu=800 -> 0", JournalOf("MEDIA_SetVelAuxMTU").back());

  // The tear-down forgets it: the next connection's channel starts at the default.
  EXPECT_EQ(0u, ProjectionClientCloseMediaChannel());
  EXPECT_EQ(0u, ProjectionClientDeleteSession(uiId));
  ProjectionClientForgetMtu();
  ASSERT_EQ(0u, ProjectionClientCreateSession("x", &uiId));
  ASSERT_EQ(0u, ProjectionClientMediaSetCommonCaps(uiId, vec.data(),
                                                   static_cast<uint32_t>(vec.size()), &iFull, 0));
  const uint32_t uiBefore = LumoraMediaRecorderCount("MEDIA_SetVelAuxMTU");
  ASSERT_EQ(0u, ProjectionClientOpenMediaChannel(uiId, 0));
  EXPECT_EQ(uiBefore, LumoraMediaRecorderCount("MEDIA_SetVelAuxMTU"));
  EXPECT_EQ(0u, ProjectionClientCloseMediaChannel());
  EXPECT_EQ(0u, ProjectionClientDeleteSession(uiId));
}

// An MTU the channel refuses must not replace the one it runs with: a re-open would apply it,
// be refused again, and leave the channel at the default packet size.
struct KeptMtuCase {
  const char *pcName;
  uint32_t uiMtu;  // the receiver's second MTU, after 576
  bool bTaken;     // by the channel: then the next open applies it, else 576 again
};
const KeptMtuCase kKeptMtuCases[] = {
    {"ZeroIsTheDefault", 0, true},  // nothing applied: the channel's default packet size
    {"OneIsRefused", 1, false},
    {"BelowTheEngineRangeIsRefused", 399, false},
    {"LowestTheEngineTakes", 400, true},
    {"HighestTheClientTakes", 1200, true},
    {"AboveTheClientRangeIsRefused", 1201, false},
};
class KeptMtuTest : public MediaFixture, public ::testing::WithParamInterface<KeptMtuCase> {
 protected:
  // Opens the channel and checks the MTU its open applied.
  void OpenAndExpectApplied(uint32_t uiId, uint32_t uiKept) {
    const uint32_t uiBefore = LumoraMediaRecorderCount("MEDIA_SetVelAuxMTU");
    ASSERT_EQ(0u, ProjectionClientOpenMediaChannel(uiId, 0));
    const std::vector<std::string> lines = JournalOf("MEDIA_SetVelAuxMTU");
    if (uiKept == 0) {
      EXPECT_EQ(uiBefore, lines.size());
      return;
    }
    ASSERT_EQ(uiBefore + 1, lines.size());
    EXPECT_EQ("MEDIA_SetVelAuxMTU session=" + std::to_string(uiId) +
                  " mtu=" + std::to_string(uiKept) + " -> 0",
              lines.back());
  }
};

TEST_P(KeptMtuTest, OnlyAnMtuTheChannelTookHoldsForTheNextOpen) {
  const KeptMtuCase &c = GetParam();
  const uint32_t uiKept = c.bTaken ? c.uiMtu : 576;
  const std::vector<uint8_t> vec = CapsBody(2, 85, 8, 30, 2000, 0);
  int32_t iFull = 0;
  uint32_t uiId = 0;
  // Before the first share (no channel): kept only when the channel would take it.
  (void)ProjectionClientMtuControl(576);
  (void)ProjectionClientMtuControl(c.uiMtu);
  ASSERT_EQ(0u, ProjectionClientCreateSession("x", &uiId));
  ASSERT_EQ(0u, ProjectionClientMediaSetCommonCaps(uiId, vec.data(),
                                                   static_cast<uint32_t>(vec.size()), &iFull, 0));
  {
    SCOPED_TRACE("first open");
    OpenAndExpectApplied(uiId, uiKept);
  }
  // While the channel runs: a refused MTU is answered as such and the channel keeps its own,
  // through the re-creation by a full record.
  ASSERT_EQ(0u, ProjectionClientMtuControl(576));
  EXPECT_EQ(c.bTaken ? 0u : 1u, ProjectionClientMtuControl(c.uiMtu));
  EXPECT_EQ(uiKept, m_pstBasic->uiMtu.load());
  EXPECT_EQ(0u, ProjectionClientCloseMediaChannel());
  ASSERT_EQ(0u, ProjectionClientMediaSetCommonCaps(uiId, vec.data(),
                                                   static_cast<uint32_t>(vec.size()), &iFull, 0));
  {
    SCOPED_TRACE("re-creation");
    OpenAndExpectApplied(uiId, uiKept);
  }
  EXPECT_EQ(0u, ProjectionClientCloseMediaChannel());
  EXPECT_EQ(0u, ProjectionClientDeleteSession(uiId));
}
INSTANTIATE_TEST_SUITE_P(Table, KeptMtuTest, ::testing::ValuesIn(kKeptMtuCases),
                         [](const ::testing::TestParamInfo<KeptMtuCase> &info) {
                           return std::string(info.param.pcName);
                         });

TEST_F(MediaFixture, BandwidthOnlyRecordUpdatesTheStoredRecord) {
  uint32_t uiId = 0;
  ASSERT_EQ(0u, ProjectionClientCreateSession("x", &uiId));
  std::vector<uint8_t> vec = CapsBody(2, 85, 8, 30, 2000, 1);
  int32_t iFull = 0;
  ASSERT_EQ(0u, ProjectionClientMediaSetCommonCaps(uiId, vec.data(),
                                                   static_cast<uint32_t>(vec.size()), &iFull, 0));
  EXPECT_EQ(4u | 8u, LumoraMediaRecorderHasFunctions() & 12u);  // mouse and move registered
  vec = CapsBody(0, 0, 0, 0, 1000, 0);
  iFull = 0;
  ASSERT_EQ(0u, ProjectionClientMediaSetCommonCaps(uiId, vec.data(),
                                                   static_cast<uint32_t>(vec.size()), &iFull, 0));
  EXPECT_EQ(0, iFull);
  EXPECT_EQ(1000u, m_pstBasic->stCommonCaps.uiBandwidth);
  EXPECT_EQ(2u, m_pstBasic->stCommonCaps.uiProtocol);  // the rest of the record stays
  EXPECT_EQ(950u, m_pstBasic->stChanParams.uiBandwidth);
  EXPECT_EQ(1u, m_pstBasic->stCommonCaps.ucMouseIsExist);
}

// A receiver may choose any u32 bandwidth: 1.33 times it no longer fits, and the maximum data rate
// is held at the largest u32 instead of wrapping (x86) or depending on the CPU (arm64).
TEST_F(MediaFixture, ReceiverChosenBandwidthBeyondTheRateRangeIsClamped) {
  uint32_t uiId = 0;
  ASSERT_EQ(0u, ProjectionClientCreateSession("x", &uiId));
  const std::vector<uint8_t> vec = CapsBody(2, 85, 8, 30, UINT32_MAX, 0);
  int32_t iFull = 0;
  ASSERT_EQ(0u, ProjectionClientMediaSetCommonCaps(uiId, vec.data(),
                                                   static_cast<uint32_t>(vec.size()), &iFull, 0));
  const tagMEDIA_CHAN_PARAMS &p = m_pstBasic->stChanParams;
  EXPECT_EQ(UINT32_MAX, p.uiBandwidth);
  EXPECT_EQ(UINT32_MAX, p.stVideoParam.uiMaxDataRate);
  ASSERT_EQ(0u, ProjectionClientOpenMediaChannel(uiId, 0));
  EXPECT_EQ(4080218930u, p.uiBandwidth);  // 95 % of the largest u32, rounded down
  EXPECT_EQ(4080218930u, p.stVideoParam.uiMaxDataRate);
  ASSERT_EQ(0u, ProjectionClientFlowControl(uiId, 4000000000u, 0));
  EXPECT_EQ(UINT32_MAX, p.stVideoParam.uiMaxDataRate);
  ASSERT_EQ(0u, ProjectionClientFlowControl(uiId, 3000000000u, 0));
  EXPECT_EQ(3990000000u, p.stVideoParam.uiMaxDataRate);
  EXPECT_EQ(0u, ProjectionClientCloseMediaChannel());
  EXPECT_EQ(0u, ProjectionClientDeleteSession(uiId));
}

// A screen-size update is held inside its frame-rate policy (the screen query) while the receiver
// changes the bit rate. The media service must hear the new bit rate last: the update may not
// send the older copy it took before the change.
std::atomic<int> g_iScreenGate{0};  // 0 passes, 1 blocks (then 3 while held) until set to 2

void HeldScreenInfo(uint32_t auiInfo[3]) {
  auiInfo[0] = 1280;
  auiInfo[1] = 720;
  auiInfo[2] = 30;
  int iBlock = 1;
  if (!g_iScreenGate.compare_exchange_strong(iBlock, 3)) return;
  for (int i = 0; i < 5000 && g_iScreenGate.load() != 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LastUpdate() {
  char acJournal[16384] = {};
  (void)LumoraMediaRecorderJournal(acJournal, sizeof(acJournal));
  const std::string strAll(acJournal);
  const size_t uiAt = strAll.rfind("MEDIA_UpdateChannel");
  return uiAt == std::string::npos ? std::string()
                                   : strAll.substr(uiAt, strAll.find('\n', uiAt) - uiAt);
}

TEST_F(MediaFixture, BitRateChangeDuringAScreenUpdateIsNotUndone) {
  uint32_t uiId = 0;
  ASSERT_EQ(0u, ProjectionClientCreateSession("x", &uiId));
  const std::vector<uint8_t> vec = CapsBody(2, 85, 8, 30, 2000, 0);
  int32_t iFull = 0;
  ASSERT_EQ(0u, ProjectionClientMediaSetCommonCaps(uiId, vec.data(),
                                                   static_cast<uint32_t>(vec.size()), &iFull, 0));
  ASSERT_EQ(0u, ProjectionClientOpenMediaChannel(uiId, 0));
  const ProjectionClientScreenInfoFn pfnBefore = m_pstBasic->pScreenInfoFunc;
  m_pstBasic->pScreenInfoFunc = HeldScreenInfo;
  g_iScreenGate.store(1);
  std::thread thScreen([uiId] { (void)ProjectionClientUpdateMediaChannel(uiId, 0); });
  for (int i = 0; i < 5000 && g_iScreenGate.load() != 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(3, g_iScreenGate.load());
  std::thread thRate([uiId] { (void)ProjectionClientFlowControl(uiId, 3000, 0); });
  // Time for a rate change that does not wait for the update to reach the media service first.
  for (int i = 0; i < 300 && LumoraMediaRecorderCount("MEDIA_UpdateChannel") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_iScreenGate.store(2);
  thScreen.join();
  thRate.join();
  m_pstBasic->pScreenInfoFunc = pfnBefore;
  EXPECT_EQ(2u, LumoraMediaRecorderCount("MEDIA_UpdateChannel"));
  EXPECT_NE(std::string::npos, LastUpdate().find("bandwidth=3000 ")) << LastUpdate();
  EXPECT_EQ(3000u, m_pstBasic->stChanParams.uiBandwidth);
  EXPECT_EQ(0u, ProjectionClientCloseMediaChannel());
  EXPECT_EQ(0u, ProjectionClientDeleteSession(uiId));
}

TEST(ScaleU32, ClampsEveryProduct) {
  EXPECT_EQ(0u, ProjectionClientScaleU32(0, 1.33));
  EXPECT_EQ(2660u, ProjectionClientScaleU32(2000, 1.33));
  EXPECT_EQ(UINT32_MAX, ProjectionClientScaleU32(UINT32_MAX, 1.33));
  EXPECT_EQ(UINT32_MAX, ProjectionClientScaleU32(3229500000u, 1.33));  // 4295235000
  EXPECT_EQ(0u, ProjectionClientScaleU32(5, -1.0));
  EXPECT_EQ(0u, ProjectionClientScaleU32(5, std::nan("")));
  EXPECT_EQ(UINT32_MAX, ProjectionClientScaleU32(5, HUGE_VAL));
}

// The control channel's receive thread hands over capability records and rate requests while
// the screen-size timer and the real-time report timer read the channel's picture size, frame
// rate and the screen size: every reader sees a size the policy gave, never half of one.
TEST_F(MediaFixture, ChannelRecordSharedByReceiveAndTimerThreads) {
  uint32_t uiId = 0;
  ASSERT_EQ(0u, ProjectionClientCreateSession("x", &uiId));
  uint32_t auiScreen[3] = {0, 0, 0};
  CaptureScreenInfoCallback(auiScreen);
  const std::vector<uint8_t> vecFull = CapsBody(2, 85, 8, 30, 2000, 0);
  const std::vector<uint8_t> vecRate = CapsBody(0, 0, 0, 0, 1500, 0);
  constexpr int kRounds = 150;
  std::atomic<bool> bDone{false};
  std::thread thReceive([&] {
    for (int i = 0; i < kRounds; ++i) {
      int32_t iFull = 0;
      const std::vector<uint8_t> &vec = i % 3 == 2 ? vecRate : vecFull;
      (void)ProjectionClientMediaSetCommonCaps(uiId, vec.data(), static_cast<uint32_t>(vec.size()),
                                               &iFull, 0);
      (void)ProjectionClientFlowControl(uiId, 1000u + static_cast<uint32_t>(i % 7) * 100u, 1);
      (void)ProjectionClientFrameControl(uiId, i % 2 == 0 ? 10u : 20u, 0);
      (void)ProjectionClientUpdateMediaChannel(uiId, 0);
    }
    bDone.store(true);
  });
  std::thread thTimers([&] {
    for (int i = 0; i < 20 * kRounds && !bDone.load(); ++i) {
      (void)ProjectionClientDetectScreenChange();
      uint32_t auiReal[10] = {};
      ASSERT_EQ(0u, ProjectionClientGetRealtimeEncParam(auiReal));
      uint32_t auiFinal[9] = {};
      ASSERT_EQ(0u, ProjectionClientGetFinalEncParam(auiFinal));
      // The session's defaults until the first record, then the policy's size.
      const bool bDefault = auiReal[2] == 1280 && auiReal[3] == 720;
      EXPECT_TRUE(bDefault || (auiReal[2] == auiScreen[0] && auiReal[3] == auiScreen[1]))
          << auiReal[2] << "x" << auiReal[3];
      EXPECT_TRUE(auiFinal[7] == 0 || auiFinal[7] == auiScreen[0]) << auiFinal[7];
      if (i % 10 == 0) (void)ProjectionClientUpdateMediaChannel(uiId, 0);
    }
  });
  thReceive.join();
  thTimers.join();
  EXPECT_EQ(0u, ProjectionClientDetectScreenChange());
  uint32_t auiFinal[9] = {};
  ASSERT_EQ(0u, ProjectionClientGetFinalEncParam(auiFinal));
  EXPECT_EQ(auiScreen[0], auiFinal[0]);
  EXPECT_EQ(auiScreen[1], auiFinal[1]);
  EXPECT_EQ(auiScreen[0], auiFinal[7]);
  EXPECT_EQ(auiScreen[1], auiFinal[8]);
  EXPECT_EQ(0u, ProjectionClientDeleteSession(uiId));
}

TEST_F(MediaFixture, LocalCapsCarryTheUserCapsInH241Codes) {
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientCfgInit());
  ASSERT_EQ(0u, ProjectionClientSetLocalVideoCaps());
  uint8_t aucCaps[PROJECTION_LOCAL_CAPS_LEN] = {};
  ASSERT_EQ(0u, ProjectionClientGetLocalCaps(aucCaps));
  EXPECT_EQ(1u, LumoraMediaRecorderHasFunctions() & 1u);
  auto u32 = [&aucCaps](size_t at) {
    return static_cast<uint32_t>(aucCaps[at] | (aucCaps[at + 1] << 8) | (aucCaps[at + 2] << 16) |
                                 (static_cast<uint32_t>(aucCaps[at + 3]) << 24));
  };
  EXPECT_EQ(30000u, u32(0));  // not taken over from the user caps
  EXPECT_EQ(2u, aucCaps[397]);
  EXPECT_EQ(1u, aucCaps[400]);
  EXPECT_EQ(8u, aucCaps[401]);    // High
  EXPECT_EQ(127u, aucCaps[402]);  // payload
  EXPECT_EQ(85u, aucCaps[404]);   // level 40 on a 1080p-capable machine
  EXPECT_EQ(30u, u32(408));
  EXPECT_EQ(64u, aucCaps[461]);  // entry 3 Baseline
  EXPECT_EQ(0u, aucCaps[528]);   // H.265 and mouse capabilities cleared by the user caps
  EXPECT_EQ(0u, aucCaps[552]);
  EXPECT_EQ(0u, aucCaps[557]);  // no hardware codec in the stand-in
  EXPECT_EQ(1u, ProjectionClientGetLocalCaps(nullptr));
  ProjectionClientCfgUninit();
}

// ---- Display size ------------------------------------------------------------------------

struct ScaleCase {
  int bPad;
  uint32_t uiConf;
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiDispW;
  uint32_t uiDispH;
};

class DisplayTest : public MediaFixture, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(DisplayTest, ShortSideBecomes1080OnlyOnAPadInAConference) {
  const ScaleCase &c = GetParam();
  UIDeviceSetIsPad(c.bPad);
  ProjectionClientGetTcpClientGlbMngr()->udwConfState.store(c.uiConf);
  ASSERT_EQ(0u, ProjectionClientMediaDataInit());
  ProjectionClientSetScreenData(c.uiWidth, c.uiHeight);
  uint32_t uiW = 0;
  uint32_t uiH = 0;
  ProjectionClientGetScreenData(&uiW, &uiH);
  EXPECT_EQ(c.uiDispW, uiW);
  EXPECT_EQ(c.uiDispH, uiH);
  (void)ProjectionClientMediaDataUninit();
}

INSTANTIATE_TEST_SUITE_P(Table, DisplayTest,
                         ::testing::Values(ScaleCase{1, 1, 2732, 2048, 1440, 1080},
                                           ScaleCase{1, 0, 2732, 2048, 2732, 2048},
                                           ScaleCase{1, 1, 2503, 2000, 1350, 1080},
                                           ScaleCase{0, 1, 2732, 2048, 2732, 2048},
                                           ScaleCase{1, 1, 1920, 1080, 1920, 1080},
                                           // Portrait in a conference is reported landscape.
                                           ScaleCase{1, 1, 2048, 2732, 1440, 1080}));

TEST_F(MediaFixture, ScreenInfoWithoutFramesFollowsTheScreenRatio) {
  ASSERT_EQ(0u, ProjectionClientMediaDataInit());
  const double adScreens[][3] = {{390, 693.3, 612}, {375, 750, 544}, {768, 1024, 816}, {1, 1, 612}};
  for (const auto &screen : adScreens) {
    ASSERT_EQ(0, UIScreenSetMainBounds(screen[0], screen[1]));
    uint32_t auiInfo[3] = {9, 9, 9};
    CaptureScreenInfoCallback(auiInfo);
    EXPECT_EQ(static_cast<uint32_t>(screen[2]), auiInfo[0]);
    EXPECT_EQ(1088u, auiInfo[1]);
    EXPECT_EQ(0u, auiInfo[2]);
  }
  (void)ProjectionClientMediaDataUninit();
}

// ---- The frame slot and the audio queue --------------------------------------------------

CVPixelBufferRef NewFrame() {
  CVPixelBufferRef pFrame = nullptr;
  EXPECT_EQ(kCVReturnSuccess,
            CVPixelBufferCreate(64, 32, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &pFrame));
  return pFrame;
}

class MediaDataTest : public MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    ASSERT_EQ(0u, ProjectionClientMediaDataInit());
  }
  void TearDown() override {
    (void)ProjectionClientMediaDataUninit();
    MediaFixture::TearDown();
  }
  // A frame the test keeps one reference of, so the client's release can be seen.
  CVPixelBufferRef Watched() {
    CVPixelBufferRef pFrame = NewFrame();
    CVPixelBufferRetain(pFrame);  // the test's own reference
    m_vecWatched.push_back(pFrame);
    return pFrame;
  }
  void ExpectAllReleased() {
    for (CVPixelBufferRef pFrame : m_vecWatched)
      EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pFrame));
  }
  void ReleaseWatched() {
    for (CVPixelBufferRef pFrame : m_vecWatched)
      CVBufferRelease(pFrame);
    m_vecWatched.clear();
  }
  std::vector<CVPixelBufferRef> m_vecWatched;
};

TEST_F(MediaDataTest, RefusedWhileNotPlayingAndReleased) {
  CVPixelBufferRef pFrame = Watched();
  EXPECT_EQ(1u, ProjectionClientVideoDataPush(pFrame, 100, 160, 96));
  EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pFrame));
  EXPECT_EQ(1u, ProjectionClientAudioDataPush("abc", 3));
  ASSERT_EQ(0u, ProjectionClientMediaDataPlayStart());
  EXPECT_EQ(1u, ProjectionClientVideoDataPush(nullptr, 100, 160, 96));
  CVPixelBufferRef pZero = Watched();
  EXPECT_EQ(1u, ProjectionClientVideoDataPush(pZero, 0, 160, 96));
  ExpectAllReleased();
  ReleaseWatched();
}

TEST_F(MediaDataTest, LatestFrameWinsAndOwnershipPassesOnPull) {
  ASSERT_EQ(0u, ProjectionClientMediaDataPlayStart());
  uint8_t aucBuf[8] = {};
  int iW = 5;
  int iH = 5;
  EXPECT_EQ(0u, ProjectionClientVideoDataPop(aucBuf, &iW, &iH));
  EXPECT_EQ(0, iW);
  EXPECT_EQ(0, iH);
  CVPixelBufferRef pFirst = Watched();
  CVPixelBufferRef pSecond = Watched();
  ASSERT_EQ(0u, ProjectionClientVideoDataPush(pFirst, 100, 160, 96));
  ASSERT_EQ(0u, ProjectionClientVideoDataPush(pSecond, 200, 160, 96));
  EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pFirst));  // replaced, released
  EXPECT_EQ(200, CaptureScreenForDataStreamCallback(aucBuf, &iW, &iH));
  CVPixelBufferRef pPulled = nullptr;
  std::memcpy(&pPulled, aucBuf, sizeof(pPulled));
  EXPECT_EQ(pSecond, pPulled);
  EXPECT_EQ(2u, CVPixelBufferGetRetainCount(pSecond));  // now the puller's
  EXPECT_EQ(160, iW);
  EXPECT_EQ(96, iH);
  CVBufferRelease(pPulled);
  EXPECT_EQ(0, CaptureScreenForDataStreamCallback(aucBuf, &iW, &iH));
  EXPECT_EQ(0, CaptureScreenForDataStreamCallback(nullptr, &iW, &iH));
  EXPECT_EQ(0, CaptureScreenForDataStreamCallback(aucBuf, nullptr, &iH));
  ExpectAllReleased();
  ReleaseWatched();
}

// A frame of a size the encoder cannot take (90..3840 x 90..2160, tested on the size it is given:
// turned to landscape in a conference; the software encoder, the only one here, takes at most
// 22000 macroblocks) is refused at once with the argument code and released; the display size
// stays the last good one, so that the next share opens at a size the encoder takes. A taken
// frame is pulled at its display size (odd sides made even).
TEST_F(MediaDataTest, RegressionFrameSizeOutsideTheEncodersRangeIsRefused) {
  struct SizeCase {
    uint32_t uiConf;
    uint32_t uiWidth;
    uint32_t uiHeight;
    uint32_t uiExpect;
    uint32_t uiPullW;
    uint32_t uiPullH;
  };
  const SizeCase kCases[] = {
      {0, 4096, 2304, 18, 0, 0},
      {0, 64, 64, 18, 0, 0},
      {0, 65536, 65536, 18, 0, 0},
      {0, 88, 720, 18, 0, 0},
      {0, 1280, 88, 18, 0, 0},
      {0, 3842, 1080, 18, 0, 0},
      {0, 1280, 2162, 18, 0, 0},
      {0, 0xFFFFFFFFu, 1, 18, 0, 0},
      {0, 90, 90, 0, 90, 90},
      {0, 91, 91, 0, 90, 90},
      {0, 2436, 1125, 0, 2436, 1124},
      // Macroblocks: 2816x2000 is 22000, 2832x2000 22125, 2752x2064 22188, 3200x1800 22600,
      // 3840x2160 32400, 2732x2048 21888.
      {0, 2816, 2000, 0, 2816, 2000},
      {0, 2832, 2000, 18, 0, 0},
      {0, 2752, 2064, 18, 0, 0},
      {0, 3200, 1800, 18, 0, 0},
      {0, 3840, 2160, 18, 0, 0},
      {1, 3840, 2160, 18, 0, 0},
      {0, 2732, 2048, 0, 2732, 2048},
      // Portrait: refused as it is, taken in a conference (the encoder is given it turned).
      {0, 1170, 2532, 18, 0, 0},
      {1, 1170, 2532, 0, 1170, 2532},
      {1, 1125, 2436, 0, 1124, 2436},
      {1, 1080, 3842, 18, 0, 0},
      {1, 2064, 2752, 18, 0, 0},
  };
  ASSERT_EQ(0u, ProjectionClientMediaDataPlayStart());
  uint8_t aucBuf[8] = {};
  int iW = 0;
  int iH = 0;
  ASSERT_EQ(0u, ProjectionClientVideoDataPush(Watched(), 100, 1280, 720));
  ASSERT_EQ(100, CaptureScreenForDataStreamCallback(aucBuf, &iW, &iH));
  CVPixelBufferRef pPulled = nullptr;
  std::memcpy(&pPulled, aucBuf, sizeof(pPulled));
  CVBufferRelease(pPulled);
  for (const SizeCase &c : kCases) {
    SCOPED_TRACE(std::to_string(c.uiWidth) + "x" + std::to_string(c.uiHeight) + " conf " +
                 std::to_string(c.uiConf));
    ProjectionClientGetTcpClientGlbMngr()->udwConfState.store(c.uiConf);
    EXPECT_EQ(c.uiExpect, ProjectionClientVideoDataPush(Watched(), 100, c.uiWidth, c.uiHeight));
    if (c.uiExpect != 0) {
      EXPECT_EQ(0, CaptureScreenForDataStreamCallback(aucBuf, &iW, &iH));  // nothing queued
      ProjectionClientGetTcpClientGlbMngr()->udwConfState.store(0);
      uint32_t uiW = 0;
      uint32_t uiH = 0;
      ProjectionClientGetScreenData(&uiW, &uiH);
      EXPECT_EQ(1280u, uiW);
      EXPECT_EQ(720u, uiH);
      continue;
    }
    EXPECT_EQ(100, CaptureScreenForDataStreamCallback(aucBuf, &iW, &iH));
    EXPECT_EQ(static_cast<int>(c.uiPullW), iW);
    EXPECT_EQ(static_cast<int>(c.uiPullH), iH);
    std::memcpy(&pPulled, aucBuf, sizeof(pPulled));
    CVBufferRelease(pPulled);
    ProjectionClientGetTcpClientGlbMngr()->udwConfState.store(0);
    ASSERT_EQ(0u, ProjectionClientVideoDataPush(Watched(), 100, 1280, 720));  // back to 720p
    ASSERT_EQ(100, CaptureScreenForDataStreamCallback(aucBuf, &iW, &iH));
    std::memcpy(&pPulled, aucBuf, sizeof(pPulled));
    CVBufferRelease(pPulled);
  }
  ExpectAllReleased();
  ReleaseWatched();
}

// The software encoder converts two-plane 4:2:0 pixel buffers only ('420v', '420f'): a frame of
// another format is refused at the push with the argument code and released, instead of being
// taken and then dropped by the encoder with nothing sent.
TEST_F(MediaDataTest, RegressionPixelFormatTheEncoderCannotTakeIsRefused) {
  struct FormatCase {
    OSType uiFormat;
    uint32_t uiExpect;
  };
  const FormatCase kCases[] = {
      {kCVPixelFormatType_32BGRA, 18},
      {kCVPixelFormatType_420YpCbCr8Planar, 18},
      {kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 0},
      {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 0},
  };
  ASSERT_EQ(0u, ProjectionClientMediaDataPlayStart());
  uint8_t aucBuf[8] = {};
  int iW = 0;
  int iH = 0;
  for (const FormatCase &c : kCases) {
    SCOPED_TRACE(c.uiFormat);
    CVPixelBufferRef pFrame = nullptr;
    ASSERT_EQ(kCVReturnSuccess, CVPixelBufferCreate(160, 96, c.uiFormat, &pFrame));
    CVPixelBufferRetain(pFrame);  // the test's own reference
    m_vecWatched.push_back(pFrame);
    EXPECT_EQ(c.uiExpect, ProjectionClientVideoDataPush(pFrame, 100, 160, 96));
    if (c.uiExpect != 0) {
      EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pFrame));
      EXPECT_EQ(0, CaptureScreenForDataStreamCallback(aucBuf, &iW, &iH));  // nothing queued
      continue;
    }
    ASSERT_EQ(100, CaptureScreenForDataStreamCallback(aucBuf, &iW, &iH));
    CVPixelBufferRef pPulled = nullptr;
    std::memcpy(&pPulled, aucBuf, sizeof(pPulled));
    EXPECT_EQ(pFrame, pPulled);
    CVBufferRelease(pPulled);
  }
  ExpectAllReleased();
  ReleaseWatched();
}

// The capture function returns an int: a length the app claimed at 2^31 or more must still read
// as a frame handed over, or the puller takes it for "nothing" and never releases it.
TEST_F(MediaDataTest, RegressionLengthPastTheIntRangeStillReadsAsAFrame) {
  ASSERT_EQ(0u, ProjectionClientMediaDataPlayStart());
  for (uint32_t uiLength : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(uiLength);
    ASSERT_EQ(0u, ProjectionClientVideoDataPush(Watched(), uiLength, 1280, 720));
    uint8_t aucBuf[8] = {};
    int iW = 0;
    int iH = 0;
    EXPECT_EQ(0x7FFFFFFF, CaptureScreenForDataStreamCallback(aucBuf, &iW, &iH));
    CVPixelBufferRef pPulled = nullptr;
    std::memcpy(&pPulled, aucBuf, sizeof(pPulled));
    ASSERT_NE(pPulled, nullptr);
    CVBufferRelease(pPulled);
  }
  ExpectAllReleased();
  ReleaseWatched();
}

TEST_F(MediaDataTest, StopAndShutDownReleaseTheQueuedFrame) {
  ASSERT_EQ(0u, ProjectionClientMediaDataPlayStart());
  CVPixelBufferRef pFrame = Watched();
  ASSERT_EQ(0u, ProjectionClientVideoDataPush(pFrame, 100, 160, 96));
  ASSERT_EQ(0u, ProjectionClientAudioDataPush("abcd", 4));
  ASSERT_EQ(0u, ProjectionClientMediaDataPlayStop());
  EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pFrame));
  EXPECT_EQ(0u, ProjectionClientAudioQueueLength());
  ASSERT_EQ(0u, ProjectionClientMediaDataPlayStart());
  CVPixelBufferRef pLast = Watched();
  ASSERT_EQ(0u, ProjectionClientVideoDataPush(pLast, 100, 160, 96));
  (void)ProjectionClientMediaDataUninit();
  ExpectAllReleased();
  ReleaseWatched();
}

TEST_F(MediaDataTest, AudioQueueKeepsTheNewestElevenWithoutASender) {
  // No RTP adapter: the thread drains chunks into a callback that drops them; hold the queue by
  // stopping the drain first.
  (void)ProjectionClientMediaDataUninit();
  ASSERT_EQ(0u, ProjectionClientMediaDataInit());
  ASSERT_EQ(0u, ProjectionClientMediaDataPlayStart());
  // The thread may take chunks meanwhile; the bound holds at every moment.
  for (int i = 0; i < 40; ++i) {
    const char acChunk[2] = {static_cast<char>(i), 0};
    ASSERT_EQ(0u, ProjectionClientAudioDataPush(acChunk, 1));
    EXPECT_LE(ProjectionClientAudioQueueLength(), PROJECTION_AUDIO_QUEUE_MAX);
  }
}

// A push racing a play stop never leaves a chunk queued after the stop has emptied the queue.
TEST_F(MediaDataTest, NoChunkQueuedAfterAPlayStop) {
  std::atomic<bool> bStop{false};
  std::thread thPush([&] {
    for (int i = 0; i < 20000000 && !bStop.load(); ++i)
      (void)ProjectionClientAudioDataPush("abcd", 4);
  });
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(0u, ProjectionClientMediaDataPlayStart());
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_EQ(0u, ProjectionClientMediaDataPlayStop());
    EXPECT_EQ(0u, ProjectionClientAudioQueueLength()) << "cycle " << i;
  }
  bStop.store(true);
  thPush.join();
}

TEST_F(MediaDataTest, PushersAndPullerRaceWithoutLeak) {
  ASSERT_EQ(0u, ProjectionClientMediaDataPlayStart());
  constexpr int kFrames = 300;
  std::vector<CVPixelBufferRef> vecFrames;
  for (int i = 0; i < kFrames; ++i)
    vecFrames.push_back(Watched());
  std::thread thPull([] {
    uint8_t aucBuf[8];
    int iW = 0;
    int iH = 0;
    for (int i = 0; i < 2000; ++i) {
      if (CaptureScreenForDataStreamCallback(aucBuf, &iW, &iH) > 0) {
        CVPixelBufferRef p = nullptr;
        std::memcpy(&p, aucBuf, sizeof(p));
        CVBufferRelease(p);
      }
    }
  });
  std::thread thStop([] {
    for (int i = 0; i < 50; ++i) {
      (void)ProjectionClientMediaDataPlayStop();
      (void)ProjectionClientMediaDataPlayStart();
    }
  });
  for (CVPixelBufferRef p : vecFrames)
    (void)ProjectionClientVideoDataPush(p, 10, 160, 96);
  thPull.join();
  thStop.join();
  (void)ProjectionClientMediaDataPlayStop();
  ExpectAllReleased();
  ReleaseWatched();
}

}  // namespace

namespace {

// The frame-move state goes to the receiver as control message 30004 only while a connection
// is being verified, connected or sharing.
TEST_F(MediaFixture, MoveStateOnlyWhileConnected) {
  ASSERT_EQ(0u, ProjectionClientRegMouseCallback(nullptr, ProjectionClientSetMoveStateFn));
  EXPECT_EQ(8u, LumoraMediaRecorderHasFunctions() & 12u);  // no mouse sender, a move function
  const uint32_t auiRefused[] = {PROJECTION_C_STATUS_FREE, PROJECTION_C_STATUS_CONNECTING,
                                 PROJECTION_C_STATUS_TOKEN, PROJECTION_C_STATUS_DISCONNECTING};
  for (uint32_t uiStatus : auiRefused) {
    ProjectionClientGetTcpClientGlbMngr()->nVelStatus.store(uiStatus);
    EXPECT_EQ(1, LumoraMediaRecorderSendMoveState(1)) << uiStatus;
  }
  // Connected but without a control channel in this test: the send's own failure comes back.
  ProjectionClientGetTcpClientGlbMngr()->nVelStatus.store(PROJECTION_C_STATUS_SEND);
  const int32_t iRet = LumoraMediaRecorderSendMoveState(1);
  EXPECT_NE(0, iRet);
  EXPECT_NE(1, iRet);
  ProjectionClientGetTcpClientGlbMngr()->nVelStatus.store(PROJECTION_C_STATUS_FREE);
}

}  // namespace
