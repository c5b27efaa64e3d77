#include "engine/coding/jb_status_info.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr int64_t kFrameUpdateWindowMs = 1500;  // a frame's packets are tracked this long
constexpr int64_t kLiveWindowMs = 3000;         // records the rates and the depth look at
constexpr int64_t kKeepWindowMs = 10000;        // records kept for the 10-second figures
constexpr int64_t kRateUpdateMs = 1000;
constexpr int64_t kRateGapResetMs = 5000;
constexpr int64_t kRateWindowMs = 2000;
constexpr int64_t kLossRecentMs = 5000;
constexpr int64_t kLossHistoryMs = 9000;

void JbTrace(const char *pszFormat, ...) __attribute__((format(printf, 1, 2)));
void JbTrace(const char *pszFormat, ...) {
  char acLine[512];
  va_list args;
  va_start(args, pszFormat);
  vsnprintf(acLine, sizeof(acLine), pszFormat, args);
  va_end(args);
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "%s", acLine);
}

}  // namespace

JBStatusInfoUpdate::JBStatusInfoUpdate(int32_t iMaxDepth, int32_t iMinDepth, int32_t iInitialDepth,
                                       uint32_t uiDepthInMs)
    : _maxJBDepth(iMaxDepth),
      _minJBDepth(iMinDepth),
      _depthInMs(uiDepthInMs),
      _jbDepthNow(iInitialDepth),
      _initialJBDepth(iInitialDepth),
      _clock(VcmWallClock) {
  for (int i = 0; i < kItemCount; i++) {
    ResetItem(&_items[i]);
    _items[i].next = &_items[(i + 1) % kItemCount];
    _items[i].previous = &_items[(i + kItemCount - 1) % kItemCount];
  }
  _readItem = _writeItem = _compensateItem = _clearItem = &_items[0];
  _lastUpdateTime = Now();
  JbTrace("jb malloc %d item!", kItemCount);
}

JBStatusInfoUpdate::~JBStatusInfoUpdate() = default;

void JBStatusInfoUpdate::SetClock(VcmClock pfnClock, void *pContext) {
  _clock = pfnClock != nullptr ? pfnClock : VcmWallClock;
  _clockContext = pContext;
  _lastUpdateTime = Now();
}

void JBStatusInfoUpdate::ResetItem(IncompleteFrameInfo *pItem) {
  IncompleteFrameInfo *pPrev = pItem->previous;
  IncompleteFrameInfo *pNext = pItem->next;
  memset(pItem, 0, sizeof(*pItem));
  pItem->previous = pPrev;
  pItem->next = pNext;
}

void JBStatusInfoUpdate::ResetStatus() {
  for (int i = 0; i < kItemCount; i++)
    ResetItem(&_items[i]);
  _readItem = _compensateItem = _clearItem = _writeItem;
  _maxInorderFrame = 0;
  _pktLossRate = _pktInorderRate = _latestpktInorderRate = 0;
  _wrapActive = 0;
  _wrapItem = nullptr;
  _frameRate = 20;
  _lastUpdateTime = Now();
  _jbDepthNow = _initialJBDepth;
}

int JBStatusInfoUpdate::RecordCount() const {
  int iCount = 0;
  for (int i = 0; i < kItemCount; i++)
    iCount += _items[i].inUse != 0 ? 1 : 0;
  return iCount;
}

IncompleteFrameInfo *JBStatusInfoUpdate::Newest() const {
  IncompleteFrameInfo *pItem = _writeItem->previous;
  return pItem->inUse != 0 ? pItem : nullptr;
}

int64_t JBStatusInfoUpdate::TsKey(uint32_t uiTs) const {
  // While a time-stamp wrap is pending, the numbers after it sort above those before it.
  if (_wrapActive != 0 && uiTs < 0x80000000u) return static_cast<int64_t>(uiTs) + 4294967296LL;
  return uiTs;
}

void JBStatusInfoUpdate::MarkCleared(IncompleteFrameInfo *pItem) {
  if (_wrapItem == pItem) {
    _wrapActive = 0;
    _wrapItem = nullptr;
  }
  if (_clearItem == pItem) _clearItem = pItem->next;
  if (_readItem == pItem) _readItem = pItem->next;
  if (_compensateItem == pItem) _compensateItem = pItem->next;
  ResetItem(pItem);
}

IncompleteFrameInfo *JBStatusInfoUpdate::TakeWriteItem() {
  if (_writeItem == _clearItem && _writeItem->inUse != 0) {
    JbTrace("jb  covering occurs!");
    MarkCleared(_writeItem);
  }
  IncompleteFrameInfo *pItem = _writeItem;
  _writeItem = pItem->next;
  return pItem;
}

void JBStatusInfoUpdate::FindOneItem(IncompleteFrameInfo *pOlder) {
  IncompleteFrameInfo *pItem = _writeItem;
  IncompleteFrameInfo *pNewWrite = pItem->next;
  if (_compensateItem == pItem) _compensateItem = pNewWrite;
  pItem->previous->next = pItem->next;
  pItem->next->previous = pItem->previous;
  pItem->previous = pOlder;
  pItem->next = pOlder->next;
  pOlder->next->previous = pItem;
  pOlder->next = pItem;
  _writeItem = pNewWrite;
}

IncompleteFrameInfo *JBStatusInfoUpdate::FindCorrectLocation(uint32_t uiTimestamp, bool bCreate) {
  if (_readItem == _writeItem) {
    if (!bCreate) return nullptr;
    JbTrace("jb first pkt! ts:%u _readItem == _writeItem:0x%x cur _writeItem:0x%x", uiTimestamp,
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(_readItem)),
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(_writeItem)));
    return TakeWriteItem();
  }
  IncompleteFrameInfo *pNewest = _writeItem->previous;
  const int64_t llKey = TsKey(uiTimestamp);
  if (llKey > TsKey(pNewest->timestamp)) return bCreate ? TakeWriteItem() : nullptr;
  IncompleteFrameInfo *pItem = pNewest;
  for (int iBack = 0; iBack < kItemCount; iBack++) {
    if (pItem->timestamp == uiTimestamp) return pItem;
    if (TsKey(pItem->timestamp) < llKey) {
      if (!bCreate) return nullptr;
      if (iBack > kMaxLateItems) return nullptr;
      if (_writeItem == _clearItem && _writeItem->inUse != 0) {
        // The ring is full: the oldest record gives way, unless it is the neighbour we need.
        if (_clearItem == pItem) return nullptr;
        JbTrace("jb  covering occurs!");
        MarkCleared(_clearItem);
      }
      IncompleteFrameInfo *pTaken = _writeItem;
      FindOneItem(pItem);
      return pTaken;
    }
    if (pItem == _readItem) {
      // Older than every live record: a late packet, or the RTP time stamp wrapped.
      if (static_cast<int32_t>(pNewest->timestamp - uiTimestamp) > 0) {
        JbTrace("jb ts:0x%x too old pkt", uiTimestamp);
        return nullptr;
      }
      if (!bCreate) return nullptr;
      pNewest->wrapMark = 1;
      _wrapActive = 1;
      _wrapItem = pNewest;
      JbTrace("jb ts:0x%x ts wrap occurs", uiTimestamp);
      return TakeWriteItem();
    }
    pItem = pItem->previous;
  }
  JbTrace("jb what happened? ts:0x%x", uiTimestamp);
  return nullptr;
}

bool JBStatusInfoUpdate::IsComplete(const IncompleteFrameInfo *pItem) const {
  return getPacketNum(pItem->maxseq, pItem->minSeq) == pItem->pktCount;
}

int32_t JBStatusInfoUpdate::MaxInorderTime() const {
  if (_depthInMs == 0) return _maxInorderFrame;
  if (_frameRate < 1) return _minJBDepth;
  return _maxInorderFrame * 1000 / _frameRate;
}

int32_t JBStatusInfoUpdate::Bound(int32_t iMs) const {
  if (_depthInMs != 0) return iMs;
  return iMs * _frameRate / 1000 + 1;
}

int32_t JBStatusInfoUpdate::Clamp(int32_t iDepth) const {
  return std::max(Bound(_minJBDepth), std::min(iDepth, Bound(_maxJBDepth)));
}

void JBStatusInfoUpdate::SetDepth(int32_t iDepth, int32_t &riJbDepth) {
  iDepth = Clamp(iDepth);
  if (iDepth == _jbDepthNow) return;
  _jbDepthNow = iDepth;
  riJbDepth = iDepth;
}

void JBStatusInfoUpdate::GetMaxInorder(int64_t llWindowMs) {
  const int64_t llNow = Now();
  int32_t iMax = 0;
  int iCount = 0;
  IncompleteFrameInfo *pItem = _writeItem->previous;
  for (; iCount < kItemCount && pItem->inUse != 0; iCount++, pItem = pItem->previous) {
    if (llNow - pItem->firstPktComeTime < llWindowMs)
      iMax = std::max(iMax, static_cast<int32_t>(pItem->maxInorder));
  }
  _maxInorderFrame = iMax;
  JbTrace("jb maxInorder:%d count:%d", iMax, iCount);
}

void JBStatusInfoUpdate::UpdateFrameInfo(uint32_t uiTimestamp, uint16_t usSeq,
                                         IncompleteFrameInfo *pItem, int64_t llNowMs,
                                         int iMarkerBit, int32_t &riJbDepth, int iIsFec) {
  if (pItem->inUse == 0) {
    pItem->timestamp = uiTimestamp;
    pItem->firstPktComeTime = llNowMs;
    pItem->minSeq = pItem->maxseq = usSeq;
    pItem->pktCount = 1;
    pItem->inUse = 1;
  } else {
    if (llNowMs - pItem->firstPktComeTime > kFrameUpdateWindowMs) {
      JbTrace("jb timestamp:%d firstPktComeTime:%lld now:%lld now-firstPktComeTime:%d",
              static_cast<int>(uiTimestamp), static_cast<long long>(pItem->firstPktComeTime),
              static_cast<long long>(llNowMs), static_cast<int>(llNowMs - pItem->firstPktComeTime));
      return;
    }
    if (static_cast<int16_t>(usSeq - pItem->maxseq) > 0) {
      if (usSeq < pItem->maxseq) pItem->seqWrapped = 1;
      pItem->maxseq = usSeq;
    } else if (static_cast<int16_t>(usSeq - pItem->minSeq) < 0) {
      if (usSeq > pItem->minSeq) pItem->seqWrapped = 1;
      pItem->minSeq = usSeq;
    }
    pItem->pktCount++;
  }
  if (iMarkerBit != 0) pItem->markerSeen = 1;
  if (iIsFec != 0)
    pItem->fecPktNum++;
  else
    pItem->dataPktNum++;
  uint32_t uiLate = 0;
  for (IncompleteFrameInfo *p = pItem->next; p != _writeItem && uiLate < kItemCount; p = p->next)
    uiLate++;
  int32_t iCandidate = _jbDepthNow;
  if (uiLate > 0) pItem->reorderedPkts++;
  if (uiLate > pItem->maxInorder) {
    pItem->maxInorder = uiLate;
    const int32_t iLate = _depthInMs != 0 ? static_cast<int32_t>(uiLate) * 1000 / _frameRate
                                          : static_cast<int32_t>(uiLate);
    iCandidate = std::max(iCandidate, iLate);
  }
  IncompleteFrameInfo *pNext = pItem->next;
  if (pItem->compensate != 0 && IsComplete(pItem) && pNext != _writeItem && pNext->inUse != 0 &&
      pNext->minSeq == static_cast<uint16_t>(pItem->maxseq + 1)) {
    GetMaxInorder(kFrameUpdateWindowMs);
    const int32_t m = MaxInorderTime();
    int32_t iValue = -1;
    if (pItem->adjustType == 0) iValue = _depthInMs != 0 ? m : _maxInorderFrame;
    if (pItem->adjustType == 2)
      iValue = _depthInMs != 0 ? m + 100 : _maxInorderFrame + _frameRate / 10 + 1;
    if (iValue >= 0 && _jbDepthNow < iValue) iCandidate = iValue;
    JbTrace(
        "jb compensate timestamp:0x%x maxInorderTime:%d _maxInorderFrame:%d _frameRate:%d "
        "_jbDepthNow:%d curJBDepth:%d adjustType:%d",
        uiTimestamp, m, _maxInorderFrame, _frameRate, _jbDepthNow, iCandidate, pItem->adjustType);
    pItem->compensate = 0;
  }
  if (iCandidate != _jbDepthNow) SetDepth(iCandidate, riJbDepth);
}

void JBStatusInfoUpdate::ClearOldestFrames(int32_t &riJbDepth, int64_t llNowMs) {
  for (int i = 0; i < kItemCount && _clearItem != _readItem; i++) {
    if (_clearItem->inUse != 0 && llNowMs - _clearItem->firstPktComeTime <= kKeepWindowMs) break;
    MarkCleared(_clearItem);
  }
  for (int i = 0; i < kItemCount && _readItem != _writeItem; i++) {
    if (llNowMs - _readItem->firstPktComeTime <= kLiveWindowMs) break;
    if (_readItem == _wrapItem) {
      _wrapActive = 0;
      _wrapItem = nullptr;
    }
    _readItem = _readItem->next;
  }
  if (_compensateItem->inUse == 0 && _compensateItem != _writeItem) _compensateItem = _readItem;
  for (int i = 0; i < kItemCount && _compensateItem != _writeItem; i++) {
    IncompleteFrameInfo *pItem = _compensateItem;
    if (pItem->inUse == 0 || llNowMs - pItem->firstPktComeTime <= kFrameUpdateWindowMs) break;
    if (pItem->compensate != 0) {
      GetMaxInorder(kLiveWindowMs);
      const int32_t m = MaxInorderTime();
      const int32_t e = _jbDepthNow;
      const int32_t fr = std::max(_frameRate, 1);
      const int32_t iExcess = (e - _maxInorderFrame) * 1000 / fr;
      int32_t iNew = e;
      if (pItem->adjustType == 0) {
        if (_depthInMs != 0 && e - m > 100) iNew = e - 100;
        if (_depthInMs == 0 && iExcess > 100) iNew = e - fr / 10;
      } else if (pItem->adjustType == 1) {
        if (_depthInMs != 0) {
          if (e - m > 200)
            iNew = e - 200;
          else if (e - m > 100)
            iNew = e - 100;
        } else if (iExcess > 200) {
          iNew = e - fr / 5;
        } else if (iExcess > 100) {
          iNew = e - fr / 10;
        }
      }
      JbTrace(
          "jb timestamp:0x%x _maxInorderFrame:%d maxInorderTime:%d adjustType:%d "
          "curJBDepth:%d _jbDepthNow:%d _jbDepthNow-maxInorderTime:%d",
          pItem->timestamp, _maxInorderFrame, m, pItem->adjustType, iNew, e, e - m);
      if (iNew != e) SetDepth(iNew, riJbDepth);
      pItem->compensate = 0;
    }
    _compensateItem = pItem->next;
  }
}

int JBStatusInfoUpdate::UpdateFrameRate(int64_t llNowMs) {
  if (llNowMs - _lastUpdateTime > kRateGapResetMs) return -1;
  int iCount = 0;
  const IncompleteFrameInfo *pOldest = nullptr;
  const IncompleteFrameInfo *pItem = _writeItem->previous;
  for (; iCount < kItemCount && pItem->inUse != 0; pItem = pItem->previous) {
    if (llNowMs - pItem->firstPktComeTime > kRateWindowMs) break;
    pOldest = pItem;
    iCount++;
  }
  const int64_t d = pOldest != nullptr ? llNowMs - pOldest->firstPktComeTime : 0;
  const int32_t iRate = d > 0 ? static_cast<int32_t>(iCount * 1000 / d + 1) : _frameRate;
  if (d > 0) _frameRate = iRate;
  JbTrace("jb frame num:%d delta time:%d frame rate:%d! _lastUpdateTime:%lld now:%lld", iCount,
          static_cast<int>(d), iRate, static_cast<long long>(_lastUpdateTime),
          static_cast<long long>(llNowMs));
  _lastUpdateTime = llNowMs;
  return 0;
}

void JBStatusInfoUpdate::UpdateFecInfo(int64_t llNowMs) {
  uint32_t uiMedia = 0;
  uint32_t uiFec = 0;
  IncompleteFrameInfo *pItem = _clearItem;
  for (int i = 0; i < kItemCount && pItem != _writeItem; i++, pItem = pItem->next) {
    if (pItem->inUse == 0 || pItem->fecCounted != 0) continue;
    if (llNowMs - pItem->firstPktComeTime <= kFrameUpdateWindowMs) continue;
    int32_t iMissing = static_cast<int32_t>(getPacketNum(pItem->maxseq, pItem->minSeq)) -
                       static_cast<int32_t>(pItem->pktCount);
    iMissing = std::max(0, std::min(iMissing, kLossKinds));
    if (iMissing > 0) _usRxLostNum[iMissing - 1]++;
    _ucRxMaxFecNum =
        static_cast<uint8_t>(std::max<uint32_t>(_ucRxMaxFecNum, std::min(pItem->fecPktNum, 255u)));
    uiMedia += pItem->dataPktNum;
    uiFec += pItem->fecPktNum;
    pItem->fecCounted = 1;
  }
  if (uiMedia > uiFec) {
    _ucRxMaxFecRate =
        static_cast<uint8_t>(std::max<uint32_t>(_ucRxMaxFecRate, uiFec * 255 / uiMedia));
  } else if (uiMedia != 0) {
    _ucRxMaxFecRate = 255;
  }
  JbTrace("session _ucRxMaxFecRate:%d, _ucRxMaxFecNum:%d, tempFecPktNum:%d,tempDataPktNum:%d",
          _ucRxMaxFecRate, _ucRxMaxFecNum, uiFec, uiMedia);
}

int JBStatusInfoUpdate::InsertPkt(uint32_t uiTimestamp, uint16_t usSeqNum, int64_t llNowMs,
                                  int iMarkerBit, int32_t &riJbDepth, int iIsFec) {
  int iRet = 0;
  if (llNowMs - _lastUpdateTime >= kRateUpdateMs) {
    UpdateFecInfo(llNowMs);
    if (UpdateFrameRate(llNowMs) != 0) {
      JbTrace("jb  UpdateFrameRate failed! reset status");
      ResetStatus();
      _lastUpdateTime = llNowMs;
      riJbDepth = _jbDepthNow;
      iRet = -1;
    }
  }
  IncompleteFrameInfo *pItem = FindCorrectLocation(uiTimestamp, true);
  if (pItem != nullptr)
    UpdateFrameInfo(uiTimestamp, usSeqNum, pItem, llNowMs, iMarkerBit, riJbDepth, iIsFec);
  ClearOldestFrames(riJbDepth, llNowMs);
  return iRet;
}

void JBStatusInfoUpdate::GetLossAndInorder() {
  const int64_t llNow = Now();
  uint32_t uiReorderedLast = 0, uiReordered = 0, uiPackets = 0;
  uint16_t usHighLast = 0, usLowLast = 0, usHigh = 0, usLow = 0;
  int iLast = 0, iOlder = 0, iCount = 0;
  const IncompleteFrameInfo *pItem = _writeItem->previous;
  for (; iCount < kItemCount && pItem->inUse != 0; iCount++, pItem = pItem->previous) {
    const int64_t llAge = llNow - pItem->firstPktComeTime;
    if (llAge > kLiveWindowMs) break;
    if (llAge < kFrameUpdateWindowMs && iOlder == 0) {
      if (iLast++ == 0) usHighLast = pItem->maxseq;
      usLowLast = pItem->minSeq;
      uiReorderedLast += pItem->reorderedPkts;
      continue;
    }
    if (iOlder++ == 0) usHigh = pItem->maxseq;
    usLow = pItem->minSeq;
    uiReordered += pItem->reorderedPkts;
    uiPackets += pItem->pktCount;
  }
  _pktLossRate = _pktInorderRate = 0;
  if (iOlder > 0 && uiPackets > 0) {
    const uint32_t uiSpan = getPacketNum(usHigh, usLow);
    if (uiSpan > uiPackets)
      _pktLossRate = static_cast<uint8_t>((uiSpan - uiPackets) * 255 / uiSpan);
    if (uiSpan > 0)
      _pktInorderRate = static_cast<uint8_t>(std::min(255u, uiReordered * 255 / uiSpan));
  }
  _latestpktInorderRate = 0;
  if (iLast > 0) {
    const uint32_t uiSpan = getPacketNum(usHighLast, usLowLast);
    if (uiSpan > 0)
      _latestpktInorderRate = static_cast<uint8_t>(std::min(255u, uiReorderedLast * 255 / uiSpan));
  }
  JbTrace("jb inorderPktNumLast:%d  _pktLossRate:%d _pktInorderRate:%d count:%d", uiReorderedLast,
          _pktLossRate, _pktInorderRate, iCount);
}

void JBStatusInfoUpdate::GetOldLossAndInorder(uint32_t &ruiLoss, uint32_t &ruiReordered) {
  const int64_t llNow = Now();
  uint32_t uiPackets = 0;
  uint16_t usHigh = 0, usLow = 0;
  ruiLoss = ruiReordered = 0;
  int iCount = 0;
  const IncompleteFrameInfo *pItem = _writeItem->previous;
  for (; iCount < kItemCount && pItem->inUse != 0; iCount++, pItem = pItem->previous) {
    if (llNow - pItem->firstPktComeTime > kKeepWindowMs) break;
    if (iCount == 0) usHigh = pItem->maxseq;
    usLow = pItem->minSeq;
    ruiReordered += pItem->reorderedPkts;
    uiPackets += pItem->pktCount;
  }
  if (iCount > 0) {
    const uint32_t uiSpan = getPacketNum(usHigh, usLow);
    ruiLoss = uiSpan > uiPackets ? uiSpan - uiPackets : 0;
  }
  JbTrace("jb lossPkt:%d inorderPkt:%d count:%d", ruiLoss, ruiReordered, iCount);
}

int JBStatusInfoUpdate::UpdateJBDepth(int32_t &riJbDepth, int iIsActive, uint32_t uiTimestamp) {
  if (Newest() == nullptr) {
    JbTrace("jb _readItem = NULL");
    return -1;
  }
  GetLossAndInorder();
  GetMaxInorder(kLiveWindowMs);
  const int32_t cur = riJbDepth;
  const bool bMs = _depthInMs != 0;
  const int32_t g = MaxInorderTime();
  const int32_t fr = std::max(_frameRate, 1);
  const uint32_t L = _pktLossRate, R = _pktInorderRate, R1 = _latestpktInorderRate;
  const bool bReorder = R > 0 || R1 > 0;
  const int32_t iExcess = (cur - g) * 1000 / fr;
  int32_t n = cur;
  uint32_t uiType = 0;
  if (iIsActive != 0) {
    if (!bReorder) {
      n = bMs ? _minJBDepth : Bound(_minJBDepth);
    } else if (L == 0) {
      if (bMs) {
        if (cur < g)
          n = g + 100;
        else if (cur - g == 200)
          n = cur;
        else if (cur - g > 200)
          n = cur - 100;
        else
          n = g + 200;
      } else if (cur < g) {
        n = g + fr / 10 + 1;
      } else if (iExcess < 200 - 1000 / fr) {
        n = g + fr / 5 + 1;
      } else if (iExcess > 200 + 1000 / fr) {
        n = cur - fr / 10 - 1;
      }
    } else if (L > R) {
      const int32_t iStep = bMs ? 100 : fr / 10 + 1;
      n = cur < g ? std::min(g, cur + iStep) : std::max(cur - iStep, g);
    } else if (R > L) {
      if (cur < g)
        n = std::max(cur + (bMs ? 100 : fr / 10 + 1), g);
      else if ((bMs ? cur - g : iExcess) > 200)
        n = cur - (bMs ? 100 : fr / 10);
    }
    JbTrace(
        "jb isActive:true timestamp:0x%x maxInorderTime:%d _maxInorderFrame:%d _frameRate:%d "
        "_pktInorderRate:%d _latestpktInorderRate:%d _pktLossRate:%d jbDepth:%d newJBDepth:%d",
        uiTimestamp, g, _maxInorderFrame, _frameRate, R, R1, L, cur, n);
  } else {
    if (L > 0 && !bReorder) {
      n = bMs ? _minJBDepth : Bound(_minJBDepth);
      uiType = 2;
    } else if (L == 0 && bReorder) {
      uiType = 1;
      if (cur < g)
        n = g + (bMs ? 100 : fr / 10 + 1);
      else if ((bMs ? cur - g : iExcess) <= 199)
        n = cur + (bMs ? 200 : fr / 5 + 1);
      else
        uiType = 0;
    } else if (L == 0) {
      uint32_t uiLost = 0, uiReordered = 0;
      GetOldLossAndInorder(uiLost, uiReordered);
      if (uiReordered < uiLost) {
        n = bMs ? cur - 1000 / fr - (uiReordered == 0 ? 100 : 0)
                : cur - 1 - (uiReordered == 0 ? fr / 10 : 0);
        uiType = 2;
      } else if (uiLost < uiReordered) {
        if (bMs)
          n = cur + 1000 / fr + (uiLost == 0 ? 100 : 0);
        else
          n = uiLost == 0 ? cur + fr / 10 + 2 : cur + 1;
        uiType = 1;
      }
    } else if (L > R) {
      const int32_t iStep = bMs ? 100 : fr / 10 + 1;
      if (cur < g) {
        n = std::min(g, cur + iStep);
        uiType = 1;
      } else {
        n = std::max(cur - iStep, g);
        uiType = 2;
      }
    } else if (R > L) {
      if (cur < g) {
        n = std::max(cur + (bMs ? 100 : fr / 10 + 1), g);
        uiType = 1;
      } else if ((bMs ? cur - g : iExcess) <= 200) {
        n = cur + (bMs ? 1000 / fr : 1);
        uiType = 1;
      } else {
        n = cur - (bMs ? 100 : fr / 10);
        uiType = 2;
      }
    }
    JbTrace(
        " isActive:false timestamp:0x%x maxInorderTime:%d _maxInorderFrame:%d _frameRate:%d "
        "_pktInorderRate:%d _latestpktInorderRate:%d _pktLossRate:%d jbDepth:%d "
        "newJBDepth:%d adjustType:%d",
        uiTimestamp, g, _maxInorderFrame, _frameRate, R, R1, L, cur, n, uiType);
  }
  IncompleteFrameInfo *pItem = nullptr;
  if (iIsActive == 0) {
    pItem = FindCorrectLocation(uiTimestamp, false);
    if (pItem == nullptr) {
      JbTrace("some problem occurs!");
      return 0;
    }
    pItem->compensate = 1;
    pItem->adjustType = uiType;
  }
  n = Clamp(n);
  if (n != _jbDepthNow) _jbDepthNow = n;
  if (n != cur) riJbDepth = n;
  if (pItem != nullptr) pItem->depthAtDecode = static_cast<uint32_t>(n);
  return 0;
}

int JBStatusInfoUpdate::GetFecInfo(uint8_t &rucMaxFecRate, uint8_t &rucMaxFecNum,
                                   uint16_t ausLostNum[kLossKinds]) {
  for (int i = 0; i < kLossKinds; i++) {
    ausLostNum[i] = _usRxLostNum[i];
    JbTrace("session _usRxLostNum[%d]: %d", i, _usRxLostNum[i]);
  }
  rucMaxFecRate = _ucRxMaxFecRate;
  rucMaxFecNum = _ucRxMaxFecNum;
  JbTrace("session _ucRxMaxFecRate:%d, _ucRxMaxFecNum:%d", _ucRxMaxFecRate, _ucRxMaxFecNum);
  return 0;
}

int JBStatusInfoUpdate::getLostpacketSatistics(uint16_t ausRecent[7], uint16_t ausReport[7],
                                               uint16_t ausHistory[7], uint8_t ucMultiframeNum) {
  IncompleteFrameInfo *pItem = Newest();
  if (pItem == nullptr) {
    JbTrace("no RTP packet has comed!!");
    return -1;
  }
  const int iGroup = std::max<int>(ucMultiframeNum, 1);
  const int64_t llNow = Now();
  int iCount = 0, iCarry = 0, iSum = 0, iInGroup = 0;
  for (; iCount < kItemCount && pItem->inUse != 0; iCount++) {
    if (llNow - pItem->firstPktComeTime >= kLossRecentMs) break;
    int iMissing = static_cast<int>(getPacketNum(pItem->maxseq, pItem->minSeq)) -
                   static_cast<int>(pItem->pktCount);
    if (iMissing < 0) {
      JbTrace("repeated packets!minSeq %d maxseq %d packetNumInframe %d lostNum %d", pItem->minSeq,
              pItem->maxseq, pItem->pktCount, iMissing);
      iMissing = 0;
    }
    iMissing += iCarry;
    iCarry = 0;
    IncompleteFrameInfo *pOlder = pItem->previous;
    const bool bOlder = iCount + 1 < kItemCount && pOlder->inUse != 0 && pOlder != _writeItem;
    if (bOlder) {
      int iGap = static_cast<int16_t>(pItem->minSeq - pOlder->maxseq - 1);
      if (iGap < 0) iGap = 0;
      if (pOlder->markerSeen != 0) {
        iMissing += iGap;
      } else {
        iMissing += iGap / 2;
        iCarry = iGap - iGap / 2;
      }
      if (llNow - pOlder->firstPktComeTime > kFrameUpdateWindowMs - 1)
        pItem->lostNum = static_cast<uint16_t>(std::min(iMissing, kLossKinds));
    }
    iSum += iMissing;
    if (++iInGroup == iGroup) {
      const int iIndex = std::min(iSum, kLossKinds);
      // The record after the group decides; the oldest group, with none after it, by itself.
      const IncompleteFrameInfo *pAfter = bOlder ? pOlder : pItem;
      if (llNow - pAfter->firstPktComeTime < kFrameUpdateWindowMs)
        ausRecent[iIndex]++;
      else
        ausReport[iIndex]++;
      iSum = iInGroup = 0;
    }
    if (!bOlder) {
      pItem = nullptr;
      break;
    }
    pItem = pOlder;
  }
  iSum = iInGroup = 0;
  for (; pItem != nullptr && iCount < kItemCount && pItem->inUse != 0 && pItem != _writeItem;
       iCount++, pItem = pItem->previous) {
    const int64_t llAge = llNow - pItem->firstPktComeTime;
    if (llAge > kLossHistoryMs) break;
    if (llAge < kLossRecentMs) continue;
    if (pItem->lostNum > kLossKinds) {
      JbTrace("error!!!!lost packet num %d exceed maxLost packet num(%d)", pItem->lostNum,
              kLossKinds);
      return -2;
    }
    iSum += pItem->lostNum;
    if (++iInGroup == iGroup) {
      ausHistory[std::min(iSum, kLossKinds)]++;
      iSum = iInGroup = 0;
    }
  }
  JbTrace("#lostnum#!!multiframeNum %d statistics data: ", ucMultiframeNum);
  const char *apszNames[3] = {"recent", "report", "history"};
  const uint16_t *apTables[3] = {ausRecent, ausReport, ausHistory};
  for (int t = 0; t < 3; t++) {
    const uint16_t *p = apTables[t];
    JbTrace(
        "#lostnum#!!%s 0 times %u 1 times %u 2 times %u  3 times %u 4 times %u 5 times %u 6 "
        "times %u",
        apszNames[t], p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
  }
  return 0;
}

int32_t JBStatusInfoUpdate::getResultContinuelostNum(const uint16_t ausReport[7],
                                                     const uint16_t ausHistory[7]) {
  if (ausReport[6] != 0 && (ausReport[6] != 1 || ausHistory[6] != 0)) return 6;
  const int iHigh = ausReport[5] != 0 ? 5 : (ausReport[4] != 0 ? 4 : 0);
  const int iHistoryHigh = ausHistory[5] != 0 ? 5 : (ausHistory[4] != 0 ? 4 : 0);
  const int iHighTimes = ausReport[4] + ausReport[5];
  if (iHigh != 0 && (iHighTimes >= 2 || (iHighTimes == 1 && iHistoryHigh != 0))) {
    const int iResult = std::max(iHigh, iHistoryHigh);
    JbTrace("high lostPacketNum %d lostTimes %d!!!", iResult, iHighTimes);
    return iResult;
  }
  for (int i = 3; i >= 1; i--) {
    if (ausReport[i] != 0) {
      JbTrace("normal lostPacketNum %d lostTimes %d!!!", i, ausReport[i]);
      return i;
    }
  }
  return 0;
}

uint8_t JBStatusInfoUpdate::getMaxlostnumInnerFrame(uint8_t ucMultiframeNum) {
  uint16_t ausRecent[7] = {}, ausReport[7] = {}, ausHistory[7] = {};
  const int iRet = getLostpacketSatistics(ausRecent, ausReport, ausHistory, ucMultiframeNum);
  if (iRet != 0) {
    JbTrace("getLostpacketSatistics failed,return %d multiframeNum %d", iRet, ucMultiframeNum);
    return 0;
  }
  const int32_t iResult = getResultContinuelostNum(ausReport, ausHistory);
  JbTrace("getMaxlostnumInnerFrame returnNum %d multiframeNum %d", iResult, ucMultiframeNum);
  return static_cast<uint8_t>(iResult);
}

}  // namespace vxe_engine
