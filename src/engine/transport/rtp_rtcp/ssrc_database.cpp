#include "engine/transport/rtp_rtcp/ssrc_database.h"

#include <new>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

CriticalSectionWrapper &RegistryLock() {
  static CriticalSectionLinux s_lock;
  return s_lock;
}
int64_t g_llRegistryReferences = 0;
SSRCDatabase *g_pRegistry = nullptr;

}  // namespace

SSRCDatabase *SSRCDatabase::StaticInstance(SsrcDatabaseCount eOperation) {
  CriticalSectionScoped lock(&RegistryLock());
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "theSSRCDatabaseCount = %d.",
            static_cast<int>(g_llRegistryReferences));
  if (eOperation == kSsrcDatabaseAddRef) {
    if (++g_llRegistryReferences == 1) {
      if (g_pRegistry == nullptr) g_pRegistry = new (std::nothrow) SSRCDatabase();
      if (g_pRegistry != nullptr) (void)g_pRegistry->Init();
    }
    return g_pRegistry;
  }
  if (g_llRegistryReferences > 0 && --g_llRegistryReferences == 0 && g_pRegistry != nullptr) {
    (void)g_pRegistry->Init();
  }
  return g_pRegistry;
}

SSRCDatabase *SSRCDatabase::GetSSRCDatabase() {
  return StaticInstance(kSsrcDatabaseAddRef);
}

void SSRCDatabase::ReturnSSRCDatabase() {
  (void)StaticInstance(kSsrcDatabaseRelease);
}

SSRCDatabase::SSRCDatabase() {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "created");
}

SSRCDatabase::~SSRCDatabase() {
  m_ssrcs.clear();
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "%s deleted", "~SSRCDatabase");
}

uint32_t SSRCDatabase::GenerateRandom() {
  CriticalSectionScoped lock(&m_lock);
  uint32_t uiValue = 0;
  do {
    const uint32_t uiHigh = m_random.SecurityRand();
    uiValue = (uiHigh << 16) | m_random.SecurityRand();
  } while (uiValue == 0 || uiValue == 0xFFFFFFFFu);
  return uiValue;
}

uint32_t SSRCDatabase::CreateSSRC() {
  CriticalSectionScoped lock(&m_lock);
  uint32_t uiValue = GenerateRandom();
  while (m_ssrcs.count(uiValue) != 0)
    uiValue = GenerateRandom();
  m_ssrcs.insert(uiValue);
  return uiValue;
}

int32_t SSRCDatabase::RegisterSSRC(uint32_t uiSsrc) {
  CriticalSectionScoped lock(&m_lock);
  m_ssrcs.insert(uiSsrc);
  return 0;
}

int32_t SSRCDatabase::ReturnSSRC(uint32_t uiSsrc) {
  CriticalSectionScoped lock(&m_lock);
  m_ssrcs.erase(uiSsrc);
  return 0;
}

int32_t SSRCDatabase::Init() {
  CriticalSectionScoped lock(&m_lock);
  m_ssrcs.clear();
  return 0;
}

}  // namespace vxe_engine
