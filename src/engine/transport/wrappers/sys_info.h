// Platform information for the engine: the application state (foreground or background) read by
// the process thread and the trace writer, and static device and system queries.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_SYS_INFO_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_SYS_INFO_H

#include <cstddef>
#include <cstdint>

namespace vxe_engine {

// Application states: 0 active, 1 inactive, 2 background.
constexpr uint8_t kAppStateActive = 0;
constexpr uint8_t kAppStateBackground = 2;

class SysInfoGetWrapper {
 public:
  // A new information object owned by the caller; null only when memory is short.
  static SysInfoGetWrapper *CreateSysInfoGet();
  virtual ~SysInfoGetWrapper() = default;
  virtual int SetAppState(unsigned char ucState) = 0;
  virtual int GetAppState(unsigned char *pucState) = 0;
};

// The state set through SetAppState is class-wide (every instance sees it); before any set the
// platform's application state is reported. Any thread may call.
class SysInfoGetIos : public SysInfoGetWrapper {
 public:
  // Stores the state for every instance; 0.
  int SetAppState(unsigned char ucState) override;
  // The stored state once one was set, else the platform's; 0 (-1 for a null output).
  int GetAppState(unsigned char *pucState) override;

  // The system version as a number (17.0 for "17.0"); 0, -1 for null.
  static int GetSystemVersion(float *pfVersion);
  // Online processors (cached once non-zero); 0, -1 for null.
  static int GetCPUNum(int *piCount);
  // Physical memory in bytes, saturated at the largest 32-bit value; 0, or -1 when unknown.
  static int GetPhysicalMemoryNum(int *piBytes);
  // Free memory in MiB; 0, or -1 when unknown.
  static int GetFreeMemoryNum(int *piMiB);
  // Device name, model, localized model and system name with terminator into a buffer of
  // uiSize bytes; 0, -1 for null or a text that does not fit (buffer untouched).
  static int GetDeviceName(char *pszOut, size_t uiSize);
  static int GetDevicedModel(char *pszOut, size_t uiSize);
  static int GetDeviceLocalizedModel(char *pszOut, size_t uiSize);
  static int GetSystemName(char *pszOut, size_t uiSize);

  // Forgets a state set through SetAppState (tests).
  static void ClearAppStateForTest();
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_SYS_INFO_H
