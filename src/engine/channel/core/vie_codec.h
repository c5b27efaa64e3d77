// The codec sub-interface of the engine: the codec list, a channel's send codec with its validity
// check, and the settings, requests and statistics of the channel's encoder and channel. Every
// channel operation looks the encoder or the channel up under the channel manager's read scope; a
// missing one stores 12104. Results: 0 or -1 unless the comment says otherwise.
//
// Threads: the C interface serialises every call with its API mutex.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_CODEC_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_CODEC_H

#include "engine/channel/core/vie_channel_observers.h"    // ViENetERR, ViENetOK
#include "engine/channel/processing/spatial_resampler.h"  // VideoFrameResampling, ViEUpResample
#include "engine/channel/vxe_v_api.h"
#include "engine/coding/video_codec_types.h"
#include "engine/transport/rtp_rtcp/receiver_fec.h"      // FECMethod
#include "engine/transport/rtp_rtcp/rtp_rtcp_defines.h"  // VieStatusType

namespace vxe_engine {

class VideoEngine;
class DataHook;
class ViEEncoderObserver;

// The encoder's image-scaling kind.
using VieVideoResampling = channel::VideoFrameResampling;

class ViECodec {
 public:
  // The engine's codec sub-interface with its count raised, or null for a null engine.
  static ViECodec *GetInterface(VideoEngine *pVie);

  virtual int Release() = 0;
  // The coding module's count plus 2; -1 with 12000 before Init.
  virtual int NumberOfCodecs() const = 0;
  // 256 when the hardware H.264 encoder can be used, else 0; -1 with 12000 before Init.
  virtual int IsSupportHardCodec() const = 0;
  // 0; -1 with 12000 or 12100 (no codec at that position).
  virtual int GetCodec(unsigned char ucListNumber, VideoCodec &stCodec) const = 0;
  // 0; -1 with 12103 (invalid record), 12104, 12105 (a shared encoder would change its stream)
  // or 12106 (the encoder or channel refused). iChannelDataType 1 marks a data channel; the
  // fourth argument is not used.
  virtual int SetSendCodec(int iChannel, const VideoCodec &stCodec, int iChannelDataType,
                           int iUnused) = 0;
  virtual int EnableH264ComplexityControlQP(int iChannel, int iEnable) = 0;
  virtual int EnableH264FastMode(int iChannel, int iEnable) = 0;
  virtual int SetH264ThreadNum(int iChannel, int iThreads) = 0;
  virtual int GetSendCodec(int iChannel, VideoCodec &stCodec) const = 0;
  virtual int SetResizeMode(int iChannel, int iMode) = 0;
  virtual int SetReceiveFECMethod(int iChannel, FECMethod eMethod) = 0;
  virtual int SetARQWaitPktTime(int iChannel, unsigned short usTime) = 0;
  virtual int GetCodecConfigParameters(int iChannel, unsigned char *pucConfig,
                                       unsigned char &ucSize) const = 0;
  virtual int SetImageScaleStatus(int iChannel, int iEnable) = 0;
  virtual int GetSendCodecStastistics(int iChannel, unsigned int &uiKeyFrames,
                                      unsigned int &uiDeltaFrames) const = 0;
  virtual int GetReceiveCodecStastistics(int iChannel, unsigned int &uiA,
                                         unsigned int &uiB) const = 0;
  virtual int SetChrEncoderParams(int iChannel, _VXE_V_ENC_VCM_CHR_PARAMS *pParams) = 0;
  virtual int SetKeyFrameRequestCallbackStatus(int iChannel, int iEnable) = 0;
  virtual int SetSignalKeyPacketLossStatus(int iChannel, int iEnable, int iOnlyKeyFrames) = 0;
  virtual int RegisterEncoderObserver(int iChannel, ViEEncoderObserver &stObserver) = 0;
  virtual int DeregisterEncoderObserver(int iChannel) = 0;
  virtual int SendKeyFrame(int iChannel) = 0;
  virtual int WaitForFirstKeyFrame(int iChannel, int iWait) = 0;
  virtual int EnableARS(int iChannel, int iEnable) = 0;
  virtual int EnableMotionDetect(int iChannel, int iEnable) = 0;
  virtual int EnableEmptyFrame(int iChannel, int iEnable) = 0;
  virtual int EnableProtectionType(int iChannel, int iEnable) = 0;
  virtual int EnableARSCtrlSize(int iChannel, int iEnable) = 0;
  virtual int EnableARSCtrlFps(int iChannel, int iEnable) = 0;
  virtual int EnableARSCtrlBR(int iChannel, int iEnable) = 0;
  virtual int EnableARSCtrlFec(int iChannel, int iEnable) = 0;
  virtual int EnableComplementVideoARS(int iChannel, int iEnable) = 0;
  // Hands the maximum to the channel's sender; no range check here.
  virtual int SetARSBitrateRange(int iChannel, unsigned int uiStartBitrate,
                                 unsigned int uiMaxBitrate, unsigned int uiMinBitrate) = 0;
  virtual int EnableARSCtrlBandWidth(int iChannel, int iEnable) = 0;
  virtual int SetARSFramerateRange(int iChannel, unsigned int uiMaxFramerate,
                                   unsigned int uiMinFramerate) = 0;
  // The four arrays hold uiCount entries each and are only read during the call.
  virtual int SetARSFramesizeRange(int iChannel, unsigned int uiCount, unsigned int *puiWidths,
                                   unsigned int *puiHeights, unsigned int *puiMinFramerates,
                                   unsigned int *puiMaxFramerates) = 0;
  // The encoder's result; -1 (without a code once the five encoder values are written) when the
  // channel's byte count fails.
  virtual int GetCurEncStatus(int iChannel, VieStatusType eType, unsigned int &uiR1,
                              unsigned int &uiR2, unsigned int &uiR3, unsigned int &uiR4,
                              unsigned int &uiR5, unsigned int &uiBytesLeft) = 0;
  virtual int GetChrEncoderStatistics(int iChannel, ::VXE_V_ENC_CHR_ENCODE_STATISTICS *pStats) = 0;
  virtual int GetEncodingFpsAndRate(int iChannel, unsigned int uiA, unsigned char &ucFps,
                                    unsigned short &usRate, unsigned short &usAckIFrameCnt) = 0;
  virtual int SetSessionStarting(int iChannel, int iStarting) = 0;
  virtual int SetConferenceStatus(int iChannel, int iStatus) = 0;
  virtual int RegisterEncInputDataHook(int iChannel, DataHook &stHook) = 0;
  virtual int DeregisterEncInputDataHook(int iChannel) = 0;
  virtual int RegisterEncOutputDataHook(int iChannel, DataHook &stHook) = 0;
  virtual int DeregisterEncOutputDataHook(int iChannel) = 0;
  virtual int SetEncInPreRecord(int iChannel, DataHook *pHook) = 0;
  virtual int SetEncOutPreRecord(int iChannel, DataHook *pHook) = 0;
  virtual int SetImageScaleType(int iChannel, VieVideoResampling eType) = 0;
  virtual int SetUpResampleCallback(int iChannel, ViEUpResample *pCallback) = 0;
  virtual int SetNeterrLevel(int iChannel, unsigned int uiLevel) = 0;
  virtual int ForceIdrRequest(int iChannel) = 0;
  virtual int EnableMirrorLeftRight(int iChannel, int iEnable) = 0;
  virtual int setDisplayMode(int iChannel, VideoRenderDisplayMode eMode) = 0;
  virtual int SetDevOrientation(int iChannel, unsigned char ucOrientation) = 0;
  virtual int setScaleRate(int iChannel, float fA, float fB, float fC) = 0;
  virtual int MirrorRenderStream(int iChannel, int iA, int iB) = 0;
  virtual int SetDisplayOrientation(int iChannel, int iOrientation) = 0;
  virtual int ResetEncoder(int iChannel) = 0;
  virtual int GetVideoCodecSps(int iChannel, unsigned char *pucBuffer, unsigned int uiSize,
                               unsigned int *puiLength) = 0;
  virtual int RegisterNetERRCallBack(int iChannel, ViENetERR &stCallback) = 0;
  virtual int DeRegisterNetERRCallBack(int iChannel) = 0;
  virtual int RegisterNetOKCallBack(int iChannel, ViENetOK &stCallback) = 0;
  virtual int DeRegisterNetOKCallBack(int iChannel) = 0;
  virtual int EnableMetaData(int iChannel, int iEnable) = 0;

 protected:
  ViECodec() = default;
  virtual ~ViECodec() = default;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_CODEC_H
