// Context table, instance handles, reference counting and the debug trace of the RTP stack.
#include <cstdarg>
#include <initializer_list>

#include "rtp/rtp_internal.h"

RtpContext g_astRtpCtx[RTP_MAX_CONTEXTS];

namespace {

// Guards slot assignment and release, the initialised flag and RtpPrintContext. Lock order:
// an instance's mutex first, then this one.
PLAX_MUTEX_S g_stRtpInitMutex = PLAX_MUTEX_INITIALIZER;
bool g_bRtpInitialised = false;  // guarded by g_stRtpInitMutex

constexpr uint32_t kRtpTraceModules = 4;
constexpr uint32_t kRtpTraceLevels = 4;
constexpr uint32_t kRtpTraceAllLevels = 4;  // RtpSetDbgLevel: every level of the module
constexpr size_t kRtpTraceBuffer = 128;     // a message of more than 127 characters is dropped

// Set by the application, read by every tracing thread.
std::atomic<uint32_t> g_auiRtpDbgSwitch[kRtpTraceModules][kRtpTraceLevels];
std::atomic<RtpDbgTraceFn> g_pfnRtpDbgTrace{nullptr};

const char *const kTypeNames[] = {"common", "rtp", "rtcp", "transport"};
const char *const kDirNames[] = {"unkown", "send", "recv", "sendrecv"};
const char *const kLevelNames[] = {"error", "waring", "info", "function"};

// One row per kind; a kind without an init operation cannot be created.
const RtpInstanceOps kRtpInstanceOps[] = {
    {nullptr, nullptr, nullptr},
    {RtpInsPrint, RtpInstanceInit, RtpInstanceDeInit},
    {RtcpInsPrint, RtcpInstanceInit, RtcpInstanceDeInit},
    {TransInsPrint, TransInstanceInit, TransInstanceDeInit},
};

constexpr int kLookupAttempts = 8;  // a mutex re-pointed while we waited is looked up again

void ClearContext(RtpContext *pstCtx) {
  pstCtx->ulHandle.store(0, std::memory_order_release);
  pstCtx->pRecord = nullptr;
  pstCtx->uiRecordSize = 0;
  pstCtx->pUser = nullptr;
  pstCtx->uiRef = 0;
  pstCtx->pstMutex.store(nullptr, std::memory_order_release);
}

}  // namespace

const char *RtpTypeName(uint32_t uiType) {
  return uiType < 4 ? kTypeNames[uiType] : "unkown";
}
const char *RtpDirName(uint32_t uiDir) {
  return uiDir < 4 ? kDirNames[uiDir] : "unkown";
}

// ---------------------------------------------------------------------------------------------
// Trace
// ---------------------------------------------------------------------------------------------

bool RtpDbgEnabled(uint32_t uiModule, uint32_t uiLevel) {
  if (uiModule >= kRtpTraceModules || uiLevel >= kRtpTraceLevels) return false;
  if (g_pfnRtpDbgTrace.load(std::memory_order_acquire) == nullptr) return false;
  return g_auiRtpDbgSwitch[uiModule][uiLevel].load(std::memory_order_relaxed) != 0;
}

void RtpDbgTrace(uint32_t uiModule, uint32_t uiLevel, const char *pcFormat, ...) {
  if (pcFormat == nullptr || !RtpDbgEnabled(uiModule, uiLevel)) return;
  const RtpDbgTraceFn pfnOut = g_pfnRtpDbgTrace.load(std::memory_order_acquire);
  char acMsg[kRtpTraceBuffer] = {0};
  va_list args;
  va_start(args, pcFormat);
  const int iLen = vsnprintf_s(acMsg, sizeof(acMsg), sizeof(acMsg) - 1, pcFormat, args);
  va_end(args);
  if (iLen <= 0) return;  // cut or empty: not output
  pfnOut("[%s][%s]%s\r\n", kTypeNames[uiModule], kLevelNames[uiLevel], acMsg);
}

void RtpSetDbgLevel(uint32_t uiModule, uint32_t uiLevel, uint32_t uiOn) {
  if (uiModule >= kRtpTraceModules) return;
  if (uiLevel < kRtpTraceLevels) {
    g_auiRtpDbgSwitch[uiModule][uiLevel].store(uiOn, std::memory_order_relaxed);
    return;
  }
  if (uiLevel != kRtpTraceAllLevels) return;
  for (uint32_t i = 0; i < kRtpTraceLevels; ++i)
    g_auiRtpDbgSwitch[uiModule][i].store(uiOn, std::memory_order_relaxed);
}

void RtpSetDbgTrace(RtpDbgTraceFn pfnTrace) {
  if (pfnTrace != nullptr) g_pfnRtpDbgTrace.store(pfnTrace, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Lookup
// ---------------------------------------------------------------------------------------------

RtpCtxGuard::RtpCtxGuard(RtpHandle handle) {
  if (handle == 0 || RtpHandleSlot(handle) >= RTP_MAX_CONTEXTS || (handle >> 32) != 0) return;
  RtpContext *pstCtx = &g_astRtpCtx[RtpHandleSlot(handle)];
  for (int i = 0; i < kLookupAttempts; ++i) {
    PLAX_MUTEX_S *pstMutex = pstCtx->pstMutex.load(std::memory_order_acquire);
    if (pstMutex == nullptr || PLAX_MutexLock(pstMutex) != 0) return;
    if (pstCtx->pstMutex.load(std::memory_order_acquire) != pstMutex) {
      (void)PLAX_MutexUnLock(pstMutex);  // attached to another lock meanwhile: take that one
      continue;
    }
    if (pstCtx->ulHandle.load(std::memory_order_acquire) != handle) {
      (void)PLAX_MutexUnLock(pstMutex);
      return;
    }
    m_pstCtx = pstCtx;
    m_pstLocked = pstMutex;
    return;
  }
}

void *RtpCtxGuard::Record(uint32_t uiType, uint32_t uiSize) const {
  if (m_pstCtx == nullptr) return nullptr;
  if (RtpHandleType(m_pstCtx->ulHandle.load(std::memory_order_relaxed)) != uiType) return nullptr;
  if (m_pstCtx->uiRecordSize != uiSize) return nullptr;
  return m_pstCtx->pRecord;
}

void RtpCtxGuard::Unlock() {
  if (m_pstLocked != nullptr) (void)PLAX_MutexUnLock(m_pstLocked);
  m_pstLocked = nullptr;
  m_pstCtx = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Assignment and release
// ---------------------------------------------------------------------------------------------

RtpContext *RtpComAssignCtx(void *pUser, uint32_t uiType, uint32_t uiDir, PLAX_MUTEX_S *pstLock) {
  PlaxScopedLock initLock(&g_stRtpInitMutex);
  if (!initLock.IsLocked() || !g_bRtpInitialised) return nullptr;
  RtpContext *pstCtx = nullptr;
  uint32_t uiSlot = 0;
  for (; uiSlot < RTP_MAX_CONTEXTS; ++uiSlot) {
    if (g_astRtpCtx[uiSlot].ulHandle.load(std::memory_order_acquire) == 0) {
      pstCtx = &g_astRtpCtx[uiSlot];
      break;
    }
  }
  if (pstCtx == nullptr) return nullptr;

  pstCtx->pUser = pUser;
  pstCtx->pRecord = nullptr;
  pstCtx->uiRecordSize = 0;
  pstCtx->uiRef = 1;
  pstCtx->pstMutex.store(pstLock, std::memory_order_release);
  const RtpHandle handle = static_cast<RtpHandle>(uiSlot) |
                           (static_cast<RtpHandle>(uiType & 0xFu) << 8) |
                           (static_cast<RtpHandle>(uiDir & 0xFu) << 12) |
                           (static_cast<RtpHandle>(RtpUtilRand() & 0xFFFFu) << 16);
  pstCtx->ulHandle.store(handle, std::memory_order_release);
  if (kRtpInstanceOps[uiType].pfnInit(pstCtx, uiDir) != 0) {
    ClearContext(pstCtx);
    return nullptr;
  }
  return pstCtx;
}

void RtpComFreeCtx(RtpContext *pstCtx, bool bAllRefs) {
  const RtpHandle handle = pstCtx->ulHandle.load(std::memory_order_relaxed);
  RTP_TRACE(RTP_MOD_COMMON, RTP_LVL_INFO, "%s %s ", RtpTypeName(RtpHandleType(handle)),
            RtpDirName(RtpHandleDir(handle)));
  PlaxScopedLock initLock(&g_stRtpInitMutex);
  if (!initLock.IsLocked()) return;
  if (bAllRefs) pstCtx->uiRef = 1;
  if (pstCtx->uiRef != 0) --pstCtx->uiRef;
  if (pstCtx->uiRef != 0) return;
  const uint32_t uiType = RtpHandleType(handle);
  if (uiType < 4 && kRtpInstanceOps[uiType].pfnDeInit != nullptr)
    kRtpInstanceOps[uiType].pfnDeInit(pstCtx);
  ClearContext(pstCtx);
}

// ---------------------------------------------------------------------------------------------
// Public operations
// ---------------------------------------------------------------------------------------------

uint32_t RtpInit(void) {
  PlaxScopedLock initLock(&g_stRtpInitMutex);
  if (!initLock.IsLocked()) return 1;
  RTP_TRACE(RTP_MOD_COMMON, RTP_LVL_FUNC, "");
  if (g_bRtpInitialised) return 0;
  g_bRtpInitialised = true;
  for (RtpContext &ctx : g_astRtpCtx)
    ClearContext(&ctx);
  if (RtpApiInitBufferQueue() != 0) {
    RTP_TRACE(RTP_MOD_COMMON, RTP_LVL_ERROR, "RtpInitBufferQueue error");
    g_bRtpInitialised = false;
    return 1;
  }
  return 0;
}

void RtpDeInit(void) {
  {
    PlaxScopedLock initLock(&g_stRtpInitMutex);
    if (!initLock.IsLocked() || !g_bRtpInitialised) return;
    g_bRtpInitialised = false;  // no instance is created from now on
  }
  RtpBufferPoolsClose();
  // Release every live instance under its own lock (lock order: instance, then init mutex): RTP
  // and RTCP instances first, which detach from their transports, then the transports, which
  // close their sockets. A producer inside a call holds that lock, so it finishes first.
  for (const uint32_t uiPass : {0u, 1u}) {
    for (RtpContext &ctx : g_astRtpCtx) {
      const RtpHandle handle = ctx.ulHandle.load(std::memory_order_acquire);
      if (handle == 0 || (RtpHandleType(handle) == RTP_INSTANCE_TRANSPORT) != (uiPass == 1))
        continue;
      RtpCtxGuard guard(handle);
      if (guard.Ctx() != nullptr) RtpComFreeCtx(guard.Ctx(), true);
    }
  }
  RtpApiDeInitBufferQueue();  // waits until no caller is inside a buffer call
}

uint32_t RtpCreateInstance(void *pUser, PLAX_MUTEX_S *pstLock, RtpInstanceType eType,
                           RtpInstanceDir eDir, RtpHandle *pOut) {
  const uint32_t uiType = static_cast<uint32_t>(eType);
  const uint32_t uiDir = static_cast<uint32_t>(eDir);
  if (pstLock == nullptr || pOut == nullptr || uiType > 3 || uiDir > 3 ||
      kRtpInstanceOps[uiType].pfnInit == nullptr) {
    RTP_TRACE(RTP_MOD_COMMON, RTP_LVL_ERROR, "Invaild params");
    return 1;
  }
  RTP_TRACE(RTP_MOD_COMMON, RTP_LVL_FUNC, "%x %s %s",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(pUser)), RtpTypeName(uiType),
            RtpDirName(uiDir));
  PlaxScopedLock lock(pstLock);
  if (!lock.IsLocked()) return 1;
  RtpContext *pstCtx = RtpComAssignCtx(pUser, uiType, uiDir, pstLock);
  if (pstCtx == nullptr) return 1;
  *pOut = pstCtx->ulHandle.load(std::memory_order_relaxed);
  return 0;
}

void RtpDestoryInstance(RtpHandle *pHandle) {
  if (pHandle == nullptr) {
    RTP_TRACE(RTP_MOD_COMMON, RTP_LVL_ERROR, "Invaild context");
    return;
  }
  RtpCtxGuard guard(*pHandle);
  if (guard.Ctx() == nullptr) {
    RTP_TRACE(RTP_MOD_COMMON, RTP_LVL_ERROR, "Invaild context");
    return;
  }
  RtpComFreeCtx(guard.Ctx(), false);
  *pHandle = 0;
}

RtpHandle RtpCopyInstance(RtpHandle handle) {
  RtpCtxGuard guard(handle);
  if (guard.Ctx() == nullptr) return 0;
  PlaxScopedLock initLock(&g_stRtpInitMutex);  // RtpPrintContext reads the count under it
  if (!initLock.IsLocked() || guard.Ctx()->uiRef == UINT32_MAX) return 0;
  ++guard.Ctx()->uiRef;
  return handle;
}

uint32_t RtpPrintInstance(RtpHandle handle, char *pcText, uint32_t uiSize) {
  if (pcText == nullptr || memset_s(pcText, uiSize, 0, uiSize) != 0) return 0;
  RtpCtxGuard guard(handle);
  if (guard.Ctx() == nullptr)
    return RtpUtilStringCat(pcText, uiSize, "Invaild instance id 0x%lx\r\n",
                            static_cast<unsigned long>(handle));
  const uint32_t uiType = RtpHandleType(handle);
  uint32_t uiLen =
      RtpUtilStringCat(pcText, uiSize, "%s %s [0x%lx]\r\n", RtpTypeName(uiType),
                       RtpDirName(RtpHandleDir(handle)), static_cast<unsigned long>(handle));
  const uint32_t uiUsed = PLAX_StrLen(pcText);
  if (uiType < 4 && kRtpInstanceOps[uiType].pfnPrint != nullptr && uiUsed + 1 < uiSize)
    uiLen += kRtpInstanceOps[uiType].pfnPrint(guard.Ctx(), pcText + uiUsed, uiSize - uiUsed);
  return uiLen;
}

uint32_t RtpPrintContext(char *pcText, uint32_t uiSize) {
  if (pcText == nullptr) return 0;
  PlaxScopedLock initLock(&g_stRtpInitMutex);
  if (!initLock.IsLocked()) return 0;
  uint32_t uiLen = 0;
  uint32_t uiUsed = 0;
  for (const RtpContext &ctx : g_astRtpCtx) {
    const RtpHandle handle = ctx.ulHandle.load(std::memory_order_acquire);
    if (handle == 0) continue;
    ++uiUsed;
    uiLen +=
        RtpUtilStringCat(pcText, uiSize, "handle=0x%-8lx type=%-9s dir=%-4s ref=%u\r\n",
                         static_cast<unsigned long>(handle), RtpTypeName(RtpHandleType(handle)),
                         RtpDirName(RtpHandleDir(handle)), ctx.uiRef);
  }
  uiLen += RtpUtilStringCat(pcText, uiSize, "Total=%u\r\n", uiUsed);
  return uiLen;
}

uint32_t RtpComSetSync(RtpHandle handle, PLAX_MUTEX_S *pstLock) {
  RtpCtxGuard guard(handle);
  if (guard.Ctx() == nullptr || pstLock == nullptr) {
    RTP_TRACE(RTP_MOD_COMMON, RTP_LVL_ERROR, "Invaild handle %lx",
              static_cast<unsigned long>(handle));
    return 1;
  }
  guard.Ctx()->pstMutex.store(pstLock, std::memory_order_release);
  return 0;  // the guard unlocks the mutex it locked, the old one
}
