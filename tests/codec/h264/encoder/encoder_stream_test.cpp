// The encoder's output judged by an independent decoder (ffmpeg): intra streams of generated
// clips decode without error and, decoded without the loop filter (with a key interval of 1 no
// picture is ever predicted from, so the encoder does not deblock them), equal the encoder's own
// reconstruction sample for sample. Also: PSNR against the source
// by QP, slice framing, input pitch and alignment, and the parameter sets of IQV264E_GetSpsPps.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "encoder_test_util.h"

namespace {

using enc_test::Capture;
using enc_test::CtrlRecord;
using enc_test::Encoder;
using enc_test::InitRecord;
using enc_test::Picture;
using enc_test::TempDir;

enum class Source { kTestsrc2, kSmpteHdBars, kScreen, kNoise };

const char *const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string Lavfi(Source src, int32_t iW, int32_t iH) {
  const std::string size = "s=" + std::to_string(iW) + "x" + std::to_string(iH) + ":r=25";
  switch (src) {
    case Source::kTestsrc2:
      return "testsrc2=" + size;
    case Source::kSmpteHdBars:
      return "smptehdbars=" + size;
    case Source::kNoise:
      return "nullsrc=" + size +
             ",geq=lum='random(1)*255':cb='128+100*sin(X/3)':cr='random(2)*255'";
    case Source::kScreen:
    default: {
      // A desktop-like picture: title bar, window grid, and text when a font is at hand.
      std::string s = "color=c=0xf4f4f4:" + size +
                      ",drawbox=x=0:y=0:w=iw:h=ih/12:color=0x1f4e9a:t=fill"
                      ",drawgrid=w=iw/5:h=ih/6:t=2:c=0x9a9a9a"
                      ",drawbox=x=iw/10:y=ih/4:w=iw/3:h=ih/3:color=0xd04020:t=4";
      if (access(kFontFile, R_OK) == 0) {
        s += std::string(",drawtext=fontfile=") + kFontFile +
             ":text='Quarterly review - screen share 1080p':fontsize=h/18:x=w/40:y=h/40:"
             "fontcolor=white"
             ",drawtext=fontfile=" +
             kFontFile +
             ":text='Revenue +12.4%  Costs -3.1%  Margin 28.0%':fontsize=h/30:x=w/20:y=h*2/3:"
             "fontcolor=black";
      }
      return s;
    }
  }
}

struct StreamCase {
  const char *pszName;
  Source eSource;
  int32_t iW;
  int32_t iH;
  int32_t iQp;
  int32_t iQuality = 1;
  int32_t iProfile = IQV264E_PROFILE_BASELINE;
  int32_t bDct8x8 = 0;
  int32_t iSliceBytes = 0;
  int32_t isFastEncode = 0;
  int32_t iMaxW = 0;  // 0: the picture size
  int32_t iMaxH = 0;
  int32_t iFrames = 2;
  int32_t iThreadNum = 1;
  int32_t bCabac = 0;
};

const StreamCase kStreamCases[] = {
    {"Testsrc2_64x64", Source::kTestsrc2, 64, 64, 26, 1, 66, 0, 0, 0, 0, 0, 3},
    {"Smpte_64x64", Source::kSmpteHdBars, 64, 64, 10},
    {"Screen_64x64", Source::kScreen, 64, 64, 20},
    {"Testsrc2_1280x720_Quality0", Source::kTestsrc2, 1280, 720, 28, 0},
    {"Smpte_1280x720_Quality2", Source::kSmpteHdBars, 1280, 720, 24, 2},
    {"Screen_1280x720_Quality3", Source::kScreen, 1280, 720, 20, 3},
    {"Testsrc2_1366x768_Padded", Source::kTestsrc2, 1366, 768, 30},
    {"Screen_1366x768", Source::kScreen, 1366, 768, 16},
    {"Testsrc2_1920x1080", Source::kTestsrc2, 1920, 1080, 26},
    {"Smpte_1920x1080", Source::kSmpteHdBars, 1920, 1080, 34},
    {"Screen_1920x1080_High8x8", Source::kScreen, 1920, 1080, 22, 1, 100, 1},
    {"Testsrc2_720x1280_RotatedMax", Source::kTestsrc2, 720, 1280, 30, 1, 66, 0, 0, 0, 1280, 720},
    // Worker threads hand over more macroblock rows than the maximum's height holds.
    {"Testsrc2_720x1280_RotatedMax_ThreeThreads", Source::kTestsrc2, 720, 1280, 30, 1, 66, 0, 0, 0,
     1280, 720, 2, 3},
    {"Screen_720x1280_Fast", Source::kScreen, 720, 1280, 24, 0, 66, 0, 0, 1},
    {"Smpte_1280x720_Main", Source::kSmpteHdBars, 1280, 720, 32, 1, 77},
    {"Noise_352x288_Qp1_BufferGuard", Source::kNoise, 352, 288, 1, 1, 66, 0, 0, 0, 0, 0, 1},
    {"Noise_176x144_Qp51", Source::kNoise, 176, 144, 51},
    {"Noise_176x144_Qp6_Quality3", Source::kNoise, 176, 144, 6, 3},
    {"Noise_176x144_High8x8_Qp4", Source::kNoise, 176, 144, 4, 2, 100, 1},
    {"Testsrc2_1280x720_Slices", Source::kTestsrc2, 1280, 720, 24, 1, 66, 0, 1000},
    // 257 macroblock rows: a count above 255 must reach the SPS uncut.
    {"Testsrc2_64x4112_Tall", Source::kTestsrc2, 64, 4112, 30, 1, 66, 0, 0, 0, 0, 0, 1},
    {"Testsrc2_640x360_TwoThreads", Source::kTestsrc2, 640, 360, 28, 1, 66, 0, 0, 0, 0, 0, 2, 2},
    // CABAC: Main, High with and without the 8x8 transform, the QP extremes of the context
    // initialisation, dense residuals, byte-limited slices and threads.
    {"Testsrc2_64x64_MainCabac", Source::kTestsrc2, 64, 64, 26, 1, 77, 0, 0, 0, 0, 0, 2, 1, 1},
    {"Screen_1280x720_MainCabac", Source::kScreen, 1280, 720, 20, 3, 77, 0, 0, 0, 0, 0, 2, 1, 1},
    {"Testsrc2_1280x720_HighCabac8x8", Source::kTestsrc2, 1280, 720, 24, 2, 100, 1, 0, 0, 0, 0, 2,
     1, 1},
    {"Smpte_1280x720_HighCabacNo8x8", Source::kSmpteHdBars, 1280, 720, 32, 1, 100, 0, 0, 0, 0, 0, 2,
     1, 1},
    {"Noise_176x144_Qp0_Cabac", Source::kNoise, 176, 144, 0, 1, 77, 0, 0, 0, 0, 0, 1, 1, 1},
    {"Noise_352x288_Qp1_BufferGuard_Cabac", Source::kNoise, 352, 288, 1, 1, 77, 0, 0, 0, 0, 0, 1, 1,
     1},
    {"Noise_176x144_Qp51_Cabac", Source::kNoise, 176, 144, 51, 1, 77, 0, 0, 0, 0, 0, 1, 1, 1},
    {"Noise_176x144_High8x8_Qp4_Cabac", Source::kNoise, 176, 144, 4, 2, 100, 1, 0, 0, 0, 0, 1, 1,
     1},
    {"Testsrc2_1280x720_Slices_Cabac", Source::kTestsrc2, 1280, 720, 24, 1, 77, 0, 1000, 0, 0, 0, 2,
     1, 1},
    {"Testsrc2_640x360_FourThreads_Cabac", Source::kTestsrc2, 640, 360, 28, 1, 100, 1, 0, 0, 0, 0,
     2, 4, 1},
};

struct Encoded {
  Capture cap;
  std::vector<Picture> recon;
};

// Encodes the pictures with one encoder; false (with a failure) when any call fails.
bool EncodeAll(const StreamCase &c, const std::vector<Picture> &pics, Encoded *pOut) {
  tagIQV264E_INIT_PARAM ip =
      InitRecord(&pOut->cap, c.iMaxW ? c.iMaxW : c.iW, c.iMaxH ? c.iMaxH : c.iH);
  ip.iThreadNum = c.iThreadNum;
  Encoder enc;
  const uint32_t uiCreate = enc.Create(ip);
  EXPECT_EQ(uiCreate, 0u);
  if (uiCreate != 0) return false;
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(c.iW, c.iH, c.iQp);
  ctrl.iQuality = c.iQuality;
  ctrl.eProfile = c.iProfile;
  ctrl.bDct8x8 = c.bDct8x8;
  ctrl.iSliceBytes = c.iSliceBytes;
  ctrl.isFastEncode = c.isFastEncode;
  ctrl.bCabac = c.bCabac;
  const uint32_t uiCtrl = IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl);
  EXPECT_EQ(uiCtrl, 0u);
  if (uiCtrl != 0) return false;
  for (const Picture &pic : pics) {
    tagIQV264E_INARGS in = enc_test::InArgs(pic);
    tagIQV264E_OUTARGS out{};
    const uint32_t uiEnc = IQV264E_Encode(enc.Get(), &in, &out);
    EXPECT_EQ(uiEnc, 0u);
    if (uiEnc != 0) return false;
    pOut->recon.push_back(enc_test::Reconstruction(out, c.iW, c.iH));
  }
  return true;
}

class IntraStream : public enc_test::FfmpegTest<StreamCase> {};

TEST_P(IntraStream, DecodesCleanlyAndEqualsTheReconstruction) {
  const StreamCase &c = GetParam();
  TempDir dir;
  std::string err;
  const std::vector<Picture> pics =
      enc_test::Render(dir, Lavfi(c.eSource, c.iW, c.iH), c.iW, c.iH, c.iFrames, &err);
  ASSERT_EQ(pics.size(), static_cast<size_t>(c.iFrames)) << err;
  Encoded enc;
  ASSERT_TRUE(EncodeAll(c, pics, &enc));
  const std::string stream = enc.cap.Stream();

  std::vector<Picture> decoded;
  ASSERT_TRUE(enc_test::Decode(dir, stream, true, true, c.iW, c.iH, &decoded, &err)) << err;
  EXPECT_EQ(err, "") << "the strict decode reported errors";
  EXPECT_EQ(decoded.size(), pics.size());

  std::vector<Picture> unfiltered;
  ASSERT_TRUE(enc_test::Decode(dir, stream, false, false, c.iW, c.iH, &unfiltered, &err)) << err;
  ASSERT_EQ(unfiltered.size(), enc.recon.size());
  for (size_t i = 0; i < unfiltered.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(enc_test::FirstDifference(unfiltered[i], enc.recon[i]), "");
  }
  // Every frame is an IDR picture with its parameter sets in front. One thread hands every unit
  // over as part 0; several hand the frame's slices over band by band, part k for band k.
  int32_t iIdr = 0;
  int32_t iSliceInFrame = 0;
  for (size_t i = 0; i < enc.cap.records.size(); ++i) {
    const tagIQV264E_NAL &n = enc.cap.records[i];
    if (n.eNalType == 7) {
      ASSERT_LT(i + 2, enc.cap.records.size());
      EXPECT_EQ(enc.cap.records[i + 1].eNalType, 8);
      EXPECT_EQ(enc.cap.records[i + 2].eNalType, 5);
      iSliceInFrame = 0;
    }
    iIdr += n.eNalType == 7;
    if (n.eNalType != 5 || c.iThreadNum == 1) {
      EXPECT_EQ(enc.cap.parts[i], 0);
    } else {
      EXPECT_EQ(enc.cap.parts[i], iSliceInFrame++);
    }
  }
  if (c.iThreadNum > 1) {
    EXPECT_EQ(iSliceInFrame, c.iThreadNum);
  }
  EXPECT_EQ(iIdr, c.iFrames);
}

INSTANTIATE_TEST_SUITE_P(Clips, IntraStream, ::testing::ValuesIn(kStreamCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// The decoded picture gets closer to the source as the QP falls.
TEST(IntraStreamQuality, PsnrRisesAsQpFalls) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
  TempDir dir;
  std::string err;
  const int32_t iW = 1280;
  const int32_t iH = 720;
  const std::vector<Picture> pics =
      enc_test::Render(dir, Lavfi(Source::kScreen, iW, iH), iW, iH, 1, &err);
  ASSERT_EQ(pics.size(), 1u) << err;
  double dPrev = 0.0;
  printf("  QP   bytes      PSNR(dB)\n");
  for (int32_t iQp : {44, 38, 32, 26, 20, 14, 8}) {
    StreamCase c{"Psnr", Source::kScreen, iW, iH, iQp};
    Encoded enc;
    ASSERT_TRUE(EncodeAll(c, pics, &enc));
    std::vector<Picture> decoded;
    ASSERT_TRUE(enc_test::Decode(dir, enc.cap.Stream(), true, true, iW, iH, &decoded, &err)) << err;
    ASSERT_EQ(decoded.size(), 1u);
    const double dPsnr = enc_test::Psnr(decoded[0], pics[0]);
    printf("  %2d  %8zu   %6.2f\n", iQp, enc.cap.Stream().size(), dPsnr);
    EXPECT_GT(dPsnr, dPrev) << "QP " << iQp;
    dPrev = dPsnr;
  }
  EXPECT_GT(dPrev, 40.0);
}

// Slices close before the macroblock that would take them past the size limit; the first slice
// of the frame has a four-byte start code, the others three. CAVLC (false) and CABAC (true).
class IntraStreamSlices : public ::testing::TestWithParam<bool> {};

TEST_P(IntraStreamSlices, SliceSizeLimitAndNalRecords) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
  TempDir dir;
  std::string err;
  const std::vector<Picture> pics =
      enc_test::Render(dir, Lavfi(Source::kTestsrc2, 1280, 720), 1280, 720, 2, &err);
  ASSERT_EQ(pics.size(), 2u) << err;
  StreamCase c{"Slices", Source::kTestsrc2, 1280, 720, 20};
  c.iSliceBytes = 1000;
  if (GetParam()) {
    c.bCabac = 1;
    c.iProfile = IQV264E_PROFILE_MAIN;
  }
  Encoded enc;
  ASSERT_TRUE(EncodeAll(c, pics, &enc));
  const auto &recs = enc.cap.records;
  const auto &nals = enc.cap.nals;
  uint64_t ullFrame = 0;
  int32_t iSlicesInFrame = 0;
  for (size_t i = 0; i < recs.size(); ++i) {
    SCOPED_TRACE(i);
    const tagIQV264E_NAL &n = recs[i];
    const std::vector<uint8_t> &b = nals[i];
    ASSERT_GE(b.size(), 5u);
    const bool bFour = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1;
    const bool bThree = b[0] == 0 && b[1] == 0 && b[2] == 1;
    if (n.eNalType == 7) {
      ullFrame = n.ullFrameNum;
      iSlicesInFrame = 0;
    }
    if (n.eNalType == 7 || n.eNalType == 8) {
      EXPECT_TRUE(bFour);
      EXPECT_EQ(n.iNalRefIdc, 3);
      EXPECT_EQ(n.bFirstInPart, 1);
      EXPECT_EQ(n.bFrameEnd, 1);
      continue;
    }
    ASSERT_EQ(n.eNalType, 5);
    EXPECT_EQ(n.ullFrameNum, ullFrame);
    EXPECT_EQ(n.iNalRefIdc, 2);
    EXPECT_EQ(n.bFirstInPart, iSlicesInFrame == 0 ? 1 : 0);
    EXPECT_TRUE(iSlicesInFrame == 0 ? bFour : bThree);
    const bool bLastOfFrame = i + 1 == recs.size() || recs[i + 1].eNalType == 7;
    EXPECT_EQ(n.bFrameEnd, bLastOfFrame ? 1 : 0);
    EXPECT_LE(n.iSize, 1000 + 16);  // start code, header byte and a few escape bytes on top
    ++iSlicesInFrame;
  }
  EXPECT_EQ(ullFrame, 1u);
  EXPECT_GT(iSlicesInFrame, 10);
  // The decoder's view of the same stream: as many slices as handed over, and every slice's
  // payload (without start code, header byte and emulation prevention bytes) within the limit.
  std::string trace;
  enc_test::WriteFile(dir.File("slices.h264"), enc.cap.Stream());
  enc_test::RunCommand("ffmpeg -nostdin -hide_banner -v info -f h264 -i '" +
                           dir.File("slices.h264") + "' -c:v copy -bsf:v trace_headers -f null -",
                       &trace);
  size_t uiTraced = 0;
  for (size_t at = trace.find(" first_mb_in_slice "); at != std::string::npos;
       at = trace.find(" first_mb_in_slice ", at + 1)) {
    ++uiTraced;
  }
  size_t uiSlices = 0;
  for (size_t i = 0; i < recs.size(); ++i) {
    if (recs[i].eNalType != 5) continue;
    ++uiSlices;
    const std::vector<uint8_t> &b = nals[i];
    size_t uiPayload = 0;
    int32_t iZeros = 0;
    for (size_t k = (b[2] == 1 ? 4 : 5); k < b.size(); ++k) {
      if (iZeros >= 2 && b[k] == 3) {
        iZeros = 0;
        continue;
      }
      ++uiPayload;
      iZeros = b[k] == 0 ? iZeros + 1 : 0;
    }
    EXPECT_LE(uiPayload, 1000u) << "slice " << uiSlices;
  }
  EXPECT_EQ(uiTraced, uiSlices);
  std::vector<Picture> unfiltered;
  ASSERT_TRUE(enc_test::Decode(dir, enc.cap.Stream(), true, false, 1280, 720, &unfiltered, &err))
      << err;
  ASSERT_EQ(unfiltered.size(), 2u);
  EXPECT_EQ(enc_test::FirstDifference(unfiltered[1], enc.recon[1]), "");
}

INSTANTIATE_TEST_SUITE_P(Coders, IntraStreamSlices, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Cabac" : "Cavlc"; });

// Input with a pitch above the width, aligned or not, padded or not, codes the caller's picture:
// the stream equals the one of the same picture handed over packed, on one thread and on three
// (where the workers copy the input strip by strip).
TEST(IntraStreamInput, PitchAndAlignmentDoNotChangeTheStream) {
  struct Layout {
    const char *pszName;
    int32_t iW;
    int32_t iH;
    int32_t iStride;
    int32_t iMisalign;
  };
  const Layout kLayouts[] = {
      {"AlignedWiderPitch", 640, 352, 704, 0}, {"UnalignedWiderPitch", 640, 352, 704, 1},
      {"UnalignedPacked", 640, 352, 640, 3},   {"PaddedWiderPitch", 1366, 768, 1400, 0},
      {"PaddedUnaligned", 1366, 768, 1366, 1},
  };
  for (const auto &[l, iThreads] : {std::pair{kLayouts[0], 1}, std::pair{kLayouts[1], 1},
                                    std::pair{kLayouts[2], 1}, std::pair{kLayouts[3], 1},
                                    std::pair{kLayouts[4], 1}, std::pair{kLayouts[1], 3},
                                    std::pair{kLayouts[2], 3}, std::pair{kLayouts[3], 3},
                                    std::pair{kLayouts[4], 3}}) {
    SCOPED_TRACE(std::string(l.pszName) + " threads " + std::to_string(iThreads));
    // A deterministic picture with detail everywhere.
    Picture packed;
    packed.iW = l.iW;
    packed.iH = l.iH;
    packed.data.resize(static_cast<size_t>(l.iW) * l.iH * 3 / 2);
    for (size_t i = 0; i < packed.data.size(); ++i) {
      packed.data[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    }
    auto encode = [&](const uint8_t *pucY, const uint8_t *pucU, const uint8_t *pucV,
                      int32_t iStride, Capture *pCap) {
      Encoder enc;
      tagIQV264E_INIT_PARAM ip = InitRecord(pCap, l.iW, l.iH);
      ip.iThreadNum = iThreads;
      ASSERT_EQ(enc.Create(ip), 0u);
      tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(l.iW, l.iH, 28);
      ctrl.iImgStride = iStride;
      ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
      tagIQV264E_INARGS in{};
      in.pucY = pucY;
      in.pucU = pucU;
      in.pucV = pucV;
      tagIQV264E_OUTARGS out{};
      ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
    };
    Capture ref;
    encode(packed.Y(), packed.U(), packed.V(), l.iW, &ref);

    // The same picture at pitch iStride (chroma iStride / 2), planes shifted by iMisalign.
    const size_t lumaBytes = static_cast<size_t>(l.iStride) * l.iH;
    const size_t chromaBytes = static_cast<size_t>(l.iStride / 2) * (l.iH / 2);
    std::vector<uint8_t> buf(lumaBytes + 2 * chromaBytes + 64 + 16, 0xEE);
    uint8_t *base = buf.data() + (16 - reinterpret_cast<uintptr_t>(buf.data()) % 16) % 16;
    uint8_t *pucY = base + l.iMisalign;
    uint8_t *pucU = base + lumaBytes + 16 + l.iMisalign;
    uint8_t *pucV = pucU + chromaBytes + 16;
    for (int32_t y = 0; y < l.iH; ++y) {
      memcpy(pucY + static_cast<size_t>(y) * l.iStride, packed.Y() + static_cast<size_t>(y) * l.iW,
             static_cast<size_t>(l.iW));
    }
    for (int32_t y = 0; y < l.iH / 2; ++y) {
      memcpy(pucU + static_cast<size_t>(y) * (l.iStride / 2),
             packed.U() + static_cast<size_t>(y) * (l.iW / 2), static_cast<size_t>(l.iW / 2));
      memcpy(pucV + static_cast<size_t>(y) * (l.iStride / 2),
             packed.V() + static_cast<size_t>(y) * (l.iW / 2), static_cast<size_t>(l.iW / 2));
    }
    Capture got;
    encode(pucY, pucU, pucV, l.iStride, &got);
    EXPECT_EQ(got.Stream(), ref.Stream());
  }
}

// ---------------------------------------------------------------------------------------------
// IQV264E_GetSpsPps, read back by ffmpeg's header tracer
// ---------------------------------------------------------------------------------------------
struct SpsPpsCapture {
  std::vector<uint64_t> userWords;
  std::vector<std::string> errors;
  int64_t allocs = 0;
  int64_t frees = 0;
};
SpsPpsCapture g_spsPps;

void *SpsMalloc(uint64_t ullUser, uint32_t uiSize) {
  g_spsPps.userWords.push_back(ullUser);
  ++g_spsPps.allocs;
  return malloc(uiSize);
}
void SpsFree(uint64_t ullUser, void *p) {
  g_spsPps.userWords.push_back(ullUser);
  ++g_spsPps.frees;
  free(p);
}
void SpsLog(uint64_t ullUser, int32_t iLevel, const char *pszFormat, ...) {
  g_spsPps.userWords.push_back(ullUser);
  char buf[512];
  va_list ap;
  va_start(ap, pszFormat);
  vsnprintf(buf, sizeof(buf), pszFormat, ap);
  va_end(ap);
  if (iLevel == IQVVIDEO_ALG_LOG_ERROR) g_spsPps.errors.push_back(buf);
}

tagIQV264E_SPSPPS_PARAM SpsPpsRecord(int32_t iProfile, int32_t iLevel, int32_t iW, int32_t iH,
                                     int32_t iRefNum, int32_t bCabac) {
  tagIQV264E_SPSPPS_PARAM p{};
  p.eProfile = iProfile;
  p.iLevelId = iLevel;
  p.iMaxWidth = iW;
  p.iMaxHeight = iH;
  p.iRefNum = iRefNum;
  p.bCabac = bCabac;
  p.MallocFxn = SpsMalloc;
  p.FreeFxn = SpsFree;
  p.LogFxn = SpsLog;
  return p;
}

// Field values of the parameter sets as ffmpeg's trace_headers prints them: "SPS.name" and
// "PPS.name" (first occurrence).
std::map<std::string, int64_t> TraceHeaders(const TempDir &dir, const uint8_t *pucData,
                                            int32_t iLen, std::string *pErr) {
  std::map<std::string, int64_t> fields;
  const std::string path = dir.File("spspps.h264");
  if (!enc_test::WriteFile(
          path, std::string(reinterpret_cast<const char *>(pucData), static_cast<size_t>(iLen)))) {
    return fields;
  }
  std::string out;
  enc_test::RunCommand("ffmpeg -nostdin -hide_banner -v info -f h264 -i '" + path +
                           "' -c:v copy -bsf:v trace_headers -f null -",
                       &out);
  *pErr = out;
  std::string section;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    if (line.find("[trace_headers") != 0) continue;
    if (line.find("Sequence Parameter Set") != std::string::npos) section = "SPS.";
    if (line.find("Picture Parameter Set") != std::string::npos) section = "PPS.";
    const size_t eq = line.rfind(" = ");
    if (eq == std::string::npos || section.empty()) continue;
    const size_t close = line.find(']');
    char name[128] = {};
    long long llBit = 0;
    if (sscanf(line.c_str() + close + 1, "%lld %127s", &llBit, name) != 2) continue;
    const std::string key = section + name;
    if (fields.count(key) == 0) fields[key] = atoll(line.c_str() + eq + 3);
  }
  return fields;
}

struct SpsPpsCase {
  const char *pszName;
  int32_t iProfile;
  int32_t iLevel;
  int32_t iW;
  int32_t iH;
  int32_t iRefNum;
  int32_t bCabac;
  std::vector<std::pair<const char *, int64_t>> expected;
};

const SpsPpsCase kSpsPpsCases[] = {
    {"Baseline1366x768Level31",
     66,
     31,
     1366,
     768,
     1,
     0,
     {{"SPS.profile_idc", 66},
      {"SPS.constraint_set0_flag", 1},
      {"SPS.constraint_set3_flag", 0},
      {"SPS.level_idc", 31},
      {"SPS.log2_max_frame_num_minus4", 3},  // key interval 0: 2^7 > 86 - 1 macroblocks
      {"SPS.log2_max_pic_order_cnt_lsb_minus4", 12},
      {"SPS.max_num_ref_frames", 1},
      {"SPS.pic_width_in_mbs_minus1", 85},
      {"SPS.pic_height_in_map_units_minus1", 47},
      {"SPS.frame_cropping_flag", 1},
      {"SPS.frame_crop_right_offset", 5},
      {"SPS.frame_crop_bottom_offset", 0},
      {"SPS.vui_parameters_present_flag", 1},
      {"SPS.timing_info_present_flag", 0},
      {"SPS.bitstream_restriction_flag", 1},
      {"SPS.log2_max_mv_length_horizontal", 16},
      {"SPS.max_dec_frame_buffering", 2},
      {"PPS.entropy_coding_mode_flag", 0},
      {"PPS.num_ref_idx_l0_default_active_minus1", 0},
      {"PPS.chroma_qp_index_offset", 4},
      {"PPS.deblocking_filter_control_present_flag", 1}}},
    {"BaselineLevel1bIs11WithConstraint3",
     66,
     9,
     64,
     64,
     1,
     0,
     {{"SPS.level_idc", 11},
      {"SPS.constraint_set3_flag", 1},
      {"SPS.frame_cropping_flag", 0},
      {"SPS.pic_width_in_mbs_minus1", 3}}},
    {"HighLevel1bIs9",
     100,
     9,
     176,
     144,
     2,
     0,
     {{"SPS.profile_idc", 100},
      {"SPS.constraint_set0_flag", 0},
      {"SPS.constraint_set3_flag", 0},
      {"SPS.level_idc", 9},
      {"SPS.chroma_format_idc", 1},
      {"SPS.max_num_ref_frames", 2},
      {"PPS.num_ref_idx_l0_default_active_minus1", 1}}},
    {"Main1920x1080Level40FourRefs",
     77,
     40,
     1920,
     1080,
     4,
     0,
     {{"SPS.profile_idc", 77},
      {"SPS.constraint_set0_flag", 0},
      {"SPS.level_idc", 40},
      {"SPS.pic_width_in_mbs_minus1", 119},
      {"SPS.pic_height_in_map_units_minus1", 67},
      {"SPS.frame_crop_bottom_offset", 4},
      {"SPS.log2_max_frame_num_minus4", 3},
      {"SPS.max_num_ref_frames", 4},
      {"SPS.max_dec_frame_buffering", 5},
      {"PPS.num_ref_idx_l0_default_active_minus1", 3}}},
    {"MainCabac1280x720Level51",
     77,
     51,
     1280,
     720,
     1,
     1,
     {{"SPS.level_idc", 51}, {"SPS.frame_cropping_flag", 0}, {"PPS.entropy_coding_mode_flag", 1}}},
    {"High720x1280Level42",
     100,
     42,
     720,
     1280,
     1,
     1,
     {{"SPS.pic_width_in_mbs_minus1", 44},
      {"SPS.pic_height_in_map_units_minus1", 79},
      {"SPS.level_idc", 42},
      {"PPS.entropy_coding_mode_flag", 1}}},
};

class SpsPps : public ::testing::TestWithParam<SpsPpsCase> {
 protected:
  void SetUp() override {
    if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
    g_spsPps = SpsPpsCapture{};
  }
};

TEST_P(SpsPps, FieldsAsTracedByFfmpeg) {
  const SpsPpsCase &c = GetParam();
  tagIQV264E_SPSPPS_PARAM p = SpsPpsRecord(c.iProfile, c.iLevel, c.iW, c.iH, c.iRefNum, c.bCabac);
  uint8_t aucBuf[IQV264E_SPSPPS_BUFFER_BYTES];
  int32_t iLen = 0;
  ASSERT_EQ(IQV264E_GetSpsPps(&p, aucBuf, &iLen), 0u);
  ASSERT_GT(iLen, 8);
  EXPECT_EQ(g_spsPps.allocs, g_spsPps.frees);
  for (uint64_t u : g_spsPps.userWords)
    EXPECT_EQ(u, 0xaf001ab0ull);
  TempDir dir;
  std::string trace;
  const auto fields = TraceHeaders(dir, aucBuf, iLen, &trace);
  for (const auto &e : c.expected) {
    SCOPED_TRACE(e.first);
    const auto it = fields.find(e.first);
    ASSERT_NE(it, fields.end()) << trace;
    EXPECT_EQ(it->second, e.second);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpsPps, ::testing::ValuesIn(kSpsPpsCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(SpsPpsRefusals, CodesAndLogLines) {
  g_spsPps = SpsPpsCapture{};
  uint8_t aucBuf[IQV264E_SPSPPS_BUFFER_BYTES];
  int32_t iLen = -1;
  tagIQV264E_SPSPPS_PARAM p = SpsPpsRecord(66, 30, 640, 480, 1, 0);
  EXPECT_EQ(IQV264E_GetSpsPps(nullptr, aucBuf, &iLen), IQV264E_ERR_ARG);
  EXPECT_EQ(IQV264E_GetSpsPps(&p, nullptr, &iLen), IQV264E_ERR_ARG);
  EXPECT_EQ(IQV264E_GetSpsPps(&p, aucBuf, nullptr), IQV264E_ERR_ARG);
  p.LogFxn = nullptr;
  EXPECT_EQ(IQV264E_GetSpsPps(&p, aucBuf, &iLen), IQV264E_ERR_LOG_FXN);

  p = SpsPpsRecord(66, 14, 640, 480, 1, 0);
  EXPECT_EQ(IQV264E_GetSpsPps(&p, aucBuf, &iLen), IQV264E_ERR_ARG);
  ASSERT_FALSE(g_spsPps.errors.empty());
  EXPECT_EQ(g_spsPps.errors.back(), "IQV264E_GetSpsPps : level_id is 14 ,exceeds the scale!\n");
  p = SpsPpsRecord(66, 30, 641, 480, 1, 0);
  EXPECT_EQ(IQV264E_GetSpsPps(&p, aucBuf, &iLen), IQV264E_ERR_MAX_WIDTH);
  EXPECT_EQ(g_spsPps.errors.back(),
            "CheckInitParam : Invalid iMaxWidth : 641, it must be divided by 2!\n");
  p = SpsPpsRecord(66, 30, 640, 480, 0, 0);
  EXPECT_EQ(IQV264E_GetSpsPps(&p, aucBuf, &iLen), IQV264E_ERR_REF_NUM);
  p = SpsPpsRecord(66, 30, 640, 480, 1, 1);  // CABAC with baseline: the control check refuses
  EXPECT_EQ(IQV264E_GetSpsPps(&p, aucBuf, &iLen), IQV264E_ERR_CABAC);
  EXPECT_EQ(g_spsPps.errors.back(), "Invalid cabac!\n");
  EXPECT_EQ(iLen, -1);  // the length is written only on success
  EXPECT_EQ(g_spsPps.allocs, g_spsPps.frees);
}

}  // namespace

namespace {

// With several threads every NAL unit of a band reaches the caller, each slice's prefix NAL unit
// too, after all bands and in band order; the stream decodes to the reconstruction.
TEST(IntraStreamThreads, PrefixUnitsOfEveryBandReachTheCaller) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
  TempDir dir;
  std::string err;
  const std::vector<Picture> pics =
      enc_test::Render(dir, Lavfi(Source::kTestsrc2, 320, 240), 320, 240, 1, &err);
  ASSERT_EQ(pics.size(), 1u) << err;
  Capture cap;
  Encoder enc;
  tagIQV264E_INIT_PARAM ip = InitRecord(&cap, 320, 240);
  ip.iThreadNum = 3;
  ASSERT_EQ(enc.Create(ip), 0u);
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(320, 240, 28);
  ctrl.svc_extension_flag = 1;
  ctrl.temporallayer_num = 1;
  ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  tagIQV264E_INARGS in = enc_test::InArgs(pics[0]);
  tagIQV264E_OUTARGS out{};
  ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
  std::vector<int32_t> types;
  for (const auto &r : cap.records)
    types.push_back(r.eNalType);
  EXPECT_EQ(types, (std::vector<int32_t>{7, 8, 14, 5, 14, 5, 14, 5}));
  EXPECT_EQ(cap.parts, (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 2, 2}));
  int64_t llBytes = 0;
  for (const auto &n : cap.nals)
    llBytes += static_cast<int64_t>(n.size());
  EXPECT_EQ(out.iStreamLen, llBytes);
  std::vector<Picture> unfiltered;
  ASSERT_TRUE(enc_test::Decode(dir, cap.Stream(), true, false, 320, 240, &unfiltered, &err)) << err;
  ASSERT_EQ(unfiltered.size(), 1u);
  EXPECT_EQ(enc_test::FirstDifference(unfiltered[0], enc_test::Reconstruction(out, 320, 240)), "");
}

// Desktop-share mode codes a frame that overspends its budget again at a higher QP (never above
// the maximum); with SVC prefix NAL units every slice gets one, also after the second pass.
TEST(IntraStreamDesktop, OverspentFrameIsCodedAgainAtAHigherQp) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
  TempDir dir;
  std::string err;
  const std::vector<Picture> pics =
      enc_test::Render(dir, Lavfi(Source::kNoise, 320, 240), 320, 240, 1, &err);
  ASSERT_EQ(pics.size(), 1u) << err;
  struct Variant {
    const char *pszName;
    int32_t iDesktop;
    int32_t iSvc;
    int32_t iMaxQp;
  };
  size_t plainBytes = 0;
  int32_t iExpectedQp = 0;
  for (const Variant &v : {Variant{"Plain", 0, 0, 51}, Variant{"Desktop", 1, 0, 51},
                           Variant{"DesktopCapped", 1, 0, 30}, Variant{"DesktopSvc", 1, 1, 51}}) {
    SCOPED_TRACE(v.pszName);
    Capture cap;
    Encoder enc;
    ASSERT_EQ(enc.Create(InitRecord(&cap, 320, 240)), 0u);
    tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(320, 240, 0);  // rate-control type 1, QP in 0..51
    ctrl.iBitRate = 100;
    ctrl.iMaxBitRate = 100;
    ctrl.iMaxQP = v.iMaxQp;
    ctrl.iDesktopShare = v.iDesktop;
    ctrl.svc_extension_flag = v.iSvc;
    ctrl.temporallayer_num = 1;
    // Skip mode runs no frame-level rate control: the key frame keeps the reset QP 24, so the
    // noise overspends the desktop budget.
    ctrl.bSkip = 1;
    ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
    tagIQV264E_INARGS in = enc_test::InArgs(pics[0]);
    tagIQV264E_OUTARGS out{};
    ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
    const Picture recon = enc_test::Reconstruction(out, 320, 240);
    std::vector<int32_t> types;
    for (const auto &r : cap.records)
      types.push_back(r.eNalType);
    const std::vector<int32_t> expected =
        v.iSvc ? std::vector<int32_t>{7, 8, 14, 5} : std::vector<int32_t>{7, 8, 5};
    EXPECT_EQ(types, expected);

    std::vector<Picture> unfiltered;
    ASSERT_TRUE(enc_test::Decode(dir, cap.Stream(), true, false, 320, 240, &unfiltered, &err))
        << err;
    ASSERT_EQ(unfiltered.size(), 1u);
    EXPECT_EQ(enc_test::FirstDifference(unfiltered[0], recon), "");
    std::string trace;
    enc_test::WriteFile(dir.File("d.h264"), cap.Stream());
    enc_test::RunCommand("ffmpeg -nostdin -hide_banner -v info -f h264 -i '" + dir.File("d.h264") +
                             "' -c:v copy -bsf:v trace_headers -f null -",
                         &trace);
    const size_t at = trace.find("slice_qp_delta");
    ASSERT_NE(at, std::string::npos);
    const int32_t iQp = 26 + atoi(trace.c_str() + trace.find(" = ", at) + 3);
    const size_t bytes = cap.Stream().size();
    if (v.iDesktop == 0) {
      EXPECT_EQ(iQp, 24);
      plainBytes = bytes;
      // What the desktop mode will see: the slice's RBSP bytes, the budget 1 x 160000 x 1.1.
      const std::vector<uint8_t> &slice = cap.nals.back();
      int64_t llRbsp = 0;
      int32_t iZeros = 0;
      for (size_t i = 5; i < slice.size(); ++i) {
        if (iZeros >= 2 && slice[i] == 3) {
          iZeros = 0;
          continue;
        }
        ++llRbsp;
        iZeros = slice[i] == 0 ? iZeros + 1 : 0;
      }
      const int64_t llSpent = 8 * llRbsp + 8;
      int64_t llBudget = 176000;
      iExpectedQp = 24;
      while (llBudget < llSpent && iExpectedQp < 51) {
        llBudget = llBudget * 144 / 128;
        ++iExpectedQp;
      }
      ASSERT_GT(iExpectedQp, 24) << "the test picture must overspend the budget";
    } else if (v.iMaxQp == 30) {
      EXPECT_EQ(iQp, 30);
    } else {
      EXPECT_EQ(iQp, iExpectedQp);
      EXPECT_LT(bytes, plainBytes);
    }
  }
}

}  // namespace
