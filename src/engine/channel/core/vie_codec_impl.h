// ViECodecImpl: the engine object's implementation of ViECodec (vie_codec.h).
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_CODEC_IMPL_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_CODEC_IMPL_H

#include "engine/channel/core/vie_codec.h"
#include "engine/channel/core/vie_ref_count.h"
#include "engine/channel/core/vie_shared_data.h"

namespace vxe_engine {

class ViECodecImpl : public virtual ViESharedData, public ViECodec, public ViERefCount {
 public:
  int Release() override;
  int NumberOfCodecs() const override;
  int IsSupportHardCodec() const override;
  int GetCodec(unsigned char ucListNumber, VideoCodec &stCodec) const override;
  int SetSendCodec(int iChannel, const VideoCodec &stCodec, int iChannelDataType,
                   int iUnused) override;
  int EnableH264ComplexityControlQP(int iChannel, int iEnable) override;
  int EnableH264FastMode(int iChannel, int iEnable) override;
  int SetH264ThreadNum(int iChannel, int iThreads) override;
  int GetSendCodec(int iChannel, VideoCodec &stCodec) const override;
  int SetResizeMode(int iChannel, int iMode) override;
  int SetReceiveFECMethod(int iChannel, FECMethod eMethod) override;
  int SetARQWaitPktTime(int iChannel, unsigned short usTime) override;
  int GetCodecConfigParameters(int iChannel, unsigned char *pucConfig,
                               unsigned char &ucSize) const override;
  int SetImageScaleStatus(int iChannel, int iEnable) override;
  int GetSendCodecStastistics(int iChannel, unsigned int &uiKeyFrames,
                              unsigned int &uiDeltaFrames) const override;
  int GetReceiveCodecStastistics(int iChannel, unsigned int &uiA, unsigned int &uiB) const override;
  int SetChrEncoderParams(int iChannel, _VXE_V_ENC_VCM_CHR_PARAMS *pParams) override;
  int SetKeyFrameRequestCallbackStatus(int iChannel, int iEnable) override;
  int SetSignalKeyPacketLossStatus(int iChannel, int iEnable, int iOnlyKeyFrames) override;
  int RegisterEncoderObserver(int iChannel, ViEEncoderObserver &stObserver) override;
  int DeregisterEncoderObserver(int iChannel) override;
  int SendKeyFrame(int iChannel) override;
  int WaitForFirstKeyFrame(int iChannel, int iWait) override;
  int EnableARS(int iChannel, int iEnable) override;
  int EnableMotionDetect(int iChannel, int iEnable) override;
  int EnableEmptyFrame(int iChannel, int iEnable) override;
  int EnableProtectionType(int iChannel, int iEnable) override;
  int EnableARSCtrlSize(int iChannel, int iEnable) override;
  int EnableARSCtrlFps(int iChannel, int iEnable) override;
  int EnableARSCtrlBR(int iChannel, int iEnable) override;
  int EnableARSCtrlFec(int iChannel, int iEnable) override;
  int EnableComplementVideoARS(int iChannel, int iEnable) override;
  int SetARSBitrateRange(int iChannel, unsigned int uiStartBitrate, unsigned int uiMaxBitrate,
                         unsigned int uiMinBitrate) override;
  int EnableARSCtrlBandWidth(int iChannel, int iEnable) override;
  int SetARSFramerateRange(int iChannel, unsigned int uiMaxFramerate,
                           unsigned int uiMinFramerate) override;
  int SetARSFramesizeRange(int iChannel, unsigned int uiCount, unsigned int *puiWidths,
                           unsigned int *puiHeights, unsigned int *puiMinFramerates,
                           unsigned int *puiMaxFramerates) override;
  int GetCurEncStatus(int iChannel, VieStatusType eType, unsigned int &uiR1, unsigned int &uiR2,
                      unsigned int &uiR3, unsigned int &uiR4, unsigned int &uiR5,
                      unsigned int &uiBytesLeft) override;
  int GetChrEncoderStatistics(int iChannel, ::VXE_V_ENC_CHR_ENCODE_STATISTICS *pStats) override;
  int GetEncodingFpsAndRate(int iChannel, unsigned int uiA, unsigned char &ucFps,
                            unsigned short &usRate, unsigned short &usAckIFrameCnt) override;
  int SetSessionStarting(int iChannel, int iStarting) override;
  int SetConferenceStatus(int iChannel, int iStatus) override;
  int RegisterEncInputDataHook(int iChannel, DataHook &stHook) override;
  int DeregisterEncInputDataHook(int iChannel) override;
  int RegisterEncOutputDataHook(int iChannel, DataHook &stHook) override;
  int DeregisterEncOutputDataHook(int iChannel) override;
  int SetEncInPreRecord(int iChannel, DataHook *pHook) override;
  int SetEncOutPreRecord(int iChannel, DataHook *pHook) override;
  int SetImageScaleType(int iChannel, VieVideoResampling eType) override;
  int SetUpResampleCallback(int iChannel, ViEUpResample *pCallback) override;
  int SetNeterrLevel(int iChannel, unsigned int uiLevel) override;
  int ForceIdrRequest(int iChannel) override;
  int EnableMirrorLeftRight(int iChannel, int iEnable) override;
  int setDisplayMode(int iChannel, VideoRenderDisplayMode eMode) override;
  int SetDevOrientation(int iChannel, unsigned char ucOrientation) override;
  int setScaleRate(int iChannel, float fA, float fB, float fC) override;
  int MirrorRenderStream(int iChannel, int iA, int iB) override;
  int SetDisplayOrientation(int iChannel, int iOrientation) override;
  int ResetEncoder(int iChannel) override;
  int GetVideoCodecSps(int iChannel, unsigned char *pucBuffer, unsigned int uiSize,
                       unsigned int *puiLength) override;
  int RegisterNetERRCallBack(int iChannel, ViENetERR &stCallback) override;
  int DeRegisterNetERRCallBack(int iChannel) override;
  int RegisterNetOKCallBack(int iChannel, ViENetOK &stCallback) override;
  int DeRegisterNetOKCallBack(int iChannel) override;
  int EnableMetaData(int iChannel, int iEnable) override;
  // Behind the interface's operations: the channel's encoder's content-analysis switch; 0, or -1
  // with 12104.
  virtual int EnableCA(int iChannel, int iEnable);

  // The send-codec check: the payload name fits the type, the payload type is at most 127 and
  // the size lies within the type's limits.
  static bool CodecValid(const VideoCodec &stCodec);

 protected:
  ViECodecImpl();
  ~ViECodecImpl() override;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_CODEC_IMPL_H
