// The capture-channel handle of the VXE_V_ C interface and the internal operations on it that
// other files of the interface call (engine exit, the encoder channel's delete, the message and
// hook registrations).
//
// Threads: every function here runs with the interface lock held by its caller; the handle's
// fields are read and written only under that lock.
#ifndef LUMORA_ENGINE_CHANNEL_API_VXE_V_CAPTURE_INTERNAL_H
#define LUMORA_ENGINE_CHANNEL_API_VXE_V_CAPTURE_INTERNAL_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/channel/vxe_v_api.h"

struct STRU_VIDEO_ENGINE;
struct STRU_ENCODER_CHANNEL_HANDLE;

namespace vxe_engine {
class DataHookImpl;
class CapFirFrameImpl;
class DataPreRecode;
class CallbackGate;
}  // namespace vxe_engine

// The capture-handle table of the engine record and its per-type limits.
#define VXE_MAX_CAPTURE_NUM 3u
#define VXE_MAX_CAMERA_CAPTURE_NUM 1u
#define VXE_MAX_EXTERNAL_CAPTURE_NUM 2u
// Encoders one capture channel may feed.
#define VXE_MAX_CAPTURE_CONNECT_ENC 5u
// The marker of a live capture handle (four spaces).
#define VXE_CAPTURE_HANDLE_MARKER 0x20202020u
// The engine capture id proposed for table slot i is this plus i.
#define VXE_CAPTURE_ID_BASE 0x1001u

// One connection slot: the encoder-channel handle fed by this capture, or null.
typedef struct STRU_CAP_CONNECT_ENC {
  STRU_ENCODER_CHANNEL_HANDLE *pstEncHandle;
} STRU_CAP_CONNECT_ENC;

// The capture-channel handle: heap-allocated and zeroed by VXE_V_Capture_Create, freed by
// VideoCapture_Delete_Internal; opaque to callers.
typedef struct STRU_CAPTURE_HANDLE {
  uint32_t uiCaptureId;          // the engine's capture-device id
  uint32_t uiMarker;             // VXE_CAPTURE_HANDLE_MARKER
  STRU_VIDEO_ENGINE *pstEngine;  // the engine record
  uint32_t eCaptureType;         // VXE_V_CAPTURE_EXTERNAL, _CAMERA (or _SPECIAL)
  uint32_t bParamsSet;           // 1 after a successful VXE_V_Capture_SetParams
  _VXE_V_CAPTURE_PARAMS stParams;
  uint32_t bStarted;  // 1 from a successful start to the next stop
  STRU_CAP_CONNECT_ENC astConnectEnc[VXE_MAX_CAPTURE_CONNECT_ENC];
  uint32_t uiConnectEncNum;                    // non-null slots of astConnectEnc
  _VXE_V_CAMERA_INFO stCameraInfo;             // camera channels only
  vxe_engine::DataHookImpl *pstCapInputHook;   // hook point 0
  vxe_engine::DataHookImpl *pstCapOutputHook;  // hook point 1
  vxe_engine::CapFirFrameImpl *pstFirstFrame;  // first-frame notifier
  vxe_engine::DataPreRecode *pstInPreRecord;   // capture-input dumper, made with the handle
  vxe_engine::DataPreRecode *pstOutPreRecord;  // capture-output dumper, made with the handle
  // The gate every callback of the capture passes (its hooks and first-frame notice, all on the
  // capture thread); shared with the adapters, so it outlives the record while one of them is
  // still inside a call. Its deletion closes and drains it.
  std::shared_ptr<vxe_engine::CallbackGate> pstGate;
} STRU_CAPTURE_HANDLE;

// The engine-wide CVO switch, the last value VXE_V_Encoder_EnableCVO set.
extern std::atomic<uint32_t> g_bEnableCVO;

// FindCapbDeletedInVideoEngine: 0 when hCapHandle is one of the engine's capture handles (compared
// by identity, then its marker); NOT_INITED before the engine starts; INVALID_HANDLE for null or
// any other pointer (which is never dereferenced).
uint32_t FindCapbDeletedInVideoEngine(const void *hCapHandle);

// FindEncFreeIndex / FindEncIndex: the first free connection slot / the slot holding pstEnc;
// VXE_MAX_CAPTURE_CONNECT_ENC when there is none.
uint32_t FindEncFreeIndex(const STRU_CAPTURE_HANDLE *pstCap);
uint32_t FindEncIndex(const STRU_CAPTURE_HANDLE *pstCap, const STRU_ENCODER_CHANNEL_HANDLE *pstEnc);

// VideoCapture_Stop_Internal: stops a started channel and resets its dumpers; 0 when not started.
uint32_t VideoCapture_Stop_Internal(STRU_CAPTURE_HANDLE *pstCap);
// VideoCapture_Disconnect_Internal: removes the connection to pstEnc; 12303 when there is none,
// the engine's code when it refuses (the slot then stays).
uint32_t VideoCapture_Disconnect_Internal(STRU_CAPTURE_HANDLE *pstCap,
                                          STRU_ENCODER_CHANNEL_HANDLE *pstEnc);
// VideoCapture_Delete_Internal: stops the channel, detaches and destroys its hooks, notifier and
// dumpers, disconnects every encoder, releases the engine device, frees the handle and sets
// *ppstCap to null. The result is the engine's ReleaseCaptureDevice result, or the validation code
// (the handle is then untouched). No callback of the capture may be running (its gate drained):
// an adapter the engine would not let go is freed only after the device, and its thread, are.
uint32_t VideoCapture_Delete_Internal(STRU_CAPTURE_HANDLE **ppstCap);

// VideoCapture_GetCaptureId: the engine capture id of a handle (-1 for null).
int32_t VideoCapture_GetCaptureId(const STRU_CAPTURE_HANDLE *pstCap);

// VideoEngine_RegisterDeviceChangeCB: replaces the engine-wide device-change notifier (a null
// callback only removes it) once the old one's running calls have left (VxeWithdrawCallback: the
// lock is released meanwhile); 0, NOT_SUPPORTED from inside the notifier's own call, ENGINE when
// a call still runs after the bound (the old notifier stays), NOT_INITED when the engine ended
// meanwhile, NO_MEMORY when the new notifier cannot be made (the old one is gone then).
uint32_t VideoEngine_RegisterDeviceChangeCB(uint64_t uiUserID, VXE_V_MSG_CALLBACK fxnMsg);
// VideoEngine_ReplaceDeviceChangeCB: the replacement itself, with no wait released (the engine's
// end, whose drain has already let every call leave); 0 or NO_MEMORY.
uint32_t VideoEngine_ReplaceDeviceChangeCB(uint64_t uiUserID, VXE_V_MSG_CALLBACK fxnMsg);
// EncoderChannel_RegisterUpResampleCB: installs the up-resample notifier of an encoder channel (a
// null callback removes it); the handle-validation code, else 0.
uint32_t EncoderChannel_RegisterUpResampleCB(uint64_t uiUserID, void *hHandle,
                                             VXE_V_MSG_CALLBACK fxnMsg);
uint32_t EncoderChannel_DeregisterUpResampleCB(void *hEncHandle);

#endif  // LUMORA_ENGINE_CHANNEL_API_VXE_V_CAPTURE_INTERNAL_H
