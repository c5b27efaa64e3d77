// Media sessions: one CMediaSession per projection connection, with the parameter sets and the
// channel handles of its main-video and second-video channels, and the CMediaSessionManager
// that hands out session ids and finds sessions by id or by channel handle.
#ifndef LUMORA_MEDIA_MEDIA_SESSION_H
#define LUMORA_MEDIA_MEDIA_SESSION_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "media/media_api.h"
#include "media/media_internal.h"
#include "media/media_video.h"
#include "media/media_video_params.h"
#include "platform/plax_scoped_lock.h"

// Bits of a parameter set's change flags (m_uiParamFlags).
constexpr uint32_t kMediaChangeRemoteAddr = 0x1;
constexpr uint32_t kMediaChangeFrame = 0x4;
constexpr uint32_t kMediaChangeKey = 0x8;

// Channel parts of a switch.
constexpr uint32_t kMediaSwitchCapture = 0x1;
constexpr uint32_t kMediaSwitchAll = 0xFFFFFFFFu;

// The last id before the counter wraps back to 1; 0 is never a session id.
constexpr uint32_t kMediaSessionIdMax = 0xFFFFFFFEu;

// Second-video channel state kept in the unnamed words of its parameter set.
inline uint32_t &MediaCoderState(CMediaVideoParams &rParams) {
  return rParams.m_auiParamWord2[0];
}
inline uint32_t &MediaEncoderOpened(CMediaVideoParams &rParams) {
  return rParams.m_auiParamWord2[1];
}
inline uint32_t &MediaDecoderOpened(CMediaVideoParams &rParams) {
  return rParams.m_auiParamWord2[2];
}
inline uint32_t &MediaTmmbrBandwidth(CMediaVideoParams &rParams) {
  return rParams.m_auiParamWord1[0];
}

// An address handed to the video adapter.
class CIpAddr {
 public:
  virtual ~CIpAddr() = default;
  uint32_t m_uiAddrType = kMediaAddrIpv4;
  std::string m_strIpAddr;
  uint16_t m_usPort = 0;
  uint16_t m_usPort2 = 0;  // the session leaves it 0
};

// The video module's TMMBR report: capture type of the reporting channel, call id, bandwidth.
struct MediaTmmbrReport {
  uint32_t uiCaptureType;
  uint32_t uiCallId;
  uint32_t uiBandwidth;
};

typedef uint32_t (*MediaSessionCallBack)(uint32_t, void *, void *);

// One session. Created only by CMediaSessionManager::CreatSession and deleted only by
// DeleteSession or the manager's destructor. Its channel operations run on the MEDIA_ callers'
// threads, which the service serialises; only GetVideoRunState takes the session's own mutex.
class CMediaSession {
 public:
  // pVideo and pData are the service's main-video and second-video adapters (either may be
  // null); they must outlive the session.
  CMediaSession(CVideo *pVideo, CVideo *pData);
  // Closes the channels the session still holds, releases pre-open handles and deletes both
  // parameter sets.
  virtual ~CMediaSession();
  CMediaSession(const CMediaSession &) = delete;
  CMediaSession &operator=(const CMediaSession &) = delete;

  // The handles are read by the manager's look-ups on other threads: both go through
  // m_sessionMutex (and are written directly only once the session has left the manager).
  virtual void *GetVideoHandle() {
    MediaLocker lock(m_sessionMutex);
    return m_pVideoHandle;
  }
  virtual void SetVideoHandle(void *pHandle) {
    MediaLocker lock(m_sessionMutex);
    m_pVideoHandle = pHandle;
  }
  virtual CMediaVideoParams *GetVideoParamsPtr() { return m_pVideoParams; }
  // Replaces the main-video set by a copy of pParams (null: no change). 0, or -1 without memory.
  virtual int SetVideoParams(const CMediaVideoParams *pParams);
  virtual void *GetDataHandle() {
    MediaLocker lock(m_sessionMutex);
    return m_pDataHandle;
  }
  virtual void SetDataHandle(void *pHandle) {
    MediaLocker lock(m_sessionMutex);
    m_pDataHandle = pHandle;
  }
  virtual CMediaVideoParams *GetDataParamsPtr() { return m_pDataParams; }
  virtual int SetDataParams(const CMediaVideoParams *pParams);
  virtual uint32_t GetVideoRunState();
  virtual void SetVideoTransOption(_MEDIA_DIRECTION_E enDir) {
    m_uiVideoTransOption = enDir == MEDIA_DIRECTION_SEND ? 1 : 0;
  }
  virtual uint32_t GetDataTransOption() { return m_uiDataTransOption; }
  virtual void SetDataTransOption(_MEDIA_DIRECTION_E enDir) {
    m_uiDataTransOption = enDir == MEDIA_DIRECTION_SEND ? 1 : 0;
  }
  virtual uint32_t GetVideoComOption() { return m_uiVideoComOption; }
  virtual void SetVideoComOption(uint32_t uiOption) { m_uiVideoComOption = uiOption; }
  virtual uint32_t GetDataComOption() { return m_uiDataComOption; }
  virtual void SetDataComOption(uint32_t uiOption) { m_uiDataComOption = uiOption; }
  // The second-video start switch: 0x10 for bit 2 of the option, 1 and 4 for bit 1, always 8,
  // masked with the data option mask.
  virtual uint32_t GetDataStartSwitch(uint32_t uiTransOption);
  virtual uint32_t IsOpenData() { return 0; }

  void SetSessionId(uint32_t uiId) { m_uiSessionId = uiId; }
  uint32_t GetSessionId() const { return m_uiSessionId; }
  void SetCallId(uint32_t uiCallId) { m_uiCallId = uiCallId; }
  uint32_t GetCallId() const { return m_uiCallId; }
  void SetCallProtocol(tagMEDIA_E_CALL_PROTOCOL enProtocol) { m_enCallProtocol = enProtocol; }
  tagMEDIA_E_CALL_PROTOCOL GetCallProtocol() const { return m_enCallProtocol; }
  void SetRtpRedirection(uint32_t bOn) { m_bRtpRedirection = bOn; }
  uint32_t GetEnableData() const { return m_bEnableData; }
  void SetCallBack(MediaSessionCallBack pfn, void *pUser) {
    m_pfnCallBack = pfn;
    m_pCallBackUser = pUser;
  }
  CVideo *GetVideoAdapter() const { return m_pVideo; }
  // The lock of what the notification path writes into the parameter sets (the run-time
  // information and the decoder codec of the media information report): whoever reads those
  // while a channel may report holds it. Recursive; nothing else is locked while it is held.
  MediaMutex &ParamsMutex() { return m_sessionMutex; }
  CVideo *GetDataAdapter() const { return m_pData; }

  // A command for the data channel's handle (a key-frame request, an MTU, a TMMBR value, ...):
  // fn(handle) runs inside a channel entry, so that what it posts is queued before any close of
  // the channel and the instance is not freed under it. A close under way is not waited for: the
  // channel is going, and the command is dropped. -1 (logged, fn not called) then, without a
  // handle, or for a session of a service that was shut down; else fn's result.
  template <class Fn>
  int WithDataHandle(const char *pcWhat, Fn fn) {
    const ChannelEntry entry(*this, false);
    if (entry.Refused()) {
      MEDIA_LOG_WARN("%s dropped: the data channel is closing or gone", pcWhat);
      return -1;
    }
    void *pHandle = GetDataHandle();
    if (pHandle == nullptr) {
      MEDIA_LOG_WARN("%s dropped: no data channel", pcWhat);
      return -1;
    }
    return fn(pHandle);
  }

  // ---- Second-video channel lifecycle (media_session_channel.cpp) ----
  // The channel entries: type 2 (start and close also 5) reach the second-video operations;
  // any other type is logged and answered with 0. Results: 0, -1 for a missing adapter,
  // parameter set or handle, else the adapter's code.
  int OpenChannel(const tagMEDIA_CHAN_PARAMS *pstParams);
  int UpdateChannel(const tagMEDIA_CHAN_PARAMS *pstParams);
  int StartChannel(_MEDIA_CHANNEL_TYPE_E enType, _MEDIA_DIRECTION_E enDir);
  int CloseChannel(_MEDIA_CHANNEL_TYPE_E enType, _MEDIA_DIRECTION_E enDir);
  int StopChannel(_MEDIA_CHANNEL_TYPE_E enType, _MEDIA_DIRECTION_E enDir, uint32_t uiFlag);
  int OpenSeconodVideoChannel(const tagMEDIA_CHAN_PARAMS *pstParams);
  int UpdateSecondVideoChannel(const tagMEDIA_CHAN_PARAMS *pstParams);
  int StartSecondVideoChannel(_MEDIA_DIRECTION_E enDir);
  int StopSecondVideoChannel(_MEDIA_DIRECTION_E enDir);
  int CloseSeconodVideoChannel(_MEDIA_DIRECTION_E enDir);
  int OpenData(uint32_t uiSwitch);
  int StartData(uint32_t uiSwitch);
  int StopData(uint32_t uiSwitch);
  int CloseData(uint32_t uiSwitch);
  int RestartData(uint32_t uiSwitch);
  int SetVideoSecsParams(uint32_t bSlide);
  int SetDataRemoteAddr();
  void SessionSaveSecondVideoRTParam(const void *pvParam);

  // ---- Channel parameter conversion and change detection (media_session_params.cpp) ----
  uint32_t CheckIpAddrParam(const _MEDIA_NET_ADDR_S *pstAddr) const;
  uint32_t IsIpAddrChange(const CMediaTransAddr *pStored, const _MEDIA_NET_ADDR_S *pstAddr) const;
  void ConverNetAddrToCMediaTransAddr(const _MEDIA_NET_ADDR_S *pstAddr,
                                      CMediaTransAddr &rStored) const;
  void CopyVideoTransParams(const tagMEDIA_CHAN_PARAMS *pstChan, CMediaVideoParams *pParams) const;
  void CopyVideoEncoderParams(const tagMEDIA_VIDEO_CHAN_PARAMS *pstVideo, uint32_t uiBandwidth,
                              uint32_t bIsVirtual, CMediaVideoCodec *pCodec) const;
  void GetVideoCodecNameAndPt(uint32_t enProtocol, uint32_t *puiPt, uint32_t uiRfcNum,
                              std::string &rName) const;
  void GetDataAuxCodecName(uint32_t enAuxProtocol, std::string &rName) const;
  void SetVideoEncryptBandwidth(const tagMEDIA_CHAN_PARAMS *pstChan,
                                CMediaVideoCodec *pCodec) const;
  uint32_t GetSecondVideoStreamType(uint32_t enDir) const;
  void ConvertVideoDirectionToSwitch(uint32_t enStreamType, uint32_t enDir,
                                     uint32_t &ruiSwitch) const;
  void SetVideoCoderState(uint32_t enDir, uint32_t uiState, CMediaVideoParams *pParams) const;
  uint32_t IsVideoCodecKeyParamsChange(const CMediaVideoCodec *pOld,
                                       const CMediaVideoCodec *pNew) const;
  uint32_t IsVideoCodecFrameChange(const CMediaVideoCodec *pOld,
                                   const CMediaVideoCodec *pNew) const;
  int UpdateVideoCodec(uint32_t bData, uint32_t uiSwitch);
  void SessionSaveVideoTmmbrBandWidth(const void *pvParam);
  int SetEncoderMaxCap(const tagMEDIA_S_ENCODER_MAX_CAP *pstCap);

 private:
  CVideo *m_pVideo;  // borrowed: the service's adapters
  CVideo *m_pData;
  CMediaVideoParams *m_pVideoParams = nullptr;  // owned
  uint32_t m_uiSessionId = 0;
  uint32_t m_uiCallId = 0;
  tagMEDIA_E_CALL_PROTOCOL m_enCallProtocol = static_cast<tagMEDIA_E_CALL_PROTOCOL>(0);
  uint32_t m_bRtpRedirection = 0;  // stored only
  uint32_t m_bEnableData = 0;
  void *m_pVideoHandle = nullptr;
  void *m_pDataHandle = nullptr;
  CMediaVideoParams *m_pDataParams = nullptr;  // owned
  uint32_t m_uiVideoTransOption = 0;
  uint32_t m_uiDataTransOption = 0;
  uint32_t m_uiVideoComOption = 0xFFFFFFFFu;
  uint32_t m_uiDataComOption = 0xFFFFFFFFu;
  MediaSessionCallBack m_pfnCallBack = nullptr;  // stored, never called
  void *m_pCallBackUser = nullptr;
  // Serialises the channel entries (OpenChannel .. StopChannel) of this session, so that calls
  // from several threads never interleave on its parameter sets. Taken before the service mutex.
  // The lock a channel entry holds. A close releases it while it waits for the media task, so
  // that an event callback on the task that enters this session is not held up by it.
  class ChannelLock {
   public:
    explicit ChannelLock(PLAX_MUTEX_S *pstMutex) : m_pstMutex(pstMutex) { Lock(); }
    ~ChannelLock() { Unlock(); }
    ChannelLock(const ChannelLock &) = delete;
    ChannelLock &operator=(const ChannelLock &) = delete;
    void Lock() { m_bHeld = PLAX_MutexLock(m_pstMutex) == 0; }
    void Unlock() {
      if (m_bHeld) (void)PLAX_MutexUnLock(m_pstMutex);
      m_bHeld = false;
    }

   private:
    PLAX_MUTEX_S *m_pstMutex;
    bool m_bHeld = false;
  };
  // Entered with the lock held: waits (the lock released meanwhile, bounded) while a close of
  // the data channel waits for the media task. 0 to go on; -1 when the caller is the media task
  // itself, which that close waits for, or the close did not end within the bound.
  int WaitOutClose(ChannelLock &rLock);
  // The scope of one channel entry: takes the lock, waits out a close under way (or, without
  // bWaitOutClose, is refused by it at once), and makes its lock the one a close of this entry
  // releases while it waits. A session of a service that was shut down refuses every entry: its
  // handles were swept, and an address it still holds may name a channel of the next start.
  class ChannelEntry {
   public:
    explicit ChannelEntry(CMediaSession &rSession, bool bWaitOutClose = true);
    ~ChannelEntry();
    ChannelEntry(const ChannelEntry &) = delete;
    ChannelEntry &operator=(const ChannelEntry &) = delete;
    // Whether the entry was refused (logged): by a close under way, or as an old service's.
    bool Refused() const { return m_bRefused || m_bStale; }
    // Refused by a close under way (the lock is held all the same).
    bool MetClose() const { return m_bRefused; }

   private:
    CMediaSession &m_rSession;
    ChannelLock m_lock;
    ChannelLock *m_pOuter = nullptr;
    bool m_bStale;
    bool m_bRefused;
  };

  // A channel entry holds a reference to the session (MediaSessionRef), so the session outlives
  // every entry inside it and its destruction never waits on this lock.
  PlaxMutex m_channelMutex;
  // Both under m_channelMutex: the lock of the entry that holds it, and whether a close of the
  // data channel waits for the media task with the lock released.
  ChannelLock *m_pChannelLock = nullptr;
  bool m_bDataClosing = false;
  // Under m_channelMutex: a close of the data channel was asked for (and answered as done) while
  // another close waited for the media task; a restart then does not open the channel again.
  bool m_bCloseAsked = false;
  // CVideo::InstanceGeneration() when the session was made: its service's start.
  const uint64_t m_ulGeneration;
  // Guards m_uiVideoRunState, both handles (through their accessors) and the reported parts of
  // the parameter sets (ParamsMutex).
  MediaMutex m_sessionMutex;
  uint32_t m_uiVideoRunState = 0;
};

// A counted reference to a session: a look-up hands one out, and the session is destroyed only
// when the manager has let it go and the last call that looked it up has returned.
using MediaSessionRef = std::shared_ptr<CMediaSession>;

// The live sessions. Every method may be called from any thread; m_mutex guards the map and the
// counter and is never held while a session is created, closed or deleted.
class CMediaSessionManager {
 public:
  // pVideo and pData are handed to every session it creates; they must outlive the manager.
  CMediaSessionManager(CVideo *pVideo, CVideo *pData) : m_pVideo(pVideo), m_pData(pData) {}
  // Deletes every session still registered.
  ~CMediaSessionManager();
  CMediaSessionManager(const CMediaSessionManager &) = delete;
  CMediaSessionManager &operator=(const CMediaSessionManager &) = delete;

  // CreatSession: registers *ppSession (a new default session when it is null) under the next
  // id, stores it through ppSession and returns the id; with pRef, a reference to it is stored
  // there too (the pointer alone is valid only until the session's DeleteSession). 0 (nothing
  // registered, *ppSession as it was) for a null argument, without memory, or when every id is
  // in use; a session passed in then stays the caller's.
  uint32_t CreatSession(CMediaSession **ppSession, MediaSessionRef *pRef = nullptr);
  // DeleteSession: unregisters the session and lets it go outside the lock; it is destroyed
  // (closing the channels it still holds) once no call that looked it up is inside it any more.
  // Logs an id of 0 or one not registered and changes nothing.
  void DeleteSession(uint32_t uiSsd);
  // DeleteAll: DeleteSession for every registered session; the number let go.
  size_t DeleteAll();
  // GetSessionById: a reference to the session, or null (logged) for 0 or an id not registered.
  // The session stays alive while the reference is held, also across its DeleteSession.
  MediaSessionRef GetSessionById(uint32_t uiSsd);
  // The lowest id whose main-video (type 2) or data (type 4) handle equals pHandle; 0 for none,
  // a null handle or another type.
  uint32_t GetSessionIdByHandle(const void *pHandle, ENUM_MEDIA_TYPE enType);
  uint32_t GetSessionIdByDataHandle(void *pHandle) {
    return GetSessionIdByHandle(pHandle, MEDIA_TYPE_DATA_HANDLE);
  }
  bool IsMediaSessionManagerEmpty();
  // Sets the id counter (the next session gets the id after uiLast); for tests of the wrap.
  void SetIdCounterForTest(uint32_t uiLast) {
    MediaLocker lock(m_mutex);
    m_uiSessionId = uiLast;
  }

 private:
  CVideo *m_pVideo;
  CVideo *m_pData;
  MediaMutex m_mutex;  // guards the two fields below
  std::map<uint32_t, MediaSessionRef> m_mapSession;
  uint32_t m_uiSessionId = 0;
};

#endif  // LUMORA_MEDIA_MEDIA_SESSION_H
