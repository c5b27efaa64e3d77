// The media task: the one thread on which the media control service talks to the video channel
// module. It owns the bus application "orv_media" with the service module (0) and the video
// module (2), dispatches their messages in queue order, and offers the three send operations
// every part of the service uses. All of them carry the tag_MEDIA_MSG envelope (media_api.h).
#ifndef LUMORA_MEDIA_MEDIA_MSG_H
#define LUMORA_MEDIA_MEDIA_MSG_H

#include <atomic>
#include <cstdint>

#include "common/common_api.h"
#include "media/media_api.h"
#include "platform/plax.h"
#include "platform/plax_scoped_lock.h"

// Bus application and modules of the media task.
#define MEDIA_APP_NAME "orv_media"
constexpr uint32_t kMediaAppByteLimit = 0xFFFF;
constexpr uint32_t kMediaAppCount = 1024;
constexpr uint32_t kMediaModuleService = 0;
constexpr uint32_t kMediaModuleAudio = 1;  // only the exit message's address
constexpr uint32_t kMediaModuleVideo = 2;
constexpr uint32_t kMediaMsgPriority = 3;

// Message ids of the media task.
constexpr uint32_t MEDIA_MSG_VIDEO_DO_VXE_NTF = 113;
constexpr uint32_t MEDIA_MSG_VIDEO_CONTROL = 122;    // synchronous, 6000 ms
constexpr uint32_t MEDIA_MSG_VIDEO_ASYN_CALL = 159;  // a deferred call of a registered handler
constexpr uint32_t MEDIA_MSG_EXIT_MEDIAMSG = 160;
constexpr uint32_t kMediaVideoControlTimeoutMs = 6000;
constexpr uint32_t kMediaReplyType = 2;

// The largest payload an envelope carries.
constexpr uint32_t kMediaMsgMaxBody = MEDIA_MSG_MAX_LEN - MEDIA_MSG_HEADER_LEN;

// A deferred call's handler: (first value, second value, argument block).
typedef void (*VideoAsynFunc)(uint32_t uiValue1, uint32_t uiValue2, const void *pvArgs);

// Deferred calls (message 159). The body of a deferred call names its handler by its index in a
// table that only the service fills (RegisterAsynHandler), never by an address: a message whose
// index names no registered handler is refused. Body: u64 handler index, the argument block,
// 8 zero bytes.
constexpr uint32_t kMediaAsynHandlerMax = 64;
constexpr uint32_t kMediaAsynSlotLen = 8;
constexpr uint32_t kMediaAsynTailLen = 8;
constexpr uint32_t kMediaAsynMaxArgs = kMediaMsgMaxBody - kMediaAsynSlotLen - kMediaAsynTailLen;

// At the stop the task still dispatches what is queued, at most this many messages.
constexpr uint32_t kMediaStopDrainMax = kMediaAppCount + 1;

// The time Init waits for the task to have created its application and handlers.
constexpr uint32_t kMediaTaskStartWaitMs = 5000;

// CMediaMsg: the media task object; the service owns one. Init and Finish may be called from any
// thread (they are serialised); the send operations from any thread, also from a handler.
class CMediaMsg {
 public:
  // The handlers of the service module (0) and the video module (2); both run on the task
  // thread, or on the sending thread for a synchronous request the service sends to itself.
  CMediaMsg(PLAX_MSG_ProcFunc pfnServiceProc, PLAX_MSG_ProcFunc pfnVideoProc);
  virtual ~CMediaMsg();  // stops a running task
  CMediaMsg(const CMediaMsg &) = delete;
  CMediaMsg &operator=(const CMediaMsg &) = delete;

  // Init: starts the task unless it runs, and returns once its handlers are registered. 0; the
  // thread start's code; -1 when the task did not register its application and handlers within
  // kMediaTaskStartWaitMs (it is then ended and joined, and Init may be called again).
  int Init();
  // Finish: stops and joins the task; messages queued before the stop are still dispatched
  // (at most kMediaStopDrainMax). 0, or the code of the failed exit post (the task is joined
  // all the same; it ends within the bus's bounded wait once its flag is cleared); -1 when
  // called on the task itself (the task ends after the current message, unjoined until the
  // next Finish).
  int Finish();
  // Whether the task's loop runs (its handlers are registered).
  bool IsRunning() const { return m_bTaskReady.load() && m_bMediaMsgRunning.load() != 0; }
  // Whether the calling thread is the task's (a handler, or what a handler calls).
  bool IsTaskThread() const {
    return m_bTaskReady.load() && pthread_equal(m_stTaskSelf.load(), PLAX_PthreadSelf()) != 0;
  }

  // MediaMsgAsynSend: posts an envelope. 0; -1 when 60 + payload exceeds MEDIA_MSG_MAX_LEN;
  // 1 without memory; else the bus's code (PLAX_MSG_ERR_QUEUE_FULL for a full queue). A null
  // payload sends none.
  int MediaMsgAsynSend(uint32_t ulMsgID, uint32_t ulValue, uint32_t ulParam1, uint32_t ulParam2,
                       uint32_t ulParam3, const void *pData, uint32_t ulDataLen,
                       const char *pcFromApp, uint32_t ulFromModule, const char *pcToApp,
                       uint32_t ulToModule, uint32_t ulPriority) const;
  // MediaMsgSynSend: sends a request and waits up to ulTimeOutMs for its answer. 0 with the
  // response in *ppstResp (the caller frees it with PLAX_MSG_SynRespFree); -1 too large; 1
  // without memory or when no response came back (every bus failure, time-out included, is
  // logged with the bus's code). *ppstResp is null on every failure; a null ppstResp gives 1.
  int MediaMsgSynSend(uint32_t ulMsgID, uint32_t ulValue, uint32_t ulParam1, uint32_t ulParam2,
                      uint32_t ulParam3, const void *pData, uint32_t ulDataLen,
                      const char *pcFromApp, uint32_t ulFromModule, const char *pcToApp,
                      uint32_t ulToModule, uint32_t ulTimeOutMs, tagMSG_S_Block **ppstResp) const;
  // MediaMsgSendResp: answers a received synchronous request; nothing is reported.
  void MediaMsgSendResp(tagMSG_S_Block *pstRequest, uint32_t ulMsgID, uint32_t ulValue,
                        uint32_t ulParam1, uint32_t ulParam2, uint32_t ulParam3, const void *pData,
                        uint32_t ulDataLen, uint32_t ulReplyType) const;

  // RegisterAsynHandler: adds a handler of the service to the deferred-call table with the
  // length of the argument block it reads (once; a handler already in it keeps its index). 0
  // with the index; -1 for null, a block above kMediaAsynMaxArgs, a full table, or a handler
  // already registered with another length.
  static int RegisterAsynHandler(VideoAsynFunc pfnHandler, uint32_t uiArgLen, uint32_t *puiIndex);
  // PostAsynCall: posts a deferred call of a registered handler to module ulModule with
  // message id ulMsgID and the argument block (copied). 0 when posted; 1 for a handler that is
  // not registered, an argument block above kMediaAsynMaxArgs or of another length than the
  // handler's, no memory or a refused post.
  uint32_t PostAsynCall(uint32_t ulMsgID, VideoAsynFunc pfnHandler, uint32_t ulParam2,
                        uint32_t ulParam3, const uint8_t *pucArgs, uint32_t ulArgLen,
                        uint32_t ulModule) const;
  // RunAsynCall: the video module's handling of a deferred call: checks the envelope and the
  // handler index and calls the handler with (ulParam2, ulParam3, argument block). 0 when run;
  // -1 for a short or inconsistent block, an index that names no registered handler, or a body
  // whose argument block is not the handler's length.
  static int RunAsynCall(tagMSG_S_Block *pstBlock);

 private:
  static void *MediaMainProcess(void *pvSelf);
  void RunTask();
  int RegisterMsgProc();
  int UnRegisterMsgProc();

  PLAX_MSG_ProcFunc m_pfnServiceProc;
  PLAX_MSG_ProcFunc m_pfnVideoProc;

  PlaxMutex m_lifeMutex;  // serialises Init and Finish; guards the thread handle below
  PLAX_THREAD_T m_stMainMediaThread{};
  bool m_bThreadSet = false;

  PLAX_SEM_S m_stStartSem{};     // posted once by the task when it is ready or has failed
  bool m_bStartSemInit = false;  // under m_lifeMutex

  std::atomic<uint32_t> m_bMediaMsgRunning{0};  // the loop flag; read by the task between messages
  std::atomic<bool> m_bTaskReady{false};        // the task's handlers are registered
  std::atomic<PLAX_THREAD_T> m_stTaskSelf{};    // the task's thread, set before m_bTaskReady
};

// MediaMsgReadHead: the envelope of a bus block, checked: the block holds the fixed part and
// ulBodyLen fits in what was delivered. 0 with the fixed part copied and *ppucBody set; -1
// otherwise.
int MediaMsgReadHead(const tagMSG_S_Block *pstBlock, tag_MEDIA_MSG *pstHead,
                     const uint8_t **ppucBody);

#endif  // LUMORA_MEDIA_MEDIA_MSG_H
