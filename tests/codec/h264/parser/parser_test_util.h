// Helpers of the reference-stream parser's tests: an owning parser handle, and a small writer of
// H.264 units from the syntax tables (parameter sets, slice headers, and slice data made of
// I_PCM macroblocks, skipped macroblocks or zero-motion P_L0_16x16 macroblocks), so that streams
// with P pictures, reordering and marking commands can be built and judged by ffmpeg.
#ifndef LUMORA_TESTS_CODEC_H264_PARSER_PARSER_TEST_UTIL_H
#define LUMORA_TESTS_CODEC_H264_PARSER_PARSER_TEST_UTIL_H

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codec/h264/encoder/encoder_test_util.h"
#include "codec/h264/parser/iqv264dref_api.h"

namespace dref_test {

using enc_test::Capture;

inline tagIQV264DRef_INIT_PARAM InitParam(Capture *c) {
  tagIQV264DRef_INIT_PARAM p{};
  p.ullUserData = reinterpret_cast<uint64_t>(c);
  p.MallocFxn = enc_test::TestMalloc;
  p.FreeFxn = enc_test::TestFree;
  p.LogFxn = enc_test::TestLog;
  return p;
}

// Owns a parser handle; Feed copies the unit, since the parser rewrites the bytes.
class Parser {
 public:
  explicit Parser(Capture *c) { m_uiCreate = IQV264DRef_Create(&m_h, &(m_init = InitParam(c))); }
  Parser(const Parser &) = delete;
  Parser &operator=(const Parser &) = delete;
  ~Parser() {
    if (m_h != nullptr) IQV264DRef_Delete(m_h);
  }
  uint32_t CreateResult() const { return m_uiCreate; }
  IQV264DREF_HANDLE Get() const { return m_h; }
  uint32_t Feed(const std::vector<uint8_t> &unit, int32_t bSingle = 1) {
    std::vector<uint8_t> copy = unit;
    tagIQV264DRef_INARGS in{};
    in.pStream = copy.data();
    in.iStreamSize = static_cast<int32_t>(copy.size());
    in.bSingleNal = bSingle;
    m_out = tagIQV264DRef_OUTARGS{};
    return IQV264DRef_Decode(m_h, &in, &m_out);
  }
  const tagIQV264DRef_OUTARGS &Out() const { return m_out; }
  int32_t Value(int i) const { return m_out.aiValue[i]; }
  std::vector<int32_t> RefPocs() const {
    std::vector<int32_t> v;
    const int32_t n = m_out.aiValue[IQV264DREF_OUT_REF_COUNT];
    for (int32_t i = 0; i < n && i < IQV264DREF_OUT_REF_POCS; ++i)
      v.push_back(m_out.aiValue[IQV264DREF_OUT_REF_POC + i]);
    return v;
  }

 private:
  IQV264DREF_HANDLE m_h = nullptr;
  tagIQV264DRef_INIT_PARAM m_init{};
  uint32_t m_uiCreate = 0;
  tagIQV264DRef_OUTARGS m_out{};
};

// RBSP bits, most significant first.
class BitWriter {
 public:
  void Put(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i)
      Bit(static_cast<int>((v >> i) & 1u));
  }
  void Bit(int b) {
    if (m_iBits == 0) m_bytes.push_back(0);
    if (b != 0) m_bytes.back() |= static_cast<uint8_t>(0x80u >> m_iBits);
    m_iBits = (m_iBits + 1) % 8;
  }
  void Ue(uint64_t v) {
    const uint64_t x = v + 1;
    int n = 0;
    while ((x >> (n + 1)) != 0)
      ++n;
    Put(0, n);
    Put(x, n + 1);
  }
  void Se(int64_t v) {
    Ue(v > 0 ? static_cast<uint64_t>(2 * v - 1) : static_cast<uint64_t>(-2 * v));
  }
  void Align() {
    while (m_iBits != 0)
      Bit(0);
  }
  void Trailing() {
    Bit(1);
    Align();
  }
  bool Aligned() const { return m_iBits == 0; }
  void Byte(uint8_t b) { Put(b, 8); }
  const std::vector<uint8_t> &Bytes() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
  int m_iBits = 0;
};

// Start code, NAL header and the RBSP with emulation prevention.
inline std::vector<uint8_t> Nal(int iType, int iRefIdc, const std::vector<uint8_t> &rbsp) {
  std::vector<uint8_t> out = {0, 0, 0, 1, static_cast<uint8_t>((iRefIdc << 5) | iType)};
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

struct SpsSpec {
  int iProfile = 66;
  int iLevel = 30;
  int iId = 0;
  int iLog2MaxFrameNum = 4;
  int iPocType = 0;
  int iLog2MaxPocLsb = 8;
  int iNumRefFrames = 4;
  int iWidthMbs = 2;
  int iHeightMbs = 2;
  int bFrameMbsOnly = 1;
  std::array<int, 4> aiCrop = {0, 0, 0, 0};  // left, right, top, bottom
  bool bScalingMatrices = false;             // High profile only
  // POC type 1.
  int bDeltaAlwaysZero = 0;
  int iOffsetNonRef = 0;
  int iOffsetTopToBottom = 0;
  std::vector<int> aiOffsetRef = {2};
};

inline std::vector<uint8_t> Sps(const SpsSpec &s) {
  BitWriter w;
  w.Put(static_cast<uint64_t>(s.iProfile), 8);
  w.Put(0, 8);  // constraint flags, reserved bits
  w.Put(static_cast<uint64_t>(s.iLevel), 8);
  w.Ue(static_cast<uint64_t>(s.iId));
  if (s.iProfile == 100) {
    w.Ue(1);  // chroma_format_idc
    w.Ue(0);
    w.Ue(0);
    w.Bit(0);
    w.Bit(s.bScalingMatrices ? 1 : 0);
    if (s.bScalingMatrices) {
      for (int i = 0; i < 8; ++i) {
        w.Bit(1);  // list present: a ramp of deltas, then the rest repeated
        const int n = i < 6 ? 16 : 64;
        for (int j = 0; j < n; ++j)
          w.Se(j < 4 ? 1 : 0);
      }
    }
  }
  w.Ue(static_cast<uint64_t>(s.iLog2MaxFrameNum - 4));
  w.Ue(static_cast<uint64_t>(s.iPocType));
  if (s.iPocType == 0) w.Ue(static_cast<uint64_t>(s.iLog2MaxPocLsb - 4));
  if (s.iPocType == 1) {
    w.Bit(s.bDeltaAlwaysZero);
    w.Se(s.iOffsetNonRef);
    w.Se(s.iOffsetTopToBottom);
    w.Ue(s.aiOffsetRef.size());
    for (int o : s.aiOffsetRef)
      w.Se(o);
  }
  w.Ue(static_cast<uint64_t>(s.iNumRefFrames));
  w.Bit(0);  // gaps_in_frame_num_value_allowed_flag
  w.Ue(static_cast<uint64_t>(s.iWidthMbs - 1));
  w.Ue(static_cast<uint64_t>(s.iHeightMbs - 1));
  w.Bit(s.bFrameMbsOnly);
  if (s.bFrameMbsOnly == 0) w.Bit(0);  // mb_adaptive_frame_field_flag
  w.Bit(1);                            // direct_8x8_inference_flag
  const bool bCrop = s.aiCrop[0] + s.aiCrop[1] + s.aiCrop[2] + s.aiCrop[3] != 0;
  w.Bit(bCrop ? 1 : 0);
  if (bCrop) {
    for (int c : s.aiCrop)
      w.Ue(static_cast<uint64_t>(c));
  }
  w.Bit(0);  // vui_parameters_present_flag
  w.Trailing();
  return Nal(7, 3, w.Bytes());
}

struct PpsSpec {
  int iId = 0;
  int iSpsId = 0;
  int bBottomField = 0;
  int iSliceGroupsMinus1 = 0;
  int iL0Minus1 = 0;
  int iL1Minus1 = 0;
  int bWeighted = 0;
  int iQpMinus26 = 0;
  int iChromaOffset = 0;
  int bDeblockingControl = 1;
  int bRedundant = 0;
  bool bHighTail = false;  // transform_8x8_mode_flag and scaling lists follow
};

inline std::vector<uint8_t> Pps(const PpsSpec &p) {
  BitWriter w;
  w.Ue(static_cast<uint64_t>(p.iId));
  w.Ue(static_cast<uint64_t>(p.iSpsId));
  w.Bit(0);  // CAVLC
  w.Bit(p.bBottomField);
  w.Ue(static_cast<uint64_t>(p.iSliceGroupsMinus1));
  if (p.iSliceGroupsMinus1 > 0) w.Ue(0);  // slice_group_map_type 0 ...
  for (int i = 0; i < p.iSliceGroupsMinus1; ++i)
    w.Ue(0);  // run_length_minus1
  w.Ue(static_cast<uint64_t>(p.iL0Minus1));
  w.Ue(static_cast<uint64_t>(p.iL1Minus1));
  w.Bit(p.bWeighted);
  w.Put(0, 2);
  w.Se(p.iQpMinus26);
  w.Se(0);
  w.Se(p.iChromaOffset);
  w.Bit(p.bDeblockingControl);
  w.Bit(0);
  w.Bit(p.bRedundant);
  if (p.bHighTail) {
    w.Bit(1);  // transform_8x8_mode_flag
    w.Bit(1);  // pic_scaling_matrix_present_flag
    for (int i = 0; i < 8; ++i)
      w.Bit(0);
    w.Se(p.iChromaOffset);
  }
  w.Trailing();
  return Nal(8, 3, w.Bytes());
}

enum class SliceData { kNone, kPcm, kSkip, kRefPerMb };

struct SliceSpec {
  bool bIdr = false;
  int iRefIdc = 2;
  int iFirstMb = 0;
  int iMbs = 4;  // macroblocks coded in this slice (slice data only)
  bool bPSlice = true;
  int iPpsId = 0;
  int iFrameNum = 0;
  int iLog2MaxFrameNum = 4;  // of the sequence
  int iLog2MaxPocLsb = 8;
  int iPocType = 0;
  int iPocLsb = 0;
  int iIdrPicId = 0;
  int iActiveOverride = -1;                  // num_ref_idx_l0_active_minus1 when >= 0
  int iActiveMinus1 = 0;                     // as in force for the slice data
  std::vector<std::pair<int, int>> reorder;  // (idc, value)
  bool bLongTermIdr = false;
  std::vector<std::array<int, 3>> mmco;  // (op, value1, value2)
  int iQpDelta = 0;
  bool bDeblockingControl = true;
  SliceData eData = SliceData::kNone;
  int iPcmValue = 128;
};

inline std::vector<uint8_t> Slice(const SliceSpec &s) {
  BitWriter w;
  w.Ue(static_cast<uint64_t>(s.iFirstMb));
  w.Ue(s.bPSlice ? 5 : 7);
  w.Ue(static_cast<uint64_t>(s.iPpsId));
  w.Put(static_cast<uint64_t>(s.iFrameNum), s.iLog2MaxFrameNum);
  if (s.bIdr) w.Ue(static_cast<uint64_t>(s.iIdrPicId));
  if (s.iPocType == 0) w.Put(static_cast<uint64_t>(s.iPocLsb), s.iLog2MaxPocLsb);
  if (s.bPSlice) {
    w.Bit(s.iActiveOverride >= 0 ? 1 : 0);
    if (s.iActiveOverride >= 0) w.Ue(static_cast<uint64_t>(s.iActiveOverride));
    w.Bit(s.reorder.empty() ? 0 : 1);
    if (!s.reorder.empty()) {
      for (const auto &r : s.reorder) {
        w.Ue(static_cast<uint64_t>(r.first));
        if (r.first != 3) w.Ue(static_cast<uint64_t>(r.second));
      }
      if (s.reorder.back().first != 3) w.Ue(3);
    }
  }
  if (s.iRefIdc != 0) {
    if (s.bIdr) {
      w.Bit(0);
      w.Bit(s.bLongTermIdr ? 1 : 0);
    } else {
      w.Bit(s.mmco.empty() ? 0 : 1);
      if (!s.mmco.empty()) {
        for (const auto &m : s.mmco) {
          w.Ue(static_cast<uint64_t>(m[0]));
          if (m[0] == 1 || m[0] == 2 || m[0] == 3 || m[0] == 4) w.Ue(static_cast<uint64_t>(m[1]));
          if (m[0] == 3 || m[0] == 6) w.Ue(static_cast<uint64_t>(m[2]));
        }
        w.Ue(0);
      }
    }
  }
  w.Se(s.iQpDelta);
  if (s.bDeblockingControl) w.Ue(1);  // disable_deblocking_filter_idc: the pictures stay exact
  switch (s.eData) {
    case SliceData::kPcm:
      for (int mb = 0; mb < s.iMbs; ++mb) {
        if (s.bPSlice) w.Ue(0);     // mb_skip_run
        w.Ue(s.bPSlice ? 30 : 25);  // I_PCM
        w.Align();
        for (int i = 0; i < 384; ++i)
          w.Byte(static_cast<uint8_t>(s.iPcmValue));
      }
      break;
    case SliceData::kSkip:
      w.Ue(static_cast<uint64_t>(s.iMbs));
      break;
    case SliceData::kRefPerMb:
      for (int mb = 0; mb < s.iMbs; ++mb) {
        w.Ue(0);  // mb_skip_run
        w.Ue(0);  // P_L0_16x16
        const int iRef = (s.iFirstMb + mb) % (s.iActiveMinus1 + 1);
        if (s.iActiveMinus1 == 1) w.Bit(iRef == 0 ? 1 : 0);
        if (s.iActiveMinus1 > 1) w.Ue(static_cast<uint64_t>(iRef));
        w.Se(0);  // mvd x
        w.Se(0);  // mvd y
        w.Ue(0);  // coded_block_pattern 0
      }
      break;
    case SliceData::kNone:
    default:
      break;
  }
  w.Trailing();
  return Nal(s.bIdr ? 5 : 1, s.iRefIdc, w.Bytes());
}

// The units of one Annex B byte stream, each with its start code.
inline std::vector<std::vector<uint8_t>> SplitAnnexB(const std::string &stream) {
  std::vector<size_t> starts;
  const size_t n = stream.size();
  for (size_t i = 0; i + 2 < n; ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<std::vector<uint8_t>> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : n;
    units.emplace_back(stream.begin() + static_cast<ptrdiff_t>(starts[k]),
                       stream.begin() + static_cast<ptrdiff_t>(end));
  }
  return units;
}

inline std::string Join(const std::vector<std::vector<uint8_t>> &units) {
  std::string s;
  for (const auto &u : units)
    s.append(reinterpret_cast<const char *>(u.data()), u.size());
  return s;
}

}  // namespace dref_test

#endif  // LUMORA_TESTS_CODEC_H264_PARSER_PARSER_TEST_UTIL_H
