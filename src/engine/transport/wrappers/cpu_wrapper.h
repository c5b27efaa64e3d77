// CPU load per core from the kernel's processor tick counters (/proc/stat), sampled at most every
// 500 ms, and the engine-wide load figure g_iCpuLoad (the sum of the per-core loads).
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_CPU_WRAPPER_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_CPU_WRAPPER_H

#include <atomic>
#include <cstdint>

namespace vxe_engine {

// Written by the sampling thread, read without a lock by the coding and processing layers.
extern std::atomic<uint32_t> g_iCpuLoad;

class CpuWrapper {
 public:
  static CpuWrapper *CreateCpu();
  // The cached core count; no query exists here, so the first call caches 1.
  static int DetectNumberOfCores();
  virtual ~CpuWrapper() = default;
  // Average load of all cores in percent of one core, or -1.
  virtual int32_t CpuUsage() = 0;
  virtual int32_t CpuUsage(char *, unsigned int) { return -1; }
  virtual int32_t CpuUsage(unsigned int) { return -1; }
  // Average load, or -1; sets the core count and points puiLoads at the per-core array (owned by
  // the object, valid until the next call or its deletion).
  virtual int32_t CpuUsageMultiCore(unsigned int &uiCount, unsigned int *&puiLoads) = 0;
  virtual bool Stop() { return true; }
  virtual void Reset() {}

 private:
  static std::atomic<int> s_iNumberOfCores;
};

// Threads: one owner at a time.
class CpuWrapperMac : public CpuWrapper {
 public:
  // Reads the counters from pszStatPath (the kernel's file unless a test gives another) and
  // takes the first sample; without readable counters every sample fails.
  explicit CpuWrapperMac(const char *pszStatPath = "/proc/stat");
  ~CpuWrapperMac() override;
  CpuWrapperMac(const CpuWrapperMac &) = delete;
  CpuWrapperMac &operator=(const CpuWrapperMac &) = delete;

  using CpuWrapper::CpuUsage;
  int32_t CpuUsage() override;
  int32_t CpuUsageMultiCore(unsigned int &uiCount, unsigned int *&puiLoads) override;

  // Samples are at least this far apart.
  static constexpr int64_t kMinSampleSpacingMs = 500;
  static constexpr unsigned kMaxCores = 1024;

 private:
  // Busy ticks (user + system) of up to uiMax processors; the count read, or -1.
  int ReadBusyTicks(int64_t *pllBusy, unsigned uiMax) const;

  char m_szStatPath[256] = {};
  unsigned int *m_puiLoads = nullptr;
  int64_t *m_pllPrevBusy = nullptr;
  unsigned m_uiCores = 0;
  int64_t m_llPrevTimeMs = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_CPU_WRAPPER_H
