// Prints the software encoder's speed for intra (IDR) frames at 720p and 1080p, in frames per
// second, for a screen-like picture and a detailed natural-like picture.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <utility>
#include <cstdint>
#include <vector>

#include "codec/h264/iqv264e_api.h"

namespace {

void *BenchMalloc(uint64_t, uint32_t uiSize) {
  return malloc(uiSize);
}
void BenchFree(uint64_t, void *p) {
  free(p);
}
void BenchLog(uint64_t, int32_t, const char *, ...) {}
void BenchStream(uint64_t ullUser, int32_t, const tagIQV264E_NAL *pNal) {
  *reinterpret_cast<int64_t *>(ullUser) += pNal->iSize;
}

// Screen-like: flat background, bars, fine text-like strokes. Natural-like: gradients, noise.
std::vector<uint8_t> MakePicture(int32_t iW, int32_t iH, bool bScreen, uint32_t uiSeed) {
  std::vector<uint8_t> pic(static_cast<size_t>(iW) * iH * 3 / 2);
  uint32_t x = uiSeed * 2654435761u + 1;
  auto Rand = [&x]() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int32_t r = 0; r < iH; ++r) {
    for (int32_t c = 0; c < iW; ++c) {
      uint8_t v = 0;
      if (bScreen) {
        const bool bBar = r < iH / 12;
        const bool bText = (r / 3) % 8 < 3 && (c / 2) % 7 < 3 && r > iH / 6 && (r / 24) % 3 != 2;
        v = bBar ? 60 : (bText ? 20 : 235);
      } else {
        v = static_cast<uint8_t>((c * 255 / iW + r * 128 / iH + (Rand() & 31)) & 0xFF);
      }
      pic[static_cast<size_t>(r) * iW + c] = v;
    }
  }
  for (size_t i = static_cast<size_t>(iW) * iH; i < pic.size(); ++i) {
    pic[i] = static_cast<uint8_t>(bScreen ? 128 : 96 + (Rand() & 63));
  }
  return pic;
}

void Run(int32_t iW, int32_t iH, bool bScreen, int32_t iQuality, int32_t bFast, int32_t iQp,
         int32_t iFrames, int32_t iThreads = 1) {
  int64_t llBytes = 0;
  tagIQV264E_INIT_PARAM ip{};
  ip.ullUserData = reinterpret_cast<uint64_t>(&llBytes);
  ip.iMaxWidth = iW;
  ip.iMaxHeight = iH;
  ip.iRefNum = 1;
  ip.MallocFxn = BenchMalloc;
  ip.FreeFxn = BenchFree;
  ip.LogFxn = BenchLog;
  ip.StreamFxn = BenchStream;
  ip.iThreadNum = iThreads;
  ip.iShortTermRefFrmCnt = 1;
  IQV264E_HANDLE h = nullptr;
  if (IQV264E_Create(&h, &ip) != 0) {
    printf("create failed\n");
    return;
  }
  tagIQV264E_CTRL_PARAM c{};
  c.iQuality = bFast ? 0 : iQuality;
  c.iImgWidth = iW;
  c.iImgHeight = iH;
  c.iImgStride = iW;
  c.iBitRate = 4000;
  c.iMaxBitRate = 8000;
  c.fFrameRate = 30.0f;
  c.iKeyInterval = 1;
  c.eProfile = IQV264E_PROFILE_BASELINE;
  c.eRcType = 1;
  c.fPeakRatio = 1.5f;
  c.iMinQP = iQp;
  c.iMaxQP = iQp;
  c.isFastEncode = bFast;
  if (IQV264E_Control(h, IQV264E_CTRL_SET, &c) != 0) {
    printf("control failed\n");
    IQV264E_Delete(h);
    return;
  }
  std::vector<std::vector<uint8_t>> pics;
  for (int32_t i = 0; i < 4; ++i)
    pics.push_back(MakePicture(iW, iH, bScreen, static_cast<uint32_t>(i)));
  const auto t0 = std::chrono::steady_clock::now();
  for (int32_t f = 0; f < iFrames; ++f) {
    const std::vector<uint8_t> &p = pics[static_cast<size_t>(f) % pics.size()];
    tagIQV264E_INARGS in{};
    in.pucY = p.data();
    in.pucU = p.data() + static_cast<size_t>(iW) * iH;
    in.pucV = in.pucU + static_cast<size_t>(iW) * iH / 4;
    tagIQV264E_OUTARGS out{};
    if (IQV264E_Encode(h, &in, &out) != 0) {
      printf("encode failed\n");
      break;
    }
  }
  const double dSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  IQV264E_Delete(h);
  printf("%5dx%-5d %-7s %-9s QP %2d  %d thr  %6.2f fps  %8.2f ms/frame  %8.1f kB/frame\n", iW, iH,
         bScreen ? "screen" : "natural", bFast ? "fast" : (iQuality == 3 ? "quality3" : "quality1"),
         iQp, iThreads, iFrames / dSec, 1000.0 * dSec / iFrames, llBytes / 1024.0 / iFrames);
}

}  // namespace

int main(int argc, char **argv) {
  const int32_t iFrames = argc > 1 ? atoi(argv[1]) : 20;
  printf("IQV264E intra (IDR) encoding, one thread, %d frames per line\n", iFrames);
  for (const auto &size : {std::pair<int32_t, int32_t>{1280, 720}, {1920, 1080}}) {
    for (bool bScreen : {true, false}) {
      Run(size.first, size.second, bScreen, 1, 0, 28, iFrames);
      Run(size.first, size.second, bScreen, 3, 0, 28, iFrames);
      Run(size.first, size.second, bScreen, 0, 1, 28, iFrames);
    }
  }
  printf("Worker threads: one band of macroblock rows per thread\n");
  for (const auto &size : {std::pair<int32_t, int32_t>{1280, 720}, {1920, 1080}}) {
    for (int32_t bFast : {0, 1}) {
      for (int32_t iThreads : {1, 2, 4})
        Run(size.first, size.second, false, 1, bFast, 28, iFrames, iThreads);
    }
  }
  return 0;
}
