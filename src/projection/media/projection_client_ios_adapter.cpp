// The capture callbacks installed in the media side's record: the capture function the media
// service pulls frames through, the screen-info function, the user caps callback and the encoder
// policy callback, with the device questions they ask.
#include <sys/utsname.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "projection/media/projection_client_media_internal.h"
#include "shims/device_info.h"

namespace {

constexpr double kRecordHeight = 1088.0;

uint32_t ConfState(const ProjectionClientTcpClientGlbMngr *pstTcp) {
  return pstTcp != nullptr ? pstTcp->udwConfState.load() : 0u;
}

}  // namespace

int CaptureScreenForDataStreamCallback(uint8_t *pucBuffer, int *piWidth, int *piHeight) {
  if (piWidth == nullptr || piHeight == nullptr) {
    PC_LOG_ERR("pWidth or pHeight is NULL");
    return 0;
  }
  if (pucBuffer == nullptr) {
    PC_LOG_ERR("pData is NULL, But Continue");
    return 0;
  }
  // The pull takes a non-positive result for "no frame": a reference handed over must never
  // read as one, whatever length the app claimed for it.
  const uint32_t uiLength = ProjectionClientVideoDataPop(pucBuffer, piWidth, piHeight);
  return uiLength > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(uiLength);
}

void GetRecordScreenSize(double *pdWidth, double *pdHeight) {
  double dWidth = 0;
  double dHeight = 0;
  (void)UIScreenGetMainBounds(&dWidth, &dHeight);
  char acRatio[32] = {};
  char acTest[32] = {};
  (void)std::snprintf(acRatio, sizeof(acRatio), "%0.1f", dHeight > 0 ? dWidth / dHeight : 0.0);
  double dOut = 612.0;
  const struct {
    double dRatio;
    double dWidth;
  } kRatios[] = {{0.5625, 612.0}, {0.5, 544.0}, {0.75, 816.0}};
  for (const auto &r : kRatios) {
    (void)std::snprintf(acTest, sizeof(acTest), "%0.1f", r.dRatio);
    if (std::strcmp(acRatio, acTest) == 0) {
      dOut = r.dWidth;
      break;
    }
  }
  if (pdWidth != nullptr) *pdWidth = dOut;
  if (pdHeight != nullptr) *pdHeight = kRecordHeight;
}

void CaptureScreenInfoCallback(uint32_t auiInfo[3]) {
  if (auiInfo == nullptr) return;
  uint32_t uiWidth = 0;
  uint32_t uiHeight = 0;
  ProjectionClientGetScreenData(&uiWidth, &uiHeight);
  if (uiWidth == 0 || uiHeight == 0) {
    double dWidth = 0;
    double dHeight = 0;
    GetRecordScreenSize(&dWidth, &dHeight);
    uiWidth = static_cast<uint32_t>(dWidth);
    uiHeight = static_cast<uint32_t>(dHeight);
  }
  auiInfo[0] = uiWidth;
  auiInfo[1] = uiHeight;
  auiInfo[2] = 0;
}

uint32_t IsSupport1080PEncode(void) {
  struct utsname stName {};
  if (uname(&stName) != 0) return 1;
  return std::strcmp(stName.machine, "iPhone3,1") == 0 ? 0u : 1u;
}

uint32_t GetVxevPolicy(void) {
  return MEDIA_GetVxevPolicy();
}

uint32_t IsIpadDevice(void) {
  return UIDeviceIsPad() != 0 ? 1u : 0u;
}

void SetMediaCapCallBack(ProjectionClientAuxEncCaps *pstCaps, int) {
  const ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr) return;
  if (pstCaps == nullptr) {
    PC_LOG_ERR("SetMediaCapCallBack pAuxEncCaps is NULL");
    return;
  }
  const bool b1080 = IsSupport1080PEncode() == 1;
  const uint16_t usLevel = b1080 ? 40 : 31;
  uint8_t ucRate = b1080 ? 30 : 20;
  if (ConfState(pstTcp) != 0) ucRate = 20;
  pstCaps->uiReverseCtrl = 0;
  pstCaps->uiBandwidth = 4096;
  pstCaps->bH264Svc = 0;
  pstCaps->ucH264Num = 2;
  pstCaps->astH264[0] = {1, 100, usLevel, 127, ucRate, 0, 0, 0, 0};
  pstCaps->astH264[3] = {1, 66, usLevel, 127, ucRate, 0, 0, 0, 0};
  if (GetVxevPolicy() != 0) {
    pstCaps->astH264Hw[0] = {1, 100, 51, 108, ucRate, 0, 0, 0, 0};
    pstCaps->ucH264HwNum = 1;
  }
}

void SetPolicyCapsCallBack(const ProjectionClientAuxEncPolicyIn *pstIn, int, uint32_t,
                           ProjectionClientAuxEncPolicyOut *pstOut) {
  const ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr || pstIn == nullptr || pstOut == nullptr) return;
  PC_LOG_INFO("Screencap  Branch");
  const uint32_t uiRate = ConfState(pstTcp) != 0 ? 20u : 30u;
  uint32_t auiInfo[3] = {0, 0, 0};
  CaptureScreenInfoCallback(auiInfo);
  PC_LOG_INFO(
      " pAuxEncCaps, uiProtocol = %d, uiH264Level = %d, uiH264Profile = %d,format =%d , "
      "frameRate =%d , uiBandWidth =%d ",
      static_cast<int>(pstIn->uiProtocol), static_cast<int>(pstIn->uiH264Level),
      static_cast<int>(pstIn->uiH264Profile), static_cast<int>(pstIn->uiFormat),
      static_cast<int>(pstIn->uiFrameRate), static_cast<int>(pstIn->uiBandWidth));
  *pstOut = {auiInfo[0], auiInfo[1], uiRate, 0, 0, 0};
  PC_LOG_INFO("policy frameRate=%d, width = %d, height = %d.", static_cast<int>(uiRate),
              static_cast<int>(auiInfo[0]), static_cast<int>(auiInfo[1]));
}
