// The stand-alone pre-analysis instance: result codes and log lines of its entry points, release
// after a failed allocation, and what it measures on still, panned and re-keyed input.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "encoder_test_util.h"

namespace {

using enc_test::Capture;

tagIQV264PreA_INIT_PARAM PreAInit(Capture *c, int32_t iW, int32_t iH) {
  tagIQV264PreA_INIT_PARAM p{};
  p.ullUserData = reinterpret_cast<uint64_t>(c);
  p.iMaxWidth = iW;
  p.iMaxHeight = iH;
  p.MallocFxn = enc_test::TestMalloc;
  p.FreeFxn = enc_test::TestFree;
  p.LogFxn = enc_test::TestLog;
  return p;
}

// A large still scene of blurred noise: every window of it has one clear best match, so a
// window moved by a known amount is a pan of that amount.
class Scene {
 public:
  Scene(int32_t iW, int32_t iH) : m_iW(iW), m_iH(iH), m_y(static_cast<size_t>(iW) * iH) {
    std::mt19937 rng(7);
    std::vector<int32_t> noise(m_y.size());
    for (int32_t &v : noise)
      v = static_cast<int32_t>(rng() % 256);
    // Two passes of a 5x5 box blur keep detail at the scale of a few samples.
    for (int32_t pass = 0; pass < 2; ++pass) {
      std::vector<int32_t> out(noise.size());
      for (int32_t y = 0; y < iH; ++y) {
        for (int32_t x = 0; x < iW; ++x) {
          int32_t s = 0;
          for (int32_t dy = -2; dy <= 2; ++dy) {
            for (int32_t dx = -2; dx <= 2; ++dx) {
              const int32_t xx = std::min(std::max(x + dx, 0), iW - 1);
              const int32_t yy = std::min(std::max(y + dy, 0), iH - 1);
              s += noise[static_cast<size_t>(yy) * iW + xx];
            }
          }
          out[static_cast<size_t>(y) * iW + x] = s / 25;
        }
      }
      noise.swap(out);
    }
    // Stretch the contrast the blur took away.
    for (size_t i = 0; i < m_y.size(); ++i)
      m_y[i] = static_cast<uint8_t>(std::min(std::max((noise[i] - 128) * 4 + 128, 0), 255));
  }

  // The iW x iH window at (iX, iY) as a packed picture (grey chroma).
  enc_test::Picture Window(int32_t iX, int32_t iY, int32_t iW, int32_t iH) const {
    enc_test::Picture p;
    p.iW = iW;
    p.iH = iH;
    p.data.assign(static_cast<size_t>(iW) * iH * 3 / 2, 128);
    for (int32_t y = 0; y < iH; ++y) {
      memcpy(p.data.data() + static_cast<size_t>(y) * iW,
             m_y.data() + static_cast<size_t>(iY + y) * m_iW + iX, static_cast<size_t>(iW));
    }
    return p;
  }

 private:
  int32_t m_iW;
  int32_t m_iH;
  std::vector<uint8_t> m_y;
};

// Owns an instance.
class PreA {
 public:
  ~PreA() {
    if (m_h != nullptr) {
      EXPECT_EQ(IQV264PreA_Delete(m_h), 0u);
    }
  }
  uint32_t Create(const tagIQV264PreA_INIT_PARAM &p) { return IQV264PreA_Create(&m_h, &p); }
  uint32_t Analyse(const enc_test::Picture &pic, double *pdShare, double *pdMotion,
                   bool bKey = false) {
    tagIQV264E_INARGS in = enc_test::InArgs(pic);
    in.bForceKeyFrame = bKey ? 1 : 0;
    return IQV264_PreAnalyse(m_h, &in, pdShare, pdMotion);
  }
  IQV264PreA_HANDLE Get() const { return m_h; }

 private:
  IQV264PreA_HANDLE m_h = nullptr;
};

struct CreateCase {
  const char *name;
  int32_t iW;
  int32_t iH;
  bool bNoMalloc;
  bool bNoFree;
  uint32_t uiCode;
  const char *log;
};

class PreACreateTest : public ::testing::TestWithParam<CreateCase> {};

TEST_P(PreACreateTest, RefusesWithCodeAndLogLine) {
  const CreateCase &k = GetParam();
  Capture cap;
  tagIQV264PreA_INIT_PARAM p = PreAInit(&cap, k.iW, k.iH);
  if (k.bNoMalloc) p.MallocFxn = nullptr;
  if (k.bNoFree) p.FreeFxn = nullptr;
  IQV264PreA_HANDLE h = nullptr;
  EXPECT_EQ(IQV264PreA_Create(&h, &p), k.uiCode);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(cap.LastError(), k.log);
  EXPECT_EQ(cap.allocs, cap.frees);
}

const CreateCase kCreateCases[] = {
    {"NoMalloc", 320, 240, true, false, IQV264E_ERR_MALLOC_FXN,
     "CheckPreAInitParam : MallocFxn is null!\n"},
    {"NoFree", 320, 240, false, true, IQV264E_ERR_FREE_FXN,
     "CheckPreAInitParam : FreeFxn is null!\n"},
    {"NarrowWidth", 62, 240, false, false, IQV264E_ERR_MAX_WIDTH,
     "CheckPreAInitParam : Invalid iMaxWidth : 62, it must be divided by 2!\n"},
    {"OddWidth", 321, 240, false, false, IQV264E_ERR_MAX_WIDTH,
     "CheckPreAInitParam : Invalid iMaxWidth : 321, it must be divided by 2!\n"},
    {"NegativeHeight", 320, -64, false, false, IQV264E_ERR_MAX_HEIGHT,
     "CheckPreAInitParam : Invalid iMaxHeight : -64, it must be divided by 2!\n"},
    {"OddHeight", 320, 241, false, false, IQV264E_ERR_MAX_HEIGHT,
     "CheckPreAInitParam : Invalid iMaxHeight : 241, it must be divided by 2!\n"},
    {"TooManyMacroblocks", 4096, 1440, false, false, IQV264E_ERR_MAX_HEIGHT,
     "CheckPreAInitParam : Invalid resolution 4096 x 1440!\n"},
};

INSTANTIATE_TEST_SUITE_P(Checks, PreACreateTest, ::testing::ValuesIn(kCreateCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PreAEntryTest, NullArgumentsAndHandles) {
  Capture cap;
  tagIQV264PreA_INIT_PARAM p = PreAInit(&cap, 64, 64);
  IQV264PreA_HANDLE h = nullptr;
  EXPECT_EQ(IQV264PreA_Create(nullptr, &p), IQV264E_ERR_ARG);
  EXPECT_EQ(IQV264PreA_Create(&h, nullptr), IQV264E_ERR_ARG);
  p.LogFxn = nullptr;
  EXPECT_EQ(IQV264PreA_Create(&h, &p), IQV264E_ERR_LOG_FXN);
  EXPECT_TRUE(cap.logs.empty());
  EXPECT_EQ(IQV264PreA_Delete(nullptr), IQV264E_ERR_HANDLE);

  double dShare = -1.0;
  double dMotion = -1.0;
  const Scene scene(64, 64);
  const enc_test::Picture pic = scene.Window(0, 0, 64, 64);
  tagIQV264E_INARGS in = enc_test::InArgs(pic);
  EXPECT_EQ(IQV264_PreAnalyse(nullptr, &in, &dShare, &dMotion), IQV264E_ERR_HANDLE);

  PreA a;
  ASSERT_EQ(a.Create(PreAInit(&cap, 64, 64)), 0u);
  EXPECT_TRUE(cap.Logged(IQVVIDEO_ALG_LOG_INFO, "MaxWid(aligned) : 64\n"));
  EXPECT_EQ(IQV264_PreAnalyse(a.Get(), nullptr, &dShare, &dMotion), IQV264E_ERR_ARG);
  EXPECT_EQ(IQV264_PreAnalyse(a.Get(), &in, nullptr, &dMotion), IQV264E_ERR_ARG);
  EXPECT_EQ(IQV264_PreAnalyse(a.Get(), &in, &dShare, nullptr), IQV264E_ERR_ARG);
  EXPECT_EQ(cap.LastError(), "IQV264E_Encode : input/output args is NULL!\n");
  for (int32_t iPlane = 0; iPlane < 3; ++iPlane) {
    tagIQV264E_INARGS bad = in;
    (iPlane == 0 ? bad.pucY : iPlane == 1 ? bad.pucU : bad.pucV) = nullptr;
    EXPECT_EQ(IQV264_PreAnalyse(a.Get(), &bad, &dShare, &dMotion), IQV264E_ERR_INPUT_PLANE);
  }
  EXPECT_EQ(cap.LastError(), "IQV264E_Encode : input YUV Addresses is NULL!\n");
  EXPECT_EQ(dShare, -1.0);  // nothing written on a refusal
  // An encoder handle's states are the instance's: a deleted-state word is refused.
  uint32_t *puiState = static_cast<uint32_t *>(a.Get());
  const uint32_t uiSaved = *puiState;
  *puiState = IQV264E_STATE_DELETED;
  EXPECT_EQ(IQV264_PreAnalyse(a.Get(), &in, &dShare, &dMotion), IQV264E_ERR_STATE);
  EXPECT_EQ(IQV264PreA_Delete(a.Get()), IQV264E_ERR_STATE);
  *puiState = uiSaved;
}

TEST(PreAEntryTest, EveryFailedAllocationIsReleased) {
  // Count the allocations of a good creation, then fail each one in turn.
  Capture count;
  {
    PreA a;
    ASSERT_EQ(a.Create(PreAInit(&count, 200, 130)), 0u);
  }
  ASSERT_GT(count.allocs, 1);
  EXPECT_EQ(count.allocs, count.frees);
  for (int64_t i = 0; i < count.allocs; ++i) {
    Capture cap;
    cap.failAt = i;
    IQV264PreA_HANDLE h = nullptr;
    tagIQV264PreA_INIT_PARAM p = PreAInit(&cap, 200, 130);
    EXPECT_EQ(IQV264PreA_Create(&h, &p), IQV264E_ERR_MALLOC) << "allocation " << i;
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(cap.allocs, cap.frees + 1) << "allocation " << i;  // the failed one took nothing
    EXPECT_NE(cap.LastError().find("malloc failed"), std::string::npos);
  }
}

// A sequence of windows of the scene: the first is a key, the rest moved by (dx, dy) each.
struct PanCase {
  const char *name;
  int32_t iW;
  int32_t iH;
  int32_t iDx;
  int32_t iDy;
  bool bUnaligned;  // the luma handed in one byte past an aligned address (copied inside)
};

class PreAPanTest : public ::testing::TestWithParam<PanCase> {};

TEST_P(PreAPanTest, MeasuresTheMotion) {
  const PanCase &k = GetParam();
  constexpr int32_t kFrames = 4;
  const int32_t iMargin = 8 + kFrames * (std::abs(k.iDx) + std::abs(k.iDy));
  const Scene scene(k.iW + 2 * iMargin, k.iH + 2 * iMargin);
  Capture cap;
  PreA a;
  ASSERT_EQ(a.Create(PreAInit(&cap, k.iW, k.iH)), 0u);
  // Motion per block in half-resolution samples, scaled from the picture's area to 352 x 288.
  const double dExpected = (std::abs(k.iDx) + std::abs(k.iDy)) / 2.0 /
                           std::sqrt(static_cast<double>(k.iW) * k.iH / 101376.0);
  for (int32_t f = 0; f < kFrames; ++f) {
    enc_test::Picture pic = scene.Window(iMargin + f * k.iDx, iMargin + f * k.iDy, k.iW, k.iH);
    if (k.bUnaligned) {
      // Shift the planes one byte into a larger buffer.
      pic.data.insert(pic.data.begin(), 0);
    }
    tagIQV264E_INARGS in{};
    const size_t uiOff = k.bUnaligned ? 1 : 0;
    in.pucY = pic.data.data() + uiOff;
    in.pucU = in.pucY + static_cast<size_t>(k.iW) * k.iH;
    in.pucV = in.pucU + static_cast<size_t>(k.iW) * k.iH / 4;
    double dShare = -1.0;
    double dMotion = -1.0;
    ASSERT_EQ(IQV264_PreAnalyse(a.Get(), &in, &dShare, &dMotion), 0u);
    if (f == 0) {
      EXPECT_EQ(dShare, 1.0);
      EXPECT_EQ(dMotion, 0.0);
      continue;
    }
    if (k.iDx == 0 && k.iDy == 0) {
      EXPECT_EQ(dMotion, 0.0) << "frame " << f;
      EXPECT_EQ(dShare, 0.0) << "frame " << f;
      continue;
    }
    // Blocks at the picture's edge see content that entered the picture; the interior follows
    // the pan.
    EXPECT_NEAR(dMotion, dExpected, 0.25 * dExpected) << "frame " << f;
    EXPECT_LT(dShare, 0.2) << "frame " << f;
  }
}

const PanCase kPanCases[] = {
    {"Still", 320, 240, 0, 0, false},
    {"StillUnaligned", 320, 240, 0, 0, true},
    {"StillPadded", 200, 130, 0, 0, false},
    {"Right", 352, 288, 4, 0, false},
    {"DownLeft", 352, 288, -2, 6, false},
    {"Up720p", 1280, 720, 0, -8, false},
    {"DiagonalUnaligned", 320, 240, 6, 6, true},
    {"DiagonalPadded", 200, 130, 4, 4, false},
};

INSTANTIATE_TEST_SUITE_P(Pictures, PreAPanTest, ::testing::ValuesIn(kPanCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PreAKeyTest, ForcedKeyMeasuresIntraAndKeepsTheMotion) {
  const Scene scene(352 + 64, 288 + 64);
  Capture cap;
  PreA a;
  ASSERT_EQ(a.Create(PreAInit(&cap, 352, 288)), 0u);
  double dShare = 0.0;
  double dMotion = 0.0;
  ASSERT_EQ(a.Analyse(scene.Window(16, 16, 352, 288), &dShare, &dMotion), 0u);
  ASSERT_EQ(a.Analyse(scene.Window(20, 16, 352, 288), &dShare, &dMotion), 0u);
  const double dPan = dMotion;
  ASSERT_GT(dPan, 1.0);
  ASSERT_EQ(a.Analyse(scene.Window(20, 16, 352, 288), &dShare, &dMotion, true), 0u);
  EXPECT_EQ(dShare, 1.0);
  EXPECT_EQ(dMotion, dPan);
  // The key became the previous picture: the same window again is still.
  ASSERT_EQ(a.Analyse(scene.Window(20, 16, 352, 288), &dShare, &dMotion), 0u);
  EXPECT_EQ(dMotion, 0.0);
  EXPECT_EQ(dShare, 0.0);
}

}  // namespace
