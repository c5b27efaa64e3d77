// P frames judged by an independent decoder (ffmpeg): IPPP streams of moving, scrolled, panned
// and still clips at every quality, in fast mode and with one to four references decode without
// error and, with the loop filter on, equal the encoder's reconstruction bit for bit. Also: P
// frames cost a fraction of I frames, a still screen costs a few bytes per frame, two runs give
// the same bytes, and vectors driven to the picture edges stay inside their limits.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>

#include "codec/h264/encoder_internal.h"
#include "encoder_test_util.h"

namespace {

using enc_test::Capture;
using enc_test::CtrlRecord;
using enc_test::Encoder;
using enc_test::InitRecord;
using enc_test::Picture;
using enc_test::TempDir;

enum class Clip { kTestsrc2, kScroll, kPan, kStill, kFastPan, kVerticalPan };

const char *const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Sources at the given size; every clip moves except the still one.
std::string Lavfi(Clip clip, int32_t iW, int32_t iH) {
  const std::string size = std::to_string(iW) + "x" + std::to_string(iH);
  const std::string w = std::to_string(iW);
  const std::string h = std::to_string(iH);
  switch (clip) {
    case Clip::kTestsrc2:
      return "testsrc2=s=" + size + ":r=25";
    case Clip::kScroll: {
      // A text page taller than the picture, scrolled up 7 rows per frame.
      std::string s = "color=c=white:s=" + w + "x" + std::to_string(3 * iH) + ":r=25";
      if (access(kFontFile, R_OK) == 0) {
        for (int32_t i = 0; i < 12; ++i) {
          s += std::string(",drawtext=fontfile=") + kFontFile + ":text='Line " + std::to_string(i) +
               " of the minutes - action items and owners':fontsize=" + std::to_string(iH / 14) +
               ":x=10:y=" + std::to_string(i * iH / 4) + ":fontcolor=black";
        }
      } else {
        s += ",drawgrid=w=37:h=23:t=3:c=black";
      }
      return s + ",crop=" + w + ":" + h + ":0:n*7";
    }
    case Clip::kPan:
      // A detailed picture panned 3 samples right and 1 down per frame.
      return "mandelbrot=s=" + std::to_string(iW + 200) + "x" + std::to_string(iH + 100) +
             ":r=25:end_pts=1000,crop=" + w + ":" + h + ":n*3:n";
    case Clip::kFastPan:
      // Motion beyond the search range, so vectors run to their limits at the edges.
      return "mandelbrot=s=" + std::to_string(3 * iW) + "x" + std::to_string(3 * iH) +
             ":r=25:end_pts=1000,crop=" + w + ":" + h + ":n*45:n*37";
    case Clip::kVerticalPan:
      // 70 rows per frame: beyond the vertical vector range of level 1.
      return "mandelbrot=s=" + std::to_string(iW) + "x" + std::to_string(iH + 70 * 8) +
             ":r=25:end_pts=1000,crop=" + w + ":" + h + ":0:n*70";
    case Clip::kStill:
    default:
      return "smptehdbars=s=" + size + ":r=25";
  }
}

struct InterCase {
  const char *pszName;
  Clip eClip;
  int32_t iW;
  int32_t iH;
  int32_t iQp;
  int32_t iQuality;
  int32_t isFastEncode;
  int32_t iRefs;
  int32_t iFrames;
  int32_t iProfile = IQV264E_PROFILE_BASELINE;
  int32_t iMIR = 0;
  int32_t iKeyInterval = 0;
  int32_t iBitRate = 2000;      // kbit/s; with the size it sets the level
  int32_t iMvRangeY = 512;      // the level's vertical range, quarter samples: [-R, R - 1]
  bool bReachesLimits = false;  // some vector must reach the search window's edge
  int32_t iThreads = 1;
  int32_t iSliceBytes = 0;
  float fFrameRate = 25.0f;  // level 1 carries QCIF only up to 15 frames per second
  int32_t bCabac = 0;
  int32_t iDesktopShare = 0;  // with VBR rate control
};

const InterCase kInterCases[] = {
    {"Testsrc2_Quality0", Clip::kTestsrc2, 320, 240, 28, 0, 0, 1, 6},
    {"Testsrc2_Quality1", Clip::kTestsrc2, 320, 240, 26, 1, 0, 1, 6},
    {"Testsrc2_Quality2_TwoRefs", Clip::kTestsrc2, 320, 240, 30, 2, 0, 2, 6},
    {"Testsrc2_Quality3_ThreeRefs", Clip::kTestsrc2, 320, 240, 24, 3, 0, 3, 6},
    {"Testsrc2_Fast", Clip::kTestsrc2, 320, 240, 28, 0, 1, 1, 6},
    {"Scroll_Quality1_FourRefs", Clip::kScroll, 640, 360, 26, 1, 0, 4, 8},
    {"Scroll_Fast_TwoRefs", Clip::kScroll, 640, 360, 30, 0, 1, 2, 6},
    {"Pan_Quality2", Clip::kPan, 352, 288, 22, 2, 0, 1, 6},
    {"Pan_Quality3_FourRefs", Clip::kPan, 352, 288, 36, 3, 0, 4, 6},
    {"FastPan_Edges_Quality1", Clip::kFastPan, 176, 144, 30, 1, 0, 2, 6},
    {"FastPan_Edges_Fast", Clip::kFastPan, 176, 144, 30, 0, 1, 1, 6},
    {"Still_Quality1", Clip::kStill, 320, 240, 26, 1, 0, 1, 5},
    {"Pan_Padded_Main", Clip::kPan, 200, 120, 28, 1, 0, 2, 5, IQV264E_PROFILE_MAIN},
    {"Testsrc2_High_IntraRefresh", Clip::kTestsrc2, 320, 240, 28, 1, 0, 1, 6, IQV264E_PROFILE_HIGH,
     7},
    {"Pan_KeyEvery3", Clip::kPan, 176, 144, 30, 2, 0, 2, 7, IQV264E_PROFILE_BASELINE, 0, 3},
    {"FastPan_Edges_Limits", Clip::kFastPan, 176, 144, 30, 1, 0, 1, 6, IQV264E_PROFILE_BASELINE, 0,
     0, 2000, 512, true},
    {"Pan_High_Quality3_Transform8x8", Clip::kPan, 352, 288, 26, 3, 0, 2, 6, IQV264E_PROFILE_HIGH},
    {"Pan_Slices1000", Clip::kPan, 352, 288, 22, 2, 0, 1, 5, IQV264E_PROFILE_BASELINE, 0, 0, 2000,
     512, false, 1, 1000},
    {"Testsrc2_Slices1000_IntraRefresh", Clip::kTestsrc2, 320, 240, 20, 1, 0, 1, 5,
     IQV264E_PROFILE_BASELINE, 4, 0, 2000, 512, false, 1, 1000},
    {"VerticalPan_Level1", Clip::kVerticalPan, 176, 144, 30, 1, 0, 1, 6, IQV264E_PROFILE_BASELINE,
     0, 0, 64, 256, false, 1, 0, 15.0f},
    // CABAC P slices: every quality, one to four references (the ref_idx contexts), large vector
    // differences at the edges, skip runs on a still picture, intra refresh, the QP extremes,
    // byte-limited slices.
    {"Testsrc2_Quality0_Cabac", Clip::kTestsrc2, 320, 240, 28, 0, 0, 1, 6, IQV264E_PROFILE_MAIN, 0,
     0, 2000, 512, false, 1, 0, 25.0f, 1},
    {"Testsrc2_Quality3_ThreeRefs_Cabac", Clip::kTestsrc2, 320, 240, 24, 3, 0, 3, 6,
     IQV264E_PROFILE_MAIN, 0, 0, 2000, 512, false, 1, 0, 25.0f, 1},
    {"Scroll_Quality1_FourRefs_Cabac", Clip::kScroll, 640, 360, 26, 1, 0, 4, 8,
     IQV264E_PROFILE_MAIN, 0, 0, 2000, 512, false, 1, 0, 25.0f, 1},
    {"Pan_Quality2_TwoRefs_Cabac", Clip::kPan, 352, 288, 22, 2, 0, 2, 6, IQV264E_PROFILE_MAIN, 0, 0,
     2000, 512, false, 1, 0, 25.0f, 1},
    {"FastPan_Edges_Cabac", Clip::kFastPan, 176, 144, 30, 1, 0, 2, 6, IQV264E_PROFILE_MAIN, 0, 0,
     2000, 512, true, 1, 0, 25.0f, 1},
    {"Still_Skips_Cabac", Clip::kStill, 320, 240, 26, 1, 0, 1, 5, IQV264E_PROFILE_MAIN, 0, 0, 2000,
     512, false, 1, 0, 25.0f, 1},
    {"Testsrc2_IntraRefresh_Cabac", Clip::kTestsrc2, 320, 240, 28, 1, 0, 1, 6, IQV264E_PROFILE_MAIN,
     7, 0, 2000, 512, false, 1, 0, 25.0f, 1},
    {"Pan_Qp0_Cabac", Clip::kPan, 176, 144, 0, 1, 0, 2, 4, IQV264E_PROFILE_MAIN, 0, 0, 2000, 512,
     false, 1, 0, 25.0f, 1},
    {"Pan_Qp51_Cabac", Clip::kPan, 176, 144, 51, 1, 0, 2, 4, IQV264E_PROFILE_MAIN, 0, 0, 2000, 512,
     false, 1, 0, 25.0f, 1},
    {"Pan_Qp12_Cabac", Clip::kPan, 176, 144, 12, 2, 0, 1, 4, IQV264E_PROFILE_MAIN, 0, 0, 2000, 512,
     false, 1, 0, 25.0f, 1},
    {"Pan_Qp40_Cabac", Clip::kPan, 176, 144, 40, 2, 0, 3, 4, IQV264E_PROFILE_MAIN, 0, 0, 2000, 512,
     false, 1, 0, 25.0f, 1},
    {"Pan_Slices1000_Cabac", Clip::kPan, 352, 288, 22, 2, 0, 1, 5, IQV264E_PROFILE_MAIN, 0, 0, 2000,
     512, false, 1, 1000, 25.0f, 1},
    // High with the 8x8 transform: intra and inter 8x8 blocks in P slices.
    {"Pan_High_Quality3_Transform8x8_Cabac", Clip::kPan, 352, 288, 26, 3, 0, 2, 6,
     IQV264E_PROFILE_HIGH, 0, 0, 2000, 512, false, 1, 0, 25.0f, 1},
    {"Testsrc2_High_IntraRefresh_Cabac", Clip::kTestsrc2, 320, 240, 28, 1, 0, 1, 6,
     IQV264E_PROFILE_HIGH, 7, 0, 2000, 512, false, 1, 0, 25.0f, 1},
    {"Scroll_High_Qp8_Cabac", Clip::kScroll, 320, 240, 8, 2, 0, 2, 4, IQV264E_PROFILE_HIGH, 0, 0,
     2000, 512, false, 1, 0, 25.0f, 1},
    {"Testsrc2_High_Qp46_ThreeRefs_Cabac", Clip::kTestsrc2, 176, 144, 46, 2, 0, 3, 5,
     IQV264E_PROFILE_HIGH, 0, 0, 2000, 512, false, 1, 0, 25.0f, 1},
    {"FastPan_High_Edges_Cabac", Clip::kFastPan, 176, 144, 30, 1, 0, 2, 6, IQV264E_PROFILE_HIGH, 0,
     0, 2000, 512, true, 1, 0, 25.0f, 1},
};

struct Encoded {
  Capture cap;
  std::vector<Picture> recon;
  std::vector<int32_t> frameBytes;
  std::vector<int32_t> frameTypes;
  std::vector<double> intraShares;
  std::vector<double> meanMotions;
  std::vector<int32_t> intraMbs;  // intra macroblocks of each frame
  int32_t iAtLimits = 0;  // stored vectors within 6 samples of a limit (the search window's edge)
  int32_t iSplitMbs = 0;  // inter macroblocks whose quadrants carry different vectors
  int32_t iInter8x8 = 0;  // inter macroblocks coded with the 8x8 transform
};

bool EncodeClip(const InterCase &c, const std::vector<Picture> &pics, Encoded *pOut,
                bool bCheckMvs = false) {
  tagIQV264E_INIT_PARAM ip = InitRecord(&pOut->cap, c.iW, c.iH);
  ip.iRefNum = c.iRefs;
  ip.iShortTermRefFrmCnt = c.iRefs;
  ip.iThreadNum = c.iThreads;
  Encoder enc;
  EXPECT_EQ(enc.Create(ip), 0u);
  if (enc.Get() == nullptr) return false;
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(c.iW, c.iH, c.iQp);
  ctrl.iQuality = c.iQuality;
  ctrl.isFastEncode = c.isFastEncode;
  ctrl.eProfile = c.iProfile;
  ctrl.bDct8x8 = c.iProfile == IQV264E_PROFILE_HIGH ? 1 : 0;
  ctrl.iKeyInterval = c.iKeyInterval;
  ctrl.iMIR = c.iMIR;
  ctrl.iSliceBytes = c.iSliceBytes;
  ctrl.bCabac = c.bCabac;
  ctrl.iBitRate = c.iBitRate;
  ctrl.iMaxBitRate = 2 * c.iBitRate;
  ctrl.fFrameRate = c.fFrameRate;
  if (c.iDesktopShare != 0) {
    ctrl.iDesktopShare = 1;
    ctrl.eRcType = 1;
  }
  EXPECT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  for (const Picture &pic : pics) {
    tagIQV264E_INARGS in = enc_test::InArgs(pic);
    tagIQV264E_OUTARGS out{};
    const uint32_t uiRet = IQV264E_Encode(enc.Get(), &in, &out);
    EXPECT_EQ(uiRet, 0u);
    if (uiRet != 0) return false;
    pOut->recon.push_back(enc_test::Reconstruction(out, c.iW, c.iH));
    pOut->frameBytes.push_back(out.iStreamLen);
    pOut->frameTypes.push_back(out.eFrmType);
    pOut->intraShares.push_back(out.dIntraShare);
    pOut->meanMotions.push_back(out.dMeanMotion);
    {
      const QV264E_CTX *pCtx = static_cast<const QV264E_CTX *>(enc.Get());
      int32_t iIntra = 0;
      for (int32_t i = 0; i < pCtx->stFrm.iMbCount; ++i) {
        const int32_t iType = pCtx->stFrm.pstRec->pcMbType[i];
        iIntra += iType <= kMbIPcm ? 1 : 0;
        const bool bInter = iType == kMbP || iType == kMbP8x8;
        pOut->iInter8x8 += bInter && pCtx->stFrm.pstRec->pucMbT8x8[i] ? 1 : 0;
      }
      pOut->intraMbs.push_back(iIntra);
      // A macroblock coded again at the start of a new slice counts once.
      EXPECT_EQ(pCtx->stFrm.iIntraMbCount, iIntra) << "frame " << pOut->recon.size() - 1;
    }
    if (bCheckMvs && out.eFrmType == IQV264E_FRAME_P) {
      // Every stored vector stays inside the picture-based limits and the level's range.
      const QV264E_CTX *pCtx = static_cast<const QV264E_CTX *>(enc.Get());
      const QV264E_FRAME *pF = pCtx->stFrm.pstRec;
      for (int32_t y = 0; y < pCtx->stFrm.iMbHeight; ++y) {
        for (int32_t x = 0; x < pCtx->stFrm.iMbWidth; ++x) {
          const int32_t iIdx = y * pCtx->stFrm.iMbWidth + x;
          if (pF->pcMbType[iIdx] <= kMbIPcm) continue;
          const int16_t *psMv = pF->psMbMv + 8 * iIdx;
          bool bSplit = false;
          for (int32_t q = 1; q < 4; ++q)
            bSplit = bSplit || psMv[2 * q] != psMv[0] || psMv[2 * q + 1] != psMv[1];
          pOut->iSplitMbs += bSplit ? 1 : 0;
          const int32_t iMinX = -4 * (16 * x + 24);
          const int32_t iMaxX = 4 * (16 * (pCtx->stFrm.iMbWidth - x - 1) + 24);
          const int32_t iMinY = -4 * (16 * y + 24);
          const int32_t iMaxY = 4 * (16 * (pCtx->stFrm.iMbHeight - y - 1) + 24);
          for (int32_t q = 0; q < 4; ++q) {
            const int32_t iX = psMv[2 * q];
            const int32_t iY = psMv[2 * q + 1];
            EXPECT_TRUE(iX >= iMinX && iX <= iMaxX && iX >= -512 && iX <= 512)
                << "mb " << x << "," << y << " mvx " << iX;
            EXPECT_TRUE(iY >= iMinY && iY <= iMaxY && iY >= -c.iMvRangeY && iY < c.iMvRangeY)
                << "mb " << x << "," << y << " mvy " << iY;
            const int32_t iLoY = iMinY > -c.iMvRangeY ? iMinY : -c.iMvRangeY;
            const int32_t iHiY = iMaxY < c.iMvRangeY - 1 ? iMaxY : c.iMvRangeY - 1;
            const int32_t iHiX = iMaxX < 512 ? iMaxX : 512;
            const int32_t iLoX = iMinX > -512 ? iMinX : -512;
            if (iX - iLoX <= 24 || iHiX - iX <= 24 || iY - iLoY <= 24 || iHiY - iY <= 24) {
              ++pOut->iAtLimits;
            }
          }
        }
      }
    }
  }
  return true;
}

class InterStream : public enc_test::FfmpegTest<InterCase> {};

TEST_P(InterStream, DecodesCleanlyAndEqualsTheDeblockedReconstruction) {
  const InterCase &c = GetParam();
  TempDir dir;
  std::string err;
  const std::vector<Picture> pics =
      enc_test::Render(dir, Lavfi(c.eClip, c.iW, c.iH), c.iW, c.iH, c.iFrames, &err);
  ASSERT_EQ(pics.size(), static_cast<size_t>(c.iFrames)) << err;
  Encoded e;
  ASSERT_TRUE(EncodeClip(c, pics, &e, true));
  int32_t iP = 0;
  for (int32_t t : e.frameTypes)
    iP += t == IQV264E_FRAME_P;
  EXPECT_GE(iP, c.iFrames / 2);
  // Partitions below 16x16 are tried at quality 3 only (and never in fast mode).
  if (c.iQuality < 3 || c.isFastEncode) {
    EXPECT_EQ(e.iSplitMbs, 0);
  } else if (c.eClip == Clip::kPan || c.eClip == Clip::kTestsrc2) {
    EXPECT_GT(e.iSplitMbs, 0);
  }
  // The 8x8 transform for inter macroblocks only where the picture parameter set allows it.
  if (c.iProfile != IQV264E_PROFILE_HIGH) {
    EXPECT_EQ(e.iInter8x8, 0);
  } else if (c.eClip == Clip::kPan) {
    EXPECT_GT(e.iInter8x8, 0);
  }
  if (c.bReachesLimits) {
    EXPECT_GT(e.iAtLimits, 0);
  }
  std::vector<Picture> decoded;
  ASSERT_TRUE(enc_test::Decode(dir, e.cap.Stream(), true, true, c.iW, c.iH, &decoded, &err)) << err;
  ASSERT_EQ(decoded.size(), pics.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(enc_test::FirstDifference(decoded[i], e.recon[i]), "");
    EXPECT_GT(enc_test::Psnr(decoded[i], pics[i]), 24.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, InterStream, ::testing::ValuesIn(kInterCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// first_mb_in_slice of a slice NAL unit (start code included), read past emulation prevention.
int32_t FirstMbInSlice(const std::vector<uint8_t> &nal) {
  size_t i = 0;
  while (i < nal.size() && nal[i] == 0)
    ++i;
  std::vector<uint8_t> rbsp;
  int32_t iZeros = 0;
  for (i += 2; i < nal.size() && rbsp.size() < 8; ++i) {
    if (iZeros >= 2 && nal[i] == 3) {
      iZeros = 0;
      continue;
    }
    rbsp.push_back(nal[i]);
    iZeros = nal[i] == 0 ? iZeros + 1 : 0;
  }
  size_t bit = 0;
  auto Bit = [&]() {
    const int32_t b = bit / 8 < rbsp.size() ? (rbsp[bit / 8] >> (7 - bit % 8)) & 1 : 1;
    ++bit;
    return b;
  };
  int32_t iLead = 0;
  while (Bit() == 0 && iLead < 32)
    ++iLead;
  int32_t iValue = 0;
  for (int32_t k = 0; k < iLead; ++k)
    iValue = (iValue << 1) | Bit();
  return (1 << iLead) - 1 + iValue;
}

// With 1 to 4 threads every frame is one slice per band of macroblock rows, handed over in band
// order with the band as its part index, decodes to the reconstruction, and comes out the same
// from run to run. 18 and 23 rows do not split evenly: the last band takes the rest.
class InterThreads : public enc_test::FfmpegTest<InterCase> {};

TEST_P(InterThreads, OneSlicePerBandInBandOrderDecodingToTheReconstruction) {
  const InterCase &c = GetParam();
  TempDir dir;
  std::string err;
  const std::vector<Picture> pics =
      enc_test::Render(dir, Lavfi(c.eClip, c.iW, c.iH), c.iW, c.iH, c.iFrames, &err);
  ASSERT_EQ(pics.size(), static_cast<size_t>(c.iFrames)) << err;
  Encoded e;
  ASSERT_TRUE(EncodeClip(c, pics, &e));
  const int32_t iMbW = (c.iW + 15) / 16;
  const int32_t iRows = ((c.iH + 15) / 16) / c.iThreads;
  int32_t iFrame = -1;
  int32_t iBand = 0;
  for (size_t i = 0; i < e.cap.records.size(); ++i) {
    const tagIQV264E_NAL &n = e.cap.records[i];
    if (n.eNalType == 7 || n.eNalType == 8) continue;
    ASSERT_TRUE(n.eNalType == 1 || n.eNalType == 5) << "NAL type " << n.eNalType;
    if (FirstMbInSlice(e.cap.nals[i]) == 0) {
      if (iFrame >= 0) {
        EXPECT_EQ(iBand, c.iThreads) << "frame " << iFrame;
      }
      ++iFrame;
      iBand = 0;
    }
    SCOPED_TRACE("frame " + std::to_string(iFrame) + " slice " + std::to_string(iBand));
    EXPECT_EQ(e.cap.parts[i], iBand);
    EXPECT_EQ(FirstMbInSlice(e.cap.nals[i]), iBand * iRows * iMbW);
    EXPECT_EQ(n.bFirstInPart, 1);
    EXPECT_EQ(n.bFrameEnd, iBand == c.iThreads - 1 ? 1 : 0);
    ++iBand;
  }
  EXPECT_EQ(iBand, c.iThreads);
  EXPECT_EQ(iFrame + 1, c.iFrames);

  std::vector<Picture> decoded;
  ASSERT_TRUE(enc_test::Decode(dir, e.cap.Stream(), true, true, c.iW, c.iH, &decoded, &err)) << err;
  EXPECT_EQ(err, "") << "the strict decode reported errors";
  ASSERT_EQ(decoded.size(), pics.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(enc_test::FirstDifference(decoded[i], e.recon[i]), "");
  }
  Encoded again;
  ASSERT_TRUE(EncodeClip(c, pics, &again));
  EXPECT_EQ(again.cap.Stream(), e.cap.Stream());
}

// The case with desktop sharing under VBR.
InterCase Desktop(InterCase c) {
  c.iDesktopShare = 1;
  return c;
}

const InterCase kThreadCases[] = {
    {"Pan_OneThread", Clip::kPan, 352, 288, 28, 1, 0, 2, 5, IQV264E_PROFILE_BASELINE, 0, 0, 2000,
     512, false, 1},
    {"Pan_TwoThreads", Clip::kPan, 352, 288, 28, 1, 0, 2, 5, IQV264E_PROFILE_BASELINE, 0, 0, 2000,
     512, false, 2},
    {"Pan_FourThreads_Quality3", Clip::kPan, 352, 288, 28, 3, 0, 2, 5, IQV264E_PROFILE_HIGH, 0, 0,
     2000, 512, false, 4},
    {"Testsrc2_Padded_ThreeThreads", Clip::kTestsrc2, 640, 360, 30, 2, 0, 1, 4,
     IQV264E_PROFILE_MAIN, 0, 0, 2000, 512, false, 3},
    {"FastPan_Fast_FourThreads_IntraRefresh", Clip::kFastPan, 176, 144, 30, 0, 1, 1, 6,
     IQV264E_PROFILE_BASELINE, 5, 0, 2000, 512, false, 4},
    {"Pan_OneThread_Cabac", Clip::kPan, 352, 288, 28, 1, 0, 2, 5, IQV264E_PROFILE_MAIN, 0, 0, 2000,
     512, false, 1, 0, 25.0f, 1},
    {"Pan_TwoThreads_Cabac", Clip::kPan, 352, 288, 28, 1, 0, 2, 5, IQV264E_PROFILE_MAIN, 0, 0, 2000,
     512, false, 2, 0, 25.0f, 1},
    {"Testsrc2_Padded_ThreeThreads_HighCabac", Clip::kTestsrc2, 640, 360, 30, 2, 0, 1, 4,
     IQV264E_PROFILE_HIGH, 0, 0, 2000, 512, false, 3, 0, 25.0f, 1},
    {"Pan_FourThreads_Quality3_HighCabac", Clip::kPan, 352, 288, 28, 3, 0, 2, 5,
     IQV264E_PROFILE_HIGH, 0, 0, 2000, 512, false, 4, 0, 25.0f, 1},
    // Desktop sharing: at 2000 kbit/s a band's budget is above anything its slice can hold, so no
    // second pass can come and the deblocking follows the rows; at 200 kbit/s it waits for the
    // bands.
    Desktop({"Pan_FourThreads_Desktop", Clip::kPan, 352, 288, 0, 1, 0, 2, 6,
             IQV264E_PROFILE_BASELINE, 0, 0, 2000, 512, false, 4}),
    Desktop({"Pan_ThreeThreads_Desktop_LowRate", Clip::kPan, 352, 288, 0, 1, 0, 2, 6,
             IQV264E_PROFILE_BASELINE, 0, 0, 200, 512, false, 3}),
};

INSTANTIATE_TEST_SUITE_P(Bands, InterThreads, ::testing::ValuesIn(kThreadCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

}  // namespace

namespace {

// Moving content: every P frame costs well under the I frame at the same QP; a still screen
// costs a few bytes per P frame (one skip run per slice).
TEST(InterCost, PFramesAreSmallAndStillFramesAreSkipped) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
  struct Case {
    Clip eClip;
    int32_t iW;
    int32_t iH;
    int32_t iQp;
    double dMaxRatio;  // largest P frame over the I frame
  };
  // testsrc2 changes colour in its moving parts, which no vector predicts.
  const Case kCases[] = {{Clip::kTestsrc2, 640, 360, 26, 0.7},
                         {Clip::kScroll, 640, 360, 26, 0.5},
                         {Clip::kPan, 640, 360, 26, 0.5}};
  for (const Case &k : kCases) {
    SCOPED_TRACE(Lavfi(k.eClip, k.iW, k.iH));
    TempDir dir;
    std::string err;
    const std::vector<Picture> pics =
        enc_test::Render(dir, Lavfi(k.eClip, k.iW, k.iH), k.iW, k.iH, 6, &err);
    ASSERT_EQ(pics.size(), 6u) << err;
    const InterCase c{"", k.eClip, k.iW, k.iH, k.iQp, 1, 0, 1, 6};
    Encoded e;
    ASSERT_TRUE(EncodeClip(c, pics, &e));
    ASSERT_EQ(e.frameTypes[0], IQV264E_FRAME_IDR);
    for (size_t i = 1; i < e.frameBytes.size(); ++i) {
      EXPECT_EQ(e.frameTypes[i], IQV264E_FRAME_P);
      EXPECT_LT(e.frameBytes[i], k.dMaxRatio * e.frameBytes[0])
          << "frame " << i << ": " << e.frameBytes[i] << " bytes, I frame " << e.frameBytes[0];
    }
  }
  // A still desktop at 1280x720: every P frame is one slice of (nearly only) skipped
  // macroblocks.
  TempDir dir;
  std::string err;
  const std::vector<Picture> still =
      enc_test::Render(dir, Lavfi(Clip::kStill, 1280, 720), 1280, 720, 5, &err);
  ASSERT_EQ(still.size(), 5u) << err;
  const InterCase c{"", Clip::kStill, 1280, 720, 24, 1, 0, 1, 5};
  Encoded e;
  ASSERT_TRUE(EncodeClip(c, still, &e));
  for (size_t i = 1; i < e.frameBytes.size(); ++i)
    EXPECT_LE(e.frameBytes[i], 24) << "frame " << i;
}

// Two encoders given the same frames produce the same bytes.
TEST(InterCost, TwoRunsGiveTheSameStream) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
  TempDir dir;
  std::string err;
  const std::vector<Picture> pics =
      enc_test::Render(dir, Lavfi(Clip::kPan, 352, 288), 352, 288, 6, &err);
  ASSERT_EQ(pics.size(), 6u) << err;
  for (int32_t iQuality : {0, 3}) {
    const InterCase c{"", Clip::kPan, 352, 288, 28, iQuality, 0, 2, 6};
    Encoded a;
    Encoded b;
    ASSERT_TRUE(EncodeClip(c, pics, &a));
    ASSERT_TRUE(EncodeClip(c, pics, &b));
    EXPECT_EQ(a.cap.Stream(), b.cap.Stream());
  }
}

}  // namespace

namespace {

// The pre-analysis reports what it measured: a key frame is all intra (share 1) with no motion
// measured yet; a still picture stays at zero motion; a pan of 3 by 1 samples per frame moves.
TEST(InterPreAnalysis, IntraShareAndMeanMotion) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
  TempDir dir;
  std::string err;
  for (Clip clip : {Clip::kStill, Clip::kPan}) {
    const std::vector<Picture> pics =
        enc_test::Render(dir, Lavfi(clip, 352, 288), 352, 288, 4, &err);
    ASSERT_EQ(pics.size(), 4u) << err;
    const InterCase c{"", clip, 352, 288, 26, 1, 0, 1, 4};
    Encoded e;
    ASSERT_TRUE(EncodeClip(c, pics, &e));
    EXPECT_EQ(e.intraShares[0], 1.0);
    EXPECT_EQ(e.meanMotions[0], 0.0);
    for (size_t i = 1; i < pics.size(); ++i) {
      SCOPED_TRACE(i);
      if (clip == Clip::kStill) {
        EXPECT_EQ(e.meanMotions[i], 0.0);
        EXPECT_LT(e.intraShares[i], 0.05);
      } else {
        EXPECT_GT(e.meanMotions[i], 0.5);
      }
    }
  }
}

}  // namespace

namespace {

// Intra refresh with period 10 on a still picture: every P frame codes at least the tenth of its
// macroblocks that the refresh counter selects as intra, though all of them could be skipped.
TEST(InterIntraRefresh, EveryPFrameRefreshesItsShare) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
  TempDir dir;
  std::string err;
  const std::vector<Picture> pics =
      enc_test::Render(dir, Lavfi(Clip::kStill, 320, 240), 320, 240, 6, &err);
  ASSERT_EQ(pics.size(), 6u) << err;
  InterCase c{"", Clip::kStill, 320, 240, 26, 1, 0, 1, 6};
  c.iMIR = 10;
  Encoded e;
  ASSERT_TRUE(EncodeClip(c, pics, &e));
  for (size_t i = 1; i < pics.size(); ++i)
    EXPECT_GE(e.intraMbs[i], 300 / 10) << "frame " << i;
  c.iMIR = 0;
  Encoded plain;
  ASSERT_TRUE(EncodeClip(c, pics, &plain));
  for (size_t i = 1; i < pics.size(); ++i)
    EXPECT_EQ(plain.intraMbs[i], 0) << "frame " << i;
  std::vector<Picture> decoded;
  ASSERT_TRUE(enc_test::Decode(dir, e.cap.Stream(), true, true, 320, 240, &decoded, &err)) << err;
  ASSERT_EQ(decoded.size(), pics.size());
  for (size_t i = 0; i < decoded.size(); ++i)
    EXPECT_EQ(enc_test::FirstDifference(decoded[i], e.recon[i]), "") << "frame " << i;
}

}  // namespace

namespace {

// VBR desktop sharing without the caller's QP limits: each quiet frame lowers the maximum QP by
// half a step (ten of them by 5), never below the minimum.
TEST(InterPreAnalysis, QuietDesktopFramesLowerTheMaximumQp) {
  Capture cap;
  tagIQV264E_INIT_PARAM ip = InitRecord(&cap, 320, 240);
  Encoder enc;
  ASSERT_EQ(enc.Create(ip), 0u);
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(320, 240, 0);
  ctrl.iKeyInterval = 0;
  ctrl.iDesktopShare = 1;
  ctrl.eRcType = 1;
  ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  Picture pic;
  pic.iW = 320;
  pic.iH = 240;
  pic.data.assign(320 * 240 * 3 / 2, 128);
  for (size_t i = 0; i < pic.data.size() / 3; ++i)
    pic.data[i] = static_cast<uint8_t>(64 + (i % 320) / 20 * 8);  // flat vertical bands
  const QV264E_CTX *pCtx = static_cast<const QV264E_CTX *>(enc.Get());
  for (int32_t i = 0; i < 60; ++i) {  // 59 quiet frames take the maximum below the minimum
    tagIQV264E_INARGS in = enc_test::InArgs(pic);
    tagIQV264E_OUTARGS out{};
    ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
    SCOPED_TRACE(i);
    if (i == 0) {
      EXPECT_EQ(pCtx->stRc.fMaxQp, 38.0f);
      EXPECT_EQ(pCtx->stRc.fMinQp, 26.0f);
    } else {
      const float fExpected = 39.0f - 0.5f * static_cast<float>(i);
      EXPECT_EQ(pCtx->stRc.fMaxQp, fExpected > 13.0f ? fExpected : 13.0f);
      EXPECT_EQ(pCtx->stRc.fMinQp, 13.0f);
    }
  }
}

}  // namespace

namespace {

// Per-macroblock QPs that jump by up to the whole range: every difference is sent wrapped into
// -26..25 and the decoder, unwrapping it, dequantises exactly as the encoder did. The offsets
// reach the rate control through its per-macroblock offset array; the QPs actually used are read
// back from the reconstruction's macroblock data.
struct QpDeltaCase {
  const char *pszName;
  int32_t iProfile;
  int32_t iKeyInterval;  // 1: all intra; 0: IPPP
  int32_t bCabac = 0;
};

class InterQpDelta : public ::testing::TestWithParam<QpDeltaCase> {};

TEST_P(InterQpDelta, WrappedDifferencesDecodeToTheReconstruction) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
  const QpDeltaCase &k = GetParam();
  constexpr int32_t kW = 176;
  constexpr int32_t kH = 144;
  constexpr int32_t kFrames = 3;
  TempDir dir;
  std::string err;
  const std::vector<Picture> pics =
      enc_test::Render(dir, Lavfi(Clip::kTestsrc2, kW, kH), kW, kH, kFrames, &err);
  ASSERT_EQ(pics.size(), static_cast<size_t>(kFrames)) << err;
  Capture cap;
  Encoder enc;
  ASSERT_EQ(enc.Create(InitRecord(&cap, kW, kH)), 0u);
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(kW, kH);
  ctrl.eProfile = k.iProfile;
  ctrl.bDct8x8 = k.iProfile == IQV264E_PROFILE_HIGH ? 1 : 0;
  ctrl.iKeyInterval = k.iKeyInterval;
  ctrl.bCabac = k.bCabac;
  ctrl.iMinQP = 0;
  ctrl.iMaxQP = 51;
  ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  QV264E_CTX *pCtx = static_cast<QV264E_CTX *>(enc.Get());
  // Around any frame QP these reach both ends of the range and the differences of +-26 and more.
  static const int8_t kOffsets[] = {0, 26, -26, 51, -51, 25, -25, 13, -40, 40};
  const int32_t iMbs = (kW / 16) * (kH / 16);
  for (int32_t i = 0; i < iMbs; ++i)
    pCtx->stFrm.pcMbQpOffset[i] = kOffsets[i % 10];
  std::vector<Picture> recon;
  int32_t iWraps = 0;
  int32_t iExact26 = 0;
  for (const Picture &pic : pics) {
    tagIQV264E_INARGS in = enc_test::InArgs(pic);
    tagIQV264E_OUTARGS out{};
    ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
    recon.push_back(enc_test::Reconstruction(out, kW, kH));
    // Differences between consecutive macroblocks that carry a coded QP (one slice per frame).
    const QV264E_FRAME *pF = pCtx->stFrm.pstRec;
    int32_t iPrev = -1;
    for (int32_t i = 0; i < iMbs; ++i) {
      const bool bCoded = pF->pcMbType[i] == kMbI16x16 || pF->psMbCbp[i] != 0;
      if (!bCoded) continue;
      const int32_t iQp = pF->pucMbQp[i];
      if (iPrev >= 0) {
        const int32_t iDiff = iQp - iPrev;
        iWraps += (iDiff > 25 || iDiff < -26) ? 1 : 0;
        iExact26 += (iDiff == 26 || iDiff == -26) ? 1 : 0;
      }
      iPrev = iQp;
    }
  }
  EXPECT_GT(iWraps, 0);
  EXPECT_GT(iExact26, 0);
  std::vector<Picture> decoded;
  // An all-intra stream's reconstruction is the picture before the loop filter (no frame refers
  // to it); in IPPP the P frames predict from the filtered pictures, whose filter strength
  // follows the macroblock QPs too.
  const bool bFiltered = k.iKeyInterval != 1;
  ASSERT_TRUE(enc_test::Decode(dir, cap.Stream(), true, bFiltered, kW, kH, &decoded, &err)) << err;
  ASSERT_EQ(decoded.size(), recon.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(enc_test::FirstDifference(decoded[i], recon[i]), "");
  }
}

const QpDeltaCase kQpDeltaCases[] = {
    {"BaselineIntra", IQV264E_PROFILE_BASELINE, 1}, {"BaselineIPP", IQV264E_PROFILE_BASELINE, 0},
    {"High8x8IPP", IQV264E_PROFILE_HIGH, 0},        {"MainCabacIntra", IQV264E_PROFILE_MAIN, 1, 1},
    {"MainCabacIPP", IQV264E_PROFILE_MAIN, 0, 1},   {"High8x8CabacIPP", IQV264E_PROFILE_HIGH, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Profiles, InterQpDelta, ::testing::ValuesIn(kQpDeltaCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

}  // namespace

namespace {

// The difference a macroblock sends for its QP lies in -26..25 however far the QP jumps: the
// decoder adds it to the previous QP modulo 52. Checked on the macroblock state that the entropy
// coders read (a decoder that wraps leniently would not tell a raw +51 from -1).
TEST(InterQpDeltaRange, DifferenceIsWrappedIntoTheCodedRange) {
  Capture cap;
  Encoder enc;
  ASSERT_EQ(enc.Create(InitRecord(&cap, 64, 64)), 0u);
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(64, 64, 26);
  ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  Picture pic;
  pic.iW = 64;
  pic.iH = 64;
  pic.data.assign(64 * 64 * 3 / 2, 100);
  tagIQV264E_INARGS in = enc_test::InArgs(pic);
  tagIQV264E_OUTARGS out{};
  ASSERT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
  QV264E_CTX *pCtx = static_cast<QV264E_CTX *>(enc.Get());
  struct Jump {
    int32_t iPrev;
    int32_t iQp;
    int32_t iDelta;
  };
  static const Jump kJumps[] = {{0, 51, -1},   {51, 0, 1},        {10, 36, -26}, {36, 10, -26},
                                {10, 35, 25},  {35, 10, -25},     {0, 25, 25},   {0, 26, -26},
                                {26, 0, -26},  {25, 51, 26 - 52}, {20, 20, 0},   {51, 25, -26},
                                {50, 24, -26}, {24, 50, -26}};
  for (const Jump &j : kJumps) {
    pCtx->stSlice.iSliceFirstMb = 0;
    pCtx->stMb.iQp = j.iPrev;
    pCtx->stMb.iQpDelta = 0;
    QV264E_MBUpdateInfo(pCtx, 1, 0, 1, j.iQp);
    EXPECT_EQ(pCtx->stMb.iPrevQp, j.iPrev);
    EXPECT_EQ(pCtx->stMb.iQpDelta, j.iDelta) << j.iPrev << " -> " << j.iQp;
    EXPECT_EQ((j.iPrev + pCtx->stMb.iQpDelta + 52) % 52, j.iQp);
  }
}

}  // namespace

namespace {

// A picture with grey chroma and luma sample fnLuma(x, y).
template <typename Luma>
Picture LumaPicture(int32_t iW, int32_t iH, const Luma &fnLuma) {
  Picture p;
  p.iW = iW;
  p.iH = iH;
  p.data.assign(static_cast<size_t>(iW) * iH * 3 / 2, 128);
  for (int32_t y = 0; y < iH; ++y) {
    for (int32_t x = 0; x < iW; ++x)
      p.data[static_cast<size_t>(y) * iW + x] = static_cast<uint8_t>(fnLuma(x, y));
  }
  return p;
}

// A picture of diagonal stripes and a grey ramp, shifted iShift samples right: every block has
// detail, and a shift is a plain pan.
Picture Stripes(int32_t iW, int32_t iH, int32_t iShift) {
  return LumaPicture(iW, iH, [iShift](int32_t x, int32_t y) {
    const int32_t u = x - iShift;
    const int32_t v = ((u + y) / 5) % 2 == 0 ? 40 + (u & 63) : 200 - (y & 31);
    return v < 0 ? 0 : v;
  });
}

uint32_t EncodeOne(const Encoder &enc, const Picture &pic) {
  tagIQV264E_INARGS in = enc_test::InArgs(pic);
  tagIQV264E_OUTARGS out{};
  return IQV264E_Encode(enc.Get(), &in, &out);
}

// Inter residuals are decimated from the encoder's creation until a frame is analysed at quality
// 3; from then on they never are, whatever quality follows.
TEST(InterPreAnalysis, DecimationStopsForGoodAfterAQualityThreeFrame) {
  Capture cap;
  Encoder enc;
  ASSERT_EQ(enc.Create(InitRecord(&cap, 320, 240)), 0u);
  const QV264E_CTX *pCtx = static_cast<const QV264E_CTX *>(enc.Get());
  EXPECT_EQ(pCtx->bDecimate, 1);
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(320, 240, 28);
  ctrl.iKeyInterval = 0;
  const int32_t aiQuality[] = {1, 2, 3, 1, 0};
  const int32_t aiExpected[] = {1, 1, 0, 0, 0};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ctrl.iQuality = aiQuality[i];
    ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
    for (int32_t f = 0; f < 2; ++f)
      ASSERT_EQ(EncodeOne(enc, Stripes(320, 240, 2 * (2 * static_cast<int32_t>(i) + f))), 0u);
    EXPECT_EQ(pCtx->bDecimate, aiExpected[i]);
  }
}

// Every macroblock gets the cost of its half-resolution block (at least 1; on a key frame the
// intra cost, later the cheaper of inter and intra, so a still P frame costs no more than its key
// frame), each row's complexity is the sum over its macroblocks, and with two threads each band
// carries the sum over its rows.
TEST(InterPreAnalysis, MacroblockCostsFeedTheRowComplexity) {
  Capture cap;
  tagIQV264E_INIT_PARAM ip = InitRecord(&cap, 320, 240);
  ip.iThreadNum = 2;
  Encoder enc;
  ASSERT_EQ(enc.Create(ip), 0u);
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(320, 240, 28);
  ctrl.iKeyInterval = 0;
  ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  const QV264E_CTX *pCtx = static_cast<const QV264E_CTX *>(enc.Get());
  const int32_t iW = 20;
  const int32_t iH = 15;
  std::vector<int32_t> keyCosts;
  for (int32_t f = 0; f < 4; ++f) {
    SCOPED_TRACE(f);
    ASSERT_EQ(EncodeOne(enc, Stripes(320, 240, f < 2 ? 0 : 3 * f)), 0u);
    const int32_t *piCost = pCtx->stFrm.piMbCost;
    ASSERT_NE(piCost, nullptr);
    int64_t llTop = 0;
    int64_t llBottom = 0;
    for (int32_t y = 0; y < iH; ++y) {
      int64_t llRow = 0;
      for (int32_t x = 0; x < iW; ++x) {
        const int32_t iCost = piCost[y * iW + x];
        EXPECT_GE(iCost, 1) << "mb " << x << "," << y;
        llRow += iCost;
        if (f == 0) keyCosts.push_back(iCost);
        if (f == 1) {
          EXPECT_LE(iCost, keyCosts[static_cast<size_t>(y * iW + x)]);
        }
      }
      // The frame just coded: its frame end moved its rows to the previous-frame slot.
      EXPECT_EQ(pCtx->stRc.apiRowCplx[1][y], llRow) << "row " << y;
      (y < iH / 2 ? llTop : llBottom) += llRow;
    }
    EXPECT_EQ(pCtx->stRc.iBandCplx, llTop);
    EXPECT_EQ(pCtx->apThreadCtx[1]->stRc.iBandCplx, llBottom);
  }
}

}  // namespace

namespace {

// The SAD bound under which inter luma skips its transform: a residual of one sample at a
// block's corner reaches every coefficient's largest weight at once, so at the bound every level
// is 0 and one more makes some level non-zero (the bound is exact).
TEST(InterZeroResidual, SadBoundIsExactForTheInterQuantiser) {
  Capture cap;
  Encoder enc;
  ASSERT_EQ(enc.Create(InitRecord(&cap, 320, 240)), 0u);
  tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(320, 240, 28);
  ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  ASSERT_EQ(EncodeOne(enc, Stripes(320, 240, 0)), 0u);  // the settings apply at a frame
  const QV264E_CTX *pCtx = static_cast<const QV264E_CTX *>(enc.Get());
  const QV264E_QUANT *pQ = pCtx->pstQuant;
  auto AnyLevel = [&](int32_t iQp, int32_t iDiff) {
    uint8_t aucSrc[4 * QV264E_FENC_STRIDE] = {};
    uint8_t aucPred[4 * QV264E_FDEC_STRIDE] = {};
    aucSrc[0] = static_cast<uint8_t>(iDiff);
    int16_t asDct[16];
    pCtx->stFxn.sub4x4_dct(asDct, aucSrc, aucPred);
    return pCtx->stFxn.quant_4x4(asDct, pQ->aausMf4[kQuantInterY][iQp],
                                 pQ->aausBias4[kQuantInterY][iQp]) != 0;
  };
  for (int32_t iQp = 0; iQp < kQv264eQpCount; ++iQp) {
    SCOPED_TRACE(iQp);
    const int32_t iBound = pCtx->aiZeroSadInter[iQp];
    ASSERT_GE(iBound, 0);
    if (iBound <= 255) {
      EXPECT_FALSE(AnyLevel(iQp, iBound));
    }
    if (iBound + 1 <= 255) {
      EXPECT_TRUE(AnyLevel(iQp, iBound + 1));
    }
  }
}

}  // namespace

namespace {

// The 15-level decimation scorer reads positions 1..15 of a block whose position 0 is the
// cleared DC: the chroma AC coder and the skip probe must hand it the block itself, not its first
// AC level (which would score the wrong levels and read one past the block).
int32_t g_iScore15Calls = 0;
int32_t g_iScore15WithDc = 0;  // calls that found a level at position 0
QV264E_DecimateFxn g_pfnScore15 = nullptr;

int32_t SpyScore15(const int16_t *psLevel) {
  ++g_iScore15Calls;
  if (psLevel[0] != 0) ++g_iScore15WithDc;
  return g_pfnScore15(psLevel);
}

// Stripes that move, over chroma of fine noise that changes every frame, so inter macroblocks
// carry small chroma AC levels.
Picture NoisyChroma(int32_t iW, int32_t iH, int32_t iFrame) {
  Picture p = Stripes(iW, iH, 2 * iFrame);
  uint32_t uiState = 2654435761u * static_cast<uint32_t>(iFrame + 1);
  for (size_t i = static_cast<size_t>(iW) * iH; i < p.data.size(); ++i) {
    uiState = uiState * 1664525u + 1013904223u;
    p.data[i] = static_cast<uint8_t>(128 + static_cast<int32_t>((uiState >> 24) % 13) - 6);
  }
  return p;
}

TEST(InterDecimation, TheFifteenLevelScorerGetsTheBlockBehindItsClearedDc) {
  Capture cap;
  Encoder enc;
  ASSERT_EQ(enc.Create(InitRecord(&cap, 320, 240)), 0u);
  for (const int32_t iQp : {18, 24}) {
    SCOPED_TRACE(iQp);
    tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(320, 240, iQp);
    ctrl.iKeyInterval = 0;
    ASSERT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
    QV264E_CTX *pCtx = static_cast<QV264E_CTX *>(enc.Get());
    ASSERT_EQ(EncodeOne(enc, NoisyChroma(320, 240, 0)), 0u);
    ASSERT_TRUE(pCtx->bDecimate);
    if (g_pfnScore15 == nullptr) g_pfnScore15 = pCtx->stFxn.decimate_score15;
    pCtx->stFxn.decimate_score15 = SpyScore15;
    g_iScore15Calls = 0;
    g_iScore15WithDc = 0;
    for (int32_t f = 1; f <= 6; ++f)
      ASSERT_EQ(EncodeOne(enc, NoisyChroma(320, 240, f)), 0u);
    EXPECT_GT(g_iScore15Calls, 50);
    EXPECT_EQ(g_iScore15WithDc, 0) << "of " << g_iScore15Calls << " calls";
    pCtx->stFxn.decimate_score15 = g_pfnScore15;
  }
}

}  // namespace

namespace {

// The row-wise fills of a macroblock's own cache positions touch exactly the positions the
// coding-order scans name, and nothing of the neighbours' edges around them.
TEST(MbCacheGrid, OwnBlockFillsCoverExactlyTheScanPositions) {
  QV264E_MBCACHE stCache;
  memset(stCache.aucNnz, 0xAB, sizeof(stCache.aucNnz));
  memset(stCache.acIntraMode, 0x55, sizeof(stCache.acIntraMode));
  QV264E_ClearOwnNnz(&stCache);
  QV264E_SetOwnIntraModes(&stCache, 7);
  std::set<int32_t> nnzOwn(kNnzScan, kNnzScan + 27);
  std::set<int32_t> modeOwn(kModeScan, kModeScan + 16);
  for (int32_t i = 0; i < static_cast<int32_t>(sizeof(stCache.aucNnz)); ++i)
    EXPECT_EQ(stCache.aucNnz[i], nnzOwn.count(i) != 0 ? 0 : 0xAB) << "count position " << i;
  for (int32_t i = 0; i < static_cast<int32_t>(sizeof(stCache.acIntraMode)); ++i)
    EXPECT_EQ(stCache.acIntraMode[i], modeOwn.count(i) != 0 ? 7 : 0x55) << "mode position " << i;
}

// The half-resolution analysis finds the same cost, vector and intra hint for every block, and
// the same intra share and motion for the frame, with any number of threads: the workers take
// the rows in groups behind one another, and a block taken before its neighbours above were done
// would start its search from another predictor. Each part of the picture moves its own way, so
// the vectors differ from block to block.
TEST(InterPreAnalysis, WorkersFindWhatOneThreadFinds) {
  struct Figures {
    std::vector<int32_t> costs;
    std::vector<int16_t> vectors;
    std::vector<uint8_t> hints;
    double dShare = 0.0;
    double dMotion = 0.0;
  };
  const int32_t iW = 320;
  const int32_t iH = 240;
  auto MovingPicture = [iW, iH](int32_t n) {
    return LumaPicture(iW, iH, [n](int32_t x, int32_t y) {
      // Horizontal motion grows down the picture, vertical motion to the right.
      const int32_t u = x + n * (y / 40 - 2);
      const int32_t v = y + n * (x / 80 - 1);
      return ((u / 3) * 29 + (v / 3) * 47 + ((u / 7) ^ (v / 5)) * 13) & 255;
    });
  };
  auto Run = [&](int32_t iThreads) {
    std::vector<Figures> figures;
    Capture cap;
    tagIQV264E_INIT_PARAM ip = InitRecord(&cap, iW, iH);
    ip.iThreadNum = iThreads;
    Encoder enc;
    EXPECT_EQ(enc.Create(ip), 0u);
    if (enc.Get() == nullptr) return figures;
    tagIQV264E_CTRL_PARAM ctrl = CtrlRecord(iW, iH, 28);
    ctrl.iKeyInterval = 0;
    EXPECT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
    const QV264E_CTX *pCtx = static_cast<const QV264E_CTX *>(enc.Get());
    const int32_t iMbs = (iW / 16) * (iH / 16);
    for (int32_t n = 0; n < 5; ++n) {
      const Picture pic = MovingPicture(n);
      tagIQV264E_INARGS in = enc_test::InArgs(pic);
      tagIQV264E_OUTARGS out{};
      EXPECT_EQ(IQV264E_Encode(enc.Get(), &in, &out), 0u);
      Figures f;
      f.costs.assign(pCtx->stFrm.piMbCost, pCtx->stFrm.piMbCost + iMbs);
      const QV264E_FRAME *pF = pCtx->stFrm.pstRec;
      f.vectors.assign(pF->psLowresMv, pF->psLowresMv + 2 * iMbs);
      f.hints.assign(pF->pucIntraHint, pF->pucIntraHint + iMbs);
      f.dShare = out.dIntraShare;
      f.dMotion = out.dMeanMotion;
      figures.push_back(std::move(f));
    }
    return figures;
  };
  const std::vector<Figures> one = Run(1);
  ASSERT_EQ(one.size(), 5u);
  int32_t iMoving = 0;
  for (size_t n = 1; n < one.size(); ++n) {
    for (size_t i = 0; i + 1 < one[n].vectors.size(); i += 2)
      iMoving += one[n].vectors[i] != 0 || one[n].vectors[i + 1] != 0 ? 1 : 0;
  }
  EXPECT_GT(iMoving, 200) << "the picture moves, so most blocks find a vector";
  for (int32_t iThreads = 2; iThreads <= 4; ++iThreads) {
    SCOPED_TRACE(iThreads);
    const std::vector<Figures> many = Run(iThreads);
    ASSERT_EQ(many.size(), one.size());
    for (size_t n = 0; n < one.size(); ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(many[n].costs, one[n].costs);
      EXPECT_EQ(many[n].vectors, one[n].vectors);
      EXPECT_EQ(many[n].hints, one[n].hints);
      EXPECT_EQ(many[n].dShare, one[n].dShare);
      EXPECT_EQ(many[n].dMotion, one[n].dMotion);
    }
  }
}

}  // namespace
