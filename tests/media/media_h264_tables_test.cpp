// The H.264 level and format tables of the media interface, as tables: every listed level's
// format code, picture and custom limits, the frame-size derivation, the frame-rate product, the
// rounded divider and the detail look-ups of a capability record built from its byte layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/media_api.h"
#include "media_fake_video.h"

namespace {

struct LevelCase {
  const char *pszName;
  uint16_t usLevel;
  uint32_t uiFormat;
  int32_t iWidth;
  int32_t iHeight;
  int32_t iMaxMBPS;
  int32_t iMaxFS;
  bool bWarns;  // "Invalid input param (Level=%d)."
};

// The service's level table, one row per listed code, plus codes that fall into the ranges
// around them and codes outside every range.
const LevelCase kLevelCases[] = {
    {"L10", 10, 1, 176, 144, 1485, 99, false},
    {"L11", 11, 4, 352, 288, 3000, 396, false},
    {"L12", 12, 4, 352, 288, 6000, 396, false},
    {"L13", 13, 4, 352, 288, 11880, 396, false},
    {"L20", 20, 4, 352, 288, 11880, 396, false},
    {"L21", 21, 8, 352, 576, 19800, 792, false},
    {"L22", 22, 20, 704, 576, 54000, 1792, false},
    {"L30", 30, 20, 704, 576, 54000, 1792, false},
    {"L31", 31, 31, 1280, 720, 115000, 3840, false},
    {"L32", 32, 44, 1280, 1024, 153500, 5120, false},
    {"L40", 40, 57, 1920, 1080, 246000, 8192, false},
    {"L41", 41, 57, 1920, 1080, 0, 0, false},
    {"L42", 42, 57, 1920, 1080, 0, 0, false},
    {"L50", 50, 4, 352, 288, 0, 0, true},
    {"L51", 51, 4, 352, 288, 0, 0, true},
    {"Own211", 211, 9, 640, 360, 31000, 920, false},
    {"Own212", 212, 14, 640, 480, 38500, 1200, false},
    {"Own301", 301, 26, 1024, 576, 69000, 2304, false},
    {"BelowTen", 5, 1, 176, 144, 0, 0, false},
    {"Zero", 0, 1, 176, 144, 0, 0, false},
    {"Gap14", 14, 4, 352, 288, 0, 0, false},
    {"Gap19", 19, 4, 352, 288, 0, 0, false},
    {"Gap25", 25, 20, 704, 576, 0, 0, false},
    {"Gap33", 33, 57, 1920, 1080, 0, 0, false},
    {"Gap39", 39, 57, 1920, 1080, 0, 0, false},
    {"Above42", 43, 4, 352, 288, 0, 0, true},
    {"Between", 210, 4, 352, 288, 0, 0, true},
    {"Max", 0xFFFF, 4, 352, 288, 0, 0, true},
};

class H264Level : public ::testing::TestWithParam<LevelCase> {};

TEST_P(H264Level, FormatPictureAndLimits) {
  const LevelCase &c = GetParam();
  ServiceLogCapture log;
  EXPECT_EQ(MEDIAGetH264FmtByLevel(c.usLevel), c.uiFormat);
  int32_t iWidth = -1, iHeight = -1;
  EXPECT_EQ(MEDIA_GetH264PixByLevel(c.usLevel, &iWidth, &iHeight), 0u);
  EXPECT_EQ(iWidth, c.iWidth);
  EXPECT_EQ(iHeight, c.iHeight);
  int32_t iMbps = -1, iFs = -1;
  MEDIA_GetH264ParamByLevel(c.usLevel, &iMbps, &iFs);
  EXPECT_EQ(iMbps, c.iMaxMBPS);
  EXPECT_EQ(iFs, c.iMaxFS);
  const std::string strWarn = "Invalid input param (Level=" + std::to_string(c.usLevel) + ").";
  EXPECT_EQ(log.Has(strWarn), c.bWarns);
}

INSTANTIATE_TEST_SUITE_P(Table, H264Level, ::testing::ValuesIn(kLevelCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(H264Tables, NullOutputsWriteNothing) {
  ServiceLogCapture log;
  int32_t iValue = 7;
  EXPECT_EQ(MEDIAGetH264MaxPixel(40, nullptr, &iValue), 1u);
  EXPECT_EQ(MEDIA_GetH264PixByLevel(40, &iValue, nullptr), 1u);
  EXPECT_EQ(iValue, 7);
  EXPECT_TRUE(log.Has("pstPixel param is null!!"));
  MEDIA_GetH264ParamByLevel(40, &iValue, nullptr);
  MediaGetH264ParamByLevel(40, nullptr, &iValue);
  EXPECT_EQ(iValue, 7);
  EXPECT_TRUE(log.Has("pnCustomMaxFS or pnCustomMaxMBPS is null!"));
  MEDIA_GetH264ParamByFrameRate(30, 3600, nullptr);  // no crash, nothing to write
}

struct LevelByParamCase {
  const char *pszName;
  uint16_t usLevel;
  uint32_t uiEnable;
  uint32_t uiMaxFS;
  uint16_t usExpected;
};

const LevelByParamCase kLevelByParamCases[] = {
    {"Disabled", 31, 0, 40000, 31},
    {"Fs36864Gives51", 10, 1, 36864, 51},
    {"Fs21760Gives50", 10, 1, 21760, 50},
    {"Fs21759Gives42", 10, 1, 21759, 42},
    {"Fs8704Gives42", 10, 1, 8704, 42},
    {"Fs7936Gives40", 10, 1, 7936, 40},
    {"Fs5120Gives32", 10, 1, 5120, 32},
    {"Fs3584Gives31", 10, 1, 3584, 31},
    {"Fs2304Gives301", 40, 1, 2304, 301},  // the own codes rank above 51
    {"Fs1536Gives22", 10, 1, 1536, 22},
    {"Fs1200Gives212", 10, 1, 1200, 212},
    {"Fs1000Gives211", 40, 1, 1000, 211},
    {"Fs920Gives211", 10, 1, 920, 211},
    {"Fs900KeepsLevel", 22, 1, 900, 22},
    {"DerivedBelowKeepsLevel", 32, 1, 3584, 32},
    {"OwnCodeAboveDerived", 301, 1, 36864, 301},
};

class H264LevelByParam : public ::testing::TestWithParam<LevelByParamCase> {};

TEST_P(H264LevelByParam, DerivesLevel) {
  const LevelByParamCase &c = GetParam();
  EXPECT_EQ(MEDIA_GetH264LevelByParam(c.usLevel, c.uiEnable, c.uiMaxFS), c.usExpected);
}

INSTANTIATE_TEST_SUITE_P(Table, H264LevelByParam, ::testing::ValuesIn(kLevelByParamCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(H264Tables, ParamByFrameRate) {
  ServiceLogCapture log;
  int32_t iMbps = -1;
  MEDIA_GetH264ParamByFrameRate(30, 3600, &iMbps);
  EXPECT_EQ(iMbps, 108000);
  MEDIA_GetH264ParamByFrameRate(70, 8192, &iMbps);
  EXPECT_EQ(iMbps, 70 * 8192);
  iMbps = -1;
  MEDIA_GetH264ParamByFrameRate(71, 3600, &iMbps);  // above 70: silent, unchanged
  EXPECT_EQ(iMbps, -1);
  EXPECT_EQ(log.Count(), 0u);
  MEDIA_GetH264ParamByFrameRate(0, 3600, &iMbps);
  MEDIA_GetH264ParamByFrameRate(30, 0, &iMbps);
  EXPECT_EQ(iMbps, -1);
  EXPECT_TRUE(log.Has("usH264CustomMaxFS or ucH264FrameRate is invalid!"));
}

struct DividerCase {
  uint32_t uiA;
  uint32_t uiB;
  uint32_t uiExpected;
};

TEST(H264Tables, DividerRoundsHalvesUp) {
  const DividerCase kCases[] = {
      {7, 2, 4},
      {5, 3, 2},
      {4, 3, 1},
      {9, 0, 0},
      {0, 5, 0},
      {600, 2, 300},
      {0xFFFFFFFFu, 1, 0xFFFFFFFFu},
      // Divisors above 2^31: twice the remainder does not fit 32 bits; the quotient is still
      // rounded to the nearest integer.
      {0xFFFFFFFEu, 0xFFFFFFFFu, 1},
      {0x80000000u, 0xFFFFFFFFu, 1},
      {0x7FFFFFFFu, 0xFFFFFFFFu, 0},
  };
  for (const DividerCase &c : kCases) {
    SCOPED_TRACE(std::to_string(c.uiA) + "/" + std::to_string(c.uiB));
    EXPECT_EQ(MEDIA_Divider(c.uiA, c.uiB), c.uiExpected);
  }
  EXPECT_EQ(MEDIA_CalcH264FrameRate(600, 2), 44);  // 300 cut to 8 bits
  EXPECT_EQ(MEDIA_CalcH264FrameRate(61, 2), 31);
  EXPECT_EQ(MEDIA_CalcH264FrameRate(5, 0), 0);
}

// A capability record written from the documented byte positions.
class CapsRecord {
 public:
  CapsRecord() : m_bytes(MEDIA_VIDEO_CAPS_LEN, 0) {}
  void SetCodecPresent(size_t uiOffset, uint16_t usFlags) {
    memcpy(&m_bytes[uiOffset], &usFlags, sizeof(usFlags));
  }
  void SetH264(size_t uiIndex, uint8_t ucPresent, uint8_t ucProfile) {
    m_bytes[484 + 108 * uiIndex] = ucPresent;
    m_bytes[484 + 108 * uiIndex + 1] = ucProfile;
  }
  const uint8_t *At(size_t uiOffset) const { return &m_bytes[uiOffset]; }
  uint8_t &Byte(size_t uiOffset) { return m_bytes[uiOffset]; }
  const void *Data() const { return m_bytes.data(); }

 private:
  std::vector<uint8_t> m_bytes;
};

TEST(H264Tables, VideoDetailCodecEntries) {
  CapsRecord caps;
  const struct {
    uint32_t uiType;
    size_t uiOffset;
  } kEntries[] = {{18, 124}, {16, 196}, {13, 268}, {11, 340}, {10, 412}};
  for (const auto &e : kEntries) {
    SCOPED_TRACE(e.uiType);
    EXPECT_EQ(MEDIA_GetVideoDetail(caps.Data(), e.uiType), nullptr);
    caps.SetCodecPresent(e.uiOffset, 0xFFFE);  // bit 0 clear: not present
    EXPECT_EQ(MEDIA_GetVideoDetail(caps.Data(), e.uiType), nullptr);
    caps.SetCodecPresent(e.uiOffset, 0x0001);
    EXPECT_EQ(MEDIA_GetVideoDetail(caps.Data(), e.uiType), caps.At(e.uiOffset));
  }
  EXPECT_EQ(MEDIA_GetVideoDetail(caps.Data(), 21), nullptr);
  caps.Byte(6808) = 1;
  EXPECT_EQ(MEDIA_GetVideoDetail(caps.Data(), 21), caps.At(6808));
  for (uint32_t uiType : {0u, 5u, 9u, 12u, 14u, 15u, 17u, 19u, 20u, 22u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(uiType);
    EXPECT_EQ(MEDIA_GetVideoDetail(caps.Data(), uiType), nullptr);
  }
  EXPECT_EQ(MEDIA_GetVideoDetail(nullptr, 10), nullptr);
}

TEST(H264Tables, VideoDetailByProfile) {
  CapsRecord caps;
  caps.SetH264(0, 0, 66);   // not present
  caps.SetH264(1, 1, 100);  // High
  caps.SetH264(2, 1, 66);   // first present Baseline
  caps.SetH264(3, 1, 66);
  EXPECT_EQ(MEDIA_GetVideoDetail(caps.Data(), 1), caps.At(484 + 2 * 108));
  EXPECT_EQ(MEDIA_GetVideoDetail(caps.Data(), 3), caps.At(484 + 108));
  EXPECT_EQ(MEDIA_GetVideoDetail(caps.Data(), 2), nullptr);  // no Main entry
  caps.SetH264(0, 1, 80);
  EXPECT_EQ(MEDIA_GetVideoDetail(caps.Data(), 4), caps.At(484));
  EXPECT_EQ(MediaGetH264DetailByProfile(caps.Data(), 77), nullptr);
  EXPECT_EQ(MediaGetH264DetailByProfile(nullptr, 66), nullptr);
}

// Every format the level table can give has an entry in the picture table.
TEST(H264Tables, EveryLevelHasAPicture) {
  ServiceLogCapture log;
  for (uint32_t uiLevel = 0; uiLevel <= 0xFFFF; ++uiLevel) {
    int32_t iWidth = 0, iHeight = 0;
    ASSERT_EQ(MEDIAGetH264MaxPixel(static_cast<uint16_t>(uiLevel), &iWidth, &iHeight), 0u)
        << uiLevel;
    ASSERT_GT(iWidth, 0);
    ASSERT_GT(iHeight, 0);
  }
}

}  // namespace
