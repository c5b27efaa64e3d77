// Prints milliseconds per 1920 x 1080 frame for the channel's pre-processing steps (crop, scale,
// format conversion, mirror, the whole module) beside libyuv's own calls on the same frames in
// the same run. Each figure is the best of three rounds.
#include <libyuv.h>
#include <stdio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/channel/core/video_frame.h"
#include "engine/channel/processing/processing_clock.h"
#include "engine/channel/processing/spatial_resampler.h"
#include "engine/channel/processing/video_conversion.h"
#include "engine/channel/processing/video_processing.h"

namespace {

using vxe_engine::channel::VideoFrame;

constexpr uint32_t kW = 1920, kH = 1080;
constexpr int kFrames = 60;

int64_t g_llNowMs = 1700000000000;
int64_t BenchNow() {
  return g_llNowMs += 100;  // every frame on time: none is dropped
}

std::vector<uint8_t> Picture(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  return out;
}

double BestMs(const std::function<void()> &fnStep) {
  double dBest = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i)
      fnStep();
    const double dMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (dMs / kFrames < dBest) dBest = dMs / kFrames;
  }
  return dBest;
}

void Row(const char *pszStep, double dOurs, const char *pszLibyuv, double dLibyuv) {
  printf("%-34s %8.3f   %-30s %8.3f\n", pszStep, dOurs, pszLibyuv, dLibyuv);
}

}  // namespace

int main() {
  vxe_engine::channel::SetProcessingClock(BenchNow);
  const size_t uiSize = kW * kH * 3 / 2;
  const std::vector<uint8_t> i420 = Picture(uiSize);
  const std::vector<uint8_t> nv12 = Picture(uiSize);
  std::vector<uint8_t> out(uiSize + 64), lib(uiSize + 64);
  const uint8_t *sy = i420.data(), *su = sy + kW * kH, *sv = su + kW * kH / 4;
  printf("ms per %ux%u frame (best of 3 x %d frames)\n", kW, kH, kFrames);
  printf("%-34s %8s   %-30s %8s\n", "step", "ms", "libyuv", "ms");

  // Crop 1080 -> 1072 rows (centred: 4 above, 4 below).
  const uint32_t uiCh = 1072;
  Row("crop ConvertI420ToI420 ->1920x1072",
      BestMs([&] { vxe_engine::ConvertI420ToI420(sy, kW, kH, out.data(), kW, uiCh); }),
      "ConvertToI420 crop", BestMs([&] {
        uint8_t *d = lib.data();
        libyuv::ConvertToI420(sy, uiSize, d, kW, d + kW * uiCh, kW / 2, d + kW * uiCh * 5 / 4,
                              kW / 2, 0, 4, kW, kH, kW, uiCh, libyuv::kRotate0,
                              libyuv::FOURCC_I420);
      }));

  // Format change: NV12 to I420, the engine's own converter and the libyuv-backed type.
  Row("convert NV12 (own, type 17)", BestMs([&] {
        vxe_engine::ConvertToI420(vxe_engine::kVideoTypeNV12Own, nv12.data(), kW, kH, out.data(), 0,
                                  0);
      }),
      "NV12ToI420", BestMs([&] {
        uint8_t *d = lib.data();
        libyuv::NV12ToI420(nv12.data(), kW, nv12.data() + kW * kH, kW, d, kW, d + kW * kH, kW / 2,
                           d + kW * kH * 5 / 4, kW / 2, kW, kH);
      }));
  Row("convert NV12 (libyuv, type 13)", BestMs([&] {
        vxe_engine::ConvertToI420(vxe_engine::kVideoTypeNV12, nv12.data(), kW, kH, out.data(), 0,
                                  0);
      }),
      "NV12ToI420", BestMs([&] {
        uint8_t *d = lib.data();
        libyuv::NV12ToI420(nv12.data(), kW, nv12.data() + kW * kH, kW, d, kW, d + kW * kH, kW / 2,
                           d + kW * kH * 5 / 4, kW / 2, kW, kH);
      }));

  // Mirror.
  Row("mirror MirrorI420LeftRight",
      BestMs([&] { vxe_engine::MirrorI420LeftRight(sy, out.data(), kW, kH); }), "I420Mirror",
      BestMs([&] {
        uint8_t *d = lib.data();
        libyuv::I420Mirror(sy, kW, su, kW / 2, sv, kW / 2, d, kW, d + kW * kH, kW / 2,
                           d + kW * kH * 5 / 4, kW / 2, kW, kH);
      }));

  VideoFrame in;
  in.CopyBuffer(i420.data(), static_cast<uint32_t>(uiSize));
  in.SetRawType(vxe_engine::kVideoI420);
  in._width = in._targetWidth = kW;
  in._height = in._targetHeight = kH;
  auto LibyuvScale = [&](uint32_t dw, uint32_t dh) {
    uint8_t *d = lib.data();
    libyuv::I420Scale(sy, kW, su, kW / 2, sv, kW / 2, kW, kH, d, dw, d + dw * dh, dw / 2,
                      d + dw * dh * 5 / 4, dw / 2, dw, dh, libyuv::kFilterBox);
  };

  // Scale through the resampler: the resizer path and the crop-and-halve path.
  {
    vxe_engine::channel::VPMSimpleSpatialResampler stRes;
    VideoFrame stOut;
    stRes.SetTargetFrameSize(1280, 720);
    Row("scale resampler ->1280x720", BestMs([&] { stRes.ResampleFrame(in, stOut, 0); }),
        "I420Scale box ->1280x720", BestMs([&] { LibyuvScale(1280, 720); }));
  }
  {
    vxe_engine::channel::VPMSimpleSpatialResampler stRes;
    VideoFrame stOut;
    stRes.SetInputFrameResampleMode(vxe_engine::channel::kNoRescaling);
    stRes.SetTargetFrameSize(960, 540);
    Row("scale resampler halve ->960x540", BestMs([&] { stRes.ResampleFrame(in, stOut, 0); }),
        "I420Scale box ->960x540", BestMs([&] { LibyuvScale(960, 540); }));
  }

  // The whole module: decimation check, table row, scale, aligned copy (and mirror).
  for (int iMirror : {0, 1}) {
    vxe_engine::channel::VideoProcessingModule *pModule =
        vxe_engine::channel::VideoProcessingModule::Create(0);
    if (pModule == nullptr) return 1;
    pModule->SetTargetResolution(1280, 720, 30);
    pModule->EnableMirrorLeftRight(iMirror);
    vxe_engine::channel::VideoFrame *pOut = nullptr;
    if (pModule->PreprocessFrame(&in, &pOut, 0) != 0 || pOut->_width != 1280) {
      printf("PreprocessFrame to 1280x720 failed\n");
      return 1;
    }
    Row(iMirror ? "PreprocessFrame ->1280x720 mirror" : "PreprocessFrame ->1280x720",
        BestMs([&] { pModule->PreprocessFrame(&in, &pOut, 0); }),
        iMirror ? "I420Scale + I420Mirror" : "I420Scale box ->1280x720", BestMs([&] {
          LibyuvScale(1280, 720);
          if (iMirror) {
            uint8_t *d = lib.data(), *o = out.data();
            libyuv::I420Mirror(d, 1280, d + 1280 * 720, 640, d + 1280 * 720 * 5 / 4, 640, o, 1280,
                               o + 1280 * 720, 640, o + 1280 * 720 * 5 / 4, 640, 1280, 720);
          }
        }));
    pModule->SetTargetResolution(960, 544, 30);
    if (pModule->PreprocessFrame(&in, &pOut, 0) != 0 || pOut->_width != 960) {
      printf("PreprocessFrame to the 960x540 table row failed\n");
      return 1;
    }
    Row(iMirror ? "PreprocessFrame table 960x544 mir" : "PreprocessFrame table 960x544",
        BestMs([&] { pModule->PreprocessFrame(&in, &pOut, 0); }), "I420Scale box ->960x540",
        BestMs([&] { LibyuvScale(960, 540); }));
    vxe_engine::channel::VideoProcessingModule::Destroy(pModule);
  }
  vxe_engine::channel::SetProcessingClock(nullptr);
  return 0;
}
