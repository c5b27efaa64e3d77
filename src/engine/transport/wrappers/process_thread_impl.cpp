#include <new>

#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/event_wrapper.h"
#include "engine/transport/wrappers/list_wrapper.h"
#include "engine/transport/wrappers/process_thread.h"
#include "engine/transport/wrappers/sys_info.h"
#include "engine/transport/wrappers/thread_wrapper.h"
#include "engine/transport/wrappers/tick_time.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

ProcessThread *ProcessThread::CreateProcessThread() {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "CreateProcessThread()");
  ProcessThreadImpl *pThread = new (std::nothrow) ProcessThreadImpl();
  return pThread;
}

void ProcessThread::DestroyProcessThread(ProcessThread *pThread) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "DestroyProcessThread()");
  delete pThread;
}

ProcessThreadImpl::ProcessThreadImpl()
    : m_pWakeUp(EventWrapper::Create()),
      m_pLock(CriticalSectionWrapper::CreateCriticalSection()),
      m_pModules(new (std::nothrow) ListWrapper()),
      m_pSysInfo(SysInfoGetWrapper::CreateSysInfoGet()) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "created");
}

ProcessThreadImpl::~ProcessThreadImpl() {
  delete m_pLock;
  delete m_pWakeUp;
  delete m_pSysInfo;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "deleted");
  // The list's entries point at modules the list does not own: only the entries go.
  while (m_pModules != nullptr && m_pModules->PopFront() == 0) {
  }
  delete m_pModules;
}

int32_t ProcessThreadImpl::Start() {
  if (m_pWakeUp == nullptr || m_pLock == nullptr || m_pModules == nullptr) return -1;
  CriticalSectionScoped lock(m_pLock);
  if (m_pThread != nullptr) return -1;
  ThreadWrapper *pThread =
      ThreadWrapper::CreateThread(&ProcessThreadImpl::Run, this, kNormalPriority, "ProcessThread");
  if (pThread == nullptr) return -1;
  m_pThread = pThread;
  unsigned int uiId = 0;
  if (!pThread->Start(uiId)) {
    // A start that was not confirmed never runs the thread function: deleting is safe.
    m_pThread = nullptr;
    delete pThread;
    return -1;
  }
  return 0;
}

int32_t ProcessThreadImpl::Stop() {
  if (m_pLock == nullptr) return 0;
  ThreadWrapper *pThread = nullptr;
  {
    CriticalSectionScoped lock(m_pLock);
    if (m_pThread == nullptr) return 0;
    pThread = m_pThread;
    pThread->SetNotAlive();
    m_pThread = nullptr;
    (void)m_pWakeUp->Set();
  }
  if (!pThread->Stop()) {
    // Still running: kept (not deleted) so that it never runs on freed memory.
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "ProcessThread did not stop in time");
    return -1;
  }
  delete pThread;
  return 0;
}

int32_t ProcessThreadImpl::RegisterModule(const Module *pModule) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "RegisterModule(module:0x%p)",
            static_cast<const void *>(pModule));
  if (pModule == nullptr || m_pLock == nullptr || m_pModules == nullptr) return -1;
  {
    CriticalSectionScoped lock(m_pLock);
    if (IsRegistered(pModule)) return -1;
    if (m_pModules->PushFront(pModule) != 0) return -1;
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "number of registered modules has increased to %d",
              static_cast<int>(m_pModules->GetSize()));
  }
  (void)m_pWakeUp->Set();  // the new module is asked for its time at once
  return 0;
}

int32_t ProcessThreadImpl::DeRegisterModule(const Module *pModule) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "DeRegisterModule(module:0x%p)",
            static_cast<const void *>(pModule));
  if (pModule == nullptr || m_pLock == nullptr || m_pModules == nullptr) return -1;
  CriticalSectionScoped lock(m_pLock);
  for (ListItem *pItem = m_pModules->First(); pItem != nullptr; pItem = m_pModules->Next(pItem)) {
    if (pItem->GetItem() != pModule) continue;
    const int iResult = m_pModules->Erase(pItem);
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "number of registered modules has decreased to %d",
              static_cast<int>(m_pModules->GetSize()));
    return iResult;
  }
  return -1;
}

bool ProcessThreadImpl::IsRegistered(const Module *pModule) const {
  for (ListItem *pItem = m_pModules->First(); pItem != nullptr; pItem = m_pModules->Next(pItem)) {
    if (pItem->GetItem() == pModule) return true;
  }
  return false;
}

int ProcessThreadImpl::Run(void *pObject) {
  return static_cast<ProcessThreadImpl *>(pObject)->Process() ? 1 : 0;
}

bool ProcessThreadImpl::Process() {
  int32_t iWaitMs = kMaxWaitMs;
  bool bEmpty = false;
  {
    CriticalSectionScoped lock(m_pLock);
    bEmpty = m_pModules->Empty();
    ListItem *pItem = m_pModules->First();
    for (unsigned i = 0, n = m_pModules->GetSize(); i < n && pItem != nullptr; ++i) {
      Module *pModule = static_cast<Module *>(pItem->GetItem());
      if (pModule == nullptr) return false;
      const int32_t iTime = pModule->TimeUntilNextProcess();
      if (iTime < iWaitMs) iWaitMs = iTime;
      pItem = m_pModules->Next(pItem);
    }
  }
  if (iWaitMs >= 1) {
    // The wait happens without the lock: registrations and Stop are never held up by it. With no
    // module the thread idles on the wake-up event (a registration wakes it) instead of spinning.
    unsigned char ucState = kAppStateActive;
    if (m_pSysInfo != nullptr) (void)m_pSysInfo->GetAppState(&ucState);
    if (ucState == kAppStateBackground) {
      TickTime::SleepMS(iWaitMs);
    } else if (m_pWakeUp->Wait(static_cast<unsigned long>(iWaitMs)) == kEventError) {
      return true;
    }
  }
  CriticalSectionScoped lock(m_pLock);
  if (m_pThread == nullptr) return false;  // Stop has begun
  if (bEmpty) return true;
  // A snapshot of the walk: a module's Process may deregister itself or another module, so each
  // is checked to be still registered right before it is asked.
  m_snapshot.clear();
  ListItem *pItem = m_pModules->First();
  for (unsigned i = 0, n = m_pModules->GetSize(); i < n && pItem != nullptr; ++i) {
    if (pItem->GetItem() == nullptr) return false;
    m_snapshot.push_back(static_cast<Module *>(pItem->GetItem()));
    pItem = m_pModules->Next(pItem);
  }
  for (Module *pModule : m_snapshot) {
    if (!IsRegistered(pModule)) continue;
    if (pModule->TimeUntilNextProcess() <= 0) (void)pModule->Process();
  }
  return true;
}

}  // namespace vxe_engine
