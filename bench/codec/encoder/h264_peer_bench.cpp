// Our H.264 encoder against Debian's libopenh264 as a black-box peer, on the same frames in the
// same run, one thread each: for every clip (screen content: a scrolled and edited text page, a
// slide deck with cuts; natural content: testsrc2 and a panned picture, all rendered by ffmpeg's
// lavfi sources) at 720p and 1080p and every QP, it prints frames per second (frames over the
// time spent inside the encode calls), kbit/s at 25 frames per second and PSNR-Y, then the
// BD-rate of ours against the peer's real-time screen and camera usages (its QP range opened to
// 1-51), and the BD-rate of our CABAC against our CAVLC and of our 8x8 transform on against off;
// the thread rows (1, 2, 4) show ours with CAVLC and with CABAC beside the peer. PSNR of the peer
// comes from decoding its stream with ffmpeg; ours from our own reconstruction, which equals the
// decoded picture bit for bit.
//
// A rate section then runs every rate-control type of ours (0, 1 with desktop sharing, 2) and the
// peer's rate-control modes (bit rate, quality, time stamp; screen usage, frame skipping off) at
// 0.5, 1, 2 and 4 Mbit/s on the screen clips, and prints the achieved rate over the target, per
// second (lowest and highest) and over the run, with PSNR-Y.
//
// A speed section codes a screen clip (the text page) and two natural ones (testsrc2, the panned
// picture) at 720p and 1080p under rate control, at 500 and 2000 kbit/s, on 1, 2 and 4 threads:
// ours (quality 1, Baseline, desktop sharing on the screen clip only) and the peer's camera usage
// (its fastest) and screen usage, interleaved, best of three. It prints the frames per second,
// ours over the peer's camera usage, the 4-thread over 1-thread speed-up of each, and the share
// of a frame our threads spent without a job (band, deblocking, planes, pre-analysis rows); our
// three repeats must write the same stream (a differing one is printed).
//
// Usage: bench_h264_peer [frames per clip, default 20] [720|1080|all, default all]
//                        [qp|rate|speed|hash|all, default all] (the rate section codes at least
//                        75 frames; hash prints only our stream hashes for 1 to 4 threads)
//                        [clip name part, default every clip]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wels/codec_api.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/h264/encoder_internal.h"
#include "codec/h264/iqv264e_api.h"

namespace {

constexpr double kFps = 25.0;
const int32_t kQps[] = {22, 27, 32, 37};
const int32_t kThreadQp = 27;  // QP of the thread-count rows
const char *const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Clip {
  const char *pszName;
  bool bScreen;
  std::string (*Source)(int32_t iW, int32_t iH);
};

std::string Size(int32_t iW, int32_t iH) {
  return std::to_string(iW) + "x" + std::to_string(iH);
}

std::string TextPage(int32_t iW, int32_t iH) {
  // A page three screens tall scrolled 6 rows per frame, with a line edited every 5 frames.
  std::string s = "color=c=white:s=" + Size(iW, 3 * iH) + ":r=25";
  const bool bFont = access(kFont, R_OK) == 0;
  for (int32_t i = 0; i < 24 && bFont; ++i) {
    s += std::string(",drawtext=fontfile=") + kFont + ":fontsize=" + std::to_string(iH / 30) +
         ":fontcolor=black:x=" + std::to_string(iW / 20) + ":y=" + std::to_string(i * iH / 8) +
         ":text='" + std::to_string(i + 1) +
         ". The projection session keeps the receiver in sync with the shared screen'";
  }
  if (bFont) {
    s += std::string(",drawtext=fontfile=") + kFont + ":fontsize=" + std::to_string(iH / 30) +
         ":fontcolor=0xc02020:x=" + std::to_string(iW / 20) + ":y=" + std::to_string(iH / 2) +
         ":text='Edited %{eif\\:floor(n/5)\\:d} times'";
  } else {
    s += ",drawgrid=w=41:h=19:t=2:c=black";
  }
  return s + ",crop=" + std::to_string(iW) + ":" + std::to_string(iH) + ":0:n*6";
}

std::string Slides(int32_t iW, int32_t iH) {
  // A new slide every 8 frames: title bar, a box that moves between slides, bullet text.
  std::string s = "color=c=0xf2f2f2:s=" + Size(iW, iH) + ":r=25" +
                  ",drawbox=x=0:y=0:w=iw:h=ih/8:color=0x1f3f8f:t=fill" +
                  ",drawbox=x='iw/16*(floor(t*25/8)-4*floor(t*25/32))':y=ih/3:w=iw/3:h=ih/"
                  "3:color=0xe07020:t=fill";
  if (access(kFont, R_OK) == 0) {
    s += std::string(",drawtext=fontfile=") + kFont + ":fontsize=" + std::to_string(iH / 14) +
         ":fontcolor=white:x=20:y=" + std::to_string(iH / 40) +
         ":text='Quarterly review - slide %{eif\\:floor(n/8)+1\\:d}'";
    s += std::string(",drawtext=fontfile=") + kFont + ":fontsize=" + std::to_string(iH / 24) +
         ":fontcolor=black:x=40:y=" + std::to_string(iH * 3 / 4) +
         ":text='Revenue %{eif\\:floor(n/8)*7+12\\:d}%%  Margin %{eif\\:28+floor(n/8)\\:d}%%'";
  }
  return s;
}

std::string Testsrc2(int32_t iW, int32_t iH) {
  return "testsrc2=s=" + Size(iW, iH) + ":r=25";
}

std::string PannedPicture(int32_t iW, int32_t iH) {
  return "mandelbrot=s=" + Size(iW + 400, iH + 200) +
         ":r=25:end_pts=1000,crop=" + std::to_string(iW) + ":" + std::to_string(iH) + ":n*5:n*2";
}

const Clip kClips[] = {{"text page (screen)", true, TextPage},
                       {"slide deck (screen)", true, Slides},
                       {"testsrc2 (natural)", false, Testsrc2},
                       {"panned picture (natural)", false, PannedPicture}};

bool Run(const std::string &cmd, std::string *pOut) {
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  char buf[1 << 16];
  size_t n = 0;
  pOut->clear();
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
    pOut->append(buf, n);
  return pclose(p) == 0;
}

std::vector<std::string> Render(const std::string &source, int32_t iW, int32_t iH,
                                int32_t iFrames) {
  std::string raw;
  const std::string cmd = "ffmpeg -nostdin -v error -f lavfi -i \"" + source + "\" -frames:v " +
                          std::to_string(iFrames) + " -pix_fmt yuv420p -f rawvideo -";
  std::vector<std::string> frames;
  if (!Run(cmd, &raw)) return frames;
  const size_t uiFrame = static_cast<size_t>(iW) * iH * 3 / 2;
  for (size_t off = 0; off + uiFrame <= raw.size(); off += uiFrame)
    frames.push_back(raw.substr(off, uiFrame));
  return frames;
}

double PsnrY(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB, int32_t iW, int32_t iH) {
  double dSse = 0.0;
  for (int32_t y = 0; y < iH; ++y) {
    for (int32_t x = 0; x < iW; ++x) {
      const double d = static_cast<double>(pucA[y * iStrideA + x]) - pucB[y * iW + x];
      dSse += d * d;
    }
  }
  if (dSse <= 0.0) return 100.0;
  return 10.0 * log10(255.0 * 255.0 * iW * iH / dSse);
}

struct Point {
  double dFps;
  double dKbps;
  double dPsnr;
  uint64_t ullHash;  // FNV-1a of our stream, to check that a speed change keeps it (0: peer)
};

// ---- ours -----------------------------------------------------------------------------------

void *OurMalloc(uint64_t, uint32_t uiSize) {
  return malloc(uiSize);
}
void OurFree(uint64_t, void *p) {
  free(p);
}
void OurLog(uint64_t, int32_t, const char *, ...) {}
struct OurSink {
  int64_t llBytes;
  uint64_t ullHash;
};
void OurStream(uint64_t ullUser, int32_t, const tagIQV264E_NAL *pNal) {
  OurSink *pSink = reinterpret_cast<OurSink *>(ullUser);
  pSink->llBytes += pNal->iSize;
  for (int32_t i = 0; i < pNal->iSize; ++i)
    pSink->ullHash = (pSink->ullHash ^ pNal->pucData[i]) * 0x100000001B3ull;
}

// Profile and entropy coder of our rows: Baseline CAVLC unless a row says otherwise.
struct OurCoding {
  int32_t iProfile;
  int32_t bCabac;
  int32_t bDct8x8;
};
constexpr OurCoding kBaselineCavlc = {IQV264E_PROFILE_BASELINE, 0, 0};

// Codes one I420 picture of the clip (planes packed at width iW); with pdSeconds the time of the
// encode call alone is added to it.
bool EncodeOne(IQV264E_HANDLE h, const std::string &f, int32_t iW, int32_t iH,
               tagIQV264E_OUTARGS *pOut, double *pdSeconds) {
  const uint8_t *pucY = reinterpret_cast<const uint8_t *>(f.data());
  tagIQV264E_INARGS in{};
  in.pucY = pucY;
  in.pucU = pucY + static_cast<size_t>(iW) * iH;
  in.pucV = in.pucU + static_cast<size_t>(iW) * iH / 4;
  for (int32_t &i : in.iLTRFIdxArray)
    i = -1;
  const auto t0 = std::chrono::steady_clock::now();
  const bool bOk = IQV264E_Encode(h, &in, pOut) == 0;
  if (pdSeconds != nullptr)
    *pdSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return bOk;
}

bool EncodeOurs(const std::vector<std::string> &frames, int32_t iW, int32_t iH, int32_t iQp,
                int32_t iQuality, int32_t bFast, Point *pOut, int32_t iThreads = 1,
                const OurCoding &coding = kBaselineCavlc) {
  OurSink sink{0, 0xCBF29CE484222325ull};
  tagIQV264E_INIT_PARAM ip{};
  ip.ullUserData = reinterpret_cast<uint64_t>(&sink);
  ip.iMaxWidth = iW;
  ip.iMaxHeight = iH;
  ip.iRefNum = 1;
  ip.iShortTermRefFrmCnt = 1;
  ip.iThreadNum = iThreads;
  ip.MallocFxn = OurMalloc;
  ip.FreeFxn = OurFree;
  ip.LogFxn = OurLog;
  ip.StreamFxn = OurStream;
  IQV264E_HANDLE h = nullptr;
  if (IQV264E_Create(&h, &ip) != 0) return false;
  tagIQV264E_CTRL_PARAM c{};
  c.iQuality = iQuality;
  c.isFastEncode = bFast;
  c.iImgWidth = iW;
  c.iImgHeight = iH;
  c.iImgStride = iW;
  c.iBitRate = 8000;
  c.iMaxBitRate = 16000;
  c.fFrameRate = static_cast<float>(kFps);
  c.iKeyInterval = 0;
  c.eProfile = coding.iProfile;
  c.bCabac = coding.bCabac;
  c.bDct8x8 = coding.bDct8x8;
  c.eRcType = 1;
  c.fPeakRatio = 1.5f;
  c.fSkipThresh = 3.0f;
  c.iMinQP = iQp;
  c.iMaxQP = iQp;
  bool bOk = IQV264E_Control(h, IQV264E_CTRL_SET, &c) == 0;
  double dSeconds = 0.0;
  double dPsnr = 0.0;
  for (const std::string &f : frames) {
    if (!bOk) break;
    const uint8_t *pucY = reinterpret_cast<const uint8_t *>(f.data());
    tagIQV264E_OUTARGS out{};
    bOk = EncodeOne(h, f, iW, iH, &out, &dSeconds);
    if (bOk) dPsnr += PsnrY(out.pucRecY, out.iRecStrideY, pucY, iW, iH);
  }
  IQV264E_Delete(h);
  if (!bOk) return false;
  const double dN = static_cast<double>(frames.size());
  *pOut = {dN / dSeconds, 8.0 * static_cast<double>(sink.llBytes) * kFps / dN / 1000.0, dPsnr / dN,
           sink.ullHash};
  return true;
}

// ---- the peer -------------------------------------------------------------------------------

// The peer's view of one I420 frame held in frames[] (no copy: the planes point into it).
SSourcePicture PeerPicture(const std::string &f, int32_t iW, int32_t iH, int64_t llTime) {
  SSourcePicture pic;
  memset(&pic, 0, sizeof(pic));
  pic.iPicWidth = iW;
  pic.iPicHeight = iH;
  pic.iColorFormat = videoFormatI420;
  pic.iStride[0] = iW;
  pic.iStride[1] = pic.iStride[2] = iW / 2;
  uint8_t *pucY = reinterpret_cast<uint8_t *>(const_cast<char *>(f.data()));
  pic.pData[0] = pucY;
  pic.pData[1] = pucY + static_cast<size_t>(iW) * iH;
  pic.pData[2] = pic.pData[1] + static_cast<size_t>(iW) * iH / 4;
  pic.uiTimeStamp = llTime;
  return pic;
}

bool EncodePeer(const std::vector<std::string> &frames, int32_t iW, int32_t iH, int32_t iQp,
                EUsageType eUsage, Point *pOut, int32_t iThreads = 1) {
  ISVCEncoder *pEnc = nullptr;
  if (WelsCreateSVCEncoder(&pEnc) != 0 || pEnc == nullptr) return false;
  int32_t iTrace = WELS_LOG_QUIET;  // the peer's own log would interleave with the table
  pEnc->SetOption(ENCODER_OPTION_TRACE_LEVEL, &iTrace);
  SEncParamExt p;
  pEnc->GetDefaultParams(&p);
  p.iUsageType = eUsage;
  p.iPicWidth = iW;
  p.iPicHeight = iH;
  p.fMaxFrameRate = static_cast<float>(kFps);
  p.iRCMode = RC_OFF_MODE;
  p.iTargetBitrate = 8000000;
  p.iMinQp = 1;
  p.iMaxQp = 51;
  p.iSpatialLayerNum = 1;
  p.iTemporalLayerNum = 1;
  p.iMultipleThreadIdc = iThreads;
  p.uiIntraPeriod = 0;
  p.iEntropyCodingModeFlag = 0;
  p.sSpatialLayers[0].iVideoWidth = iW;
  p.sSpatialLayers[0].iVideoHeight = iH;
  p.sSpatialLayers[0].fFrameRate = static_cast<float>(kFps);
  p.sSpatialLayers[0].iSpatialBitrate = 8000000;
  p.sSpatialLayers[0].iDLayerQp = iQp;
  // Several threads code several slices: one per thread, as ours does.
  p.sSpatialLayers[0].sSliceArgument.uiSliceMode =
      iThreads > 1 ? SM_FIXEDSLCNUM_SLICE : SM_SINGLE_SLICE;
  p.sSpatialLayers[0].sSliceArgument.uiSliceNum = static_cast<uint32_t>(iThreads);
  if (pEnc->InitializeExt(&p) != 0) {
    WelsDestroySVCEncoder(pEnc);
    return false;
  }
  int32_t iFormat = videoFormatI420;
  pEnc->SetOption(ENCODER_OPTION_DATAFORMAT, &iFormat);
  std::string stream;
  double dSeconds = 0.0;
  bool bOk = true;
  int64_t llTime = 0;
  for (const std::string &f : frames) {
    SSourcePicture pic = PeerPicture(f, iW, iH, llTime);
    llTime += 40;
    SFrameBSInfo info;
    memset(&info, 0, sizeof(info));
    const auto t0 = std::chrono::steady_clock::now();
    const int iRet = pEnc->EncodeFrame(&pic, &info);
    dSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (iRet != 0) {
      bOk = false;
      break;
    }
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const SLayerBSInfo &layer = info.sLayerInfo[l];
      int32_t iBytes = 0;
      for (int32_t n = 0; n < layer.iNalCount; ++n)
        iBytes += layer.pNalLengthInByte[n];
      stream.append(reinterpret_cast<const char *>(layer.pBsBuf), static_cast<size_t>(iBytes));
    }
  }
  pEnc->Uninitialize();
  WelsDestroySVCEncoder(pEnc);
  if (!bOk) return false;
  // PSNR-Y of the decoded stream (frames the peer skipped repeat the previous picture).
  char tmpl[] = "/tmp/lumora_peer_XXXXXX";
  const int iFd = mkstemp(tmpl);
  if (iFd < 0) return false;
  const bool bWritten =
      write(iFd, stream.data(), stream.size()) == static_cast<ssize_t>(stream.size());
  close(iFd);
  std::string decoded;
  const bool bDecoded = bWritten && Run(std::string("ffmpeg -nostdin -v error -f h264 -i ") + tmpl +
                                            " -vsync passthrough -pix_fmt yuv420p -f rawvideo -",
                                        &decoded);
  unlink(tmpl);
  if (!bDecoded) return false;
  const size_t uiFrame = static_cast<size_t>(iW) * iH * 3 / 2;
  const size_t uiCount = decoded.size() / uiFrame;
  if (uiCount == 0) return false;
  double dPsnr = 0.0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const size_t j = i < uiCount ? i : uiCount - 1;
    dPsnr += PsnrY(reinterpret_cast<const uint8_t *>(decoded.data() + j * uiFrame), iW,
                   reinterpret_cast<const uint8_t *>(frames[i].data()), iW, iH);
  }
  const double dN = static_cast<double>(frames.size());
  *pOut = {dN / dSeconds, 8.0 * static_cast<double>(stream.size()) * kFps / dN / 1000.0, dPsnr / dN,
           0};
  return true;
}

// ---- BD-rate --------------------------------------------------------------------------------

// Cubic through the points (least squares; exact for four points): log-rate as a function of
// PSNR, by Gaussian elimination of the normal equations.
bool FitCubic(const std::vector<Point> &pts, double adCoef[4]) {
  double a[4][5] = {};
  for (const Point &p : pts) {
    const double x = p.dPsnr;
    const double y = log10(p.dKbps);
    double pw[7];
    pw[0] = 1.0;
    for (int32_t i = 1; i < 7; ++i)
      pw[i] = pw[i - 1] * x;
    for (int32_t r = 0; r < 4; ++r) {
      for (int32_t c = 0; c < 4; ++c)
        a[r][c] += pw[r + c];
      a[r][4] += pw[r] * y;
    }
  }
  for (int32_t c = 0; c < 4; ++c) {
    int32_t iPivot = c;
    for (int32_t r = c + 1; r < 4; ++r) {
      if (fabs(a[r][c]) > fabs(a[iPivot][c])) iPivot = r;
    }
    if (fabs(a[iPivot][c]) < 1e-12) return false;
    for (int32_t k = 0; k < 5; ++k) {
      const double t = a[c][k];
      a[c][k] = a[iPivot][k];
      a[iPivot][k] = t;
    }
    for (int32_t r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int32_t k = c; k < 5; ++k)
        a[r][k] -= f * a[c][k];
    }
  }
  for (int32_t i = 0; i < 4; ++i)
    adCoef[i] = a[i][4] / a[i][i];
  return true;
}

double Integral(const double c[4], double x) {
  return c[0] * x + c[1] * x * x / 2 + c[2] * x * x * x / 3 + c[3] * x * x * x * x / 4;
}

// Average rate difference of ours against the peer over the common PSNR range, in percent
// (negative: ours needs fewer bits); NAN when the ranges do not overlap.
double BdRate(const std::vector<Point> &ours, const std::vector<Point> &peer) {
  double a[4];
  double b[4];
  if (!FitCubic(ours, a) || !FitCubic(peer, b)) return NAN;
  double dLoA = 1e9, dHiA = -1e9, dLoB = 1e9, dHiB = -1e9;
  for (const Point &p : ours) {
    dLoA = fmin(dLoA, p.dPsnr);
    dHiA = fmax(dHiA, p.dPsnr);
  }
  for (const Point &p : peer) {
    dLoB = fmin(dLoB, p.dPsnr);
    dHiB = fmax(dHiB, p.dPsnr);
  }
  const double dLo = fmax(dLoA, dLoB);
  const double dHi = fmin(dHiA, dHiB);
  if (dHi <= dLo) return NAN;
  const double dAvg =
      ((Integral(a, dHi) - Integral(a, dLo)) - (Integral(b, dHi) - Integral(b, dLo))) / (dHi - dLo);
  return (pow(10.0, dAvg) - 1.0) * 100.0;
}

void PrintRow(const char *pszWho, int32_t iQp, const Point &p) {
  printf("    %-24s QP %2d  %8.1f fps  %9.1f kbit/s  PSNR-Y %6.2f dB", pszWho, iQp, p.dFps, p.dKbps,
         p.dPsnr);
  if (p.ullHash != 0) printf("  stream %016llx", static_cast<unsigned long long>(p.ullHash));
  printf("\n");
}

double MeanFps(const std::vector<Point> &pts) {
  double d = 0.0;
  for (const Point &p : pts)
    d += p.dFps;
  return pts.empty() ? 0.0 : d / static_cast<double>(pts.size());
}

// ---- rate accuracy --------------------------------------------------------------------------

const int32_t kRatesKbps[] = {500, 1000, 2000, 4000};
constexpr int32_t kRateMinFrames = 75;

struct RatePoint {
  double dRun;   // achieved over target, whole run
  double dLow;   // lowest per-second ratio
  double dHigh;  // highest per-second ratio
  double dPsnr;
};

RatePoint RateOf(const std::vector<int64_t> &frameBytes, int32_t iKbps, double dPsnr) {
  RatePoint r{0.0, 1e9, 0.0, dPsnr};
  const size_t uiPer = static_cast<size_t>(kFps);
  int64_t llTotal = 0;
  for (int64_t ll : frameBytes)
    llTotal += ll;
  r.dRun = 8.0 * static_cast<double>(llTotal) * kFps / static_cast<double>(frameBytes.size()) /
           (1000.0 * iKbps);
  for (size_t s = 0; s + uiPer <= frameBytes.size(); s += uiPer) {
    int64_t llSec = 0;
    for (size_t i = s; i < s + uiPer; ++i)
      llSec += frameBytes[i];
    const double d = 8.0 * static_cast<double>(llSec) / (1000.0 * iKbps);
    r.dLow = d < r.dLow ? d : r.dLow;
    r.dHigh = d > r.dHigh ? d : r.dHigh;
  }
  return r;
}

// Ours at quality 1, Baseline, under rate control; null when it cannot be set up.
IQV264E_HANDLE CreateOursAtRate(OurSink *pSink, int32_t iW, int32_t iH, int32_t iThreads,
                                int32_t iRcType, int32_t bDesktop, int32_t iKbps) {
  tagIQV264E_INIT_PARAM ip{};
  ip.ullUserData = reinterpret_cast<uint64_t>(pSink);
  ip.iMaxWidth = iW;
  ip.iMaxHeight = iH;
  ip.iRefNum = 1;
  ip.iShortTermRefFrmCnt = 1;
  ip.iThreadNum = iThreads;
  ip.MallocFxn = OurMalloc;
  ip.FreeFxn = OurFree;
  ip.LogFxn = OurLog;
  ip.StreamFxn = OurStream;
  IQV264E_HANDLE h = nullptr;
  if (IQV264E_Create(&h, &ip) != 0) return nullptr;
  tagIQV264E_CTRL_PARAM c{};
  c.iQuality = 1;
  c.iImgWidth = iW;
  c.iImgHeight = iH;
  c.iImgStride = iW;
  c.iBitRate = iKbps;
  c.iMaxBitRate = 2 * iKbps;
  c.fFrameRate = static_cast<float>(kFps);
  c.iKeyInterval = 0;
  c.eProfile = IQV264E_PROFILE_BASELINE;
  c.eRcType = iRcType;
  c.iDesktopShare = bDesktop;
  c.fPeakRatio = 4.0f;
  c.fSkipThresh = 3.0f;
  if (IQV264E_Control(h, IQV264E_CTRL_SET, &c) != 0) {
    IQV264E_Delete(h);
    return nullptr;
  }
  return h;
}

bool EncodeOursAtRate(const std::vector<std::string> &frames, int32_t iW, int32_t iH,
                      int32_t iRcType, int32_t iKbps, RatePoint *pOut) {
  OurSink sink{0, 0xCBF29CE484222325ull};
  IQV264E_HANDLE h = CreateOursAtRate(&sink, iW, iH, 1, iRcType, iRcType == 1 ? 1 : 0, iKbps);
  if (h == nullptr) return false;
  bool bOk = true;
  std::vector<int64_t> bytes;
  double dPsnr = 0.0;
  for (const std::string &f : frames) {
    if (!bOk) break;
    const uint8_t *pucY = reinterpret_cast<const uint8_t *>(f.data());
    tagIQV264E_OUTARGS out{};
    bOk = EncodeOne(h, f, iW, iH, &out, nullptr);
    if (bOk) {
      bytes.push_back(out.iStreamLen);
      dPsnr += PsnrY(out.pucRecY, out.iRecStrideY, pucY, iW, iH);
    }
  }
  IQV264E_Delete(h);
  if (!bOk) return false;
  *pOut = RateOf(bytes, iKbps, dPsnr / static_cast<double>(frames.size()));
  return true;
}

// The peer under rate control, one slice per thread; null when it cannot be set up.
ISVCEncoder *CreatePeerAtRate(int32_t iW, int32_t iH, EUsageType eUsage, RC_MODES eMode,
                              int32_t iKbps, int32_t iThreads) {
  ISVCEncoder *pEnc = nullptr;
  if (WelsCreateSVCEncoder(&pEnc) != 0 || pEnc == nullptr) return nullptr;
  int32_t iTrace = WELS_LOG_QUIET;
  pEnc->SetOption(ENCODER_OPTION_TRACE_LEVEL, &iTrace);
  SEncParamExt p;
  pEnc->GetDefaultParams(&p);
  p.iUsageType = eUsage;
  p.iPicWidth = iW;
  p.iPicHeight = iH;
  p.fMaxFrameRate = static_cast<float>(kFps);
  p.iRCMode = eMode;
  p.iTargetBitrate = 1000 * iKbps;
  p.iMaxBitrate = 2000 * iKbps;
  p.bEnableFrameSkip = false;
  p.iSpatialLayerNum = 1;
  p.iTemporalLayerNum = 1;
  p.iMultipleThreadIdc = iThreads;
  p.uiIntraPeriod = 0;
  p.iEntropyCodingModeFlag = 0;
  p.sSpatialLayers[0].iVideoWidth = iW;
  p.sSpatialLayers[0].iVideoHeight = iH;
  p.sSpatialLayers[0].fFrameRate = static_cast<float>(kFps);
  p.sSpatialLayers[0].iSpatialBitrate = 1000 * iKbps;
  p.sSpatialLayers[0].iMaxSpatialBitrate = 2000 * iKbps;
  p.sSpatialLayers[0].sSliceArgument.uiSliceMode =
      iThreads > 1 ? SM_FIXEDSLCNUM_SLICE : SM_SINGLE_SLICE;
  p.sSpatialLayers[0].sSliceArgument.uiSliceNum = static_cast<uint32_t>(iThreads);
  if (pEnc->InitializeExt(&p) != 0) {
    WelsDestroySVCEncoder(pEnc);
    return nullptr;
  }
  return pEnc;
}

bool EncodePeerAtRate(const std::vector<std::string> &frames, int32_t iW, int32_t iH,
                      RC_MODES eMode, int32_t iKbps, RatePoint *pOut) {
  ISVCEncoder *pEnc = CreatePeerAtRate(iW, iH, SCREEN_CONTENT_REAL_TIME, eMode, iKbps, 1);
  if (pEnc == nullptr) return false;
  int32_t iFormat = videoFormatI420;
  pEnc->SetOption(ENCODER_OPTION_DATAFORMAT, &iFormat);
  std::string stream;
  std::vector<int64_t> bytes;
  bool bOk = true;
  int64_t llTime = 0;
  for (const std::string &f : frames) {
    SSourcePicture pic = PeerPicture(f, iW, iH, llTime);
    llTime += 40;
    SFrameBSInfo info;
    memset(&info, 0, sizeof(info));
    if (pEnc->EncodeFrame(&pic, &info) != 0) {
      bOk = false;
      break;
    }
    int64_t llFrame = 0;
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      const SLayerBSInfo &layer = info.sLayerInfo[l];
      int32_t iBytes = 0;
      for (int32_t n = 0; n < layer.iNalCount; ++n)
        iBytes += layer.pNalLengthInByte[n];
      stream.append(reinterpret_cast<const char *>(layer.pBsBuf), static_cast<size_t>(iBytes));
      llFrame += iBytes;
    }
    bytes.push_back(llFrame);
  }
  pEnc->Uninitialize();
  WelsDestroySVCEncoder(pEnc);
  if (!bOk) return false;
  char tmpl[] = "/tmp/lumora_peer_XXXXXX";
  const int iFd = mkstemp(tmpl);
  if (iFd < 0) return false;
  const bool bWritten =
      write(iFd, stream.data(), stream.size()) == static_cast<ssize_t>(stream.size());
  close(iFd);
  std::string decoded;
  const bool bDecoded = bWritten && Run(std::string("ffmpeg -nostdin -v error -f h264 -i ") + tmpl +
                                            " -vsync passthrough -pix_fmt yuv420p -f rawvideo -",
                                        &decoded);
  unlink(tmpl);
  const size_t uiFrame = static_cast<size_t>(iW) * iH * 3 / 2;
  const size_t uiCount = decoded.size() / uiFrame;
  if (!bDecoded || uiCount == 0) return false;
  double dPsnr = 0.0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const size_t j = i < uiCount ? i : uiCount - 1;
    dPsnr += PsnrY(reinterpret_cast<const uint8_t *>(decoded.data() + j * uiFrame), iW,
                   reinterpret_cast<const uint8_t *>(frames[i].data()), iW, iH);
  }
  *pOut = RateOf(bytes, iKbps, dPsnr / static_cast<double>(frames.size()));
  return true;
}

void PrintRate(const char *pszWho, int32_t iKbps, bool bOk, const RatePoint &r) {
  if (!bOk) {
    printf("    %-28s %5d kbit/s: encoding failed\n", pszWho, iKbps);
    return;
  }
  printf(
      "    %-28s %5d kbit/s  achieved/target run %.3f  per second %.3f .. %.3f  PSNR-Y %6.2f dB\n",
      pszWho, iKbps, r.dRun, r.dLow, r.dHigh, r.dPsnr);
}

void RateSection(const std::vector<std::string> &frames, int32_t iW, int32_t iH) {
  struct OurType {
    const char *pszName;
    int32_t iRcType;
  };
  const OurType kTypes[] = {
      {"ours type 0", 0}, {"ours type 1 (desktop VBR)", 1}, {"ours type 2", 2}};
  struct PeerMode {
    const char *pszName;
    RC_MODES eMode;
  };
  const PeerMode kModes[] = {{"openh264 bit-rate mode", RC_BITRATE_MODE},
                             {"openh264 quality mode", RC_QUALITY_MODE},
                             {"openh264 time-stamp mode", RC_TIMESTAMP_MODE}};
  for (int32_t iKbps : kRatesKbps) {
    RatePoint r{};
    for (const OurType &t : kTypes)
      PrintRate(t.pszName, iKbps, EncodeOursAtRate(frames, iW, iH, t.iRcType, iKbps, &r), r);
    for (const PeerMode &m : kModes)
      PrintRate(m.pszName, iKbps, EncodePeerAtRate(frames, iW, iH, m.eMode, iKbps, &r), r);
  }
}

}  // namespace

// ---- speed under rate control, by thread count ----------------------------------------------

struct SpeedPoint {
  double dFps;
  double dIdle;      // share of the frame time our threads had no job
  uint64_t ullHash;  // ours only
  double dKbps;
};

bool SpeedOurs(const std::vector<std::string> &frames, int32_t iW, int32_t iH, bool bScreen,
               int32_t iKbps, int32_t iThreads, SpeedPoint *pOut) {
  OurSink sink{0, 0xCBF29CE484222325ull};
  IQV264E_HANDLE h = CreateOursAtRate(&sink, iW, iH, iThreads, 1, bScreen ? 1 : 0, iKbps);
  if (h == nullptr) return false;
  bool bOk = true;
  double dSeconds = 0.0;
  for (const std::string &f : frames) {
    if (!bOk) break;
    tagIQV264E_OUTARGS out{};
    bOk = EncodeOne(h, f, iW, iH, &out, &dSeconds);
  }
  uint64_t ullFrameUs = 0, ullIdleUs = 0;
  uint32_t uiFrames = 0;
  if (bOk) QV264E_GetThreadFigures(h, &ullFrameUs, &ullIdleUs, &uiFrames);
  IQV264E_Delete(h);
  if (!bOk) return false;
  const double dN = static_cast<double>(frames.size());
  pOut->dFps = dN / dSeconds;
  pOut->dIdle = ullFrameUs == 0
                    ? 0.0
                    : static_cast<double>(ullIdleUs) / (static_cast<double>(ullFrameUs) * iThreads);
  pOut->ullHash = sink.ullHash;
  pOut->dKbps = 8.0 * static_cast<double>(sink.llBytes) * kFps / dN / 1000.0;
  return true;
}

bool SpeedPeer(const std::vector<std::string> &frames, int32_t iW, int32_t iH, EUsageType eUsage,
               int32_t iKbps, int32_t iThreads, SpeedPoint *pOut) {
  ISVCEncoder *pEnc = CreatePeerAtRate(iW, iH, eUsage, RC_BITRATE_MODE, iKbps, iThreads);
  if (pEnc == nullptr) return false;
  int32_t iFormat = videoFormatI420;
  pEnc->SetOption(ENCODER_OPTION_DATAFORMAT, &iFormat);
  bool bOk = true;
  int64_t llTime = 0;
  int64_t llBytes = 0;
  double dSeconds = 0.0;
  for (const std::string &f : frames) {
    SSourcePicture pic = PeerPicture(f, iW, iH, llTime);
    llTime += 40;
    SFrameBSInfo info;
    memset(&info, 0, sizeof(info));
    const auto t0 = std::chrono::steady_clock::now();
    const int iRet = pEnc->EncodeFrame(&pic, &info);
    dSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (iRet != 0) {
      bOk = false;
      break;
    }
    for (int32_t l = 0; l < info.iLayerNum; ++l) {
      for (int32_t n = 0; n < info.sLayerInfo[l].iNalCount; ++n)
        llBytes += info.sLayerInfo[l].pNalLengthInByte[n];
    }
  }
  pEnc->Uninitialize();
  WelsDestroySVCEncoder(pEnc);
  if (!bOk) return false;
  const double dN = static_cast<double>(frames.size());
  *pOut = {dN / dSeconds, 0.0, 0, 8.0 * static_cast<double>(llBytes) * kFps / dN / 1000.0};
  return true;
}

// One clip at one rate: 1, 2 and 4 threads of ours and of the peer's two usages, the three
// encoders interleaved in every round, the best of three rounds kept.
void SpeedSection(const std::vector<std::string> &frames, int32_t iW, int32_t iH, bool bScreen,
                  int32_t iKbps) {
  const int32_t kThreads[] = {1, 2, 4};
  SpeedPoint best[3][3] = {};  // [threads][ours, camera, screen]
  bool abFailed[3][3] = {};
  uint64_t aullHash[3] = {};
  bool abDiffer[3] = {};
  for (int32_t iRound = 0; iRound < 3; ++iRound) {
    for (int32_t t = 0; t < 3; ++t) {
      for (int32_t e = 0; e < 3; ++e) {
        SpeedPoint pt{};
        bool bOk = false;
        if (e == 0) {
          bOk = SpeedOurs(frames, iW, iH, bScreen, iKbps, kThreads[t], &pt);
          if (bOk && iRound == 0) aullHash[t] = pt.ullHash;
          if (bOk && pt.ullHash != aullHash[t]) abDiffer[t] = true;
        } else {
          bOk =
              SpeedPeer(frames, iW, iH, e == 1 ? CAMERA_VIDEO_REAL_TIME : SCREEN_CONTENT_REAL_TIME,
                        iKbps, kThreads[t], &pt);
        }
        if (!bOk) abFailed[t][e] = true;
        if (bOk && pt.dFps > best[t][e].dFps) best[t][e] = pt;
      }
    }
  }
  printf(
      "    %d kbit/s   ours fps (kbit/s, idle)       camera fps (kbit/s)  screen fps (kbit/s)  "
      "ours/camera\n",
      iKbps);
  for (int32_t t = 0; t < 3; ++t) {
    const SpeedPoint &o = best[t][0];
    const SpeedPoint &c = best[t][1];
    const SpeedPoint &s = best[t][2];
    printf("      %dT  %8.1f (%7.1f, %4.1f %%)  %8.1f (%7.1f)  %8.1f (%7.1f)  %5.2f x%s%s%s\n",
           kThreads[t], o.dFps, o.dKbps, 100.0 * o.dIdle, c.dFps, c.dKbps, s.dFps, s.dKbps,
           c.dFps > 0.0 ? o.dFps / c.dFps : 0.0, abFailed[t][0] ? "  ours FAILED" : "",
           abFailed[t][1] || abFailed[t][2] ? "  peer FAILED" : "",
           abDiffer[t] ? "  REPEATS DIFFER" : "");
  }
  const auto Gain = [&](int32_t e) {
    return best[0][e].dFps > 0.0 ? best[2][e].dFps / best[0][e].dFps : 0.0;
  };
  printf("      4T/1T  ours %.2f  camera %.2f  screen %.2f\n", Gain(0), Gain(1), Gain(2));
}

int main(int argc, char **argv) {
  const int32_t iFrames = argc > 1 ? atoi(argv[1]) : 20;
  const std::string which = argc > 2 ? argv[2] : "all";
  const std::string section = argc > 3 ? argv[3] : "all";
  const std::string clipPart = argc > 4 ? argv[4] : "";
  if (iFrames < 4 || iFrames > 600) {
    fprintf(stderr, "frames per clip: 4 to 600\n");
    return 2;
  }
  struct Res {
    const char *pszName;
    int32_t iW;
    int32_t iH;
  };
  const Res kRes[] = {{"720", 1280, 720}, {"1080", 1920, 1080}};
  struct Ours {
    const char *pszName;
    int32_t iQuality;
    int32_t bFast;
  };
  const Ours kOurs[] = {{"ours quality 1", 1, 0}, {"ours fast", 0, 1}};
  struct Peer {
    const char *pszName;
    EUsageType eUsage;
  };
  const Peer kPeers[] = {{"openh264 screen", SCREEN_CONTENT_REAL_TIME},
                         {"openh264 camera", CAMERA_VIDEO_REAL_TIME}};
  printf(
      "H.264 encoders, one thread unless the row says, %d frames per clip, %.0f frames per second, "
      "IPPP\n",
      iFrames, kFps);
  for (const Res &r : kRes) {
    if (which != "all" && which != r.pszName) continue;
    for (const Clip &clip : kClips) {
      if (section == "rate" || section == "speed" || section == "hash") continue;
      if (std::string(clip.pszName).find(clipPart) == std::string::npos) continue;
      const std::vector<std::string> frames = Render(clip.Source(r.iW, r.iH), r.iW, r.iH, iFrames);
      if (frames.size() != static_cast<size_t>(iFrames)) {
        printf("%dx%d %s: could not render the clip with ffmpeg\n", r.iW, r.iH, clip.pszName);
        continue;
      }
      printf("%dx%d %s\n", r.iW, r.iH, clip.pszName);
      std::vector<std::vector<Point>> ours(2), peers(2);
      for (int32_t iQp : kQps) {
        for (size_t i = 0; i < 2; ++i) {
          Point pt{};
          if (EncodeOurs(frames, r.iW, r.iH, iQp, kOurs[i].iQuality, kOurs[i].bFast, &pt)) {
            ours[i].push_back(pt);
            PrintRow(kOurs[i].pszName, iQp, pt);
          } else {
            printf("    %s QP %d: encoding failed\n", kOurs[i].pszName, iQp);
          }
        }
        for (size_t i = 0; i < 2; ++i) {
          Point pt{};
          if (EncodePeer(frames, r.iW, r.iH, iQp, kPeers[i].eUsage, &pt)) {
            peers[i].push_back(pt);
            PrintRow(kPeers[i].pszName, iQp, pt);
          } else {
            printf("    %s QP %d: encoding failed\n", kPeers[i].pszName, iQp);
          }
        }
      }
      for (size_t o = 0; o < 2; ++o) {
        for (size_t p = 0; p < 2; ++p) {
          printf("  BD-rate %s vs %s: %+.1f %%  (mean fps %.1f vs %.1f)\n", kOurs[o].pszName,
                 kPeers[p].pszName, BdRate(ours[o], peers[p]), MeanFps(ours[o]), MeanFps(peers[p]));
        }
      }
      // Our coding tools at quality 1: CABAC against CAVLC (Main against Baseline), and the 8x8
      // transform on against off in High with either coder.
      {
        const OurCoding kTools[] = {{IQV264E_PROFILE_MAIN, 1, 0},
                                    {IQV264E_PROFILE_HIGH, 0, 0},
                                    {IQV264E_PROFILE_HIGH, 0, 1},
                                    {IQV264E_PROFILE_HIGH, 1, 0},
                                    {IQV264E_PROFILE_HIGH, 1, 1}};
        const char *const kToolNames[] = {"ours Main CABAC", "ours High CAVLC",
                                          "ours High CAVLC 8x8", "ours High CABAC",
                                          "ours High CABAC 8x8"};
        std::vector<std::vector<Point>> tools(5);
        for (int32_t iQp : kQps) {
          for (size_t t = 0; t < 5; ++t) {
            Point pt{};
            if (EncodeOurs(frames, r.iW, r.iH, iQp, 1, 0, &pt, 1, kTools[t])) {
              tools[t].push_back(pt);
              PrintRow(kToolNames[t], iQp, pt);
            } else {
              printf("    %s QP %d: encoding failed\n", kToolNames[t], iQp);
            }
          }
        }
        printf("  BD-rate CABAC vs CAVLC (Main vs Baseline): %+.1f %%  (mean fps %.1f vs %.1f)\n",
               BdRate(tools[0], ours[0]), MeanFps(tools[0]), MeanFps(ours[0]));
        printf("  BD-rate CABAC vs CAVLC (High, 8x8 on): %+.1f %%\n", BdRate(tools[4], tools[2]));
        printf(
            "  BD-rate 8x8 transform on vs off (High CAVLC): %+.1f %%  (mean fps %.1f vs %.1f)\n",
            BdRate(tools[2], tools[1]), MeanFps(tools[2]), MeanFps(tools[1]));
        printf(
            "  BD-rate 8x8 transform on vs off (High CABAC): %+.1f %%  (mean fps %.1f vs %.1f)\n",
            BdRate(tools[4], tools[3]), MeanFps(tools[4]), MeanFps(tools[3]));
      }
      // Threads: one slice per thread for both encoders, at the middle QP.
      for (int32_t iThreads : {1, 2, 4}) {
        printf("  %d thread%s, QP %d\n", iThreads, iThreads == 1 ? "" : "s", kThreadQp);
        char szName[48];
        for (size_t i = 0; i < 2; ++i) {
          Point pt{};
          snprintf(szName, sizeof(szName), "%s x%d", kOurs[i].pszName, iThreads);
          if (EncodeOurs(frames, r.iW, r.iH, kThreadQp, kOurs[i].iQuality, kOurs[i].bFast, &pt,
                         iThreads)) {
            PrintRow(szName, kThreadQp, pt);
          } else {
            printf("    %s: encoding failed\n", szName);
          }
        }
        {
          // The same threads with CABAC (Main).
          Point pt{};
          snprintf(szName, sizeof(szName), "ours quality 1 CABAC x%d", iThreads);
          if (EncodeOurs(frames, r.iW, r.iH, kThreadQp, 1, 0, &pt, iThreads,
                         OurCoding{IQV264E_PROFILE_MAIN, 1, 0})) {
            PrintRow(szName, kThreadQp, pt);
          } else {
            printf("    %s: encoding failed\n", szName);
          }
        }
        Point pt{};
        snprintf(szName, sizeof(szName), "%s x%d", kPeers[0].pszName, iThreads);
        if (EncodePeer(frames, r.iW, r.iH, kThreadQp, kPeers[0].eUsage, &pt, iThreads)) {
          PrintRow(szName, kThreadQp, pt);
        } else {
          printf("    %s: encoding failed\n", szName);
        }
      }
    }
  }
  for (const Res &r : kRes) {
    if ((which != "all" && which != r.pszName) || section == "qp" || section == "speed" ||
        section == "hash")
      continue;
    const int32_t iRateFrames = iFrames > kRateMinFrames ? iFrames : kRateMinFrames;
    for (const Clip &clip : kClips) {
      if (!clip.bScreen) continue;
      const std::vector<std::string> frames =
          Render(clip.Source(r.iW, r.iH), r.iW, r.iH, iRateFrames);
      if (frames.size() != static_cast<size_t>(iRateFrames)) {
        printf("%dx%d %s: could not render the clip with ffmpeg\n", r.iW, r.iH, clip.pszName);
        continue;
      }
      printf("%dx%d %s, rate control, %d frames\n", r.iW, r.iH, clip.pszName, iRateFrames);
      RateSection(frames, r.iW, r.iH);
    }
  }
  // Speed: a screen and a natural clip, under rate control; the low rate on natural 1080p was
  // where four threads once ran slower than one. The hash section codes the same clips and prints
  // only our stream hashes by thread count, to compare builds: a speed change keeps them.
  const Clip *const apSpeedClips[] = {&kClips[0], &kClips[2], &kClips[3]};
  const bool bHash = section == "hash";
  for (const Res &r : kRes) {
    if ((which != "all" && which != r.pszName) ||
        (section != "all" && section != "speed" && !bHash))
      continue;
    for (const Clip *pClip : apSpeedClips) {
      if (std::string(pClip->pszName).find(clipPart) == std::string::npos) continue;
      const std::vector<std::string> frames =
          Render(pClip->Source(r.iW, r.iH), r.iW, r.iH, iFrames);
      if (frames.size() != static_cast<size_t>(iFrames)) {
        printf("%dx%d %s: could not render the clip with ffmpeg\n", r.iW, r.iH, pClip->pszName);
        continue;
      }
      if (!bHash) {
        printf(
            "%dx%d %s, speed by threads, %d frames, best of 3 (idle: share of the frame our "
            "threads had no job)\n",
            r.iW, r.iH, pClip->pszName, iFrames);
      }
      for (int32_t iKbps : {500, 2000}) {
        if (!bHash) {
          SpeedSection(frames, r.iW, r.iH, pClip->bScreen, iKbps);
          continue;
        }
        printf("%dx%d %s, %d kbit/s, stream hash by threads:", r.iW, r.iH, pClip->pszName, iKbps);
        for (int32_t iThreads = 1; iThreads <= 4; ++iThreads) {
          SpeedPoint pt{};
          if (SpeedOurs(frames, r.iW, r.iH, pClip->bScreen, iKbps, iThreads, &pt)) {
            printf(" %016llx", static_cast<unsigned long long>(pt.ullHash));
          } else {
            printf(" FAILED");
          }
        }
        printf("\n");
      }
    }
  }
  return 0;
}
