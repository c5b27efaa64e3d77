// The encoder's records come from the app: any init record, control record and frame flags must
// be refused with a code or encoded without fault. The input gives the records' words (sizes
// kept small so that a run stays fast) and then the picture's samples.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "codec/h264/iqv264e_api.h"

namespace {

void *FuzzMalloc(uint64_t, uint32_t uiSize) {
  return uiSize > (64u << 20) ? nullptr : malloc(uiSize);
}
void FuzzFree(uint64_t, void *p) {
  free(p);
}
void FuzzLog(uint64_t, int32_t, const char *, ...) {}
void FuzzStream(uint64_t ullUser, int32_t, const tagIQV264E_NAL *pNal) {
  // Touch every byte handed out, so that a bad pointer or size shows under the sanitizers.
  uint32_t *puiSum = reinterpret_cast<uint32_t *>(ullUser);
  for (int32_t i = 0; i < pNal->iSize; ++i)
    *puiSum += pNal->pucData[i];
}

class Reader {
 public:
  Reader(const uint8_t *pucData, size_t uiSize) : m_puc(pucData), m_uiLeft(uiSize) {}
  int32_t I32() {
    int32_t i = 0;
    const size_t n = m_uiLeft < sizeof(i) ? m_uiLeft : sizeof(i);
    memcpy(&i, m_puc, n);
    m_puc += n;
    m_uiLeft -= n;
    return i;
  }
  // A value in [iLo, iHi] most of the time, any value otherwise.
  int32_t Near(int32_t iLo, int32_t iHi) {
    const int32_t i = I32();
    if ((i & 0xF) == 0) return i >> 4;
    return iLo + static_cast<int32_t>(static_cast<uint32_t>(i >> 4) %
                                      static_cast<uint32_t>(iHi - iLo + 1));
  }
  float F32() {
    float f = 0;
    const int32_t i = I32();
    memcpy(&f, &i, sizeof(f));
    return f;
  }
  const uint8_t *Rest(size_t *puiSize) const {
    *puiSize = m_uiLeft;
    return m_puc;
  }

 private:
  const uint8_t *m_puc;
  size_t m_uiLeft;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
  Reader r(pucData, uiSize);
  uint32_t uiSum = 0;
  tagIQV264E_INIT_PARAM ip{};
  ip.ullUserData = reinterpret_cast<uint64_t>(&uiSum);
  ip.iMaxWidth = r.Near(64, 192);
  ip.iMaxHeight = r.Near(64, 192);
  ip.iRefNum = r.Near(1, 4);
  ip.MallocFxn = FuzzMalloc;
  ip.FreeFxn = FuzzFree;
  ip.LogFxn = FuzzLog;
  ip.StreamFxn = FuzzStream;
  ip.iThreadNum = r.Near(0, 5);
  ip.iShortTermRefFrmCnt = r.Near(1, 3);
  ip.iLongTermRefFrmCnt = r.Near(0, 2);
  ip.iLongTermRefFrmInterval = r.Near(0, 4);
  if (ip.iMaxWidth > 256 || ip.iMaxHeight > 256 || ip.iRefNum > 16) return 0;  // keep runs fast
  IQV264E_HANDLE h = nullptr;
  if (IQV264E_Create(&h, &ip) != 0) return 0;

  tagIQV264E_CTRL_PARAM c{};
  c.iQuality = r.Near(0, 3);
  c.iImgWidth = r.Near(64, 192);
  c.iImgHeight = r.Near(64, 192);
  c.iImgStride = c.iImgWidth + r.Near(0, 32);
  c.iBitRate = r.Near(10, 3000);
  c.iMaxBitRate = c.iBitRate + r.Near(0, 3000);
  c.fFrameRate = (r.I32() & 1) ? r.F32() : 25.0f;
  c.iKeyInterval = r.Near(0, 30);
  c.iSliceBytes = r.Near(0, 400);
  c.eProfile = (r.I32() & 3) == 0 ? 100 : 66;
  c.eRcType = r.Near(0, 2);
  c.bCabac = r.Near(0, 1);
  c.bDct8x8 = r.Near(0, 1);
  c.bFmo = r.I32();
  c.iMIR = r.Near(0, 5);
  c.fPeakRatio = (r.I32() & 1) ? r.F32() : 1.5f;
  c.fSkipThresh = r.F32();
  c.iHierarchical_flag = r.Near(0, 1);
  c.svc_extension_flag = r.Near(0, 1);
  c.temporallayer_num = r.Near(1, 4);
  c.iSmallPFrame = r.Near(0, 2);
  c.iLayerRcMode = r.Near(0, 3);
  c.iDesktopShare = r.Near(0, 1);
  c.bSkip = r.Near(0, 1);
  c.iMinQP = r.Near(0, 51);
  c.iMaxQP = c.iMinQP + r.Near(0, 51 - c.iMinQP);
  c.isFastEncode = r.Near(0, 1);
  c.isAdaptQPmax = r.Near(0, 1);
  c.iFMEThresh = r.Near(0, 50);
  c.isEnhanceRegion = r.Near(0, 1);
  const int32_t iCmd = r.Near(0, 1);
  if (IQV264E_Control(h, iCmd, &c) == 0 && iCmd == IQV264E_CTRL_SET) {
    // The picture: the rest of the input, repeated, at the record's pitch.
    const size_t uiLuma = static_cast<size_t>(c.iImgStride) * static_cast<size_t>(c.iImgHeight);
    // Room for a second picture that is the first moved by up to 63 bytes, so the P frame after
    // the key frame searches motion instead of only skipping.
    std::vector<uint8_t> frame(uiLuma + uiLuma / 2 + 1 + 64);
    size_t uiRest = 0;
    const uint8_t *pucRest = r.Rest(&uiRest);
    for (size_t i = 0; i < frame.size(); ++i)
      frame[i] = uiRest ? pucRest[i % uiRest] : 0;
    tagIQV264E_INARGS in{};
    const size_t uiShift = uiRest ? pucRest[0] & 1 : 0;  // sometimes unaligned planes
    in.pucY = frame.data() + uiShift;
    in.pucU = frame.data() + uiShift + uiLuma;
    in.pucV = in.pucU + uiLuma / 4;
    in.uiROINum = static_cast<uint32_t>(r.Near(0, 6));
    in.bCurFrmMarkLTR = r.Near(0, 1);
    in.bCurFrmUseLTR = r.Near(0, 1);
    tagIQV264E_OUTARGS out{};
    const size_t uiMove = uiRest > 1 ? pucRest[1] & 63u : 0u;
    for (int32_t i = 0; i < 3; ++i) {
      tagIQV264E_INARGS moved = in;
      const size_t uiOff = i == 0 ? 0 : uiMove * static_cast<size_t>(i) / 2;
      moved.pucY += uiOff;
      moved.pucU += uiOff;
      moved.pucV += uiOff;
      IQV264E_Encode(h, &moved, &out);
    }
    int32_t aiIdx[32];
    IQV264E_GetLongIndex(h, aiIdx);
  }
  IQV264E_Delete(h);
  return 0;
}
