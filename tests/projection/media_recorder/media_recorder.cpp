// The recording stand-in of the media control service: see media_recorder.h.
#include "media_recorder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "media/media_api.h"

namespace {

struct Recorder {
  std::mutex mutex;
  std::vector<std::string> journal;
  std::set<uint32_t> sessions;
  uint32_t uiNextSession = 1;
  bool bStarted = false;
  uint32_t uiInitResult = 0;
  int32_t iHwSupported = 0;
  uint32_t uiHwResult = 0;
  uint32_t uiSupportLogResult = 0;
};

Recorder &Rec() {
  static Recorder rec;
  return rec;
}

void Record(Recorder &rec, const char *pcFormat, ...) __attribute__((format(printf, 2, 3)));

void Record(Recorder &rec, const char *pcFormat, ...) {
  char acLine[512];
  va_list args;
  va_start(args, pcFormat);
  std::vsnprintf(acLine, sizeof(acLine), pcFormat, args);
  va_end(args);
  rec.journal.emplace_back(acLine);
}

uint32_t ChannelCall(const char *pcEntry, uint32_t uiSession, uint32_t uiType, uint32_t uiDir) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  const uint32_t uiRet = rec.sessions.count(uiSession) != 0 ? 0u : 0xFFFFFFFFu;
  Record(rec, "%s session=%u type=%u dir=%u -> %u", pcEntry, uiSession, uiType, uiDir, uiRet);
  return uiRet;
}

uint32_t ChannelParamsCall(const char *pcEntry, uint32_t uiSession,
                           const tagMEDIA_CHAN_PARAMS *pstParams) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (pstParams == nullptr) {
    Record(rec, "%s session=%u params=null -> %u", pcEntry, uiSession, 0xFFFFFFFFu);
    return 0xFFFFFFFFu;
  }
  const uint32_t uiRet = rec.sessions.count(uiSession) != 0 ? 0u : 0xFFFFFFFFu;
  Record(rec, "%s session=%u type=%u bandwidth=%u size=%ux%u rate=%u -> %u", pcEntry, uiSession,
         pstParams->enMediaType, pstParams->uiBandwidth, pstParams->stVideoParam.uiWidth,
         pstParams->stVideoParam.uiHeight, pstParams->stVideoParam.uiFrameRate, uiRet);
  return uiRet;
}

}  // namespace

extern "C" {

void LumoraMediaRecorderReset(void) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  rec.journal.clear();
  rec.sessions.clear();
  rec.uiNextSession = 1;
  rec.bStarted = false;
  rec.uiInitResult = 0;
  rec.iHwSupported = 0;
  rec.uiHwResult = 0;
  rec.uiSupportLogResult = 0;
}

void LumoraMediaRecorderSetInitResult(uint32_t uiResult) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  rec.uiInitResult = uiResult;
}

void LumoraMediaRecorderSetSupportLogResult(uint32_t uiResult) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  rec.uiSupportLogResult = uiResult;
}

void LumoraMediaRecorderSetHwH264(int32_t iSupported, uint32_t uiResult) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  rec.iHwSupported = iSupported;
  rec.uiHwResult = uiResult;
}

uint32_t LumoraMediaRecorderCount(const char *pcEntry) {
  if (pcEntry == nullptr) return 0;
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  const std::string strPrefix = std::string(pcEntry) + " ";
  uint32_t uiCount = 0;
  for (const std::string &line : rec.journal) {
    if (line.compare(0, strPrefix.size(), strPrefix) == 0) ++uiCount;
  }
  return uiCount;
}

uint32_t LumoraMediaRecorderLiveSessions(void) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  return static_cast<uint32_t>(rec.sessions.size());
}

uint32_t LumoraMediaRecorderJournal(char *pcBuffer, uint32_t uiSize) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  std::string strAll;
  for (const std::string &line : rec.journal)
    strAll += line + "\n";
  if (pcBuffer != nullptr && uiSize != 0) {
    const size_t uiCopy = strAll.size() < uiSize - 1 ? strAll.size() : uiSize - 1;
    std::memcpy(pcBuffer, strAll.data(), uiCopy);
    pcBuffer[uiCopy] = '\0';
  }
  return static_cast<uint32_t>(strAll.size());
}

uint32_t MEDIA_Init(const _MediaInit *pstMediaInit) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (pstMediaInit == nullptr) {
    Record(rec, "MEDIA_Init record=null -> %u", MEDIA_ERR_PARAM);
    return MEDIA_ERR_PARAM;
  }
  uint32_t uiRet = MEDIA_OK;
  if (!rec.bStarted) {
    uiRet = rec.uiInitResult;
    rec.bStarted = uiRet == MEDIA_OK;
  }
  // The service copies the whole record: a caller's shorter record is read past its end here
  // too (and caught by the address sanitizer).
  _MediaInit stInit;
  std::memcpy(&stInit, pstMediaInit, sizeof(stInit));
  Record(rec, "MEDIA_Init video=%u data=%u -> %u", stInit.bVideo, stInit.bData, uiRet);
  Record(rec, "MEDIA_InitRecord word0=%u word3=%u text1=%.*s text2=%.*s", stInit.uiInitWord0,
         stInit.uiInitWord3, static_cast<int>(sizeof(stInit.acInitText1)), stInit.acInitText1,
         static_cast<int>(sizeof(stInit.acInitText2)), stInit.acInitText2);
  return uiRet;
}

uint32_t MEDIA_SetLog(const tagMEDIA_LOG_PARAM *pstLogParam) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (pstLogParam == nullptr) return MEDIA_ERR_PARAM;
  if (pstLogParam->uiSwitch != 0 && pstLogParam->cMode == 0 &&
      strnlen(pstLogParam->szLogDir, sizeof(pstLogParam->szLogDir)) > 255) {
    return MEDIA_ERR_PARAM;
  }
  Record(rec, "MEDIA_SetLog switch=%u mode=%d dir=%.*s level=%d size=%u files=%u -> 0",
         pstLogParam->uiSwitch, pstLogParam->cMode, static_cast<int>(sizeof(pstLogParam->szLogDir)),
         pstLogParam->szLogDir, pstLogParam->cLevel, pstLogParam->uiMaxSize,
         pstLogParam->uiFileNum);
  return MEDIA_OK;
}

uint32_t MEDIA_SetSupportLog(const tagMEDIA_SUPPORT_LOG_PARAM *pstSetLog) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (pstSetLog == nullptr) return MEDIA_ERR_PARAM;
  Record(rec, "MEDIA_SetSupportLog dir=%.*s level=%d size=%d -> %u",
         static_cast<int>(sizeof(pstSetLog->szLogDir)), pstSetLog->szLogDir, pstSetLog->iLevel,
         pstSetLog->iMaxSize, rec.uiSupportLogResult);
  return rec.uiSupportLogResult;
}

uint32_t MEDIA_Config(const _MediaConfig *pstMediaConfig) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  const uint32_t uiRet =
      !rec.bStarted ? MEDIA_ERR_NOT_INIT : (pstMediaConfig == nullptr ? MEDIA_ERR_PARAM : MEDIA_OK);
  Record(rec, "MEDIA_Config mask=0x%x second_flags=0x%x hd=%u -> %u",
         pstMediaConfig != nullptr ? pstMediaConfig->uiMask : 0,
         pstMediaConfig != nullptr ? pstMediaConfig->stSecondVideoConfig.uiFlags : 0,
         pstMediaConfig != nullptr ? pstMediaConfig->stSecondVideoConfig.bHDEncoder : 0, uiRet);
  return uiRet;
}

uint32_t MEDIA_SetSecondVideoCaps(const tagMEDIA_SECOND_VIDEO_CAPS *pstCaps) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  const uint32_t uiRet =
      !rec.bStarted ? MEDIA_ERR_NOT_INIT : (pstCaps == nullptr ? MEDIA_ERR_PARAM : MEDIA_OK);
  Record(rec, "MEDIA_SetSecondVideoCaps session=%u mask=0x%x device_mask=0x%x -> %u",
         pstCaps != nullptr ? pstCaps->uiSsd : 0, pstCaps != nullptr ? pstCaps->uiParamMask : 0,
         pstCaps != nullptr ? pstCaps->stSecondVideoDevice.uiParamMask : 0, uiRet);
  return uiRet;
}

uint32_t MEDIA_CreateSession(uint32_t uiCallId, tagMEDIA_E_CALL_PROTOCOL enCallProtocol,
                             uint32_t bRtpRedirection, uint32_t *puiSessionId) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (!rec.bStarted) return MEDIA_ERR_NOT_INIT;
  if (puiSessionId == nullptr) return MEDIA_ERR_PARAM;
  const uint32_t uiId = rec.uiNextSession++;
  rec.sessions.insert(uiId);
  *puiSessionId = uiId;
  Record(rec, "MEDIA_CreateSession call=%u protocol=%d redirect=%u -> 0 id=%u", uiCallId,
         static_cast<int>(enCallProtocol), bRtpRedirection, uiId);
  return MEDIA_OK;
}

uint32_t MEDIA_DeleteSession(uint32_t uiSessionId) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (!rec.bStarted) return MEDIA_ERR_NOT_INIT;
  rec.sessions.erase(uiSessionId);
  Record(rec, "MEDIA_DeleteSession session=%u -> 0", uiSessionId);
  return MEDIA_OK;
}

uint32_t MEDIA_OpenChannel(uint32_t uiSessionId, const tagMEDIA_CHAN_PARAMS *pstChanParams) {
  return ChannelParamsCall("MEDIA_OpenChannel", uiSessionId, pstChanParams);
}

uint32_t MEDIA_UpdateChannel(uint32_t uiSessionId, const tagMEDIA_CHAN_PARAMS *pstChanParams) {
  return ChannelParamsCall("MEDIA_UpdateChannel", uiSessionId, pstChanParams);
}

uint32_t MEDIA_StartChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                            _MEDIA_DIRECTION_E enDir) {
  return ChannelCall("MEDIA_StartChannel", uiSessionId, enType, enDir);
}

uint32_t MEDIA_StopChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                           _MEDIA_DIRECTION_E enDir) {
  return ChannelCall("MEDIA_StopChannel", uiSessionId, enType, enDir);
}

uint32_t MEDIA_CloseChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                            _MEDIA_DIRECTION_E enDir) {
  return ChannelCall("MEDIA_CloseChannel", uiSessionId, enType, enDir);
}

uint32_t MEDIA_SendIdr(uint32_t uiSessionId, uint32_t uiStream) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  const uint32_t uiRet = rec.sessions.count(uiSessionId) != 0 ? MEDIA_OK : MEDIA_ERR_FAILED;
  Record(rec, "MEDIA_SendIdr session=%u stream=%u -> %u", uiSessionId, uiStream, uiRet);
  return uiRet;
}

uint32_t MEDIA_SendMouseHiddenState(uint32_t uiSessionId, int32_t iState) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  const uint32_t uiRet = rec.sessions.count(uiSessionId) != 0 ? MEDIA_OK : MEDIA_ERR_FAILED;
  Record(rec, "MEDIA_SendMouseHiddenState session=%u state=%d -> %u", uiSessionId, iState, uiRet);
  return uiRet;
}

uint32_t MEDIA_SetVelAuxMTU(uint32_t uiSessionId, uint32_t uiMtu) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  uint32_t uiRet = MEDIA_OK;
  if (!rec.bStarted) {
    uiRet = MEDIA_ERR_NOT_INIT;
  } else if (rec.sessions.count(uiSessionId) == 0) {
    uiRet = MEDIA_ERR_FAILED;
  }
  Record(rec, "MEDIA_SetVelAuxMTU session=%u mtu=%u -> %u", uiSessionId, uiMtu, uiRet);
  return uiRet;
}

uint32_t MEDIA_SetVelConfState(uint32_t uiConfState) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  Record(rec, "MEDIA_SetVelConfState state=%u -> 0", uiConfState);
  return MEDIA_OK;
}

uint32_t MEDIA_GetIsSupportH264HW(int32_t *piSupport) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (piSupport == nullptr) return MEDIA_ERR_FAILED;
  if (rec.uiHwResult == MEDIA_OK) *piSupport = rec.iHwSupported;
  Record(rec, "MEDIA_GetIsSupportH264HW -> %u supported=%d", rec.uiHwResult, rec.iHwSupported);
  return rec.uiHwResult;
}

uint32_t MEDIA_GetVxevPolicy(void) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  Record(rec, "MEDIA_GetVxevPolicy -> 0");
  return 0;
}

}  // extern "C"
