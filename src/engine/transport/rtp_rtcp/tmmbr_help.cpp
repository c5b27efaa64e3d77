#include "engine/transport/rtp_rtcp/tmmbr_help.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vxe_engine {

namespace {

constexpr int32_t kMinAudioKbit = 6;
constexpr int32_t kMinVideoKbit = 30;

// Packet rate at which a tuple's net bit rate reaches zero (infinite for overhead 0).
float MaxPacketRate(uint32_t uiBitrate, uint32_t uiOverhead) {
  if (uiOverhead == 0) return std::numeric_limits<float>::infinity();
  return static_cast<float>(static_cast<double>(uiBitrate) * 1000.0 / (8.0 * uiOverhead));
}

void ClearEntry(TMMBRSet &set, uint32_t i) {
  set.ptrTmmbrSet[i] = 0;
  set.ptrPacketOHSet[i] = 0;
  set.ptrSsrcSet[i] = 0;
}

}  // namespace

void TMMBRSet::VerifyAndAllocateSet(uint32_t uiCount) {
  if (uiCount > sizeOfSet()) {
    ptrTmmbrSet.assign(uiCount, 0);
    ptrPacketOHSet.assign(uiCount, 0);
    ptrSsrcSet.assign(uiCount, 0);
  }
  std::fill(ptrTmmbrSet.begin(), ptrTmmbrSet.end(), 0);
  std::fill(ptrPacketOHSet.begin(), ptrPacketOHSet.end(), 0);
  std::fill(ptrSsrcSet.begin(), ptrSsrcSet.end(), 0);
  lengthOfSet = 0;
}

TMMBRHelp::TMMBRHelp(int iAudio) : m_iAudio(iAudio) {}

TMMBRSet *TMMBRHelp::VerifyAndAllocateCandidateSet(uint32_t uiCount) {
  CriticalSectionScoped lock(&m_lock);
  m_candidate.VerifyAndAllocateSet(uiCount);
  return &m_candidate;
}

TMMBRSet *TMMBRHelp::VerifyAndAllocateBoundingSet(uint32_t uiCount) {
  CriticalSectionScoped lock(&m_lock);
  if (uiCount != 0 && uiCount > m_bounding.sizeOfSet()) {
    m_intersection.assign(uiCount, 0.0f);
    m_maxPacketRate.assign(uiCount, 0.0f);
  }
  m_bounding.VerifyAndAllocateSet(uiCount);
  return &m_bounding;
}

int32_t TMMBRHelp::VerifyAndAllocateBoundingSetToSend(uint32_t uiCount) {
  CriticalSectionScoped lock(&m_lock);
  m_boundingToSend.VerifyAndAllocateSet(uiCount);
  return 0;
}

int32_t TMMBRHelp::SetTMMBRBoundingSetToSend(const TMMBRSet *pSet, uint32_t uiMaxKbit) {
  CriticalSectionScoped lock(&m_lock);
  if (pSet == nullptr) {
    m_boundingToSend.lengthOfSet = 0;
    return -1;
  }
  const uint32_t uiLength = std::min(pSet->lengthOfSet, pSet->sizeOfSet());
  (void)VerifyAndAllocateBoundingSetToSend(uiLength);
  const uint64_t ullCap = uint64_t{uiMaxKbit} * 1000;
  for (uint32_t i = 0; i < uiLength; ++i) {
    uint32_t uiRate = pSet->ptrTmmbrSet[i];
    if (uiMaxKbit != 0 && uiRate > ullCap) uiRate = static_cast<uint32_t>(ullCap);
    m_boundingToSend.ptrTmmbrSet[i] = uiRate;
    m_boundingToSend.ptrPacketOHSet[i] = pSet->ptrPacketOHSet[i];
    m_boundingToSend.ptrSsrcSet[i] = pSet->ptrSsrcSet[i];
  }
  m_boundingToSend.lengthOfSet = uiLength;
  return 0;
}

int32_t TMMBRHelp::FindTMMBRBoundingSet(TMMBRSet *&pOut) {
  CriticalSectionScoped lock(&m_lock);
  const uint32_t uiCapacity = m_candidate.sizeOfSet();
  TMMBRSet scratch;
  scratch.VerifyAndAllocateSet(uiCapacity);
  uint32_t uiCount = 0;
  for (uint32_t i = 0; i < uiCapacity; ++i) {
    if (m_candidate.ptrTmmbrSet[i] != 0) {
      scratch.ptrTmmbrSet[i] = m_candidate.ptrTmmbrSet[i];
      scratch.ptrPacketOHSet[i] = m_candidate.ptrPacketOHSet[i];
      scratch.ptrSsrcSet[i] = m_candidate.ptrSsrcSet[i];
      ++uiCount;
    } else {
      m_candidate.ptrPacketOHSet[i] = 0;
    }
  }
  scratch.lengthOfSet = uiCount;
  if (uiCapacity == 0 || uiCount == 0) return 0;
  const int32_t iResult = FindTMMBRBoundingSet(static_cast<int32_t>(uiCount), scratch);
  if (iResult <= 0 || static_cast<uint32_t>(iResult) > uiCapacity) return -1;
  pOut = &m_bounding;
  return iResult;
}

int32_t TMMBRHelp::FindTMMBRBoundingSet(int32_t iCandidates, TMMBRSet &c) {
  CriticalSectionScoped lock(&m_lock);
  const uint32_t n = c.sizeOfSet();
  (void)VerifyAndAllocateBoundingSet(n);
  int32_t iResult = 0;
  if (iCandidates == 1) {
    uint32_t uiCopied = 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (c.ptrTmmbrSet[i] == 0) continue;
      m_bounding.ptrTmmbrSet[uiCopied] = c.ptrTmmbrSet[i];
      m_bounding.ptrPacketOHSet[uiCopied] = c.ptrPacketOHSet[i];
      m_bounding.ptrSsrcSet[uiCopied] = c.ptrSsrcSet[i];
      ++uiCopied;
    }
    iResult = uiCopied == 1 ? 1 : 0;
    m_bounding.lengthOfSet = static_cast<uint32_t>(iResult);
    return iResult;
  }
  // Overhead order (stable: equal overheads keep their order).
  for (uint32_t i = 0; n > 0 && i < n - 1; ++i) {
    for (uint32_t j = 0; j + 1 < n - i; ++j) {
      if (c.ptrPacketOHSet[j] > c.ptrPacketOHSet[j + 1]) {
        std::swap(c.ptrTmmbrSet[j], c.ptrTmmbrSet[j + 1]);
        std::swap(c.ptrPacketOHSet[j], c.ptrPacketOHSet[j + 1]);
        std::swap(c.ptrSsrcSet[j], c.ptrSsrcSet[j + 1]);
      }
    }
  }
  // Of the tuples with one overhead only the lowest bit rate can bound. Empty entries take no
  // part: they neither win nor count.
  for (uint32_t i = 0; i < n; ++i) {
    if (c.ptrTmmbrSet[i] == 0) continue;
    uint32_t uiBest = i;
    for (uint32_t j = i + 1; j < n; ++j) {
      if (c.ptrTmmbrSet[j] != 0 && c.ptrPacketOHSet[j] == c.ptrPacketOHSet[i] &&
          c.ptrTmmbrSet[j] < c.ptrTmmbrSet[uiBest]) {
        uiBest = j;
      }
    }
    const uint32_t uiOverhead = c.ptrPacketOHSet[i];
    for (uint32_t j = 0; j < n; ++j) {
      if (j == uiBest || c.ptrTmmbrSet[j] == 0 || c.ptrPacketOHSet[j] != uiOverhead) continue;
      ClearEntry(c, j);
      --iCandidates;
    }
  }
  // Member 0: the lowest bit rate (the last of equal ones, i.e. the highest overhead).
  uint32_t uiFirst = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (c.ptrTmmbrSet[i] != 0) {
      uiFirst = i;
      break;
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (c.ptrTmmbrSet[i] != 0 && c.ptrTmmbrSet[i] <= c.ptrTmmbrSet[uiFirst]) uiFirst = i;
  }
  m_bounding.ptrTmmbrSet[0] = c.ptrTmmbrSet[uiFirst];
  m_bounding.ptrPacketOHSet[0] = c.ptrPacketOHSet[uiFirst];
  m_bounding.ptrSsrcSet[0] = c.ptrSsrcSet[uiFirst];
  m_intersection[0] = 0.0f;
  m_maxPacketRate[0] = MaxPacketRate(m_bounding.ptrTmmbrSet[0], m_bounding.ptrPacketOHSet[0]);
  ClearEntry(c, uiFirst);
  --iCandidates;
  for (uint32_t i = 0; i < n; ++i) {
    if (c.ptrTmmbrSet[i] != 0 && c.ptrPacketOHSet[i] < m_bounding.ptrPacketOHSet[0]) {
      ClearEntry(c, i);
      --iCandidates;
    }
  }
  uint32_t uiMembers = 1;
  bool bTakeNew = true;
  uint32_t uiRate = 0, uiOverhead = 0, uiSsrc = 0;
  // Each pass either consumes a candidate or removes a member (never member 0), so the loop
  // ends within n + n passes.
  for (uint32_t uiGuard = 0; iCandidates > 0 && uiGuard < 2 * n + 2; ++uiGuard) {
    if (bTakeNew) {
      bool bFound = false;
      for (uint32_t i = 0; i < n; ++i) {
        if (c.ptrTmmbrSet[i] == 0) continue;
        uiRate = c.ptrTmmbrSet[i];
        uiOverhead = c.ptrPacketOHSet[i];
        uiSsrc = c.ptrSsrcSet[i];
        ClearEntry(c, i);
        bFound = true;
        break;
      }
      if (!bFound) break;
    }
    const uint32_t l = uiMembers - 1;
    const int64_t llRateDiff =
        static_cast<int64_t>(uiRate) - static_cast<int64_t>(m_bounding.ptrTmmbrSet[l]);
    const uint32_t uiOverheadDiff = uiOverhead - m_bounding.ptrPacketOHSet[l];
    const float fP = uiOverheadDiff == 0 ? std::numeric_limits<float>::infinity()
                                         : static_cast<float>(llRateDiff) * 1000.0f /
                                               (8.0f * static_cast<float>(uiOverheadDiff));
    if (fP <= m_intersection[l] && l > 0) {
      ClearEntry(m_bounding, l);
      m_intersection[l] = 0.0f;
      m_maxPacketRate[l] = 0.0f;
      --uiMembers;
      bTakeNew = false;
      continue;
    }
    if (fP < m_maxPacketRate[l] && uiMembers < n) {
      m_bounding.ptrTmmbrSet[uiMembers] = uiRate;
      m_bounding.ptrPacketOHSet[uiMembers] = uiOverhead;
      m_bounding.ptrSsrcSet[uiMembers] = uiSsrc;
      m_intersection[uiMembers] = fP;
      m_maxPacketRate[uiMembers] = MaxPacketRate(uiRate, uiOverhead);
      ++uiMembers;
    }
    --iCandidates;
    bTakeNew = true;
  }
  m_bounding.lengthOfSet = uiMembers;
  return static_cast<int32_t>(uiMembers);
}

bool TMMBRHelp::IsOwner(uint32_t uiSsrc, uint32_t uiLength) {
  CriticalSectionScoped lock(&m_lock);
  const uint32_t uiEnd = std::min(uiLength, m_bounding.sizeOfSet());
  for (uint32_t i = 0; i < uiEnd; ++i) {
    if (m_bounding.ptrSsrcSet[i] == uiSsrc) return true;
  }
  return false;
}

int32_t TMMBRHelp::CalcMinMaxBitRate(uint32_t uiTotalPacketRate, uint32_t uiLength,
                                     uint32_t &uiMinKbit, uint32_t &uiMaxKbit) {
  CriticalSectionScoped lock(&m_lock);
  if (uiLength == 0 || m_candidate.sizeOfSet() == 0) return -1;
  const int32_t iFloor = m_iAudio != 0 ? kMinAudioKbit : kMinVideoKbit;
  uint32_t uiMin = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < m_candidate.sizeOfSet(); ++i) {
    if (m_candidate.ptrTmmbrSet[i] == 0) continue;
    const uint32_t uiOverheadBits = 8u * uiTotalPacketRate * m_candidate.ptrPacketOHSet[i];
    const double dNet =
        (static_cast<double>(m_candidate.ptrTmmbrSet[i]) - uiOverheadBits) / 1000.0 + 0.5;
    int32_t iNet = static_cast<int32_t>(dNet);
    if (iNet < 0) iNet = iFloor;
    if (static_cast<uint32_t>(iNet) < uiMin) uiMin = static_cast<uint32_t>(iNet);
  }
  uiMinKbit = uiMin;
  uiMaxKbit = uiMin;
  if (uiMin == 0) return -1;
  if (uiMinKbit < static_cast<uint32_t>(iFloor)) uiMinKbit = static_cast<uint32_t>(iFloor);
  if (uiMaxKbit < static_cast<uint32_t>(iFloor)) uiMaxKbit = static_cast<uint32_t>(iFloor);
  return 0;
}

int32_t TMMBRHelp::SetCalcMinBrKbit(uint32_t uiKbit) {
  CriticalSectionScoped lock(&m_lock);
  m_uiCalcMinKbit = uiKbit;
  return 0;
}

uint32_t TMMBRHelp::GetCalcMinBrKbit() {
  CriticalSectionScoped lock(&m_lock);
  return m_uiCalcMinKbit;
}

}  // namespace vxe_engine
