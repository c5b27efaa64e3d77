// The encoder's exported interface: handles, init and control checks, applying control records,
// the memory manager over the caller's allocator and the bounded copy and fill.
#include <math.h>
#include <string.h>

#include "codec/h264/encoder_internal.h"
#include "platform/plax.h"

namespace {

constexpr int32_t kMinPictureSide = 64;
constexpr int32_t kMinBitRateKbps = 10;
constexpr int32_t kMaxBitRateKbps = 30000;
constexpr int32_t kMaxPeakFactor = 10;  // the peak rate is applied as at most 10 x the rate
constexpr int32_t kMaxQp = 51;
constexpr int32_t kMaxFmeThresh = 50;
constexpr int32_t kMaxThreads = 4;
constexpr int32_t kMinSliceBytes = 100;
constexpr int32_t kPixelsForHigherMinQp = 405504;  // rate-control type 2 starts at QP 24 here
constexpr int32_t kUnlimitedSliceBytes = 0x7FFFFFFF;
constexpr uint32_t kMaxCopySize = 0x7FFFFFFFu;

constexpr int32_t kQv264eLevels[] = {9, 10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51};

const tagIQV264E_VERSION kVersion = {"RI264_VE_Rodorud 2017.08.9.01", "17:18:12  Sep 13 2018", 4};

int32_t MbsOf(int32_t iSide) {
  return (iSide + 15) / 16;
}
int32_t RoundUp16(int32_t iValue) {
  return (iValue + 15) / 16 * 16;
}

// The fields of the init record that IQV264E_GetSpsPps shares with IQV264E_Create.
struct InitCheck {
  uint64_t ullUserData;
  IQV264E_LOG_FXN LogFxn;
  IQV264E_MALLOC_FXN MallocFxn;
  IQV264E_FREE_FXN FreeFxn;
  int32_t iMaxWidth;
  int32_t iMaxHeight;
  int32_t iRefNum;
};

#define QV264E_INIT_FAIL(chk, code, ...)                                  \
  do {                                                                    \
    (chk).LogFxn((chk).ullUserData, IQVVIDEO_ALG_LOG_ERROR, __VA_ARGS__); \
    return (code);                                                        \
  } while (0)

uint32_t CheckAllocators(const InitCheck &c) {
  if (c.MallocFxn == nullptr) {
    QV264E_INIT_FAIL(c, IQV264E_ERR_MALLOC_FXN, "CheckInitParam : MallocFxn is null!\n");
  }
  if (c.FreeFxn == nullptr) {
    QV264E_INIT_FAIL(c, IQV264E_ERR_FREE_FXN, "CheckInitParam : FreeFxn is null!\n");
  }
  return 0;
}

uint32_t CheckMaxSize(const InitCheck &c) {
  if (c.iMaxWidth < kMinPictureSide || (c.iMaxWidth & 1) != 0) {
    QV264E_INIT_FAIL(c, IQV264E_ERR_MAX_WIDTH,
                     "CheckInitParam : Invalid iMaxWidth : %d, it must be divided by 2!\n",
                     c.iMaxWidth);
  }
  if (c.iMaxHeight < kMinPictureSide || (c.iMaxHeight & 1) != 0) {
    QV264E_INIT_FAIL(c, IQV264E_ERR_MAX_HEIGHT,
                     "CheckInitParam : Invalid iMaxHeight : %d, it must be divided by 2!\n",
                     c.iMaxHeight);
  }
  const int64_t llMbs = static_cast<int64_t>(MbsOf(c.iMaxWidth)) * MbsOf(c.iMaxHeight);
  if (llMbs > kQv264eMaxMbs) {
    QV264E_INIT_FAIL(c, IQV264E_ERR_MAX_HEIGHT, "CheckInitParam : Invalid resolution %d x %d!\n",
                     c.iMaxWidth, c.iMaxHeight);
  }
  if (c.iRefNum < 1 || c.iRefNum > kQv264eMaxRefs) {
    QV264E_INIT_FAIL(c, IQV264E_ERR_REF_NUM, "CheckInitParam : Invalid iRefNum : %d!\n", c.iRefNum);
  }
  return 0;
}

uint32_t CheckInitParam(const tagIQV264E_INIT_PARAM *p) {
  const InitCheck c{p->ullUserData, p->LogFxn,     p->MallocFxn, p->FreeFxn,
                    p->iMaxWidth,   p->iMaxHeight, p->iRefNum};
  uint32_t uiRet = CheckAllocators(c);
  if (uiRet != 0) return uiRet;
  if (p->StreamFxn == nullptr) {
    QV264E_INIT_FAIL(c, IQV264E_ERR_STREAM_FXN, "CheckInitParam : StreamFxn is null!\n");
  }
  uiRet = CheckMaxSize(c);
  if (uiRet != 0) return uiRet;
  if (p->iLongTermRefFrmCnt < 0 || p->iLongTermRefFrmInterval < 0 || p->iShortTermRefFrmCnt < 1) {
    QV264E_INIT_FAIL(c, IQV264E_ERR_REF_NUM,
                     "CheckInitParam : Invalid pstInitParam->iLongTermRefFrmCnt: %d or "
                     "pstInitParam->iShortTermRefFrmCnt: %d or "
                     "pstInitParam->iLongTermRefFrmInterval: %d!\n",
                     p->iLongTermRefFrmCnt, p->iShortTermRefFrmCnt, p->iLongTermRefFrmInterval);
  }
  if (p->iLongTermRefFrmCnt + p->iShortTermRefFrmCnt > kQv264eMaxRefs) {
    QV264E_INIT_FAIL(c, IQV264E_ERR_REF_NUM,
                     "CheckInitParam : Invalid pstInitParam->iLongTermRefFrmCnt: %d or "
                     "pstInitParam->iShortTermRefFrmCnt: %d!\n",
                     p->iLongTermRefFrmCnt, p->iShortTermRefFrmCnt);
  }
  if (p->iLongTermRefFrmCnt > 0 && p->iLongTermRefFrmInterval == 0) {
    QV264E_INIT_FAIL(c, IQV264E_ERR_REF_NUM,
                     "CheckInitParam : Invalid pstInitParam->iLongTermRefFrmCnt: %d or "
                     "pstInitParam->iLongTermRefFrmInterval: %d!\n",
                     p->iLongTermRefFrmCnt, p->iLongTermRefFrmInterval);
  }
  return 0;
}

#define QV264E_CTRL_FAIL(ctx, code, ...)                    \
  do {                                                      \
    QV264E_LOG((ctx), IQVVIDEO_ALG_LOG_ERROR, __VA_ARGS__); \
    return (code);                                          \
  } while (0)

bool Above(int32_t iValue, uint32_t uiLimit) {
  return static_cast<uint32_t>(iValue) > uiLimit;
}

// The rate-control type is the low 16 bits of eRcType; the check looks only at them.
int32_t RcTypeOf(int32_t eRcType) {
  return eRcType & 0xFFFF;
}

// A picture fits the frame buffers when its coded size fits the maximum in one orientation: the
// planes are sized from the maximum width and height, the row arrays from the larger of the two.
bool FitsFrameBuffers(const QV264E_CTX *pCtx, int32_t iWidth, int32_t iHeight) {
  const int32_t iW = RoundUp16(iWidth);
  const int32_t iH = RoundUp16(iHeight);
  const int32_t iMaxW = pCtx->iMaxWidthAligned;
  const int32_t iMaxH = pCtx->iMaxHeightAligned;
  return (iW <= iMaxW && iH <= iMaxH) || (iW <= iMaxH && iH <= iMaxW);
}

uint32_t CheckCtrlParam(const QV264E_CTX *pCtx, const tagIQV264E_CTRL_PARAM *p) {
  if (Above(p->iQuality, 3)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_QUALITY,
                     "Invalid quality level : %d, it must be in [0,2]!\n", p->iQuality);
  }
  if (p->iImgWidth < kMinPictureSide || (p->iImgWidth & 1) != 0) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_WIDTH, "Invalid iImgWidth : %d, it must be divided by 2!\n",
                     p->iImgWidth);
  }
  if (p->iImgHeight < kMinPictureSide || (p->iImgHeight & 1) != 0) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_HEIGHT,
                     "Invalid iImgHeight : %d, it must be divided by 2!\n", p->iImgHeight);
  }
  const int64_t llMbs = static_cast<int64_t>(MbsOf(p->iImgWidth)) * MbsOf(p->iImgHeight);
  const int64_t llMaxMbs = static_cast<int64_t>(MbsOf(pCtx->iMaxWidth)) * MbsOf(pCtx->iMaxHeight);
  if (llMbs > llMaxMbs || !FitsFrameBuffers(pCtx, p->iImgWidth, p->iImgHeight)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_HEIGHT, "CheckCtrlParam : Invalid resolution %d x %d!\n",
                     p->iImgWidth, p->iImgHeight);
  }
  if (p->iImgStride < p->iImgWidth || p->iImgStride > kQv264eMaxStride ||
      (p->iImgStride & 1) != 0) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_STRIDE,
                     "Invalid iImgStride : %d, it must be less than %d, and can be divided by 2!\n",
                     p->iImgStride, p->iImgWidth);
  }
  if (p->iBitRate < kMinBitRateKbps || p->iBitRate > kMaxBitRateKbps) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_BIT_RATE,
                     "Invalid iBitRate(the compression scale is invalid) : %d, it must be in the "
                     "range[%d,%d]kbps!\n",
                     p->iBitRate, kMinBitRateKbps, kMaxBitRateKbps);
  }
  if (isfinite(p->fFrameRate) && p->fFrameRate >= 1.0f && p->fFrameRate <= 60.0f) {
    const float fPixelRate = static_cast<float>(p->iImgWidth * p->iImgHeight) * p->fFrameRate;
    const int32_t iP = static_cast<int32_t>(fPixelRate) * 3;
    const int32_t iLow = (iP / 250 + 999) / 1000;
    const int32_t iHigh = iP / 2500;
    if (p->iBitRate < iLow || p->iBitRate > iHigh) {
      QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_WARNING,
                 "improper iBitRate(the compression scale is invalid) : %d, it's better in the "
                 "range[%d,%d]kbps!\n",
                 p->iBitRate, iLow, iHigh);
    }
  }
  if (p->iMaxBitRate < p->iBitRate) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_MAX_BIT_RATE,
                     "Invalid iMaxBitRate : %d, it must be larger than %d!\n", p->iMaxBitRate,
                     p->iBitRate);
  }
  // Written so that a NaN or infinite rate is refused too.
  if (!(isfinite(p->fFrameRate) && p->fFrameRate >= 1.0f && p->fFrameRate <= 60.0f)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_FRAME_RATE, "Invalid fFrameRate : %f !\n",
                     static_cast<double>(p->fFrameRate));
  }
  if (p->iKeyInterval < 0) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_KEY_INTERVAL,
                     "Invalid iKeyInterval : %d, it must be larger or equal to %d !\n",
                     p->iKeyInterval, 0);
  }
  if (p->iSliceBytes != 0 && p->iSliceBytes < kMinSliceBytes) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_SLICE_BYTES, "Invalid iSliceBytes : %d!\n", p->iSliceBytes);
  }
  if (p->eProfile != IQV264E_PROFILE_BASELINE && p->eProfile != IQV264E_PROFILE_MAIN &&
      p->eProfile != IQV264E_PROFILE_HIGH) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_PROFILE, "Invalid eProfile : %d!\n", p->eProfile);
  }
  // The three switches below are flags: a negative value is refused like any other non-flag.
  if (Above(p->bCabac, 1) || (p->bCabac == 1 && p->eProfile == IQV264E_PROFILE_BASELINE)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_CABAC, "Invalid cabac!\n");
  }
  if (Above(p->bDct8x8, 1) || (p->bDct8x8 == 1 && p->eProfile < IQV264E_PROFILE_HIGH)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_DCT8X8,
                     "Invalid DCT8x8, only high profile supports dct8x8!\n");
  }
  if (Above(p->isFastEncode, 1) ||
      (p->isFastEncode == 1 && (p->iQuality != 0 || p->bCabac != 0 || p->bDct8x8 != 0))) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_FAST_ENCODE, "Invalid isFastEncode!\n");
  }
  if (!(isfinite(p->fPeakRatio) && p->fPeakRatio >= 1.0f)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_PEAK_RATIO,
                     "Invalid fPeakRatio : %f, it must be larger than or equal to 1!\n",
                     static_cast<double>(p->fPeakRatio));
  }
  if (RcTypeOf(p->eRcType) >= 3) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_RC_TYPE, "Invalid RC type : %d!\n", p->eRcType);
  }
  if (p->iMIR < 0) {
    QV264E_CTRL_FAIL(
        pCtx, IQV264E_ERR_MIR,
        "Invalid iMIR(intra refresh parameters) : %d, it must not be smaller than 0!\n", p->iMIR);
  }
  if (Above(p->iHierarchical_flag, 1)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_HIERARCHICAL,
                     "Invalid Hierarchical: %d, it should be 1 or 0!\n", p->iHierarchical_flag);
  }
  if (Above(p->svc_extension_flag, 1)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_SVC, "Invalid svc flag: %d, it should be 1 or 0!\n",
                     p->svc_extension_flag);
  }
  const bool bLayers = p->iHierarchical_flag == 1 || p->svc_extension_flag == 1;
  const bool bLayerNumBad = p->temporallayer_num < 1 || p->temporallayer_num > 2;
  const bool bSmallPBad = p->iSmallPFrame < 1 || p->iSmallPFrame > 2;
  if (bLayers && bLayerNumBad && bSmallPBad) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_LAYER_NUM,
                     "Invalid Layernum : %d, Invalid iSmallPFrame : %d, it should be in range[1, "
                     "2]!\n",
                     p->temporallayer_num, p->iSmallPFrame);
  }
  if (bLayers && p->temporallayer_num >= 2 && pCtx->iRefNum != 1) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_REF_NUM,
                     "Invalid iRefNum : %d, it should be 1 when iHierarchical_flag and "
                     "svc_extension_flag are started!\n",
                     pCtx->iRefNum);
  }
  if (Above(p->iDesktopShare, 1)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_DESKTOP_SHARE,
                     "Invalid iDesktopShare : %d, it should be 0 or 1!\n", p->iDesktopShare);
  }
  if (p->iDesktopShare == 1 && RcTypeOf(p->eRcType) != 1) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_DESKTOP_SHARE,
                     "The desktop conferencing  is only supported in the VBR mode!\n");
  }
  if (Above(p->bSkip, 1)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_SKIP, "Invalid bSkip : %d, it should be 0 or 1!\n",
                     p->bSkip);
  }
  if (Above(p->isAdaptQPmax, 1)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_ADAPT_FLAG,
                     "Invalid isAdaptQPmax : %d, it should be 0 or 1!\n", p->isAdaptQPmax);
  }
  if (Above(p->iFMEThresh, kMaxFmeThresh)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_FME_THRESH,
                     "Invalid iFMEThresh : %d, it should be in [0,50]!\n", p->iFMEThresh);
  }
  if (Above(p->isEnhanceRegion, 1)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_ADAPT_FLAG,
                     "Invalid isEnhanceRegion : %d, it should be 0 or 1!\n", p->isEnhanceRegion);
  }
  if (Above(p->iMinQP, kMaxQp)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_QP_RANGE, "Invalid iMinQP : %d, it should be in [0,51]!\n",
                     p->iMinQP);
  }
  if (Above(p->iMaxQP, kMaxQp)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_QP_RANGE, "Invalid iMaxQP : %d, it should be in [0,51]!\n",
                     p->iMaxQP);
  }
  if (p->iMaxQP < p->iMinQP) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_QP_RANGE,
                     "iMaxQP %d must be larger than or equal to iMinQP %d!\n", p->iMaxQP,
                     p->iMinQP);
  }
  // No thread at all could never encode: 0 is refused with the other bad counts.
  if (pCtx->iThreadNum > kMaxThreads || pCtx->iThreadNum < 1 ||
      (pCtx->iThreadNum >= 2 && p->iSliceBytes != 0)) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_THREAD_NUM,
                     "Invalid iThreadNum : %d  or iSliceBytes must be 0 in MuliThread !\n",
                     pCtx->iThreadNum);
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Aligned context blocks: the distance from the block start is kept in the byte before.
// ---------------------------------------------------------------------------------------------
// A context starts and ends on a cache line of its own: the thread contexts are written by
// different threads, and no two of them (nor another block) share a line.
constexpr uint32_t kCtxAlignment = 64;

QV264E_CTX *QV264E_AllocContext(uint64_t ullUser, IQV264E_MALLOC_FXN MallocFxn) {
  const uint32_t uiCtxLines =
      (static_cast<uint32_t>(sizeof(QV264E_CTX)) + kCtxAlignment - 1) / kCtxAlignment;
  const uint32_t uiSize = (uiCtxLines + 1) * kCtxAlignment;
  uint8_t *pucBlock = static_cast<uint8_t *>(MallocFxn(ullUser, uiSize));
  if (pucBlock == nullptr) return nullptr;
  const uintptr_t uiAddr = reinterpret_cast<uintptr_t>(pucBlock);
  const uint32_t uiShift = kCtxAlignment - static_cast<uint32_t>(uiAddr % kCtxAlignment);
  uint8_t *pucCtx = pucBlock + uiShift;  // 1 .. 64 bytes in
  pucCtx[-1] = static_cast<uint8_t>(uiShift);
  QV264E_CTX *pCtx = reinterpret_cast<QV264E_CTX *>(pucCtx);
  vxe_memset_s(pCtx, sizeof(QV264E_CTX), 0, sizeof(QV264E_CTX));
  return pCtx;
}

static void FreeContext(QV264E_CTX *pCtx, uint64_t ullUser, IQV264E_FREE_FXN FreeFxn) {
  if (pCtx == nullptr) return;
  uint8_t *pucCtx = reinterpret_cast<uint8_t *>(pCtx);
  FreeFxn(ullUser, pucCtx - pucCtx[-1]);
}

void QV264E_ReleaseContext(QV264E_CTX *pCtx) {
  const uint64_t ullUser = pCtx->ullUserData;
  IQV264E_FREE_FXN FreeFxn = pCtx->FreeFxn;
  QV264E_DestroyMM(&pCtx->stMM);
  FreeContext(pCtx, ullUser, FreeFxn);
}

// A thread count above the most the encoder runs is refused when the control record is set;
// creation starts no more than that many.
uint32_t QV264E_InitThreads(QV264E_CTX *pCtx) {
  const int32_t iThreads =
      pCtx->iThreadNum < kQv264eMaxThreads ? pCtx->iThreadNum : kQv264eMaxThreads;
  for (int32_t k = 1; k < iThreads; ++k) {
    QV264E_CTX *pW = QV264E_AllocContext(pCtx->ullUserData, pCtx->MallocFxn);
    if (pW == nullptr) {
      QV264E_DeleteThreads(pCtx);
      return IQV264E_ERR_MALLOC;
    }
    pCtx->apThreadCtx[k] = pW;
    pW->ullUserData = pCtx->ullUserData;
    pW->MallocFxn = pCtx->MallocFxn;
    pW->FreeFxn = pCtx->FreeFxn;
    pW->iThreadIdx = k;
    pW->iThreadNum = pCtx->iThreadNum;
    pW->iRefNum = pCtx->iRefNum;
    pW->iMaxWidthAligned = pCtx->iMaxWidthAligned;
    pW->iMaxHeightAligned = pCtx->iMaxHeightAligned;
    QV264E_InitMM(pW);
    QV264E_InitMB(pW);
    QV264E_InitNal(pW);
    if (pW->stMM.iValid == 0) {
      QV264E_DeleteThreads(pCtx);
      return IQV264E_ERR_MALLOC;
    }
  }
  pCtx->pstRowSync = QV264E_NewRowSync(pCtx);
  if (pCtx->pstRowSync == nullptr) {
    QV264E_DeleteThreads(pCtx);
    return IQV264E_ERR_MALLOC;
  }
  if (qv264_threadpool_init(pCtx, &pCtx->pstPool, iThreads) != 0) {
    QV264E_DeleteThreads(pCtx);
    return pCtx->stMM.iValid == 0 ? IQV264E_ERR_MALLOC : IQV264E_ERR_THREAD_NUM;
  }
  return IQV264E_OK;
}

// -1 when a worker is still inside its band after the pool's wait: its context, the pool and
// the main context's reference planes are still in its use and are left as they are.
int32_t QV264E_DeleteThreads(QV264E_CTX *pCtx) {
  if (qv264_threadpool_delete(pCtx->pstPool) != 0) return -1;
  pCtx->pstPool = nullptr;
  for (int32_t k = 1; k < kQv264eMaxThreads; ++k) {
    if (pCtx->apThreadCtx[k] == nullptr) continue;
    QV264E_ReleaseContext(pCtx->apThreadCtx[k]);
    pCtx->apThreadCtx[k] = nullptr;
  }
  return 0;
}

// Fills the kernel table and the capability words of a freshly cleared context.
void QV264E_InitArch(QV264E_CTX *pCtx) {
  pCtx->uiCpu = 0;
  pCtx->iAlign = kQv264eAlignment;
  QV264E_InitPortableFxn(&pCtx->stFxn);
  const uint32_t uiSimd = QV264E_GetKernelCpuMask();
  if (uiSimd != 0) {
    if ((uiSimd & QV264E_CPU_NEON) != 0) {
      QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_INFO,
                 "-------------- enable ENC NEON asm --------------\n");
    } else {
      QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_INFO,
                 "-------------- enable ENC x86 SIMD, levels 0x%x --------------\n", uiSimd);
    }
    QV264E_InitSimdFxn(&pCtx->stFxn, uiSimd);
  }
}

void QV264E_LogSetup(const QV264E_CTX *pCtx) {
  QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_INFO, "CPU             : 0x%x\n", pCtx->uiCpu);
  QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_INFO, "Alignment       : %d\n", pCtx->iAlign);
  QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_INFO, "MaxWid(aligned) : %d\n", pCtx->iMaxWidth);
  QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_INFO, "MaxHei(aligned) : %d\n", pCtx->iMaxHeight);
}

namespace {

void SetMaxSize(QV264E_CTX *pCtx, int32_t iMaxWidth, int32_t iMaxHeight) {
  pCtx->iMaxWidth = iMaxWidth;
  pCtx->iMaxHeight = iMaxHeight;
  pCtx->iMaxWidthAligned = (iMaxWidth + pCtx->iAlign - 1) / pCtx->iAlign * pCtx->iAlign;
  pCtx->iMaxHeightAligned = RoundUp16(iMaxHeight);
}

void LogCtrl(const QV264E_CTX *pCtx, const tagIQV264E_CTRL_PARAM *p) {
  const int32_t i = IQVVIDEO_ALG_LOG_INFO;
  QV264E_LOG(pCtx, i, "Quality         : %d\n", p->iQuality);
  QV264E_LOG(pCtx, i, "ImgWidth        : %d\n", p->iImgWidth);
  QV264E_LOG(pCtx, i, "ImgHeight       : %d\n", p->iImgHeight);
  QV264E_LOG(pCtx, i, "ImgStride       : %d\n", p->iImgStride);
  QV264E_LOG(pCtx, i, "BitRate(kbps)   : %d\n", p->iBitRate);
  QV264E_LOG(pCtx, i, "MaxBitRate(kbps): %d\n", p->iMaxBitRate);
  QV264E_LOG(pCtx, i, "FrameRate       : %.1f\n", static_cast<double>(p->fFrameRate));
  QV264E_LOG(pCtx, i, "KeyInterval     : %d\n", p->iKeyInterval);
  QV264E_LOG(pCtx, i, "SliceBytes      : %d\n", p->iSliceBytes);
  QV264E_LOG(pCtx, i, "Profile         : %d\n", p->eProfile);
  QV264E_LOG(pCtx, i, "Fmo             : %d\n", p->bFmo);
  QV264E_LOG(pCtx, i, "PeakRatio       : %.1f\n", static_cast<double>(p->fPeakRatio));
  QV264E_LOG(pCtx, i, "SkipThresh      : %.1f\n", static_cast<double>(p->fSkipThresh));
  QV264E_LOG(pCtx, i, "Cabac           : %d\n", p->bCabac);
  QV264E_LOG(pCtx, i, "Dct8x8          : %d\n", p->bDct8x8);
  QV264E_LOG(pCtx, i, "RcType          : %d\n", p->eRcType);
  QV264E_LOG(pCtx, i, "iHierarchical_flag          : %d\n", p->iHierarchical_flag);
  QV264E_LOG(pCtx, i, "svc_extension_flag          : %d\n", p->svc_extension_flag);
  QV264E_LOG(pCtx, i, "temporallayer_num           : %d\n", p->temporallayer_num);
  QV264E_LOG(pCtx, i, "iDesktopShare               : %d\n", p->iDesktopShare);
  QV264E_LOG(pCtx, i, "iSkipMode                   : %d\n", p->bSkip);
  QV264E_LOG(pCtx, i, "iMinQP                      : %d\n", p->iMinQP);
  QV264E_LOG(pCtx, i, "iMaxQP                      : %d\n", p->iMaxQP);
  QV264E_LOG(pCtx, i, "iFastEncode                 : %d\n", p->isFastEncode);
  QV264E_LOG(pCtx, i, "isAdaptQPmax                : %d\n", p->isAdaptQPmax);
  QV264E_LOG(pCtx, i, "iFmeThresh                  : %d\n", p->iFMEThresh);
}

// Applies a checked control record to the context's parameter block.
void ApplyCtrl(QV264E_CTX *pCtx, const tagIQV264E_CTRL_PARAM *p) {
  QV264E_PARAMS &a = pCtx->stParam;
  a.iWidth = p->iImgWidth;
  a.iHeight = p->iImgHeight;
  a.iStride = p->iImgStride;
  a.iRcType = RcTypeOf(p->eRcType);
  a.iBitRate = p->iBitRate * 1000;
  a.iPeakBitRate = (p->iMaxBitRate > kMaxPeakFactor * p->iBitRate)
                       ? p->iBitRate * kMaxPeakFactor * 1000
                       : p->iMaxBitRate * 1000;
  a.fFrameRate = p->fFrameRate;
  a.iKeyInterval = p->iKeyInterval;
  a.iSliceBytes = p->iSliceBytes;
  a.iProfile = p->eProfile;
  a.iLevel = QV264E_LevelFor(p->iBitRate, p->iImgWidth, p->iImgHeight, p->fFrameRate);
  a.bSkip = p->bSkip;
  a.isAdaptQPmax = p->isAdaptQPmax;
  a.iFMEThresh = p->iFMEThresh;
  a.isEnhanceRegion = p->isEnhanceRegion;
  a.bFmo = 0;
  a.isFastEncode = p->isFastEncode;
  if (p->isFastEncode != 0) {
    a.bCabac = 0;
    a.bDct8x8 = 0;
    a.iQuality = 0;
  } else {
    a.bCabac = p->bCabac;
    a.bDct8x8 = p->bDct8x8;
    a.iQuality = p->iQuality;
  }
  a.iMIR = p->iMIR;
  a.fPeakRatio = p->fPeakRatio;
  a.dPeakRatio = static_cast<double>(p->fPeakRatio);
  a.fSkipThresh = 3.0f;
  if (a.iHierarchical != p->iHierarchical_flag || a.iSvc != p->svc_extension_flag ||
      a.iTemporalLayerNum != p->temporallayer_num || a.iSmallPFrame != p->iSmallPFrame) {
    a.bLayersChanged = 1;
  }
  a.iHierarchical = p->iHierarchical_flag;
  a.iSvc = p->svc_extension_flag;
  a.iTemporalLayerNum = p->temporallayer_num;
  a.iSmallPFrame = p->iSmallPFrame;
  a.iDesktopShare = p->iDesktopShare;
  a.iLayerRcMode = p->iLayerRcMode;
  a.iSliceLimit = p->iSliceBytes != 0 ? p->iSliceBytes : kUnlimitedSliceBytes;
  a.iMirLimit = p->iMIR > 0 ? p->iMIR : -1;
  a.iMirCounter = 0;
  a.bQpLimits = 0;
  switch (a.iRcType) {
    case 0:
      a.fMinQp = 13.0f;
      a.fMaxQp = 48.0f;
      break;
    case 1:
      a.fMinQp = 0.0f;
      a.fMaxQp = 51.0f;
      break;
    default:
      a.fMinQp = (static_cast<int64_t>(p->iImgWidth) * p->iImgHeight >= kPixelsForHigherMinQp)
                     ? 24.0f
                     : 22.0f;
      a.fMaxQp = 51.0f;
      break;
  }
  if (p->iMinQP != 0 || p->iMaxQP != 0) {
    a.fMinQp = static_cast<float>(p->iMinQP);
    a.fMaxQp = static_cast<float>(p->iMaxQP);
    a.bQpLimits = 1;
  }
  LogCtrl(pCtx, p);
}

bool NeedsFullInit(const QV264E_CTX *pCtx, const tagIQV264E_CTRL_PARAM *p) {
  const QV264E_PARAMS &a = pCtx->stParam;
  return pCtx->uiState == IQV264E_STATE_CREATED || a.iRcType != RcTypeOf(p->eRcType) ||
         a.iWidth != p->iImgWidth || a.iHeight != p->iImgHeight || a.iStride != p->iImgStride ||
         a.iProfile != p->eProfile || a.bCabac != p->bCabac || a.bDct8x8 != p->bDct8x8 ||
         a.iKeyInterval != p->iKeyInterval || a.bFmo != p->bFmo || a.iQuality != p->iQuality;
}

void DoCtrlParam(QV264E_CTX *pCtx) {
  const tagIQV264E_CTRL_PARAM *p = &pCtx->stPending;
  const bool bFull = NeedsFullInit(pCtx, p);
  ApplyCtrl(pCtx, p);
  if (bFull) {
    QV264E_InitAnalysis(pCtx);
    QV264E_SetFrame(pCtx);
    QV264E_ResetRc(&pCtx->stRc, &pCtx->stParam);
  } else {
    QV264E_SetBitRate(&pCtx->stRc, 0, &pCtx->stParam);
    pCtx->iPrevComplexity = 0;
  }
  QV264E_GenerateSPS(pCtx);
  QV264E_GeneratePPS(pCtx);
  pCtx->uiState = IQV264E_STATE_APPLIED;
}

bool IsLive(uint32_t uiState) {
  return uiState == IQV264E_STATE_CREATED || uiState == IQV264E_STATE_APPLIED ||
         uiState == IQV264E_STATE_ENCODING;
}

bool IsReady(uint32_t uiState) {
  return uiState == IQV264E_STATE_APPLIED || uiState == IQV264E_STATE_ENCODING;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Memory manager and bounded copies
// ---------------------------------------------------------------------------------------------
void QV264E_InitMM(QV264E_CTX *pCtx) {
  QV264E_MEM_MANAGE *pMM = &pCtx->stMM;
  pMM->ullUserData = pCtx->ullUserData;
  pMM->MallocFxn = pCtx->MallocFxn;
  pMM->FreeFxn = pCtx->FreeFxn;
  pMM->iCount = 0;
  pMM->iValid = 1;
}

void *QV264E_MmMalloc(QV264E_MEM_MANAGE *pMM, uint32_t uiSize, uint32_t uiAlign) {
  if (pMM->iValid == 0) return nullptr;
  // The table is bounded: a set-up that would need more blocks fails like an allocation.
  if (pMM->iCount >= kQv264eMaxBlocks || uiSize > kMaxCopySize - uiAlign) {
    pMM->iValid = 0;
    return nullptr;
  }
  uint8_t *pucBlock = static_cast<uint8_t *>(pMM->MallocFxn(pMM->ullUserData, uiSize + uiAlign));
  if (pucBlock == nullptr) {
    pMM->iValid = 0;
    return nullptr;
  }
  memset(pucBlock, 0, uiSize + uiAlign);
  pMM->apBlock[pMM->iCount++] = pucBlock;
  const uintptr_t uiAddr = reinterpret_cast<uintptr_t>(pucBlock);
  const uintptr_t uiAligned = (uiAddr + uiAlign - 1) / uiAlign * uiAlign;
  return pucBlock + (uiAligned - uiAddr);
}

void QV264E_DestroyMM(QV264E_MEM_MANAGE *pMM) {
  for (int32_t i = 0; i < pMM->iCount; ++i) {
    if (pMM->apBlock[i] != nullptr && pMM->FreeFxn != nullptr) {
      pMM->FreeFxn(pMM->ullUserData, pMM->apBlock[i]);
    }
    pMM->apBlock[i] = nullptr;
  }
  pMM->iCount = 0;
}

// The encoder's bounded copy and fill are the platform's memcpy_s and memset_s under the
// encoder's own result codes: a null source is 22 like a null destination (also with nothing to
// copy), a count above the destination size 34, overlapping ranges 54, and a copy onto the same
// address is no copy at all.
int vxe_memcpy_s(void *pDst, size_t uiDstSize, const void *pSrc, size_t uiCount) {
  const bool bSizeOk = uiDstSize != 0 && uiDstSize <= PLAX_SECUREC_MAX_SIZE;
  if (bSizeOk && pDst != nullptr && pDst == pSrc && uiCount <= uiDstSize) return 0;
  // Any non-zero count reaches the platform's null-source check, which clears the destination.
  const size_t uiAsked = (pSrc == nullptr && uiCount == 0) ? 1 : uiCount;
  switch (memcpy_s(pDst, uiDstSize, pSrc, uiAsked)) {
    case PLAX_EOK:
      return 0;
    case PLAX_EOK_NOSRC:
    case PLAX_EOK_INVAL:
      return 22;
    case PLAX_EOK_OVERLAP:
      return 54;
    default:  // PLAX_EOK_RANGE, PLAX_EOK_NOFIT
      return 34;
  }
}

int vxe_memset_s(void *pDst, size_t uiDstSize, int iValue, size_t uiCount) {
  const int iRet = memset_s(pDst, uiDstSize, iValue, uiCount);
  return iRet == PLAX_EOK_NOFIT ? 34 : iRet;
}

// ---------------------------------------------------------------------------------------------
// Exported functions
// ---------------------------------------------------------------------------------------------
extern "C" uint32_t IQV264E_Create(IQV264E_HANDLE *phEncoder,
                                   const tagIQV264E_INIT_PARAM *pstInitParam) {
  if (phEncoder == nullptr || pstInitParam == nullptr) return IQV264E_ERR_ARG;
  if (pstInitParam->LogFxn == nullptr) return IQV264E_ERR_LOG_FXN;
  uint32_t uiRet = CheckInitParam(pstInitParam);
  if (uiRet != 0) return uiRet;

  const tagIQV264E_INIT_PARAM &ip = *pstInitParam;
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
  pCtx->StreamFxn = ip.StreamFxn;
  QV264E_InitArch(pCtx);
  SetMaxSize(pCtx, ip.iMaxWidth, ip.iMaxHeight);
  pCtx->iThreadNum = ip.iThreadNum;
  pCtx->iShortTermRefFrmCnt = ip.iShortTermRefFrmCnt;
  pCtx->iLongTermRefFrmCnt = ip.iLongTermRefFrmCnt;
  pCtx->iLongTermRefFrmInterval = ip.iLongTermRefFrmInterval;
  pCtx->iRefNum = ip.iRefNum;
  pCtx->iThreadIdx = 0;
  pCtx->apThreadCtx[0] = pCtx;
  QV264E_LogSetup(pCtx);
  QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_INFO, "RefNum          : %d\n", pCtx->iRefNum);
  QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_INFO, "iThreadNum    : %d\n", pCtx->iThreadNum);

  QV264E_InitMM(pCtx);
  QV264E_InitFrame(pCtx);
  QV264E_InitQuantizer(pCtx);
  QV264E_InitMB(pCtx);
  QV264E_InitNal(pCtx);
  QV264E_InitRc(pCtx);
  if (pCtx->stMM.iValid == 0) {
    QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_ERROR, "IQV264E_Create : encoder buffers malloc failed!\n");
    QV264E_ReleaseContext(pCtx);
    return IQV264E_ERR_MALLOC;
  }
  uiRet = pCtx->iThreadNum >= 2 ? QV264E_InitThreads(pCtx) : IQV264E_OK;
  if (uiRet != IQV264E_OK) {
    QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_ERROR,
               uiRet == IQV264E_ERR_MALLOC
                   ? "IQV264E_Create : encoder buffers malloc failed!\n"
                   : "IQV264E_Create : worker threads could not be started!\n");
    QV264E_ReleaseContext(pCtx);
    return uiRet;
  }
  pCtx->uiState = IQV264E_STATE_CREATED;
  *phEncoder = pCtx;
  return 0;
}

extern "C" uint32_t IQV264E_Control(IQV264E_HANDLE hEncoder, int32_t iCmd,
                                    tagIQV264E_CTRL_PARAM *pstCtrlParam) {
  QV264E_CTX *pCtx = static_cast<QV264E_CTX *>(hEncoder);
  if (pCtx == nullptr) return IQV264E_ERR_HANDLE;
  if (!IsLive(pCtx->uiState)) return IQV264E_ERR_STATE;
  if (pstCtrlParam == nullptr) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_ARG, "IQV264E_Control : pstCtrlParam is NULL!\n");
  }
  if (iCmd == IQV264E_CTRL_SET) {
    const uint32_t uiRet = CheckCtrlParam(pCtx, pstCtrlParam);
    if (uiRet != 0) return uiRet;
    pCtx->stPending = *pstCtrlParam;
    pCtx->bPending = 1;
    return 0;
  }
  if (iCmd == IQV264E_CTRL_GET) {
    const QV264E_PARAMS &a = pCtx->stParam;
    tagIQV264E_CTRL_PARAM *p = pstCtrlParam;
    p->iQuality = a.isFastEncode ? 0 : a.iQuality;
    p->iImgWidth = a.iWidth;
    p->iImgHeight = a.iHeight;
    p->iImgStride = a.iStride;
    p->iBitRate = a.iBitRate;
    p->iMaxBitRate = a.iPeakBitRate;
    p->fFrameRate = a.fFrameRate;
    p->iKeyInterval = a.iKeyInterval;
    p->iSliceBytes = a.iSliceBytes;
    p->eProfile = a.iProfile;
    p->eRcType = a.iRcType;
    p->bCabac = a.isFastEncode ? 0 : a.bCabac;
    p->bDct8x8 = a.isFastEncode ? 0 : a.bDct8x8;
    p->bFmo = 0;
    p->iMIR = a.iMIR;
    p->fPeakRatio = a.fPeakRatio;
    p->fSkipThresh = 3.0f;
    p->iHierarchical_flag = a.iHierarchical;
    p->svc_extension_flag = a.iSvc;
    p->temporallayer_num = a.iTemporalLayerNum;
    return 0;
  }
  QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_ARG, "IQV264E_Control : control command error!\n");
}

extern "C" uint32_t IQV264E_Encode(IQV264E_HANDLE hEncoder, const tagIQV264E_INARGS *pstInArgs,
                                   tagIQV264E_OUTARGS *pstOutArgs) {
  QV264E_CTX *pCtx = static_cast<QV264E_CTX *>(hEncoder);
  if (pCtx == nullptr) return IQV264E_ERR_HANDLE;
  if (pCtx->bPending != 0 && IsLive(pCtx->uiState)) {
    DoCtrlParam(pCtx);
    pCtx->bPending = 0;
  }
  if (!IsReady(pCtx->uiState)) return IQV264E_ERR_NOT_READY;
  if (pstInArgs == nullptr || pstOutArgs == nullptr) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_ARG, "IQV264E_Encode : input/output args is NULL!\n");
  }
  if (pstInArgs->pucY == nullptr || pstInArgs->pucU == nullptr || pstInArgs->pucV == nullptr) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_INPUT_PLANE,
                     "IQV264E_Encode : input YUV Addresses is NULL!\n");
  }
  if (pstInArgs->uiROINum > IQV264E_MAX_ROI) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_ROI_NUM, "IQV264E_Encode : uiROINum is invalidate: %d !\n",
                     static_cast<int32_t>(pstInArgs->uiROINum));
  }
  if ((pstInArgs->bCurFrmMarkLTR != 0 || pstInArgs->bCurFrmUseLTR != 0) &&
      pCtx->iLongTermRefFrmCnt <= 0) {
    QV264E_CTRL_FAIL(pCtx, IQV264E_ERR_ARG,
                     "IQV264E_Encode : iLongTermRefFrmCnt:%d  bCurFrmMarkLTR:%d  "
                     "bCurFrmUseLTR:%d  invalid!\n",
                     pCtx->iLongTermRefFrmCnt, pstInArgs->bCurFrmMarkLTR, pstInArgs->bCurFrmUseLTR);
  }
  return QV264E_EncodeFrame(pCtx, pstInArgs, pstOutArgs);
}

extern "C" uint32_t IQV264E_GetSpsPps(const tagIQV264E_SPSPPS_PARAM *pstParam, uint8_t *pucSpsPps,
                                      int32_t *piLen) {
  if (pstParam == nullptr || pucSpsPps == nullptr || piLen == nullptr) return IQV264E_ERR_ARG;
  if (pstParam->LogFxn == nullptr) return IQV264E_ERR_LOG_FXN;
  const InitCheck c{kQv264eSpsPpsUserWord, pstParam->LogFxn,    pstParam->MallocFxn,
                    pstParam->FreeFxn,     pstParam->iMaxWidth, pstParam->iMaxHeight,
                    pstParam->iRefNum};
  uint32_t uiRet = CheckAllocators(c);
  if (uiRet != 0) return uiRet;
  uiRet = CheckMaxSize(c);
  if (uiRet != 0) return uiRet;

  tagIQV264E_CTRL_PARAM stCtrl{};
  stCtrl.iQuality = 1;
  stCtrl.iImgWidth = pstParam->iMaxWidth;
  stCtrl.iImgStride = pstParam->iMaxWidth;
  stCtrl.iImgHeight = pstParam->iMaxHeight;
  const int32_t iRate = ((pstParam->iMaxWidth * pstParam->iMaxHeight * 3) / 2) * 200 / 100000;
  stCtrl.iBitRate = iRate;
  stCtrl.iMaxBitRate = iRate;
  stCtrl.fFrameRate = 25.0f;
  stCtrl.eProfile = pstParam->eProfile;
  stCtrl.bCabac = pstParam->bCabac;
  stCtrl.eRcType = 2;
  stCtrl.fPeakRatio = 4.0f;
  stCtrl.fSkipThresh = 3.0f;

  QV264E_CTX *pCtx = QV264E_AllocContext(kQv264eSpsPpsUserWord, pstParam->MallocFxn);
  if (pCtx == nullptr) {
    QV264E_INIT_FAIL(c, IQV264E_ERR_MALLOC,
                     "IQV264E_GetSpsPps : Malloc encoder Context is failed!\n");
  }
  pCtx->ullUserData = kQv264eSpsPpsUserWord;
  pCtx->MallocFxn = pstParam->MallocFxn;
  pCtx->FreeFxn = pstParam->FreeFxn;
  pCtx->LogFxn = pstParam->LogFxn;
  pCtx->iAlign = kQv264eAlignment;
  SetMaxSize(pCtx, pstParam->iMaxWidth, pstParam->iMaxHeight);
  // The encoder this describes: one thread, iRefNum short-term references and no long-term
  // ones (a cleared count would give num_ref_frames 0 and an invalid PPS).
  pCtx->iThreadNum = 1;
  pCtx->iRefNum = pstParam->iRefNum;
  pCtx->iShortTermRefFrmCnt = pstParam->iRefNum;
  pCtx->iLongTermRefFrmCnt = 0;

  uiRet = CheckCtrlParam(pCtx, &stCtrl);
  if (uiRet == 0) {
    bool bLevelOk = false;
    for (int32_t iLevel : kQv264eLevels)
      bLevelOk = bLevelOk || iLevel == pstParam->iLevelId;
    if (!bLevelOk) {
      QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_ERROR,
                 "IQV264E_GetSpsPps : level_id is %d ,exceeds the scale!\n", pstParam->iLevelId);
      uiRet = IQV264E_ERR_ARG;
    }
  }
  if (uiRet == 0) {
    QV264E_LogSetup(pCtx);
    QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_INFO, "RefNum          : %d\n", pCtx->iRefNum);
    ApplyCtrl(pCtx, &stCtrl);
    pCtx->stParam.iLevelOverride = pstParam->iLevelId;
    QV264E_InitMM(pCtx);
    QV264E_InitNal(pCtx);
    if (pCtx->stMM.iValid == 0) {
      QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_ERROR, "IQV264E_GetSpsPps : stMM is failed!\n");
      uiRet = IQV264E_ERR_MALLOC;
    }
  }
  if (uiRet == 0) {
    QV264E_InitAnalysis(pCtx);
    QV264E_GenerateSPS(pCtx);
    QV264E_GeneratePPS(pCtx);
    tagIQV264E_NAL stNal{};
    QV264E_StartNal(pCtx, kNalSps, 3);
    QV264E_WriteSPS(&pCtx->stBw, &pCtx->stSps);
    QV264E_EndSpsPpsNal(pCtx, &stNal);
    int32_t iTotal = 0;
    if (stNal.iSize > IQV264E_SPSPPS_BUFFER_BYTES - 1) {
      uiRet = IQV264E_ERR_ARG;
    } else {
      memcpy(pucSpsPps, stNal.pucData, static_cast<size_t>(stNal.iSize));
      iTotal = stNal.iSize;
      QV264E_StartNal(pCtx, kNalPps, 3);
      QV264E_WritePPS(&pCtx->stBw, &pCtx->stPps);
      QV264E_EndSpsPpsNal(pCtx, &stNal);
      if (stNal.iSize > IQV264E_SPSPPS_BUFFER_BYTES - iTotal) {
        uiRet = IQV264E_ERR_ARG;
      } else {
        memcpy(pucSpsPps + iTotal, stNal.pucData, static_cast<size_t>(stNal.iSize));
        iTotal += stNal.iSize;
      }
    }
    if (uiRet != 0) {
      QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_ERROR,
                 "IQV264E_GetSpsPps : ucSpsPps is too small for SPS!\n");
    } else {
      *piLen = iTotal;
    }
  }
  QV264E_ReleaseContext(pCtx);
  return uiRet;
}

extern "C" uint32_t IQV264E_GetVersion(tagIQV264E_VERSION *pstVersion) {
  if (pstVersion == nullptr) return IQV264E_ERR_ARG;
  *pstVersion = kVersion;
  return 0;
}

extern "C" uint32_t IQV264E_GetLongIndex(IQV264E_HANDLE hEncoder, int32_t *piLongIndex) {
  QV264E_CTX *pCtx = static_cast<QV264E_CTX *>(hEncoder);
  if (pCtx == nullptr) return IQV264E_ERR_HANDLE;
  if (!IsReady(pCtx->uiState)) return IQV264E_ERR_NOT_READY;
  if (piLongIndex == nullptr) return IQV264E_ERR_ARG;
  for (int32_t i = 0; i < IQV264E_LTR_INDEX_COUNT; ++i)
    piLongIndex[i] = -1;
  // The long-term pictures are held in the long-term store once their frame is filed.
  int32_t iOut = 0;
  const int32_t iEntries =
      pCtx->iLongTermRefFrmCnt < kQv264eMaxRefs ? pCtx->iLongTermRefFrmCnt : kQv264eMaxRefs;
  for (int32_t i = 0; i < iEntries && iOut < IQV264E_LTR_INDEX_COUNT; ++i) {
    const QV264E_FRAME &f = pCtx->stFrm.astLong[i];
    if (f.iKey != -1 && (f.iMarking == 2 || f.iMarking == 3) && f.iLongIdx != -1) {
      piLongIndex[iOut++] = f.iLongIdx;
    }
  }
  return 0;
}

extern "C" uint32_t IQV264E_Delete(IQV264E_HANDLE hEncoder) {
  QV264E_CTX *pCtx = static_cast<QV264E_CTX *>(hEncoder);
  if (pCtx == nullptr) return IQV264E_ERR_HANDLE;
  if (!IsLive(pCtx->uiState)) return IQV264E_ERR_STATE;
  pCtx->uiState = IQV264E_STATE_DELETED;
  if (QV264E_DeleteThreads(pCtx) != 0) {
    // Freeing the memory under a worker that is still coding would let it write into freed
    // blocks: it stays allocated (a leak of this one encoder) and the caller learns why.
    QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_ERROR,
               "IQV264E_Delete : a worker thread did not end, the encoder's memory is kept!\n");
    return IQV264E_ERR_THREAD_NUM;
  }
  QV264E_ReleaseContext(pCtx);
  return 0;
}

extern "C" uint32_t QV264E_GetThreadFigures(void *hEncoder, uint64_t *pullFrameUs,
                                            uint64_t *pullIdleUs, uint32_t *puiFrames) {
  const QV264E_CTX *pCtx = static_cast<const QV264E_CTX *>(hEncoder);
  if (pCtx == nullptr) return IQV264E_ERR_HANDLE;
  if (!IsLive(pCtx->uiState)) return IQV264E_ERR_STATE;
  if (pullFrameUs == nullptr || pullIdleUs == nullptr || puiFrames == nullptr)
    return IQV264E_ERR_ARG;
  *pullFrameUs = pCtx->ullStatFrameUs;
  *pullIdleUs = pCtx->ullStatIdleUs;
  *puiFrames = pCtx->uiStatFrames;
  return IQV264E_OK;
}
