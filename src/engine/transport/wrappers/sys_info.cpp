#include "engine/transport/wrappers/sys_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <new>

#include "shims/app_state.h"
#include "shims/device_info.h"

namespace vxe_engine {

namespace {

std::atomic<int> g_iAppStateSetByUi{0};
std::atomic<uint8_t> g_ucAppState{kAppStateActive};
std::atomic<int> g_iCpuCount{0};

int CopyText(const char *pszText, char *pszOut, size_t uiSize) {
  if (pszOut == nullptr || pszText == nullptr) return -1;
  const size_t uiLen = std::strlen(pszText);
  if (uiLen >= uiSize) return -1;
  std::memcpy(pszOut, pszText, uiLen + 1);
  return 0;
}

}  // namespace

SysInfoGetWrapper *SysInfoGetWrapper::CreateSysInfoGet() {
  return new (std::nothrow) SysInfoGetIos();
}

int SysInfoGetIos::SetAppState(unsigned char ucState) {
  g_ucAppState.store(ucState);
  g_iAppStateSetByUi.store(1);
  return 0;
}

int SysInfoGetIos::GetAppState(unsigned char *pucState) {
  if (pucState == nullptr) return -1;
  *pucState = g_iAppStateSetByUi.load() != 0 ? g_ucAppState.load()
                                             : static_cast<unsigned char>(UIApplicationGetState());
  return 0;
}

void SysInfoGetIos::ClearAppStateForTest() {
  g_iAppStateSetByUi.store(0);
  g_ucAppState.store(kAppStateActive);
}

int SysInfoGetIos::GetSystemVersion(float *pfVersion) {
  if (pfVersion == nullptr) return -1;
  int iMajor = 0, iMinor = 0;
  if (UIDeviceGetSystemVersion(&iMajor, &iMinor) != 0) return -1;
  float fMinor = static_cast<float>(iMinor);
  while (fMinor >= 1.0f)
    fMinor /= 10.0f;  // 17.4 from (17, 4); 17.12 from (17, 12)
  *pfVersion = static_cast<float>(iMajor) + fMinor;
  return 0;
}

int SysInfoGetIos::GetCPUNum(int *piCount) {
  if (piCount == nullptr) return -1;
  int iCount = g_iCpuCount.load();
  if (iCount == 0) {
    const long lOnline = sysconf(_SC_NPROCESSORS_ONLN);
    iCount = lOnline > 0 && lOnline < INT_MAX ? static_cast<int>(lOnline) : 0;
    g_iCpuCount.store(iCount);
  }
  *piCount = iCount;
  return 0;
}

int SysInfoGetIos::GetPhysicalMemoryNum(int *piBytes) {
  if (piBytes == nullptr) return -1;
  const long lPages = sysconf(_SC_PHYS_PAGES);
  const long lPageSize = sysconf(_SC_PAGESIZE);
  if (lPages <= 0 || lPageSize <= 0) return -1;
  const unsigned long long ullBytes =
      static_cast<unsigned long long>(lPages) * static_cast<unsigned long long>(lPageSize);
  *piBytes = ullBytes > INT_MAX ? INT_MAX : static_cast<int>(ullBytes);
  return 0;
}

int SysInfoGetIos::GetFreeMemoryNum(int *piMiB) {
  if (piMiB == nullptr) return -1;
  const long lPages = sysconf(_SC_AVPHYS_PAGES);
  const long lPageSize = sysconf(_SC_PAGESIZE);
  if (lPages < 0 || lPageSize <= 0) return -1;
  const unsigned long long ullMiB =
      static_cast<unsigned long long>(lPages) * static_cast<unsigned long long>(lPageSize) >> 20;
  *piMiB = ullMiB > INT_MAX ? INT_MAX : static_cast<int>(ullMiB);
  return 0;
}

int SysInfoGetIos::GetDeviceName(char *pszOut, size_t uiSize) {
  struct utsname stName = {};
  if (uname(&stName) != 0) return -1;
  return CopyText(stName.nodename, pszOut, uiSize);
}

int SysInfoGetIos::GetDevicedModel(char *pszOut, size_t uiSize) {
  char szModel[64] = {};
  if (UIDeviceGetModel(szModel, sizeof szModel) != 0) return -1;
  return CopyText(szModel, pszOut, uiSize);
}

int SysInfoGetIos::GetDeviceLocalizedModel(char *pszOut, size_t uiSize) {
  return GetDevicedModel(pszOut, uiSize);
}

int SysInfoGetIos::GetSystemName(char *pszOut, size_t uiSize) {
  struct utsname stName = {};
  if (uname(&stName) != 0) return -1;
  return CopyText(stName.sysname, pszOut, uiSize);
}

}  // namespace vxe_engine
