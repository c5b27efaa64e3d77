#include "engine/channel/processing/video_decimator.h"

#include <climits>

#include "engine/channel/processing/processing_clock.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {
namespace channel {

namespace {

// Repeated lines of the frame path go out once every this many events.
constexpr uint32_t kTraceEvery = 512;

// The first and then every kTraceEvery-th of a counted event.
bool TraceThisOne(uint32_t uiCount) {
  return uiCount % kTraceEvery == 1;
}

}  // namespace

VPMVideoDecimator::VPMVideoDecimator(int iWarmUp) : m_iInitNum(iWarmUp) {}

void VPMVideoDecimator::Reset() {
  m_iOvershootModifier = 0;
  m_iDropCount = 0;
  m_iKeepCount = 0;
  m_iTargetFrameRate = 60;
  m_iMaxFrameRate = 60;
  m_fIncomingFrameRate = 0.0f;
  for (int64_t &llTime : m_allIncomingFrameTimes)
    llTime = 0;
  m_iEnableTemporalDecimation = 1;
}

void VPMVideoDecimator::EnableTemporalDecimation(int iEnable) {
  m_iEnableTemporalDecimation = iEnable;
}

int VPMVideoDecimator::SetMaxFrameRate(uint32_t uiRate) {
  if (uiRate == 0) return -3;
  m_iMaxFrameRate = uiRate > INT32_MAX ? INT32_MAX : static_cast<int32_t>(uiRate);
  if (m_iTargetFrameRate > m_iMaxFrameRate) m_iTargetFrameRate = m_iMaxFrameRate;
  return 0;
}

int VPMVideoDecimator::SetTargetFrameRate(int iRate) {
  if (iRate == 0) return -3;
  m_iTargetFrameRate = iRate < m_iMaxFrameRate ? iRate : m_iMaxFrameRate;
  return 0;
}

void VPMVideoDecimator::UpdateIncomingFrameRate() {
  if (m_iInitNum <= 2) {
    ++m_iInitNum;
    return;
  }
  const int64_t llNowMs = ProcessingNowMs();
  if (m_allIncomingFrameTimes[0] != 0) {
    for (int i = kFrameCountHistory - 1; i > 0; --i) {
      m_allIncomingFrameTimes[i] = m_allIncomingFrameTimes[i - 1];
    }
  }
  m_allIncomingFrameTimes[0] = llNowMs;
  ProcessIncomingFrameRate(llNowMs);
}

void VPMVideoDecimator::ProcessIncomingFrameRate(int64_t llNowMs) {
  int iNum = 0;
  for (int i = 1; i < kFrameCountHistory - 1; ++i) {
    const int64_t llTime = m_allIncomingFrameTimes[i];
    if (llTime == 0 || llNowMs - llTime > kFrameHistoryWindowMs) break;
    iNum = i;
  }
  if (iNum == 0) {
    m_fIncomingFrameRate = 0.0f;
  } else {
    const int64_t llDiff = llNowMs - m_allIncomingFrameTimes[iNum];
    m_fIncomingFrameRate =
        llDiff >= 1 ? static_cast<float>(iNum * 1000.0 / static_cast<double>(llDiff)) : 1.0f;
  }
  if (m_iStatCount++ >= 30) {
    m_iStatCount = 0;
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "---ARS-vd captureFps:%f,targetFps:%d",
              static_cast<double>(m_fIncomingFrameRate), m_iTargetFrameRate);
  }
  if (m_fLastIncomingFrameRate - m_fIncomingFrameRate > 5.0f) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1,
              "---ARS-Fps abnormal! captureFps:%5.2f,LastcaptureFps:%5.2f,targetFps:%d",
              static_cast<double>(m_fIncomingFrameRate),
              static_cast<double>(m_fLastIncomingFrameRate), m_iTargetFrameRate);
  }
  m_fLastIncomingFrameRate = m_fIncomingFrameRate;
}

int VPMVideoDecimator::DropFrameNew() {
  const int64_t llNow = m_allIncomingFrameTimes[0];
  const int64_t llLast = m_allIncomingFrameTimes[1];
  const int64_t llTarget = m_iTargetFrameRate > 0 ? m_iTargetFrameRate : 1;
  const int64_t llInterval = 1000 / llTarget;
  if (m_llShouldArriveTime - llNow > 2000 / llTarget) {
    const int64_t llNext = llNow + llInterval;
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, 0,
              "incoming time abnormal! now:%lld, last:%lld, _shouldArriverTime:%lld,"
              "nextShouldArriverTime:%lld",
              static_cast<long long>(llNow), static_cast<long long>(llLast),
              static_cast<long long>(m_llShouldArriveTime), static_cast<long long>(llNext));
    m_llShouldArriveTime = llNext;
    return 0;
  }
  if (llNow - m_llShouldArriveTime > 2100 / llTarget) {
    const int64_t llNext = llNow + 400 / llTarget;
    // A slow source (a still screen) is late on every frame: thinned like the drops.
    if (TraceThisOne(++m_uiSlowFrames)) {
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, 0,
                "incoming slowly, now:%lld, last:%lld, _shouldArriverTime:%lld,"
                "nextShouldArriverTime:%lld",
                static_cast<long long>(llNow), static_cast<long long>(llLast),
                static_cast<long long>(m_llShouldArriveTime), static_cast<long long>(llNext));
    }
    m_llShouldArriveTime = llNext;
    return 0;
  }
  if (llNow < m_llShouldArriveTime) {
    if (m_uiDroppedFrames < UINT32_MAX) ++m_uiDroppedFrames;
    if (TraceThisOne(m_uiDroppedFrames)) {
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, 0,
                "incoming quickly, drop frame! now:%lld, last:%lld, _shouldArriverTime:%lld",
                static_cast<long long>(llNow), static_cast<long long>(llLast),
                static_cast<long long>(m_llShouldArriveTime));
    }
    return 1;
  }
  m_llShouldArriveTime += llInterval;
  return 0;
}

int VPMVideoDecimator::DropFrame() {
  if (m_iInitNum == 2 || m_iInitNum == 3) {
    if (m_iInitNum == 3) m_iInitNum = 4;
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "initNum is small,return true!!_initNum %d",
              m_iInitNum);
    return 1;
  }
  if (m_iEnableTemporalDecimation == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1, "_enableTemporalDecimation %d", 0);
    return 0;
  }
  if (m_fIncomingFrameRate <= 0.0f) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1,
              "incomingframerate is error!_incomingFrameRate %d",
              static_cast<int>(m_fIncomingFrameRate));
    return 0;
  }
  if (m_iTargetFrameRate == 0) return 1;
  const int32_t iIn = static_cast<int32_t>(m_fIncomingFrameRate + 0.5f);
  if (iIn <= m_iTargetFrameRate) return 0;
  m_iOvershootModifier += iIn - m_iTargetFrameRate;
  if (m_iOvershootModifier < 0) {
    m_iOvershootModifier = 0;
    m_iKeepCount = 0;
  }
  if (m_iOvershootModifier > 0 && 2 * m_iOvershootModifier < iIn) {
    if (m_iDropCount != 0) {
      m_iDropCount = 0;
      return 1;
    }
    const int32_t iKeep = iIn / m_iOvershootModifier;
    if (m_iKeepCount < iKeep) {
      ++m_iKeepCount;
      return 0;
    }
    m_iKeepCount = 1;
    m_iOvershootModifier = -((iIn - iKeep * m_iOvershootModifier) / 3);
    return 1;
  }
  m_iKeepCount = 0;
  const int32_t iDrop = m_iOvershootModifier / m_iTargetFrameRate;
  if (m_iDropCount < iDrop) {
    ++m_iDropCount;
    return 1;
  }
  m_iDropCount = 0;
  m_iOvershootModifier -= iDrop * m_iTargetFrameRate;
  return 0;
}

uint32_t VPMVideoDecimator::InputFrameRate() {
  ProcessIncomingFrameRate(ProcessingNowMs());
  return static_cast<uint32_t>(m_fIncomingFrameRate + 0.5f);
}

uint32_t VPMVideoDecimator::DecimatedFrameRate() {
  ProcessIncomingFrameRate(ProcessingNowMs());
  const uint32_t uiIn = static_cast<uint32_t>(m_fIncomingFrameRate + 0.5f);
  if (m_iEnableTemporalDecimation == 0) return uiIn;
  const uint32_t uiTarget = m_iTargetFrameRate > 0 ? static_cast<uint32_t>(m_iTargetFrameRate) : 0;
  return uiTarget < uiIn ? uiTarget : uiIn;
}

uint32_t VPMVideoDecimator::GetincomingFps() const {
  return static_cast<uint32_t>(m_fLastIncomingFrameRate + 0.5f);
}

}  // namespace channel
}  // namespace vxe_engine
