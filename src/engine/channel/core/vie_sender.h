// A channel's outgoing transport: every RTP and RTCP packet of the channel's RTP/RTCP module
// passes here on its way to the registered transport, recorded in the optional dump and hooks
// and protected with SRTP / SRTCP when the channel installed a session. A send thread keeps the
// byte-budget statistics while the channel sends.
//
// Threads: SendPacket on the encoder output threads, SendRTCPPacket on the module's process
// call, the settings on the API thread. The send lock serialises them; it is not held while the
// hooks or the transport run (they lead to the application's callbacks, which may call back into
// the engine): each send is tracked while it calls them, and removing a hook or the transport
// waits, bounded, until no send on another thread is inside it. The thread lock serialises thread
// start against resend-ring creation (order: send lock, then thread lock).
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_SENDER_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_SENDER_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/channel/core/vie_data_hook.h"
#include "engine/transport/rtp_rtcp/rtp_dump.h"
#include "engine/transport/rtp_rtcp/rtp_receiver_video.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_defines.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/in_flight_calls.h"
#include "engine/transport/wrappers/thread_wrapper.h"
#include "engine/transport/wrappers/trace.h"

struct srtp_ctx_t_;

namespace vxe_engine {

// The largest packet either path takes, and the room a protect call works in: the packet plus
// the SRTP or SRTCP trailer plus a master key identifier.
constexpr int kViESendMaxPacket = 2000;
constexpr int kViESrtpWorkBytes = kViESendMaxPacket + 160 + kSrtpMaxMkiLength;

struct ViERingNode {
  uint8_t *buffer = nullptr;  // kViESendMaxPacket bytes
  int64_t word1 = 0;
  int64_t word2 = 0;
  int inUse = 0;
  ViERingNode *next = nullptr;
};

class ViESender : public Transport {
 public:
  static constexpr int kSendRingNodes = 256;
  static constexpr int kResendRingNodes = 128;
  static constexpr uint32_t kInitialMaxByterate = 264144;

  ViESender(int iEngineId, int iChannelId);
  ~ViESender() override;
  ViESender(const ViESender &) = delete;
  ViESender &operator=(const ViESender &) = delete;

  // Transport, called by the RTP/RTCP module.
  int SendPacket(int iChannel, const void *pData, int iLength, int, int, int) override;
  int GetSocketUnsentDataLen() override;
  int GetUnsentPktCount() override;
  int SendRTCPPacket(int iChannel, const void *pData, int iLength) override;
  void OnReceivedIntraFrameRequest() override;
  int SetRefIndex(int, int16_t *, int16_t, unsigned);
  int SendFir() override { return 0; }

  // 0; -1 when a send on another thread was still inside the hook it replaced or removed after
  // the bound (the old hook must then not be freed).
  int RegisterSendDataHook(DataHook &rHook);
  int DeregisterSendDataHook();
  int SetSendPreRecord(DataHook *pHook);

  int RegisterSendTransport(Transport *pTransport);
  // 0 once no send is inside the removed transport any more; -1 when none was registered or a
  // send was still inside it after the bound (it must then not be freed).
  int DeregisterSendTransport();

  // The sessions stay the channel's; it removes them here before it frees them.
  int RegisterSrtpSession(srtp_ctx_t_ *pSession);
  int DeregisterSrtpSession();
  int RegisterSrtcpSession(srtp_ctx_t_ *pSession);
  int DeregisterSrtcpSession();
  void SetSendRTPauthTypeAndTagLen(AuthenticationTypes eType, unsigned uiTagLen);
  void SetSendRTCPauthTypeAndTagLen(AuthenticationTypes eType, unsigned uiTagLen);
  // 0; -1 (nothing changed) for a null identifier or one longer than 16 bytes.
  int SetSRTPMKI(unsigned uiLength, const uint8_t *pMki);
  int SetSRTCPMKI(unsigned uiLength, const uint8_t *pMki);
  void CleanSRTPMKI();
  void CleanSRTCPMKI();

  int StartRTPDump(const char *pszFileNameUTF8);
  int StopRTPDump();

  int StartSendThread(int iClearPkt);
  // 0; -1 when no thread runs or it did not stop in time (the thread pointer is cleared either
  // way, and what a late thread reads outlives the sender).
  int StopSendThread();
  int SetNackStatus(int iNackMethod);
  void SetBandWidthParams(unsigned uiByteRate, int iEnableSetBW);
  void SetTargetByterate(unsigned uiByteRate, int iArs, int iComplementArs);
  void SetMaxByterate(int iByteRate);
  void SetKeyFrameReqCallback(RtpVideoFeedback *pCallback);
  void SetStopDataSendFlag(int iFlag);
  unsigned GetBytesLeft(VieStatusType eType) const;
  uint64_t GetTotalSendPktNum() const { return _totalSendPktNum.load(); }

  // Budget values, for tests.
  int TargetByterate() const { return _tagetByterate.load(); }
  int DeltaByterate() const { return _deltaByterate.load(); }
  bool SendThreadRunning() const;

  static uint32_t getTimeInterval(uint32_t uiA, uint32_t uiB) { return uiA - uiB; }
  static int getSNInterval(uint16_t usA, uint16_t usB);

 public:
  // What the send thread touches: shared with the thread, so a thread that outlives a failed stop
  // (and the sender) never reads freed memory.
  struct ThreadState {
    explicit ThreadState(int64_t llStartMs) : statStartMs(llStartMs) {}
    std::atomic<int> targetBytes{0};
    std::atomic<int> sentBytes{0};
    const int64_t statStartMs;
    std::atomic<uint32_t> bytesLeftCur{0};
    std::atomic<uint32_t> bytesLeftMax{0};
    std::atomic<uint32_t> bytesLeftMin{0};
    std::atomic<uint32_t> bytesLeftAvg{0};
    void UpdateBytesLeft(int iBytesLeft);
  };

 private:
  static int SendThreadFunction(void *pObject);
  // Writes the identifier into a protected packet of *piLength bytes in pBuffer (room
  // kViESrtpWorkBytes): before the tag when there is one, else at the end; false when the tag is
  // longer than the packet.
  static bool InsertMki(uint8_t *pBuffer, int *piLength, int iAuthType, uint32_t uiTagLen,
                        uint32_t uiMkiLen, const uint8_t *pMki);
  static ViERingNode *CreateRing(int iNodes);
  static void FreeRing(ViERingNode *&pRing, int &iCount);
  static void ClearRing(ViERingNode *pRing);
  int Id() const;
  // Protects *piLength bytes in pBuffer (room kViESrtpWorkBytes) with the SRTP or SRTCP session
  // and adds the key identifier; false (traced) on failure. Under the send lock.
  bool ProtectLocked(bool bRtcp, uint8_t *pBuffer, int *piLength);
  // Waits, bounded, until no send on another thread is inside a hook or the transport; false
  // (traced) when one still is.
  bool WithdrawnIdle();
  // Calls |ask| with the registered transport outside the lock; 0 without a transport.
  template <typename Ask>
  int AskTransport(Ask ask);

  const int _engineId;
  const int _channelId;
  CriticalSectionWrapper *_sendCritsect;
  srtp_ctx_t_ *_srtpSession = nullptr;
  int _rtpAuthType = 0;
  uint32_t _rtpAuthTagLen = 0;
  int _rtcpAuthType = 0;
  uint32_t _rtcpAuthTagLen = 0;
  uint32_t _rtpMkiLen = 0;
  uint8_t _rtpMki[kSrtpMaxMkiLength] = {};
  uint32_t _rtcpMkiLen = 0;
  uint8_t _rtcpMki[kSrtpMaxMkiLength] = {};
  srtp_ctx_t_ *_srtcpSession = nullptr;
  Transport *_ptrTransport = nullptr;
  RtpDump *_rtpDump = nullptr;
  DataHook *_sendDataHook = nullptr;
  DataHook *_sendPreRecord = nullptr;
  ViERingNode *_sendRing = nullptr;
  int _sendRingCount = 0;
  ThreadWrapper *_sendThread = nullptr;
  std::atomic<int> _tagetByterate{0};
  std::atomic<int> _clearByterate{0};
  std::atomic<int> _deltaByterate{0};
  std::atomic<uint32_t> _maxByterate{kInitialMaxByterate};
  RtpVideoFeedback *_idrRequestCallback = nullptr;
  CriticalSectionWrapper *_threadCritsect;
  std::atomic<int> _stopDataSend{0};
  trace_debug_point _debugPoint;
  int _nackStatus = 0;
  ViERingNode *_resendRing = nullptr;
  int _resendRingCount = 0;
  std::atomic<int> _enableSetBW{0};
  std::atomic<uint32_t> _minByterate{0};
  std::shared_ptr<ThreadState> _threadState;
  uint32_t _lastSendTimeMs = 0;
  uint32_t _lastTimestamp = 0;
  uint32_t _lastSeqNum = 0;
  std::atomic<uint64_t> _totalSendPktNum{0};
  std::atomic<int64_t> _lastRtcpTraceMs{0};
  InFlightCalls _calls;  // sends calling a hook or the transport
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_SENDER_H
