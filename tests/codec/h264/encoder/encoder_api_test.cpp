// The encoder interface: init and control checks (codes and their log lines), handle states,
// read-back of applied values, clean failure on allocation errors, and the version record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "codec/h264/encoder_internal.h"
#include "encoder_test_util.h"

namespace {

using enc_test::Capture;
using enc_test::CtrlRecord;
using enc_test::Encoder;
using enc_test::InitRecord;

// ---------------------------------------------------------------------------------------------
// Init checks
// ---------------------------------------------------------------------------------------------
struct InitCase {
  const char *pszName;
  void (*Mutate)(tagIQV264E_INIT_PARAM *);
  uint32_t uiCode;
  const char *pszLog;  // the level-0 line, or null when nothing is refused
};

const InitCase kInitCases[] = {
    {"NullMalloc", [](tagIQV264E_INIT_PARAM *p) { p->MallocFxn = nullptr; }, 0xf010200e,
     "CheckInitParam : MallocFxn is null!\n"},
    {"NullFree", [](tagIQV264E_INIT_PARAM *p) { p->FreeFxn = nullptr; }, 0xf010200f,
     "CheckInitParam : FreeFxn is null!\n"},
    {"NullStream", [](tagIQV264E_INIT_PARAM *p) { p->StreamFxn = nullptr; }, 0xf0102010,
     "CheckInitParam : StreamFxn is null!\n"},
    {"MaxWidthOdd", [](tagIQV264E_INIT_PARAM *p) { p->iMaxWidth = 641; }, 0xf0102003,
     "CheckInitParam : Invalid iMaxWidth : 641, it must be divided by 2!\n"},
    {"MaxWidthBelow64", [](tagIQV264E_INIT_PARAM *p) { p->iMaxWidth = 62; }, 0xf0102003,
     "CheckInitParam : Invalid iMaxWidth : 62, it must be divided by 2!\n"},
    {"MaxHeightOdd", [](tagIQV264E_INIT_PARAM *p) { p->iMaxHeight = 479; }, 0xf0102004,
     "CheckInitParam : Invalid iMaxHeight : 479, it must be divided by 2!\n"},
    {"Max2560x2200Has22080Mbs",
     [](tagIQV264E_INIT_PARAM *p) {
       p->iMaxWidth = 2560;
       p->iMaxHeight = 2200;
     },
     0xf0102004, "CheckInitParam : Invalid resolution 2560 x 2200!\n"},
    {"Max3840x2160",
     [](tagIQV264E_INIT_PARAM *p) {
       p->iMaxWidth = 3840;
       p->iMaxHeight = 2160;
     },
     0xf0102004, "CheckInitParam : Invalid resolution 3840 x 2160!\n"},
    {"Max2560x2192Has21920Mbs",
     [](tagIQV264E_INIT_PARAM *p) {
       p->iMaxWidth = 2560;
       p->iMaxHeight = 2192;
     },
     0, nullptr},
    {"RefNum0", [](tagIQV264E_INIT_PARAM *p) { p->iRefNum = 0; }, 0xf0102008,
     "CheckInitParam : Invalid iRefNum : 0!\n"},
    {"RefNum17", [](tagIQV264E_INIT_PARAM *p) { p->iRefNum = 17; }, 0xf0102008,
     "CheckInitParam : Invalid iRefNum : 17!\n"},
    {"ShortTerm0", [](tagIQV264E_INIT_PARAM *p) { p->iShortTermRefFrmCnt = 0; }, 0xf0102008,
     "CheckInitParam : Invalid pstInitParam->iLongTermRefFrmCnt: 0 or "
     "pstInitParam->iShortTermRefFrmCnt: 0 or pstInitParam->iLongTermRefFrmInterval: 0!\n"},
    {"LongTermNegative", [](tagIQV264E_INIT_PARAM *p) { p->iLongTermRefFrmCnt = -1; }, 0xf0102008,
     "CheckInitParam : Invalid pstInitParam->iLongTermRefFrmCnt: -1 or "
     "pstInitParam->iShortTermRefFrmCnt: 1 or pstInitParam->iLongTermRefFrmInterval: 0!\n"},
    {"ShortPlusLong17",
     [](tagIQV264E_INIT_PARAM *p) {
       p->iShortTermRefFrmCnt = 9;
       p->iLongTermRefFrmCnt = 8;
       p->iLongTermRefFrmInterval = 5;
     },
     0xf0102008,
     "CheckInitParam : Invalid pstInitParam->iLongTermRefFrmCnt: 8 or "
     "pstInitParam->iShortTermRefFrmCnt: 9!\n"},
    {"LongTermWithoutInterval", [](tagIQV264E_INIT_PARAM *p) { p->iLongTermRefFrmCnt = 2; },
     0xf0102008,
     "CheckInitParam : Invalid pstInitParam->iLongTermRefFrmCnt: 2 or "
     "pstInitParam->iLongTermRefFrmInterval: 0!\n"},
};

class InitCheck : public ::testing::TestWithParam<InitCase> {};

TEST_P(InitCheck, RefusesWithCodeAndLogLine) {
  const InitCase &c = GetParam();
  Capture cap;
  tagIQV264E_INIT_PARAM p = InitRecord(&cap, 640, 480);
  c.Mutate(&p);
  Encoder enc;
  EXPECT_EQ(enc.Create(p), c.uiCode);
  if (c.pszLog != nullptr) {
    EXPECT_EQ(cap.LastError(), c.pszLog);
    EXPECT_EQ(enc.Get(), nullptr);
    EXPECT_EQ(cap.allocs, 0);  // nothing is taken before the checks pass
  } else {
    EXPECT_NE(enc.Get(), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InitCheck, ::testing::ValuesIn(kInitCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(InitCheck, NullArgumentsAndNullLogAreRefusedSilently) {
  Capture cap;
  tagIQV264E_INIT_PARAM p = InitRecord(&cap, 640, 480);
  IQV264E_HANDLE h = nullptr;
  EXPECT_EQ(IQV264E_Create(nullptr, &p), IQV264E_ERR_ARG);
  EXPECT_EQ(IQV264E_Create(&h, nullptr), IQV264E_ERR_ARG);
  p.LogFxn = nullptr;
  p.MallocFxn = nullptr;  // the log check comes first
  EXPECT_EQ(IQV264E_Create(&h, &p), IQV264E_ERR_LOG_FXN);
  EXPECT_TRUE(cap.logs.empty());
}

// ---------------------------------------------------------------------------------------------
// Control checks
// ---------------------------------------------------------------------------------------------
struct CtrlCase {
  const char *pszName;
  void (*Mutate)(tagIQV264E_CTRL_PARAM *);
  uint32_t uiCode;
  const char *pszLog;  // the level-0 line, or null when accepted
  int32_t iThreadNum = 1;
  int32_t iRefNum = 1;
};

void Keep(tagIQV264E_CTRL_PARAM *) {}

const CtrlCase kCtrlCases[] = {
    {"Valid", Keep, 0, nullptr},
    {"Quality3Accepted", [](tagIQV264E_CTRL_PARAM *p) { p->iQuality = 3; }, 0, nullptr},
    {"Quality4", [](tagIQV264E_CTRL_PARAM *p) { p->iQuality = 4; }, 0xf0103000,
     "Invalid quality level : 4, it must be in [0,2]!\n"},
    {"QualityNegative", [](tagIQV264E_CTRL_PARAM *p) { p->iQuality = -1; }, 0xf0103000,
     "Invalid quality level : -1, it must be in [0,2]!\n"},
    {"WidthBelow64", [](tagIQV264E_CTRL_PARAM *p) { p->iImgWidth = 62; }, 0xf0103001,
     "Invalid iImgWidth : 62, it must be divided by 2!\n"},
    {"WidthOdd", [](tagIQV264E_CTRL_PARAM *p) { p->iImgWidth = 641; }, 0xf0103001,
     "Invalid iImgWidth : 641, it must be divided by 2!\n"},
    {"HeightOdd", [](tagIQV264E_CTRL_PARAM *p) { p->iImgHeight = 359; }, 0xf0103002,
     "Invalid iImgHeight : 359, it must be divided by 2!\n"},
    {"MoreMacroblocksThanMax",
     [](tagIQV264E_CTRL_PARAM *p) {
       p->iImgWidth = 1296;
       p->iImgStride = 1296;
     },
     0xf0103002, "CheckCtrlParam : Invalid resolution 1296 x 720!\n"},
    {"RotatedPictureAccepted",
     [](tagIQV264E_CTRL_PARAM *p) {
       p->iImgWidth = 720;
       p->iImgHeight = 1280;
       p->iImgStride = 720;
     },
     0, nullptr},
    // 1280 x 240 has fewer macroblocks than 1280 x 720 but 2560 x 352 fits in no orientation.
    {"FitsNeitherOrientation",
     [](tagIQV264E_CTRL_PARAM *p) {
       p->iImgWidth = 2560;
       p->iImgHeight = 352;
       p->iImgStride = 2560;
     },
     0xf0103002, "CheckCtrlParam : Invalid resolution 2560 x 352!\n"},
    {"StrideBelowWidth", [](tagIQV264E_CTRL_PARAM *p) { p->iImgStride = 1278; }, 0xf0103003,
     "Invalid iImgStride : 1278, it must be less than 1280, and can be divided by 2!\n"},
    {"StrideAbove3840", [](tagIQV264E_CTRL_PARAM *p) { p->iImgStride = 3842; }, 0xf0103003,
     "Invalid iImgStride : 3842, it must be less than 1280, and can be divided by 2!\n"},
    {"StrideOdd", [](tagIQV264E_CTRL_PARAM *p) { p->iImgStride = 1281; }, 0xf0103003,
     "Invalid iImgStride : 1281, it must be less than 1280, and can be divided by 2!\n"},
    {"BitRate9", [](tagIQV264E_CTRL_PARAM *p) { p->iBitRate = 9; }, 0xf0103004,
     "Invalid iBitRate(the compression scale is invalid) : 9, it must be in the "
     "range[10,30000]kbps!\n"},
    {"BitRate30000Accepted",
     [](tagIQV264E_CTRL_PARAM *p) {
       p->iBitRate = 30000;
       p->iMaxBitRate = 30000;
     },
     0, nullptr},
    {"BitRate30001",
     [](tagIQV264E_CTRL_PARAM *p) {
       p->iBitRate = 30001;
       p->iMaxBitRate = 30001;
     },
     0xf0103004,
     "Invalid iBitRate(the compression scale is invalid) : 30001, it must be in the "
     "range[10,30000]kbps!\n"},
    {"MaxBitRateBelowRate", [](tagIQV264E_CTRL_PARAM *p) { p->iMaxBitRate = 1999; }, 0xf0103005,
     "Invalid iMaxBitRate : 1999, it must be larger than 2000!\n"},
    {"FrameRateBelow1", [](tagIQV264E_CTRL_PARAM *p) { p->fFrameRate = 0.5f; }, 0xf0103006,
     "Invalid fFrameRate : 0.500000 !\n"},
    {"FrameRateAbove60", [](tagIQV264E_CTRL_PARAM *p) { p->fFrameRate = 60.5f; }, 0xf0103006,
     "Invalid fFrameRate : 60.500000 !\n"},
    {"FrameRateNaN", [](tagIQV264E_CTRL_PARAM *p) { p->fFrameRate = std::nanf(""); }, 0xf0103006,
     "Invalid fFrameRate : nan !\n"},
    {"KeyIntervalNegative", [](tagIQV264E_CTRL_PARAM *p) { p->iKeyInterval = -1; }, 0xf0102005,
     "Invalid iKeyInterval : -1, it must be larger or equal to 0 !\n"},
    {"SliceBytes99", [](tagIQV264E_CTRL_PARAM *p) { p->iSliceBytes = 99; }, 0xf0102006,
     "Invalid iSliceBytes : 99!\n"},
    {"SliceBytes100Accepted", [](tagIQV264E_CTRL_PARAM *p) { p->iSliceBytes = 100; }, 0, nullptr},
    {"SliceBytesNegative", [](tagIQV264E_CTRL_PARAM *p) { p->iSliceBytes = -5; }, 0xf0102006,
     "Invalid iSliceBytes : -5!\n"},
    {"Profile67", [](tagIQV264E_CTRL_PARAM *p) { p->eProfile = 67; }, 0xf0102007,
     "Invalid eProfile : 67!\n"},
    {"CabacWithBaseline", [](tagIQV264E_CTRL_PARAM *p) { p->bCabac = 1; }, 0xf0102009,
     "Invalid cabac!\n"},
    {"CabacNotAFlag",
     [](tagIQV264E_CTRL_PARAM *p) {
       p->eProfile = 77;
       p->bCabac = -1;
     },
     0xf0102009, "Invalid cabac!\n"},
    {"Dct8x8WithMain",
     [](tagIQV264E_CTRL_PARAM *p) {
       p->eProfile = 77;
       p->bDct8x8 = 1;
     },
     0xf010200a, "Invalid DCT8x8, only high profile supports dct8x8!\n"},
    {"FastWithQuality", [](tagIQV264E_CTRL_PARAM *p) { p->isFastEncode = 1; }, 0xf010201a,
     "Invalid isFastEncode!\n"},
    {"PeakRatioBelow1", [](tagIQV264E_CTRL_PARAM *p) { p->fPeakRatio = 0.5f; }, 0xf010200c,
     "Invalid fPeakRatio : 0.500000, it must be larger than or equal to 1!\n"},
    {"PeakRatioInfinite", [](tagIQV264E_CTRL_PARAM *p) { p->fPeakRatio = INFINITY; }, 0xf010200c,
     "Invalid fPeakRatio : inf, it must be larger than or equal to 1!\n"},
    {"RcType3", [](tagIQV264E_CTRL_PARAM *p) { p->eRcType = 3; }, 0xf0102012,
     "Invalid RC type : 3!\n"},
    {"RcTypeHighBitsIgnored", [](tagIQV264E_CTRL_PARAM *p) { p->eRcType = 0x10001; }, 0, nullptr},
    {"MirNegative", [](tagIQV264E_CTRL_PARAM *p) { p->iMIR = -1; }, 0xf0102013,
     "Invalid iMIR(intra refresh parameters) : -1, it must not be smaller than 0!\n"},
    {"Hierarchical2", [](tagIQV264E_CTRL_PARAM *p) { p->iHierarchical_flag = 2; }, 0xf0102014,
     "Invalid Hierarchical: 2, it should be 1 or 0!\n"},
    {"SvcNegative", [](tagIQV264E_CTRL_PARAM *p) { p->svc_extension_flag = -1; }, 0xf0102015,
     "Invalid svc flag: -1, it should be 1 or 0!\n"},
    {"LayersOutOfRange",
     [](tagIQV264E_CTRL_PARAM *p) {
       p->iHierarchical_flag = 1;
       p->temporallayer_num = 3;
       p->iSmallPFrame = 0;
     },
     0xf0102016, "Invalid Layernum : 3, Invalid iSmallPFrame : 0, it should be in range[1, 2]!\n"},
    {"LayersNeedOneReference",
     [](tagIQV264E_CTRL_PARAM *p) {
       p->svc_extension_flag = 1;
       p->temporallayer_num = 2;
       p->iSmallPFrame = 1;
     },
     0xf0102008,
     "Invalid iRefNum : 2, it should be 1 when iHierarchical_flag and svc_extension_flag are "
     "started!\n",
     1, 2},
    {"DesktopShare2", [](tagIQV264E_CTRL_PARAM *p) { p->iDesktopShare = 2; }, 0xf0102017,
     "Invalid iDesktopShare : 2, it should be 0 or 1!\n"},
    {"DesktopShareWithoutVbr",
     [](tagIQV264E_CTRL_PARAM *p) {
       p->iDesktopShare = 1;
       p->eRcType = 2;
     },
     0xf0102017, "The desktop conferencing  is only supported in the VBR mode!\n"},
    {"Skip2", [](tagIQV264E_CTRL_PARAM *p) { p->bSkip = 2; }, 0xf0102018,
     "Invalid bSkip : 2, it should be 0 or 1!\n"},
    {"AdaptQpMax2", [](tagIQV264E_CTRL_PARAM *p) { p->isAdaptQPmax = 2; }, 0xf0103007,
     "Invalid isAdaptQPmax : 2, it should be 0 or 1!\n"},
    {"FmeThresh51", [](tagIQV264E_CTRL_PARAM *p) { p->iFMEThresh = 51; }, 0xf0103008,
     "Invalid iFMEThresh : 51, it should be in [0,50]!\n"},
    {"EnhanceRegion2", [](tagIQV264E_CTRL_PARAM *p) { p->isEnhanceRegion = 2; }, 0xf0103007,
     "Invalid isEnhanceRegion : 2, it should be 0 or 1!\n"},
    {"MinQp52", [](tagIQV264E_CTRL_PARAM *p) { p->iMinQP = 52; }, 0xf0102019,
     "Invalid iMinQP : 52, it should be in [0,51]!\n"},
    {"MaxQp52", [](tagIQV264E_CTRL_PARAM *p) { p->iMaxQP = 52; }, 0xf0102019,
     "Invalid iMaxQP : 52, it should be in [0,51]!\n"},
    {"MaxQpBelowMinQp",
     [](tagIQV264E_CTRL_PARAM *p) {
       p->iMinQP = 30;
       p->iMaxQP = 20;
     },
     0xf0102019, "iMaxQP 20 must be larger than or equal to iMinQP 30!\n"},
    {"NoThread", Keep, 0xf010201b,
     "Invalid iThreadNum : 0  or iSliceBytes must be 0 in MuliThread !\n", 0},
    {"FiveThreads", Keep, 0xf010201b,
     "Invalid iThreadNum : 5  or iSliceBytes must be 0 in MuliThread !\n", 5},
    {"ThreadsWithSliceBytes", [](tagIQV264E_CTRL_PARAM *p) { p->iSliceBytes = 1000; }, 0xf010201b,
     "Invalid iThreadNum : 2  or iSliceBytes must be 0 in MuliThread !\n", 2},
};

class CtrlCheck : public ::testing::TestWithParam<CtrlCase> {};

TEST_P(CtrlCheck, RefusesWithCodeAndLogLine) {
  const CtrlCase &c = GetParam();
  Capture cap;
  tagIQV264E_INIT_PARAM ip = InitRecord(&cap, 1280, 720);
  ip.iThreadNum = c.iThreadNum;
  ip.iRefNum = c.iRefNum;
  Encoder enc;
  ASSERT_EQ(enc.Create(ip), 0u);
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(1280, 720);
  c.Mutate(&ctrl);
  cap.logs.clear();
  EXPECT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), c.uiCode);
  if (c.pszLog != nullptr) {
    EXPECT_EQ(cap.LastError(), c.pszLog);
    // A refused record is not pending: the handle still has nothing to encode with.
    std::vector<uint8_t> frame(1280 * 720 * 3 / 2, 128);
    tagIQV264E_INARGS in{};
    in.pucY = frame.data();
    in.pucU = frame.data() + 1280 * 720;
    in.pucV = in.pucU + 1280 * 720 / 4;
    tagIQV264E_OUTARGS out{};
    EXPECT_EQ(IQV264E_Encode(enc.Get(), &in, &out), IQV264E_ERR_NOT_READY);
  } else {
    EXPECT_EQ(cap.LastError(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CtrlCheck, ::testing::ValuesIn(kCtrlCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// Regression (found by the encoder-parameter fuzz target): a picture that fits the maximum only
// turned (94 x 142 under 134 x 84: 6 x 9 macroblocks under 9 x 6) is accepted, and with worker
// threads the row hand-over array, sized from the maximum height alone, was written past its
// end. Every thread count codes such a picture, in both orientations, for key and P frames; a
// picture that fits in no orientation stays refused.
TEST(CtrlCheck, PictureFittingTheMaximumTurnedIsCodedWithEveryThreadCount) {
  struct SizeCase {
    int32_t iMaxW, iMaxH, iW, iH;
    uint32_t uiCode;
  };
  const SizeCase kSizes[] = {{134, 84, 94, 142, 0},
                             {134, 84, 134, 84, 0},
                             {84, 134, 142, 94, 0},
                             {320, 64, 64, 320, 0},
                             {640, 480, 480, 640, 0},
                             {134, 84, 160, 80, 0xf0103002},
                             {640, 480, 1280, 240, 0xf0103002}};
  for (const SizeCase &c : kSizes) {
    for (int32_t iThreads = 1; iThreads <= 4; ++iThreads) {
      SCOPED_TRACE(std::to_string(c.iW) + "x" + std::to_string(c.iH) + " under " +
                   std::to_string(c.iMaxW) + "x" + std::to_string(c.iMaxH) + ", threads " +
                   std::to_string(iThreads));
      Capture cap;
      tagIQV264E_INIT_PARAM ip = InitRecord(&cap, c.iMaxW, c.iMaxH);
      ip.iThreadNum = iThreads;
      Encoder enc;
      ASSERT_EQ(enc.Create(ip), 0u);
      tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(c.iW, c.iH);
      ctrl.iKeyInterval = 3;
      ctrl.iQuality = 3;
      ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), c.uiCode);
      if (c.uiCode != 0) continue;
      const size_t uiLuma = static_cast<size_t>(c.iW) * c.iH;
      std::vector<uint8_t> frame(uiLuma * 3 / 2 + 64);
      for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>((i * 37) ^ (i >> 7));
      for (int32_t iFrame = 0; iFrame < 3; ++iFrame) {
        tagIQV264E_INARGS in{};
        in.pucY = frame.data() + iFrame * 8;  // the picture moves, so P frames search motion
        in.pucU = in.pucY + uiLuma;
        in.pucV = in.pucU + uiLuma / 4;
        tagIQV264E_OUTARGS out{};
        ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u) << "frame " << iFrame;
        EXPECT_GT(out.iStreamLen, 0);
      }
    }
  }
}

TEST(CtrlCheck, RateOutsideAdvisoryRangeOnlyWarns) {
  Capture cap;
  Encoder enc;
  ASSERT_EQ(enc.Create(InitRecord(&cap, 1280, 720)), 0u);
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(1280, 720);
  ctrl.iBitRate = 10;  // p = 1280 x 720 x 25 x 3: advisory range [277, 27648]
  ctrl.iMaxBitRate = 10;
  EXPECT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  EXPECT_TRUE(cap.Logged(IQVVIDEO_ALG_LOG_WARNING,
                         "improper iBitRate(the compression scale is invalid) : 10, it's better "
                         "in the range[277,27648]kbps!\n"));
}

TEST(CtrlCheck, RefusedRecordKeepsThePreviousOnePending) {
  Capture cap;
  Encoder enc;
  ASSERT_EQ(enc.Create(InitRecord(&cap, 640, 480)), 0u);
  tagIQV264E_CTRL_PARAM good = CtrlRecord(320, 240, 30);
  ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &good), 0u);
  tagIQV264E_CTRL_PARAM bad = CtrlRecord(640, 480, 30);
  bad.iQuality = 9;
  EXPECT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &bad), IQV264E_ERR_QUALITY);
  std::vector<uint8_t> frame(320 * 240 * 3 / 2, 100);
  tagIQV264E_INARGS in{};
  in.pucY = frame.data();
  in.pucU = frame.data() + 320 * 240;
  in.pucV = in.pucU + 320 * 240 / 4;
  tagIQV264E_OUTARGS out{};
  ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
  tagIQV264E_CTRL_PARAM back{};
  ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_GET, &back), 0u);
  EXPECT_EQ(back.iImgWidth, 320);
  EXPECT_EQ(back.iImgHeight, 240);
}

// ---------------------------------------------------------------------------------------------
// Handle states, read-back, frame input checks
// ---------------------------------------------------------------------------------------------
class EncoderApi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_enc.Create(InitRecord(&m_cap, 1280, 720)), 0u);
    m_frame.assign(1280 * 720 * 3 / 2, 128);
    m_in = tagIQV264E_INARGS{};
    m_in.pucY = m_frame.data();
    m_in.pucU = m_frame.data() + 1280 * 720;
    m_in.pucV = m_in.pucU + 1280 * 720 / 4;
  }
  uint32_t Encode() { return IQV264E_Encode(m_enc.Get(), &m_in, &m_out); }

  Capture m_cap;
  Encoder m_enc;
  std::vector<uint8_t> m_frame;
  tagIQV264E_INARGS m_in{};
  tagIQV264E_OUTARGS m_out{};
};

TEST_F(EncoderApi, EncodeAndLongIndexNeedAnAppliedRecord) {
  int32_t aiIdx[32];
  EXPECT_EQ(Encode(), IQV264E_ERR_NOT_READY);
  EXPECT_EQ(IQV264E_GetLongIndex(m_enc.Get(), aiIdx), IQV264E_ERR_NOT_READY);
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(1280, 720, 30);
  ASSERT_EQ(IQV264E_Control(m_enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  ASSERT_EQ(Encode(), 0u);
  EXPECT_EQ(m_out.eFrmType, IQV264E_FRAME_IDR);
  EXPECT_EQ(m_out.ullUserData, reinterpret_cast<uint64_t>(&m_cap));
  EXPECT_EQ(static_cast<size_t>(m_out.iStreamLen), m_cap.Stream().size());
  ASSERT_EQ(IQV264E_GetLongIndex(m_enc.Get(), aiIdx), 0u);
  for (int32_t i : aiIdx)
    EXPECT_EQ(i, -1);
}

// The first word of the context is its state word: created, applied, encoding.
TEST_F(EncoderApi, StateWordFollowsTheLifecycle) {
  auto State = [this]() { return *static_cast<const uint32_t *>(m_enc.Get()); };
  EXPECT_EQ(State(), IQV264E_STATE_CREATED);
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(1280, 720, 30);
  ASSERT_EQ(IQV264E_Control(m_enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  EXPECT_EQ(State(), IQV264E_STATE_CREATED);  // only stored until the next encode
  EXPECT_EQ(IQV264E_Encode(m_enc.Get(), nullptr, &m_out), IQV264E_ERR_ARG);
  EXPECT_EQ(State(), IQV264E_STATE_APPLIED);  // applied first, then the frame was refused
  ASSERT_EQ(Encode(), 0u);
  EXPECT_EQ(State(), IQV264E_STATE_ENCODING);
  ctrl.iBitRate = 3000;
  ASSERT_EQ(IQV264E_Control(m_enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  ASSERT_EQ(Encode(), 0u);
  EXPECT_EQ(State(), IQV264E_STATE_ENCODING);

  // A handle whose state word is not live is refused.
  uint32_t *puiState = static_cast<uint32_t *>(m_enc.Get());
  *puiState = IQV264E_STATE_DELETED;
  EXPECT_EQ(IQV264E_Control(m_enc.Get(), IQV264E_CTRL_SET, &ctrl), IQV264E_ERR_STATE);
  EXPECT_EQ(IQV264E_Delete(m_enc.Get()), IQV264E_ERR_STATE);
  EXPECT_EQ(Encode(), IQV264E_ERR_NOT_READY);
  uint64_t ullFrameUs = 0;
  uint64_t ullIdleUs = 0;
  uint32_t uiFrames = 0;
  EXPECT_EQ(QV264E_GetThreadFigures(m_enc.Get(), &ullFrameUs, &ullIdleUs, &uiFrames),
            IQV264E_ERR_STATE);
  *puiState = IQV264E_STATE_ENCODING;
}

TEST_F(EncoderApi, NullAndOutOfRangeArgumentsAreRefused) {
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(1280, 720, 30);
  EXPECT_EQ(IQV264E_Control(nullptr, IQV264E_CTRL_SET, &ctrl), IQV264E_ERR_HANDLE);
  EXPECT_EQ(IQV264E_Control(m_enc.Get(), IQV264E_CTRL_SET, nullptr), IQV264E_ERR_ARG);
  EXPECT_EQ(m_cap.LastError(), "IQV264E_Control : pstCtrlParam is NULL!\n");
  EXPECT_EQ(IQV264E_Control(m_enc.Get(), 2, &ctrl), IQV264E_ERR_ARG);
  EXPECT_EQ(m_cap.LastError(), "IQV264E_Control : control command error!\n");
  ASSERT_EQ(IQV264E_Control(m_enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);

  EXPECT_EQ(IQV264E_Encode(nullptr, &m_in, &m_out), IQV264E_ERR_HANDLE);
  EXPECT_EQ(IQV264E_Encode(m_enc.Get(), nullptr, &m_out), IQV264E_ERR_ARG);
  EXPECT_EQ(m_cap.LastError(), "IQV264E_Encode : input/output args is NULL!\n");
  EXPECT_EQ(IQV264E_Encode(m_enc.Get(), &m_in, nullptr), IQV264E_ERR_ARG);
  tagIQV264E_INARGS in = m_in;
  in.pucV = nullptr;
  EXPECT_EQ(IQV264E_Encode(m_enc.Get(), &in, &m_out), IQV264E_ERR_INPUT_PLANE);
  EXPECT_EQ(m_cap.LastError(), "IQV264E_Encode : input YUV Addresses is NULL!\n");
  in = m_in;
  in.uiROINum = 5;
  EXPECT_EQ(IQV264E_Encode(m_enc.Get(), &in, &m_out), 0u);
  in.uiROINum = 6;
  EXPECT_EQ(IQV264E_Encode(m_enc.Get(), &in, &m_out), IQV264E_ERR_ROI_NUM);
  EXPECT_EQ(m_cap.LastError(), "IQV264E_Encode : uiROINum is invalidate: 6 !\n");
  in = m_in;
  in.bCurFrmUseLTR = 1;
  EXPECT_EQ(IQV264E_Encode(m_enc.Get(), &in, &m_out), IQV264E_ERR_ARG);
  EXPECT_EQ(m_cap.LastError(),
            "IQV264E_Encode : iLongTermRefFrmCnt:0  bCurFrmMarkLTR:0  bCurFrmUseLTR:1  invalid!\n");

  int32_t aiIdx[32];
  EXPECT_EQ(IQV264E_GetLongIndex(nullptr, aiIdx), IQV264E_ERR_HANDLE);
  EXPECT_EQ(IQV264E_GetLongIndex(m_enc.Get(), nullptr), IQV264E_ERR_ARG);
  EXPECT_EQ(IQV264E_Delete(nullptr), IQV264E_ERR_HANDLE);
  EXPECT_EQ(IQV264E_GetVersion(nullptr), IQV264E_ERR_ARG);
  uint64_t ullFrameUs = 0;
  uint64_t ullIdleUs = 0;
  uint32_t uiFrames = 0;
  EXPECT_EQ(QV264E_GetThreadFigures(nullptr, &ullFrameUs, &ullIdleUs, &uiFrames),
            IQV264E_ERR_HANDLE);
  EXPECT_EQ(QV264E_GetThreadFigures(m_enc.Get(), nullptr, &ullIdleUs, &uiFrames), IQV264E_ERR_ARG);
  EXPECT_EQ(QV264E_GetThreadFigures(m_enc.Get(), &ullFrameUs, nullptr, &uiFrames), IQV264E_ERR_ARG);
  EXPECT_EQ(QV264E_GetThreadFigures(m_enc.Get(), &ullFrameUs, &ullIdleUs, nullptr),
            IQV264E_ERR_ARG);
  // One thread keeps no figures.
  ASSERT_EQ(QV264E_GetThreadFigures(m_enc.Get(), &ullFrameUs, &ullIdleUs, &uiFrames), 0u);
  EXPECT_EQ(uiFrames, 0u);
}

TEST_F(EncoderApi, ReadBackGivesTheAppliedValues) {
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(1280, 720, 30);
  ctrl.iMaxBitRate = 50 * ctrl.iBitRate;  // applied as 10 x the rate
  ctrl.iSliceBytes = 1500;
  ctrl.iMIR = 7;
  ASSERT_EQ(IQV264E_Control(m_enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  tagIQV264E_CTRL_PARAM back{};
  back.iMinQP = 77;  // fields 21 to 30 are left untouched
  ASSERT_EQ(IQV264E_Control(m_enc.Get(), IQV264E_CTRL_GET, &back), 0u);
  EXPECT_EQ(back.iImgWidth, 0);  // nothing applied before the next encode
  ASSERT_EQ(Encode(), 0u);
  ASSERT_EQ(IQV264E_Control(m_enc.Get(), IQV264E_CTRL_GET, &back), 0u);
  EXPECT_EQ(back.iQuality, 1);
  EXPECT_EQ(back.iImgWidth, 1280);
  EXPECT_EQ(back.iImgHeight, 720);
  EXPECT_EQ(back.iImgStride, 1280);
  EXPECT_EQ(back.iBitRate, 2000 * 1000);
  EXPECT_EQ(back.iMaxBitRate, 10 * 2000 * 1000);
  EXPECT_EQ(back.fFrameRate, 25.0f);
  EXPECT_EQ(back.iSliceBytes, 1500);
  EXPECT_EQ(back.eProfile, 66);
  EXPECT_EQ(back.eRcType, 1);
  EXPECT_EQ(back.iMIR, 7);
  EXPECT_EQ(back.fPeakRatio, 1.5f);
  EXPECT_EQ(back.fSkipThresh, 3.0f);
  EXPECT_EQ(back.iMinQP, 77);

  tagIQV264E_CTRL_PARAM fast = CtrlRecord(1280, 720, 30);
  fast.iQuality = 0;
  fast.isFastEncode = 1;
  fast.bFmo = 1;  // logged only: applied as 0
  ASSERT_EQ(IQV264E_Control(m_enc.Get(), IQV264E_CTRL_SET, &fast), 0u);
  ASSERT_EQ(Encode(), 0u);
  ASSERT_EQ(IQV264E_Control(m_enc.Get(), IQV264E_CTRL_GET, &back), 0u);
  EXPECT_EQ(back.iQuality, 0);
  EXPECT_EQ(back.bCabac, 0);
  EXPECT_EQ(back.bDct8x8, 0);
  EXPECT_EQ(back.bFmo, 0);
  EXPECT_TRUE(m_cap.Logged(IQVVIDEO_ALG_LOG_INFO, "Fmo             : 1\n"));
  EXPECT_TRUE(m_cap.Logged(IQVVIDEO_ALG_LOG_INFO, "iFastEncode                 : 1\n"));
}

// The idr_pic_id of an IDR slice: the RBSP after the header byte starts with
// first_mb_in_slice, slice_type, pic_parameter_set_id, frame_num and idr_pic_id.
int32_t IdrPicIdOf(const std::vector<uint8_t> &nal, int32_t iFrameNumBits) {
  size_t uiStart = (nal.size() > 3 && nal[2] == 1) ? 4 : 5;  // start code and header byte
  std::vector<uint8_t> rbsp;
  int32_t iZeros = 0;
  for (size_t i = uiStart; i < nal.size() && rbsp.size() < 32; ++i) {
    if (iZeros >= 2 && nal[i] == 3) {
      iZeros = 0;
      continue;
    }
    rbsp.push_back(nal[i]);
    iZeros = nal[i] == 0 ? iZeros + 1 : 0;
  }
  size_t uiBit = 0;
  auto Bit = [&]() -> uint32_t {
    if (uiBit / 8 >= rbsp.size()) return 1;  // past the end: ends any code
    const uint32_t u = (rbsp[uiBit / 8] >> (7 - uiBit % 8)) & 1u;
    ++uiBit;
    return u;
  };
  auto Bits = [&](int32_t n) {
    uint32_t u = 0;
    for (int32_t i = 0; i < n; ++i)
      u = (u << 1) | Bit();
    return u;
  };
  auto Ue = [&]() {
    int32_t iZeroBits = 0;
    while (Bit() == 0 && iZeroBits < 31)
      ++iZeroBits;
    return static_cast<int32_t>((1u << iZeroBits) - 1u + Bits(iZeroBits));
  };
  Ue();  // first_mb_in_slice
  Ue();  // slice_type
  Ue();  // pic_parameter_set_id
  Bits(iFrameNumBits);
  return Ue();
}

// A control record that changes only the bit rate is applied without a new set-up: frame
// numbering and the selected cost kernels go on. A change of key interval or quality sets up
// again: frames count from 0 and the cost kernels follow the quality (SATD above 2). Every
// frame is an IDR picture, so consecutive ones must carry different idr_pic_id values, also
// across a new set-up.
TEST_F(EncoderApi, BitRateAloneKeepsStateAndAFullSetUpRestartsIt) {
  const QV264E_CTX *pCtx = static_cast<const QV264E_CTX *>(m_enc.Get());
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(1280, 720, 30);
  ASSERT_EQ(IQV264E_Control(m_enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  struct Step {
    const char *pszName;
    void (*Change)(tagIQV264E_CTRL_PARAM *);
    uint64_t ullFrameNum;  // of the frame coded after the change
    bool bSatd;            // cost kernels of the SATD family
    int32_t iNalType;      // 5: the frame is an IDR picture; 1: a P frame (key interval above 1)
  };
  const Step kSteps[] = {
      {"First", [](tagIQV264E_CTRL_PARAM *) {}, 0, false, 5},
      {"NoChange", nullptr, 1, false, 5},
      {"BitRateOnly", [](tagIQV264E_CTRL_PARAM *p) { p->iBitRate = 2500; }, 2, false, 5},
      {"KeyInterval", [](tagIQV264E_CTRL_PARAM *p) { p->iKeyInterval = 30; }, 0, false, 5},
      {"Quality3", [](tagIQV264E_CTRL_PARAM *p) { p->iQuality = 3; }, 0, true, 5},
      {"BitRateOnlyAtQuality3", [](tagIQV264E_CTRL_PARAM *p) { p->iBitRate = 3000; }, 1, true, 1},
      {"Quality2", [](tagIQV264E_CTRL_PARAM *p) { p->iQuality = 2; }, 0, false, 5},
  };
  std::vector<int32_t> idrPicIds;
  for (const Step &s : kSteps) {
    SCOPED_TRACE(s.pszName);
    if (s.Change != nullptr) {
      s.Change(&ctrl);
      ASSERT_EQ(IQV264E_Control(m_enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
    }
    const size_t uiFirst = m_cap.records.size();
    ASSERT_EQ(Encode(), 0u);
    const size_t uiSlice = s.iNalType == 5 ? uiFirst + 2 : uiFirst;  // after SPS and PPS
    ASSERT_GT(m_cap.records.size(), uiSlice);
    const tagIQV264E_NAL &slice = m_cap.records[uiSlice];
    ASSERT_EQ(slice.eNalType, s.iNalType);
    EXPECT_EQ(slice.ullFrameNum, s.ullFrameNum);
    const QV264E_FXN_TABLE &k = pCtx->stFxn;
    EXPECT_EQ(k.cmp_x3[0], s.bSatd ? k.satd_x3[0] : k.sad_x3[0]);
    EXPECT_EQ(k.cmp_x4[0], s.bSatd ? k.satd_x4[0] : k.sad_x4[0]);
    EXPECT_EQ(k.intra_cmp_x3[0], s.bSatd ? k.intra_satd_x3[0] : k.intra_sad_x3[0]);
    if (s.iNalType != 5) continue;
    idrPicIds.push_back(IdrPicIdOf(m_cap.nals[uiSlice], pCtx->stSps.iLog2MaxFrameNum));
    if (idrPicIds.size() > 1) {
      EXPECT_NE(idrPicIds.back(), idrPicIds[idrPicIds.size() - 2]);
    }
  }
  EXPECT_EQ(idrPicIds.front(), 0);
}

TEST_F(EncoderApi, CabacIsAcceptedAtEncode) {
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(1280, 720, 30);
  ctrl.eProfile = IQV264E_PROFILE_MAIN;
  ctrl.bCabac = 1;
  ASSERT_EQ(IQV264E_Control(m_enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  EXPECT_EQ(Encode(), 0u);
  ASSERT_EQ(m_cap.nals.size(), 3u);  // SPS, PPS, the slice
  EXPECT_EQ(m_cap.records[2].eNalType, 5);
}

TEST(EncoderApiVersion, CarriesTheVersionRecord) {
  tagIQV264E_VERSION v;
  memset(&v, 0x5a, sizeof(v));
  ASSERT_EQ(IQV264E_GetVersion(&v), 0u);
  EXPECT_STREQ(v.CodecVersion, "RI264_VE_Rodorud 2017.08.9.01");
  EXPECT_STREQ(v.ReleaseTime, "17:18:12  Sep 13 2018");
  EXPECT_EQ(v.uiCompileVersion, 4u);
  EXPECT_EQ(v.CodecVersion[sizeof(v.CodecVersion) - 1], 0);  // unused characters are zero
  static_assert(sizeof(tagIQV264E_VERSION) == 80, "the version record is 80 bytes");
  static_assert(sizeof(tagIQV264E_CTRL_PARAM) == 30 * 4, "30 fields of 32 bits");
}

// Every allocation failure during creation is reported and releases what was taken, also the
// worker contexts and the pool of a threaded encoder (whose started threads are joined).
TEST(EncoderApiMemory, CreateFailsCleanlyAtEveryAllocation) {
  for (int32_t iThreads : {1, 3}) {
    SCOPED_TRACE(iThreads);
    Capture probe;
    {
      tagIQV264E_INIT_PARAM ip = InitRecord(&probe, 640, 480);
      ip.iThreadNum = iThreads;
      Encoder enc;
      ASSERT_EQ(enc.Create(ip), 0u);
    }
    ASSERT_EQ(probe.allocs, probe.frees);
    const int64_t iTotal = probe.allocs;
    ASSERT_GT(iTotal, 10);
    for (int64_t iFail : {int64_t{0}, int64_t{1}, iTotal / 2, iTotal - 2, iTotal - 1}) {
      SCOPED_TRACE(iFail);
      Capture cap;
      cap.failAt = iFail;
      tagIQV264E_INIT_PARAM ip = InitRecord(&cap, 640, 480);
      ip.iThreadNum = iThreads;
      Encoder enc;
      EXPECT_EQ(enc.Create(ip), IQV264E_ERR_MALLOC);
      EXPECT_EQ(enc.Get(), nullptr);
      EXPECT_EQ(cap.allocs - 1, cap.frees);  // every block but the failed one is back
      const std::string err = cap.LastError();
      EXPECT_TRUE(err == "IQV264E_Create : QV264ENCODER handle malloc failed!\n" ||
                  err == "IQV264E_Create : encoder buffers malloc failed!\n")
          << err;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Bounded copy and fill
// ---------------------------------------------------------------------------------------------
enum class Src { kNull, kApart, kSame, kOverlap };
enum class After { kUntouched, kCleared, kCopied };

struct CopyCase {
  const char *pszName;
  bool bNullDst;
  size_t uiDstSize;
  Src eSrc;
  size_t uiCount;
  int iResult;
  After eAfter;
};

const CopyCase kCopyCases[] = {
    {"Copies", false, 16, Src::kApart, 16, 0, After::kCopied},
    {"ZeroCountCopiesNothing", false, 16, Src::kApart, 0, 0, After::kUntouched},
    {"SameAddressIsNoCopy", false, 16, Src::kSame, 16, 0, After::kUntouched},
    {"ZeroSizeTouchesNothing", false, 0, Src::kApart, 0, 34, After::kUntouched},
    {"HugeSizeTouchesNothing", false, 0x80000000u, Src::kApart, 4, 34, After::kUntouched},
    {"NullDestination", true, 16, Src::kApart, 4, 22, After::kUntouched},
    {"NullSourceClears", false, 16, Src::kNull, 4, 22, After::kCleared},
    {"NullSourceClearsAlsoWithZeroCount", false, 16, Src::kNull, 0, 22, After::kCleared},
    {"CountAboveSizeClears", false, 16, Src::kApart, 17, 34, After::kCleared},
    {"SameAddressCountAboveSizeClears", false, 16, Src::kSame, 17, 34, After::kCleared},
    {"OverlapClears", false, 16, Src::kOverlap, 8, 54, After::kCleared},
};

class BoundedCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(BoundedCopy, GivesTheEncodersCodes) {
  const CopyCase &c = GetParam();
  std::vector<uint8_t> buf(32, 0xAA);  // destination is the first 16 bytes
  std::vector<uint8_t> apart(32);
  for (size_t i = 0; i < apart.size(); ++i)
    apart[i] = static_cast<uint8_t>(i + 1);
  const void *pSrc = c.eSrc == Src::kNull    ? nullptr
                     : c.eSrc == Src::kApart ? static_cast<const void *>(apart.data())
                     : c.eSrc == Src::kSame  ? static_cast<const void *>(buf.data())
                                             : static_cast<const void *>(buf.data() + 4);
  void *pDst = c.bNullDst ? nullptr : buf.data();
  EXPECT_EQ(vxe_memcpy_s(pDst, c.uiDstSize, pSrc, c.uiCount), c.iResult);
  std::vector<uint8_t> want(32, 0xAA);
  if (c.eAfter == After::kCleared) std::fill(want.begin(), want.begin() + 16, 0);
  if (c.eAfter == After::kCopied) std::copy(apart.begin(), apart.begin() + 16, want.begin());
  EXPECT_EQ(buf, want);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundedCopy, ::testing::ValuesIn(kCopyCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(BoundedFill, GivesTheEncodersCodes) {
  std::vector<uint8_t> buf(32, 0xAA);
  EXPECT_EQ(vxe_memset_s(buf.data(), 16, 0x11, 8), 0);
  EXPECT_EQ(buf[7], 0x11);
  EXPECT_EQ(buf[8], 0xAA);
  EXPECT_EQ(vxe_memset_s(buf.data(), 16, 0x22, 17), 34);  // fills the whole size
  EXPECT_EQ(buf[15], 0x22);
  EXPECT_EQ(buf[16], 0xAA);
  EXPECT_EQ(vxe_memset_s(buf.data(), 0, 0x33, 0), 34);
  EXPECT_EQ(vxe_memset_s(buf.data(), 0x80000000u, 0x33, 1), 34);
  EXPECT_EQ(buf[0], 0x22);
  EXPECT_EQ(vxe_memset_s(nullptr, 16, 0, 1), 22);
}

// ---------------------------------------------------------------------------------------------
// NAL framing
// ---------------------------------------------------------------------------------------------
struct EscapeCase {
  const char *pszName;
  std::vector<uint8_t> raw;
  std::vector<uint8_t> escaped;
};

const EscapeCase kEscapeCases[] = {
    {"StartCodeInPayload", {0, 0, 0, 1}, {0, 0, 3, 0, 1}},
    {"ZeroZeroFourUnchanged", {0, 0, 4}, {0, 0, 4}},
    {"ThreeIsEscapedToo", {0, 0, 3}, {0, 0, 3, 3}},
    {"CountRestartsAfterEscape", {0, 0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 3, 0, 0}},
    {"LoneZerosUnchanged", {0, 5, 0, 5}, {0, 5, 0, 5}},
};

class NalEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(NalEscape, InsertsEmulationPrevention) {
  const EscapeCase &c = GetParam();
  std::vector<uint8_t> out(c.raw.size() * 2 + 1);
  const int64_t n = QV264E_EscapeNal(c.raw.data(), static_cast<uint32_t>(c.raw.size()), out.data(),
                                     static_cast<uint32_t>(out.size()));
  ASSERT_EQ(n, static_cast<int64_t>(c.escaped.size()));
  out.resize(static_cast<size_t>(n));
  EXPECT_EQ(out, c.escaped);
}

INSTANTIATE_TEST_SUITE_P(Cases, NalEscape, ::testing::ValuesIn(kEscapeCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// The worst case payload (all zeros) grows by half; the output buffer is sized for it, and the
// escaping refuses rather than writes past a buffer that is too small.
TEST(NalEscapeBounds, WorstCaseFitsTheOutputBufferAndSmallerBuffersAreRefused) {
  const uint32_t uiRaw = QV264E_RawBufferSize(64, 64);
  std::vector<uint8_t> raw(uiRaw, 0);
  std::vector<uint8_t> out(QV264E_NalBufferSize(uiRaw) - 5);  // minus start code and header
  const int64_t n =
      QV264E_EscapeNal(raw.data(), uiRaw, out.data(), static_cast<uint32_t>(out.size()));
  EXPECT_EQ(n, uiRaw + (uiRaw - 1) / 2);
  std::vector<uint8_t> small(uiRaw);
  EXPECT_EQ(QV264E_EscapeNal(raw.data(), uiRaw, small.data(), static_cast<uint32_t>(small.size())),
            -1);
}

}  // namespace
