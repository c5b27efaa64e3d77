#include "engine/channel/core/device_monitor.h"

#include <cstring>

#include "engine/channel/core/vie_defines.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {
int64_t NowUs() {
  return EngineNowNs() / 1000;
}
}  // namespace

DeviceMonitorImpl::DeviceMonitorImpl(int iEngineId)
    : _engineId(iEngineId),
      _monitorCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _lastProcessUs(NowUs()) {
  memset(_deviceUniqueIds, 0, sizeof(_deviceUniqueIds));
  memset(_deviceNames, 0, sizeof(_deviceNames));
}

DeviceMonitorImpl::~DeviceMonitorImpl() {
  delete _monitorCritSect;
}

int32_t DeviceMonitorImpl::TimeUntilNextProcess() {
  int64_t llLast = 0;
  {
    CriticalSectionScoped stLock(_monitorCritSect);
    llLast = _lastProcessUs;
  }
  const int64_t llLeft = kPeriodMs - (NowUs() - llLast) / 1000;
  return llLeft < 0 ? 0 : static_cast<int32_t>(llLeft);
}

int32_t DeviceMonitorImpl::Process() {
  VideoCaptureDeviceChangeRecord stChange;
  int iAdded = 0;
  int iRemoved = 0;
  {
    CriticalSectionScoped stLock(_monitorCritSect);
    _lastProcessUs = NowUs();
    if (!_deviceChangeCallback.Registered() || _capDevInfo == nullptr) return 0;
    CheckDeviceStateChange(iAdded, iRemoved);
    if ((iAdded <= 0 && iRemoved <= 0) || _changeCount == 0) return 0;
    stChange = _changes[_changeCount - 1];
  }
  // The callback runs outside the section, so it may deregister itself; whoever replaces or
  // removes it waits for this call to end before the old callback may be freed.
  if (!_deviceChangeCallback.Call(
          [&stChange](VideoCaptureDeviceChange &rCallback) { rCallback.OnDeviceChange(stChange); }))
    return 0;
  VXE_TRACE(kTraceKindStats, kTraceInfo, ViEId(_engineId),
            "OnCapDeviceChangeHandle acCaptureName:%s ID:%s,IncNum:%d,DecNum:%d", stChange.szName,
            stChange.szUniqueId, iAdded, iRemoved);
  return 0;
}

int32_t DeviceMonitorImpl::RegisterDeviceChangeCallback(VideoCaptureDeviceChange &stCallback) {
  {
    CriticalSectionScoped stLock(_monitorCritSect);
    _firstCheck = true;
  }
  return ReplaceCallback(&stCallback);
}

int32_t DeviceMonitorImpl::DeregisterDeviceChangeCallback() {
  {
    CriticalSectionScoped stLock(_monitorCritSect);
    _firstCheck = false;
  }
  return ReplaceCallback(nullptr);
}

int32_t DeviceMonitorImpl::ReplaceCallback(VideoCaptureDeviceChange *pCallback) {
  if (_deviceChangeCallback.Set(pCallback)) return 0;
  VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(_engineId),
            "the replaced device-change callback is still running");
  return -1;
}

void DeviceMonitorImpl::SetCapDevInfo(VideoCaptureDeviceInfo *pInfo) {
  CriticalSectionScoped stLock(_monitorCritSect);
  _capDevInfo = pInfo;
}

void DeviceMonitorImpl::FillList(int iList) {
  _deviceCount[iList] = 0;
  if (_capDevInfo == nullptr) return;
  uint32_t uiDevices = _capDevInfo->NumberOfDevices();
  if (uiDevices > kMaxDevices) uiDevices = kMaxDevices;
  for (uint32_t i = 0; i < uiDevices; ++i) {
    char *pszName = _deviceNames[iList][i];
    char *pszId = _deviceUniqueIds[iList][i];
    memset(pszName, 0, sizeof(_deviceNames[iList][i]));
    memset(pszId, 0, sizeof(_deviceUniqueIds[iList][i]));
    // 256 bytes of the id are read, as the device lists have always been compared.
    (void)_capDevInfo->GetDeviceName(i, pszName, sizeof(_deviceNames[iList][i]), pszId, 256);
    pszName[sizeof(_deviceNames[iList][i]) - 1] = '\0';
    pszId[255] = '\0';
  }
  _deviceCount[iList] = uiDevices;
}

void DeviceMonitorImpl::CheckDeviceStateChange(int &iAdded, int &iRemoved) {
  CriticalSectionScoped stLock(_monitorCritSect);
  iAdded = 0;
  iRemoved = 0;
  // The older list becomes the newest.
  const int iNew = _previousList;
  _previousList = _currentList;
  _currentList = iNew;
  const int iOld = _previousList;
  FillList(iNew);
  if (_firstCheck) {
    _firstCheck = false;
    return;
  }
  if (_deviceCount[iNew] == _deviceCount[iOld]) return;
  _changeCount = 0;
  auto Missing = [this](const char *pszId, int iList) {
    for (uint32_t i = 0; i < _deviceCount[iList]; ++i) {
      if (strcmp(_deviceUniqueIds[iList][i], pszId) == 0) return false;
    }
    return true;
  };
  auto AddRecord = [this](int iList, uint32_t uiIndex, uint8_t ucKind) {
    if (_changeCount >= kMaxDevices) return;
    VideoCaptureDeviceChangeRecord &stRecord = _changes[_changeCount];
    memcpy(stRecord.szName, _deviceNames[iList][uiIndex], sizeof(stRecord.szName));
    memset(stRecord.szUniqueId, 0, sizeof(stRecord.szUniqueId));
    memcpy(stRecord.szUniqueId, _deviceUniqueIds[iList][uiIndex], 256);
    _changeKinds[_changeCount] = ucKind;
    ++_changeCount;
  };
  for (uint32_t i = 0; i < _deviceCount[iOld]; ++i) {
    if (!Missing(_deviceUniqueIds[iOld][i], iNew)) continue;
    AddRecord(iOld, i, kDeviceRemoved);
    ++iRemoved;
  }
  for (uint32_t i = 0; i < _deviceCount[iNew]; ++i) {
    if (!Missing(_deviceUniqueIds[iNew][i], iOld)) continue;
    AddRecord(iNew, i, kDeviceAdded);
    ++iAdded;
  }
}

int DeviceMonitorImpl::ChangeCount() {
  CriticalSectionScoped stLock(_monitorCritSect);
  return _changeCount;
}

uint8_t DeviceMonitorImpl::ChangeKind(int iIndex) {
  CriticalSectionScoped stLock(_monitorCritSect);
  return (iIndex >= 0 && iIndex < _changeCount) ? _changeKinds[iIndex] : 0;
}

}  // namespace vxe_engine
