// The parameter model of one video channel: CMediaVideoParams and its parts, with their
// defaults, member-wise assignment and the copies into the video channel module's open record.
// The service holds one tree for the main video channel and one for the data channel.
#ifndef LUMORA_MEDIA_MEDIA_VIDEO_PARAMS_H
#define LUMORA_MEDIA_MEDIA_VIDEO_PARAMS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/media_api.h"
#include "mmv/mmv_api.h"

// Channel bits of the open switch (the adapter's): which parts Copy takes.
constexpr uint32_t kMediaSwitchLocalRender = 0x2;
constexpr uint32_t kMediaSwitchEncoder = 0x4;
constexpr uint32_t kMediaSwitchDecoder = 0x8;
constexpr uint32_t kMediaSwitchRemoteRender = 0x10;

// Stream source types of a codec.
constexpr uint32_t kMediaStreamSrcVelAux = 3;   // the projection stream
constexpr uint32_t kMediaStreamSrcDataAux = 4;  // the data-aux stream
constexpr uint32_t kMediaStreamSrcDefault = 5;

constexpr uint32_t kMediaAddrIpv4 = 2;
constexpr uint32_t kMediaAddrIpv6 = 23;
constexpr uint32_t kMediaDeviceData = 16;  // frames pulled from the application
constexpr uint32_t kMediaDeviceCamera = 1;
constexpr uint32_t kMediaDeviceFile = 4;

constexpr uint32_t kMediaDecPtMax = 18;
constexpr uint32_t kMediaSvcLayerMax = 7;
constexpr uint32_t kMediaResolutionMax = 4;
constexpr uint32_t kMediaPtPairMax = 7;
constexpr uint32_t kMediaOpenBlockLen = 60;
// The engine's format code of a frame that is an 8-byte pixel-buffer reference.
constexpr uint32_t kMediaRawTypePixelBuffer = 301;
// The word of the open record's fourth group that makes the module hand on RTP packets.
constexpr uint32_t kMediaUseRtpWord = 3;
constexpr uint32_t kMediaParamsReservedLen = 4608;

class CMediaTransAddr {
 public:
  virtual ~CMediaTransAddr() = default;
  std::string m_strAddr;
  uint32_t m_uiAddrType = kMediaAddrIpv4;
  uint32_t m_uiReserved = 0;
  uint32_t m_uiAddrWord = 0;
  uint16_t m_usRtpPort = 0;
  uint16_t m_usRtcpPort = 0;
  uint16_t m_usPortMin = 0;
  uint16_t m_usPortMax = 0;
};

class CMediaVideoRect {
 public:
  virtual ~CMediaVideoRect() = default;
  void Copy(tagMMVRECT *pstDst, const CMediaVideoRect *pSrc) const;
  uint32_t m_uiLeft = 0;
  uint32_t m_uiTop = 0;
  uint32_t m_uiWidth = 640;
  uint32_t m_uiHeight = 480;
};

// Render mask bits (m_uiParamMask).
constexpr uint32_t kMediaRenderWindow = 0x1;
constexpr uint32_t kMediaRenderDisplay = 0x2;
constexpr uint32_t kMediaRenderMirror = 0x4;
constexpr uint32_t kMediaRenderRotate = 0x8;
constexpr uint32_t kMediaRenderImage = 0x10;

class CMediaVideoRender {
 public:
  virtual ~CMediaVideoRender() = default;
  void Copy(tagMMVRENDER *pstDst, const CMediaVideoRender *pSrc) const;
  uint32_t m_uiParamMask = 0;
  void *m_pRender = nullptr;
  CMediaVideoRect m_stRect;
  CMediaVideoRect m_stRect2;
  std::string m_strImagePath;
  uint32_t m_uiDisplayType = 0;
  uint32_t m_uiMirrorType = 0;
  uint32_t m_uiRotate = 0;
};

class CMediaVideoDevice {
 public:
  virtual ~CMediaVideoDevice() = default;
  void Copy(tagMMVDEVICE *pstDst, const CMediaVideoDevice *pSrc) const;
  uint32_t m_uiFlag = 0;      // 1 camera, 4 file, 16 data
  uint64_t m_ulDeviceId = 0;  // camera id, or the data source's frame-pull function
  uint32_t m_uiRotation = 0;
  MEDIA_VEL_AUX_SEND_FUNC m_pfnVelAuxSend = nullptr;
  void *m_pfnResolution = nullptr;
  uint32_t m_uiDeviceWord = 0;
  std::string m_strFileName;
  uint32_t m_uiNoCap = 0;
  MEDIA_VEL_MOUSE_SEND_FUNC m_pfnMouseSend = nullptr;
  MEDIA_VEL_FRAME_MOVE_STATE_FUNC m_pfnFrMvState = nullptr;
};

struct CMediaSvcLayer {
  uint32_t auiWord[4];
};
struct CMediaResolutionLevel {
  uint32_t auiWord[8];  // the first six go to the record
};

class CMediaVideoCodec {
 public:
  virtual ~CMediaVideoCodec() = default;
  void Copy(tagMMVCODEC *pstDst, const CMediaVideoCodec *pSrc) const;

  uint32_t m_bLocalPreview = 0;
  uint32_t m_uiStreamSrcType = kMediaStreamSrcDefault;
  uint32_t m_uiProtocol = 0;
  uint32_t m_uiAuxProtocol = 6;
  uint32_t m_uiCodecWord = 0;
  std::string m_strCodecName;
  uint32_t m_uiPayloadType = 0;
  uint16_t m_usFrameSize = 0;
  uint32_t m_uiWidth = 0;
  uint32_t m_uiHeight = 0;
  uint32_t m_uiCamWidth = 0;
  uint32_t m_uiCamHeight = 0;
  uint32_t m_uiCamFps = 0;
  uint16_t m_usMinFrameSize = 0;
  uint32_t m_uiMinWidth = 0;
  uint32_t m_uiMinHeight = 0;
  uint32_t m_uiBandwidth = 256;
  uint32_t m_uiMinBitrate = 64;
  uint32_t m_uiMaxBitrate = 1500;
  uint32_t m_uiMaxBandwidth = 512;
  uint32_t m_uiFrameRate = 15;
  uint32_t m_uiMinFrameRate = 1;
  uint32_t m_uiCodecFlag = 200;
  uint32_t m_uiEncryptBandwidth = 0;
  uint16_t m_usProfile = 66;
  uint16_t m_usLevel = 0;
  uint32_t m_uiPacketMode = 0;
  uint64_t m_ulAuxFormatCap = 0xFFFFFFFFull;
  uint32_t m_bIsVirtual = 0;
  uint32_t m_uiLineBandwidth = 0;
  uint32_t m_uiPeerWord = 0;
  uint32_t m_bPeerIsMCU = 0;
  uint32_t m_bPeerIsKdX0 = 0;
  uint32_t m_uiComplexityCtrl = 0;
  uint32_t m_uiFirResponeInterval = 0;
  uint32_t m_uiPeerWord2 = 0;
  uint32_t m_uiPeerWord3 = 0;
  uint16_t m_ausDecParam2[kMediaDecPtMax] = {};
  uint16_t m_ausDecPt[kMediaDecPtMax] = {};
  uint16_t m_ausDecParam1[kMediaDecPtMax] = {};
  uint32_t m_aulDecParam1[kMediaDecPtMax] = {};
  uint32_t m_aulDecParam2[kMediaDecPtMax] = {};
  uint32_t m_aulDecParam3[kMediaDecPtMax] = {};
  uint16_t m_usDecPtNum = 0;
  uint32_t m_uiCodecWord3 = 0;
  uint32_t m_bIsEnableARQ = 0;
  uint32_t m_uiFecParam2 = 0;
  uint32_t m_uiFecParam1 = 0;
  uint32_t m_uiSendFecType = 0;
  uint8_t m_ucFecIRedRate = 64;
  uint8_t m_ucFecXRedRate = 64;
  float m_fLossRate = 20.0f;
  uint16_t m_usKeyInterval = 10;
  uint32_t m_uiEncWord = 1;
  uint16_t m_usHDCodec = 0;
  uint64_t m_ulCodecWord4 = 0;
  uint32_t m_bSvc = 0;
  uint32_t m_uiSvcLayerNum = 0;
  CMediaSvcLayer m_astSvcLayer[kMediaSvcLayerMax] = {};
  uint32_t m_uiSvcIndex = 0;
  uint32_t m_uiResolutionNum = 0;
  CMediaResolutionLevel m_astResolution[kMediaResolutionMax] = {};
  uint32_t m_uiTailWord1 = 2;
  uint32_t m_uiTailWord2 = 1;
  uint32_t m_uiTailWord3 = 0;
};

// SRTP key material of the channel; only assigned, never copied into a record.
class CMediaSrtpInfo {
 public:
  virtual ~CMediaSrtpInfo() = default;
  uint32_t m_bEnable = 0;
  uint8_t m_acKey1[64] = {};
  uint32_t m_auiWord1[4] = {};
  uint8_t m_acKey2[64] = {};
  uint32_t m_auiWord2[4] = {};
};

// Media-security parameters of the channel; only assigned.
class CMediaSecsInfo {
 public:
  virtual ~CMediaSecsInfo() = default;
  uint32_t m_auiWord1[3] = {};
  uint8_t m_aucBlock1[64] = {};
  uint32_t m_auiWord2[3] = {};
  uint8_t m_aucBlock2[64] = {};
  uint32_t m_uiWord3 = 0;
  uint8_t m_aucByte[2] = {};
  uint32_t m_auiWord4[2] = {};
  uint8_t m_aucBlock3[64] = {};
  uint32_t m_auiWord5[3] = {};
  uint8_t m_aucBlock4[64] = {};
  uint32_t m_uiWord6 = 0;
};

class CMediaVideoTrans {
 public:
  virtual ~CMediaVideoTrans() = default;
  void Copy(tagMMVTRANS *pstDst, const CMediaVideoTrans *pSrc) const;
  uint32_t m_uiTransWord0 = 0;
  CMediaTransAddr m_stLocal;
  CMediaTransAddr m_stRemote;
  int16_t m_sQos = -1;  // -1: none
  uint32_t m_uiOption = 0;
  uint32_t m_uiForceIdrInfo = 0;
  uint32_t m_bSrtp = 0;
  uint32_t m_bVideoSrtpCryptoEnabled = 0;
  uint32_t m_bSecs = 0;
  uint32_t m_uiTransWord1 = 0;
  uint32_t m_bInsertSkipFrame = 0;
  uint32_t m_bEnableEmptyFrame = 0;
  uint32_t m_bUseRtcpFir = 0;
  uint32_t m_bUseRtcpPli = 0;
  uint32_t m_bUseRtcpNack = 0;
  uint32_t m_uiMtu = 1500;
  uint32_t m_uiTransWord2 = 0;
  uint32_t m_bEnableRtcpIFrame = 1;
  uint32_t m_bRmtLyncGate = 0;
  uint32_t m_uiTransWord3 = 0;
  uint32_t m_uiTransWord4 = 0;
  uint32_t m_uiTransWord5 = 0;
  CMediaSrtpInfo m_stSrtpInfo;
  CMediaSecsInfo m_stSecsInfo;
};

class CMediaVideoOrient {
 public:
  virtual ~CMediaVideoOrient() = default;
  uint64_t m_ulOrient1 = 0;
  uint64_t m_ulOrient2 = 0;
};

// What the second-video channel last reported in its media information report: texts 1 to 4,
// values 1 to 17 and counters 1 to 3, each counted in declaration order.
class CMediaVideoRTInfo {
 public:
  virtual ~CMediaVideoRTInfo() = default;
  std::string m_strEncResolution;  // text 1
  std::string m_strEncProfile;     // text 2
  uint32_t m_uiEncWidth = 0;       // value 1
  uint32_t m_uiEncHeight = 0;      // value 2
  uint32_t m_uiEncFrameRate = 0;   // value 3
  uint32_t m_uiEncReportWord = 1;  // value 4
  uint32_t m_uiEncBitRate = 0;     // value 5, bit/s
  uint32_t m_uiNetValue4 = 0;      // value 6
  uint32_t m_uiNetValue5 = 0;      // value 7
  uint32_t m_uiNetValue6 = 0;      // value 8
  std::string m_strDecResolution;  // text 3
  std::string m_strDecProfile;     // text 4
  uint32_t m_uiDecValue2 = 0;      // value 9
  uint32_t m_uiDecValue3 = 0;      // value 10
  uint32_t m_uiDecValue1 = 0;      // value 11
  uint32_t m_uiDecReportWord = 1;  // value 12
  uint32_t m_uiDecBitRate = 0;     // value 13, bit/s
  uint32_t m_uiDecValue4 = 0;      // value 14
  uint32_t m_uiNetValue1 = 0;      // value 15
  uint32_t m_uiNetValue2 = 0;      // value 16
  uint32_t m_uiNetValue3 = 0;      // value 17
  uint64_t m_aulCounter[3] = {};   // counters 1 to 3; not filled by the service
  uint32_t m_uiRtWord = 0;
};

class CMediaVideoParams {
 public:
  virtual ~CMediaVideoParams() = default;
  // Copy: fills the open record (constructed with its defaults by the caller) from pSrc; the
  // switch selects decoder and remote render (0x8), remote render (0x10), encoder (0x4) and
  // local render (0x2); device, transport and the open words are always taken.
  void Copy(tagMMVOPENPARAMS *pstDst, const CMediaVideoParams *pSrc, uint32_t uiSwitch) const;

  uint64_t m_ulParamWord0 = 0;
  uint64_t m_ulParamWord1 = 0;
  uint64_t m_ulParamWord2 = 0;
  CMediaVideoDevice m_stDevice;
  CMediaVideoCodec m_stEncoder;
  CMediaVideoCodec m_stDecoder;
  CMediaVideoTrans m_stTrans;
  CMediaVideoRender m_stLocalRender;
  CMediaVideoRender m_stRemoteRender;
  CMediaVideoRTInfo m_stRTInfo;
  CMediaVideoOrient m_stOrient;
  void *m_pSocket = nullptr;  // the socket record of the last pre-open
  MMVEventCallback m_pfnEvent = nullptr;
  void *m_pUserData = nullptr;
  int32_t m_iParamWord = -1;
  uint32_t m_auiParamWord1[2] = {};
  uint32_t m_uiChanWord = 0;
  uint32_t m_auiParamWord2[3] = {};
  uint32_t m_uiCallId = 0;
  uint32_t m_bIsData = 0;  // 1 for the data channel
  uint32_t m_uiParamFlags = 0;
  uint32_t m_uiTmmbrValue1 = 0;
  uint32_t m_uiTmmbrValue2 = 0;
  uint32_t m_bTmmbrEnabled = 0;
  uint32_t m_uiOpenWord1 = 0;
  uint32_t m_uiParamWord3 = 0;
  uint32_t m_uiKeepAliveInterval = 0;
  uint32_t m_uiSceneWord = 0;
  uint32_t m_uiOpenWord3 = 0;
  uint8_t m_aucReserved[kMediaParamsReservedLen] = {};
  uint32_t m_astPtPair[kMediaPtPairMax][2] = {};
  uint8_t m_stOpenBlock[kMediaOpenBlockLen] = {};
  uint32_t m_uiOpenWord2 = 0;
  uint32_t m_auiOpenWord4[4] = {};
  uint32_t m_uiParamWord4 = 0;
  uint32_t m_uiOpenWord5 = 0;
};

class CMediaVideoCaptureCaps {
 public:
  virtual ~CMediaVideoCaptureCaps() = default;
  void Convert(const tagMMVCAPTURECAPS &rstCaps);
  std::string m_strName;
  uint32_t m_uiDeviceId = 0;
  uint32_t m_uiIndex = 0;
  uint64_t m_ulCapsWord = 0;
};

class CMediaVideoCodecCaps {
 public:
  virtual ~CMediaVideoCodecCaps() = default;
  void Convert(const tagMMVCODECCAPS &rstCaps);
  std::string m_strName;
  uint32_t m_uiPayloadType = 0;
  uint16_t m_usHDEncoder = 0;
  uint16_t m_usHDDecoder = 0;
};

class CMediaVideoDeviceCapsList {
 public:
  virtual ~CMediaVideoDeviceCapsList() = default;
  // A new capability converted from the record and appended; null without memory.
  CMediaVideoCaptureCaps *AddDeviceCaps(const tagMMVCAPTURECAPS &rstCaps);
  void Clear();
  std::vector<std::unique_ptr<CMediaVideoCaptureCaps>> m_vecCaps;
  uint32_t m_uiCount = 0;  // the adapter resets and counts it
};

class CMediaVideoCodecCapsList {
 public:
  virtual ~CMediaVideoCodecCapsList() = default;
  CMediaVideoCodecCaps *AddCodecCaps(const tagMMVCODECCAPS &rstCaps);
  void Clear();
  std::vector<std::unique_ptr<CMediaVideoCodecCaps>> m_vecCaps;
};

#endif  // LUMORA_MEDIA_MEDIA_VIDEO_PARAMS_H
