// Prints the reference-stream parser's speed in NAL units per second on a 1080p stream of the
// system's encoder (parameter sets and slices of 600-byte slices, so many units per frame).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "codec/h264/iqv264e_api.h"
#include "codec/h264/parser/iqv264dref_api.h"

namespace {

void *BenchMalloc(uint64_t, uint32_t uiSize) {
  return malloc(uiSize);
}
void BenchFree(uint64_t, void *p) {
  free(p);
}
void BenchLog(uint64_t, int32_t, const char *, ...) {}
void BenchStream(uint64_t ullUser, int32_t, const tagIQV264E_NAL *pNal) {
  auto *pUnits = reinterpret_cast<std::vector<std::vector<uint8_t>> *>(ullUser);
  pUnits->emplace_back(pNal->pucData, pNal->pucData + pNal->iSize);
}

}  // namespace

int main() {
  constexpr int32_t kW = 1920;
  constexpr int32_t kH = 1080;
  std::vector<std::vector<uint8_t>> units;
  tagIQV264E_INIT_PARAM ip{};
  ip.ullUserData = reinterpret_cast<uint64_t>(&units);
  ip.iMaxWidth = kW;
  ip.iMaxHeight = kH;
  ip.iRefNum = 1;
  ip.MallocFxn = BenchMalloc;
  ip.FreeFxn = BenchFree;
  ip.LogFxn = BenchLog;
  ip.StreamFxn = BenchStream;
  ip.iThreadNum = 1;
  ip.iShortTermRefFrmCnt = 1;
  IQV264E_HANDLE hEnc = nullptr;
  if (IQV264E_Create(&hEnc, &ip) != 0) return 1;
  tagIQV264E_CTRL_PARAM c{};
  c.iQuality = 0;
  c.iImgWidth = kW;
  c.iImgHeight = kH;
  c.iImgStride = kW;
  c.iBitRate = 4000;
  c.iMaxBitRate = 8000;
  c.fFrameRate = 25.0f;
  c.iKeyInterval = 1;
  c.iSliceBytes = 600;
  c.eProfile = IQV264E_PROFILE_BASELINE;
  c.eRcType = 1;
  c.fPeakRatio = 1.5f;
  c.fSkipThresh = 3.0f;
  c.iMinQP = 30;
  c.iMaxQP = 30;
  if (IQV264E_Control(hEnc, IQV264E_CTRL_SET, &c) != 0) return 1;
  std::vector<uint8_t> pic(static_cast<size_t>(kW) * kH * 3 / 2);
  for (size_t i = 0; i < pic.size(); ++i)
    pic[i] = static_cast<uint8_t>((i % kW) / 8 * 3 + (i / kW) % 64);
  for (int f = 0; f < 4; ++f) {
    tagIQV264E_INARGS in{};
    in.pucY = pic.data();
    in.pucU = pic.data() + kW * kH;
    in.pucV = in.pucU + kW * kH / 4;
    for (int32_t &i : in.iLTRFIdxArray)
      i = -1;
    tagIQV264E_OUTARGS out{};
    if (IQV264E_Encode(hEnc, &in, &out) != 0) return 1;
  }
  IQV264E_Delete(hEnc);

  tagIQV264DRef_INIT_PARAM init{0, BenchMalloc, BenchFree, BenchLog};
  IQV264DREF_HANDLE hDec = nullptr;
  if (IQV264DRef_Create(&hDec, &init) != 0) return 1;
  size_t uiMax = 0;
  for (const auto &u : units)
    uiMax = u.size() > uiMax ? u.size() : uiMax;
  std::vector<uint8_t> scratch(uiMax);
  constexpr int kRounds = 200;
  int64_t llFailed = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < kRounds; ++r) {
    for (const auto &u : units) {
      memcpy(scratch.data(), u.data(), u.size());  // the parser rewrites the bytes it is given
      tagIQV264DRef_INARGS in{scratch.data(), static_cast<int32_t>(u.size()), 1};
      tagIQV264DRef_OUTARGS out{};
      llFailed += IQV264DRef_Decode(hDec, &in, &out) != 0 ? 1 : 0;
    }
  }
  const double dSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  IQV264DRef_Delete(hDec);
  const double dUnits = static_cast<double>(units.size()) * kRounds;
  printf(
      "1080p stream: %zu units per 4 frames (%zu bytes largest); parser %.0f NAL units/s "
      "(copy included), %lld failed\n",
      units.size(), uiMax, dUnits / dSec, static_cast<long long>(llFailed));
  return 0;
}
