// Declarations shared by the files of the client's media side (src/projection/media/): the
// screen channel's records and arithmetic, the capture callbacks, the media-data slot and queue,
// and the RTP adapter with its payload cipher. The tests include it too.
#ifndef LUMORA_PROJECTION_MEDIA_PROJECTION_CLIENT_MEDIA_INTERNAL_H
#define LUMORA_PROJECTION_MEDIA_PROJECTION_CLIENT_MEDIA_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "media/media_api.h"
#include "projection/projection_internal.h"

// ---- The receiver's common capability record (body of 21004 and 21008) ---------------------

#define PROJECTION_COMMON_CAPS_LEN 92u

struct ProjectionClientCommonCaps {
  uint32_t uiProtocol;
  uint32_t uiLevel;    // H.241 code
  uint32_t uiProfile;  // H.241 code: 8 High, 64 Baseline
  uint32_t uiFormat;
  uint32_t uiFps;
  uint32_t uiBandwidth;  // kbit/s
  uint32_t uiInsertSkipFrame;
  uint32_t uiEnableEmptyFrame;
  uint32_t uiReverseCtrl;
  char acDataText[16];
  uint32_t uiDataWidth;
  uint32_t uiDataHeight;
  uint32_t uiDataFrameRate;
  uint8_t aucDataTail[16];
  uint32_t uiChanWord1;
  uint32_t uiChanWord2;
  uint8_t ucMouseIsExist;
  uint8_t ucMousePayload;
  uint16_t usMouseMaxFps;
};
static_assert(sizeof(ProjectionClientCommonCaps) == PROJECTION_COMMON_CAPS_LEN, "common caps");
static_assert(offsetof(ProjectionClientCommonCaps, uiDataWidth) == 52, "data width");
static_assert(offsetof(ProjectionClientCommonCaps, uiChanWord1) == 80, "channel words");

// ProjectionClientReadCommonCaps: reads the little-endian record from uiLen received bytes
// (at least 92; more are ignored). 0, or 18 for a null argument or a body under 92 bytes.
uint32_t ProjectionClientReadCommonCaps(const void *pBody, uint32_t uiLen,
                                        ProjectionClientCommonCaps *pstOut);

// ---- Encoder policy records -----------------------------------------------------------------

struct ProjectionClientDataStreamCap {
  char acText[16];
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiFrameRate;
  uint8_t aucTail[16];
};
static_assert(sizeof(ProjectionClientDataStreamCap) == 44, "data-stream part");

struct ProjectionClientAuxEncPolicyIn {
  uint32_t uiProtocol;
  uint32_t uiH264Level;
  uint32_t uiH264Profile;
  uint32_t uiFormat;
  uint32_t uiFrameRate;
  uint32_t uiBandWidth;
  uint32_t uiReverseCtrl;
  ProjectionClientDataStreamCap stDataCap;
};

struct ProjectionClientAuxEncPolicyOut {
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiFrameRate;
  uint32_t uiDataWidth;
  uint32_t uiDataHeight;
  uint32_t uiDataFrameRate;
};

// One H.264 entry of the user caps record.
struct ProjectionClientH264Entry {
  uint8_t isExist;
  uint8_t ucProfile;  // profile_idc
  uint16_t usLevel;   // level_idc
  uint8_t ucPayload;
  uint8_t ucFrameRate;
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint16_t usCustomMaxMbps;
  uint16_t usCustomMaxFs;
};

struct ProjectionClientAuxEncCaps {
  uint32_t uiBandwidth;
  uint8_t bH264Svc;
  uint8_t ucH264Num;
  ProjectionClientH264Entry astH264[4];
  uint32_t uiReverseCtrl;
  ProjectionClientDataStreamCap stDataCap;
  uint8_t aucH265Cap[24];
  uint8_t aucMouseCap[4];
  uint8_t bH264HwSvc;
  uint8_t ucH264HwNum;
  ProjectionClientH264Entry astH264Hw[4];
};

using ProjectionClientCaptureFn = int (*)(uint8_t *pucBuffer, int *piWidth, int *piHeight);
using ProjectionClientScreenInfoFn = void (*)(uint32_t auiInfo[3]);
using ProjectionClientUserCapsFn = void (*)(ProjectionClientAuxEncCaps *pstCaps, int iFlag);
using ProjectionClientPolicyFn = void (*)(const ProjectionClientAuxEncPolicyIn *pstIn, int iFlag,
                                          uint32_t uiSkipFrame,
                                          ProjectionClientAuxEncPolicyOut *pstOut);

// ---- The media side's record ----------------------------------------------------------------

#define PROJECTION_LOCAL_CAPS_LEN 640u

struct ProjectionClientVelBasic {
  ProjectionClientCaptureFn pCaptureFunc;
  ProjectionClientScreenInfoFn pScreenInfoFunc;
  ProjectionClientUserCapsFn pUserSetCapsCallBack;
  ProjectionClientPolicyFn pAuxEncPolicyCallBack;
  uint32_t uiScreenWidth;
  uint32_t uiScreenHeight;
  uint32_t uiScreenFps;
  uint8_t aucLocalCaps[PROJECTION_LOCAL_CAPS_LEN];  // the record sent in 20004, little-endian
  // Read by the control channel's receive thread and the main thread alike.
  std::atomic<uint32_t> uiMediaSessionId;
  std::atomic<uint32_t> bChannelOpen;  // written under the channel lock
  ProjectionClientCommonCaps stCommonCaps;
  uint32_t uiBaseFrameRate;
  uint32_t uiBaseBandwidth;
  uint32_t uiDataWidth;
  uint32_t uiDataHeight;
  uint32_t uiDataFrameRate;
  tagMEDIA_CHAN_PARAMS stChanParams;
  // The receiver's MTU on this connection that the channel took (0: the default), set on the
  // receive thread under the channel lock; every open of the channel applies it again, until the
  // connection's tear-down forgets it.
  std::atomic<uint32_t> uiMtu;
  uint32_t bInsertSkipFrame;
  uint32_t bEnableEmptyFrame;
  // Set once an open has taken the 0.95 share of the bandwidth and maximum data rate; cleared by
  // the next full capability hand-off, so a re-open does not shrink them again.
  uint32_t bRatesScaled;
  uint32_t uiLastIdrMinute;
  uint32_t uiLastIdrSecond;
};

// The record (null before start-up and after shut-down).
ProjectionClientVelBasic *ProjectionClientGetVelBasic(void);

// The channel lock: the record's channel parameters (stChanParams), capabilities (stCommonCaps),
// screen, data and base values and the skip/empty-frame and rates-scaled flags are read and
// written under it, since the control channel's receive thread, the screen-size timer and the
// real-time report timer share them. Not recursive; the capture callbacks are never called under
// it. The functions below marked "channel lock held" expect it taken; the others take it.
PLAX_MUTEX_S *ProjectionClientChannelLock(void);

// Channel parameter defaults, written after every successful session creation.
void ProjectionClientSetDefaultChanParams(tagMEDIA_CHAN_PARAMS *pstParams);

// ---- Frame-rate and level tables ------------------------------------------------------------

struct ProjectionClientFrameAdjustRow {
  uint32_t uiProtocol;
  uint32_t uiPicMBs;
  uint32_t uiBandWidth;  // bit/s
  uint32_t uiFrameRate;
};
static_assert(sizeof(ProjectionClientFrameAdjustRow) == 16, "frame-adjust row");

struct ProjectionClientFrameAdjustTable {
  uint32_t uiTableRowNum;
  ProjectionClientFrameAdjustRow *pstTableParamsSet;  // owned
};

#define PROJECTION_FRAME_TABLE_ROWS 114u
#define PROJECTION_FRAME_TABLE_MAX_ROWS 150u
#define PROJECTION_FORMAT_TABLE_ROWS 90u
#define PROJECTION_FORMAT_NONE 90u
#define PROJECTION_LEVEL_UNKNOWN 203u

const ProjectionClientFrameAdjustRow *ProjectionClientGetFrameSet(uint32_t *puiByteSize);
const ProjectionClientFrameAdjustRow *ProjectionClientGetSkipFrameSet(uint32_t *puiByteSize);
ProjectionClientFrameAdjustTable *ProjectionClientGetFrameAdjustTable(void);
ProjectionClientFrameAdjustTable *ProjectionClientGetSkipFrameAdjustTable(void);
uint32_t ProjectionClientInitAuxFrameAdjustTable(ProjectionClientFrameAdjustTable *pstTable,
                                                 const ProjectionClientFrameAdjustRow *pstSrc,
                                                 uint32_t uiByteSize);
uint32_t ProjectionConfigSetFrameAdjustParamTable(ProjectionClientFrameAdjustTable *pstTable,
                                                  const ProjectionClientFrameAdjustTable *pstSrc,
                                                  uint32_t bQuiet);
void ProjectionClientFreeFrameAdjustTable(ProjectionClientFrameAdjustTable *pstTable);

uint32_t ConvertProto2ChanParam(uint32_t uiCode, uint32_t *puiProtocol);
// The level conversion: writes the channel level for codes other than 2 and 3 (the table's
// level_idc, or 203 for a code not in it); returns the received level.
uint32_t ProjectionClientConvertLevel(uint32_t uiProtocolCode, uint32_t uiLevel,
                                      uint16_t *pusLevel);
// The protocol code of the encoder-parameter message for a channel protocol type.
uint32_t ProjectionClientChanProto2MsgCode(uint32_t uiProtocolType);
// The format code of a picture size: the first row with exactly that size; 90 when none
// matches or the match is row 0.
uint32_t ProjectionClientFormatCode(uint32_t uiWidth, uint32_t uiHeight);
// ProjectionClientScaleU32: uiValue * dFactor as a u32, clamped to 0..UINT32_MAX (a NaN gives
// 0), for values the receiver or the app chooses, whose product may not fit.
uint32_t ProjectionClientScaleU32(uint32_t uiValue, double dFactor);

// Channel lock held (they read the record's base frame rate and skip-frame flag).
void AdjustFrameRateByMacroBlockTable(tagMEDIA_CHAN_PARAMS *pstParams);
void ProjectionClientAdjOpenFrameRate(ProjectionClientVelBasic *pstBasic, uint32_t uiConfState);
void ProjectionClientAdjUpdateFrameRate(tagMEDIA_CHAN_PARAMS *pstParams, uint32_t uiConfState);
// These ask the screen-info and policy callbacks: never called with the channel lock held.
void ProjectionClientCalculateFrameRate(tagMEDIA_CHAN_PARAMS *pstParams,
                                        ProjectionClientAuxEncPolicyOut *pstDataOut,
                                        const ProjectionClientCommonCaps *pstCaps);
void ProjectionClientConvertComCaps2ChanPrams(tagMEDIA_CHAN_PARAMS *pstParams,
                                              ProjectionClientAuxEncPolicyOut *pstDataOut,
                                              const ProjectionClientCommonCaps *pstCaps);
uint32_t ProjectionClientMediaAdjCommonCaps(ProjectionClientVelBasic *pstBasic,
                                            const ProjectionClientCommonCaps *pstCaps,
                                            int32_t *piFullUpdate);
uint32_t ProjectionClientGetRealtimeEncParam(uint32_t auiOut[10]);
uint32_t ProjectionClientGetFinalEncParam(uint32_t auiOut[9]);

// ---- Capture callbacks ----------------------------------------------------------------------

int CaptureScreenForDataStreamCallback(uint8_t *pucBuffer, int *piWidth, int *piHeight);
void CaptureScreenInfoCallback(uint32_t auiInfo[3]);
void SetMediaCapCallBack(ProjectionClientAuxEncCaps *pstCaps, int iFlag);
void SetPolicyCapsCallBack(const ProjectionClientAuxEncPolicyIn *pstIn, int iFlag,
                           uint32_t uiSkipFrame, ProjectionClientAuxEncPolicyOut *pstOut);
uint32_t IsSupport1080PEncode(void);
uint32_t GetVxevPolicy(void);
void GetRecordScreenSize(double *pdWidth, double *pdHeight);
uint32_t IsIpadDevice(void);

// ---- Media data -----------------------------------------------------------------------------

#define PROJECTION_AUDIO_QUEUE_MAX 11u      // a push onto more than 10 queued chunks drops one
#define PROJECTION_AUDIO_STEP_MAX 101u      // chunks handed over in one step of the thread
#define PROJECTION_MEDIA_DATA_PERIOD_MS 2u  // the media-data thread's step

uint32_t ProjectionClientVideoDataPop(uint8_t *pucBuffer, int *piWidth, int *piHeight);
uint32_t ProjectionClientMediaDataPlayStart(void);
uint32_t ProjectionClientMediaDataPlayStop(void);
void ProjectionClientSetScreenData(uint32_t uiWidth, uint32_t uiHeight);
void ProjectionClientGetScreenData(uint32_t *puiWidth, uint32_t *puiHeight);
float GetDisplayScale(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiConfState);
// Queued audio chunks (for tests and diagnostics).
uint32_t ProjectionClientAudioQueueLength(void);

// ---- RTP adapter ----------------------------------------------------------------------------

#define PROJECTION_RTP_LOCAL_PORT 2222u
#define PROJECTION_RTP_BIND_TRIES 10u
#define PROJECTION_RTP_ENC_CAPACITY 2036u
#define PROJECTION_AUDIO_PIECE 1400u
#define PROJECTION_RTP_EXT_LEN 16u

// The payload cipher of one connection: one context, re-initialised for every payload.
// Mode 0 AES-256-OFB, 1 AES-256-CBC (PKCS#7).
class ProjectionClientPayloadCipher;
ProjectionClientPayloadCipher *ProjectionClientCipherCreate(void);
void ProjectionClientCipherFree(ProjectionClientPayloadCipher *pCipher);
// ProjectionClientEncrypt: encrypts uiLen bytes into pucOut (capacity *puiOutLen on entry,
// output length on return) with the 32-byte key and the 16-byte IV. 0, or 1 for a null
// argument, a wrong key or IV length, a short output, an unknown mode or a failed step.
uint32_t ProjectionClientEncrypt(ProjectionClientPayloadCipher *pCipher, uint32_t uiMode,
                                 const uint8_t *pucKey, uint32_t uiKeyLen, const uint8_t *pucIv,
                                 uint32_t uiIvLen, const uint8_t *pucIn, uint32_t uiLen,
                                 uint8_t *pucOut, uint32_t *puiOutLen);
uint32_t ProjectionClientGetEncryptLen(uint32_t uiLen);

uint32_t VelPackEncryptData(const uint8_t *pucIn, uint32_t uiLen, uint8_t *pucOut,
                            uint32_t *puiCapacity, uint32_t *puiSlot);
uint32_t ProjectionClientRtpSetAudioSwitch(uint32_t uiOn);
uint32_t ProjectionClientRtpGetOrgEncyptMode(void);
uint32_t ProjectionClientRtpGetEncyptMode(void);
uint32_t ProjectionClientSendVelAuxData(uint8_t *pucPacket, uint32_t uiLength, void *pInfo,
                                        void *pContext);
int ProjectionClientSendVelAuxDataFn(uint8_t *pucPacket, uint32_t uiLength, void *pInfo,
                                     void *pContext);
void ProjectionClientAudioCallback(const uint8_t *pucChunk, uint32_t uiLength);
uint32_t ProjectClientMouseDataSendToServer(uint8_t *pucData, uint32_t uiLength);
int ProjectClientMouseDataSendFn(uint8_t *pucData, uint32_t uiLength);
uint32_t ProjectionClientSetMoveState(uint32_t uiState);
int ProjectionClientSetMoveStateFn(uint32_t uiState);
// The local RTP port the adapter bound (0 without an adapter).
uint32_t ProjectionClientRtpLocalPort(void);
// The adapter's handles for tests: 0 video, 1 audio, 2 mouse, 3 RTCP, 4 transport.
uint64_t ProjectionClientRtpHandle(uint32_t uiWhich);

#endif  // LUMORA_PROJECTION_MEDIA_PROJECTION_CLIENT_MEDIA_INTERNAL_H
