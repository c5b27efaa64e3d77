// Rate control, temporal layers and long-term references, judged on real streams: for each
// rate-control type, 10 s of screen and of natural content at several targets hold the bit rate
// per second within the stated tolerance and keep every frame within the peak; a bit-rate change
// through IQV264E_Control takes effect within the rate window; the nal_ref_idc pattern of each
// temporal-layer count, with and without prefix NAL units, decodes (ffmpeg) to the
// reconstruction bit for bit; long-term marking and use show in ffmpeg's trace_headers and a
// recovery from a long-term picture decodes bit-exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "codec/h264/encoder_internal.h"
#include "codec/h264/parser/iqv264dref_api.h"
#include "encoder_test_util.h"

namespace {

using enc_test::Capture;
using enc_test::CtrlRecord;
using enc_test::Encoder;
using enc_test::InitRecord;
using enc_test::Picture;
using enc_test::TempDir;

constexpr int32_t kW = 352;
constexpr int32_t kH = 288;
constexpr int32_t kFps = 25;
constexpr int32_t kSeconds = 10;
constexpr int32_t kSettleSeconds = 2;
constexpr int32_t kBoundFrames = kFps / 5;
constexpr double kTolerance = 0.15;
constexpr double kVbrTolerance = 0.20;
constexpr int32_t kPeakFactor = 2;  // iMaxBitRate of these runs, times iBitRate
constexpr double kPeakRatio = 4.0;

const char *const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

enum class Content { kScreen, kNatural };

// Screen: a dense text page scrolled 4 rows per frame with a line edited every half second (a still
// screen costs next to nothing whatever the target, so the page keeps moving). Natural: a detailed
// picture panned, zoomed slowly and noisy.
std::string Lavfi(Content c) {
  const std::string w = std::to_string(kW);
  const std::string h = std::to_string(kH);
  if (c == Content::kNatural) {
    return "mandelbrot=s=" + std::to_string(kW + 300) + "x" + std::to_string(kH + 200) +
           ":r=25:end_pts=1000,crop=" + w + ":" + h + ":n*2:n,noise=alls=6:allf=t";
  }
  std::string s = "color=c=white:s=" + w + "x" + std::to_string(6 * kH) + ":r=25";
  const bool bFont = access(kFontFile, R_OK) == 0;
  for (int32_t i = 0; i < 108 && bFont; ++i) {
    s += std::string(",drawtext=fontfile=") + kFontFile +
         ":fontsize=12:fontcolor=black:x=" + std::to_string(4 + (i % 3) * 6) +
         ":y=" + std::to_string(i * 6 * kH / 108) + ":text='" + std::to_string(i + 1) +
         ". Minutes of the review - owners, dates and the budget line'";
  }
  if (bFont) {
    s += std::string(",drawtext=fontfile=") + kFontFile +
         ":fontsize=15:fontcolor=0xc02020:x=8:y=40:text='Edited %{eif\\:floor(n/12)\\:d}'";
  } else {
    s += ",drawgrid=w=37:h=23:t=2:c=black";
  }
  return s + ",crop=" + w + ":" + h + ":0:n*4";
}

const std::vector<Picture> &Frames(Content c) {
  static std::map<Content, std::vector<Picture>> cache;
  auto it = cache.find(c);
  if (it != cache.end()) return it->second;
  TempDir dir;
  std::string err;
  cache[c] = enc_test::Render(dir, Lavfi(c), kW, kH, kFps * kSeconds, &err);
  return cache[c];
}

struct RateRun {
  std::vector<int64_t> frameBits;
  std::vector<int32_t> frameTypes;
  std::vector<double> psnr;
  std::vector<int32_t> qpBound;  // -1 the frame QP sat at the QP minimum, 1 at the maximum, else 0
};

// Encodes the frames; iChangeAt > 0 switches the rate to iNewKbps at that frame.
bool EncodeAtRate(const std::vector<Picture> &frames, int32_t iRcType, int32_t iKbps,
                  int32_t iDesktop, RateRun *pRun, int32_t iChangeAt = 0, int32_t iNewKbps = 0,
                  int32_t iThreads = 1) {
  Capture cap;
  Encoder enc;
  tagIQV264E_INIT_PARAM ip = InitRecord(&cap, kW, kH);
  ip.iThreadNum = iThreads;
  EXPECT_EQ(enc.Create(ip), 0u);
  if (enc.Get() == nullptr) return false;
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(kW, kH, 0);
  ctrl.iMinQP = 0;
  ctrl.iMaxQP = 0;
  ctrl.eRcType = iRcType;
  ctrl.iBitRate = iKbps;
  ctrl.iMaxBitRate = kPeakFactor * iKbps;
  ctrl.iKeyInterval = 0;
  ctrl.fPeakRatio = static_cast<float>(kPeakRatio);
  ctrl.iDesktopShare = iDesktop;
  ctrl.iQuality = 1;
  EXPECT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  for (size_t i = 0; i < frames.size(); ++i) {
    if (iChangeAt > 0 && static_cast<int32_t>(i) == iChangeAt) {
      ctrl.iBitRate = iNewKbps;
      ctrl.iMaxBitRate = kPeakFactor * iNewKbps;
      EXPECT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
    }
    tagIQV264E_INARGS in = enc_test::InArgs(frames[i]);
    tagIQV264E_OUTARGS out{};
    if (IQV264E_Encode(enc.Get(), &in, &out) != 0) return false;
    pRun->frameBits.push_back(8 * static_cast<int64_t>(out.iStreamLen));
    pRun->frameTypes.push_back(out.eFrmType);
    pRun->psnr.push_back(enc_test::Psnr(enc_test::Reconstruction(out, kW, kH), frames[i]));
    const QV264E_RC &rc = static_cast<const QV264E_CTX *>(enc.Get())->stRc;
    pRun->qpBound.push_back(rc.iFrameQp <= static_cast<int32_t>(rc.fMinQp)
                                ? -1
                                : (rc.iFrameQp >= static_cast<int32_t>(rc.fMaxQp) ? 1 : 0));
  }
  return true;
}

std::vector<double> PerSecondKbps(const RateRun &r) {
  std::vector<double> v;
  for (size_t s = 0; s + kFps <= r.frameBits.size(); s += kFps) {
    int64_t llBits = 0;
    for (size_t i = s; i < s + kFps; ++i)
      llBits += r.frameBits[i];
    v.push_back(static_cast<double>(llBits) / 1000.0);
  }
  return v;
}

struct RateCase {
  const char *pszName;
  int32_t iRcType;
  Content eContent;
  int32_t iKbps;
  int32_t iDesktop;
  int32_t iThreads = 1;  // bands of rows, each with its share of the frame's budget
};

const RateCase kRateCases[] = {
    {"Type0_Screen_300", 0, Content::kScreen, 300, 0},
    {"Type0_Screen_120", 0, Content::kScreen, 120, 0},
    {"Type0_Natural_300", 0, Content::kNatural, 300, 0},
    {"Type0_Natural_800", 0, Content::kNatural, 800, 0},
    {"Type0_Natural_1600", 0, Content::kNatural, 1600, 0},
    {"Type1_Desktop_Screen_200", 1, Content::kScreen, 200, 1},
    {"Type1_Desktop_Screen_400", 1, Content::kScreen, 400, 1},
    {"Type1_Natural_300", 1, Content::kNatural, 300, 0},
    {"Type1_Natural_800", 1, Content::kNatural, 800, 0},
    {"Type1_Natural_1600", 1, Content::kNatural, 1600, 0},
    {"Type2_Screen_200", 2, Content::kScreen, 200, 0},
    {"Type2_Screen_120", 2, Content::kScreen, 120, 0},
    {"Type2_Natural_300", 2, Content::kNatural, 300, 0},
    {"Type2_Natural_800", 2, Content::kNatural, 800, 0},
    {"Type2_Natural_1600", 2, Content::kNatural, 1600, 0},
    {"Type0_Natural_800_ThreeThreads", 0, Content::kNatural, 800, 0, 3},
    {"Type2_Natural_800_ThreeThreads", 2, Content::kNatural, 800, 0, 3},
    {"Type2_Screen_200_TwoThreads", 2, Content::kScreen, 200, 0, 2},
};

class RateAccuracy : public enc_test::FfmpegTest<RateCase> {};

// Per-second tolerance from the third second on (the first two hold the key frame and the
// model's start-up): types 0 and 2 within 15 % of the target; the VBR type (1) no more than 20 %
// below the target and no more than the peak bit rate above it (it leans towards the peak rate
// as the motion grows). A second of which a fifth of the frames sat at a QP bound is exempt on
// that side: at the minimum the content needs fewer bits than the target, at the maximum (the
// QP window) it cannot be brought lower.
TEST_P(RateAccuracy, HoldsTheTargetPerSecondAndThePeakPerFrame) {
  const RateCase &c = GetParam();
  const std::vector<Picture> &frames = Frames(c.eContent);
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFps * kSeconds));
  RateRun r;
  ASSERT_TRUE(EncodeAtRate(frames, c.iRcType, c.iKbps, c.iDesktop, &r, 0, 0, c.iThreads));
  const std::vector<double> secs = PerSecondKbps(r);
  double dTotal = 0.0;
  double dSettled = 0.0;
  for (size_t i = 0; i < secs.size(); ++i) {
    dTotal += secs[i];
    if (i >= kSettleSeconds) dSettled += secs[i];
  }
  const double dBpf = 1000.0 * c.iKbps / kFps;
  int64_t llMaxP = 0;
  int64_t llMaxI = 0;
  for (size_t i = 0; i < r.frameBits.size(); ++i) {
    int64_t &ll = r.frameTypes[i] == IQV264E_FRAME_IDR ? llMaxI : llMaxP;
    ll = std::max(ll, r.frameBits[i]);
  }
  double dPsnr = 0.0;
  for (double d : r.psnr)
    dPsnr += d;
  dPsnr /= static_cast<double>(r.psnr.size());
  std::string line;
  char buf[64];
  for (size_t i = 0; i < secs.size(); ++i) {
    int32_t iLow = 0;
    int32_t iHigh = 0;
    for (size_t f = i * kFps; f < (i + 1) * kFps; ++f) {
      iLow += r.qpBound[f] < 0 ? 1 : 0;
      iHigh += r.qpBound[f] > 0 ? 1 : 0;
    }
    snprintf(buf, sizeof(buf), " %5.0f%s", secs[i],
             iLow >= kBoundFrames ? "v" : (iHigh >= kBoundFrames ? "^" : " "));
    line += buf;
    if (i < kSettleSeconds) continue;
    const double dRatio = secs[i] / c.iKbps;
    const double dHi = c.iRcType == 1 ? kPeakFactor : 1.0 + kTolerance;
    const double dLo = 1.0 - (c.iRcType == 1 ? kVbrTolerance : kTolerance);
    if (iHigh < kBoundFrames) {
      EXPECT_LE(dRatio, dHi) << "second " << i + 1;
    }
    if (iLow < kBoundFrames) {
      EXPECT_GE(dRatio, dLo) << "second " << i + 1;
    }
  }
  printf(
      "%-26s %5d kbit/s, per second:%s | run %.3f, settled %.3f | largest P %.2f, I %.2f x bpf "
      "| PSNR %.2f\n",
      c.pszName, c.iKbps, line.c_str(), dTotal / kSeconds / c.iKbps,
      dSettled / (kSeconds - kSettleSeconds) / c.iKbps, static_cast<double>(llMaxP) / dBpf,
      static_cast<double>(llMaxI) / dBpf, dPsnr);
  // The frame peak: the rate control bounds a frame's predicted bits by bits per frame x peak
  // ratio, and the frame stays within 1.5 times that; the desktop mode codes a frame again when
  // it passes peak ratio x rate x 1.1 (the rate at least 160 kbit/s). A frame already at the
  // maximum QP cannot be made smaller, and the first key frame is coded before the model has
  // seen a frame.
  const double dPeak =
      c.iDesktop ? kPeakRatio * std::max(c.iKbps, 160) * 1000.0 * 1.1 : 1.5 * kPeakRatio * dBpf;
  for (size_t i = 1; i < r.frameBits.size(); ++i) {
    if (r.qpBound[i] > 0) continue;
    EXPECT_LE(static_cast<double>(r.frameBits[i]), dPeak) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, RateAccuracy, ::testing::ValuesIn(kRateCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// A bit-rate change through IQV264E_Control (applied at the next frame, the buffer kept) takes
// effect within the rate window: from the second after the change every second is within the
// tolerance of the new target.
struct ChangeCase {
  const char *pszName;
  int32_t iRcType;
  int32_t iFromKbps;
  int32_t iToKbps;
};

const ChangeCase kChangeCases[] = {
    {"Type0_Down", 0, 1600, 600}, {"Type1_Down", 1, 1600, 600}, {"Type2_Down", 2, 1600, 600},
    {"Type0_Up", 0, 300, 1200},   {"Type1_Up", 1, 300, 1200},   {"Type2_Up", 2, 300, 1200},
};

class RateChange : public enc_test::FfmpegTest<ChangeCase> {};

TEST_P(RateChange, NewTargetHoldsFromTheSecondAfterTheChange) {
  const ChangeCase &c = GetParam();
  const std::vector<Picture> &frames = Frames(Content::kNatural);
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFps * kSeconds));
  constexpr int32_t kChangeSecond = 5;
  RateRun r;
  ASSERT_TRUE(EncodeAtRate(frames, c.iRcType, c.iFromKbps, 0, &r, kChangeSecond * kFps, c.iToKbps));
  const std::vector<double> secs = PerSecondKbps(r);
  std::string line;
  char buf[32];
  for (size_t i = 0; i < secs.size(); ++i) {
    snprintf(buf, sizeof(buf), " %5.0f", secs[i]);
    line += buf;
  }
  printf("%-12s %5d -> %5d kbit/s at %d s, per second:%s\n", c.pszName, c.iFromKbps, c.iToKbps,
         kChangeSecond, line.c_str());
  const double dHi = c.iRcType == 1 ? kPeakFactor : 1.0 + kTolerance;
  const double dLo = 1.0 - (c.iRcType == 1 ? kVbrTolerance : kTolerance);
  for (size_t i = kChangeSecond + 1; i < secs.size(); ++i) {
    int32_t iLow = 0;
    for (size_t f = i * kFps; f < (i + 1) * kFps; ++f)
      iLow += r.qpBound[f] < 0 ? 1 : 0;
    EXPECT_LE(secs[i] / c.iToKbps, dHi) << "second " << i + 1;
    if (iLow < kBoundFrames) {
      EXPECT_GE(secs[i] / c.iToKbps, dLo) << "second " << i + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Types, RateChange, ::testing::ValuesIn(kChangeCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// The level carries the frame rate: the macroblock rate of the picture at its frame rate fits.
TEST(RateLevel, LevelIsRaisedUntilTheFrameRateFits) {
  struct LevelCase {
    int32_t iKbps;
    int32_t iW;
    int32_t iH;
    float fFps;
    int32_t iLevel;
  };
  const LevelCase cases[] = {
      {64, 176, 144, 15.0f, 10},      {64, 176, 144, 25.0f, 11},
      {2000, 1280, 720, 25.0f, 31},   {2000, 1280, 720, 60.0f, 32},
      {4000, 640, 360, 25.0f, 30},    {4000, 640, 360, 15.0f, 22},
      {20000, 1920, 1080, 30.0f, 40}, {20000, 1920, 1080, 60.0f, 42},
      {2000, 1920, 1080, 120.0f, 51},
  };
  for (const LevelCase &c : cases) {
    EXPECT_EQ(QV264E_LevelFor(c.iKbps, c.iW, c.iH, c.fFps), c.iLevel)
        << c.iW << "x" << c.iH << " at " << c.fFps << " fps, " << c.iKbps << " kbit/s";
  }
}

// Field values of every slice header as ffmpeg's trace_headers prints them, in stream order.
std::vector<std::map<std::string, int64_t>> TraceSlices(const TempDir &dir, const std::string &s) {
  std::vector<std::map<std::string, int64_t>> slices;
  const std::string path = dir.File("trace.h264");
  if (!enc_test::WriteFile(path, s)) return slices;
  std::string out;
  enc_test::RunCommand("ffmpeg -nostdin -hide_banner -v info -f h264 -i '" + path +
                           "' -c:v copy -bsf:v trace_headers -f null -",
                       &out);
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    if (line.find("[trace_headers") != 0) continue;
    if (line.find("Slice Header") != std::string::npos) slices.emplace_back();
    const size_t eq = line.rfind(" = ");
    if (eq == std::string::npos || slices.empty()) continue;
    const size_t close = line.find(']');
    char name[128] = {};
    long long llBit = 0;
    if (sscanf(line.c_str() + close + 1, "%lld %127s", &llBit, name) != 2) continue;
    std::string key = name;
    const size_t br = key.find('[');
    if (br != std::string::npos) key = key.substr(0, br);
    auto &m = slices.back();
    // Repeated fields (a list) are kept as key, key#1, key#2, ...
    std::string k = key;
    for (int32_t n = 1; m.count(k) != 0; ++n)
      k = key + "#" + std::to_string(n);
    m[k] = atoll(line.c_str() + eq + 3);
  }
  return slices;
}

// The library's own reference-stream parser over the encoder's NAL units: for every slice its
// result code and the picture order count of its first reference (-1 for an I slice).
std::vector<std::pair<uint32_t, int32_t>> ParseSlices(const Capture &cap) {
  std::vector<std::pair<uint32_t, int32_t>> slices;
  tagIQV264DRef_INIT_PARAM init{};
  init.MallocFxn = enc_test::TestMalloc;
  init.FreeFxn = enc_test::TestFree;
  IQV264DREF_HANDLE h = nullptr;
  if (IQV264DRef_Create(&h, &init) != 0) return slices;
  for (size_t i = 0; i < cap.nals.size(); ++i) {
    std::vector<uint8_t> bytes = cap.nals[i];
    tagIQV264DRef_INARGS in{bytes.data(), static_cast<int32_t>(bytes.size()), 1};
    tagIQV264DRef_OUTARGS out{};
    const uint32_t uiRet = IQV264DRef_Decode(h, &in, &out);
    const int32_t iType = cap.records[i].eNalType;
    if (iType != kNalSlice && iType != kNalIdr) continue;
    const bool bP = iType == kNalSlice && out.aiValue[IQV264DREF_OUT_REF_COUNT] > 0;
    slices.emplace_back(uiRet, bP ? out.aiValue[IQV264DREF_OUT_REF_POC] : -1);
  }
  IQV264DRef_Delete(h);
  return slices;
}

// The nal_ref_idc pattern of every temporal-layer count; with SVC each slice follows a prefix
// NAL unit (type 14) carrying its temporal_id. The streams decode with ffmpeg, which skips the
// prefix units, to the reconstruction bit for bit: the reference list modification names the
// picture each layer anchor predicts from, also with four layers and a store too small for the
// anchors' usual distance.
struct LayerCase {
  const char *pszName;
  int32_t iLayers;
  int32_t iSmallP;
  int32_t iSvc;
  int32_t iShort;
  std::vector<int32_t> nalRefIdc;  // by frame distance from the key frame mod the group (d >= 1)
};

const LayerCase kLayerCases[] = {
    {"One", 1, 1, 1, 1, {2}},
    {"Two_OneSmallP", 2, 1, 0, 1, {2, 0}},
    {"Two_TwoSmallP_Svc", 2, 2, 1, 1, {2, 0, 0}},
    {"Three_Svc", 3, 1, 1, 2, {2, 0, 1, 0}},
    {"Three_Hierarchical", 3, 1, 0, 2, {2, 0, 1, 0}},
    {"Four_Svc", 4, 1, 1, 4, {3, 0, 1, 0, 2, 0, 1, 0}},
    {"Four_SmallStore", 4, 1, 0, 2, {3, 0, 1, 0, 2, 0, 1, 0}},
};

class TemporalLayers : public enc_test::FfmpegTest<LayerCase> {};

TEST_P(TemporalLayers, NalRefIdcPatternDecodesToTheReconstruction) {
  const LayerCase &c = GetParam();
  const std::vector<Picture> &all = Frames(Content::kNatural);
  ASSERT_GE(all.size(), 20u);
  const std::vector<Picture> frames(all.begin(), all.begin() + 20);
  Capture cap;
  Encoder enc;
  tagIQV264E_INIT_PARAM ip = InitRecord(&cap, kW, kH);
  ip.iShortTermRefFrmCnt = c.iShort;
  ASSERT_EQ(enc.Create(ip), 0u);
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(kW, kH, 30);
  ctrl.iKeyInterval = 0;
  ctrl.iHierarchical_flag = c.iSvc ? 0 : 1;
  ctrl.svc_extension_flag = c.iSvc;
  ctrl.temporallayer_num = c.iLayers;
  ctrl.iSmallPFrame = c.iSmallP;
  ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  std::vector<Picture> recon;
  std::vector<int32_t> refKeys;
  for (const Picture &pic : frames) {
    tagIQV264E_INARGS in = enc_test::InArgs(pic);
    tagIQV264E_OUTARGS out{};
    ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
    recon.push_back(enc_test::Reconstruction(out, kW, kH));
    const QV264E_FRAME *pRec = static_cast<const QV264E_CTX *>(enc.Get())->stFrm.pstRec;
    refKeys.push_back(out.eFrmType == IQV264E_FRAME_P ? pRec->aiRefKeys[0] : -1);
  }
  const auto parsed = ParseSlices(cap);
  ASSERT_EQ(parsed.size(), frames.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    EXPECT_EQ(parsed[i].first, 0u) << "frame " << i;
    EXPECT_EQ(parsed[i].second, refKeys[i]) << "frame " << i;
  }
  // nal_ref_idc of each frame's slice, and the prefix units' temporal_id beside it.
  std::vector<int32_t> refIdc;
  std::vector<int32_t> tids;
  for (size_t i = 0; i < cap.records.size(); ++i) {
    const tagIQV264E_NAL &n = cap.records[i];
    if (n.eNalType == kNalPrefix) {
      ASSERT_GE(cap.nals[i].size(), 8u);
      tids.push_back(cap.nals[i][7] >> 5);
      EXPECT_EQ(n.iNalRefIdc, cap.records[i + 1].iNalRefIdc);
    }
    if (n.eNalType == kNalSlice || n.eNalType == kNalIdr) refIdc.push_back(n.iNalRefIdc);
  }
  ASSERT_EQ(refIdc.size(), frames.size());
  EXPECT_EQ(refIdc[0], 2);  // the key frame
  for (size_t d = 1; d < refIdc.size(); ++d)
    EXPECT_EQ(refIdc[d], c.iLayers == 1 ? 2 : c.nalRefIdc[d % c.nalRefIdc.size()]) << "frame " << d;
  if (c.iSvc) {
    ASSERT_EQ(tids.size(), frames.size());
    for (size_t d = 1; d < tids.size(); ++d) {
      // temporal_id follows nal_ref_idc: the top layer is the non-reference frames.
      const int32_t iRef = refIdc[d];
      const int32_t iTop = c.iLayers - 1;
      if (c.iLayers >= 3) {
        EXPECT_EQ(tids[d], iRef == 0 ? iTop : (c.iLayers == 4 ? 3 - iRef : 2 - iRef))
            << "frame " << d;
      } else if (c.iLayers == 2) {
        EXPECT_EQ(tids[d], iRef == 0 ? static_cast<int32_t>(d % c.nalRefIdc.size()) : 0);
      }
    }
  }
  // The encoder does not deblock a picture nothing predicts from: the decoder skips the filter
  // on non-reference pictures alike.
  TempDir dir;
  std::string err;
  ASSERT_TRUE(enc_test::WriteFile(dir.File("layers.h264"), cap.Stream()));
  ASSERT_EQ(enc_test::RunCommand("ffmpeg -nostdin -v error -y -err_detect explode "
                                 "-skip_loop_filter noref -f h264 -i '" +
                                     dir.File("layers.h264") + "' -f rawvideo -pix_fmt yuv420p '" +
                                     dir.File("layers.yuv") + "'",
                                 &err),
            0)
      << err;
  std::string bytes;
  ASSERT_TRUE(enc_test::ReadFile(dir.File("layers.yuv"), &bytes));
  const std::vector<Picture> decoded = enc_test::SplitFrames(bytes, kW, kH);
  ASSERT_EQ(decoded.size(), frames.size());
  for (size_t i = 0; i < decoded.size(); ++i)
    EXPECT_EQ(enc_test::FirstDifference(decoded[i], recon[i]), "") << "frame " << i;
  // The anchors' list modification, as the decoder reads it.
  const auto slices = TraceSlices(dir, cap.Stream());
  ASSERT_EQ(slices.size(), frames.size());
  int32_t iModified = 0;
  for (const auto &sh : slices)
    iModified += sh.count("ref_pic_list_modification_flag_l0") &&
                 sh.at("ref_pic_list_modification_flag_l0") == 1;
  EXPECT_EQ(iModified > 0, c.iLayers >= 3);
  // With four layers and room in the store, a base-layer anchor reaches four reference pictures
  // back and a layer-1 anchor two: the signalled distance is that of the picture used.
  if (c.iLayers == 4 && c.iShort >= 4) {
    for (size_t d = 4; d < slices.size(); d += 4) {
      const int32_t iExpect = refIdc[d] == 3 ? 3 : 1;
      ASSERT_TRUE(slices[d].count("abs_diff_pic_num_minus1")) << "frame " << d;
      EXPECT_EQ(slices[d].at("abs_diff_pic_num_minus1"), iExpect) << "frame " << d;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, TemporalLayers, ::testing::ValuesIn(kLayerCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// Long-term mode with two long-term pictures held: the key frame is long-term entry 0, marked
// frames go to the next position (the decoder's maximum index raised first), a frame after a
// marked one predicts from it, a recovery names a kept long-term picture, a key no longer held
// falls back to the short-term reference; all of it visible in trace_headers and decoded bit
// for bit.
TEST(LongTerm, MarkingAndRecoveryDecodeToTheReconstruction) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
  const std::vector<Picture> &all = Frames(Content::kNatural);
  ASSERT_GE(all.size(), 24u);
  Capture cap;
  Encoder enc;
  tagIQV264E_INIT_PARAM ip = InitRecord(&cap, kW, kH);
  ip.iShortTermRefFrmCnt = 1;
  ip.iLongTermRefFrmCnt = 2;
  ip.iLongTermRefFrmInterval = 4;
  ASSERT_EQ(enc.Create(ip), 0u);
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(kW, kH, 0);
  ctrl.iMinQP = 0;
  ctrl.iMaxQP = 0;
  ctrl.eRcType = 2;
  ctrl.iBitRate = 600;
  ctrl.iMaxBitRate = 1200;
  ctrl.iKeyInterval = 0;
  ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  struct Step {
    int32_t bMark;
    int32_t iUseKey;  // -1 none
  };
  std::vector<Step> steps(24, Step{0, -1});
  steps[4].bMark = 1;     // poc 8 -> position 1
  steps[8].bMark = 1;     // poc 16 -> position 0 (the key frame leaves)
  steps[12].iUseKey = 8;  // recovery from poc 8
  steps[16].iUseKey = 0;  // the key frame is no longer held
  steps[18].bMark = 1;    // poc 36 -> position 1
  steps[20].iUseKey = 16;
  std::vector<Picture> recon;
  std::vector<tagIQV264E_OUTARGS> outs;
  std::vector<int32_t> refKeys;  // picture order count of each P frame's reference
  for (size_t i = 0; i < steps.size(); ++i) {
    tagIQV264E_INARGS in = enc_test::InArgs(all[i]);
    in.bCurFrmMarkLTR = steps[i].bMark;
    in.bCurFrmUseLTR = steps[i].iUseKey >= 0 ? 1 : 0;
    in.iLTRFIdxArray[0] = steps[i].iUseKey;
    tagIQV264E_OUTARGS out{};
    ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
    recon.push_back(enc_test::Reconstruction(out, kW, kH));
    outs.push_back(out);
    const QV264E_FRAME *pRec = static_cast<const QV264E_CTX *>(enc.Get())->stFrm.pstRec;
    refKeys.push_back(out.eFrmType == IQV264E_FRAME_P ? pRec->aiRefKeys[0] : -1);
    if (i == 9) {
      int32_t aiIdx[IQV264E_LTR_INDEX_COUNT];
      ASSERT_EQ(IQV264E_GetLongIndex(enc.Get(), aiIdx), 0u);
      EXPECT_EQ(aiIdx[0], 0);
      EXPECT_EQ(aiIdx[1], 1);
      EXPECT_EQ(aiIdx[2], -1);
    }
  }
  EXPECT_EQ(outs[0].iCurLongIndex, 0);
  EXPECT_EQ(outs[0].bCurFrmIsLTR, 1);
  EXPECT_EQ(outs[4].iCurLongIndex, 8);
  EXPECT_EQ(outs[8].iCurLongIndex, 16);
  EXPECT_EQ(outs[3].iCurLongIndex, -1);
  EXPECT_EQ(outs[1].bUsedLTR, 1);  // its predecessor, the key frame, is long-term
  EXPECT_EQ(outs[5].bUsedLTR, 1);  // likewise after a marked frame
  EXPECT_EQ(outs[3].bUsedLTR, 0);
  EXPECT_EQ(outs[12].bUsedLTR, 1);
  EXPECT_EQ(outs[16].bUsedLTR, 0);  // poc 0 is gone: a short-term P frame
  EXPECT_EQ(outs[20].bUsedLTR, 1);

  TempDir dir;
  std::string err;
  std::vector<Picture> decoded;
  ASSERT_TRUE(enc_test::Decode(dir, cap.Stream(), true, true, kW, kH, &decoded, &err)) << err;
  ASSERT_EQ(decoded.size(), steps.size());
  for (size_t i = 0; i < decoded.size(); ++i)
    EXPECT_EQ(enc_test::FirstDifference(decoded[i], recon[i]), "") << "frame " << i;

  const auto slices = TraceSlices(dir, cap.Stream());
  ASSERT_EQ(slices.size(), steps.size());
  EXPECT_EQ(slices[0].at("long_term_reference_flag"), 1);
  // Frame 4 raises the maximum index and marks position 1.
  EXPECT_EQ(slices[4].at("memory_management_control_operation"), 4);
  EXPECT_EQ(slices[4].at("max_long_term_frame_idx_plus1"), 2);
  EXPECT_EQ(slices[4].at("memory_management_control_operation#1"), 6);
  EXPECT_EQ(slices[4].at("long_term_frame_idx"), 1);
  EXPECT_EQ(slices[8].at("memory_management_control_operation"), 6);
  EXPECT_EQ(slices[8].at("long_term_frame_idx"), 0);
  // Frame 3 pushes frame 2 out of the one-entry short-term store.
  EXPECT_EQ(slices[3].at("memory_management_control_operation"), 1);
  EXPECT_EQ(slices[3].at("difference_of_pic_nums_minus1"), 0);
  // The recovery names long_term_pic_num 1 (poc 8); frame 20 names position 0 (poc 16).
  EXPECT_EQ(slices[12].at("modification_of_pic_nums_idc"), 2);
  EXPECT_EQ(slices[12].at("long_term_pic_num"), 1);
  EXPECT_EQ(slices[20].at("long_term_pic_num"), 0);
  EXPECT_EQ(slices[16].at("ref_pic_list_modification_flag_l0"), 0);
  // The library's parser reads every slice and finds the reference the encoder used.
  const auto parsed = ParseSlices(cap);
  ASSERT_EQ(parsed.size(), steps.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    EXPECT_EQ(parsed[i].first, 0u) << "frame " << i;
    EXPECT_EQ(parsed[i].second, refKeys[i]) << "frame " << i;
  }
}

// Long-term mode beside temporal layers (a request on a frame above the base layer waits for the
// next base-layer frame) and beside worker threads: every frame decodes to the reconstruction.
struct LongTermCase {
  const char *pszName;
  int32_t iLayers;
  int32_t iThreads;
  int32_t iShort;
  int32_t iLong;
};

const LongTermCase kLongTermCases[] = {
    {"ThreeLayers", 3, 1, 2, 2},
    {"TwoLayers", 2, 1, 1, 3},
    {"ThreeThreads", 1, 3, 2, 4},
};

class LongTermModes : public enc_test::FfmpegTest<LongTermCase> {};

TEST_P(LongTermModes, RequestsOnEveryLayerDecodeToTheReconstruction) {
  const LongTermCase &c = GetParam();
  const std::vector<Picture> &all = Frames(Content::kNatural);
  ASSERT_GE(all.size(), 40u);
  Capture cap;
  Encoder enc;
  tagIQV264E_INIT_PARAM ip = InitRecord(&cap, kW, kH);
  ip.iShortTermRefFrmCnt = c.iShort;
  ip.iLongTermRefFrmCnt = c.iLong;
  ip.iLongTermRefFrmInterval = 3;
  ip.iThreadNum = c.iThreads;
  ASSERT_EQ(enc.Create(ip), 0u);
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(kW, kH, 28);
  ctrl.iKeyInterval = 0;
  ctrl.svc_extension_flag = c.iLayers > 1 ? 1 : 0;
  ctrl.temporallayer_num = c.iLayers;
  ctrl.iSmallPFrame = 1;
  ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  std::vector<Picture> recon;
  std::vector<int32_t> kept;  // keys reported as long-term
  int32_t iUsed = 0;
  for (size_t i = 0; i < 40; ++i) {
    tagIQV264E_INARGS in = enc_test::InArgs(all[i]);
    in.bCurFrmMarkLTR = i % 3 == 1 ? 1 : 0;
    // Every seventh frame recovers from the oldest key still reported.
    if (i % 7 == 6 && kept.size() >= 2) {
      in.bCurFrmUseLTR = 1;
      in.iLTRFIdxArray[0] = kept[kept.size() - 2];
    }
    tagIQV264E_OUTARGS out{};
    ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
    recon.push_back(enc_test::Reconstruction(out, kW, kH));
    if (out.bCurFrmIsLTR) kept.push_back(out.iCurLongIndex);
    iUsed += out.bUsedLTR;
  }
  EXPECT_GE(kept.size(), 4u);
  EXPECT_GT(iUsed, 0);
  TempDir dir;
  std::string err;
  ASSERT_TRUE(enc_test::WriteFile(dir.File("lt.h264"), cap.Stream()));
  ASSERT_EQ(enc_test::RunCommand("ffmpeg -nostdin -v error -y -err_detect explode "
                                 "-skip_loop_filter noref -f h264 -i '" +
                                     dir.File("lt.h264") + "' -f rawvideo -pix_fmt yuv420p '" +
                                     dir.File("lt.yuv") + "'",
                                 &err),
            0)
      << err;
  std::string bytes;
  ASSERT_TRUE(enc_test::ReadFile(dir.File("lt.yuv"), &bytes));
  const std::vector<Picture> decoded = enc_test::SplitFrames(bytes, kW, kH);
  ASSERT_EQ(decoded.size(), recon.size());
  for (size_t i = 0; i < decoded.size(); ++i)
    EXPECT_EQ(enc_test::FirstDifference(decoded[i], recon[i]), "") << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Modes, LongTermModes, ::testing::ValuesIn(kLongTermCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// Forced key frames in the middle of a run stay within the peak (the model takes their QP from
// the QP history); skip mode (set through IQV264E_Control) codes every P macroblock as skipped at
// the previous frame QP and leaves the model as it was; switching it off resumes the control.
TEST(RateKeyAndSkip, ForcedKeyFramesKeepThePeakAndSkipModeFreezesTheModel) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
  const std::vector<Picture> &frames = Frames(Content::kNatural);
  ASSERT_GE(frames.size(), 150u);
  for (int32_t iType : {0, 1, 2}) {
    SCOPED_TRACE("type " + std::to_string(iType));
    Capture cap;
    Encoder enc;
    ASSERT_EQ(enc.Create(InitRecord(&cap, kW, kH)), 0u);
    tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(kW, kH, 0);
    ctrl.iMinQP = 0;
    ctrl.iMaxQP = 0;
    ctrl.eRcType = iType;
    ctrl.iBitRate = 800;
    ctrl.iMaxBitRate = kPeakFactor * 800;
    ctrl.iKeyInterval = 0;
    ctrl.fPeakRatio = static_cast<float>(kPeakRatio);
    ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
    const QV264E_CTX *pCtx = static_cast<const QV264E_CTX *>(enc.Get());
    const double dBpf = 800000.0 / kFps;
    std::vector<int32_t> frameQps;
    QV264E_RC stFrozen{};
    int32_t iCodedAfter = 0;  // macroblocks not skipped once skip mode is off again
    for (size_t i = 0; i < 150; ++i) {
      if (i == 110) {
        ctrl.bSkip = 1;
        ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
      }
      if (i == 130) {
        ctrl.bSkip = 0;
        ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
      }
      tagIQV264E_INARGS in = enc_test::InArgs(frames[i]);
      in.bForceKeyFrame = (i == 50 || i == 90) ? 1 : 0;
      tagIQV264E_OUTARGS out{};
      ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
      frameQps.push_back(pCtx->stFrm.iFrameQp);
      if (i == 50 || i == 90) {
        EXPECT_EQ(out.eFrmType, IQV264E_FRAME_IDR);
        EXPECT_LE(8.0 * out.iStreamLen, 1.5 * kPeakRatio * dBpf) << "frame " << i;
      }
      if (i == 110) stFrozen = pCtx->stRc;
      if (i > 110 && i < 130) {
        EXPECT_EQ(frameQps[i], frameQps[109]) << "frame " << i;
        EXPECT_EQ(pCtx->stRc.dCplxSum, stFrozen.dCplxSum);
        EXPECT_EQ(pCtx->stRc.llBufferFill, stFrozen.llBufferFill);
        EXPECT_EQ(pCtx->stRc.llWindowSum, stFrozen.llWindowSum);
        for (int32_t m = 0; m < pCtx->stFrm.iMbCount; ++m)
          ASSERT_EQ(pCtx->stFrm.pstRec->pcMbType[m], kMbPSkip) << "frame " << i << " mb " << m;
      }
      for (int32_t m = 0; i > 130 && m < pCtx->stFrm.iMbCount; ++m)
        iCodedAfter += pCtx->stFrm.pstRec->pcMbType[m] != kMbPSkip ? 1 : 0;
    }
    EXPECT_GT(iCodedAfter, 0);  // resumed: the moving picture is coded again
    TempDir dir;
    std::string err;
    std::vector<Picture> decoded;
    ASSERT_TRUE(enc_test::Decode(dir, cap.Stream(), true, true, kW, kH, &decoded, &err)) << err;
    EXPECT_EQ(decoded.size(), 150u);
  }
}
}  // namespace
