// Helpers shared by the encoder's tests: callbacks that record what the encoder hands out, an
// owning handle, test pictures from ffmpeg, and running ffmpeg as the independent decoder.
#ifndef LUMORA_TESTS_CODEC_H264_ENCODER_TEST_UTIL_H
#define LUMORA_TESTS_CODEC_H264_ENCODER_TEST_UTIL_H

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "codec/h264/iqv264e_api.h"

namespace enc_test {

// Everything one encoder (or one IQV264E_GetSpsPps call) handed to its callbacks.
struct Capture {
  std::vector<std::pair<int, std::string>> logs;  // level, formatted text
  std::vector<std::vector<uint8_t>> nals;         // bytes of every NAL unit, start code included
  std::vector<tagIQV264E_NAL> records;            // the records (pointers are stale afterwards)
  std::vector<int32_t> parts;
  std::vector<uint64_t> userWords;
  int64_t allocs = 0;
  int64_t frees = 0;
  int64_t failAt = -1;  // the allocation with this number (from 0) fails

  std::string Stream() const {
    std::string s;
    for (const auto &n : nals)
      s.append(reinterpret_cast<const char *>(n.data()), n.size());
    return s;
  }
  bool Logged(int iLevel, const std::string &text) const {
    for (const auto &l : logs) {
      if (l.first == iLevel && l.second == text) return true;
    }
    return false;
  }
  std::string LastError() const {
    for (auto it = logs.rbegin(); it != logs.rend(); ++it) {
      if (it->first == IQVVIDEO_ALG_LOG_ERROR) return it->second;
    }
    return "";
  }
};

inline Capture *CaptureOf(uint64_t ullUser) {
  return reinterpret_cast<Capture *>(ullUser);
}

inline void *TestMalloc(uint64_t ullUser, uint32_t uiSize) {
  Capture *c = CaptureOf(ullUser);
  if (c != nullptr) {
    if (c->failAt >= 0 && c->allocs == c->failAt) {
      ++c->allocs;
      return nullptr;
    }
    ++c->allocs;
  }
  return malloc(uiSize);
}

inline void TestFree(uint64_t ullUser, void *p) {
  Capture *c = CaptureOf(ullUser);
  if (c != nullptr && p != nullptr) ++c->frees;
  free(p);
}

inline void TestLog(uint64_t ullUser, int32_t iLevel, const char *pszFormat, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, pszFormat);
  vsnprintf(buf, sizeof(buf), pszFormat, ap);
  va_end(ap);
  Capture *c = CaptureOf(ullUser);
  if (c != nullptr) c->logs.emplace_back(iLevel, buf);
}

inline void TestStream(uint64_t ullUser, int32_t iPart, const tagIQV264E_NAL *pNal) {
  Capture *c = CaptureOf(ullUser);
  c->nals.emplace_back(pNal->pucData, pNal->pucData + pNal->iSize);
  c->records.push_back(*pNal);
  c->parts.push_back(iPart);
  c->userWords.push_back(ullUser);
}

inline tagIQV264E_INIT_PARAM InitRecord(Capture *c, int32_t iMaxW, int32_t iMaxH) {
  tagIQV264E_INIT_PARAM p{};
  p.ullUserData = reinterpret_cast<uint64_t>(c);
  p.iMaxWidth = iMaxW;
  p.iMaxHeight = iMaxH;
  p.iRefNum = 1;
  p.MallocFxn = TestMalloc;
  p.FreeFxn = TestFree;
  p.LogFxn = TestLog;
  p.StreamFxn = TestStream;
  p.iThreadNum = 1;
  p.iShortTermRefFrmCnt = 1;
  return p;
}

// A control record that every check accepts: intra quality 1, fixed QP when iQp > 0.
inline tagIQV264E_CTRL_PARAM CtrlRecord(int32_t iW, int32_t iH, int32_t iQp = 0) {
  tagIQV264E_CTRL_PARAM c{};
  c.iQuality = 1;
  c.iImgWidth = iW;
  c.iImgHeight = iH;
  c.iImgStride = iW;
  c.iBitRate = 2000;
  c.iMaxBitRate = 4000;
  c.fFrameRate = 25.0f;
  c.iKeyInterval = 1;
  c.eProfile = IQV264E_PROFILE_BASELINE;
  c.eRcType = 1;
  c.fPeakRatio = 1.5f;
  c.fSkipThresh = 3.0f;
  c.iMinQP = iQp;
  c.iMaxQP = iQp;
  return c;
}

// Owns an encoder handle.
class Encoder {
 public:
  Encoder() = default;
  Encoder(const Encoder &) = delete;
  Encoder &operator=(const Encoder &) = delete;
  ~Encoder() { Reset(); }
  uint32_t Create(const tagIQV264E_INIT_PARAM &p) {
    Reset();
    return IQV264E_Create(&m_h, &p);
  }
  void Reset() {
    if (m_h != nullptr) IQV264E_Delete(m_h);
    m_h = nullptr;
  }
  IQV264E_HANDLE Get() const { return m_h; }
  IQV264E_HANDLE Release() {
    IQV264E_HANDLE h = m_h;
    m_h = nullptr;
    return h;
  }

 private:
  IQV264E_HANDLE m_h = nullptr;
};

// An I420 picture with its planes packed.
struct Picture {
  int32_t iW = 0;
  int32_t iH = 0;
  std::vector<uint8_t> data;
  const uint8_t *Y() const { return data.data(); }
  const uint8_t *U() const { return data.data() + static_cast<size_t>(iW) * iH; }
  const uint8_t *V() const { return U() + static_cast<size_t>(iW) * iH / 4; }
};

inline tagIQV264E_INARGS InArgs(const Picture &pic) {
  tagIQV264E_INARGS in{};
  in.pucY = pic.Y();
  in.pucU = pic.U();
  in.pucV = pic.V();
  for (int32_t &i : in.iLTRFIdxArray)
    i = -1;
  return in;
}

// The reconstruction of the output record, packed like a Picture.
inline Picture Reconstruction(const tagIQV264E_OUTARGS &out, int32_t iW, int32_t iH) {
  Picture p;
  p.iW = iW;
  p.iH = iH;
  p.data.resize(static_cast<size_t>(iW) * iH * 3 / 2);
  uint8_t *pucY = p.data.data();
  for (int32_t y = 0; y < iH; ++y) {
    memcpy(pucY + static_cast<size_t>(y) * iW,
           out.pucRecY + static_cast<ptrdiff_t>(y) * out.iRecStrideY, static_cast<size_t>(iW));
  }
  uint8_t *pucU = pucY + static_cast<size_t>(iW) * iH;
  uint8_t *pucV = pucU + static_cast<size_t>(iW) * iH / 4;
  for (int32_t y = 0; y < iH / 2; ++y) {
    for (int32_t x = 0; x < iW / 2; ++x) {
      const uint8_t *pucPair = out.pucRecUV + static_cast<ptrdiff_t>(y) * out.iRecStrideUV + 2 * x;
      pucU[y * (iW / 2) + x] = pucPair[0];
      pucV[y * (iW / 2) + x] = pucPair[1];
    }
  }
  return p;
}

// Runs a shell command; returns its exit status and what it wrote to stderr.
inline int RunCommand(const std::string &cmd, std::string *pErr) {
  const std::string full = cmd + " 2>&1";
  FILE *p = popen(full.c_str(), "r");
  if (p == nullptr) return -1;
  std::string out;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
    out.append(buf, n);
  const int status = pclose(p);
  if (pErr != nullptr) *pErr = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool HaveFfmpeg() {
  return RunCommand("command -v ffmpeg >/dev/null", nullptr) == 0;
}

// A table-driven test that runs ffmpeg: fails where ffmpeg is not installed.
template <typename Case>
class FfmpegTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_FAIL() << "ffmpeg is not installed";
  }
};

inline bool WriteFile(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

inline bool ReadFile(const std::string &path, std::string *pOut) {
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::string s;
  char buf[65536];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    s.append(buf, n);
  fclose(f);
  *pOut = std::move(s);
  return true;
}

// A scratch directory removed with its files at the end of its scope.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/lumora_enc_XXXXXX";
    const char *p = mkdtemp(tmpl);
    if (p != nullptr) m_path = p;
  }
  ~TempDir() {
    if (!m_path.empty()) RunCommand("rm -rf '" + m_path + "'", nullptr);
  }
  const std::string &Path() const { return m_path; }
  std::string File(const std::string &name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Frames of an I420 file of the given size.
inline std::vector<Picture> SplitFrames(const std::string &bytes, int32_t iW, int32_t iH) {
  std::vector<Picture> frames;
  const size_t frame = static_cast<size_t>(iW) * iH * 3 / 2;
  for (size_t off = 0; off + frame <= bytes.size(); off += frame) {
    Picture p;
    p.iW = iW;
    p.iH = iH;
    p.data.assign(bytes.begin() + static_cast<ptrdiff_t>(off),
                  bytes.begin() + static_cast<ptrdiff_t>(off + frame));
    frames.push_back(std::move(p));
  }
  return frames;
}

// Renders iFrames frames of an ffmpeg lavfi source at the given size (I420).
inline std::vector<Picture> Render(const TempDir &dir, const std::string &source, int32_t iW,
                                   int32_t iH, int32_t iFrames, std::string *pErr) {
  const std::string path =
      dir.File("src_" + std::to_string(iW) + "x" + std::to_string(iH) + ".yuv");
  const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i \"" + source + "\" -frames:v " +
                          std::to_string(iFrames) + " -s " + std::to_string(iW) + "x" +
                          std::to_string(iH) + " -pix_fmt yuv420p -f rawvideo '" + path + "'";
  if (RunCommand(cmd, pErr) != 0) return {};
  std::string bytes;
  if (!ReadFile(path, &bytes)) return {};
  return SplitFrames(bytes, iW, iH);
}

// Decodes a stream with ffmpeg into I420 frames; bLoopFilter false skips deblocking.
inline bool Decode(const TempDir &dir, const std::string &stream, bool bStrict, bool bLoopFilter,
                   int32_t iW, int32_t iH, std::vector<Picture> *pFrames, std::string *pErr) {
  const std::string in = dir.File("stream.h264");
  const std::string out = dir.File("decoded.yuv");
  if (!WriteFile(in, stream)) return false;
  std::string cmd = "ffmpeg -nostdin -v error -y";
  if (bStrict) cmd += " -err_detect explode";
  if (!bLoopFilter) cmd += " -skip_loop_filter all";
  cmd += " -f h264 -i '" + in + "' -f rawvideo -pix_fmt yuv420p '" + out + "'";
  if (RunCommand(cmd, pErr) != 0) return false;
  std::string bytes;
  if (!ReadFile(out, &bytes)) return false;
  *pFrames = SplitFrames(bytes, iW, iH);
  return true;
}

inline double Psnr(const Picture &a, const Picture &b) {
  double dSse = 0.0;
  const size_t n = a.data.size() < b.data.size() ? a.data.size() : b.data.size();
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a.data[i]) - static_cast<double>(b.data[i]);
    dSse += d * d;
  }
  if (dSse <= 0.0) return 100.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / dSse);
}

// First differing sample as "plane (x, y): a vs b", or "" when the pictures are equal.
inline std::string FirstDifference(const Picture &a, const Picture &b) {
  if (a.data.size() != b.data.size()) return "sizes differ";
  const size_t luma = static_cast<size_t>(a.iW) * a.iH;
  for (size_t i = 0; i < a.data.size(); ++i) {
    if (a.data[i] == b.data[i]) continue;
    const char *plane = i < luma ? "Y" : (i < luma + luma / 4 ? "U" : "V");
    const size_t idx = i < luma ? i : (i - luma) % (luma / 4);
    const int32_t w = i < luma ? a.iW : a.iW / 2;
    return std::string(plane) + " (" + std::to_string(idx % static_cast<size_t>(w)) + ", " +
           std::to_string(idx / static_cast<size_t>(w)) + "): " + std::to_string(a.data[i]) +
           " vs " + std::to_string(b.data[i]);
  }
  return "";
}

}  // namespace enc_test

#endif  // LUMORA_TESTS_CODEC_H264_ENCODER_TEST_UTIL_H
