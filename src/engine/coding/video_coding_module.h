// The video coding module, send side: the per-channel bridge between the engine's channel
// classes and the encoders. It holds the send codec (through the codec database), the active
// encoder wrapper, the encoded-frame callback and media optimisation; it takes raw frames,
// applies the drop rules, keeps key-frame requests, turns network feedback into encoder rates
// and traces an encoder status line every second from the process thread.
#ifndef LUMORA_ENGINE_CODING_VIDEO_CODING_MODULE_H
#define LUMORA_ENGINE_CODING_VIDEO_CODING_MODULE_H

#include <atomic>
#include <cstdint>

#include "engine/coding/codec_database.h"
#include "engine/coding/generic_encoder.h"
#include "engine/coding/qm_select.h"
#include "engine/coding/receiver.h"
#include "engine/coding/video_coding_defines.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_defines.h"  // VieStatusType
#include "engine/transport/wrappers/process_thread.h"

namespace vxe_engine {

class CriticalSectionWrapper;

// Channel types of Create: the send module is type 2.
constexpr int kVcmChannelCapture = 1;
constexpr int kVcmChannelSend = 2;

// Threads: the channel classes call every operation from their own threads; the engine's
// process thread calls TimeUntilNextProcess and Process. Locks: m_pSendLock before
// m_pEncoderLock, m_pFrameTypeLock innermost; all recursive. The encoded-frame callback runs on
// the encoder's output thread and takes none of them.
class VideoCodingModule : public Module {
 public:
  static VideoCodingModule *Create(int iId, int iChannelType);
  // Same, with the module's media optimisation given by the caller (owned by the module).
  static VideoCodingModule *Create(int iId, int iChannelType,
                                   VCMMediaOptimizationInterface *pMediaOpt);
  static void Destroy(VideoCodingModule *pModule);
  static uint8_t NumberOfCodecs() { return VCMCodecDataBase::NumberOfCodecs(); }
  static uint32_t IsSupportHardCodec() { return VCMCodecDataBase::IsSupportHardCodec(); }
  static int Codec(uint8_t ucListId, VideoCodec *pCodec);
  static int Codec(VideoCodecType eType, VideoCodec *pCodec);
  // 1 when the NAL unit behind the first start code is a sequence parameter set.
  static int IsH264KeyFrame(const uint8_t *pucData, int iLength);

  ~VideoCodingModule() override = default;

  virtual int InitializeSender() = 0;
  virtual int ResetEncoder() = 0;
  virtual int RegisterSendCodec(const VideoCodec *pCodec, uint32_t uiNumberOfCores,
                                uint32_t uiMaxPayloadSize) = 0;
  virtual int SendCodec(VideoCodec *pCodec) = 0;
  virtual VideoCodecType SendCodec() = 0;
  virtual int RegisterExternalEncoder(VideoEncoder *pEncoder, uint8_t ucPayloadType,
                                      int iInternalSource) = 0;
  virtual int CodecConfigParameters(uint8_t *pucBuffer, int iSize) = 0;
  virtual uint32_t Bitrate() = 0;
  virtual uint32_t FrameRate() = 0;
  virtual int SetEncInitBitrate(int iBitrate) = 0;
  virtual int SetChannelParameters(uint32_t uiAvailableBandWidth, uint8_t ucLossRate,
                                   uint8_t ucResidualPacketLoss, uint16_t usContinuePacketLossMax,
                                   uint16_t usIn2Frm, uint16_t usIn3Frm,
                                   uint8_t ucResidualFrameLoss, uint32_t uiRtt, int iForceUpdate,
                                   int iUseRefSettings) = 0;
  virtual int RegisterTransportCallback(VCMPacketizationCallback *pCallback) = 0;
  virtual int RegisterSendStatisticsCallback(VCMSendStatisticsCallback *pCallback) = 0;
  virtual int RegisterVideoQMCallback(VCMQMSettingsCallback *pCallback) = 0;
  virtual int RegisterFrameTypeCallback(VCMFrameTypeCallback *pCallback) = 0;
  virtual int SetVideoProtection(int iProtection, int iEnable) = 0;
  virtual int AddVideoFrame(VideoFrame &stFrame, const void *pContentMetrics,
                            const CodecSpecificInfo *pInfo) = 0;
  virtual int FrameTypeRequest(FrameType eFrameType) = 0;
  virtual int SetNextFrameRef(short sIndex) = 0;
  virtual int SentFrameCount(VCMFrameCount &stCount) = 0;
  virtual int GetChrEncoderStatistics(VXE_V_ENC_CHR_ENCODE_STATISTICS *pStats) = 0;
  virtual int SetChrEncoderParams(_VXE_V_ENC_VCM_CHR_PARAMS *pParams) = 0;
  virtual int EnableARS(int iOn) = 0;
  virtual int EnableEmptyFrame(int iOn) = 0;
  virtual int SetARSFramerateRange(uint32_t uiMax, uint32_t uiMin) = 0;
  // The sent frame rate and bit rate (kbit/s) of the status type, each rounded; -1 with the
  // outputs untouched for a type other than the four.
  virtual int GetCurRate(VieStatusType eType, int &iFrameRate, int &iBitRate,
                         uint32_t &uiUnused) = 0;
  // Frames and kbit/s put into the encoder since the start over the session time given; -1 for
  // a time of 0.
  virtual int GetEncodingFpsAndRate(uint32_t uiIntervalMs, uint8_t &rucFps, uint16_t &rusKbps) = 0;
  // A configured loss (percent) and frame size (kbit) for the initial protection factors of
  // the FEC method; the selected method's factors go to the protection callback.
  virtual int SetCodecFECLossRate(int iFecMethod, float fLossRate, uint16_t usFrameSize) = 0;
  virtual int GetCurDelay(int &iMax, int &iMin, int &iAverage, int &iLast) = 0;
  virtual int GetCurArsSet(int &iBitRate) = 0;
  virtual int SetDropFrameFlag() = 0;
  virtual int GetEncResizeResolution(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiTimes,
                                     uint32_t &uiOutWidth, uint32_t &uiOutHeight) = 0;
  virtual int GetVideoMotion(double *pd0, double *pd1) = 0;
  virtual int SetChannelSnapshot(int iOn) = 0;
  virtual int SetNeterrLevel(uint32_t uiLevel) = 0;
  virtual int ForceIdrRequest() = 0;
  virtual int SetSessionStarting(int iStarting) = 0;
  virtual int SetConferenceStatus(int iStatus) = 0;
  virtual int GetVideoCodecSps(uint8_t *pucOut, uint32_t uiSize, uint32_t *puiLength) = 0;
  virtual int SetSendCodec(VideoCodec &stCodec) = 0;
  virtual int EnableComplexityControlQP(int iOn) = 0;
  virtual int EnableFastMode(int iOn) = 0;
  virtual int SetThreadNumber(int iCount) = 0;
  virtual int EnableEncMetaData(int iOn) = 0;
  virtual int SetSocketUnsentDataLen(uint32_t uiLength) = 0;
  virtual int SetSkipFrameFlag(signed char cFlag) = 0;
  virtual int SetChannelDataType(int iType) = 0;
  virtual int StopEncoding() = 0;
  virtual int SetKeyFramePeriodAtLowBitrate(int iOn) = 0;
  virtual int SetCodecHighQuality(int iOn) = 0;
  virtual int RegisterProtectionCallback(VCMProtectionCallback *pCallback) = 0;
  virtual int SetResizeMode(VideoRenderDisplayMode eMode) = 0;
  virtual int RegSpecialSource(SpecialSourceModule *pSource) = 0;
  virtual int SetDisplayOrientation(int iOrientation) = 0;
  virtual int SetDisplayMode(VideoRenderDisplayMode eMode) = 0;
  virtual int SetDevOrientation(uint8_t ucOrientation) = 0;
  virtual int SetDisplayMirror(int iHorizontal, int iVertical) = 0;
  virtual int SetDisplayScaleRate(float f0, float f1, float f2) = 0;
  virtual int GetVideoProfile(short *psProfile) = 0;
  virtual int RegisterRecvZudORU(void *p0, void *p1) = 0;
  // Protection and adaptation knobs handed to media optimisation.
  virtual int SetFecType(int iFecMethod) = 0;
  virtual int EnableMultiFrameSEC(int iOn) = 0;
  virtual int SetInitFecFactor(uint8_t ucKey, uint8_t ucDelta, uint8_t ucNrd) = 0;
  virtual int EnableFrameDropper(int iOn) = 0;
  virtual int EnableProtectionType(int iOn) = 0;
  virtual int EnableARSCtrlFec(int iOn) = 0;
  // A list of at most 7 sizes with their frame-rate ranges; the resolution then follows the
  // rate along the list. A count of 0 removes the list. -1 for a bad argument.
  virtual int SetARSFramesizeRange(uint32_t uiCount, const uint32_t *puiWidths,
                                   const uint32_t *puiHeights, const uint32_t *puiMinRates,
                                   const uint32_t *puiMaxRates) = 0;
  virtual int EnableARSCtrlFrameSize(int iOn) = 0;
  virtual int EnableARSCtrlFrameRate(int iOn) = 0;
  virtual int EnableARSCtrlBitRate(int iOn) = 0;
  virtual int EnableComplementVideoARS(int iOn) = 0;

  // Receive side (packet input, retransmission lists, playout delays, statistics).
  virtual int InitializeReceiver() = 0;
  virtual int RegisterReceiveStatisticsCallback(VCMReceiveStatisticsCallback *pCallback) = 0;
  virtual int RegisterFrameStorageCallback(VCMFrameStorageCallback *pCallback) = 0;
  virtual int RegisterPacketRequestCallback(VCMPacketRequestCallback *pCallback) = 0;
  virtual int SetARQWaitPktTime(uint32_t uiMs) = 0;
  // 0, or a negative code of the receivers (-4 for a missing payload with a length).
  virtual int IncomingPacket(const uint8_t *pPayload, uint32_t uiLength,
                             const VxeRTPReceivedHeader &rHeader) = 0;
  virtual int SetMinimumPlayoutDelay(uint32_t uiMs) = 0;
  virtual int SetRenderDelay(uint32_t uiMs) = 0;
  virtual uint32_t Delay() = 0;
  virtual int ReceivedFrameCount(VCMFrameCount &rCount) = 0;
  virtual int GetChrJBStatistics(VXE_V_DEC_CHR_JB_STATISTICS *pStats) = 0;
  virtual int SetReceiveChannelParameters(uint32_t uiRttMs) = 0;
  virtual int SetTSMode(int iRenderBaseTS) = 0;
  virtual int GetSessionRxBrRaw(uint32_t uiIntervalMs, uint16_t &rusBitRate) = 0;
  // size in: the list's capacity, out: its entries. 0; -3 when the list is too small; a
  // needed key frame is requested (that request's result).
  virtual int NackList(uint16_t *pList, uint16_t &rusSize) = 0;
  virtual int RequestSliceLossIndication(uint64_t ullPictureId) = 0;
};

class VideoCodingModuleImpl : public VideoCodingModule, public VCMEncoderSettingCallback {
 public:
  VideoCodingModuleImpl(int iId, int iChannelType, VCMMediaOptimizationInterface *pMediaOpt);
  ~VideoCodingModuleImpl() override;
  VideoCodingModuleImpl(const VideoCodingModuleImpl &) = delete;
  VideoCodingModuleImpl &operator=(const VideoCodingModuleImpl &) = delete;

  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  int InitializeSender() override;
  int ResetEncoder() override;
  int RegisterSendCodec(const VideoCodec *pCodec, uint32_t uiNumberOfCores,
                        uint32_t uiMaxPayloadSize) override;
  int SendCodec(VideoCodec *pCodec) override;
  VideoCodecType SendCodec() override;
  int RegisterExternalEncoder(VideoEncoder *pEncoder, uint8_t ucPayloadType,
                              int iInternalSource) override;
  int CodecConfigParameters(uint8_t *pucBuffer, int iSize) override;
  uint32_t Bitrate() override;
  uint32_t FrameRate() override;
  int SetEncInitBitrate(int iBitrate) override;
  int SetChannelParameters(uint32_t uiAvailableBandWidth, uint8_t ucLossRate,
                           uint8_t ucResidualPacketLoss, uint16_t usContinuePacketLossMax,
                           uint16_t usIn2Frm, uint16_t usIn3Frm, uint8_t ucResidualFrameLoss,
                           uint32_t uiRtt, int iForceUpdate, int iUseRefSettings) override;
  int RegisterTransportCallback(VCMPacketizationCallback *pCallback) override;
  int RegisterSendStatisticsCallback(VCMSendStatisticsCallback *pCallback) override;
  int RegisterVideoQMCallback(VCMQMSettingsCallback *pCallback) override;
  int RegisterFrameTypeCallback(VCMFrameTypeCallback *pCallback) override;
  int SetVideoProtection(int iProtection, int iEnable) override;
  int AddVideoFrame(VideoFrame &stFrame, const void *pContentMetrics,
                    const CodecSpecificInfo *pInfo) override;
  int FrameTypeRequest(FrameType eFrameType) override;
  int SetNextFrameRef(short sIndex) override;
  int SentFrameCount(VCMFrameCount &stCount) override;
  int GetChrEncoderStatistics(VXE_V_ENC_CHR_ENCODE_STATISTICS *pStats) override;
  int SetChrEncoderParams(_VXE_V_ENC_VCM_CHR_PARAMS *pParams) override;
  int EnableARS(int iOn) override;
  int EnableEmptyFrame(int iOn) override;
  int SetARSFramerateRange(uint32_t uiMax, uint32_t uiMin) override;
  int GetCurRate(VieStatusType eType, int &iFrameRate, int &iBitRate, uint32_t &uiUnused) override;
  int GetEncodingFpsAndRate(uint32_t uiIntervalMs, uint8_t &rucFps, uint16_t &rusKbps) override;
  int SetCodecFECLossRate(int iFecMethod, float fLossRate, uint16_t usFrameSize) override;
  // The CPU load threshold media optimisation works against.
  uint32_t GetCpuLoading();
  int GetCurDelay(int &iMax, int &iMin, int &iAverage, int &iLast) override;
  int GetCurArsSet(int &iBitRate) override;
  int SetDropFrameFlag() override;
  int GetEncResizeResolution(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiTimes,
                             uint32_t &uiOutWidth, uint32_t &uiOutHeight) override;
  int GetVideoMotion(double *pd0, double *pd1) override;
  int SetChannelSnapshot(int iOn) override;
  int SetNeterrLevel(uint32_t uiLevel) override;
  int ForceIdrRequest() override;
  int SetSessionStarting(int iStarting) override;
  int SetConferenceStatus(int iStatus) override;
  int GetVideoCodecSps(uint8_t *pucOut, uint32_t uiSize, uint32_t *puiLength) override;
  int SetSendCodec(VideoCodec &stCodec) override;
  int EnableComplexityControlQP(int iOn) override;
  int EnableFastMode(int iOn) override;
  int SetThreadNumber(int iCount) override;
  int EnableEncMetaData(int iOn) override;
  int SetSocketUnsentDataLen(uint32_t uiLength) override;
  int SetSkipFrameFlag(signed char cFlag) override;
  int SetChannelDataType(int iType) override;
  int StopEncoding() override;
  int SetKeyFramePeriodAtLowBitrate(int iOn) override;
  int SetCodecHighQuality(int iOn) override;
  int RegisterProtectionCallback(VCMProtectionCallback *pCallback) override;
  int SetResizeMode(VideoRenderDisplayMode eMode) override;
  int RegSpecialSource(SpecialSourceModule *pSource) override;
  int SetDisplayOrientation(int iOrientation) override;
  int SetDisplayMode(VideoRenderDisplayMode eMode) override;
  int SetDevOrientation(uint8_t) override { return 0; }
  int SetDisplayMirror(int iHorizontal, int iVertical) override;
  int SetDisplayScaleRate(float, float, float) override { return 0; }
  int GetVideoProfile(short *psProfile) override;
  int RegisterRecvZudORU(void *p0, void *p1) override;
  int SetFecType(int iFecMethod) override;
  int EnableMultiFrameSEC(int iOn) override;
  int SetInitFecFactor(uint8_t ucKey, uint8_t ucDelta, uint8_t ucNrd) override;
  int EnableFrameDropper(int iOn) override;
  int EnableProtectionType(int iOn) override;
  int EnableARSCtrlFec(int iOn) override;
  int SetARSFramesizeRange(uint32_t uiCount, const uint32_t *puiWidths, const uint32_t *puiHeights,
                           const uint32_t *puiMinRates, const uint32_t *puiMaxRates) override;
  int EnableARSCtrlFrameSize(int iOn) override;
  int EnableARSCtrlFrameRate(int iOn) override;
  int EnableARSCtrlBitRate(int iOn) override;
  int EnableComplementVideoARS(int iOn) override;
  int InitializeReceiver() override;
  int RegisterReceiveStatisticsCallback(VCMReceiveStatisticsCallback *pCallback) override;
  int RegisterFrameStorageCallback(VCMFrameStorageCallback *pCallback) override;
  int RegisterPacketRequestCallback(VCMPacketRequestCallback *pCallback) override;
  int SetARQWaitPktTime(uint32_t uiMs) override;
  int IncomingPacket(const uint8_t *pPayload, uint32_t uiLength,
                     const VxeRTPReceivedHeader &rHeader) override;
  int SetMinimumPlayoutDelay(uint32_t uiMs) override;
  int SetRenderDelay(uint32_t uiMs) override;
  uint32_t Delay() override;
  int ReceivedFrameCount(VCMFrameCount &rCount) override;
  int GetChrJBStatistics(VXE_V_DEC_CHR_JB_STATISTICS *pStats) override;
  int SetReceiveChannelParameters(uint32_t uiRttMs) override;
  int SetTSMode(int iRenderBaseTS) override;
  int GetSessionRxBrRaw(uint32_t uiIntervalMs, uint16_t &rusBitRate) override;
  int NackList(uint16_t *pList, uint16_t &rusSize) override;
  int RequestSliceLossIndication(uint64_t ullPictureId) override;

  VideoCodingReceiveSide &ReceiveSide() { return m_receiveSide; }
  int Id() const { return m_iId; }
  int GetConferenceStatus() const { return m_iConferenceStatus.load(); }
  // The frame kind the next encode asks for (kVideoFrameNonRef: no key frame wanted).
  FrameType NextFrameType();

 private:
  int ConfigEncoder(VideoCodec &stCodec);
  int SetEncoderNetParameters(uint8_t ucLossRate, uint32_t uiBitRate, int iFirst, int iCpuOnly);
  void ConfigEncoderOnlyByCpuLoading();
  int RequestKeyFrame();
  bool SkipFrame();

  const int m_iId;
  const int m_iChannelType;
  CriticalSectionWrapper *m_pSendLock;
  CriticalSectionWrapper *m_pEncoderLock;
  CriticalSectionWrapper *m_pFrameTypeLock;

  // Guarded by m_pSendLock (the encoder pointer also by m_pEncoderLock for writers).
  VCMCodecDataBase m_codecDataBase;
  VCMGenericEncoder *m_pEncoder = nullptr;
  VCMEncodedFrameCallback m_encodedFrameCallback;
  VCMMediaOptimizationInterface *m_pMediaOpt;
  VideoCodecType m_eCodecType = kVideoCodecUnknown;
  VCMSendStatisticsCallback *m_pSendStatsCallback = nullptr;
  VCMQMSettingsCallback *m_pQmCallback = nullptr;
  VCMProcessTimer m_statusTimer{1000};
  VCMProcessTimer m_cpuTimer{1500};
  VCMProcessTimer m_idleTimer{10};
  VCMProcessTimer m_keyRequestTimer{500};
  uint32_t m_uiFramesAdded = 0;
  uint32_t m_uiInputWidth = 0;
  uint32_t m_uiInputHeight = 0;
  uint32_t m_uiNoDataCount = 0;
  uint32_t m_uiArsMinFrameRate = 0;
  bool m_bChrPending = false;
  _VXE_V_ENC_VCM_CHR_PARAMS m_stChrParams{};
  VXE_V_ENC_CHR_SOFT_ENCODE_PARAMS m_stChrSoft{};
  int64_t m_llLastTime = 0;
  int64_t m_llShouldArriveTime = 0;
  int m_iFirstRateUpdate = 1;
  int m_iCpuOnlyUpdate = 1;
  VCMQmResolutionNew m_qmResolution;
  bool m_bFrameSizeList = false;
  uint32_t m_uiListFrameRate = 0;

  // Guarded by m_pFrameTypeLock.
  FrameType m_eNextFrameType = kVideoFrameNonRef;

  std::atomic<VCMFrameTypeCallback *> m_pFrameTypeCallback{nullptr};
  std::atomic<int> m_iArsEnabled{0};
  std::atomic<int> m_iEmptyFrameEnabled{0};
  std::atomic<int> m_iSendSlowlyFlag{0};
  std::atomic<int> m_iSkipFrameFlag{0};
  std::atomic<int> m_iChannelDataType{0};
  std::atomic<int> m_iEncodingStarted{0};
  std::atomic<int> m_iComplexityControlQP{0};
  std::atomic<int> m_iConferenceStatus{1};
  std::atomic<uint32_t> m_uiSocketUnsentDataLen{0};
  std::atomic<uint32_t> m_uiNetErrLevel{1500};
  std::atomic<int> m_iChannelSnapshot{0};
  std::atomic<int> m_iKeyRequestMode{0};
  std::atomic<bool> m_bKeyRequestPending{false};
  // Stored only.
  std::atomic<int> m_iDisplayOrientation{0};
  std::atomic<int> m_iDisplayMode{0};
  std::atomic<int> m_iMirrorH{0};
  std::atomic<int> m_iMirrorV{0};
  std::atomic<void *> m_pZudORU0{nullptr};
  std::atomic<void *> m_pZudORU1{nullptr};

  // The receivers, their timings and the receive-side callbacks (locked on their own).
  VideoCodingReceiveSide m_receiveSide;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_VIDEO_CODING_MODULE_H
