// The base sub-interface of the engine: initialisation, channel creation and deletion, the start
// and stop of sending, the application state and a few per-channel switches. Every operation
// returns 0 or -1 and stores one engine error code (vie_defines.h) in the last-error word on
// failure, unless its comment says otherwise.
//
// Threads: the C interface serialises every call with its API mutex; the channel-manager scope of
// each call keeps its channel alive while it is used.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_BASE_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_BASE_H

#include "engine/channel/core/vie_channel_manager.h"  // _VXE_V_CHANNEL_DATATYPE_INSIDE

namespace vxe_engine {

class VideoEngine;

// Observer of the base interface; nothing is ever reported to it.
class ViEBaseObserver {
 public:
  virtual ~ViEBaseObserver() = default;
};

class ViEBase {
 public:
  // The engine's base sub-interface with its count raised, or null for a null engine.
  static ViEBase *GetInterface(VideoEngine *pVie);

  // Lowers the count: the count left, or -1 with 12003 when released too often.
  virtual int Release() = 0;
  // 0; -1 without a code when already initialised.
  virtual int Init() = 0;
  // Writes the new id into iChannel: 0; -1 with 12000 (not initialised) or 12001 (iChannel = -1).
  virtual int CreateChannel(int &iChannel, _VXE_V_CHANNEL_DATATYPE_INSIDE eType) = 0;
  // A channel sharing the encoder of iOriginalChannel: 0; -1 with 12000, 12002 or 12001.
  virtual int CreateChannel(int &iChannel, int iOriginalChannel) = 0;
  // Detaches the channel's last encoder user from its capture device, then deletes the channel:
  // 0; -1 with 12000, 12002 or 12007.
  virtual int DeleteChannel(int iChannel) = 0;
  // Marks the encoder, starts the channel, asks for a key frame: 0; -1 with 12002, 12004
  // (already sending) or 12007; -1 without a code when a non-RTCP-only channel has no encoder.
  virtual int StartSend(int iChannel, unsigned char ucChannelType) = 0;
  // 0; -1 with 12002, 12005 (not sending) or 12007.
  virtual int StopSend(int iChannel) = 0;
  // No meaningful result (0 when passed on, -1 with 12002 for an unknown channel).
  virtual int SetStopDataSendFlag(int iChannel, int iFlag) = 0;
  // Always 0.
  virtual int RegisterObserver(ViEBaseObserver &stObserver) = 0;
  virtual int DeregisterObserver() = 0;
  // The last-error word, cleared by the read.
  virtual int LastError() = 0;
  // Channels with an encoder and the others: 0; -1 with 12000. Null outputs are skipped.
  virtual int GetChannelNum(int *piEncoderChannels, int *piOtherChannels) = 0;
  // The average system load written into iLoad and returned (-1 without a CPU object).
  virtual int GetCpuConsume(int &iLoad) = 0;
  virtual int CpuUsageMultiCore(unsigned &uiCount, unsigned *&puiLoads) = 0;
  // 0; -1 with 12000.
  virtual int SetAppState(unsigned char ucState) = 0;
  virtual int GetAppState(unsigned char *pucState) = 0;
  // On the encoder when iOnEncoder is non-zero, else on the channel: 0; -1 with 12002.
  virtual int SetChannelSnapshot(int iChannel, int iSnapshot, int iOnEncoder) = 0;
  // The channel's result; -1 with 12000 or 12002.
  virtual int GetVideoProfile(int iChannel, short *psProfile) = 0;
  // No meaningful result; 12002 for an unknown channel.
  virtual int SetSkipFrameFlag(int iChannel, signed char cFlag) = 0;
  virtual int SetEnable16BitCrop(int iChannel, signed char cEnable) = 0;
  // The channel manager's result; no check.
  virtual int SetZudoruMode(int iA, int iB, int iC) = 0;

 protected:
  ViEBase() = default;
  virtual ~ViEBase() = default;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_BASE_H
