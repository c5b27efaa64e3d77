// The stand-alone pre-analysis instance: the encoder's half-resolution measurement on a context of
// its own, with two half-resolution sets that swap every call (the current picture and the one
// before it) in place of the reconstruction and reference entries of the encoder.
#include <string.h>

#include "codec/h264/encoder_internal.h"

namespace {

constexpr int32_t kMinPictureSide = 64;

int32_t RoundUp16(int32_t iValue) {
  return (iValue + 15) / 16 * 16;
}

#define QV264E_PREA_INIT_FAIL(init, code, ...)                              \
  do {                                                                      \
    (init).LogFxn((init).ullUserData, IQVVIDEO_ALG_LOG_ERROR, __VA_ARGS__); \
    return (code);                                                          \
  } while (0)

uint32_t CheckPreAInitParam(const tagIQV264PreA_INIT_PARAM &p) {
  if (p.MallocFxn == nullptr) {
    QV264E_PREA_INIT_FAIL(p, IQV264E_ERR_MALLOC_FXN, "CheckPreAInitParam : MallocFxn is null!\n");
  }
  if (p.FreeFxn == nullptr) {
    QV264E_PREA_INIT_FAIL(p, IQV264E_ERR_FREE_FXN, "CheckPreAInitParam : FreeFxn is null!\n");
  }
  if (p.iMaxWidth < kMinPictureSide || (p.iMaxWidth & 1) != 0) {
    QV264E_PREA_INIT_FAIL(p, IQV264E_ERR_MAX_WIDTH,
                          "CheckPreAInitParam : Invalid iMaxWidth : %d, it must be divided by 2!\n",
                          p.iMaxWidth);
  }
  if (p.iMaxHeight < kMinPictureSide || (p.iMaxHeight & 1) != 0) {
    QV264E_PREA_INIT_FAIL(
        p, IQV264E_ERR_MAX_HEIGHT,
        "CheckPreAInitParam : Invalid iMaxHeight : %d, it must be divided by 2!\n", p.iMaxHeight);
  }
  const int64_t llMbs =
      static_cast<int64_t>(RoundUp16(p.iMaxWidth) / 16) * (RoundUp16(p.iMaxHeight) / 16);
  if (llMbs > kQv264eMaxMbs) {
    QV264E_PREA_INIT_FAIL(p, IQV264E_ERR_MAX_HEIGHT,
                          "CheckPreAInitParam : Invalid resolution %d x %d!\n", p.iMaxWidth,
                          p.iMaxHeight);
  }
  return 0;
}

// The geometry of the maximum size: a picture whose width or height is not a multiple of 16 is
// coded padded to one, as the encoder does.
void SetPreProc(QV264E_CTX *pCtx) {
  QV264E_FRAME_CTX &f = pCtx->stFrm;
  f.bPad = (pCtx->iMaxWidth % 16 != 0 || pCtx->iMaxHeight % 16 != 0) ? 1 : 0;
  f.iCodedWidth = RoundUp16(pCtx->iMaxWidth);
  f.iCodedHeight = RoundUp16(pCtx->iMaxHeight);
  f.iMbWidth = f.iCodedWidth / 16;
  f.iMbHeight = f.iCodedHeight / 16;
  f.iMbCount = f.iMbWidth * f.iMbHeight;
  f.iLowresPitch = RoundUp16(f.iCodedWidth / 2 + 2 * kQv264eLowresBorder);
  f.bUseLtr = 0;
  f.dIntraShare = 1.0;
  f.dMeanMotion = 0.0;
  f.ullFrameCounter = 0;
  f.pstRec = &f.astShort[0];
  f.apstRef[0] = &f.astShort[1];
}

// Two half-resolution sets and a padded luma plane for inputs that need a copy.
void InitPreProc(QV264E_CTX *pCtx) {
  QV264E_MEM_MANAGE *pMM = &pCtx->stMM;
  QV264E_FRAME_CTX &f = pCtx->stFrm;
  const uint32_t uiAlign = static_cast<uint32_t>(pCtx->iAlign);
  const uint32_t uiRows = static_cast<uint32_t>(f.iCodedHeight / 2 + 2 * kQv264eLowresBorder);
  const uint32_t uiPlane = static_cast<uint32_t>(f.iLowresPitch) * uiRows;
  const uint32_t uiMbs = static_cast<uint32_t>(f.iMbCount);
  for (int32_t i = 0; i < 2; ++i) {
    QV264E_FRAME &e = f.astShort[i];
    e.pucLowresBuf = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, uiPlane, uiAlign));
    e.psLowresMv = static_cast<int16_t *>(QV264E_MmMalloc(pMM, uiMbs * 2 * sizeof(int16_t), 16));
    e.pucIntraHint = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, uiMbs, 16));
    e.pucLowres = e.pucLowresBuf == nullptr
                      ? nullptr
                      : e.pucLowresBuf + kQv264eLowresBorder * f.iLowresPitch + kQv264eLowresBorder;
  }
  const uint32_t uiLuma =
      static_cast<uint32_t>(f.iCodedWidth) * static_cast<uint32_t>(f.iCodedHeight);
  f.apucInternal[0] = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, uiLuma, uiAlign));
}

// The luma the measurement reads: padded when the size is not a multiple of 16, packed when the
// caller's planes are not aligned, else the caller's own.
void SetInputLuma(QV264E_CTX *pCtx, const tagIQV264E_INARGS *pstIn) {
  QV264E_FRAME_CTX &f = pCtx->stFrm;
  const int32_t iW = pCtx->iMaxWidth;
  const int32_t iH = pCtx->iMaxHeight;
  if (f.bPad != 0) {
    QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_DEBUG, "Debug log : copy frame\n");
    QV264E_CopyPlanePad(f.apucInternal[0], pstIn->pucY, iW, iW, iH, f.iCodedWidth - iW,
                        f.iCodedHeight - iH);
    f.apucIn[0] = f.apucInternal[0];
    f.aiInPitch[0] = f.iCodedWidth;
    return;
  }
  const bool bAligned = reinterpret_cast<uintptr_t>(pstIn->pucY) % 16 == 0 &&
                        reinterpret_cast<uintptr_t>(pstIn->pucU) % 8 == 0 &&
                        reinterpret_cast<uintptr_t>(pstIn->pucV) % 8 == 0;
  if (bAligned) {
    f.apucIn[0] = pstIn->pucY;
  } else {
    memcpy(f.apucInternal[0], pstIn->pucY, static_cast<size_t>(iW) * static_cast<size_t>(iH));
    f.apucIn[0] = f.apucInternal[0];
  }
  f.aiInPitch[0] = iW;
}

bool IsLive(uint32_t uiState) {
  return uiState == IQV264E_STATE_CREATED || uiState == IQV264E_STATE_APPLIED ||
         uiState == IQV264E_STATE_ENCODING;
}

}  // namespace

extern "C" uint32_t IQV264PreA_Create(IQV264PreA_HANDLE *phPreA,
                                      const tagIQV264PreA_INIT_PARAM *pstInit) {
  if (phPreA == nullptr || pstInit == nullptr) return IQV264E_ERR_ARG;
  if (pstInit->LogFxn == nullptr) return IQV264E_ERR_LOG_FXN;
  const uint32_t uiRet = CheckPreAInitParam(*pstInit);
  if (uiRet != 0) return uiRet;
  const tagIQV264PreA_INIT_PARAM &ip = *pstInit;
  QV264E_CTX *pCtx = QV264E_AllocContext(ip.ullUserData, ip.MallocFxn);
  if (pCtx == nullptr) {
    ip.LogFxn(ip.ullUserData, IQVVIDEO_ALG_LOG_ERROR,
              "IQV264E_Create : QV264ENCODER handle malloc failed!\n");
    return IQV264E_ERR_MALLOC;
  }
  pCtx->ullUserData = ip.ullUserData;
  pCtx->MallocFxn = ip.MallocFxn;
  pCtx->FreeFxn = ip.FreeFxn;
  pCtx->LogFxn = ip.LogFxn;
  QV264E_InitArch(pCtx);
  pCtx->iMaxWidth = ip.iMaxWidth;
  pCtx->iMaxHeight = ip.iMaxHeight;
  pCtx->iMaxWidthAligned = RoundUp16(ip.iMaxWidth);
  pCtx->iMaxHeightAligned = RoundUp16(ip.iMaxHeight);
  pCtx->stParam.iQuality = 2;
  pCtx->iThreadNum = 1;
  pCtx->apThreadCtx[0] = pCtx;
  QV264E_LogSetup(pCtx);
  QV264E_InitMM(pCtx);
  SetPreProc(pCtx);
  InitPreProc(pCtx);
  QV264E_InitQuantizer(pCtx);
  if (pCtx->stMM.iValid == 0) {
    QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_ERROR, "IQV264E_Create : encoder buffers malloc failed!\n");
    QV264E_ReleaseContext(pCtx);
    return IQV264E_ERR_MALLOC;
  }
  pCtx->uiState = IQV264E_STATE_CREATED;
  *phPreA = pCtx;
  return 0;
}

extern "C" uint32_t IQV264_PreAnalyse(IQV264PreA_HANDLE hPreA, const tagIQV264E_INARGS *pstInArgs,
                                      double *pdIntraShare, double *pdMeanMotion) {
  QV264E_CTX *pCtx = static_cast<QV264E_CTX *>(hPreA);
  if (pCtx == nullptr) return IQV264E_ERR_HANDLE;
  if (pstInArgs == nullptr || pdIntraShare == nullptr || pdMeanMotion == nullptr) {
    // The state is checked after the arguments, so only a live context is logged through.
    if (pCtx->uiState != IQV264E_STATE_CREATED) return IQV264E_ERR_ARG;
    QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_ERROR, "IQV264E_Encode : input/output args is NULL!\n");
    return IQV264E_ERR_ARG;
  }
  if (pCtx->uiState != IQV264E_STATE_CREATED) return IQV264E_ERR_STATE;
  if (pstInArgs->pucY == nullptr || pstInArgs->pucU == nullptr || pstInArgs->pucV == nullptr) {
    QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_ERROR, "IQV264E_Encode : input YUV Addresses is NULL!\n");
    return IQV264E_ERR_INPUT_PLANE;
  }
  QV264E_FRAME_CTX &f = pCtx->stFrm;
  QV264E_FRAME *pPrev = f.pstRec;
  f.pstRec = f.apstRef[0];
  f.apstRef[0] = pPrev;
  SetInputLuma(pCtx, pstInArgs);
  QV264E_BuildLowres(pCtx, f.pstRec);
  const bool bIntraOnly = f.ullFrameCounter == 0 || pstInArgs->bForceKeyFrame != 0;
  QV264E_LowresFrameCost(pCtx, f.pstRec, bIntraOnly ? nullptr : pPrev);
  ++f.ullFrameCounter;
  *pdIntraShare = f.dIntraShare;
  *pdMeanMotion = f.dMeanMotion;
  return 0;
}

extern "C" uint32_t IQV264PreA_Delete(IQV264PreA_HANDLE hPreA) {
  QV264E_CTX *pCtx = static_cast<QV264E_CTX *>(hPreA);
  if (pCtx == nullptr) return IQV264E_ERR_HANDLE;
  if (!IsLive(pCtx->uiState)) return IQV264E_ERR_STATE;
  pCtx->uiState = IQV264E_STATE_DELETED;
  QV264E_ReleaseContext(pCtx);
  return 0;
}
