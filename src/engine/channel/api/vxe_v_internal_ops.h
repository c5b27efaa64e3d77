// Internal operations of the VXE_V_ interface that no entry of this system calls (the send
// address, SRTP and private FEC checks and setters, the codec options and helpers kept for other
// callers of the interface, the ARS list helpers and the raw-image check), and the record
// conversions the capture entries hand to the engine.
//
// Threads: the operations that take a handle run with the interface lock held
// (gstGlobalInfo.stApiMutex), as the internal operations of vxe_v_internal.h do; the others
// touch no shared state.
#ifndef LUMORA_ENGINE_CHANNEL_API_VXE_V_INTERNAL_OPS_H
#define LUMORA_ENGINE_CHANNEL_API_VXE_V_INTERNAL_OPS_H

#include <cstdint>

#include "engine/channel/api/vxe_v_internal.h"
#include "engine/channel/core/vie_capture_defines.h"

// ---- Engine helpers with fixed answers -------------------------------------------------------
// IsMatchDriverVersion: 1 (every driver matches). Support4K30fps: 0. GetCpuInfo fills nothing.
uint32_t IsMatchDriverVersion(void);
uint32_t Support4K30fps(void);
void GetCpuInfo(void);

// ---- Codec options (lock held) ----------------------------------------------------------------
// Each forwards the value to the codec sub-interface for the handle's engine channel: 0, the
// handle-validation code, or the engine's result (-1 as 0xFFFFFFFF).
uint32_t EnableH264ComplexityControlQP(void *hEncHandle, uint32_t uiValue);
uint32_t EnableH264EncFastMode(void *hEncHandle, uint32_t uiValue);
uint32_t SetH264EncThreadNumber(void *hEncHandle, uint32_t uiValue);
// True unless the codec code is a software encoder that scales by itself (1000, 1030).
bool CheckNeedResample(uint32_t uiCodecType);
// The record as given: nothing is adapted for the software encoder.
_VXE_V_ENC_PARAMS *AdaptForH264SoftEncoder(_VXE_V_ENC_PARAMS *pstParams);

// ---- ARS list helpers ---------------------------------------------------------------------------
// Exchanges two words / copies an entry; null pointers are ignored.
void IntergrationSwap(uint32_t *puiA, uint32_t *puiB);
void ResolutionCopy(_VXE_V_RESOLUTION *pstDst, const _VXE_V_RESOLUTION *pstSrc);
// True when the first entry is narrower than the second (false for a null entry).
bool ResolutionLower(const _VXE_V_RESOLUTION *pstA, const _VXE_V_RESOLUTION *pstB);

// ---- Send addresses, SRTP and private FEC (lock held for the handle operations) --------------
// Ports 1000..65534 and a service type of -1..63: 0, else INVALID_PARAM.
uint32_t Encoder_CheckSendParam(const _VXE_V_SEND_PARAMS *pstParams);
// Stops a started (or sending) channel, marks it ready to send and starts it again when it was
// started and has encoding parameters; the record is not stored. 0 or the stop / start code.
uint32_t EncoderChannel_SetSendParams_internal(STRU_ENCODER_CHANNEL_HANDLE *pstEnc,
                                               const _VXE_V_SEND_PARAMS *pstParams);
// The checks of an SRTP (bSrtp 1) or SRTCP (bSrtp 0) key set, in order: 0 or INVALID_PARAM.
// Only lengths are logged, never the key.
uint32_t CodecCheckSrtpParams(const _VXE_V_SRTP_PARAMS *pstParams, uint32_t bSrtp);
// The checks of a private FEC / RED payload-type pair for an XOR-FEC channel: 0 or
// INVALID_PARAM.
uint32_t Encoder_CheckFecVxeParams(const STRU_ENCODER_CHANNEL_HANDLE *pstEnc,
                                   const _VXE_V_PRIVATE_FEC_PARAMS *pstParams);
// Applies a checked pair: stops a started channel, switches XOR FEC on with the two types,
// stores them and starts the channel again when it was started and has parameters. 0, the
// stop / start code, or the engine's code (the channel then stays stopped).
uint32_t SetFecVxeParams(STRU_ENCODER_CHANNEL_HANDLE *pstEnc,
                         const _VXE_V_PRIVATE_FEC_PARAMS *pstParams);

// ---- Raw images and the capture records ---------------------------------------------------------
// The checks of a raw image for the capture input (I420 or JPEG, sizes and alignment): 0 or
// INVALID_PARAM.
uint32_t VideoCapture_CheckImageParams(const _VXE_V_FRAME *pstFrame);
// The engine records of the capture entries, field by field.
vxe_engine::CaptureCursorParams VideoCapture_CursorParams(uint32_t isIndependent,
                                                          uint32_t mouseCapRate,
                                                          VXE_V_MOUSE_CALLBACK callback);
vxe_engine::CaptureProcessParams VideoCapture_ProcessParams(
    const _VXE_V_CAPTURE_PROCESS_PARAMS &stParams);
// A type-20 channel's state: the engine state's size is both the capture and the output size.
void VideoCapture_StateExOf(const vxe_engine::CaptureState &stState,
                            _VXE_V_CAPTURE_STATE_EX *pstOut);

#endif  // LUMORA_ENGINE_CHANNEL_API_VXE_V_INTERNAL_OPS_H
