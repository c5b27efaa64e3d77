#include "engine/coding/media_opt_util.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

// A float to int conversion that is defined for every input: values beyond the bounds are held
// at them (NaN at the lower one), the rest truncated as a plain conversion would.
int ClampToInt(float f, int iLow = INT_MIN, int iHigh = INT_MAX) {
  if (!(f >= static_cast<float>(iLow))) return iLow;
  if (f >= static_cast<float>(iHigh)) return iHigh;
  return static_cast<int>(f);
}

// Rate row r: pairs of (first loss, factor from that loss on); 0 below the first pair.
constexpr uint8_t kCodeRateSteps[50][12][2] = {
    {},
    {{42, 63}, {121, 127}},
    {{29, 63}, {84, 127}},
    {{16, 42}, {43, 85}},
    {{13, 42}, {32, 85}},
    {{8, 31}, {16, 63}, {46, 95}, {64, 127}},
    {{7, 31}, {14, 63}, {43, 95}, {64, 127}},
    {{6, 31}, {12, 63}, {40, 95}, {64, 127}},
    {{4, 25}, {8, 51}, {27, 76}, {39, 102}},
    {{4, 25}, {7, 51}, {26, 76}, {39, 102}},
    {{4, 42}, {22, 85}, {64, 127}},
    {{4, 42}, {22, 85}, {64, 127}},
    {{3, 36}, {16, 72}, {46, 109}},
    {{3, 36}, {16, 72}, {46, 109}},
    {{2, 31}, {13, 63}, {32, 95}, {64, 127}},
    {{2, 31}, {12, 63}, {32, 95}, {64, 127}},
    {{2, 31}, {12, 63}, {32, 95}, {64, 127}},
    {{2, 28}, {10, 56}, {22, 85}, {50, 113}},
    {{2, 28}, {10, 56}, {22, 85}, {50, 113}},
    {{2, 25}, {9, 51}, {15, 76}, {39, 102}, {64, 127}},
    {{2, 25}, {8, 51}, {15, 76}, {39, 102}, {64, 127}},
    {{1, 23}, {8, 46}, {13, 69}, {29, 92}, {53, 115}},
    {{1, 23}, {8, 46}, {12, 69}, {29, 92}, {53, 115}},
    {{1, 23}, {7, 46}, {12, 69}, {29, 92}, {53, 115}},
    {{1, 21}, {6, 42}, {12, 63}, {22, 85}, {43, 106}, {64, 127}},
    {{1, 21}, {6, 42}, {12, 63}, {22, 85}, {43, 106}, {64, 127}},
    {{1, 19}, {6, 39}, {10, 58}, {17, 78}, {35, 98}, {54, 117}},
    {{1, 19}, {5, 39}, {10, 58}, {16, 78}, {35, 98}, {54, 117}},
    {{1, 18}, {5, 36}, {8, 54}, {14, 72}, {28, 91}, {46, 109}, {64, 127}},
    {{1, 18}, {5, 36}, {8, 54}, {14, 72}, {28, 91}, {46, 109}, {64, 127}},
    {{1, 18}, {5, 36}, {8, 54}, {14, 72}, {28, 91}, {46, 109}, {64, 127}},
    {{1, 17}, {5, 34}, {7, 51}, {12, 68}, {22, 85}, {39, 102}, {56, 119}},
    {{1, 17}, {5, 34}, {7, 51}, {12, 68}, {22, 85}, {39, 102}, {56, 119}},
    {{1, 15}, {4, 31}, {7, 47}, {11, 63}, {19, 79}, {32, 95}, {48, 111}, {64, 127}},
    {{1, 15}, {4, 31}, {7, 47}, {11, 63}, {19, 79}, {32, 95}, {48, 111}, {64, 127}},
    {{1, 15}, {4, 30}, {7, 45}, {10, 60}, {18, 75}, {27, 90}, {42, 105}, {57, 120}},
    {{1, 15}, {4, 30}, {7, 45}, {10, 60}, {17, 75}, {27, 90}, {42, 105}, {57, 120}},
    {{1, 15}, {4, 30}, {6, 45}, {10, 60}, {17, 75}, {27, 90}, {42, 105}, {57, 120}},
    {{1, 14}, {3, 28}, {6, 42}, {8, 56}, {13, 70}, {22, 85}, {36, 99}, {50, 113}, {64, 127}},
    {{1, 14}, {3, 28}, {6, 42}, {8, 56}, {13, 70}, {22, 85}, {36, 99}, {50, 113}, {64, 127}},
    {{1, 13}, {3, 26}, {5, 40}, {9, 53}, {11, 67}, {17, 80}, {31, 93}, {44, 107}, {58, 120}},
    {{1, 13}, {3, 26}, {5, 40}, {9, 53}, {11, 67}, {17, 80}, {31, 93}, {44, 107}, {58, 120}},
    {{1, 12}, {3, 25}, {5, 38}, {9, 63}, {14, 76}, {26, 89}, {39, 102}, {51, 114}, {64, 127}},
    {{1, 12}, {3, 25}, {5, 38}, {9, 63}, {14, 76}, {26, 89}, {39, 102}, {51, 114}, {64, 127}},
    {{1, 12},
     {3, 24},
     {5, 36},
     {7, 48},
     {11, 60},
     {12, 72},
     {22, 85},
     {34, 97},
     {46, 109},
     {58, 121}},
    {{1, 12},
     {3, 24},
     {5, 36},
     {7, 48},
     {11, 60},
     {12, 72},
     {22, 85},
     {34, 97},
     {46, 109},
     {58, 121}},
    {{1, 12},
     {3, 24},
     {5, 36},
     {6, 48},
     {11, 60},
     {12, 72},
     {22, 85},
     {34, 97},
     {46, 109},
     {58, 121}},
    {{1, 11},
     {3, 23},
     {4, 34},
     {7, 46},
     {9, 57},
     {15, 69},
     {18, 81},
     {29, 92},
     {41, 104},
     {53, 115},
     {64, 127}},
    {{1, 11},
     {3, 23},
     {4, 34},
     {7, 46},
     {9, 57},
     {15, 69},
     {18, 81},
     {29, 92},
     {41, 104},
     {53, 115},
     {64, 127}},
    {{1, 11},
     {3, 22},
     {4, 33},
     {6, 44},
     {9, 55},
     {10, 66},
     {25, 88},
     {37, 99},
     {48, 110},
     {59, 121}},
};
constexpr uint16_t kRttScale[100] = {
    27,   28,   30,   31,   33,   35,   36,   38,   40,   42,   45,   47,   49,   52,   54,
    57,   60,   63,   66,   70,   73,   77,   81,   85,   89,   94,   98,   103,  108,  114,
    120,  126,  132,  138,  145,  152,  160,  168,  176,  185,  194,  203,  213,  223,  234,
    246,  257,  270,  283,  296,  310,  325,  340,  356,  373,  390,  408,  427,  446,  467,
    488,  510,  532,  556,  581,  606,  632,  659,  688,  717,  747,  778,  810,  843,  877,
    912,  948,  985,  1022, 1061, 1101, 1142, 1183, 1226, 1269, 1314, 1359, 1404, 1451, 1498,
    1546, 1594, 1643, 1693, 1743, 1793, 1843, 1894, 1945, 1996};

// ---------------------------------------------------------------- check-packet tables
//
// Each entry is {media packets per check group, protection factor, third byte}. The tables are
// built once, on first use, from the rules below; every lookup afterwards is a direct index.
//
// How the values are derived:
// - A group of m media packets with k check packets costs k / m of the media rate, so the
//   factor is trunc(255 * k / m) (127 = one per two, 85 = one per three, 21 = one per twelve).
// - Larger frames carry more packets, so at no loss the group grows with the frame: XOR
//   m0 = round(2 + frameSize / 7) within 2..12; Reed-Solomon m0 = 5 + t / 4 within 2..24.
// - As loss rises, groups shrink and the check share grows with the loss and with the burst
//   length (consecutive-loss count c) the group must survive: XOR m = m0 - L / 8 (at least 2)
//   and share (1 + L * c / 16) / m; Reed-Solomon m = m0 - g / 6 (at least 2) and share
//   (1 + g * c / 5) / m for loss group g. Factors are kept within 21..255 (XOR) and 12..255
//   (Reed-Solomon).
// - From XOR loss 51 on one check packet per media packet (255) is all XOR can give; the group
//   then follows the loss bands 51 / 64 / 80 / 100 (8, 10, 11, then 3 for bursts of 2 and 8 or
//   7 for longer ones) and the residual loss grows piecewise linearly through
//   1, 2, 8, 22 or 23 and 51 or 63 at those bands and loss 128. Below 51 the residual is 1.
// - Reed-Solomon frame-size groups 0 and 1 (single frame) and 0 (grouped frames) are too small
//   to protect: factor 0. The single-frame residual is 1 up to group 20, then rises linearly to
//   49 at group 42. Grouped tables carry the frames per group: all of them (2 or 3) up to loss
//   group 39, one from 40 on, where a lost group would cost too many frames.
// - Loss 0 and 1 share one XOR entry. The reference rows measured on the link are pinned over
//   the derived values at their exact points.

constexpr int kXorCounts = 4, kXorSizes = 70, kXorLosses = 129;
constexpr int kRsGroups = 66, kRsCounts = 5, kRsLosses = 43;

struct Triple {
  uint8_t v[3];
};

struct XorPin {
  int count, size, loss;
  Triple t;
};
struct RsPin {
  int table, group, count, lossGroup;
  Triple t;
};

constexpr int kPinLosses[10] = {0, 10, 20, 26, 40, 51, 64, 80, 100, 128};
constexpr int kPinGroups[8] = {0, 1, 4, 10, 17, 26, 34, 42};
struct XorRow {
  int count, size;
  Triple t[10];
};
struct RsRow {
  int table, group, count;
  Triple t[8];
};
constexpr XorRow kXorRows[] = {
    {2,
     1,
     {{{2, 127, 1}},
      {{3, 170, 1}},
      {{3, 170, 1}},
      {{3, 170, 1}},
      {{3, 255, 1}},
      {{8, 255, 1}},
      {{10, 255, 2}},
      {{11, 255, 8}},
      {{3, 255, 22}},
      {{3, 255, 51}}}},
    {2,
     40,
     {{{8, 31, 1}},
      {{9, 85, 1}},
      {{9, 85, 1}},
      {{6, 127, 1}},
      {{6, 170, 1}},
      {{8, 255, 1}},
      {{10, 255, 2}},
      {{11, 255, 8}},
      {{3, 255, 22}},
      {{3, 255, 51}}}},
    {3,
     70,
     {{{12, 21, 1}},
      {{11, 92, 1}},
      {{11, 92, 1}},
      {{5, 153, 1}},
      {{6, 170, 1}},
      {{8, 255, 1}},
      {{10, 255, 2}},
      {{11, 255, 8}},
      {{8, 255, 23}},
      {{7, 255, 63}}}},
    {5,
     20,
     {{{6, 42, 1}},
      {{11, 162, 1}},
      {{11, 162, 1}},
      {{11, 162, 1}},
      {{8, 223, 1}},
      {{8, 255, 1}},
      {{10, 255, 2}},
      {{11, 255, 8}},
      {{8, 255, 23}},
      {{7, 255, 63}}}},
};
constexpr RsRow kRsRows[] = {
    {0,
     10,
     2,
     {{{8, 32, 1}},
      {{7, 73, 1}},
      {{6, 85, 1}},
      {{5, 153, 1}},
      {{3, 255, 1}},
      {{4, 255, 5}},
      {{2, 255, 17}},
      {{2, 255, 24}}}},
    {0,
     65,
     2,
     {{{21, 12, 1}},
      {{24, 21, 1}},
      {{18, 43, 1}},
      {{16, 96, 1}},
      {{21, 146, 1}},
      {{13, 235, 1}},
      {{12, 255, 10}},
      {{11, 255, 38}}}},
    {1,
     32,
     2,
     {{{11, 12, 2}},
      {{12, 21, 2}},
      {{9, 43, 2}},
      {{8, 96, 2}},
      {{10, 153, 2}},
      {{5, 255, 2}},
      {{6, 255, 2}},
      {{8, 255, 1}}}},
    {2,
     10,
     2,
     {{{4, 21, 3}},
      {{4, 43, 3}},
      {{3, 85, 2}},
      {{3, 113, 3}},
      {{3, 198, 3}},
      {{4, 255, 3}},
      {{4, 255, 3}},
      {{2, 255, 1}}}},
};

uint8_t Share(float fShare, int iLow) {
  const int iFactor = ClampToInt(255.0f * fShare);
  return static_cast<uint8_t>(std::min(255, std::max(iLow, iFactor)));
}

int Lerp(int iX, int iX0, int iY0, int iX1, int iY1) {
  return iY0 + (iY1 - iY0) * (iX - iX0) / (iX1 - iX0);
}

Triple DeriveXor(int iCount, int iSize, int iLoss) {
  if (iLoss == 1) iLoss = 0;
  if (iLoss >= 51) {
    const bool bShort = iCount == 2;
    uint8_t ucMedia = iLoss < 64    ? 8
                      : iLoss < 80  ? 10
                      : iLoss < 100 ? 11
                                    : (bShort ? 3 : (iLoss < 128 ? 8 : 7));
    int iRes;
    if (iLoss < 64)
      iRes = Lerp(iLoss, 51, 1, 64, 2);
    else if (iLoss < 80)
      iRes = Lerp(iLoss, 64, 2, 80, 8);
    else if (iLoss < 100)
      iRes = Lerp(iLoss, 80, 8, 100, bShort ? 22 : 23);
    else
      iRes = Lerp(iLoss, 100, bShort ? 22 : 23, 128, bShort ? 51 : 63);
    return {{ucMedia, 255, static_cast<uint8_t>(iRes)}};
  }
  const int iM0 = std::min(12, std::max(2, static_cast<int>(2.0f + iSize / 7.0f + 0.5f)));
  const int iM = std::max(2, iM0 - iLoss / 8);
  const float fShare = (1.0f + iLoss * iCount / 16.0f) / static_cast<float>(iM);
  return {{static_cast<uint8_t>(iM), Share(fShare, 21), 1}};
}

Triple DeriveRs(int iTable, int iGroup, int iCount, int iLossGroup) {
  const int iM0 = std::min(24, std::max(2, 5 + iGroup / 4));
  const int iM = std::max(2, iM0 - iLossGroup / 6);
  const float fShare = (1.0f + iLossGroup * iCount / 5.0f) / static_cast<float>(iM);
  const bool bTooSmall = iTable == 0 ? iGroup <= 1 : iGroup == 0;
  const uint8_t ucFactor = bTooSmall ? 0 : Share(fShare, 12);
  uint8_t ucThird;
  if (iTable == 0)
    ucThird = static_cast<uint8_t>(iLossGroup <= 20 ? 1 : Lerp(iLossGroup, 20, 1, 42, 49));
  else
    ucThird = static_cast<uint8_t>(iLossGroup >= 40 ? 1 : iTable + 1);
  return {{static_cast<uint8_t>(iM), ucFactor, ucThird}};
}

struct FecTables {
  Triple xorTable[kXorCounts][kXorSizes][kXorLosses];
  Triple rs[3][kRsGroups][kRsCounts][kRsLosses];
  uint8_t codeRate[50 * 129];
  FecTables() {
    for (int c = 0; c < kXorCounts; ++c)
      for (int s = 0; s < kXorSizes; ++s)
        for (int l = 0; l < kXorLosses; ++l)
          xorTable[c][s][l] = DeriveXor(c + 2, s + 1, l);
    for (const XorRow &stRow : kXorRows)
      for (int i = 0; i < 10; ++i) {
        xorTable[stRow.count - 2][stRow.size - 1][kPinLosses[i]] = stRow.t[i];
        if (kPinLosses[i] == 0) xorTable[stRow.count - 2][stRow.size - 1][1] = stRow.t[i];
      }
    for (int k = 0; k < 3; ++k)
      for (int t = 0; t < kRsGroups; ++t)
        for (int c = 0; c < kRsCounts; ++c)
          for (int g = 0; g < kRsLosses; ++g)
            rs[k][t][c][g] = DeriveRs(k, t, c + 2, g);
    for (const RsRow &stRow : kRsRows)
      for (int i = 0; i < 8; ++i)
        rs[stRow.table][stRow.group][stRow.count - 2][kPinGroups[i]] = stRow.t[i];
    for (int r = 0; r < 50; ++r) {
      uint8_t ucValue = 0;
      int iStep = 0;
      for (int l = 0; l < 129; ++l) {
        while (iStep < 12 && kCodeRateSteps[r][iStep][0] != 0 && kCodeRateSteps[r][iStep][0] <= l)
          ucValue = kCodeRateSteps[r][iStep++][1];
        codeRate[r * 129 + l] = ucValue;
      }
    }
  }
};

const FecTables &Tables() {
  static const FecTables stTables;
  return stTables;
}

}  // namespace

namespace fec_tables {
uint8_t CodeRate(int iRow, int iLoss) {
  return Tables()
      .codeRate[std::min(49, std::max(0, iRow)) * 129 + std::min(128, std::max(0, iLoss))];
}
uint16_t RttScale(int iRttMs) {
  return kRttScale[std::min(99, std::max(0, iRttMs))];
}
}  // namespace fec_tables

// ---------------------------------------------------------------- robustness helper

uint8_t VCMQmRobustness::AdjustFecFactor(uint8_t ucCodeRateDelta, float fTotalRate, float,
                                         uint32_t uiRtt, uint8_t ucPacketLoss) {
  MotionNFD();
  Spatial(0);  // the helper is never told a picture size
  _prevTotalRate = fTotalRate;
  _prevRttTime = uiRtt;
  _prevPacketLoss = ucPacketLoss;
  _prevCodeRateDelta = ucCodeRateDelta;
  return ucCodeRateDelta;
}

int VCMQmRobustness::SetUepProtection(uint8_t, float, uint8_t, int) {
  return 1;
}

void VCMQmRobustness::Reset() {
  _prevTotalRate = 0.0f;
  _prevRttTime = 0;
  _prevPacketLoss = 0;
  _prevCodeRateDelta = 0;
  ResetQM();
}

// ---------------------------------------------------------------- method base

VCMProtectionMethod::VCMProtectionMethod(VCMProtectionMethodEnum eKind, uint32_t uiId)
    : _qmRobustness(new VCMQmRobustness()), _type(eKind), _id(uiId) {}

VCMProtectionMethod::~VCMProtectionMethod() {
  delete _qmRobustness;
}

int VCMProtectionMethod::SetIniteLossRate(uint32_t, float, uint16_t) {
  return 1;
}

int VCMProtectionMethod::RegisterEncoderSettingCallback(VCMEncoderSettingCallback *pCallback) {
  _encoderSettingCallback = pCallback;
  return 0;
}

int VCMProtectionMethod::PreparingForUpdateParameters(const VCMProtectionParameters *p) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, static_cast<int>(_id),
            "#fec# input lossrat: %3.2f bitrate: %3.2fkbps _bPeriodKeyFrame %d", p->lossPr,
            p->bitRate, _bPeriodKeyFrame);
  if (_encoderSettingCallback == nullptr) return 0;
  if (p->bitRate < 96.0f) {
    if (ClampToInt(p->lossPr * 255.0f * 1.1f) >= 13)
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, static_cast<int>(_id),
                "#fec# adapting lossrate to 0 because actual lossrat: %3.2f bitrate: %3.2fkbps",
                p->lossPr, p->bitRate);
  } else if (p->bitRate > 128.0f) {
    _bPeriodKeyFrame = 0;
  } else if (_bPeriodKeyFrame != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, static_cast<int>(_id),
              "#fec# keep low bitrate strategy!because actual lossrat: %3.2f bitrate: %3.2fkbps",
              p->lossPr, p->bitRate);
  }
  if (_bPeriodKeyFrame != 0) {
    const int iRet = _encoderSettingCallback->SetKeyFramePeriodAtLowBitrate(1);
    _encoderSettingCallback->SetCodecHighQuality(1);
    if (iRet != 0)
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, static_cast<int>(_id),
                "#fec# setting encoder keyperiod failed,ret %d", iRet);
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, static_cast<int>(_id),
              "#fec# bitrate is low!!change key frame internal and coding quality!");
    return iRet;
  }
  _encoderSettingCallback->SetKeyFramePeriodAtLowBitrate(0);
  _encoderSettingCallback->SetCodecHighQuality(0);
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, static_cast<int>(_id),
            "#fec# bitrate is enough!!croll back key frame internal and coding quality!");
  return 0;
}

void VCMProtectionMethod::UpdateContentMetrics(const VideoContentMetrics *pMetrics) {
  _qmRobustness->UpdateContent(pMetrics);
}

int VCMProtectionMethod::SetMaxPayLoadSize(int iSize) {
  if (iSize >= 300 && iSize <= 1500) {
    _maxPayloadSize = static_cast<uint16_t>(iSize);
    return 1;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceError, static_cast<int>(_id),
            "SetMaxPayLoadSize: input MTU value is too big or too small. maxPayLoadSize:%d", iSize);
  return 0;
}

bool VCMProtectionMethod::BetterThan(const VCMProtectionMethod *pOther) const {
  return pOther == nullptr || pOther->_score > _score;
}

// ---------------------------------------------------------------- retransmission

int VCMNackMethod::UpdateParameters(const VCMProtectionParameters *p) {
  // A loss share above 1 (or a bad figure) must not wrap the 8-bit rate: it is held at 255.
  _lossER =
      p->rtt < _NACK_MAX_RTT ? 0 : static_cast<uint8_t>(ClampToInt(p->lossPr * 255.0f, 0, 255));
  _efficiency = p->lossPr * p->bitRate / (p->lossPr + 1.0f);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, static_cast<int>(_id),
            "#fec# bitRate %f ,  parameters->lossPr %f ,_efficiency %f", p->bitRate, p->lossPr,
            _efficiency);
  _score = _efficiency;
  if (p->rtt > _NACK_MAX_RTT) {
    _score = 0.0f;
    return 0;
  }
  return 1;
}

bool VCMNackMethod::EffectivePacketLoss(uint8_t ucLoss, uint16_t usRtt) {
  _lossER = usRtt < _NACK_MAX_RTT ? 0 : ucLoss;
  return true;
}

// ---------------------------------------------------------------- check packets

void VCMFecMethod::CheckFramesize(VCMFecTypes eCode, uint16_t &usFrameSize) {
  const uint16_t usIn = usFrameSize;
  if (eCode == kXorFec) {
    usFrameSize = std::min<uint16_t>(std::max<uint16_t>(usFrameSize, 1), 70);
  } else if (eCode == kRsFec) {
    usFrameSize = std::min<uint16_t>(std::max<uint16_t>(usFrameSize, 3), 198);
  } else if (eCode != kStndFec) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, static_cast<int>(_id), "#fec# wrong fectype %u",
              static_cast<unsigned>(eCode));
  }
  if (usIn != usFrameSize)
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, static_cast<int>(_id),
              "#fec# init framesize %u changed to %u", usIn, usFrameSize);
}

const uint8_t *VCMFecMethod::Entry(VCMFecTypes eCode, uint8_t ucContinue, uint16_t usFrameSize,
                                   uint8_t ucLoss) {
  const FecTables &stT = Tables();
  const int iLoss = std::min<int>(ucLoss, 128);
  if (eCode == kXorFec) {
    const int iC = std::min(5, std::max<int>(2, ucContinue)) - 2;
    const int iS = std::min(70, std::max<int>(1, usFrameSize)) - 1;
    return stT.xorTable[iC][iS][iLoss].v;
  }
  int iTable = 0;
  if (_enableMultiframe != 0) {
    if (_maxMultiframeNum != 2 && _maxMultiframeNum != 3) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, static_cast<int>(_id),
                "#fec# wrong _maxMultiframeNum %u", _maxMultiframeNum);
      return nullptr;
    }
    iTable = _maxMultiframeNum - 1;
  }
  const int iGroup = static_cast<int>(usFrameSize / 3.0f - 1.0f + 0.5f);
  const int iT = std::min(kRsGroups - 1, std::max(0, iGroup));
  const int iC = std::min(6, std::max<int>(2, ucContinue)) - 2;
  return stT.rs[iTable][iT][iC][iLoss / 3].v;
}

uint8_t VCMFecMethod::GetTargetPacketNum(VCMFecTypes eCode, uint8_t ucContinue,
                                         uint16_t usFrameSize, uint8_t ucLoss) {
  if (eCode == kStndFec) return ucLoss < 2 ? 0 : (ucLoss < 9 ? 10 : 7);
  if (eCode != kXorFec && eCode != kRsFec) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, static_cast<int>(_id), "#fec# wrong fectype %u",
              static_cast<unsigned>(eCode));
    return 0;
  }
  const uint8_t *pEntry = Entry(eCode, ucContinue, usFrameSize, ucLoss);
  return pEntry != nullptr ? pEntry[0] : 0;
}

uint8_t VCMFecMethod::GetProtectionFactor(VCMFecTypes eCode, uint8_t ucContinue,
                                          uint16_t usFrameSize, uint8_t ucLoss) {
  if (eCode == kStndFec) return ucLoss < 2 ? 0 : (ucLoss < 9 ? 102 : 255);
  if (eCode != kXorFec && eCode != kRsFec) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, static_cast<int>(_id), "#fec# wrong fectype %u",
              static_cast<unsigned>(eCode));
    return 0;
  }
  const uint8_t *pEntry = Entry(eCode, ucContinue, usFrameSize, ucLoss);
  return pEntry != nullptr ? pEntry[1] : 0;
}

uint8_t VCMFecMethod::GetResidulPktLoss(VCMFecTypes eCode, uint8_t ucContinue, uint16_t usFrameSize,
                                        uint8_t ucLoss) {
  if (eCode == kStndFec) return 0;
  if (eCode != kXorFec && eCode != kRsFec) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, static_cast<int>(_id), "#fec# wrong fectype %u",
              static_cast<unsigned>(eCode));
    return 0;
  }
  if (eCode == kRsFec && _enableMultiframe != 0) return 1;
  const uint8_t *pEntry = Entry(eCode, ucContinue, usFrameSize, ucLoss);
  return pEntry != nullptr ? pEntry[2] : 0;
}

uint8_t VCMFecMethod::GetMultiFrameNum(VCMFecTypes eCode, uint8_t ucContinue, uint16_t usFrameSize,
                                       uint8_t ucLoss) {
  if (eCode != kRsFec || _enableMultiframe == 0) return 1;
  const uint8_t *pEntry = Entry(eCode, ucContinue, usFrameSize, ucLoss);
  return pEntry != nullptr ? pEntry[2] : 1;
}

int VCMFecMethod::UpdateParameters(const VCMProtectionParameters *p) {
  const int iId = static_cast<int>(_id);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, iId,
            "#fec# UpdateParameters fecMethod type %d enableMultiframe %d enableMulRef %d!",
            p->fecType, p->enableMultiframe, p->enableLayer);
  uint8_t ucCount = p->continueLossNum;
  _fecType = p->fecType;
  _enableMultiframe = p->enableMultiframe;
  const VCMFecTypes eCode = static_cast<VCMFecTypes>(_fecType);
  if (_enableMultiframe != 0) {
    const int iN = ClampToInt(p->frameRate * 250.0f / 1000.0f + 0.5f, INT_MIN, 3);
    _maxMultiframeNum = static_cast<uint8_t>(std::max(iN, 0));
    if (iN <= 1) {
      _enableMultiframe = 0;
      _maxMultiframeNum = 1;
    } else if (iN == 3) {
      ucCount = p->continuePacketLossMaxIn3Frame;
    } else {
      ucCount = p->continuePacketLossMaxIn2Frame;
    }
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, iId,
              "#fec# choosemultiframe num!maxdelay %u framerate %2.0f maxMulFrmNum %d enalbe %d "
              "maxlostNum %d",
              250u, p->frameRate, iN, _enableMultiframe, ucCount);
  }
  int iLoss = ClampToInt(p->lossPr * 255.0f * 1.1f);
  if (iLoss > 128) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, iId,
              "VCMFecMethod::UpdateParameters ~~~bps: %f fps:%f lossrate:%f lossrate %d ~~~",
              p->bitRate, p->frameRate, p->lossPr, iLoss);
    iLoss = 128;
  }
  if (iLoss < 0) iLoss = 0;
  const uint8_t ucLoss = static_cast<uint8_t>(iLoss);
  _filterLoss = ucLoss;
  _maxContinueNum = ucCount;
  const float fRate = p->frameRate > 0.0f ? p->frameRate : 1.0f;
  uint16_t usFs = static_cast<uint16_t>(std::min(65535.0f, std::max(0.0f, p->bitRate / fRate)));
  CheckFramesize(eCode, usFs);
  uint16_t usFs2 = usFs;
  if (_bPeriodKeyFrame != 0) {
    _protectionFactorK = _protectionFactorD = _protectionFactorNRD = 0;
    _targetMediaNum = _targetMediaNumNRD = _targetMediaNumKey = 0;
    _targetMultiFrameNum = 1;
    _residualPacketLoss = ucLoss;
    _enableMultiframe = 0;
  } else {
    _targetMediaNum = GetTargetPacketNum(eCode, ucCount, usFs, ucLoss);
    _protectionFactorD = GetProtectionFactor(eCode, ucCount, usFs, ucLoss);
    _residualPacketLoss = GetResidulPktLoss(eCode, ucCount, usFs, ucLoss);
    _targetMultiFrameNum = GetMultiFrameNum(eCode, ucCount, usFs, ucLoss);
    if (p->enableLayer == 0) {
      _protectionFactorNRD = 0;
      _targetMediaNumNRD = 0;
    } else if (p->frameRate < 8.0f || ucLoss >= 26) {
      _protectionFactorNRD = _protectionFactorD;
      _targetMediaNumNRD = _targetMediaNum;
    } else if (ucLoss < 13) {
      _protectionFactorNRD = 0;
      _targetMediaNumNRD = 0;
    } else {
      _targetMediaNumNRD = GetTargetPacketNum(eCode, ucCount, usFs, 0);
      _protectionFactorNRD = GetProtectionFactor(eCode, ucCount, usFs, 0);
    }
    if (_enableMultiframe != 0 && eCode == kRsFec) {
      _protectionFactorNRD = _protectionFactorD;
      _targetMediaNumNRD = _targetMediaNum;
    }
    // Key frames are never grouped.
    _enableMultiframe = 0;
    ucCount = p->continueLossNum;
    usFs2 = static_cast<uint16_t>(std::min(65535.0f, usFs * 2.5f));
    CheckFramesize(eCode, usFs2);
    _protectionFactorK = GetProtectionFactor(eCode, ucCount, usFs2, ucLoss);
    _targetMediaNumKey = GetTargetPacketNum(eCode, ucCount, usFs2, ucLoss);
  }
  if (ucLoss == 0) _protectionFactorK = _protectionFactorD = _protectionFactorNRD = 0;
  const float fD = _protectionFactorD / 255.0f;
  const float fE = _protectionFactorNRD / 255.0f;
  if (p->enableLayer == 0)
    _efficiency = p->bitRate * fD / (fD + 1.0f);
  else
    _efficiency =
        p->bitRate * (p->lenRatio * fD + fE) / (fE + p->lenRatio + p->lenRatio * fD + 1.0f);
  _score = _efficiency;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, iId,
            "#fec# input paras: enableLayer %d kbps: %4.2f fps:%2.2f los:%2.2f framesize:%d "
            "flter_loss:%d contilos:%d lenRatio:%2.2f fecType %d _maxMultiframeNum %d",
            p->enableLayer, p->bitRate, p->frameRate, p->lossPr, usFs2, ucLoss, ucCount,
            p->lenRatio, _fecType, _maxMultiframeNum);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, iId,
            "#fec# calc results:factorD:%d media_Pkt:%d factorNRD:%u mediaNumNRD:%u mediaNumKey "
            "%d multiFrmNum:%d _efficiency:%3.2f",
            _protectionFactorD, _targetMediaNum, _protectionFactorNRD, _targetMediaNumNRD,
            _targetMediaNumKey, _targetMultiFrameNum, _efficiency);
  return 1;
}

int VCMFecMethod::SetIniteLossRate(uint32_t uiFecMethod, float fLossRate, uint16_t usFrameSize) {
  int iLoss = ClampToInt(fLossRate * 2.55f * 1.1f);
  if (iLoss > 128) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, static_cast<int>(_id),
              "VCMFecMethod::SetIniteLossRate, lossrate %d", iLoss);
    iLoss = 128;
  }
  if (iLoss < 0) iLoss = 0;
  const uint8_t ucLoss = static_cast<uint8_t>(iLoss);
  const VCMFecTypes eCode = uiFecMethod == 1 ? kXorFec : (uiFecMethod == 31 ? kStndFec : kRsFec);
  uint16_t usFs = usFrameSize;
  CheckFramesize(eCode, usFs);
  _protectionFactorD = _protectionFactorNRD = GetProtectionFactor(eCode, 4, usFs, ucLoss);
  uint16_t usFs2 = static_cast<uint16_t>(std::min(65535.0f, usFs * 2.5f));
  CheckFramesize(eCode, usFs2);
  _protectionFactorK = GetProtectionFactor(eCode, 4, usFs2, ucLoss);
  if (ucLoss == 0) _protectionFactorK = _protectionFactorD = _protectionFactorNRD = 0;
  return 1;
}

bool VCMFecMethod::ProtectionFactor(const VCMProtectionParameters *p) {
  const int iLoss0 = ClampToInt(p->lossPr * 255.0f);
  if (iLoss0 <= 0) {
    _protectionFactorK = _protectionFactorD = _protectionFactorNRD = 0;
    return true;
  }
  const float fRate = p->frameRate > 0.0f ? p->frameRate : 1.0f;
  // Kbit per frame, and packets per frame held at 255 instead of wrapping in 8 bits: extreme
  // target rates only saturate the table rows.
  const int iB = ClampToInt(p->bitRate / fRate, 0, 1 << 24);
  const uint8_t ucA = static_cast<uint8_t>(
      ClampToInt(iB * 1000.0f / (8.0f * _maxPayloadSize) + 0.5f, INT_MIN, 254) + 1);
  const int iL = std::min(iLoss0, 128);
  const int iRow = iB < 10 ? 0 : (iB < 250 ? (iB - 5) / 5 : 49);
  const uint8_t ucT = fec_tables::CodeRate(iRow, iL);
  int iD0 = ucT;
  if (ucA >= 2) {
    float fG = 1.5f, fC = 0.0f;
    if (ucA <= 4) {
      fG = 0.5f;
      fC = 127.5f;
    } else if (ucA <= 6) {
      fG = 0.75f;
      fC = 63.75f;
    }
    iD0 = std::max(static_cast<int>(fC / ucA + fG * ucT), 51);
  }
  iD0 = std::min(iD0, 128);
  const uint8_t ucD = _qmRobustness->AdjustFecFactor(
      static_cast<uint8_t>(iD0), p->bitRate, p->frameRate, p->rtt, static_cast<uint8_t>(iL));
  // Packet counts are never negative; a bad figure counts as none.
  const int iM = ClampToInt(p->packetsPerFrame + 0.5f, 0);
  int iBoost = 2;
  if (iM != 0) iBoost = std::max(ClampToInt(p->packetsPerFrameKey + 0.5f, 0) / iM, 2);
  const int64_t llKb = static_cast<int64_t>(iBoost) * iB;
  const int iKeyRow =
      llKb == 0 ? 0
                : static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(1 + (llKb - 5) / 5, 49)));
  const uint8_t ucTk = fec_tables::CodeRate(iKeyRow, iL);
  const int iK2 = ClampToInt(_scaleProtKey * ucD, INT_MIN, 128);
  _protectionFactorK =
      static_cast<uint8_t>(std::min(std::max({iK2, static_cast<int>(ucTk), iL}), 128));
  _protectionFactorD = ucD;
  _useUepProtectionK = static_cast<uint32_t>(
      _qmRobustness->SetUepProtection(_protectionFactorK, iL, 0, ClampToInt(p->bitRate)));
  _useUepProtectionD = static_cast<uint32_t>(
      _qmRobustness->SetUepProtection(_protectionFactorD, iL, 1, ClampToInt(p->bitRate)));
  return true;
}

bool VCMFecMethod::EffectivePacketLoss(const VCMProtectionParameters *p) {
  const int iLoss0 = ClampToInt(p->lossPr * 255.0f, 0, 255);
  _residualPacketLoss = iLoss0 / 255.0f;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "EffectivePacketLoss avgfecCov %f resi %f",
            p->lossPr, _residualPacketLoss);
  _lossER = static_cast<uint8_t>(iLoss0 == 0 ? 0 : (iLoss0 <= 6 ? 6 : iLoss0));
  return true;
}

uint8_t VCMFecMethod::ConvertFECRate(uint8_t ucRate) const {
  if (ucRate == 255) return 0;
  const float fOut = std::min(ucRate * 255.0f / (255.0f - ucRate) + 0.5f, 255.0f);
  return static_cast<uint8_t>(fOut);
}

uint8_t VCMFecMethod::BoostCodeRateKey(uint8_t ucPacketFrameDelta, uint8_t ucPacketFrameKey) const {
  if (ucPacketFrameDelta == 0) return 2;
  return static_cast<uint8_t>(std::max(ucPacketFrameKey / ucPacketFrameDelta, 2));
}

// ---------------------------------------------------------------- hybrid

int VCMNackFecMethod::UpdateParameters(const VCMProtectionParameters *p) {
  if (p->rtt < 20) {
    _lossER = 0;
    _protectionFactorK = _protectionFactorD = _protectionFactorNRD = 0;
    _score = _efficiency;
    return 1;
  }
  VCMFecMethod stFec(_id);
  stFec.ProtectionFactor(p);
  stFec.EffectivePacketLoss(p);
  const float fResidual = stFec.ResidualPacketLoss();
  if (p->rtt < 100) {
    const float fScale = fec_tables::RttScale(static_cast<int>(p->rtt)) / 4096.0f;
    _lossER = static_cast<uint8_t>(ClampToInt(fScale * stFec.RequiredPacketLossER(), 0, 255));
    _efficiency = fResidual * p->bitRate / (fResidual + 1.0f);
  } else {
    _efficiency = (_protectionFactorD / 255.0f) * p->bitRate;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, static_cast<int>(_id),
            "#fec# bitRate %f ,_efficiency %f , rtt %d", p->bitRate, _efficiency, p->rtt);
  _score = _efficiency;
  _protectionFactorK = stFec.ConvertFECRate(stFec.RequiredProtectionFactorK());
  _protectionFactorD = stFec.ConvertFECRate(stFec.RequiredProtectionFactorD());
  return 1;
}

// ---------------------------------------------------------------- intra methods

int VCMIntraReqMethod::UpdateParameters(const VCMProtectionParameters *p) {
  if (p->keyFrameSize <= 0.001f) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, static_cast<int>(_id), "Error. keyFrameSize:%f",
              p->keyFrameSize);
    _score = FLT_MAX;
    return 0;
  }
  _efficiency = p->lossPr * p->packetsPerFrame * p->frameRate * p->keyFrameSize;
  _score = _efficiency;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, static_cast<int>(_id),
            "#fec# lossrate %f, keyframesize %f _efficiency %f", p->lossPr, p->keyFrameSize,
            _efficiency);
  if (p->lossPr >= 1.0f / p->keyFrameSize || p->rtt > _IREQ_MAX_RTT) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, static_cast<int>(_id),
              "rtt > _IREQ_MAX_RTT.lossPr:%d keyFrameSize:%f rtt:%d _IREQ_MAX_RTT:%d",
              ClampToInt(p->lossPr), p->keyFrameSize, p->rtt, _IREQ_MAX_RTT);
    return 0;
  }
  return 1;
}

int VCMPeriodicIntraMethod::UpdateParameters(const VCMProtectionParameters *) {
  _efficiency = 0.0f;
  _score = FLT_MAX;
  return 1;
}

int VCMMbIntraRefreshMethod::UpdateParameters(const VCMProtectionParameters *p) {
  _efficiency = p->bitRate * p->lossPr / (p->lossPr + 1.0f);
  _score = _efficiency;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, static_cast<int>(_id),
            "#fec# bitRate %f, lossPr %f _efficiency %f", p->bitRate, p->lossPr, _efficiency);
  if (p->bitRate < static_cast<float>(_MBREF_MIN_BITRATE)) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, static_cast<int>(_id),
              "bitRate< _MBREF_MIN_BITRATE. bitRate:%d _MBREF_MIN_BITRATE:%d",
              ClampToInt(p->bitRate), _MBREF_MIN_BITRATE);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- loss history

void VCMLossHistory::Reset() {
  for (Sample &stSample : _history)
    stSample = {0, -1};
  _shortMaxLoss = 0;
}

void VCMLossHistory::Update(uint8_t ucLoss, int64_t llNowMs) {
  if (_history[0].timeMs == -1 || llNowMs - _history[0].timeMs >= 1000) {
    if (_history[0].timeMs == -1) {
      _shortMaxLoss = ucLoss;
      // The first sample opens the history.
      _history[0] = {_shortMaxLoss, llNowMs};
      _shortMaxLoss = 0;
      return;
    }
    for (int i = kSize - 1; i > 0; --i)
      _history[i] = _history[i - 1];
    if (_shortMaxLoss == 0) _shortMaxLoss = ucLoss;
    _history[0] = {_shortMaxLoss, llNowMs};
    _shortMaxLoss = 0;
    return;
  }
  _shortMaxLoss = std::max(_shortMaxLoss, ucLoss);
}

uint8_t VCMLossHistory::MaxFilteredLossPr(int64_t llNowMs) const {
  uint8_t ucMax = _shortMaxLoss;
  for (int i = 0; i < kSize; ++i) {
    if (_history[i].timeMs == -1) break;
    if (i >= 6 && llNowMs - _history[i].timeMs > 10000) break;
    ucMax = std::max(ucMax, _history[i].loss);
  }
  return ucMax;
}

uint8_t VCMLossHistory::AverageFilteredLossPr(int64_t llNowMs, int iWindowMs) const {
  if (_history[0].timeMs == -1 || llNowMs - _history[0].timeMs > iWindowMs) return _shortMaxLoss;
  int iSum = 0, iCount = 0;
  for (int i = 0; i < kSize; ++i) {
    if (_history[i].timeMs == -1 || llNowMs - _history[i].timeMs > iWindowMs) break;
    iSum += _history[i].loss;
    ++iCount;
  }
  const float fAverage = static_cast<float>(iSum / iCount);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1,
            "#fec# getfilter loss ar %lld timerage %d average lossrate %3.2f",
            static_cast<long long>(llNowMs), iWindowMs, fAverage);
  return static_cast<uint8_t>(iSum / iCount);
}

}  // namespace vxe_engine
