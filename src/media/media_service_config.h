// The service configuration and the request objects the MEDIA_ entries build from their
// callers' records: CMediaServiceConfig (filled from _MediaConfig under its masks),
// CMediaLogSwitch, CSetDataCaps, CVideoControl, CGetDataOperation and CSessVideoStatistic.
#ifndef LUMORA_MEDIA_MEDIA_SERVICE_CONFIG_H
#define LUMORA_MEDIA_MEDIA_SERVICE_CONFIG_H

#include <cstdint>
#include <string>

#include "common/common_api.h"
#include "media/media_api.h"
#include "media/media_video_params.h"

constexpr uint32_t kMediaArsSwitchCount = 7;

class CMediaServiceConfig {
 public:
  virtual ~CMediaServiceConfig() = default;
  virtual int Parse(void *pvArg) { return pvArg == nullptr ? -1 : 0; }
  virtual void Result(void *) {}

  // SetConfig: applies the parts and fields whose mask bits are set. 0, or -1 for null.
  int SetConfig(const _MediaConfig *pstConfig);
  int SetVideoConfig(const _VideoConfig *pstConfig);
  int SetSecondVideoConfig(const _SecondVideoConfig *pstConfig);
  int SetRDCConfig(const _AppConfig *pstConfig);

  uint32_t m_uiConfigWord0 = 0;
  uint32_t m_bVideoEnable = 1;
  uint32_t m_bDataEnable = 0;
  uint32_t m_uiInitWord = 0;
  uint16_t m_usVideoPortMin = 0;
  uint16_t m_usVideoPortMax = 0;
  uint16_t m_usDataPortMin = 0;
  uint16_t m_usDataPortMax = 0;
  uint16_t m_usAppWord1 = 0;
  uint16_t m_usAppWord2 = 0;
  uint32_t m_uiVideoQos = 0;
  uint32_t m_uiDataQos = 0;
  uint32_t m_uiConfigWord1 = 1;
  uint32_t m_auiConfigWord2[7] = {};
  uint32_t m_uiForceIdrInfo = 0;
  uint32_t m_auiConfigWord3[9] = {};
  uint32_t m_uiVideoWord1 = 1;
  uint32_t m_uiVideoWord4 = 0;
  uint32_t m_bVideoHDEncoder = 0;
  uint32_t m_bVideoHDDecoder = 0;
  uint32_t m_auiVideoArs[kMediaArsSwitchCount] = {};
  uint32_t m_uiVideoKeyInterval = 10;
  uint32_t m_uiVideoDecWord = 200;
  uint32_t m_uiVideoWord2 = 0;
  uint32_t m_uiVideoWord3 = 0;
  uint32_t m_uiVideoMtu = 1500;
  uint32_t m_uiVideoTransWord = 0;
  float m_fVideoLossRate = 20.0f;
  uint32_t m_uiVideoWord5 = 0;
  uint32_t m_uiDataWord1 = 1;
  uint32_t m_bDataHDEncoder = 1;
  uint32_t m_bDataHDDecoder = 1;
  uint32_t m_uiDataWord0 = 0;
  uint32_t m_auiDataArs[kMediaArsSwitchCount] = {};
  uint32_t m_uiDataKeyInterval = 10;
  uint32_t m_uiDataDecWord = 200;
  uint32_t m_uiDataWord2 = 0;
  uint32_t m_uiDataWord3 = 0;
  uint32_t m_uiDataMtu = 1500;
  uint32_t m_uiDataTransWord = 0;
  float m_fDataLossRate = 20.0f;
  uint32_t m_bInsertSkipFrame = 0;
  uint32_t m_bAuxEmptyFrame = 0;
  uint32_t m_uiOption16 = 0;
  uint32_t m_uiConfigWord4 = 0;
  uint32_t m_uiOption17 = 0;
  uint32_t m_uiCreateWord = 5;
  uint32_t m_uiAppWord = 1;
  uint8_t m_ucVideoByte1 = 25;
  uint8_t m_ucVideoByte2 = 25;
  uint32_t m_bRmtLyncGate = 0;
  uint32_t m_uiVideoWord6 = 1;
};

// One log-switch request of the service log and the video module's own log.
class CMediaLogSwitch {
 public:
  virtual ~CMediaLogSwitch() = default;
  virtual int Parse(void *) { return 0; }
  // Whether the caller-supplied path and directory may be used (MediaLogPathIsSafe; an empty
  // directory is allowed, it means none).
  bool HasSafePaths() const;

  uint32_t m_uiSizeKB = 5120;
  int32_t m_iPause = -1;  // 1 pause, -1 leave, other resume
  uint32_t m_uiSwitch = 0;
  uint32_t m_uiFileCount = 2;
  int32_t m_iLevel = -1;
  std::string m_strPath = "/log/lumora_call_mediaservice.log";
  std::string m_strDir;
  int32_t m_iVideoLogLevel = -1;
  int32_t m_iVideoMaxSize = 5;
  LogPrintCallback m_pfnLogFunc = nullptr;
  uint32_t m_uiMode = 0;  // 1: through the host function
};

// The second-video capability request of the capability entry.
class CSetDataCaps {
 public:
  virtual ~CSetDataCaps() = default;
  virtual int Parse(void *) { return 0; }
  virtual void Result(void *) {}
  // SetParams: copies the request's device and render settings into *ppTarget. 0; -1 for a
  // null target. The callers ignore the result.
  virtual int SetParams(CMediaVideoParams **ppTarget);

  uint32_t m_uiErrCode = 0;  // 6: the session was not found
  uint32_t m_uiSsd = 0;
  uint32_t m_uiCapsWord = 0;
  std::string m_strFileName;
  CMediaVideoParams m_stParams;
};

class CVideoControl {
 public:
  virtual ~CVideoControl() = default;
  virtual int Parse(void *) { return 0; }
  virtual void Result(void *) {}
  uint32_t m_uiSsd = 0;
  uint32_t m_uiOption = 0;
  uint32_t m_uiModule = 0;
  uint32_t m_uiSync = 0;
  int32_t m_iControlWord = -1;
};

class CGetDataOperation {
 public:
  virtual ~CGetDataOperation() = default;
  virtual int Parse(void *) { return 0; }
  virtual void Result(void *) {}
  uint32_t m_uiErrCode = 0;  // 6 session not found, 7 session id not correct
  uint32_t m_uiSsd = 0;
  uint32_t m_uiDirection = 0;
  uint32_t m_uiSwitch = 0;  // 1: on
};

// The statistics of one channel, read from its run-time information.
class CSessVideoStatistic {
 public:
  virtual ~CSessVideoStatistic() = default;
  uint32_t m_uiSsD = 0;
  std::string m_strEncName;
  std::string m_strDecName;
  std::string m_strRtText1;
  std::string m_strRtText3;
  uint32_t m_auiRtValue[4] = {};
  std::string m_strRtText2;
  std::string m_strRtText4;
  uint32_t m_auiRtExtra[3] = {};
  uint64_t m_ulStatWord = 0;
  uint32_t m_auiNetValue[3] = {};
  uint64_t m_aulCounter[2] = {};
  uint32_t m_bSrtp = 0;
  std::string m_strRemoteAddr;
};

#endif  // LUMORA_MEDIA_MEDIA_SERVICE_CONFIG_H
