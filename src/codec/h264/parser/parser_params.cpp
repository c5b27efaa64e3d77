// Sequence and picture parameter sets of the reference-stream parser. Each set is parsed into a
// local record and stored only when the whole unit passed, so a broken unit never leaves a
// half-written entry behind for later slices.
#include "codec/h264/parser/parser_internal.h"

namespace {

constexpr int32_t kProfileBaseline = 66;
constexpr int32_t kProfileMain = 77;
constexpr int32_t kProfileHigh = 100;
constexpr int32_t kMaxLevel = 51;
constexpr int32_t kLevels[] = {9, 10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51};

bool KnownLevel(int32_t iLevel) {
  for (int32_t i : kLevels) {
    if (i == iLevel) return true;
  }
  return false;
}

#define SPS_FAIL(pObj, code, ...) \
  do {                            \
    DREF_LOG(pObj, __VA_ARGS__);  \
    return (code);                \
  } while (0)

// Parses the fields after the NAL header into *pSps; *piId gets seq_parameter_set_id.
uint32_t decode_sps(tag_DECODER_OBJECT *pObj, tagSPS *pSps, int32_t *piId) {
  tagBIT_STREAM *pBs = &pObj->stBs;
  pSps->iProfileIdc = static_cast<int32_t>(bs_read_n_bits(pBs, 8));
  if (pBs->bError != 0)
    SPS_FAIL(pObj, IQV264DREF_ERR_SLICE, "decode_sps : bit stream exhausted!\n");
  const int32_t iProfile = pSps->iProfileIdc;
  if (iProfile != kProfileBaseline && iProfile != kProfileMain && iProfile != kProfileHigh)
    SPS_FAIL(pObj, IQV264DREF_ERR_PROFILE, "decode_sps : profile_idc is not 66/77/100!\n");
  bs_read_n_bits(pBs, 8);  // three constraint flags and five reserved bits
  pSps->iLevelIdc = static_cast<int32_t>(bs_read_n_bits(pBs, 8));
  if (pSps->iLevelIdc > kMaxLevel)
    SPS_FAIL(pObj, IQV264DREF_ERR_LEVEL, "decode_sps : level_idc exceeds 51!\n");
  if (!KnownLevel(pSps->iLevelIdc))
    SPS_FAIL(pObj, IQV264DREF_ERR_SPS,
             "decode_sps : level_idc is not the value in h.264 white paper ANEX. A!\n");
  const uint32_t uiId = ue_v(pBs);
  if (uiId >= kDrefMaxParamSets)
    SPS_FAIL(pObj, IQV264DREF_ERR_SPS, "decode_sps : sps_id exceeds 15!\n");
  *piId = static_cast<int32_t>(uiId);
  if (iProfile == kProfileHigh) {
    if (ue_v(pBs) != 1)
      SPS_FAIL(pObj, IQV264DREF_ERR_SPS, "decode_sps : chroma_format_idc is not 1!\n");
    if (ue_v(pBs) != 0)
      SPS_FAIL(pObj, IQV264DREF_ERR_SPS, "decode_sps : bit_depth_luma_minus8 is not 0!\n");
    if (ue_v(pBs) != 0)
      SPS_FAIL(pObj, IQV264DREF_ERR_SPS, "decode_sps : bit_depth_chroma_minus8 is not 0!\n");
    if (bs_read_1_bits(pBs) != 0)
      SPS_FAIL(pObj, IQV264DREF_ERR_SPS,
               "decode_sps : qpprime_y_zero_transform_bypass_flag is not 0!\n");
    if (bs_read_1_bits(pBs) != 0) {  // seq_scaling_matrix_present_flag
      for (int32_t i = 0; i < 8; ++i) {
        if (bs_read_1_bits(pBs) != 0) Scaling_List(pBs, i < 6 ? 16 : 64);
      }
    }
  }
  const uint32_t uiLog2FrameNum = ue_v(pBs);
  if (uiLog2FrameNum > 12)
    SPS_FAIL(pObj, IQV264DREF_ERR_SPS, "decode_sps : log2_max_frame_num_minus4 exceeds 12!\n");
  pSps->iLog2MaxFrameNum = static_cast<int32_t>(uiLog2FrameNum) + 4;
  const uint32_t uiPocType = ue_v(pBs);
  if (uiPocType > 2)
    SPS_FAIL(pObj, IQV264DREF_ERR_SPS, "decode_sps : pic_order_cnt_type exceeds 2!\n");
  pSps->iPocType = static_cast<int32_t>(uiPocType);
  if (uiPocType == 0) {
    const uint32_t uiLog2Lsb = ue_v(pBs);
    if (uiLog2Lsb > 12)
      SPS_FAIL(pObj, IQV264DREF_ERR_SPS,
               "decode_sps : log2_max_pic_order_cnt_lsb_minus4 exceeds 12!\n");
    pSps->iLog2MaxPocLsb = static_cast<int32_t>(uiLog2Lsb) + 4;
  } else if (uiPocType == 1) {
    pSps->bDeltaPicOrderAlwaysZero = static_cast<int32_t>(bs_read_1_bits(pBs));
    pSps->iOffsetForNonRefPic = se_v32bit(pBs);
    pSps->iOffsetForTopToBottomField = se_v32bit(pBs);
    const uint32_t uiCycle = ue_v(pBs);
    if (pBs->bError != 0)
      SPS_FAIL(pObj, IQV264DREF_ERR_SLICE, "decode_sps : bit stream exhausted!\n");
    if (uiCycle == 0)
      SPS_FAIL(pObj, IQV264DREF_ERR_SLICE,
               "decode_sps : num_ref_frames_in_pic_order_cnt_cycle can't equal to 0!\n");
    if (uiCycle > kDrefMaxPocCycle)
      SPS_FAIL(pObj, IQV264DREF_ERR_SPS,
               "decode_sps : num_ref_frames_in_pic_order_cnt_cycle exceeds 255!\n");
    pSps->iNumRefFramesInPocCycle = static_cast<int32_t>(uiCycle);
    for (uint32_t i = 0; i < uiCycle; ++i)
      pSps->aiOffsetForRefFrame[i] = se_v32bit(pBs);
  }
  const uint32_t uiRefFrames = ue_v(pBs);
  if (uiRefFrames > kDrefMaxRefFrames)
    SPS_FAIL(pObj, IQV264DREF_ERR_REF_FRAMES, "decode_sps : num_ref_frames exceeds 16!\n");
  pSps->iNumRefFrames = static_cast<int32_t>(uiRefFrames);
  bs_read_1_bits(pBs);  // gaps_in_frame_num_value_allowed_flag: frame_num gaps are not followed
  const uint32_t uiWidth = ue_v(pBs) + 1u;
  const uint32_t uiHeight = ue_v(pBs) + 1u;
  if (pBs->bError != 0)
    SPS_FAIL(pObj, IQV264DREF_ERR_SLICE, "decode_sps : bit stream exhausted!\n");
  if (uiWidth < 2)
    SPS_FAIL(pObj, IQV264DREF_ERR_PIC_SIZE,
             "decode_sps : pic_width_in_mbs_minus1 exceeds the range!\n");
  if (uiHeight < 2)
    SPS_FAIL(pObj, IQV264DREF_ERR_PIC_SIZE,
             "decode_sps : pic_height_in_map_units_minus1 exceeds the range!\n");
  if (static_cast<uint64_t>(uiWidth) * uiHeight > kDrefMaxPicMbs)
    SPS_FAIL(pObj, IQV264DREF_ERR_PIC_SIZE,
             "decode_sps : pic_width_in_mbs_minus1 and pic_height_in_map_units_minus1  exceeds "
             "the range!\n");
  pSps->iWidthMbs = static_cast<int32_t>(uiWidth);
  pSps->iHeightMbs = static_cast<int32_t>(uiHeight);
  if (bs_read_1_bits(pBs) == 0)
    SPS_FAIL(pObj, IQV264DREF_ERR_FIELD, "decode_sps : frame_mbs_only_flag indicates field!\n");
  bs_read_1_bits(pBs);  // direct_8x8_inference_flag
  if (bs_read_1_bits(pBs) != 0) {
    uint32_t auiCrop[4];
    for (uint32_t &ui : auiCrop)
      ui = ue_v(pBs);
    // Each pair may take at most half the coded size (two samples per crop unit).
    const uint64_t ullHalfW = 16ull * uiWidth / 2;
    const uint64_t ullHalfH = 16ull * uiHeight / 2;
    if (static_cast<uint64_t>(auiCrop[0]) + auiCrop[1] > ullHalfW ||
        static_cast<uint64_t>(auiCrop[2]) + auiCrop[3] > ullHalfH)
      SPS_FAIL(pObj, IQV264DREF_ERR_SPS, "decode_sps : crop offsets exceeds limits!\n");
    for (int32_t i = 0; i < 4; ++i)
      pSps->aiCrop[i] = static_cast<int32_t>(auiCrop[i]);
  }
  bs_read_1_bits(pBs);  // vui_parameters_present_flag; the VUI is not needed
  if (pBs->bError != 0)
    SPS_FAIL(pObj, IQV264DREF_ERR_SLICE, "decode_sps : bit stream exhausted!\n");
  return 0;
}

uint32_t decode_pps(tag_DECODER_OBJECT *pObj, tagPPS *pPps, int32_t *piId) {
  tagBIT_STREAM *pBs = &pObj->stBs;
  const uint32_t uiId = ue_v(pBs);
  if (uiId >= kDrefMaxParamSets)
    SPS_FAIL(pObj, IQV264DREF_ERR_PPS, "decode_pps : pps_id exceeds 15!\n");
  *piId = static_cast<int32_t>(uiId);
  const uint32_t uiSpsId = ue_v(pBs);
  if (uiSpsId >= kDrefMaxParamSets)
    SPS_FAIL(pObj, IQV264DREF_ERR_PPS, "decode_pps : sps_id exceeds 15!\n");
  pPps->iSpsId = static_cast<int32_t>(uiSpsId);
  pPps->bCabac = static_cast<int32_t>(bs_read_1_bits(pBs));
  pPps->bBottomFieldPicOrder = static_cast<int32_t>(bs_read_1_bits(pBs));
  const uint32_t uiGroups = ue_v(pBs);
  if (uiGroups > 7)
    SPS_FAIL(pObj, IQV264DREF_ERR_PPS, "decode_pps : num_slice_groups_minus1 exceeds 7!\n");
  if (uiGroups != 0)
    SPS_FAIL(pObj, IQV264DREF_ERR_PPS, "decode_pps : num_slice_groups_minus1 is not 0!\n");
  const uint32_t uiL0 = ue_v(pBs);
  if (uiL0 > 31)
    SPS_FAIL(pObj, IQV264DREF_ERR_PPS, "decode_pps : num_ref_idx_l0_active_minus1 exceeds 31!\n");
  const uint32_t uiL1 = ue_v(pBs);
  if (uiL1 > 31)
    SPS_FAIL(pObj, IQV264DREF_ERR_PPS, "decode_pps : num_ref_idx_l1_active_minus1 exceeds 31!\n");
  pPps->iNumRefIdxL0DefaultMinus1 = static_cast<int32_t>(uiL0);
  pPps->iNumRefIdxL1DefaultMinus1 = static_cast<int32_t>(uiL1);
  if (bs_read_1_bits(pBs) != 0)
    SPS_FAIL(pObj, IQV264DREF_ERR_WEIGHTED, "decode_pps : weighted_pred_flag is not 0!\n");
  if (bs_read_n_bits(pBs, 2) != 0)
    SPS_FAIL(pObj, IQV264DREF_ERR_WEIGHTED, "decode_pps : weighted_bipred_idc is not 0!\n");
  const int32_t iQp = se_v(pBs);
  if (iQp < -26 || iQp > 25)
    SPS_FAIL(pObj, IQV264DREF_ERR_PPS, "decode_pps : pic_init_qp_minus26 exceeds range!\n");
  pPps->iPicInitQpMinus26 = iQp;
  const int32_t iQs = se_v(pBs);
  if (iQs < -26 || iQs > 25)
    SPS_FAIL(pObj, IQV264DREF_ERR_PPS, "decode_pps : pic_init_qs_minus26 exceeds range!\n");
  const int32_t iChroma = se_v(pBs);
  if (iChroma < -12 || iChroma > 12)
    SPS_FAIL(pObj, IQV264DREF_ERR_PPS, "decode_pps : chroma_qp_index_offset exceeds range!\n");
  pPps->bDeblockingControl = static_cast<int32_t>(bs_read_1_bits(pBs));
  bs_read_1_bits(pBs);  // constrained_intra_pred_flag
  pPps->bRedundantPicCntPresent = static_cast<int32_t>(bs_read_1_bits(pBs));
  if (more_rbsp_data(pBs)) {
    const uint32_t uiT8x8 = bs_read_1_bits(pBs);
    if (bs_read_1_bits(pBs) != 0) {  // pic_scaling_matrix_present_flag
      const int32_t iLists = 6 + 2 * static_cast<int32_t>(uiT8x8);
      for (int32_t i = 0; i < iLists; ++i) {
        if (bs_read_1_bits(pBs) != 0) Scaling_List(pBs, i < 6 ? 16 : 64);
      }
    }
    se_v(pBs);  // second_chroma_qp_index_offset
  }
  if (pBs->bError != 0) SPS_FAIL(pObj, IQV264DREF_ERR_PPS, "decode_pps : bit stream exhausted!\n");
  pPps->iNumSliceGroups = static_cast<int32_t>(uiGroups) + 1;
  return 0;
}

}  // namespace

uint32_t decode_sps_nal(tag_DECODER_OBJECT *pObj, int32_t *piSpsId) {
  if (pObj->stCommon.iForbiddenBit != 0)
    SPS_FAIL(pObj, IQV264DREF_ERR_NAL, "decode_sps_nal : forbidden_bit is not 0!\n");
  tagSPS stSps{};
  int32_t iId = 0;
  const uint32_t uiRc = decode_sps(pObj, &stSps, &iId);
  if (uiRc != 0) return uiRc;
  stSps.bValid = 1;
  pObj->astSps[iId] = stSps;
  pObj->iSlicesSinceSps = 0;
  *piSpsId = iId;
  return 0;
}

uint32_t decode_pps_nal(tag_DECODER_OBJECT *pObj) {
  if (pObj->stCommon.iForbiddenBit != 0)
    SPS_FAIL(pObj, IQV264DREF_ERR_NAL, "decode_pps_nal : forbidden_bit is not 0!\n");
  tagPPS stPps{};
  int32_t iId = 0;
  const uint32_t uiRc = decode_pps(pObj, &stPps, &iId);
  if (uiRc != 0) return uiRc;
  stPps.bValid = 1;
  pObj->astPps[iId] = stPps;
  pObj->stCommon.iNumSliceGroups = stPps.iNumSliceGroups;
  return 0;
}
