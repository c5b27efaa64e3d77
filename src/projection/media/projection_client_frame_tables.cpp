// The screen channel's arithmetic: the receiver's capability record into channel parameters, the
// code conversions, the frame-rate calculation through the encoder policy, the frame-rate cap by
// picture size and bandwidth, and the resolution-to-format table of the encoder parameters.
#include <cstring>
#include <new>

#include "common/util/byte_reader.h"
#include "projection/media/projection_client_media_internal.h"

namespace {

using lumora::ByteReader;
using Row = ProjectionClientFrameAdjustRow;

// Rows in table order: protocol code, picture size threshold (macroblocks), bandwidth bound
// (bit/s), frame-rate cap.
const Row kFrameRows[PROJECTION_FRAME_TABLE_ROWS] = {
    {6, 20000, 135000, 1},   {6, 20000, 225000, 2},   {6, 20000, 450000, 3},
    {6, 20000, 700000, 4},   {6, 20000, 950000, 5},   {6, 20000, 1200000, 8},
    {6, 20000, 1450000, 10}, {6, 20000, 2700000, 15}, {6, 10000, 90000, 1},
    {6, 10000, 135000, 2},   {6, 10000, 200000, 3},   {6, 10000, 225000, 4},
    {6, 10000, 450000, 5},   {6, 10000, 700000, 8},   {6, 10000, 950000, 9},
    {6, 10000, 1100000, 10}, {6, 10000, 1450000, 15}, {6, 10000, 1800000, 20},
    {6, 10000, 2100000, 25}, {6, 10000, 2700000, 30}, {2, 5000, 90000, 1},
    {2, 5000, 135000, 2},    {2, 5000, 180000, 3},    {2, 5000, 225000, 4},
    {2, 5000, 400000, 5},    {2, 5000, 700000, 8},    {2, 5000, 1000000, 10},
    {2, 5000, 2000000, 15},  {2, 5000, 2800000, 20},  {2, 5000, 10000000, 30},
    {3, 5000, 90000, 1},     {3, 5000, 135000, 2},    {3, 5000, 180000, 3},
    {3, 5000, 225000, 4},    {3, 5000, 400000, 5},    {3, 5000, 700000, 8},
    {3, 5000, 1000000, 10},  {3, 5000, 2000000, 15},  {6, 5000, 90000, 1},
    {6, 5000, 135000, 2},    {6, 5000, 180000, 3},    {6, 5000, 225000, 4},
    {6, 5000, 350000, 5},    {6, 5000, 400000, 6},    {6, 5000, 500000, 7},
    {6, 5000, 600000, 8},    {6, 5000, 700000, 9},    {6, 5000, 950000, 10},
    {6, 5000, 1200000, 15},  {6, 5000, 1450000, 20},  {6, 5000, 2000000, 25},
    {6, 5000, 2700000, 30},  {6, 5000, 10000000, 60}, {2, 3000, 90000, 2},
    {2, 3000, 120000, 3},    {2, 3000, 150000, 4},    {2, 3000, 240000, 5},
    {2, 3000, 300000, 8},    {2, 3000, 450000, 10},   {2, 3000, 700000, 15},
    {2, 3000, 900000, 20},   {2, 3000, 1400000, 25},  {2, 3000, 10000000, 30},
    {3, 3000, 90000, 2},     {3, 3000, 120000, 3},    {3, 3000, 150000, 4},
    {3, 3000, 240000, 5},    {3, 3000, 300000, 8},    {3, 3000, 450000, 10},
    {3, 3000, 700000, 15},   {3, 3000, 900000, 20},   {3, 3000, 1400000, 25},
    {3, 3000, 2000000, 30},  {6, 3000, 150000, 2},    {6, 3000, 300000, 3},
    {6, 3000, 400000, 5},    {6, 3000, 500000, 7},    {6, 3000, 600000, 9},
    {6, 3000, 700000, 10},   {6, 3000, 800000, 12},   {6, 3000, 950000, 15},
    {6, 3000, 1100000, 20},  {6, 3000, 1300000, 25},  {6, 3000, 1800000, 30},
    {6, 3000, 10000000, 60}, {2, 1500, 90000, 3},     {2, 1500, 180000, 5},
    {2, 1500, 260000, 10},   {2, 1500, 480000, 15},   {2, 1500, 10000000, 30},
    {3, 1500, 90000, 3},     {3, 1500, 180000, 5},    {3, 1500, 260000, 10},
    {3, 1500, 480000, 15},   {3, 1500, 2000000, 30},  {6, 1500, 90000, 3},
    {6, 1500, 180000, 5},    {6, 1500, 260000, 10},   {6, 1500, 480000, 15},
    {6, 1500, 900000, 30},   {6, 1500, 10000000, 60}, {2, 1, 100000, 5},
    {2, 1, 150000, 10},      {2, 1, 300000, 15},      {2, 1, 10000000, 30},
    {3, 1, 100000, 5},       {3, 1, 150000, 10},      {3, 1, 300000, 15},
    {3, 1, 2000000, 30},     {6, 1, 100000, 5},       {6, 1, 150000, 10},
    {6, 1, 300000, 15},      {6, 1, 550000, 30},      {6, 1, 10000000, 60},
};

struct FormatRow {
  uint16_t usWidth;
  uint16_t usHeight;
};

// Row number = format code.
const FormatRow kFormats[PROJECTION_FORMAT_TABLE_ROWS] = {
    {128, 96},    {176, 144},   {320, 240},   {400, 240},   {352, 288},   {512, 288},
    {480, 320},   {640, 240},   {704, 288},   {640, 360},   {672, 384},   {576, 448},
    {512, 512},   {720, 400},   {640, 480},   {640, 480},   {768, 448},   {720, 480},
    {848, 480},   {800, 480},   {704, 576},   {848, 480},   {720, 576},   {1024, 576},
    {800, 600},   {1024, 576},  {1024, 576},  {1280, 600},  {1024, 768},  {1152, 720},
    {1152, 768},  {1280, 720},  {1120, 832},  {1280, 768},  {1152, 864},  {1280, 800},
    {1152, 900},  {1360, 768},  {1024, 1024}, {1366, 768},  {1280, 854},  {1280, 960},
    {1600, 768},  {1440, 900},  {1280, 1024}, {1440, 960},  {1600, 900},  {1392, 1050},
    {1400, 1050}, {1440, 1080}, {1408, 1152}, {1600, 1024}, {2048, 858},  {1680, 1050},
    {1920, 960},  {1200, 1600}, {1600, 1200}, {1920, 1080}, {1920, 1080}, {1998, 1080},
    {1920, 1200}, {2048, 1152}, {1792, 1344}, {1828, 1332}, {2048, 1236}, {1856, 1392},
    {1920, 1400}, {1920, 1440}, {2048, 1484}, {2048, 1536}, {2048, 1556}, {2560, 1600},
    {2560, 2048}, {2800, 2100}, {3200, 2048}, {4096, 1714}, {3200, 2400}, {3840, 2160},
    {3996, 2160}, {4096, 2160}, {3840, 2400}, {3656, 2664}, {4096, 3072}, {4096, 3112},
    {5120, 3200}, {5120, 4096}, {6400, 4096}, {6400, 4800}, {7680, 4320}, {7680, 4800},
};

struct LevelRow {
  uint32_t uiCode;
  uint16_t usLevel;
};
const LevelRow kLevels[] = {{15, 10}, {22, 11}, {29, 12}, {36, 13},  {43, 20},
                            {50, 21}, {57, 22}, {64, 30}, {71, 31},  {78, 32},
                            {85, 40}, {92, 41}, {99, 42}, {106, 50}, {113, 51}};

ProjectionClientFrameAdjustTable g_stFrameAdjTable{};
ProjectionClientFrameAdjustTable g_stSkipFrameAdjTable{};

constexpr double kMaxRateFactor = 1.33;
constexpr double kBandwidthFactor = 0.95;

}  // namespace

const ProjectionClientFrameAdjustRow *ProjectionClientGetFrameSet(uint32_t *puiByteSize) {
  if (puiByteSize != nullptr) *puiByteSize = sizeof(kFrameRows);
  return kFrameRows;
}

const ProjectionClientFrameAdjustRow *ProjectionClientGetSkipFrameSet(uint32_t *puiByteSize) {
  return ProjectionClientGetFrameSet(puiByteSize);
}

ProjectionClientFrameAdjustTable *ProjectionClientGetFrameAdjustTable(void) {
  return &g_stFrameAdjTable;
}

ProjectionClientFrameAdjustTable *ProjectionClientGetSkipFrameAdjustTable(void) {
  return &g_stSkipFrameAdjTable;
}

void ProjectionClientFreeFrameAdjustTable(ProjectionClientFrameAdjustTable *pstTable) {
  if (pstTable == nullptr) return;
  delete[] pstTable->pstTableParamsSet;
  pstTable->pstTableParamsSet = nullptr;
  pstTable->uiTableRowNum = 0;
}

uint32_t ProjectionConfigSetFrameAdjustParamTable(ProjectionClientFrameAdjustTable *pstTable,
                                                  const ProjectionClientFrameAdjustTable *pstSrc,
                                                  uint32_t bQuiet) {
  if (pstTable == nullptr || pstSrc == nullptr || pstSrc->pstTableParamsSet == nullptr) {
    PC_LOG_ERR("Invalid param, pstSrc->pstTableParamsSet nullptr !");
    return PROJECTION_E_FAILED;
  }
  if (pstSrc->uiTableRowNum == 0 || pstSrc->uiTableRowNum > PROJECTION_FRAME_TABLE_MAX_ROWS) {
    PC_LOG_ERR("Invalid param, pstSrc->uiTableRowNum is %u, can not large than %u",
               pstSrc->uiTableRowNum, PROJECTION_FRAME_TABLE_MAX_ROWS);
    return PROJECTION_E_FAILED;
  }
  auto *pstRows = new (std::nothrow) Row[pstSrc->uiTableRowNum];
  if (pstRows == nullptr) {
    PC_LOG_ERR("pstVideoParamTableTemp malloc Failed!");
    return PROJECTION_E_FAILED;
  }
  std::memcpy(pstRows, pstSrc->pstTableParamsSet, pstSrc->uiTableRowNum * sizeof(Row));
  delete[] pstTable->pstTableParamsSet;
  pstTable->pstTableParamsSet = pstRows;
  pstTable->uiTableRowNum = pstSrc->uiTableRowNum;
  if (bQuiet == 0) {
    PC_LOG_INFO("TableLineNum : %u", pstTable->uiTableRowNum);
    for (uint32_t i = 0; i < pstTable->uiTableRowNum; ++i) {
      PC_LOG_INFO("row:%u, uiPicMBs:%u, uiBandWidth:%u, uiFrameRate:%u", i, pstRows[i].uiPicMBs,
                  pstRows[i].uiBandWidth, pstRows[i].uiFrameRate);
    }
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientInitAuxFrameAdjustTable(ProjectionClientFrameAdjustTable *pstTable,
                                                 const ProjectionClientFrameAdjustRow *pstSrc,
                                                 uint32_t uiByteSize) {
  if (pstSrc == nullptr) {
    PC_LOG_ERR("Null pointer! pSrc:%p", static_cast<const void *>(pstSrc));
    return PROJECTION_E_FAILED;
  }
  ProjectionClientFrameAdjustTable stSrc{static_cast<uint32_t>(uiByteSize / sizeof(Row)),
                                         const_cast<Row *>(pstSrc)};
  const uint32_t uiRet = ProjectionConfigSetFrameAdjustParamTable(pstTable, &stSrc, 1);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("set ProjectionConfigSetFrameAdjustParamTable fail");
    ProjectionClientFreeFrameAdjustTable(pstTable);
  }
  return uiRet;
}

uint32_t ConvertProto2ChanParam(uint32_t uiCode, uint32_t *puiProtocol) {
  if (puiProtocol == nullptr) return PROJECTION_E_OK;
  switch (uiCode) {
    case 1:
      *puiProtocol = 1;
      break;
    case 2:
      *puiProtocol = VIDEO_PROTOCOL_H264;
      break;
    case 3:
      *puiProtocol = VIDEO_PROTOCOL_H264_HW;
      break;
    case 6:
      *puiProtocol = VIDEO_PROTOCOL_H264_HW_CODEC;
      break;
    default:
      PC_LOG_WARN("unsupport protocal[%u]!", uiCode);
      break;
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientConvertLevel(uint32_t uiProtocolCode, uint32_t uiLevel,
                                      uint16_t *pusLevel) {
  // Levels of protocol codes 2 and 3 keep the channel's level: the receiver's code is handed
  // back and not taken over.
  if (uiProtocolCode == 2 || uiProtocolCode == 3 || pusLevel == nullptr) return uiLevel;
  *pusLevel = PROJECTION_LEVEL_UNKNOWN;
  for (const LevelRow &row : kLevels) {
    if (row.uiCode == uiLevel) {
      *pusLevel = row.usLevel;
      break;
    }
  }
  return uiLevel;
}

uint32_t ProjectionClientChanProto2MsgCode(uint32_t uiProtocolType) {
  switch (uiProtocolType) {
    case VIDEO_PROTOCOL_H264:
      return 2;
    case VIDEO_PROTOCOL_H264_HW:
    case VIDEO_PROTOCOL_BUTT:
      return 3;
    case VIDEO_PROTOCOL_H264_HW_CODEC:
      return 6;
    default:
      PC_LOG_WARN("unsupport vel aux proto!");
      return 7;
  }
}

uint32_t ProjectionClientFormatCode(uint32_t uiWidth, uint32_t uiHeight) {
  for (uint32_t i = 0; i < PROJECTION_FORMAT_TABLE_ROWS; ++i) {
    if (kFormats[i].usWidth == uiWidth && kFormats[i].usHeight == uiHeight) {
      return i == 0 ? PROJECTION_FORMAT_NONE : i;
    }
  }
  return PROJECTION_FORMAT_NONE;
}

uint32_t ProjectionClientScaleU32(uint32_t uiValue, double dFactor) {
  const double dScaled = static_cast<double>(uiValue) * dFactor;
  if (!(dScaled > 0.0)) return 0;  // also a NaN
  if (dScaled >= static_cast<double>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(dScaled);
}

uint32_t ProjectionClientReadCommonCaps(const void *pBody, uint32_t uiLen,
                                        ProjectionClientCommonCaps *pstOut) {
  if (pBody == nullptr || pstOut == nullptr || uiLen < PROJECTION_COMMON_CAPS_LEN) {
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  ByteReader r(pBody, PROJECTION_COMMON_CAPS_LEN);
  ProjectionClientCommonCaps st{};
  bool bOk = r.ReadU32Le(&st.uiProtocol) && r.ReadU32Le(&st.uiLevel) &&
             r.ReadU32Le(&st.uiProfile) && r.ReadU32Le(&st.uiFormat) && r.ReadU32Le(&st.uiFps) &&
             r.ReadU32Le(&st.uiBandwidth) && r.ReadU32Le(&st.uiInsertSkipFrame) &&
             r.ReadU32Le(&st.uiEnableEmptyFrame) && r.ReadU32Le(&st.uiReverseCtrl) &&
             r.ReadBytes(st.acDataText, sizeof(st.acDataText)) && r.ReadU32Le(&st.uiDataWidth) &&
             r.ReadU32Le(&st.uiDataHeight) && r.ReadU32Le(&st.uiDataFrameRate) &&
             r.ReadBytes(st.aucDataTail, sizeof(st.aucDataTail)) && r.ReadU32Le(&st.uiChanWord1) &&
             r.ReadU32Le(&st.uiChanWord2) && r.ReadU8(&st.ucMouseIsExist) &&
             r.ReadU8(&st.ucMousePayload) && r.ReadU16Le(&st.usMouseMaxFps);
  if (!bOk) return PROJECTION_E_ERROR_PARAM_ERROR;
  *pstOut = st;
  return PROJECTION_E_OK;
}

void AdjustFrameRateByMacroBlockTable(tagMEDIA_CHAN_PARAMS *pstParams) {
  ProjectionClientVelBasic *pstBasic = ProjectionClientGetVelBasic();
  if (pstBasic == nullptr || pstParams == nullptr) {
    PC_LOG_ERR("pstVelBasic null");
    return;
  }
  PC_LOG_INFO("skip frame:%u", pstBasic->bInsertSkipFrame);
  const ProjectionClientFrameAdjustTable *pstTable =
      pstBasic->bInsertSkipFrame != 0 ? &g_stFrameAdjTable : &g_stSkipFrameAdjTable;
  if (pstTable->pstTableParamsSet == nullptr) {
    PC_LOG_ERR("pstFrameAdjTable null");
    return;
  }
  tagMEDIA_VIDEO_CHAN_PARAMS &v = pstParams->stVideoParam;
  const uint32_t uiMbs =
      static_cast<uint32_t>((static_cast<uint64_t>(v.uiWidth) * v.uiHeight) >> 8);
  const uint64_t ulBitRate = static_cast<uint64_t>(pstParams->uiBandwidth) * 1000u;
  uint32_t uiIndex = 0;
  for (; uiIndex < pstTable->uiTableRowNum; ++uiIndex) {
    const Row &row = pstTable->pstTableParamsSet[uiIndex];
    uint32_t uiProto = 0xFFFFFFFFu;
    (void)ConvertProto2ChanParam(row.uiProtocol, &uiProto);
    if (uiProto != v.enProtocolType || row.uiPicMBs > uiMbs || row.uiBandWidth <= ulBitRate) {
      continue;
    }
    PC_LOG_INFO("bdw in table is %u  fr is %u base fr is %u", row.uiBandWidth, row.uiFrameRate,
                pstBasic->uiBaseFrameRate);
    v.uiFrameRate =
        pstBasic->uiBaseFrameRate < row.uiFrameRate ? pstBasic->uiBaseFrameRate : row.uiFrameRate;
    break;
  }
  PC_LOG_INFO("after adjust fr is %u bdw is %u MB is %u ", v.uiFrameRate, pstParams->uiBandwidth,
              uiMbs);
  PC_LOG_INFO("index[%u] rowNum[%u] enMediaType[%u]", uiIndex, pstTable->uiTableRowNum,
              pstParams->enMediaType);
}

void ProjectionClientAdjOpenFrameRate(ProjectionClientVelBasic *pstBasic, uint32_t uiConfState) {
  if (pstBasic != nullptr && uiConfState != 0) {
    AdjustFrameRateByMacroBlockTable(&pstBasic->stChanParams);
  }
}

void ProjectionClientAdjUpdateFrameRate(tagMEDIA_CHAN_PARAMS *pstParams, uint32_t) {
  AdjustFrameRateByMacroBlockTable(pstParams);
}

namespace {

// What the screen-info and encoder-policy callbacks answered for one capability record. They
// are asked with no lock held; the answer is taken into the record under the channel lock.
struct FramePolicy {
  bool bScreen = false;
  uint32_t auiScreen[3] = {0, 0, 0};
  bool bPolicy = false;
  ProjectionClientAuxEncPolicyOut stOut{};
};

FramePolicy AskFramePolicy(const ProjectionClientVelBasic *pstBasic,
                           const ProjectionClientCommonCaps *pstCaps, uint32_t uiSkipFrame) {
  FramePolicy stPolicy;
  if (pstBasic->pScreenInfoFunc != nullptr) {
    pstBasic->pScreenInfoFunc(stPolicy.auiScreen);
    stPolicy.bScreen = true;
    PC_LOG_INFO("screen size: %ux%u fps %d", stPolicy.auiScreen[0], stPolicy.auiScreen[1],
                static_cast<int>(stPolicy.auiScreen[2]));
  }
  ProjectionClientAuxEncPolicyIn stIn{};
  stIn.uiProtocol = pstCaps->uiProtocol;
  stIn.uiH264Level = pstCaps->uiLevel;
  stIn.uiH264Profile = pstCaps->uiProfile;
  stIn.uiFormat = pstCaps->uiFormat;
  stIn.uiFrameRate = pstCaps->uiFps;
  stIn.uiBandWidth = pstCaps->uiBandwidth;
  stIn.uiReverseCtrl = pstCaps->uiReverseCtrl;
  std::memcpy(stIn.stDataCap.acText, pstCaps->acDataText, sizeof(stIn.stDataCap.acText));
  stIn.stDataCap.uiWidth = pstCaps->uiDataWidth;
  stIn.stDataCap.uiHeight = pstCaps->uiDataHeight;
  stIn.stDataCap.uiFrameRate = pstCaps->uiDataFrameRate;
  std::memcpy(stIn.stDataCap.aucTail, pstCaps->aucDataTail, sizeof(stIn.stDataCap.aucTail));
  if (pstBasic->pAuxEncPolicyCallBack == nullptr) {
    PC_LOG_ERR("pAuxEncPolicyCallBack [%p] is null",
               reinterpret_cast<void *>(pstBasic->pAuxEncPolicyCallBack));
    return stPolicy;
  }
  PC_LOG_INFO("framerate calulate start. skip frame:%u", uiSkipFrame);
  pstBasic->pAuxEncPolicyCallBack(&stIn, 1, uiSkipFrame, &stPolicy.stOut);
  stPolicy.bPolicy = true;
  return stPolicy;
}

// The frame-rate calculation with the callbacks' answer. Channel lock held.
void ApplyFramePolicy(ProjectionClientVelBasic *pstBasic, const FramePolicy &stPolicy,
                      tagMEDIA_CHAN_PARAMS *pstParams, ProjectionClientAuxEncPolicyOut *pstDataOut,
                      const ProjectionClientCommonCaps *pstCaps) {
  if (stPolicy.bScreen) {
    pstBasic->uiScreenWidth = stPolicy.auiScreen[0];
    pstBasic->uiScreenHeight = stPolicy.auiScreen[1];
    pstBasic->uiScreenFps = stPolicy.auiScreen[2];
  }
  if (!stPolicy.bPolicy) return;
  const ProjectionClientAuxEncPolicyOut &stOut = stPolicy.stOut;
  tagMEDIA_VIDEO_CHAN_PARAMS &v = pstParams->stVideoParam;
  v.uiWidth = stOut.uiWidth;
  v.uiHeight = stOut.uiHeight;
  v.uiFrameRate = stOut.uiFrameRate;
  pstParams->uiBandwidth = pstCaps->uiBandwidth;
  if (pstDataOut != nullptr) {
    pstDataOut->uiDataWidth = stOut.uiDataWidth;
    pstDataOut->uiDataHeight = stOut.uiDataHeight;
    pstDataOut->uiDataFrameRate = stOut.uiDataFrameRate;
  }
  PC_LOG_INFO("bIsNewTerminal:%u, %ux%u@%ufps, data:%ux%u@%ufps", 0u, v.uiWidth, v.uiHeight,
              v.uiFrameRate, stOut.uiDataWidth, stOut.uiDataHeight, stOut.uiDataFrameRate);
}

// The capability record into channel parameters with the callbacks' answer. Channel lock held.
void ConvertCaps(ProjectionClientVelBasic *pstBasic, const FramePolicy &stPolicy,
                 tagMEDIA_CHAN_PARAMS *pstParams, ProjectionClientAuxEncPolicyOut *pstDataOut,
                 const ProjectionClientCommonCaps *pstCaps) {
  tagMEDIA_VIDEO_CHAN_PARAMS &v = pstParams->stVideoParam;
  (void)ConvertProto2ChanParam(pstCaps->uiProtocol, &v.enProtocolType);
  (void)ProjectionClientConvertLevel(pstCaps->uiProtocol, pstCaps->uiLevel, &v.usLevel);
  if (pstCaps->uiProfile == 8) {
    v.ucProfile = 100;
  } else if (pstCaps->uiProfile == 64) {
    v.ucProfile = 66;
  } else {
    v.ucProfile = static_cast<uint8_t>(pstCaps->uiProfile & 0xFFu);
  }
  if (pstCaps->uiBandwidth != 0) {
    pstParams->uiBandwidth = pstCaps->uiBandwidth;
    v.uiMaxDataRate = ProjectionClientScaleU32(pstCaps->uiBandwidth, kMaxRateFactor);
  }
  PC_LOG_INFO("daterate avg:%u, max:%u", pstParams->uiBandwidth, v.uiMaxDataRate);
  ApplyFramePolicy(pstBasic, stPolicy, pstParams, pstDataOut, pstCaps);
  v.uiPeerWord2 = pstCaps->uiChanWord1;
  v.uiPeerWord3 = pstCaps->uiChanWord2;
}

uint32_t SkipFrameFlag(const ProjectionClientVelBasic *pstBasic) {
  PlaxScopedLock lock(ProjectionClientChannelLock());
  return pstBasic->bInsertSkipFrame;
}

}  // namespace

void ProjectionClientCalculateFrameRate(tagMEDIA_CHAN_PARAMS *pstParams,
                                        ProjectionClientAuxEncPolicyOut *pstDataOut,
                                        const ProjectionClientCommonCaps *pstCaps) {
  ProjectionClientVelBasic *pstBasic = ProjectionClientGetVelBasic();
  if (pstBasic == nullptr || pstParams == nullptr || pstCaps == nullptr) return;
  const FramePolicy stPolicy = AskFramePolicy(pstBasic, pstCaps, SkipFrameFlag(pstBasic));
  PlaxScopedLock lock(ProjectionClientChannelLock());
  ApplyFramePolicy(pstBasic, stPolicy, pstParams, pstDataOut, pstCaps);
}

void ProjectionClientConvertComCaps2ChanPrams(tagMEDIA_CHAN_PARAMS *pstParams,
                                              ProjectionClientAuxEncPolicyOut *pstDataOut,
                                              const ProjectionClientCommonCaps *pstCaps) {
  ProjectionClientVelBasic *pstBasic = ProjectionClientGetVelBasic();
  if (pstBasic == nullptr || pstParams == nullptr || pstCaps == nullptr) return;
  const FramePolicy stPolicy = AskFramePolicy(pstBasic, pstCaps, SkipFrameFlag(pstBasic));
  PlaxScopedLock lock(ProjectionClientChannelLock());
  ConvertCaps(pstBasic, stPolicy, pstParams, pstDataOut, pstCaps);
}

uint32_t ProjectionClientMediaAdjCommonCaps(ProjectionClientVelBasic *pstBasic,
                                            const ProjectionClientCommonCaps *pstCaps,
                                            int32_t *piFullUpdate) {
  if (pstBasic == nullptr || pstCaps == nullptr) return PROJECTION_E_FAILED;
  // A record with frame rate and profile 0 but a bandwidth changes only the bit rate.
  const bool bBandwidthOnly =
      pstCaps->uiFps == 0 && pstCaps->uiProfile == 0 && pstCaps->uiBandwidth != 0;
  ProjectionClientCommonCaps stNew = *pstCaps;
  bool bCalculate = true;
  if (bBandwidthOnly) {
    PlaxScopedLock lock(ProjectionClientChannelLock());
    PC_LOG_INFO("ssd:%u, sec ctrl bw:%u uiFlowBdw:%u", pstBasic->uiMediaSessionId.load(),
                pstCaps->uiBandwidth, pstBasic->stCommonCaps.uiBandwidth);
    bCalculate = pstCaps->uiBandwidth != pstBasic->stCommonCaps.uiBandwidth;
    stNew = pstBasic->stCommonCaps;
    stNew.uiBandwidth = pstCaps->uiBandwidth;
  }
  // The callbacks are asked before the lock is taken; this thread is the record's one writer
  // of the capabilities, so the answer still fits them when it is taken in.
  FramePolicy stPolicy;
  if (bCalculate) stPolicy = AskFramePolicy(pstBasic, &stNew, pstCaps->uiInsertSkipFrame);
  PlaxScopedLock lock(ProjectionClientChannelLock());
  pstBasic->bEnableEmptyFrame = pstCaps->uiEnableEmptyFrame;
  pstBasic->bInsertSkipFrame = pstCaps->uiInsertSkipFrame;
  if (!bCalculate) return PROJECTION_E_OK;
  ProjectionClientAuxEncPolicyOut stData{};
  pstBasic->stCommonCaps = stNew;
  ConvertCaps(pstBasic, stPolicy, &pstBasic->stChanParams, &stData, &pstBasic->stCommonCaps);
  pstBasic->uiDataWidth = stData.uiDataWidth;
  pstBasic->uiDataHeight = stData.uiDataHeight;
  pstBasic->uiDataFrameRate = stData.uiDataFrameRate;
  if (bBandwidthOnly) {
    AdjustFrameRateByMacroBlockTable(&pstBasic->stChanParams);
    pstBasic->stChanParams.uiBandwidth =
        ProjectionClientScaleU32(pstBasic->stChanParams.uiBandwidth, kBandwidthFactor);
    return PROJECTION_E_OK;
  }
  pstBasic->uiBaseBandwidth = pstBasic->stChanParams.uiBandwidth;
  pstBasic->uiBaseFrameRate = pstBasic->stChanParams.stVideoParam.uiFrameRate;
  pstBasic->bRatesScaled = 0;
  if (piFullUpdate != nullptr) *piFullUpdate = 1;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientGetRealtimeEncParam(uint32_t auiOut[10]) {
  const ProjectionClientVelBasic *pstBasic = ProjectionClientGetVelBasic();
  if (pstBasic == nullptr || auiOut == nullptr) {
    PC_LOG_ERR("pstVelBasic null");
    return PROJECTION_E_FAILED;
  }
  PlaxScopedLock lock(ProjectionClientChannelLock());
  const tagMEDIA_VIDEO_CHAN_PARAMS &v = pstBasic->stChanParams.stVideoParam;
  auiOut[0] = ProjectionClientFormatCode(v.uiWidth, v.uiHeight);
  auiOut[1] = v.uiFrameRate;
  auiOut[2] = v.uiWidth;
  auiOut[3] = v.uiHeight;
  auiOut[5] = 0;
  auiOut[6] = 0;
  auiOut[7] = 0;
  auiOut[8] = pstBasic->uiScreenWidth;
  auiOut[9] = pstBasic->uiScreenHeight;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientGetFinalEncParam(uint32_t auiOut[9]) {
  const ProjectionClientVelBasic *pstBasic = ProjectionClientGetVelBasic();
  if (pstBasic == nullptr || auiOut == nullptr) {
    PC_LOG_ERR("pstVelBasic null");
    return PROJECTION_E_OK;
  }
  PlaxScopedLock lock(ProjectionClientChannelLock());
  const tagMEDIA_VIDEO_CHAN_PARAMS &v = pstBasic->stChanParams.stVideoParam;
  auiOut[0] = v.uiWidth;
  auiOut[1] = v.uiHeight;
  auiOut[2] = v.uiFrameRate;
  auiOut[3] = ProjectionClientChanProto2MsgCode(v.enProtocolType);
  auiOut[4] = pstBasic->uiDataFrameRate;
  auiOut[5] = pstBasic->uiDataWidth;
  auiOut[6] = pstBasic->uiDataHeight;
  auiOut[7] = pstBasic->uiScreenWidth;
  auiOut[8] = pstBasic->uiScreenHeight;
  return PROJECTION_E_OK;
}
