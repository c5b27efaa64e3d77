// The client's own log "projection_client.log": opened by LumoraSetLog (also before start-up),
// written by every file of the client through ProjectionClientLog. Any thread.
#include <cstdarg>
#include <cstring>

#include "common/common_api.h"
#include "projection/projection_internal.h"

namespace {

// Handle of the open client log; 0 while none is open. Read without a lock by every log line.
std::atomic<uint32_t> g_uiClientLogHandle{0};

// Opening a log and replacing the handle are one step: two LumoraSetLog calls at once must not
// close the log the other one has just installed (the same path gives the same handle back).
PLAX_MUTEX_S g_stLogOpenLock = PLAX_MUTEX_INITIALIZER;

}  // namespace

void ProjectionClientLog(const char *pcTag, uint32_t uiLevel, const char *pcFunction,
                         const char *pcFile, uint32_t uiLine, const char *pcFormat, ...) {
  const uint32_t uiHandle = g_uiClientLogHandle.load();
  if (uiHandle == 0 || pcTag == nullptr || pcFunction == nullptr || pcFile == nullptr ||
      pcFormat == nullptr) {
    return;
  }
  va_list args;
  va_start(args, pcFormat);
  LogOne_OutputV(uiHandle, pcTag, uiLevel, pcFunction, pcFile, uiLine, pcFormat, args);
  va_end(args);
}

uint32_t ProjectionClientStartLog(const ProjectionClientLogParams *pstParams) {
  if (pstParams == nullptr) return PROJECTION_E_ERROR_PARAM_ERROR;
  const size_t uiDirLen = strnlen(pstParams->acDirectory, sizeof(pstParams->acDirectory));
  if (uiDirLen == 0 || uiDirLen >= PROJECTION_LOG_DIR_LIMIT) {
    PC_LOG_ERR("PLAX_StrLen fail");
    return PROJECTION_E_FAILED;
  }
  // The log library takes the backslash as a path separator.
  char acPath[258] = {};
  if (sprintf_s(acPath, sizeof(acPath), "%s\\%s", pstParams->acDirectory,
                PROJECTION_LOG_FILE_NAME) < 0) {
    PC_LOG_ERR("secure func return fail!ret = %d", -1);
    return PROJECTION_E_FAILED;
  }
  tagLOG_START_PARAM stStart{};
  stStart.pcFilePath = acPath;
  stStart.uiMaxSizeKB = pstParams->uiMaxSizeKB;
  stStart.uiFileCount = pstParams->uiFileNum;
  stStart.uiLevel = pstParams->uiLevel;
  PlaxScopedLock stLock(&g_stLogOpenLock);
  const uint32_t uiHandle = LogOne_StartLog(&stStart);
  if (uiHandle == 0) return PROJECTION_E_FAILED;  // the file could not be opened
  // A log opened in another directory replaces the one before, which is closed rather than left
  // open and unused (the same directory gives the same handle back).
  const uint32_t uiOld = g_uiClientLogHandle.exchange(uiHandle);
  if (uiOld != 0 && uiOld != uiHandle) (void)LogOne_CloseLog(uiOld);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientSetLogParam(const LumoraLogInfo *pstLogInfo) {
  if (pstLogInfo == nullptr) return PROJECTION_E_ERROR_PARAM_ERROR;
  if (pstLogInfo->level < 0 || pstLogInfo->level > 3) return PROJECTION_E_ERROR_PARAM_ERROR;
  if (pstLogInfo->enable == 0) return PROJECTION_E_OK;

  ProjectionClientLogParams stParams{};
  stParams.uiLevel = static_cast<uint32_t>(pstLogInfo->level);
  stParams.uiMaxSizeKB = PROJECTION_LOG_SIZE_KB;
  stParams.uiFileNum = PROJECTION_LOG_FILE_NUM;
  // The directory holds at most 225 characters; a longer one (or one without terminator in its
  // field) leaves the directory empty and the log closed.
  const int iCopy = strcpy_s(stParams.acDirectory, PROJECTION_LOG_DIR_LIMIT, pstLogInfo->path);
  if (iCopy != PLAX_EOK) PC_LOG_ERR("secure func return fail!ret = %d", iCopy);
  // The media service takes the same settings whether or not the client's own log opened; its
  // refusal is logged and does not change the result, which is the client log's.
  const uint32_t uiRet = ProjectionClientStartLog(&stParams);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("set projection client log fail %u", uiRet);
  const uint32_t uiMediaRet = ProjectionClientSetMediaLogParams(&stParams);
  if (uiMediaRet != PROJECTION_E_OK) PC_LOG_ERR("set media service log fail %u", uiMediaRet);
  return uiRet;
}
