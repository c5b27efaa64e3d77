// Shared pieces of the processing tests: I420 pictures (random, or rendered by ffmpeg), frames
// that hold them, PSNR, and ffmpeg as the independent scaler.
#ifndef LUMORA_TESTS_ENGINE_CHANNEL_PROCESSING_TEST_UTIL_H
#define LUMORA_TESTS_ENGINE_CHANNEL_PROCESSING_TEST_UTIL_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/channel/core/video_frame.h"

namespace vxe_engine {
namespace processing_test {

using Bytes = std::vector<uint8_t>;

inline size_t I420Size(uint32_t w, uint32_t h) {
  return static_cast<size_t>(w) * h + 2 * static_cast<size_t>(w / 2) * (h / 2);
}

inline Bytes RandomBytes(size_t n, uint32_t uiSeed) {
  std::mt19937 rng(uiSeed);
  Bytes out(n);
  for (uint8_t &b : out)
    b = static_cast<uint8_t>(rng());
  return out;
}

// Every sample its own position-derived value, so any misplaced sample shows.
inline Bytes PatternI420(uint32_t w, uint32_t h) {
  Bytes out(I420Size(w, h));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint8_t>((i * 7 + i / 13) & 0xFF);
  return out;
}

// Fills a frame with a w x h I420 picture (raw type I420).
inline void FillFrame(channel::VideoFrame &stFrame, const Bytes &picture, uint32_t w, uint32_t h) {
  ASSERT_EQ(stFrame.CopyBuffer(picture.data(), static_cast<uint32_t>(picture.size())), 0);
  stFrame.SetRawType(kVideoI420);
  stFrame._width = stFrame._targetWidth = w;
  stFrame._height = stFrame._targetHeight = h;
}

inline Bytes FrameBytes(const channel::VideoFrame &stFrame) {
  return Bytes(stFrame._buffer, stFrame._buffer + stFrame._length);
}

inline double Psnr(const uint8_t *a, const uint8_t *b, size_t n) {
  double dSse = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    dSse += d * d;
  }
  if (dSse == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / dSse);
}

inline int RunCommand(const std::string &cmd) {
  return std::system(cmd.c_str());
}

// A scratch directory removed with the object.
class TempDir {
 public:
  TempDir() {
    char szTemplate[] = "/tmp/lumora_processing_XXXXXX";
    const char *psz = mkdtemp(szTemplate);
    if (psz != nullptr) m_path = psz;
  }
  ~TempDir() {
    if (!m_path.empty()) RunCommand("rm -rf '" + m_path + "'");
  }
  const std::string &Path() const { return m_path; }

 private:
  std::string m_path;
};

inline bool ReadFile(const std::string &path, Bytes *pOut) {
  FILE *pFile = std::fopen(path.c_str(), "rb");
  if (pFile == nullptr) return false;
  pOut->clear();
  uint8_t aBuf[65536];
  size_t n = 0;
  while ((n = std::fread(aBuf, 1, sizeof(aBuf), pFile)) > 0)
    pOut->insert(pOut->end(), aBuf, aBuf + n);
  std::fclose(pFile);
  return true;
}

inline bool WriteFile(const std::string &path, const Bytes &data) {
  FILE *pFile = std::fopen(path.c_str(), "wb");
  if (pFile == nullptr) return false;
  const bool bOk = std::fwrite(data.data(), 1, data.size(), pFile) == data.size();
  return std::fclose(pFile) == 0 && bOk;
}

// ffmpeg must be installed (scripts/test installs it); a missing ffmpeg fails the test.
inline bool HaveFfmpeg() {
  return RunCommand("command -v ffmpeg >/dev/null 2>&1") == 0;
}

// One frame of ffmpeg's testsrc2 pattern (moving colour bars and text) at w x h, I420.
inline Bytes FfmpegTestPicture(const TempDir &dir, uint32_t w, uint32_t h) {
  const std::string out =
      dir.Path() + "/src_" + std::to_string(w) + "x" + std::to_string(h) + ".yuv";
  const std::string cmd =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" +
      std::to_string(h) + ":rate=30 -frames:v 1 -pix_fmt yuv420p -f rawvideo '" + out + "'";
  Bytes picture;
  if (RunCommand(cmd) != 0 || !ReadFile(out, &picture)) return {};
  return picture;
}

// ffmpeg's scaler (the given swscale flags) applied to a w x h I420 picture.
inline Bytes FfmpegScale(const TempDir &dir, const Bytes &picture, uint32_t w, uint32_t h,
                         uint32_t dw, uint32_t dh, const std::string &flags) {
  const std::string in = dir.Path() + "/in.yuv";
  const std::string out = dir.Path() + "/out.yuv";
  if (!WriteFile(in, picture)) return {};
  const std::string cmd = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p -s " +
                          std::to_string(w) + "x" + std::to_string(h) + " -i '" + in +
                          "' -vf scale=" + std::to_string(dw) + ":" + std::to_string(dh) +
                          ":flags=" + flags + " -f rawvideo -pix_fmt yuv420p '" + out + "'";
  Bytes scaled;
  if (RunCommand(cmd) != 0 || !ReadFile(out, &scaled)) return {};
  return scaled;
}

}  // namespace processing_test
}  // namespace vxe_engine

#endif  // LUMORA_TESTS_ENGINE_CHANNEL_PROCESSING_TEST_UTIL_H
