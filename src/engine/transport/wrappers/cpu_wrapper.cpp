#include "engine/transport/wrappers/cpu_wrapper.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/util/byte_reader.h"
#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/tick_time.h"
#include "engine/transport/wrappers/trace.h"
#include "platform/plax_securec.h"

namespace vxe_engine {

std::atomic<uint32_t> g_iCpuLoad{0};
std::atomic<int> CpuWrapper::s_iNumberOfCores{0};

namespace {

// The kernel's file is far smaller than this for any machine the engine runs on.
constexpr size_t kStatBytesMax = 256 * 1024;

bool ReadDecimal(lumora::ByteReader *pIn, int64_t *pllOut) {
  uint8_t uc = 0;
  while (pIn->Peek(&uc) && uc == ' ')
    (void)pIn->Skip(1);
  int64_t llValue = 0;
  int iDigits = 0;
  while (pIn->Peek(&uc) && uc >= '0' && uc <= '9') {
    if (llValue > (INT64_MAX - 9) / 10) return false;
    llValue = llValue * 10 + (uc - '0');
    (void)pIn->Skip(1);
    ++iDigits;
  }
  if (iDigits == 0) return false;
  *pllOut = llValue;
  return true;
}

void SkipLine(lumora::ByteReader *pIn) {
  uint8_t uc = 0;
  while (pIn->ReadU8(&uc) && uc != '\n') {
  }
}

}  // namespace

int CpuWrapper::DetectNumberOfCores() {
  int iCores = s_iNumberOfCores.load();
  if (iCores == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1, "No function to get number of cores");
    iCores = 1;
    s_iNumberOfCores.store(iCores);
  }
  return iCores;
}

CpuWrapper *CpuWrapper::CreateCpu() {
  return new (std::nothrow) CpuWrapperMac();
}

CpuWrapperMac::CpuWrapperMac(const char *pszStatPath) {
  if (pszStatPath == nullptr ||
      strncpy_s(m_szStatPath, sizeof m_szStatPath, pszStatPath, sizeof m_szStatPath - 1) != 0) {
    return;
  }
  int64_t allBusy[kMaxCores];
  const int iCores = ReadBusyTicks(allBusy, kMaxCores);
  if (iCores <= 0) return;
  m_puiLoads = new (std::nothrow) unsigned int[iCores]();
  m_pllPrevBusy = new (std::nothrow) int64_t[iCores]();
  if (m_puiLoads == nullptr || m_pllPrevBusy == nullptr) {
    delete[] m_puiLoads;
    delete[] m_pllPrevBusy;
    m_puiLoads = nullptr;
    m_pllPrevBusy = nullptr;
    return;
  }
  m_uiCores = static_cast<unsigned>(iCores);
  std::memcpy(m_pllPrevBusy, allBusy, sizeof(int64_t) * m_uiCores);
  m_llPrevTimeMs = EngineNowMs();
}

CpuWrapperMac::~CpuWrapperMac() {
  delete[] m_puiLoads;
  delete[] m_pllPrevBusy;
}

// Lines "cpuN user nice system idle ..." in ticks; the summary line "cpu " is skipped.
int CpuWrapperMac::ReadBusyTicks(int64_t *pllBusy, unsigned uiMax) const {
  FILE *pFile = std::fopen(m_szStatPath, "rb");
  if (pFile == nullptr) return -1;
  char *pBuf = new (std::nothrow) char[kStatBytesMax];
  if (pBuf == nullptr) {
    (void)std::fclose(pFile);
    return -1;
  }
  const size_t uiLen = std::fread(pBuf, 1, kStatBytesMax, pFile);
  (void)std::fclose(pFile);
  lumora::ByteReader in(pBuf, uiLen);
  unsigned uiCount = 0;
  while (!in.Empty() && uiCount < uiMax) {
    char szTag[3] = {};
    uint8_t ucAfter = 0;
    if (!in.PeekBytes(szTag, 3) || std::memcmp(szTag, "cpu", 3) != 0 || !in.Peek(&ucAfter, 3) ||
        ucAfter < '0' || ucAfter > '9') {
      SkipLine(&in);
      continue;
    }
    (void)in.Skip(3);
    int64_t llIndex = 0, llUser = 0, llNice = 0, llSystem = 0;
    if (!ReadDecimal(&in, &llIndex) || !ReadDecimal(&in, &llUser) || !ReadDecimal(&in, &llNice) ||
        !ReadDecimal(&in, &llSystem)) {
      delete[] pBuf;
      return -1;
    }
    pllBusy[uiCount++] = llUser + llSystem;
    SkipLine(&in);
  }
  delete[] pBuf;
  return uiCount > 0 ? static_cast<int>(uiCount) : -1;
}

int32_t CpuWrapperMac::CpuUsage() {
  unsigned int uiCount = 0;
  unsigned int *puiLoads = nullptr;
  return CpuUsageMultiCore(uiCount, puiLoads);
}

int32_t CpuWrapperMac::CpuUsageMultiCore(unsigned int &uiCount, unsigned int *&puiLoads) {
  if (m_puiLoads == nullptr) return -1;
  int64_t llNow = EngineNowMs();
  if (llNow - m_llPrevTimeMs < kMinSampleSpacingMs) {
    TickTime::SleepMS(static_cast<int>(kMinSampleSpacingMs - (llNow - m_llPrevTimeMs)));
    llNow = EngineNowMs();
  }
  int64_t llElapsed = llNow - m_llPrevTimeMs;
  if (llElapsed <= 0) llElapsed = kMinSampleSpacingMs;  // a clock that did not move
  int64_t allBusy[kMaxCores];
  const int iRead = ReadBusyTicks(allBusy, m_uiCores);
  if (iRead <= 0) return -1;
  m_llPrevTimeMs = llNow;
  long lHz = sysconf(_SC_CLK_TCK);
  if (lHz <= 0) lHz = 100;
  uint32_t uiSum = 0;
  for (unsigned i = 0; i < static_cast<unsigned>(iRead); ++i) {
    int64_t llDelta = allBusy[i] - m_pllPrevBusy[i];
    if (llDelta < 0) llDelta = 0;
    // Ticks per elapsed time as a percentage of one core.
    m_puiLoads[i] = static_cast<unsigned int>(llDelta * 100000 / (llElapsed * lHz));
    m_pllPrevBusy[i] = allBusy[i];
    uiSum += m_puiLoads[i];
  }
  uiCount = m_uiCores;
  puiLoads = m_puiLoads;
  g_iCpuLoad.store(uiSum);
  return static_cast<int32_t>(uiSum / m_uiCores);
}

}  // namespace vxe_engine
