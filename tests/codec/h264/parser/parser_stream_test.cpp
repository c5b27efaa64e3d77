// The reference-stream parser against ffmpeg. The encoder's own streams (every profile, slices,
// temporal layers, long-term mode) and hand-built streams with P pictures are fed unit by unit;
// frame_num, POC and slice QP must agree with ffmpeg's trace_headers, and the reference lists
// with what ffmpeg decodes: in the hand-built streams every macroblock of a P picture copies the
// co-located macroblock of the list entry it names, so the decoded pictures show ffmpeg's lists.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "parser_test_util.h"

namespace {

using dref_test::Capture;
using dref_test::Parser;
using dref_test::PpsSpec;
using dref_test::SliceData;
using dref_test::SliceSpec;
using dref_test::SpsSpec;
using enc_test::Picture;
using enc_test::TempDir;

// One slice as the parser or as trace_headers sees it.
struct SliceInfo {
  int32_t iNalType;
  int32_t iFrameNum;
  int32_t iPoc;
  int32_t iQp;
  bool operator==(const SliceInfo &o) const {
    return iNalType == o.iNalType && iFrameNum == o.iFrameNum && iPoc == o.iPoc && iQp == o.iQp;
  }
};

std::ostream &operator<<(std::ostream &os, const SliceInfo &s) {
  return os << "{type " << s.iNalType << ", frame_num " << s.iFrameNum << ", poc " << s.iPoc
            << ", qp " << s.iQp << "}";
}

// The slices of a stream from ffmpeg's trace_headers. POC is the lsb: the streams used here stay
// below half the lsb range, where the two are equal.
bool TraceSlices(const TempDir &dir, const std::string &stream, std::vector<SliceInfo> *pOut,
                 std::string *pErr) {
  const std::string in = dir.File("trace.h264");
  if (!enc_test::WriteFile(in, stream)) return false;
  std::string log;
  const int rc = enc_test::RunCommand("ffmpeg -nostdin -nostats -v trace -f h264 -i '" + in +
                                          "' -c copy -bsf:v trace_headers -f null -",
                                      &log);
  if (rc != 0) {
    *pErr = log;
    return false;
  }
  const std::regex line(R"(trace_headers @ [^\]]*\]\s+\d+\s+(\w+)\s+[01]+\s+=\s+(-?\d+))");
  int32_t iInitQp = 26;
  int32_t iType = -1;
  SliceInfo cur{};
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find('\n', pos);
    if (end == std::string::npos) end = log.size();
    const std::string l = log.substr(pos, end - pos);
    pos = end + 1;
    std::smatch m;
    if (!std::regex_search(l, m, line)) continue;
    const std::string name = m[1];
    const int32_t v = std::stoi(m[2]);
    if (name == "nal_unit_type") {
      iType = v;
      cur = SliceInfo{v, 0, 0, 0};
    } else if (name == "pic_init_qp_minus26" && iType == 8) {
      iInitQp = 26 + v;
    } else if (iType == 1 || iType == 5) {
      if (name == "frame_num") cur.iFrameNum = v;
      if (name == "pic_order_cnt_lsb") cur.iPoc = v;
      if (name == "slice_qp_delta") {
        cur.iQp = iInitQp + v;
        pOut->push_back(cur);
      }
    }
  }
  return true;
}

// A test picture: a gradient with a square that moves with the frame index.
Picture MakePicture(int32_t iW, int32_t iH, int32_t iFrame) {
  Picture p;
  p.iW = iW;
  p.iH = iH;
  p.data.resize(static_cast<size_t>(iW) * iH * 3 / 2);
  for (int32_t y = 0; y < iH; ++y) {
    for (int32_t x = 0; x < iW; ++x) {
      const bool bSquare = (x - 4 * iFrame) % iW < 24 && y % 64 < 24;
      p.data[static_cast<size_t>(y) * iW + x] =
          static_cast<uint8_t>(bSquare ? 230 : (x + 2 * y) % 200 + 20);
    }
  }
  for (size_t i = static_cast<size_t>(iW) * iH; i < p.data.size(); ++i)
    p.data[i] = static_cast<uint8_t>(128 + (i % 37));
  return p;
}

struct EncoderCase {
  const char *pszName;
  int32_t iW;
  int32_t iH;
  int32_t iProfile;
  int32_t bDct8x8;
  int32_t iSliceBytes;
  int32_t iQp;
  bool bLayers;
  bool bLongTerm;
};

void PrintTo(const EncoderCase &c, std::ostream *os) {
  *os << c.pszName;
}

const EncoderCase kEncoderCases[] = {
    {"Baseline_176x144", 176, 144, 66, 0, 0, 30, false, false},
    {"Main_320x240", 320, 240, 77, 0, 0, 26, false, false},
    {"High8x8_352x288", 352, 288, 100, 1, 0, 22, false, false},
    {"Baseline_1366x768_Cropped", 1366, 768, 66, 0, 0, 34, false, false},
    {"Baseline_640x360_Slices", 640, 360, 66, 0, 400, 28, false, false},
    {"Baseline_320x240_TemporalLayers", 320, 240, 66, 0, 0, 30, true, false},
    {"High_320x240_LongTerm", 320, 240, 100, 0, 0, 30, false, true},
};

class ParserEncoderStream : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(ParserEncoderStream, AgreesWithTraceHeaders) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
  const EncoderCase &ec = GetParam();
  Capture enc;
  tagIQV264E_INIT_PARAM ip = enc_test::InitRecord(&enc, ec.iW, ec.iH);
  if (ec.bLongTerm) {
    ip.iLongTermRefFrmCnt = 2;
    ip.iLongTermRefFrmInterval = 5;
  }
  enc_test::Encoder encoder;
  ASSERT_EQ(encoder.Create(ip), 0u) << enc.LastError();
  tagIQV264E_CTRL_PARAM ctrl = enc_test::CtrlRecord(ec.iW, ec.iH, ec.iQp);
  ctrl.eProfile = ec.iProfile;
  ctrl.bDct8x8 = ec.bDct8x8;
  ctrl.iSliceBytes = ec.iSliceBytes;
  if (ec.bLayers) {
    ctrl.svc_extension_flag = 1;
    ctrl.temporallayer_num = 2;
  }
  ASSERT_EQ(IQV264E_Control(encoder.Get(), IQV264E_CTRL_SET, &ctrl), 0u) << enc.LastError();
  constexpr int32_t kFrames = 4;
  for (int32_t f = 0; f < kFrames; ++f) {
    const Picture pic = MakePicture(ec.iW, ec.iH, f);
    tagIQV264E_INARGS in = enc_test::InArgs(pic);
    tagIQV264E_OUTARGS out{};
    ASSERT_EQ(IQV264E_Encode(encoder.Get(), &in, &out), 0u) << enc.LastError();
  }

  Capture cap;
  Parser parser(&cap);
  std::vector<SliceInfo> parsed;
  for (const auto &nal : enc.nals) {
    const uint32_t uiRc = parser.Feed(nal);
    ASSERT_EQ(uiRc, 0u) << cap.LastError();
    const int32_t iType = parser.Value(IQV264DREF_OUT_NAL_TYPE);
    if (iType == 7) {
      EXPECT_EQ(parser.Value(IQV264DREF_OUT_WIDTH), ec.iW);
      EXPECT_EQ(parser.Value(IQV264DREF_OUT_HEIGHT), ec.iH);
    }
    if (iType != 1 && iType != 5) continue;
    parsed.push_back({iType, parser.Value(IQV264DREF_OUT_FRAME_NUM),
                      parser.Value(IQV264DREF_OUT_POC), parser.Value(IQV264DREF_OUT_QP)});
  }
  TempDir dir;
  std::vector<SliceInfo> traced;
  std::string err;
  ASSERT_TRUE(TraceSlices(dir, enc.Stream(), &traced, &err)) << err;
  EXPECT_GE(parsed.size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(parsed, traced);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParserEncoderStream, ::testing::ValuesIn(kEncoderCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// A hand-built stream: its units, and for every picture its POC in decoding order.
struct Built {
  std::vector<std::vector<uint8_t>> units;
  std::vector<bool> bPicture;  // the unit starts a picture
};

constexpr int kMbs = 4;  // 32x32 pictures

SliceSpec Pcm(bool bIdr, int iFrameNum, int iPoc, int iValue) {
  SliceSpec s;
  s.bIdr = bIdr;
  s.bPSlice = false;
  s.iFrameNum = iFrameNum;
  s.iPocLsb = iPoc;
  s.iMbs = kMbs;
  s.eData = SliceData::kPcm;
  s.iPcmValue = iValue;
  return s;
}

SliceSpec Inter(int iFrameNum, int iPoc, int iActiveMinus1, int iRefIdc = 2) {
  SliceSpec s;
  s.iFrameNum = iFrameNum;
  s.iPocLsb = iPoc;
  s.iRefIdc = iRefIdc;
  s.iMbs = kMbs;
  s.iActiveOverride = iActiveMinus1;
  s.iActiveMinus1 = iActiveMinus1;
  s.eData = SliceData::kRefPerMb;
  return s;
}

struct HandCase {
  const char *pszName;
  int iNumRefFrames;
  std::vector<SliceSpec> slices;  // one slice per picture
};

void PrintTo(const HandCase &c, std::ostream *os) {
  *os << c.pszName;
}

SliceSpec Reorder(SliceSpec s, std::vector<std::pair<int, int>> r) {
  s.reorder = std::move(r);
  return s;
}

SliceSpec Mmco(SliceSpec s, std::vector<std::array<int, 3>> m) {
  s.mmco = std::move(m);
  return s;
}

SliceSpec QpDelta(SliceSpec s, int iDelta) {
  s.iQpDelta = iDelta;
  return s;
}

const HandCase kHandCases[] = {
    {"InitialOrderAndCut",
     4,
     {Pcm(true, 0, 0, 20), Pcm(false, 1, 2, 40), Pcm(false, 2, 4, 60), Pcm(false, 3, 6, 80),
      Inter(4, 8, 2), QpDelta(Inter(5, 10, 3), -4)}},
    {"ReorderingCommands",
     4,
     {Pcm(true, 0, 0, 20), Pcm(false, 1, 2, 40), Pcm(false, 2, 4, 60), Pcm(false, 3, 6, 80),
      Reorder(Inter(4, 8, 2), {{0, 2}, {1, 1}}), Reorder(Inter(5, 10, 1), {{0, 3}})}},
    {"SlidingWindow",
     2,
     {Pcm(true, 0, 0, 20), Pcm(false, 1, 2, 40), Pcm(false, 2, 4, 60), Inter(3, 6, 1),
      Pcm(false, 4, 8, 100), Inter(5, 10, 1)}},
    {"NonReferencePictures",
     3,
     {Pcm(true, 0, 0, 20), Pcm(false, 1, 2, 40), Inter(2, 4, 1, 0), Pcm(false, 2, 6, 90),
      Inter(3, 8, 2, 0), Inter(3, 10, 2)}},
    {"LongTermMarking",
     3,
     {Pcm(true, 0, 0, 20), Pcm(false, 1, 2, 40), Mmco(Pcm(false, 2, 4, 60), {{4, 1, 0}, {3, 1, 0}}),
      Pcm(false, 3, 6, 80), Inter(4, 8, 2), Mmco(Pcm(false, 5, 10, 120), {{1, 0, 0}, {2, 0, 0}}),
      Inter(6, 12, 1), Reorder(Inter(7, 14, 0), {{0, 3}})}},
};

class ParserHandStream : public ::testing::TestWithParam<HandCase> {};

int LumaAt(const Picture &p, int iMb) {
  const int x = (iMb % 2) * 16 + 5;
  const int y = (iMb / 2) * 16 + 7;
  return p.data[static_cast<size_t>(y) * p.iW + x];
}

TEST_P(ParserHandStream, ListsAgreeWithDecodedPictures) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
  const HandCase &hc = GetParam();
  SpsSpec sps;
  sps.iNumRefFrames = hc.iNumRefFrames;
  std::vector<std::vector<uint8_t>> units = {dref_test::Sps(sps), dref_test::Pps(PpsSpec{})};
  for (const SliceSpec &s : hc.slices)
    units.push_back(dref_test::Slice(s));

  Capture cap;
  Parser parser(&cap);
  std::vector<SliceInfo> parsed;
  std::vector<std::vector<int32_t>> lists;
  std::vector<int32_t> pocs;
  for (const auto &u : units) {
    ASSERT_EQ(parser.Feed(u), 0u) << cap.LastError();
    const int32_t iType = parser.Value(IQV264DREF_OUT_NAL_TYPE);
    if (iType != 1 && iType != 5) continue;
    parsed.push_back({iType, parser.Value(IQV264DREF_OUT_FRAME_NUM),
                      parser.Value(IQV264DREF_OUT_POC), parser.Value(IQV264DREF_OUT_QP)});
    lists.push_back(parser.RefPocs());
    pocs.push_back(parser.Value(IQV264DREF_OUT_POC));
  }
  TempDir dir;
  std::string err;
  std::vector<SliceInfo> traced;
  const std::string stream = dref_test::Join(units);
  ASSERT_TRUE(TraceSlices(dir, stream, &traced, &err)) << err;
  EXPECT_EQ(parsed, traced);

  // Decoded in output order, which is decoding order here (POC rises).
  std::vector<Picture> frames;
  ASSERT_TRUE(enc_test::Decode(dir, stream, true, true, 32, 32, &frames, &err)) << err;
  ASSERT_EQ(frames.size(), hc.slices.size());
  for (size_t k = 0; k < hc.slices.size(); ++k) {
    if (hc.slices[k].eData != SliceData::kRefPerMb) continue;
    SCOPED_TRACE("picture " + std::to_string(k));
    const std::vector<int32_t> &list = lists[k];
    ASSERT_EQ(static_cast<int>(list.size()), hc.slices[k].iActiveMinus1 + 1);
    for (int mb = 0; mb < kMbs; ++mb) {
      const int32_t iRefPoc = list[static_cast<size_t>(mb) % list.size()];
      size_t iRef = 0;
      while (iRef < k && pocs[iRef] != iRefPoc)
        ++iRef;
      ASSERT_LT(iRef, k) << "list names POC " << iRefPoc;
      EXPECT_EQ(LumaAt(frames[k], mb), LumaAt(frames[iRef], mb)) << "macroblock " << mb;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParserHandStream, ::testing::ValuesIn(kHandCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

}  // namespace
