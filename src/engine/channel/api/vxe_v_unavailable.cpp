// Placeholder of the video engine's C interface until the engine is built: every entry refuses
// with VXE_V_ERR_NOT_SUPPORTED and touches none of its arguments, so callers see a clean refusal
// and liblumora.so links with every declared symbol defined.
#include "engine/channel/vxe_v_api.h"

uint32_t VXE_V_Engine_GetVersion(char *, uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_Init(const _VXE_V_INIT_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_SetParams(const _VXE_V_INIT_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_Exit(void) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_GetCodecCount(uint32_t *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_EnumCodec(uint32_t, _VXE_V_CODEC_CAPABILITY *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_GetEncoderCapability(int *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_SetAppState(uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_SetZudORUMode(uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_SetBWEParam(const _VXE_V_BWE_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_SetMsgCallback(uint64_t, _VXE_V_MSG_TYPE, void *, VXE_V_MSG_CALLBACK) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_DFX_SetHookCallback(void *, uint64_t, _VXE_V_DATA_HOOK_PID, VXE_V_HOOK_CALLBACK) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_Create(void **, uint32_t, uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_Delete(void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_Start(void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_Stop(void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_ForceKeyFrame(void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetParams(void *, _VXE_V_ENC_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetQulityModeParams(void *, uint32_t, const _VXE_V_QUALITY_MODE_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetH264Params(void *, _VXE_V_H264_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetRtcpParams(void *, _VXE_V_RTCP_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetArqParams(void *, uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetNetTypeParams(void *, const _VXE_V_NET_TYPE_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_GetFecParams(void *, _VXE_V_FEC_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetFecParams(void *, const _VXE_V_FEC_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetPrivateFecParams(void *, const _VXE_V_PRIVATE_FEC_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetAssignedTMMBR(void *, uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetPktCallBack(void *, uint64_t, VXE_V_PKT_CALLBACK) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetUnsentPktCallBack(void *, uint64_t, VXE_V_UNSENT_PKT_CALLBACK) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetSendParams(void *, const _VXE_V_SEND_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_GetArsParams(void *, uint32_t *, VXE_V_ARS_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetArsParams(void *, uint32_t, const VXE_V_ARS_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
uint32_t VXE_V_Encoder_SetSendBitrateRange(void *, uint32_t, uint32_t) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
