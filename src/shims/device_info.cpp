#include "shims/device_info.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr size_t kModelMax = 64;

std::mutex g_mutex;  // guards the model text, the screen size and the system version below
char g_acModel[kModelMax] = "iPhone";
double g_dScreenWidth = 375.0;
double g_dScreenHeight = 667.0;
int g_iMajor = 17;
int g_iMinor = 0;
std::atomic<int> g_bIsPad{0};  // read without the lock

}  // namespace

extern "C" {

int UIDeviceSetModel(const char *pszModel) {
  if (pszModel == nullptr) return EINVAL;
  const size_t uiLen = std::strlen(pszModel);
  if (uiLen >= kModelMax) return EINVAL;
  std::lock_guard<std::mutex> lock(g_mutex);
  std::memcpy(g_acModel, pszModel, uiLen + 1);
  return 0;
}

int UIDeviceGetModel(char *pszOut, size_t uiSize) {
  if (pszOut == nullptr) return EINVAL;
  std::lock_guard<std::mutex> lock(g_mutex);
  const size_t uiLen = std::strlen(g_acModel);
  if (uiLen >= uiSize) return ERANGE;
  std::memcpy(pszOut, g_acModel, uiLen + 1);
  return 0;
}

void UIDeviceSetIsPad(int bIsPad) {
  g_bIsPad.store(bIsPad != 0 ? 1 : 0);
}

int UIDeviceIsPad(void) {
  return g_bIsPad.load();
}

void UIDeviceSetSystemVersion(int iMajor, int iMinor) {
  std::lock_guard<std::mutex> lock(g_mutex);  // keeps the two halves together
  g_iMajor = iMajor;
  g_iMinor = iMinor;
}

int UIDeviceGetSystemVersion(int *piMajor, int *piMinor) {
  if (piMajor == nullptr || piMinor == nullptr) return EINVAL;
  std::lock_guard<std::mutex> lock(g_mutex);
  *piMajor = g_iMajor;
  *piMinor = g_iMinor;
  return 0;
}

int UIDeviceSystemVersionAtLeast(int iMajor, int iMinor) {
  int iHaveMajor = 0;
  int iHaveMinor = 0;
  (void)UIDeviceGetSystemVersion(&iHaveMajor, &iHaveMinor);
  return (iHaveMajor > iMajor || (iHaveMajor == iMajor && iHaveMinor >= iMinor)) ? 1 : 0;
}

int UIScreenSetMainBounds(double dWidth, double dHeight) {
  if (!std::isfinite(dWidth) || !std::isfinite(dHeight) || dWidth <= 0 || dHeight <= 0)
    return EINVAL;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_dScreenWidth = dWidth;
  g_dScreenHeight = dHeight;
  return 0;
}

int UIScreenGetMainBounds(double *pdWidth, double *pdHeight) {
  if (pdWidth == nullptr || pdHeight == nullptr) return EINVAL;
  std::lock_guard<std::mutex> lock(g_mutex);
  *pdWidth = g_dScreenWidth;
  *pdHeight = g_dScreenHeight;
  return 0;
}

int TaskPhysicalFootprint(uint64_t *pullBytes) {
  if (pullBytes == nullptr) return EINVAL;
  FILE *pFile = std::fopen("/proc/self/statm", "re");
  if (pFile == nullptr) return errno != 0 ? errno : EIO;
  unsigned long long ullSize = 0;
  unsigned long long ullResident = 0;
  const int iFields = std::fscanf(pFile, "%llu %llu", &ullSize, &ullResident);
  std::fclose(pFile);
  if (iFields != 2) return EIO;
  const long lPage = sysconf(_SC_PAGESIZE);
  if (lPage <= 0) return EIO;
  *pullBytes = static_cast<uint64_t>(ullResident) * static_cast<uint64_t>(lPage);
  return 0;
}

}  // extern "C"
