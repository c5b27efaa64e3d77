// The adapters between the engine's callback interfaces and the plain C callbacks of the VXE_V_
// interface, and the functions that create, register and remove the hook adapters of capture
// and encoder-channel handles.
//
// Threads: an adapter's engine-facing operation runs on the engine thread that raises the event
// (the channel's send thread or the encoder's output thread for the transport and encoder/send
// hooks, the capture thread for capture hooks and the first-frame notice, any tracing thread for
// the trace adapter). Its setters run under the interface lock. The callback and user id an
// adapter calls are one atomically published pair, so a replacement never tears; the engine
// tracks its calls through its hook and transport pointers and calls them with none of its locks
// held. The adapters of an encoder channel pass its CallbackGate, whose mutex is held only to
// count a callback in or out, never while one runs; no adapter takes any other lock.
#ifndef LUMORA_ENGINE_CHANNEL_API_VXE_V_CALLBACK_ADAPTERS_H
#define LUMORA_ENGINE_CHANNEL_API_VXE_V_CALLBACK_ADAPTERS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/channel/core/vie_data_hook.h"
#include "engine/channel/processing/spatial_resampler.h"
#include "engine/channel/vxe_v_api.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_defines.h"
#include "engine/transport/wrappers/trace.h"
#include "platform/plax_scoped_lock.h"
#include "engine/channel/core/vie_capture_defines.h"
#include "engine/channel/core/vie_channel_observers.h"

struct STRU_CAPTURE_HANDLE;
struct STRU_ENCODER_CHANNEL_HANDLE;

namespace vxe_engine {
class RtpRtcpSaveToPcap;

// The door through which every callback of one encoder channel passes (packet and unsent-count
// callbacks, encoder and send hooks, the up-resample notice). A stop or a deletion closes it, so
// that no callback starts any more, and waits until those running on other threads have left;
// that wait is made with the interface lock released, since a running callback may be waiting
// for that lock in a call of its own. A start opens it again.
//
// Threads: Enter and Leave on the engine threads that raise the callbacks; the rest under the
// interface lock. The gate's own mutex is never held while a callback runs.
class CallbackGate {
 public:
  // A callback may start (true; Leave must follow), or the gate is closed (false).
  bool Enter();
  void Leave();
  void Open();
  void Close();
  // Whether the calling thread is inside a callback that passed this gate.
  bool InsideOnThisThread();
  // Waits until no other thread is inside, for at most uiMaxMs; true when none is.
  bool WaitOthersLeft(uint32_t uiMaxMs);

 private:
  std::mutex m_mutex;  // guards the two fields below
  bool m_bOpen = true;
  std::vector<std::thread::id> m_inside;
  std::condition_variable m_left;
};

// Passes a gate for one callback and leaves it at the end of the scope; a null gate is open.
class GatePass {
 public:
  explicit GatePass(CallbackGate *pGate)
      : m_pGate(pGate), m_bIn(pGate == nullptr || pGate->Enter()) {}
  ~GatePass() {
    if (m_pGate != nullptr && m_bIn) m_pGate->Leave();
  }
  GatePass(const GatePass &) = delete;
  GatePass &operator=(const GatePass &) = delete;
  bool In() const { return m_bIn; }

 private:
  CallbackGate *m_pGate;
  bool m_bIn;
};

// Render notices; the engine has no render path, so nothing calls them.
class RenderCallback {
 public:
  virtual void OutputRenderCallback(HookParams *pParams) = 0;
  virtual ~RenderCallback() = default;
};
class RenderRdrCallback {
 public:
  virtual void RdrInfoChange(int iId, unsigned uiWidth, unsigned uiHeight) = 0;
  virtual ~RenderRdrCallback() = default;
};

// The packet transport of an encoder channel: every RTP and RTCP packet goes to the packet
// callback. SendPacket reports the bytes the callback was handed (the full length) when a
// callback is set, and 0 (nothing sent) without one, so the sender never counts a packet that
// went nowhere.
class TransportImpl : public vxe_engine::Transport {
 public:
  TransportImpl() = default;
  ~TransportImpl() override;
  TransportImpl(const TransportImpl &) = delete;
  TransportImpl &operator=(const TransportImpl &) = delete;

  int SendPacket(int iChannel, const void *pData, int iLength, int iLastPacket, int iKeyFrame,
                 int iRetransmit) override;
  int SendRTCPPacket(int iChannel, const void *pData, int iLength) override;
  int GetSocketUnsentDataLen() override { return 0; }
  int SendFir() override { return 0; }
  void OnReceivedIntraFrameRequest() override {}
  // The unsent-count callback's answer for its user id, or 0 without one.
  int GetUnsentPktCount() override;
  int SetRefIndex(int, short *, short, unsigned) { return 0; }
  void SetSendPacketCB(uint64_t uiUserID, void *pvOwner, VXE_V_PKT_CALLBACK fxnCallback);
  void SetUnsentPktCallBack(uint64_t uiUserID, void *pvOwner,
                            VXE_V_UNSENT_PKT_CALLBACK fxnCallback);
  // The channel's gate; set before the transport is handed to the engine.
  void SetGate(std::shared_ptr<CallbackGate> pGate) { m_pGate = std::move(pGate); }

 private:
  std::shared_ptr<CallbackGate> m_pGate;
  std::atomic<void *> m_pvOwner{nullptr};
  std::atomic<VXE_V_PKT_CALLBACK> m_fxnPkt{nullptr};
  std::atomic<VXE_V_UNSENT_PKT_CALLBACK> m_fxnUnsent{nullptr};
  std::atomic<uint64_t> m_uiPktUserID{0};
  std::atomic<uint64_t> m_uiUnsentUserID{0};
};

// The hook adapter of one hook point: every frame or packet the engine shows is handed to the
// hook callback as a _VXE_V_FRAME that lives for the call. A call passes its handle's gate (the
// encoder channel's or the capture channel's), then the hook's own, which a removal of this one
// hook closes and drains.
class DataHookImpl : public vxe_engine::DataHook {
 public:
  DataHookImpl(void *pvOwner, VXE_V_HOOK_CALLBACK fxnHook, uint32_t uiPointId, uint64_t uiUserID);
  ~DataHookImpl() override;
  void OutputHookData(vxe_engine::HookParams *pParams) override;
  void SetHookCallback(uint64_t uiUserID, VXE_V_HOOK_CALLBACK fxnHook);
  uint32_t PointId() const { return m_uiPointId; }
  // The handle's gate and the hook's own; set before the hook is handed to the engine.
  void SetGates(std::shared_ptr<CallbackGate> pGate, std::shared_ptr<CallbackGate> pOwnGate) {
    m_pGate = std::move(pGate);
    m_pOwnGate = std::move(pOwnGate);
  }
  const std::shared_ptr<CallbackGate> &OwnGate() const { return m_pOwnGate; }

 private:
  std::shared_ptr<CallbackGate> m_pGate;
  std::shared_ptr<CallbackGate> m_pOwnGate;
  std::atomic<void *> m_pvOwner;
  std::atomic<VXE_V_HOOK_CALLBACK> m_fxnHook;
  uint32_t m_uiPointId;
  std::atomic<uint64_t> m_uiUserID;
  std::atomic<uint8_t> m_ucHooked{0};
  std::atomic<uint64_t> m_ulTraceCounter{0};
  uint64_t m_ulTraceMask = 255;
};

// The first-frame (picture-size change) notifier of a capture handle: message 101.
class CapFirFrameImpl : public vxe_engine::CapFirFrame {
 public:
  CapFirFrameImpl(void *pvOwner, VXE_V_MSG_CALLBACK fxnMsg, uint64_t uiUserID);
  ~CapFirFrameImpl() override;
  void NotifyCapFirFrame() override;
  void SetCallback(uint64_t uiUserID, VXE_V_MSG_CALLBACK fxnMsg);
  // The capture channel's gate; set before the notifier is handed to the engine.
  void SetGate(std::shared_ptr<CallbackGate> pGate) { m_pGate = std::move(pGate); }

 private:
  std::shared_ptr<CallbackGate> m_pGate;
  std::atomic<void *> m_pvOwner;
  std::atomic<VXE_V_MSG_CALLBACK> m_fxnMsg;
  std::atomic<uint64_t> m_uiUserID;
};

// Message adapters: each turns one engine notice into one message-callback call.
// The engine-wide device-change notifier; its calls pass its own gate, which its replacement or
// removal closes and drains.
class VideoCaptureDeviceChangeImpl : public vxe_engine::VideoCaptureDeviceChange {
 public:
  // A null gate is always open.
  VideoCaptureDeviceChangeImpl(VXE_V_MSG_CALLBACK fxnMsg, uint64_t uiUserID,
                               std::shared_ptr<CallbackGate> pGate = nullptr)
      : m_pGate(std::move(pGate)), m_fxnMsg(fxnMsg), m_uiUserID(uiUserID) {}
  ~VideoCaptureDeviceChangeImpl() override { m_fxnMsg = nullptr; }
  // The device monitor's notice: message 100 with the change record.
  void OnDeviceChange(const vxe_engine::VideoCaptureDeviceChangeRecord &stChange) override;
  void OnCapDeviceChange();                      // message 100, null
  void OnCapDeviceChangeHandle(void *pvChange);  // message 100, the change record
  const std::shared_ptr<CallbackGate> &Gate() const { return m_pGate; }

 private:
  std::shared_ptr<CallbackGate> m_pGate;
  VXE_V_MSG_CALLBACK m_fxnMsg;
  uint64_t m_uiUserID;
};

class ViEUpResampleImpl : public vxe_engine::ViEUpResample {
 public:
  ViEUpResampleImpl(void *pvOwner, VXE_V_MSG_CALLBACK fxnMsg, uint64_t uiUserID)
      : m_pvOwner(pvOwner), m_fxnMsg(fxnMsg), m_uiUserID(uiUserID) {}
  ~ViEUpResampleImpl() override;
  int UpResample() override;  // message 300, null; 0
  void SetGate(std::shared_ptr<CallbackGate> pGate) { m_pGate = std::move(pGate); }

 private:
  std::shared_ptr<CallbackGate> m_pGate;
  void *m_pvOwner;
  VXE_V_MSG_CALLBACK m_fxnMsg;
  uint64_t m_uiUserID;
};

class ViENetQualityChangeImpl : public vxe_engine::ViENetQualityChange {
 public:
  ViENetQualityChangeImpl(void *pvOwner, VXE_V_MSG_CALLBACK fxnMsg, uint64_t uiUserID)
      : m_pvOwner(pvOwner), m_fxnMsg(fxnMsg), m_uiUserID(uiUserID) {}
  ~ViENetQualityChangeImpl() override;
  // Message 403; the quality number travels in the pointer argument.
  void OnNetQualityChange(int iChannel, int iQuality) override;

 private:
  void *m_pvOwner;
  VXE_V_MSG_CALLBACK m_fxnMsg;
  uint64_t m_uiUserID;
};

class ViEIDRRequestReceiveImpl : public vxe_engine::ViEIDRRequestReceive {
 public:
  ViEIDRRequestReceiveImpl(void *pvOwner, VXE_V_MSG_CALLBACK fxnMsg, uint64_t uiUserID)
      : m_pvOwner(pvOwner), m_fxnMsg(fxnMsg), m_uiUserID(uiUserID) {}
  ~ViEIDRRequestReceiveImpl() override;
  void IDRRequestReceive() override;  // message 404, null

 private:
  void *m_pvOwner;
  VXE_V_MSG_CALLBACK m_fxnMsg;
  uint64_t m_uiUserID;
};

class RenderRdrInfoChangeImpl : public vxe_engine::RenderRdrCallback {
 public:
  RenderRdrInfoChangeImpl(void *pvOwner, VXE_V_MSG_CALLBACK fxnMsg, uint64_t uiUserID)
      : m_pvOwner(pvOwner), m_fxnMsg(fxnMsg), m_uiUserID(uiUserID) {}
  ~RenderRdrInfoChangeImpl() override;
  // Message 500 with a pointer to width | height << 16.
  void RdrInfoChange(int iId, unsigned uiWidth, unsigned uiHeight) override;

 private:
  void *m_pvOwner;
  VXE_V_MSG_CALLBACK m_fxnMsg;
  uint64_t m_uiUserID;
};

class NetOKImpl : public vxe_engine::ViENetOK {
 public:
  void OnNetOK(int) override {}
};
class NetERRImpl : public vxe_engine::ViENetERR {
 public:
  void OnNetError(int) override {}
};

// The render-frame adapter: hands each frame to a frame callback (user id, frame).
typedef void (*VXE_V_FRAME_CALLBACK)(uint64_t uiUserID, _VXE_V_FRAME *pstFrame);
class RenderCallbackImpl : public vxe_engine::RenderCallback {
 public:
  RenderCallbackImpl(void *pvOwner, VXE_V_FRAME_CALLBACK fxnFrame, uint64_t uiUserID)
      : m_pvOwner(pvOwner), m_fxnFrame(fxnFrame), m_uiUserID(uiUserID) {}
  ~RenderCallbackImpl() override;
  void OutputRenderCallback(vxe_engine::HookParams *pParams) override;
  void SetHookCallback(uint64_t uiUserID, VXE_V_FRAME_CALLBACK fxnFrame);

 private:
  void *m_pvOwner;
  VXE_V_FRAME_CALLBACK m_fxnFrame;
  uint64_t m_uiUserID;
};

// The engine trace's receiver: each line goes to VXE_Video_Trace.
typedef uint32_t (*VXE_VIDEO_TRACE_FN)(void *, void *, void *, int iKind, int iLevel,
                                       int iFromWriter, char *pcText);
class TraceCallbackImpl : public vxe_engine::TraceCallback {
 public:
  explicit TraceCallbackImpl(VXE_VIDEO_TRACE_FN fxnTrace) : m_fxnTrace(fxnTrace) {}
  ~TraceCallbackImpl() override { m_fxnTrace = nullptr; }
  void Print(int iKind, vxe_engine::TraceLevel eLevel, char *pszText, int iLength,
             int iFlag) override;

 private:
  VXE_VIDEO_TRACE_FN m_fxnTrace;
};

// The frame dumper of one hook point (points 1..10; 0 dumps nothing): the first frame of a
// one-frame point, 30 s of a stream point, or 30 s of packets as pcap, into the engine's log
// directory. OutputHookData runs on the engine thread of its point while Reset and
// SetHookCallback run under the interface lock: the dump state is guarded by its own mutex,
// which is never held across a call out of the dumper.
class DataPreRecode : public DataHook {
 public:
  DataPreRecode() = default;
  ~DataPreRecode() override;
  DataPreRecode(const DataPreRecode &) = delete;
  DataPreRecode &operator=(const DataPreRecode &) = delete;
  void OutputHookData(HookParams *pParams) override;
  void SetHookCallback(uint64_t uiUserID, int iPoint);
  // Re-arms the dumps: done flag 0, first flag 1, writers deleted, stream file closed. The close's
  // result, or 0 when no file was open.
  int Reset();

 private:
  int ResetLocked();
  void DumpOneFrame(const HookParams &stParams, const char *pcFileName, uint32_t uiPoint);
  void DumpStream(const HookParams &stParams, const char *pcFileName);
  void DumpPcap(const HookParams &stParams, const char *pcFileName, RtpRtcpSaveToPcap **ppWriter);

  std::atomic<uint32_t> m_uiPoint{0};
  std::atomic<uint64_t> m_uiUserID{0};
  PlaxMutex m_mutex;  // guards the fields below
  RtpRtcpSaveToPcap *m_pRecvPcap = nullptr;
  RtpRtcpSaveToPcap *m_pSendPcap = nullptr;
  uint32_t m_uiDone = 0;
  uint32_t m_uiFirst = 1;
  FILE *m_pStreamFile = nullptr;
  uint64_t m_ulStartMs = 0;
};

// One node of a sender's packet-buffer ring.
#define VXE_PKT_ITEM_BYTES 2000
#define VXE_PKT_QUEUE_GROW 128
typedef struct STRU_PKT_ITEM {
  uint8_t aucBuf[VXE_PKT_ITEM_BYTES];
  uint64_t aulWord[3];  // length and flags, filled by the sender
  STRU_PKT_ITEM *pstNext;
} STRU_PKT_ITEM;

// Receive-side packet input of a decoder channel; nothing in this system builds one.
class ViENetworkInputImpl {
 public:
  ViENetworkInputImpl(int iChannel, void *pvNetwork);
  ~ViENetworkInputImpl();
  ViENetworkInputImpl(const ViENetworkInputImpl &) = delete;
  ViENetworkInputImpl &operator=(const ViENetworkInputImpl &) = delete;
  bool ThreadFunction();
  bool ReceiveStep();

 private:
  int m_iChannel;
  void *m_pvNetwork;
  STRU_PKT_ITEM *m_pstRtpHead = nullptr;
  STRU_PKT_ITEM *m_pstRtcpHead = nullptr;
  uint32_t m_uiRtpCount = 1;
  uint32_t m_uiWord = 2;
  std::atomic<bool> m_bStop{false};
};

}  // namespace vxe_engine

extern "C" {

// AddMemoryQueue: links 128 new nodes after *ppTail (the last points at pHead) and counts them in
// *puiGetMallocNum; ppTail itself is not moved. 0, or -1 for a null argument or node (nothing
// allocated) or when memory is short (nothing linked).
int AddMemoryQueue(vxe_engine::STRU_PKT_ITEM **ppTail, vxe_engine::STRU_PKT_ITEM *pHead,
                   unsigned *puiGetMallocNum);

}  // extern "C"

// Hook registration of capture handles (points 0, 1) and encoder handles (points 2, 3, 4). Each
// validates its handle first (that code is returned, so a handle of the other kind, a deleted one
// or null is refused without being read), reuses a stored adapter, and returns the engine's code
// when its registration fails (the adapter stays stored). A null callback removes the hook: that
// is refused with NOT_SUPPORTED from inside the hook's own call (the engine is inside the adapter
// on that thread); otherwise no new call reaches the callback and the calls running on other
// threads are waited for with the interface lock released (so the handle is validated again
// afterwards), ENGINE with the hook left as it was when one still runs after 10 s; then the hook
// is removed and its adapter freed. The caller holds the interface lock.
uint32_t VideoCapture_CaptureInput_RegisterHook(uint64_t uiUserID, void *hHandle,
                                                VXE_V_HOOK_CALLBACK fxnHook);
uint32_t VideoCapture_CaptureOutput_RegisterHook(uint64_t uiUserID, void *hHandle,
                                                 VXE_V_HOOK_CALLBACK fxnHook);
uint32_t EncoderChannel_RegisterEncInputHook(uint64_t uiUserID, void *hHandle,
                                             VXE_V_HOOK_CALLBACK fxnHook);
uint32_t EncoderChannel_RegisterEncOutputHook(uint64_t uiUserID, void *hHandle,
                                              VXE_V_HOOK_CALLBACK fxnHook);
uint32_t EncoderChannel_RegisterSendHook(uint64_t uiUserID, void *hHandle,
                                         VXE_V_HOOK_CALLBACK fxnHook);
// The first-frame notifier of a capture handle; 0 for a null callback.
uint32_t VideoCapture_RegisterCaptureFirstFrame(uint64_t uiUserID, void *hHandle,
                                                VXE_V_MSG_CALLBACK fxnMsg);
// Removal (handles already validated): 0 without a stored adapter; the engine's code when it
// refuses (the adapter stays).
uint32_t VideoCapture_CaptureInput_DeregisterHook(STRU_CAPTURE_HANDLE *pstCap, int bExternal);
uint32_t VideoCapture_CaptureOutput_DeregisterHook(STRU_CAPTURE_HANDLE *pstCap);
uint32_t EncoderChannel_DeregisterEncInputHook(STRU_ENCODER_CHANNEL_HANDLE *pstEnc);
uint32_t EncoderChannel_DeregisterEncOutputHook(STRU_ENCODER_CHANNEL_HANDLE *pstEnc);
uint32_t EncoderChannel_DeregisterSendHook(STRU_ENCODER_CHANNEL_HANDLE *pstEnc);

#endif  // LUMORA_ENGINE_CHANNEL_API_VXE_V_CALLBACK_ADAPTERS_H
