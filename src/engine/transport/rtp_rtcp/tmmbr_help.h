// The TMMBR bounding set (RFC 5104): from the tuples (maximum total media bit rate, measured
// per-packet overhead, SSRC) of every remote party, the tuples whose limit lines form the lower
// envelope of the feasible bit rate over packet rate; a capped copy for sending; and the minimum
// and maximum bit rate handed to bandwidth management.
//
// Threads: every operation but the three set accessors runs under the object's lock.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_TMMBR_HELP_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_TMMBR_HELP_H

#include <cstdint>
#include <vector>

#include "engine/transport/wrappers/critical_section_wrapper.h"

namespace vxe_engine {

// Bit rates in bit/s (0 marks an empty entry), overheads in bytes.
class TMMBRSet {
 public:
  // Grows (never shrinks) to n entries, zeroes every entry and sets the length to 0.
  void VerifyAndAllocateSet(uint32_t uiCount);
  uint32_t sizeOfSet() const { return static_cast<uint32_t>(ptrTmmbrSet.size()); }

  std::vector<uint32_t> ptrTmmbrSet;     // bit rates
  std::vector<uint32_t> ptrPacketOHSet;  // packet overheads
  std::vector<uint32_t> ptrSsrcSet;      // SSRCs
  uint32_t lengthOfSet = 0;
};

class TMMBRHelp {
 public:
  explicit TMMBRHelp(int iAudio);
  virtual ~TMMBRHelp() = default;

  TMMBRSet *CandidateSet() { return &m_candidate; }
  TMMBRSet *BoundingSet() { return &m_bounding; }
  TMMBRSet *BoundingSetToSend() { return &m_boundingToSend; }
  TMMBRSet *VerifyAndAllocateCandidateSet(uint32_t uiCount);
  TMMBRSet *VerifyAndAllocateBoundingSet(uint32_t uiCount);
  int32_t VerifyAndAllocateBoundingSetToSend(uint32_t uiCount);
  // Copies the set, capping each bit rate at uiMaxKbit x 1000 when uiMaxKbit is not 0. 0, or -1
  // for null (the set to send is then empty).
  int32_t SetTMMBRBoundingSetToSend(const TMMBRSet *pSet, uint32_t uiMaxKbit);
  // The bounding set of the candidate set: the member count (pOut set), 0 without candidates
  // (pOut untouched), or -1.
  int32_t FindTMMBRBoundingSet(TMMBRSet *&pOut);
  int32_t FindTMMBRBoundingSet(int32_t iCandidates, TMMBRSet &candidates);
  bool IsOwner(uint32_t uiSsrc, uint32_t uiLength);
  // Minimum and maximum net bit rate in kbit/s of the candidates at the given packet rate; 0, or
  // -1 (outputs untouched for an empty set, both 0 when the minimum is 0).
  int32_t CalcMinMaxBitRate(uint32_t uiTotalPacketRate, uint32_t uiLength, uint32_t &uiMinKbit,
                            uint32_t &uiMaxKbit);
  int32_t SetCalcMinBrKbit(uint32_t uiKbit);
  uint32_t GetCalcMinBrKbit();

 private:
  TMMBRSet m_candidate;
  TMMBRSet m_bounding;
  TMMBRSet m_boundingToSend;
  CriticalSectionLinux m_lock;
  int m_iAudio;
  std::vector<float> m_intersection;   // packet rate where a member's line meets the previous one
  std::vector<float> m_maxPacketRate;  // packet rate where a member's net bit rate reaches zero
  uint32_t m_uiCalcMinKbit = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_TMMBR_HELP_H
