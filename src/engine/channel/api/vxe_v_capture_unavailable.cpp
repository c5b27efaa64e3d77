// Refusals of the capture-channel, camera, render and encoder pre-processing/statistics entries
// for a build without the engine's sub-interfaces: every entry refuses with
// VXE_V_ERR_NOT_SUPPORTED and touches none of its arguments. api.cmake builds this file instead
// of the real entries only while the engine classes they need are missing.
#include "engine/channel/vxe_v_api.h"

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

uint32_t VXE_V_Capture_InputData(void *, _VXE_V_FRAME *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Capture_GetChrStatistics(void *, VXE_V_CAP_CHR_STATISTICS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_EnumCamera(uint32_t, _VXE_V_CAMERA_INFO *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_GetCapabilityCount(const _VXE_V_CAMERA_INFO *, int *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Engine_EnumCapability(const _VXE_V_CAMERA_INFO *, int, _VXE_V_CAPTURE_CAPABILITY *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Render_SetHighExtAttribute(void *, uint32_t, const void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetHighExtAttribute(void *, uint32_t, const void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetPreProcessParams(void *, const _VXE_V_PREPROCESS_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_SetChrParams(void *, const _VXE_V_ENC_VCM_CHR_PARAMS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_GetStatistics(void *, uint32_t, _VXE_V_ENC_STATISTICS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

uint32_t VXE_V_Encoder_GetChrStatistics(void *, VXE_V_ENC_CHR_ENCODE_STATISTICS *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
