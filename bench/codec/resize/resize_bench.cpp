// Prints the resizer's cost per frame (RESIZE_Zoom, stretch mode, type 4) for 2560x1440 ->
// 1920x1080 and 1920x1080 -> 1280x720, beside a direct libyuv I420Scale (box filter) of the same
// frames in the same process; the ratio is the wrapper's overhead.
#include <libyuv/scale.h>
#include <stdio.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "codec/resize/resize_api.h"

namespace {

struct Frame {
  uint32_t uiW, uiH;
  std::vector<uint8_t> buf;
  uint8_t *p[3];
  Frame(uint32_t w, uint32_t h) : uiW(w), uiH(h), buf(size_t{w} * h * 3 / 2 + 64) {
    uint8_t *base = buf.data() + (16 - reinterpret_cast<uintptr_t>(buf.data()) % 16) % 16;
    p[0] = base;
    p[1] = base + size_t{w} * h;
    p[2] = p[1] + size_t{w} * h / 4;
    for (size_t i = 0; i < size_t{w} * h * 3 / 2; ++i)
      base[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  }
};

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Run(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  constexpr int kFrames = 200;
  Frame src(sw, sh);
  Frame dst(dw, dh);
  uint32_t uiSize = 0;
  if (RESIZE_QuerryMem(4, sw, sh, sw, dw, dh, dw, &uiSize, 0) != 0) return;
  std::vector<uint8_t> block(uiSize);
  RESIZE_HANDLE h = nullptr;
  if (RESIZE_Create(&h, 0, 4, sw, sh, sw, dw, dh, dw, block.data(), uiSize, nullptr, 0) != 0) {
    printf("create failed\n");
    return;
  }
  tagRESIZE_PLANES s{src.p[0], src.p[1], src.p[2]};
  tagRESIZE_PLANES d{dst.p[0], dst.p[1], dst.p[2]};
  double dBest[2] = {1e9, 1e9};
  for (int round = 0; round < 3; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i)
      RESIZE_Zoom(h, &s, &d, 0);
    const double dZoom = Seconds(t0) / kFrames;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
      libyuv::I420Scale(src.p[0], static_cast<int>(sw), src.p[1], static_cast<int>(sw / 2),
                        src.p[2], static_cast<int>(sw / 2), static_cast<int>(sw),
                        static_cast<int>(sh), dst.p[0], static_cast<int>(dw), dst.p[1],
                        static_cast<int>(dw / 2), dst.p[2], static_cast<int>(dw / 2),
                        static_cast<int>(dw), static_cast<int>(dh), libyuv::kFilterBox);
    }
    const double dDirect = Seconds(t0) / kFrames;
    if (dZoom < dBest[0]) dBest[0] = dZoom;
    if (dDirect < dBest[1]) dBest[1] = dDirect;
  }
  printf("%ux%u -> %ux%u: RESIZE_Zoom %.3f ms/frame, I420Scale %.3f ms/frame, overhead x%.3f\n", sw,
         sh, dw, dh, dBest[0] * 1e3, dBest[1] * 1e3, dBest[0] / dBest[1]);
}

}  // namespace

int main() {
  Run(2560, 1440, 1920, 1080);
  Run(1920, 1080, 1280, 720);
  return 0;
}
