// Placeholder of the video engine's C interface until the engine is built: every entry refuses
// with VXE_V_ERR_NOT_SUPPORTED and touches none of its arguments, so callers see a clean refusal
// and liblumora.so links with every declared symbol defined. The engine and encoder-channel
// entries are left out (LUMORA_VXE_V_ENGINE_API_BUILT) once their implementation is built.
#include "engine/channel/vxe_v_api.h"

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Engine_GetVersion(char *, uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Engine_Init(const _VXE_V_INIT_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Engine_SetParams(const _VXE_V_INIT_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Engine_Exit(void) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Engine_GetCodecCount(uint32_t *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Engine_EnumCodec(uint32_t, _VXE_V_CODEC_CAPABILITY *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Engine_GetEncoderCapability(int *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Engine_SetAppState(uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Engine_SetZudORUMode(uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Engine_SetBWEParam(const _VXE_V_BWE_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Engine_SetMsgCallback(uint64_t, _VXE_V_MSG_TYPE, void *, VXE_V_MSG_CALLBACK) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

uint32_t VXE_V_Engine_EnumCamera(uint32_t, _VXE_V_CAMERA_INFO *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_GetCapabilityCount(const _VXE_V_CAMERA_INFO *, int *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_EnumCapability(const _VXE_V_CAMERA_INFO *, int, _VXE_V_CAPTURE_CAPABILITY *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_DFX_SetHookCallback(void *, uint64_t, _VXE_V_DATA_HOOK_PID, VXE_V_HOOK_CALLBACK) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

uint32_t VXE_V_Capture_Create(void **, const _VXE_V_CAMERA_INFO *, int) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Capture_Delete(void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Capture_SetParams(void *, _VXE_V_CAPTURE_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Capture_GetParams(void *, _VXE_V_CAPTURE_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Capture_SetChrParams(void *, const _VXE_V_CAP_CHR_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Capture_Start(void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Capture_Stop(void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Capture_Connect(void *, void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Capture_Disconnect(void *, void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Capture_SetWindowsDesktopCapturePort(uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Capture_SetWindowsDesktopCaptureMouseShape(uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Render_SetHighExtAttribute(void *, uint32_t, const void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_Create(void **, uint32_t, uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_Delete(void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_Start(void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_Stop(void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_ForceKeyFrame(void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_SetParams(void *, _VXE_V_ENC_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_SetQulityModeParams(void *, uint32_t, const _VXE_V_QUALITY_MODE_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_SetH264Params(void *, _VXE_V_H264_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_SetRtcpParams(void *, _VXE_V_RTCP_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_SetArqParams(void *, uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_SetNetTypeParams(void *, const _VXE_V_NET_TYPE_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_GetFecParams(void *, _VXE_V_FEC_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_SetFecParams(void *, const _VXE_V_FEC_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_SetPrivateFecParams(void *, const _VXE_V_PRIVATE_FEC_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

uint32_t VXE_V_Encoder_SetHighExtAttribute(void *, uint32_t, const void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetPreProcessParams(void *, const _VXE_V_PREPROCESS_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_SetAssignedTMMBR(void *, uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

uint32_t VXE_V_Encoder_SetChrParams(void *, const _VXE_V_ENC_VCM_CHR_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_SetPktCallBack(void *, uint64_t, VXE_V_PKT_CALLBACK) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_SetUnsentPktCallBack(void *, uint64_t, VXE_V_UNSENT_PKT_CALLBACK) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_SetSendParams(void *, const _VXE_V_SEND_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_GetArsParams(void *, uint32_t *, VXE_V_ARS_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif

#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_SetArsParams(void *, uint32_t, VXE_V_ARS_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif
#ifndef LUMORA_VXE_V_ENGINE_API_BUILT
uint32_t VXE_V_Encoder_SetSendBitrateRange(void *, uint32_t, uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
#endif
uint32_t VXE_V_Capture_InputData(void *, _VXE_V_FRAME *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
uint32_t VXE_V_Encoder_GetStatistics(void *, uint32_t, _VXE_V_ENC_STATISTICS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
uint32_t VXE_V_Encoder_GetChrStatistics(void *, VXE_V_ENC_CHR_ENCODE_STATISTICS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
uint32_t VXE_V_Capture_GetChrStatistics(void *, VXE_V_CAP_CHR_STATISTICS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
